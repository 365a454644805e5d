#pragma once
// Still-image encoders into memory. A failure is the library's own text.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "apps/media/image/raster.hpp"
#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

using EncodedImage = std::expected<std::vector<std::uint8_t>, std::string>;

// An 8-bit RGBA PNG with libpng's default settings.
[[nodiscard]] EncodedImage encode_png(const RgbaImage& image);

// Any layout of 8 or 16 bits as it is, each row with the filter that suits it, deflated at
// zlib's fastest level.
[[nodiscard]] EncodedImage encode_png(const Raster8& picture);
[[nodiscard]] EncodedImage encode_png(const Raster16& picture);

// A baseline JPEG of the colour channels (alpha dropped) at quality 1..100.
[[nodiscard]] EncodedImage encode_jpeg(const RgbaImage& image, int quality);
// A baseline JPEG of a grey (1 channel) or RGB (3 channels) picture without chroma
// subsampling, its tables the standard ones scaled by the quality 1..100.
[[nodiscard]] EncodedImage encode_jpeg_full_chroma(const Raster8& picture, int quality);

}  // namespace zelvo::apps::media
