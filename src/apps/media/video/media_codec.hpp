#pragma once
// The codecs the video features ask the platform about, in their fixed order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media_io.hpp"

namespace zelvo::apps::media {

enum class MediaCodec : std::uint8_t { H264, Hevc, Vp9, Av1, Aac, Mp3, Flac };

inline constexpr std::array<MediaCodec, 7> all_media_codecs{MediaCodec::H264, MediaCodec::Hevc, MediaCodec::Vp9,
                                                            MediaCodec::Av1,  MediaCodec::Aac,  MediaCodec::Mp3,
                                                            MediaCodec::Flac};

// "h264", "hevc", ...: the JSON value.
[[nodiscard]] std::string_view json_name(MediaCodec codec);
// "H.264", "HEVC (H.265)", ...
[[nodiscard]] std::string_view label(MediaCodec codec);
[[nodiscard]] bool is_video(MediaCodec codec);
[[nodiscard]] platform::media::Subtype subtype_of(MediaCodec codec);
// The codec of a subtype of the four-character family; none for any other, PCM included.
[[nodiscard]] std::optional<MediaCodec> media_codec_from_subtype(const platform::media::Subtype& subtype);

}  // namespace zelvo::apps::media
