#pragma once
// Building, reading and re-timing samples: decoded RGB32 frames into RGBA images, the key
// frame test and the time rebase.
#include <cstdint>
#include <expected>
#include <vector>

#include "apps/media/image/rgba_image.hpp"
#include "apps/media/video/video_error.hpp"
#include "platform/media_io.hpp"

namespace zelvo::apps::media {

// The largest side of a decoded frame; keeps one frame at or below 256 MiB.
inline constexpr std::uint32_t max_frame_side = 8192;

// A decoded 32-bit RGB frame (B, G, R, X in memory) as an upright RGBA image of its crop
// area: the first of crop_areas() inside the frame, else the hint size at 0,0 when it fits,
// else the whole frame. A negative stride is a bottom-up frame. Fails with "rgb32_image"
// for a side of 0 or above 8192, a stride shorter than a row or a buffer shorter than the frame.
[[nodiscard]] std::expected<RgbaImage, VideoError> sample_to_rgb32_image(const platform::media::Sample& sample,
                                                                         const platform::media::MediaType& type,
                                                                         std::uint32_t hint_width,
                                                                         std::uint32_t hint_height);

// Whether the sample is a key frame; a sample that does not say is not one.
[[nodiscard]] bool is_clean_point(const platform::media::Sample& sample);

// The sample's time becomes time − base; a time before base fails with "remux::rebase". A
// negative base moves the sample later.
[[nodiscard]] std::expected<void, VideoError> rebase_sample_time(platform::media::Sample& sample, std::int64_t base);

// A sample holding a copy of the bytes, with its time and duration.
[[nodiscard]] platform::media::Sample sample_from_bytes(const std::vector<std::uint8_t>& bytes, std::int64_t time,
                                                        std::int64_t duration);

}  // namespace zelvo::apps::media
