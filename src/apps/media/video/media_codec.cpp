/*
 * Keeps each codec's names and four-character code in one switch, from which the name and subtype
 * functions draw. The reverse lookup compares against subtypes built from the same codes, so both
 * directions agree.
 */
#include "apps/media/video/media_codec.hpp"

namespace zelvo::apps::media {

namespace pm = platform::media;

namespace {

struct CodecNames {
    std::string_view json;
    std::string_view label;
    std::uint32_t code;
};

[[nodiscard]] constexpr CodecNames names_of(MediaCodec codec) {
    switch (codec) {
        case MediaCodec::H264: return {"h264", "H.264", pm::codes::h264};
        case MediaCodec::Hevc: return {"hevc", "HEVC (H.265)", pm::codes::hevc};
        case MediaCodec::Vp9: return {"vp9", "VP9", pm::codes::vp9};
        case MediaCodec::Av1: return {"av1", "AV1", pm::codes::av1};
        case MediaCodec::Aac: return {"aac", "AAC", pm::codes::aac};
        case MediaCodec::Mp3: return {"mp3", "MP3", pm::codes::mp3};
        case MediaCodec::Flac: return {"flac", "FLAC", pm::codes::flac};
    }
    // Reached only by a value outside the enumeration, such as one cast from a number, which is
    // then treated as H.264.
    return {"h264", "H.264", pm::codes::h264};
}

}  // namespace

std::string_view json_name(MediaCodec codec) { return names_of(codec).json; }
std::string_view label(MediaCodec codec) { return names_of(codec).label; }
// Rests on the enumeration's order: H264 to Av1 are 0 to 3 and Aac is 4, so a new video codec must
// go before Av1 or move this bound.
bool is_video(MediaCodec codec) {
    return static_cast<std::uint8_t>(codec) <= static_cast<std::uint8_t>(MediaCodec::Av1);
}
pm::Subtype subtype_of(MediaCodec codec) { return pm::fourcc_subtype(names_of(codec).code); }

// Only codecs listed in all_media_codecs can be found.
std::optional<MediaCodec> media_codec_from_subtype(const pm::Subtype& subtype) {
    for (const MediaCodec codec : all_media_codecs)
        if (subtype_of(codec) == subtype) return codec;
    return std::nullopt;
}

}  // namespace zelvo::apps::media
