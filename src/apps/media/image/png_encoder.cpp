/*
 * Encodes pictures as PNG in memory by two routes. RGBA images go through libpng's simplified
 * interface, called twice with the same settings. Rasters of 1 to 4 channels go through the row
 * interface, where encode_png_raster owns the output, the row pointers and the libpng structures,
 * and write_png makes the calls that may jump back on an error. PngOutput links the two sides: the
 * write callback adds bytes to it and the error callback leaves its message there.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "apps/media/image/image_encoders.hpp"

namespace zelvo::apps::media {

EncodedImage encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::unexpected(std::string("the image has no pixels"));
    // The simplified interface requires the structure to be zeroed and its version set before use.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // In both calls the stride of 0 means rows packed without padding, and the 0 before the pixels
    // turns off conversion to 8 bits.
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0)
        return std::unexpected(std::string(png.message));
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0)
        return std::unexpected(std::string(png.message));
    // Keeps just the length reported by the call that wrote.
    bytes.resize(size);
    return bytes;
}

namespace {

struct PngOutput {
    std::vector<std::uint8_t> bytes;
    char message[256] = {};
};

void append_png(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

// The bytes are already in memory, so there is nothing to flush. The function still has to be
// given, because with a null pointer libpng would use its default, which treats the output as a C
// file.
void flush_png(png_structp) {}

// libpng reports errors by jumping back to write_png's setjmp, with the text kept first.
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
    // At most 255 characters are copied; the array starts zeroed, so its last byte always ends the
    // text.
    std::strncpy(out->message, message, sizeof out->message - 1);
    png_longjmp(png, 1);
}

// The caller has already limited channels to 1 to 4, so the default stands for 4.
[[nodiscard]] int colour_type_of(std::uint8_t channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGBA;
    }
}

// Holds no C++ object with a destructor across the jump: rows and output belong to the caller.
[[nodiscard]] bool write_png(png_structp png, png_infop info, PngOutput& out, png_bytepp rows, std::uint32_t width,
                             std::uint32_t height, int depth, std::uint8_t channels) {
    // The first pass returns 0 and goes on; after png_failed jumps, it returns 1. It has to stand
    // before the calls below, which may fail.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, append_png, flush_png);
    png_set_IHDR(png, info, width, height, depth, colour_type_of(channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Every row picks its own filter; deflate favours speed over size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Eight-bit samples have no byte order. On a little-endian machine 0x1234 lies in memory as 34
    // 12 and is stored as 12 34.
    if (depth == 16) png_set_swap(png);  // our samples are in the machine's order, PNG's big-endian
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

template <class Sample>
EncodedImage encode_png_raster(const Raster<Sample>& picture) {
    const std::size_t stride = std::size_t{picture.width} * picture.channels;
    if (picture.width == 0 || picture.height == 0 || picture.channels < 1 || picture.channels > 4 ||
        picture.samples.size() != stride * picture.height)
        return std::unexpected(std::string("the image has no pixels"));
    // libpng keeps a pointer to this from creation on, so it has to outlive png.
    PngOutput out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, png_failed, nullptr);
    if (png == nullptr) return std::unexpected(std::string("the PNG encoder is not available"));
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(picture.height);
    // The row type of libpng is not const, hence the cast, although writing only reads the rows.
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<Sample*>(picture.samples.data() + y * stride));
    const bool written = info != nullptr && write_png(png, info, out, rows.data(), picture.width, picture.height,
                                                      static_cast<int>(sizeof(Sample) * 8), picture.channels);
    // Runs whether writing succeeded or not, before the result is looked at.
    png_destroy_write_struct(&png, &info);
    // The message is still empty if the info structure could not be created, so a general text
    // stands in.
    if (!written) return std::unexpected(std::string(out.message[0] != 0 ? out.message : "the PNG encoder failed"));
    return std::move(out.bytes);
}

}  // namespace

EncodedImage encode_png(const Raster8& picture) { return encode_png_raster(picture); }
EncodedImage encode_png(const Raster16& picture) { return encode_png_raster(picture); }

}  // namespace zelvo::apps::media
