#pragma once
// A picture of 1 to 4 interleaved channels (grey, grey with alpha, RGB, RGBA) of 8- or 16-bit
// samples, for the conversions that keep the source's layout; and the geometric steps on it.
#include <cstdint>
#include <vector>

#include "apps/media/image/resample.hpp"
#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

template <class Sample>
struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 4;
    std::vector<Sample> samples{};  // rows top to bottom, channels interleaved
    friend bool operator==(const Raster&, const Raster&) = default;
};
using Raster8 = Raster<std::uint8_t>;
using Raster16 = Raster<std::uint16_t>;

[[nodiscard]] constexpr bool has_alpha_channel(std::uint8_t channels) { return channels == 2 || channels == 4; }

// The rectangle at (x, y), which must lie inside the picture.
template <class Sample>
[[nodiscard]] Raster<Sample> crop(const Raster<Sample>& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height);
// Turned clockwise by quarter_turns quarters (modulo 4).
template <class Sample>
[[nodiscard]] Raster<Sample> turn_clockwise(const Raster<Sample>& picture, std::uint8_t quarter_turns);
// Left and right exchanged (horizontal), or top and bottom.
template <class Sample>
[[nodiscard]] Raster<Sample> mirror(const Raster<Sample>& picture, bool horizontal);
// Upright from an EXIF orientation (1 to 8; anything else leaves it).
template <class Sample>
[[nodiscard]] Raster<Sample> upright(const Raster<Sample>& picture, std::uint8_t exif_orientation);

// The picture scaled to scaled_width × scaled_height, of which only the window of
// window_width × window_height at (window_x, window_y) is computed and given: nothing
// outside the window is made. The window must lie inside the scaled size.
struct ResampleWindow {
    std::uint32_t scaled_width = 1;
    std::uint32_t scaled_height = 1;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};
template <class Sample>
[[nodiscard]] Raster<Sample> resample_window(const Raster<Sample>& picture, const ResampleWindow& window,
                                             ResampleFilter filter);
template <class Sample>
[[nodiscard]] Raster<Sample> resample(const Raster<Sample>& picture, std::uint32_t width, std::uint32_t height,
                                      ResampleFilter filter) {
    return resample_window(picture, ResampleWindow{width, height, 0, 0, width, height}, filter);
}

// 8-bit RGBA of any layout: grey spreads over the colours, a missing alpha is opaque, 16-bit
// samples keep their high byte.
template <class Sample>
[[nodiscard]] RgbaImage to_rgba8(const Raster<Sample>& picture);
// The same samples in 8 bits (the high byte), channels kept.
[[nodiscard]] Raster8 to_depth8(const Raster16& picture);

}  // namespace zelvo::apps::media
