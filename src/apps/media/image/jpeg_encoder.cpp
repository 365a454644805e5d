// libjpeg reports errors by calling error_exit, which must not return: ours throws a C++
// exception carrying the library's text, caught before this file hands anything back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <jpeglib.h>

#include "apps/media/image/image_encoders.hpp"

namespace zelvo::apps::media {

namespace {

// A type of its own, so compress catches library failures only: an exception such as
// std::bad_alloc from the row vector passes through to the caller.
struct JpegFailure {
    std::string text;
};

// The library formats its message into a local array, so the text is copied into the exception
// before the array goes away.
[[noreturn]] void throw_failure(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    throw JpegFailure{text};
}

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Null with size 0 makes jpeg_mem_dest allocate the output itself, which is why the destructor
    // releases it with std::free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor() {
        // The error manager has to be in place before jpeg_create_compress, which may already
        // report an error through it.
        info.err = jpeg_std_error(&errors);
        errors.error_exit = throw_failure;
        jpeg_create_compress(&info);
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    // A copy would keep info.err pointing into the first object's errors member, and both
    // destructors would free the same buffer.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// What compress needs to know of a picture, whatever its layout. The row function is called once
// per line from the top, so the source is never converted as a whole.
struct JpegInput {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 3;  // 1 grey, 3 RGB
    bool full_chroma = false;
    // Fills one row of width × components samples.
    std::function<void(std::uint32_t y, JSAMPLE* row)> row;
};

EncodedImage compress(const JpegInput& input, int quality) {
    try {
        Compressor jpeg;
        jpeg_mem_dest(&jpeg.info, &jpeg.buffer, &jpeg.size);
        jpeg.info.image_width = input.width;
        jpeg.info.image_height = input.height;
        jpeg.info.input_components = input.components;
        // jpeg_set_defaults derives the components and the file's colour space from
        // in_color_space, so this has to come first.
        jpeg.info.in_color_space = input.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&jpeg.info);
        // TRUE keeps the quantisation tables within baseline limits. The library brings quality
        // into 1 to 100.
        jpeg_set_quality(&jpeg.info, quality, TRUE);
        // For RGB the defaults store colour at half the resolution in both directions; factors of
        // 1 keep one colour sample per pixel. This belongs after the defaults, which would reset
        // it, and before the start, which reads it.
        if (input.full_chroma)
            for (int c = 0; c < jpeg.info.num_components; ++c) {
                jpeg.info.comp_info[c].h_samp_factor = 1;
                jpeg.info.comp_info[c].v_samp_factor = 1;
            }
        jpeg_start_compress(&jpeg.info, TRUE);
        std::vector<JSAMPLE> row(std::size_t{input.width} * static_cast<std::size_t>(input.components));
        // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
        while (jpeg.info.next_scanline < jpeg.info.image_height) {
            input.row(jpeg.info.next_scanline, row.data());
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&jpeg.info, rows, 1);
        }
        // Only finishing writes out the last data and sets the final buffer and size, so both are
        // read afterwards.
        jpeg_finish_compress(&jpeg.info);
        return std::vector<std::uint8_t>(jpeg.buffer, jpeg.buffer + jpeg.size);
    } catch (const JpegFailure& failure) {
        return std::unexpected(failure.text);
    }
}

[[nodiscard]] bool writable(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION;
}

}  // namespace

EncodedImage encode_jpeg(const RgbaImage& image, int quality) {
    // The sides are checked first. A 2 × 3 image must then have exactly 24 bytes.
    if (!writable(image.width, image.height) || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::unexpected(std::string("the image has no pixels a JPEG can hold"));
    return compress(JpegInput{.width = image.width,
                              .height = image.height,
                              .components = 3,
                              .full_chroma = false,
                              .row =
                                  [&image](std::uint32_t y, JSAMPLE* row) {
                                      const std::uint8_t* source =
                                          image.pixels.data() + std::size_t{y} * image.width * 4;
                                      // Alpha is dropped, not blended: pixel 2 is read from bytes
                                      // 8 to 10 and written to 6 to 8.
                                      for (std::size_t x = 0; x < image.width; ++x)
                                          for (std::size_t c = 0; c < 3; ++c) row[x * 3 + c] = source[x * 4 + c];
                                  }},
                    quality);
}

EncodedImage encode_jpeg_full_chroma(const Raster8& picture, int quality) {
    const std::size_t stride = std::size_t{picture.width} * picture.channels;
    // Two and four channels are refused, as JPEG input here is grey or RGB without alpha.
    if (!writable(picture.width, picture.height) || (picture.channels != 1 && picture.channels != 3) ||
        picture.samples.size() != stride * picture.height)
        return std::unexpected(std::string("the image has no pixels a JPEG can hold"));
    return compress(JpegInput{.width = picture.width,
                              .height = picture.height,
                              .components = picture.channels,
                              .full_chroma = true,
                              .row =
                                  [&picture, stride](std::uint32_t y, JSAMPLE* row) {
                                      std::copy_n(picture.samples.data() + y * stride, stride, row);
                                  }},
                    quality);
}

}  // namespace zelvo::apps::media
