#pragma once
// The picture every image routine of the media tools passes around.
#include <cstdint>
#include <vector>

namespace zelvo::apps::media {

// width × height pixels of R, G, B, A, rows top to bottom without padding.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace zelvo::apps::media
