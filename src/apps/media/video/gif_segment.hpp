#pragma once
// A short interval of a video as a looping animated GIF: the planning of its frame times,
// the collection and encoding of the frames, and the read-back that proves the GIF readable
// before it is saved.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/media/video/video_error.hpp"

namespace zelvo::apps::media {

inline constexpr std::uint32_t min_gif_fps = 1;
inline constexpr std::uint32_t max_gif_fps = 10;
inline constexpr std::uint64_t min_gif_segment_ms = 100;
inline constexpr std::uint64_t max_gif_segment_ms = 30'000;
inline constexpr std::size_t max_gif_segment_frames = 60;
inline constexpr std::uint32_t max_gif_longer_side = 480;
inline constexpr std::uint64_t gif_readback_memory_limit = 50'000'000;

struct GifSegmentPlan {
    std::vector<std::uint64_t> frame_times_ms;  // from the start upwards, at most 60
    std::uint32_t fps = 0;                      // 1 to 10
};

// Checks the rate, the order, the length (100 ms to 30 s) and that the start lies inside a
// known duration, then lists the frame times every 1000 ÷ fps whole milliseconds.
[[nodiscard]] std::expected<GifSegmentPlan, VideoError> plan_gif_segment(std::optional<std::uint64_t> duration_ms,
                                                                         std::uint64_t start_ms, std::uint64_t end_ms,
                                                                         std::uint32_t fps);

struct GifSegmentOutcome {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Frame time t shows the first video frame at or after t, and one frame serves every time it
// reaches, so a slow video repeats frames instead of playing faster; a video that ends early
// gives fewer images. Frames are scaled to at most 480 pixels on the longer
// side, each gets its own palette, and the GIF loops forever. The output is written only
// after the read-back succeeded; a failed write may leave a partial file.
[[nodiscard]] std::expected<GifSegmentOutcome, VideoError> encode_video_segment_gif(
    const std::string& source, std::uint64_t start_ms, std::uint64_t end_ms, std::uint32_t fps,
    const std::filesystem::path& output, const std::atomic<bool>& stop, std::uint64_t sample_limit = max_video_samples);

struct GifFrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const GifFrameSize&, const GifFrameSize&) = default;
};

// Decodes every frame in full, holding at most memory_limit bytes of pixels at a time.
[[nodiscard]] std::expected<std::vector<GifFrameSize>, VideoError> verify_gif_readback(
    const std::vector<std::uint8_t>& bytes, std::uint64_t memory_limit = gif_readback_memory_limit);

// The errors of a failed save and of a frame the encoder refused, around the system's or the
// encoder's own text.
[[nodiscard]] VideoError gif_save_error(const std::string& error);
[[nodiscard]] VideoError gif_frame_error(const std::string& error);

}  // namespace zelvo::apps::media
