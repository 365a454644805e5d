/*
 * Builds small RGBA pictures in memory and reads single pixels back, so that tests can compare
 * them with ==. Pixels lie row by row, four bytes each in the order red, green, blue, alpha, and
 * the builders append them in just the order that the reader's offset expects.
 */
#pragma once
// Small pictures for the image tests, and their pixels.
#include <cstdint>

#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media::test_pixels {

struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba red{255, 0, 0, 255};
inline constexpr Rgba green{0, 255, 0, 255};
inline constexpr Rgba blue{0, 0, 255, 255};
inline constexpr Rgba white{255, 255, 255, 255};
inline constexpr Rgba clear{0, 0, 0, 0};

inline RgbaImage filled(std::uint32_t width, std::uint32_t height, Rgba colour) {
    RgbaImage image{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        image.pixels.insert(image.pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    return image;
}

// x must be below the width and y below the height. In a picture 4 wide, (1, 2) starts at byte (2
// * 4 + 1) * 4 = 36.
inline Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// Every pixel different: red counts columns, green counts rows.
inline RgbaImage numbered(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(),
                                {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    return image;
}

}  // namespace zelvo::apps::media::test_pixels
