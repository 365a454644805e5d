// libjpeg reports errors by calling error_exit, which must not return: ours throws a C++
// exception carrying the library's text, caught before this file hands anything back.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "apps/media/image/image_encoders.hpp"

namespace zelvo::apps::media {

namespace {

struct JpegFailure {
    std::string text;
};

[[noreturn]] void throw_failure(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    throw JpegFailure{text};
}

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor() {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = throw_failure;
        jpeg_create_compress(&info);
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

}  // namespace

EncodedImage encode_jpeg(const RgbaImage& image, int quality) {
    if (image.width == 0 || image.height == 0 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::unexpected(std::string("the image has no pixels a JPEG can hold"));
    try {
        Compressor jpeg;
        jpeg_mem_dest(&jpeg.info, &jpeg.buffer, &jpeg.size);
        jpeg.info.image_width = image.width;
        jpeg.info.image_height = image.height;
        jpeg.info.input_components = 3;
        jpeg.info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&jpeg.info);
        jpeg_set_quality(&jpeg.info, quality, TRUE);
        jpeg_start_compress(&jpeg.info, TRUE);
        std::vector<JSAMPLE> row(std::size_t{image.width} * 3);
        while (jpeg.info.next_scanline < jpeg.info.image_height) {
            const std::uint8_t* source = image.pixels.data() + std::size_t{jpeg.info.next_scanline} * image.width * 4;
            for (std::size_t x = 0; x < image.width; ++x)
                for (std::size_t c = 0; c < 3; ++c) row[x * 3 + c] = source[x * 4 + c];
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&jpeg.info, rows, 1);
        }
        jpeg_finish_compress(&jpeg.info);
        return std::vector<std::uint8_t>(jpeg.buffer, jpeg.buffer + jpeg.size);
    } catch (const JpegFailure& failure) {
        return std::unexpected(failure.text);
    }
}

}  // namespace zelvo::apps::media
