#pragma once
// Resizing and turning RGBA images in memory.
#include <cstdint>

#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

enum class ResampleFilter : std::uint8_t {
    Triangle,  // linear: quick, a little soft
    Lanczos3,  // windowed sinc over three lobes: sharp, may ring slightly at hard edges
};

// The image resampled to width × height (each at least 1) with the filter; a shrinking filter
// widens with the scale, so every source pixel contributes. Channels are filtered alike and
// rounded back to 0..255. An empty source gives a black, transparent image of that size.
[[nodiscard]] RgbaImage resample(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                                 ResampleFilter filter);

// The image turned clockwise by quarter_turns quarters (taken modulo 4).
[[nodiscard]] RgbaImage turn_clockwise(const RgbaImage& image, std::uint8_t quarter_turns);

}  // namespace zelvo::apps::media
