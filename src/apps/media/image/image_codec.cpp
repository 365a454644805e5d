/*
 * Decodes image files into 8-bit RGBA or into the channels of a declared layout, scales pictures
 * to a box and encodes lossless WebP. The format, taken from the file name or the caller, picks
 * the library: libtiff reads through a descriptor, while libwebp and stb_image get the file's
 * bytes from memory. TIFF and WebP sizes are checked against the memory limit before their pixel
 * buffers are made; stb_image's allocations draw on a per-thread counter that must be set before a
 * load. Decoding failures come back as text in std::expected.
 */
#include "apps/media/image/image_codec.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "apps/media/image/image_probe.hpp"
#include "apps/media/image/resample.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"

// The decoder's allocations go through a budget of this thread, so that one image cannot take
// more than its limit; each block carries its size in front of it.
namespace zelvo::apps::media::decoder_budget {
namespace {
// Bytes this thread may still allocate. It starts at 0, so a load that has not set it first gets
// nullptr for its first non-empty request.
thread_local std::uint64_t remaining = 0;
// Wider than the size_t stored in it, so that the pointer handed out keeps malloc's 16-byte
// alignment instead of being shifted by 8.
constexpr std::size_t header = 16;
}  // namespace

// Refuses with nullptr, as malloc would, which stb_image reports as a failed load. With 100 bytes
// remaining, a request for 60 leaves 40 and a second one for 60 is refused until the first is
// released. The header itself is not counted.
void* allocate(std::size_t size) {
    if (size > remaining) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    remaining -= size;
    return block + header;
}
// Takes only pointers that came from allocate or reallocate: it steps back over the header to find
// the size to credit and the address malloc gave.
void release(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    remaining += size;
    std::free(block);
}
// Old and new block exist side by side during the copy, so growing from 40 to 80 bytes needs 80
// remaining, not 40. On failure the old block is untouched and still belongs to the caller, as
// with realloc.
void* reallocate(void* pointer, std::size_t old_size, std::size_t new_size) {
    void* grown = allocate(new_size);
    if (grown == nullptr) return nullptr;
    if (pointer != nullptr) std::memcpy(grown, pointer, std::min(old_size, new_size));
    release(pointer);
    return grown;
}
}  // namespace zelvo::apps::media::decoder_budget

// These macros must be defined before stb_image.h is included with its implementation, or the
// library falls back to plain malloc and free and the limit has no effect on it.
#define STBI_MALLOC(size) zelvo::apps::media::decoder_budget::allocate(size)
#define STBI_REALLOC_SIZED(pointer, old_size, new_size) \
    zelvo::apps::media::decoder_budget::reallocate(pointer, old_size, new_size)
