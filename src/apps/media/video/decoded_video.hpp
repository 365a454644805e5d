#pragma once
// What the decoding engines (re-encode, frame extraction, video-to-GIF) share: the source
// opened with the first video stream delivered as RGB32 frames, and the check made before
// every sample read.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "apps/media/image/rgba_image.hpp"
#include "apps/media/video/mf/source_reader.hpp"

namespace zelvo::apps::media {

struct DecodedVideo {
    MfSourceReader reader;
    StreamInfo video;
    std::optional<StreamInfo> audio;
    FrameSize display;  // the crop hint for each frame
};

// Starts a session, opens the file, takes its first video stream (NoVideoTrack when none)
// and sets it to decode into RGB32 frames of its frame size. A frame size with a side of 0
// gives CouldNotRead with the translated undeclared_key.
[[nodiscard]] std::expected<DecodedVideo, VideoError> open_decoded_video(
    const std::string& path, const char* undeclared_key,
    platform::media::DecodeThreads threads = platform::media::DecodeThreads::One);
// The same with the first video stream decoded into I420 frames of its display area scaled
// to width × height (display then holds that size).
[[nodiscard]] std::expected<DecodedVideo, VideoError> open_scaled_video(const std::string& path,
                                                                        const char* undeclared_key, std::uint32_t width,
                                                                        std::uint32_t height);

// Before a sample read: Stopped when the stop flag is raised, TooLarge {found = counted,
// maximum = limit} when counted has reached the limit.
[[nodiscard]] std::expected<void, VideoError> may_read_sample(const std::atomic<bool>& stop, std::uint64_t counted,
                                                              std::uint64_t limit);

// The frame of a decoded sample as an RGBA image of its display area, using the stream's
// current media type.
[[nodiscard]] std::expected<RgbaImage, VideoError> decoded_frame(DecodedVideo& source,
                                                                 const platform::media::Sample& sample);

// 100 ns units to whole milliseconds, 0 for a negative time.
[[nodiscard]] constexpr std::uint64_t units_to_ms(std::int64_t units) {
    return units <= 0 ? 0 : static_cast<std::uint64_t>(units) / 10'000;
}

}  // namespace zelvo::apps::media
