/*
 * Crops, turns, mirrors and converts pictures by copying whole pixels, with no filtering. The
 * geometric functions differ only in the rule they hand to remap, which asks for each output
 * position where its pixel lies in the source. upright turns an EXIF orientation into one of these
 * steps. The conversions to 8 bits work on samples in their stored order and leave the geometry
 * alone.
 */
#include "apps/media/image/raster.hpp"

#include <algorithm>
#include <cassert>

namespace zelvo::apps::media {

namespace {

// A picture of width × height whose pixel (x, y) is the source's pixel at from(x, y).
template <class Sample, class From>
[[nodiscard]] Raster<Sample> remap(const Raster<Sample>& picture, std::uint32_t width, std::uint32_t height,
                                   From from) {
    // Walking over the output writes each of its pixels exactly once, so the rule needs no
    // inverse. Nothing here checks the positions: from must stay inside the source.
    const std::size_t channels = picture.channels;
    Raster<Sample> out{width, height, picture.channels, std::vector<Sample>(std::size_t{width} * height * channels)};
    Sample* into = out.samples.data();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x, into += channels) {
            const auto [sx, sy] = from(x, y);
            // In a source 5 wide with 3 channels, pixel (2, 1) starts at sample (1 × 5 + 2) × 3 =
            // 21.
            std::copy_n(picture.samples.data() + (std::size_t{sy} * picture.width + sx) * channels, channels, into);
        }
    return out;
}

// Source position returned by the rules; remap unpacks it in this order, x before y.
struct At {
    std::uint32_t x;
    std::uint32_t y;
};

}  // namespace

template <class Sample>
Raster<Sample> crop(const Raster<Sample>& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t height) {
    // The sums are made in 64 bits, as x + width could wrap in 32 and pass. With NDEBUG the check
    // is gone, so callers must keep to the rule themselves.
    assert(std::uint64_t{x} + width <= picture.width && std::uint64_t{y} + height <= picture.height);
    return remap(picture, width, height, [x, y](std::uint32_t cx, std::uint32_t cy) { return At{x + cx, y + cy}; });
}

template <class Sample>
Raster<Sample> turn_clockwise(const Raster<Sample>& picture, std::uint8_t quarter_turns) {
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    switch (quarter_turns % 4) {
        // Width and height change places. In a 3 × 2 picture the new top left pixel comes from (0,
        // 1), the old bottom left.
        case 1: return remap(picture, h, w, [h](std::uint32_t x, std::uint32_t y) { return At{y, h - 1 - x}; });
        case 2:
            return remap(picture, w, h, [w, h](std::uint32_t x, std::uint32_t y) { return At{w - 1 - x, h - 1 - y}; });
        // Here the new top left pixel comes from (w - 1, 0), the old top right.
        case 3: return remap(picture, h, w, [w](std::uint32_t x, std::uint32_t y) { return At{w - 1 - y, x}; });
        default: return picture;
    }
}

template <class Sample>
Raster<Sample> mirror(const Raster<Sample>& picture, bool horizontal) {
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    // With a width of 4, column 0 takes column 3 and column 1 takes column 2.
    if (horizontal) return remap(picture, w, h, [w](std::uint32_t x, std::uint32_t y) { return At{w - 1 - x, y}; });
    return remap(picture, w, h, [h](std::uint32_t x, std::uint32_t y) { return At{x, h - 1 - y}; });
}

template <class Sample>
Raster<Sample> upright(const Raster<Sample>& picture, std::uint8_t exif_orientation) {
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    // Orientations 5 to 8 exchange width and height; 2 to 4 keep them.
    switch (exif_orientation) {
        case 2: return mirror(picture, true);
        case 3: return turn_clockwise(picture, 2);
        case 4: return mirror(picture, false);
        // Transpose: rows become columns.
        case 5: return remap(picture, h, w, [](std::uint32_t x, std::uint32_t y) { return At{y, x}; });
        case 6: return turn_clockwise(picture, 1);
        // Transverse: the transpose turned half.
        case 7:
            // In a 3 × 2 picture the new top left pixel comes from (2, 1), the old bottom right.
            return remap(picture, h, w, [w, h](std::uint32_t x, std::uint32_t y) { return At{w - 1 - y, h - 1 - x}; });
        case 8: return turn_clockwise(picture, 3);
        default: return picture;
    }
}

template <class Sample>
RgbaImage to_rgba8(const Raster<Sample>& picture) {
    // Sixteen-bit samples lose their low byte: 0xABCD becomes 0xAB.
    constexpr unsigned shift = sizeof(Sample) == 2 ? 8 : 0;
    const std::size_t channels = picture.channels;
    const std::size_t count = std::size_t{picture.width} * picture.height;
    RgbaImage out{picture.width, picture.height, std::vector<std::uint8_t>(count * 4)};
    for (std::size_t i = 0; i < count; ++i) {
        const Sample* from = picture.samples.data() + i * channels;
        std::uint8_t* to = out.pixels.data() + i * 4;
        const auto byte = [](Sample value) { return static_cast<std::uint8_t>(value >> shift); };
        // With one or two channels the only colour is sample 0. Reading from[1] as green would
        // take the alpha, or the next pixel's grey.
        const bool grey = channels <= 2;
        to[0] = byte(from[0]);
        to[1] = byte(grey ? from[0] : from[1]);
        to[2] = byte(grey ? from[0] : from[2]);
        // Alpha is the last channel in both layouts that have it: sample 1 of 2, or 3 of 4.
        to[3] = has_alpha_channel(picture.channels) ? byte(from[channels - 1]) : 255;
    }
    return out;
}

Raster8 to_depth8(const Raster16& picture) {
    Raster8 out{picture.width, picture.height, picture.channels, std::vector<std::uint8_t>(picture.samples.size())};
    // Cuts off rather than rounds: 0x80FF becomes 0x80.
    std::ranges::transform(picture.samples, out.samples.begin(),
                           [](std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); });
    return out;
}

// The template bodies are in this file, so other files can link only to the sample types
// instantiated here. A new template function needs a line in this list; resample_window has its
// own in resample.cpp.
#define ZELVO_RASTER_STEPS(Sample)                                                                                   \
    template Raster<Sample> crop(const Raster<Sample>&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t); \
    template Raster<Sample> turn_clockwise(const Raster<Sample>&, std::uint8_t);                                     \
    template Raster<Sample> mirror(const Raster<Sample>&, bool);                                                     \
    template Raster<Sample> upright(const Raster<Sample>&, std::uint8_t);                                            \
    template RgbaImage to_rgba8(const Raster<Sample>&);
ZELVO_RASTER_STEPS(std::uint8_t)
ZELVO_RASTER_STEPS(std::uint16_t)
#undef ZELVO_RASTER_STEPS

}  // namespace zelvo::apps::media
