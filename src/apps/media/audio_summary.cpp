#include "apps/media/audio_summary.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/text.hpp"
#include "platform/linux/libav.hpp"

namespace zelvo::apps::media {

namespace {

struct ContainerName {
    std::string_view extension;
    std::string_view name;
};
constexpr std::array container_names{
    ContainerName{"wav", "wav"},   ContainerName{"wave", "wav"}, ContainerName{"flac", "flac"},
    ContainerName{"mp3", "mp3"},   ContainerName{"ogg", "ogg"},  ContainerName{"oga", "ogg"},
    ContainerName{"opus", "ogg"},  ContainerName{"m4a", "isomp4"}, ContainerName{"mp4", "isomp4"},
    ContainerName{"m4b", "isomp4"}, ContainerName{"aac", "aac"}, ContainerName{"adts", "aac"},
    ContainerName{"aif", "aiff"},  ContainerName{"aiff", "aiff"}, ContainerName{"aifc", "aiff"},
    ContainerName{"caf", "caf"},
};

// The container is named after the file's extension, "desconhecido" for any other.
[[nodiscard]] std::string container_name(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = ascii_lowercase(extension);
    for (const auto& row : container_names)
        if (row.extension == extension) return std::string(row.name);
    return "desconhecido";
}

[[nodiscard]] bool known_sound_codec(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_U8: case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_VORBIS: case AV_CODEC_ID_MP3: case AV_CODEC_ID_AAC: case AV_CODEC_ID_FLAC: return true;
        default: return false;
    }
}

__extension__ using Wide = unsigned __int128;

[[nodiscard]] std::optional<std::uint64_t> stream_duration_ms(const AVStream& stream) {
    if (stream.duration == AV_NOPTS_VALUE || stream.duration < 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0)
        return std::nullopt;
    const auto ms = static_cast<Wide>(stream.duration) * static_cast<unsigned>(stream.time_base.num) * 1000U /
                    static_cast<unsigned>(stream.time_base.den);
    if (ms > UINT64_MAX) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

std::optional<AudioDetails> inspect_audio_summary(const std::filesystem::path& path) {
    auto input = platform::libav::open_local_input(path);
    if (!input) return std::nullopt;
    AudioDetails details{.container = container_name(path)};
    for (unsigned i = 0; i < (*input)->nb_streams; ++i) {
        const AVStream& stream = *(*input)->streams[i];
        const AVCodecParameters& codec = *stream.codecpar;
        if (codec.codec_id == AV_CODEC_ID_NONE) continue;
        const bool sound_facts = codec.sample_rate > 0 || codec.ch_layout.nb_channels > 0;
        if (codec.codec_type != AVMEDIA_TYPE_AUDIO || (!sound_facts && !known_sound_codec(codec.codec_id))) {
            if (codec.codec_type != AVMEDIA_TYPE_SUBTITLE) ++details.other_stream_count;
            continue;
        }
        AudioTrackDetails track{.index = static_cast<std::uint32_t>(stream.id != 0 ? stream.id : stream.index),
                                .codec = std::string(avcodec_get_name(codec.codec_id)),
                                .duration_ms = stream_duration_ms(stream)};
        if (codec.sample_rate > 0) track.sample_rate_hz = static_cast<std::uint32_t>(codec.sample_rate);
        if (codec.ch_layout.nb_channels > 0 && codec.ch_layout.nb_channels < 65'536)
            track.channels = static_cast<std::uint16_t>(codec.ch_layout.nb_channels);
        if (track.duration_ms) details.duration_ms = std::max(details.duration_ms.value_or(0), *track.duration_ms);
        details.tracks.push_back(std::move(track));
    }
    if (details.tracks.empty()) return std::nullopt;
    return details;
}

}  // namespace zelvo::apps::media