#define STBI_FREE(pointer) zelvo::apps::media::decoder_budget::release(pointer)
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace zelvo::apps::media {

namespace {

struct NamedExtension {
    std::string_view extension;
    ImageFormat format;
};
// Entries are lower case with the leading dot, because they are compared with the lowercased
// result of path.extension().
constexpr std::array named_extensions{
    NamedExtension{".png", ImageFormat::Png},   NamedExtension{".jpg", ImageFormat::Jpeg},
    NamedExtension{".jpeg", ImageFormat::Jpeg}, NamedExtension{".jpe", ImageFormat::Jpeg},
    NamedExtension{".gif", ImageFormat::Gif},   NamedExtension{".bmp", ImageFormat::Bmp},
    NamedExtension{".dib", ImageFormat::Bmp},   NamedExtension{".webp", ImageFormat::Webp},
    NamedExtension{".tif", ImageFormat::Tiff},  NamedExtension{".tiff", ImageFormat::Tiff},
};

// The whole file, read through an 8 KiB buffer.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_image_file(int fd, std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    std::array<char, 8 * 1024> buffer{};
    for (;;) {
        const auto got = file_ops::read_some(fd, buffer.data(), buffer.size());
        if (!got) return std::unexpected(got.error().message());
        if (*got == 0) return bytes;
        // Tested before the chunk is appended, so the vector never holds more than limit bytes; a
        // file of exactly limit bytes passes.
        if (bytes.size() + *got > limit)
            return std::unexpected(std::string("the image needs more memory than allowed"));
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

// Size test for a picture at four bytes per pixel: 1000 × 500 needs a limit of at least 2,000,000.
// A side of 0 is refused too.
[[nodiscard]] bool fits(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
    return width > 0 && height > 0 && width * height * 4 <= limit;
}

struct AnimationDecoderFree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation as it is shown: drawn on the canvas by libwebp's demuxer.
std::expected<void, std::string> decode_first_webp_frame(const std::vector<std::uint8_t>& bytes, RgbaImage& image) {
    // The image must arrive with its size set and its pixels already allocated; this only fills
    // them.
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) return std::unexpected(std::string("the WebP decoder is missing"));
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // WebPData merely points at the bytes, and the decoder goes on reading through it, so both
    // have to outlive the decoder.
    const WebPData data{.bytes = bytes.data(), .size = bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimationDecoderFree> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int shown_at = 0;
    // The order matters: info is filled only once GetInfo succeeds, and the canvas must match the
    // image before a frame is drawn, because the copy below takes its length from the image and
    // would otherwise run past the canvas.
    if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 || info.canvas_width != image.width ||
        info.canvas_height != image.height || WebPAnimDecoderGetNext(decoder.get(), &canvas, &shown_at) == 0)
        return std::unexpected(std::string("the WebP data is damaged"));
    // The canvas belongs to the decoder and goes away with it, hence the copy.
    std::copy_n(canvas, image.pixels.size(), image.pixels.begin());
    return {};
}

std::expected<RgbaImage, std::string> decode_webp(const std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
    // The features come from the headers alone, so the size can be judged before any pixel memory
    // is taken.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return std::unexpected(std::string("not a WebP image"));
    const int width = features.width;
    const int height = features.height;
    if (!fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limit))
        return std::unexpected(std::string("the image needs more memory than allowed"));
    RgbaImage image{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height)};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // WebPDecodeRGBAInto handles still images only; an animation has to go through the demuxer's
    // decoder.
    if (features.has_animation != 0) {
        if (auto drawn = decode_first_webp_frame(bytes, image); !drawn)
            return std::unexpected(std::move(drawn.error()));
        return image;
    }
    if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(), width * 4) == nullptr)
        return std::unexpected(std::string("the WebP data is damaged"));
    return image;
}

std::expected<RgbaImage, std::string> decode_tiff(int file, std::uint64_t limit) {
    // TIFFClose closes the descriptor it was given, so libtiff gets a duplicate and the caller's
    // stays open. The two share one file offset, which libtiff moves.
    const int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("could not open the TIFF file"));
    // The "m" turns off memory mapping, so libtiff reads the file through the descriptor.
    TIFF* tiff = TIFFFdOpen(fd, "image", "rm");
    if (tiff == nullptr) return std::unexpected(std::string("not a TIFF image"));
    // A tag that is missing leaves its side at 0, which fits() then refuses.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::expected<RgbaImage, std::string> result =
        std::unexpected(std::string("the image needs more memory than allowed"));
    if (fits(width, height, limit)) {
        RgbaImage image{.width = width, .height = height};
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
        // The top-left orientation gives rows from top to bottom, where libtiff's plain RGBA call
        // starts at the bottom. The final 0 lets it carry on after a read error instead of
        // stopping at the first.
        if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
            image.pixels.resize(raster.size() * 4);
            // libtiff packs a pixel into one 32-bit word; its macros take the samples out by
            // shifting, so the byte order of the machine does not matter.
            for (std::size_t i = 0; i < raster.size(); ++i) {
                image.pixels[i * 4] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
                image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
                image.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
                image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
            }
            result = std::move(image);
        } else {
            result = std::unexpected(std::string("the TIFF data is damaged"));
        }
    }
    TIFFClose(tiff);
    return result;
}

// Layouts not listed count as four channels.
[[nodiscard]] std::uint8_t layout_channels(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::L8:
        case PixelLayout::L16: return 1;
        case PixelLayout::La8:
        case PixelLayout::La16: return 2;
        case PixelLayout::Rgb8:
        case PixelLayout::Rgb16:
        case PixelLayout::Rgb32F: return 3;
        default: return 4;
    }
}

