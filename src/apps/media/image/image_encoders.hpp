#pragma once
// Still-image encoders into memory. A failure is the library's own text.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

using EncodedImage = std::expected<std::vector<std::uint8_t>, std::string>;

// An 8-bit RGBA PNG with libpng's default settings.
[[nodiscard]] EncodedImage encode_png(const RgbaImage& image);

// A baseline JPEG of the colour channels (alpha dropped) at quality 1..100.
[[nodiscard]] EncodedImage encode_jpeg(const RgbaImage& image, int quality);

}  // namespace zelvo::apps::media
