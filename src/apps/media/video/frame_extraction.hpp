#pragma once
// Still images from a video: the moments of a "one in every N frames" job, and the decoding
// of one frame at a moment into PNG or JPEG bytes.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "apps/media/image/rgba_image.hpp"
#include "apps/media/video/mf/source_reader.hpp"
#include "apps/media/video/video_error.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

// The most images one "every N frames" job takes from one video.
inline constexpr std::size_t max_frame_moments = 24;

// Milliseconds 0, step, 2 × step, ... below the duration, at most 24 of them; the step is N
// frames at the probe's rate (30 per second when it has none), at least 1 ms. The arithmetic
// saturates, so a huge N gives the single moment 0.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, VideoError> plan_frame_times(const VideoProbe& probe,
                                                                                     std::uint32_t every_n);

struct ExtractedFrame {
    std::vector<std::uint8_t> bytes;  // PNG or JPEG
    std::uint64_t at_ms = 0;          // the decoded frame's own moment, at or after the one asked
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes from the start (no seeking) up to the first frame at or after at_ms, crops it to its
// display area and encodes it. At most sample_limit earlier samples are read.
[[nodiscard]] std::expected<ExtractedFrame, VideoError> extract_frames(const std::string& source, std::uint64_t at_ms,
                                                                       FrameFormat format,
                                                                       const std::atomic<bool>& stop,
                                                                       std::uint64_t sample_limit = max_video_samples);

// PNG with the encoder's defaults, or JPEG at quality 75 without alpha.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, VideoError> save_frame_image(const RgbaImage& image,
                                                                                    FrameFormat format);

}  // namespace zelvo::apps::media