// Rgb32F is not among these, so such a layout is decoded to 8-bit samples.
[[nodiscard]] bool is_sixteen_bit(PixelLayout layout) {
    return layout == PixelLayout::L16 || layout == PixelLayout::La16 || layout == PixelLayout::Rgb16 ||
           layout == PixelLayout::Rgba16;
}

// The RGBA pixels with only the channels of the declared layout: grey takes the red sample.
[[nodiscard]] Raster8 keep_channels(const RgbaImage& image, std::uint8_t channels) {
    const std::size_t count = std::size_t{image.width} * image.height;
    Raster8 picture{image.width, image.height, channels, std::vector<std::uint8_t>(count * channels)};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* from = image.pixels.data() + i * 4;
        std::uint8_t* to = picture.samples.data() + i * channels;
        // Two channels mean grey and alpha, so the second sample comes from index 3: (90, 90, 90,
        // 128) becomes (90, 128). Three and four channels are a prefix of RGBA and are copied as
        // they stand.
        switch (channels) {
            case 1: to[0] = from[0]; break;
            case 2:
                to[0] = from[0];
                to[1] = from[3];
                break;
            default: std::copy_n(from, channels, to); break;
        }
    }
    return picture;
}

// The decoder of the named format only: content of another format is refused.
template <class Sample>
std::expected<Raster<Sample>, std::string> decode_with_stb(const std::vector<std::uint8_t>& bytes, ImageFormat format,
                                                           std::uint8_t channels, std::uint64_t limit) {
    // stb_image chooses its decoder by content, so without this check a JPEG requested as PNG
    // would simply be decoded.
    const auto found = match_image_signature(bytes);
    if (!found || found->kind != ImageSignature::Kind::Handled || found->format != format)
        return std::unexpected("not a " + std::string(image_format_name(format)) + " image");
    // stb_image takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return std::unexpected(std::string("the file is too large"));
    // Starts a fresh budget for this image, whatever the previous load on this thread left.
    decoder_budget::remaining = limit;
    int width = 0;
    int height = 0;
    int declared = 0;
    Sample* samples = nullptr;
    // The last argument makes stb_image convert to that many channels; declared receives the
    // file's own count and has no influence on the sizes below.
    if constexpr (sizeof(Sample) == 2)
        samples = stbi_load_16_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &declared,
                                           channels);
    else
        samples =
            stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &declared, channels);
    if (samples == nullptr) return std::unexpected(std::string(stbi_failure_reason()));
    Raster<Sample> picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), channels, {}};
    picture.samples.assign(samples,
                           samples + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels);
    // Goes through STBI_FREE to release(), since the block carries a header that plain free()
    // would not expect.
    stbi_image_free(samples);
    return picture;
}

std::expected<RgbaImage, std::string> decode_rgba_with_stb(const std::vector<std::uint8_t>& bytes, ImageFormat format,
                                                           std::uint64_t limit) {
    // Four channels are requested whatever the file holds; a file without alpha comes out opaque.
    auto picture = decode_with_stb<std::uint8_t>(bytes, format, 4, limit);
    if (!picture) return std::unexpected(std::move(picture.error()));
    return RgbaImage{picture->width, picture->height, std::move(picture->samples)};
}

}  // namespace

// Only the last extension counts, in any case: "a.tar.PNG" gives Png. A name that is nothing but
// ".png" has no extension for std::filesystem and gives none.
std::optional<ImageFormat> image_format_named_by(const std::filesystem::path& path) {
    const std::string extension = ascii_lowercase(path.extension().string());
    for (const auto& named : named_extensions)
        if (named.extension == extension) return named.format;
    return std::nullopt;
}

std::expected<RgbaImage, std::string> decode_image_as_named(const std::filesystem::path& path,
                                                            std::uint64_t memory_limit) {
    const auto format = image_format_named_by(path);
    if (!format) return std::unexpected(std::string("unsupported image format"));
    return decode_image(path, *format, memory_limit);
}

