#pragma once
// What an H.264 re-encode is asked to produce; the planning fixes every size and rate.
#include <cstdint>
#include <optional>

namespace zelvo::apps::media {

struct EncodeInterval {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    friend bool operator==(const EncodeInterval&, const EncodeInterval&) = default;
};

struct EncodeSettings {
    std::optional<EncodeInterval> interval{};  // none: the whole video
    std::optional<std::uint64_t> size_limit_bytes{};
    std::uint32_t width = 0;    // even, at least 16
    std::uint32_t height = 0;   // even, at least 16
    std::uint32_t fps = 0;      // 1 to 120
    std::uint32_t bitrate = 0;  // average, bits per second
    bool allow_hardware = false;
    std::uint8_t quarter_turns = 0;  // clockwise, 0 to 3
    friend bool operator==(const EncodeSettings&, const EncodeSettings&) = default;
};

}  // namespace zelvo::apps::media
