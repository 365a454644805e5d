#pragma once
// Re-encoding a video (or an interval of it) into an H.264 MP4: the planning that fixes the
// size, rate and bit rate, the encode itself with the first audio track copied over, and the
// check of the written file.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/media/output_profile.hpp"
#include "apps/media/video/encode_settings.hpp"
#include "apps/media/video/mf/source_reader.hpp"
#include "apps/media/video/video_error.hpp"

namespace zelvo::apps::media {

struct H264Request {
    OutputProfile profile = OutputProfile::Send;
    std::uint8_t quarter_turns = 0;
    std::optional<EncodeInterval> interval{};  // a precise cut
    bool allow_hardware = false;
    std::optional<std::uint32_t> longer_side{};  // a resize: 16..4096, replaces the profile's cap
    std::optional<std::uint64_t> size_limit_bytes{};
};

// The profile's cap on the longer side and its bit rate; never enlarges, keeps both sides
// even and at least 16, lowers the bit rate to fit a size limit (not below 50 kbit/s) and
// rounds the frame rate to a whole 1..120 (30 when the probe has none).
[[nodiscard]] std::expected<EncodeSettings, VideoError> plan_h264_encode(const VideoProbe& probe,
                                                                         const H264Request& request);

struct EncodeOutcome {
    std::string encoder_sentence;
    std::string engine;
    std::uint64_t duration_ms = 0;
    std::uint64_t measured_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames_written = 0;
    std::uint32_t audio_copied = 0;  // audio samples carried over
    bool hardware = false;
};

// Writes settings.fps frames per second: output frame n, at n ÷ fps from the start, shows the
// latest source frame at or before that moment (the first frame also covers any time before
// it), so frames are repeated or dropped and the picture keeps pace with the copied audio.
// On Stopped, TooLarge (more than sample_limit source samples before the end) and when no
// frame fits, the output is removed; other failures leave it to the caller.
[[nodiscard]] std::expected<EncodeOutcome, VideoError> encode_video_h264(
    const std::string& source, const EncodeSettings& settings, const std::filesystem::path& output,
    const std::atomic<bool>& stop, std::uint64_t sample_limit = max_video_samples);

// An I420 picture of width × height (both even) turned clockwise by quarter turns (0 to 3).
[[nodiscard]] std::vector<std::uint8_t> turn_i420(std::span<const std::uint8_t> picture, std::uint32_t width,
                                                  std::uint32_t height, std::uint8_t quarter_turns);

// The written file has the outcome's display size and at least one video sample.
[[nodiscard]] std::expected<void, VideoError> verify_encoded_video(const std::string& output,
                                                                   const EncodeOutcome& outcome);

}  // namespace zelvo::apps::media