std::expected<RgbaImage, std::string> decode_image(const std::filesystem::path& path, ImageFormat format,
                                                   std::uint64_t memory_limit) {
    auto opened = file_ops::open_regular(AT_FDCWD, path);
    if (!opened) return std::unexpected(opened.error().message());
    // TIFF branches off before the file is read into memory, because libtiff fetches what it needs
    // itself; opened keeps the descriptor alive meanwhile.
    if (format == ImageFormat::Tiff) return decode_tiff(opened->fd.get(), memory_limit);
    const auto bytes = read_image_file(opened->fd.get(), memory_limit);
    if (!bytes) return std::unexpected(bytes.error());
    if (format == ImageFormat::Webp) return decode_webp(*bytes, memory_limit);
    return decode_rgba_with_stb(*bytes, format, memory_limit);
}

std::expected<DecodedPicture, std::string> decode_picture(const std::filesystem::path& path, ImageFormat format,
                                                          PixelLayout layout, std::uint64_t memory_limit) {
    const std::uint8_t channels = layout_channels(layout);
    // These two always pass through 8-bit RGBA, so even a 16-bit layout yields 8-bit samples here.
    if (format == ImageFormat::Tiff || format == ImageFormat::Webp) {
        auto rgba = decode_image(path, format, memory_limit);
        if (!rgba) return std::unexpected(std::move(rgba.error()));
        return keep_channels(*rgba, channels);
    }
    // The stb decoders hand out the declared channels directly, without an RGBA copy.
    auto opened = file_ops::open_regular(AT_FDCWD, path);
    if (!opened) return std::unexpected(opened.error().message());
    const auto bytes = read_image_file(opened->fd.get(), memory_limit);
    if (!bytes) return std::unexpected(bytes.error());
    // Generic because the 8-bit and 16-bit rasters are different types; both end up in the one
    // return type.
    const auto decoded = [&](auto picture) -> std::expected<DecodedPicture, std::string> {
        if (!picture) return std::unexpected(std::move(picture.error()));
        return DecodedPicture{std::move(*picture)};
    };
    if (format == ImageFormat::Png && is_sixteen_bit(layout))
        return decoded(decode_with_stb<std::uint16_t>(*bytes, format, channels, memory_limit));
    return decoded(decode_with_stb<std::uint8_t>(*bytes, format, channels, memory_limit));
}

// The smaller ratio wins, so both sides fit and the proportions hold: 4000 × 1000 in a 200 × 100
// box scales by 0.05 to 200 × 50. A picture smaller than the box is enlarged. The image's sides
// are divisors and must not be 0.
RgbaImage resize_to_fit(const RgbaImage& image, std::uint32_t box_width, std::uint32_t box_height) {
    const double scale =
        std::min(static_cast<double>(box_width) / image.width, static_cast<double>(box_height) / image.height);
    const auto side = [scale](std::uint32_t length) {
        // A very thin picture could round to nothing: 1000 × 1 in 100 × 100 gives a height of 0.1,
        // which is raised to 1.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(length * scale)));
    };
    return resample(image, side(image.width), side(image.height), ResampleFilter::Triangle);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_lossless_webp(const RgbaImage& image) {
    WebPConfig config;
    WebPPicture picture;
    if (WebPConfigInit(&config) == 0 || WebPPictureInit(&picture) == 0)
        return std::unexpected(std::string("the WebP encoder is not available"));
    config.lossless = 1;
    // Keeps the colour values under fully transparent pixels, which the encoder may otherwise
    // change to compress better.
    config.exact = 1;
    // Lossless coding works on ARGB; the import below would otherwise convert to YUV and lose
    // colour detail. The flag and the size must be set before that import.
    picture.use_argb = 1;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    std::expected<std::vector<std::uint8_t>, std::string> result =
        std::unexpected(std::string("the WebP encoder failed"));
    // The sides are checked first, so that the stride of width × 4 fits an int before the import
    // uses it.
    if (image.width <= WEBP_MAX_DIMENSION && image.height <= WEBP_MAX_DIMENSION &&
        WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width * 4)) != 0 &&
        WebPEncode(&config, &picture) != 0) {
        // Copied out before the writer is cleared, since that frees its memory. Both cleanups run
        // after a failure as well, which the initialisation above allows.
        result = std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return result;
}

}  // namespace zelvo::apps::media
