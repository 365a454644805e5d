#pragma once
// The NeuQuant colour quantiser (a Kohonen network of 256 colours trained on a sample of the
// pixels), written from the published algorithm: a palette for one picture and the palette
// index of every pixel.
#include <array>
#include <cstdint>
#include <vector>

#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

struct PaletteColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const PaletteColour&, const PaletteColour&) = default;
};

struct QuantisedImage {
    std::array<PaletteColour, 256> palette{};
    std::vector<std::uint8_t> indices{};  // one per pixel, rows top to bottom
};

// The sampling factor runs from 1 (every pixel learnt, best) to 30 (fastest); values outside
// are taken as the nearest end. Pictures smaller than about 1,500 pixels are learnt in full.
// Alpha is ignored: the picture is treated as opaque.
[[nodiscard]] QuantisedImage neuquant(const RgbaImage& image, int sample_factor);

}  // namespace zelvo::apps::media
