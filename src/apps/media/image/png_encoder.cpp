#include <png.h>

#include "apps/media/image/image_encoders.hpp"

namespace zelvo::apps::media {

EncodedImage encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::unexpected(std::string("the image has no pixels"));
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0)
        return std::unexpected(std::string(png.message));
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0)
        return std::unexpected(std::string(png.message));
    bytes.resize(size);
    return bytes;
}

}  // namespace zelvo::apps::media
