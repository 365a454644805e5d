#include "services/audio_inspection/audio_inspection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/build_info.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "platform/linux/libav.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_inspection {
namespace {

// The demuxers of the containers the inspection names, and nothing that opens other files.
constexpr const char* inspection_demuxers = "wav,flac,mp3,ogg,mov,mp4,m4a,aac,aiff,caf";

struct ContainerNames {
    std::string_view extensions;  // comma-separated, lowercase
    std::string_view short_name;
    std::string_view long_name;   // a catalogue key when translated
    bool translated = false;
};

constexpr std::array containers{
    ContainerNames{"wav,wave", "wav", "backend.audioMediaProbe.wavRiffAudio", true},
    ContainerNames{"flac", "flac", "FLAC (Free Lossless Audio Codec)"},
    ContainerNames{"mp3", "mp3", "MP3 (MPEG audio layer 3)"},
    ContainerNames{"ogg,oga,opus", "ogg", "Ogg contentor"},
    ContainerNames{"m4a,mp4,m4b", "isomp4", "ISO MP4/M4A contentor"},
    ContainerNames{"aac,adts", "aac", "AAC (ADTS)"},
    ContainerNames{"aif,aiff,aifc", "aiff", "backend.audioMediaProbe.aiffAudio", true},
    ContainerNames{"caf", "caf", "Core Audio Format"},
};

std::string lowercase_ascii(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

bool listed(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::pair<std::string, std::string> container_names(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension = lowercase_ascii(extension.substr(1));
    for (const auto& names : containers) {
        if (!extension.empty() && listed(names.extensions, extension))
            return {std::string(names.short_name),
                    names.translated ? i18n::translate(names.long_name) : std::string(names.long_name)};
    }
    return {"desconhecido", i18n::translate("backend.audioMediaProbe.audioContainer")};
}

// The codecs the inspection knows by name, with the bits per sample of the uncompressed ones
// (0 for compressed ones).
struct KnownCodec {
    AVCodecID id;
    unsigned bits;
    const char* sample_format;  // the format the stream's samples come in; null when it varies
    bool named = true;          // false: reported by its numeric id like an unknown codec
};

constexpr std::array known_codecs{
    KnownCodec{AV_CODEC_ID_PCM_S16LE, 16, "s16"}, KnownCodec{AV_CODEC_ID_PCM_S16BE, 16, "s16"},
    KnownCodec{AV_CODEC_ID_PCM_S24LE, 24, "s24"}, KnownCodec{AV_CODEC_ID_PCM_S24BE, 24, "s24"},
    KnownCodec{AV_CODEC_ID_PCM_S32LE, 32, "s32"}, KnownCodec{AV_CODEC_ID_PCM_S32BE, 32, "s32"},
    KnownCodec{AV_CODEC_ID_PCM_U8, 8, "u8"},      KnownCodec{AV_CODEC_ID_PCM_F32LE, 32, "f32"},
    KnownCodec{AV_CODEC_ID_PCM_F32BE, 32, "f32"}, KnownCodec{AV_CODEC_ID_PCM_F64LE, 64, "f64"},
    KnownCodec{AV_CODEC_ID_PCM_F64BE, 64, "f64"}, KnownCodec{AV_CODEC_ID_PCM_S8, 8, "s8", false},
    KnownCodec{AV_CODEC_ID_VORBIS, 0, nullptr},   KnownCodec{AV_CODEC_ID_MP3, 0, nullptr},
    KnownCodec{AV_CODEC_ID_AAC, 0, nullptr},      KnownCodec{AV_CODEC_ID_FLAC, 0, nullptr},
};

const KnownCodec* known_codec(AVCodecID id) {
    const auto found = std::ranges::find(known_codecs, id, &KnownCodec::id);
    return found == known_codecs.end() ? nullptr : &*found;
}

// The codecs a track may carry and still count as audio without a rate or a layout.
bool audio_without_parameters(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_FLAC: return true;
        default: return false;
    }
}

std::string codec_name(AVCodecID id) {
    const KnownCodec* codec = known_codec(id);
    if (codec != nullptr && codec->named) return avcodec_get_name(id);
    return fmt::format("codec-{:#x}", static_cast<unsigned>(id));
}

std::optional<std::string> sample_format(const AVCodecParameters& parameters) {
    if (const KnownCodec* codec = known_codec(parameters.codec_id); codec != nullptr && codec->sample_format != nullptr)
        return codec->sample_format;
    if (parameters.codec_id == AV_CODEC_ID_FLAC) {
        switch (parameters.bits_per_raw_sample) {
            case 8: return "s8";
            case 16: return "s16";
            case 24: return "s24";
            case 32: return "s32";
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string channel_layout_text(unsigned count) {
    if (count == 1) return "mono";
    if (count == 2) return "stereo";
    return i18n::translate_with("backend.audioMediaProbe.channelCount", {{"count", std::to_string(count)}});
}

__extension__ using Wide = unsigned __int128;  // products of two 64-bit values

// frames x numerator x 1000 / denominator, when it fits in 64 bits.
std::optional<std::uint64_t> duration_ms(std::int64_t frames, AVRational time_base) {
    if (frames == AV_NOPTS_VALUE || frames < 0 || time_base.num <= 0 || time_base.den <= 0) return std::nullopt;
    const Wide ms = Wide{static_cast<std::uint64_t>(frames)} * static_cast<unsigned>(time_base.num) * 1000u /
                    static_cast<unsigned>(time_base.den);
    if (ms > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

AudioStreamInfo describe_stream(const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    AudioStreamInfo info;
    info.index = static_cast<std::uint32_t>(stream.index);
    info.codecName = codec_name(parameters.codec_id);
    info.sampleFormat = sample_format(parameters);
    if (parameters.sample_rate > 0) info.sampleRateHz = static_cast<std::uint32_t>(parameters.sample_rate);
    if (parameters.ch_layout.nb_channels > 0) {
        info.channels = static_cast<std::uint16_t>(parameters.ch_layout.nb_channels);
        info.channelLayout = channel_layout_text(static_cast<unsigned>(parameters.ch_layout.nb_channels));
    }
    info.durationMs = duration_ms(stream.duration, stream.time_base);
    const KnownCodec* codec = known_codec(parameters.codec_id);
    const bool declared_bits_agree =
        codec != nullptr && (parameters.bits_per_coded_sample == 0 ||
                             static_cast<unsigned>(parameters.bits_per_coded_sample) == codec->bits);
    if (codec != nullptr && codec->bits != 0 && declared_bits_agree && info.sampleRateHz.value_or(0) != 0 &&
        info.channels)
        info.bitrateBps = std::uint64_t{*info.sampleRateHz} * codec->bits * *info.channels;
    return info;
}

// The standard tags keep their names; the other generic names become "other"; the rest keep
// their own key, lowercased.
std::string tag_key(std::string_view key) {
    const std::string lowered = lowercase_ascii(std::string(key));
    constexpr std::array<std::string_view, 11> standard{"album", "album_artist", "artist", "comment",
                                                        "composer", "date", "disc", "encoder",
                                                        "genre", "track", "title"};
    constexpr std::array<std::string_view, 9> other{"copyright", "creation_time", "encoded_by",
                                                    "filename", "language", "performer",
                                                    "publisher", "service_name", "service_provider"};
    if (std::ranges::find(standard, lowered) != standard.end()) return lowered;
    if (std::ranges::find(other, lowered) != other.end()) return "other";
    return lowered;
}

void add_tags(std::map<std::string, std::string>& tags, const AVDictionary* metadata) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        tags.emplace(tag_key(entry->key), utf8_lossy(entry->value));  // the first value of a key wins
}

// The sample rate and channel count in the first frame header of an MP3 or ADTS packet; what
// the demuxer leaves to a decoder for these streams. Nothing when the bytes are no header.
struct FrameHeader {
    int sample_rate = 0;
    int channels = 0;
};

std::optional<FrameHeader> mp3_frame_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
    const unsigned version = (bytes[1] >> 3) & 3u;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const unsigned rate_index = (bytes[2] >> 2) & 3u;
    if (version == 1 || rate_index == 3) return std::nullopt;
    constexpr std::array<int, 3> mpeg1{44100, 48000, 32000};
    const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
    return FrameHeader{mpeg1[rate_index] / divisor, ((bytes[3] >> 6) & 3u) == 3 ? 1 : 2};
}

std::optional<FrameHeader> adts_frame_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 7 || bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return std::nullopt;
    constexpr std::array<int, 13> rates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
    const unsigned rate_index = (bytes[2] >> 2) & 0xFu;
    const unsigned configuration = ((bytes[2] & 1u) << 2) | (bytes[3] >> 6);
    if (rate_index >= rates.size()) return std::nullopt;
    return FrameHeader{rates[rate_index], configuration == 7 ? 8 : static_cast<int>(configuration)};
}

// Completes MP3 and ADTS streams whose rate or channels the container left open from the
// header of their first packet; the packets are read, never decoded. At most a few dozen.
void complete_from_frame_headers(AVFormatContext& context) {
    const auto open = [&](const AVStream& stream) {
        const AVCodecParameters& p = *stream.codecpar;
        return (p.codec_id == AV_CODEC_ID_MP3 || p.codec_id == AV_CODEC_ID_AAC) &&
               (p.sample_rate <= 0 || p.ch_layout.nb_channels <= 0);
    };
    unsigned waiting = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) waiting += open(*context.streams[i]) ? 1 : 0;
    platform::libav::Packet packet(av_packet_alloc());
    for (int reads = 0; waiting > 0 && packet && reads < 64 && av_read_frame(&context, packet.get()) >= 0; ++reads) {
        AVStream& stream = *context.streams[packet->stream_index];
        if (open(stream)) {
            const std::span<const std::uint8_t> bytes(packet->data, static_cast<std::size_t>(packet->size));
            const auto header = stream.codecpar->codec_id == AV_CODEC_ID_MP3 ? mp3_frame_header(bytes) : adts_frame_header(bytes);
            if (header) {
                if (stream.codecpar->sample_rate <= 0) stream.codecpar->sample_rate = header->sample_rate;
                if (stream.codecpar->ch_layout.nb_channels <= 0 && header->channels > 0)
                    av_channel_layout_default(&stream.codecpar->ch_layout, header->channels);
                --waiting;
            }
        }
        av_packet_unref(packet.get());
    }
}

std::string av_error_text(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

std::string unavailable(std::string_view why) {
    return i18n::translate_with("backend.audioMediaProbe.fileUnavailable", {{"error", std::string(why)}});
}

std::string system_text(int error) { return std::system_category().message(error); }

// The size of the regular file behind `facts`, checked; or the translated refusal.
std::expected<std::uint64_t, std::string> checked_size(const struct stat& facts) {
    if (!S_ISREG(facts.st_mode)) return std::unexpected(unavailable("not a regular file"));
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    if (size == 0) return std::unexpected(i18n::translate("backend.audioMediaProbe.fileIsEmpty"));
    if (size > inspection_size_limit) return std::unexpected(i18n::translate("backend.audioMediaProbe.fileExceedsInspectionLimit"));
    return size;
}

// Opens without waiting (a FIFO with no writer would hold a plain open), then checks the
// descriptor itself, so what is read is what was checked. Gives the descriptor and the size.
std::expected<std::pair<int, std::uint64_t>, std::string> open_checked(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int open_error = errno;
        // The metadata may still be readable: its faults come first, as for an openable file.
        struct stat facts {};
        if (::stat(path.c_str(), &facts) != 0) return std::unexpected(unavailable(system_text(errno)));
        if (auto size = checked_size(facts); !size) return std::unexpected(std::move(size).error());
        return std::unexpected(i18n::translate_with("backend.audioMediaProbe.couldNotOpenFile",
                                              {{"error", system_text(open_error)}}));
    }
    struct stat facts {};
    if (::fstat(fd, &facts) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(unavailable(system_text(error)));
    }
    auto size = checked_size(facts);
    if (!size) {
        ::close(fd);
        return std::unexpected(std::move(size).error());
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);  // reads of a regular file never wait anyway
    return std::pair{fd, *size};
}

}  // namespace

std::expected<AudioMediaInspection, std::string> inspect_audio_file(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::unexpected(i18n::translate("backend.audioMediaProbe.filePathMustBe"));
    const auto [fd, size] = TRY(open_checked(path));
    auto [short_name, long_name] = container_names(path);
    auto input = platform::libav::open_local_descriptor(fd, path.filename().string(),
                                                        platform::libav::HeaderProbe{.demuxers = inspection_demuxers});
    if (!input)
        return std::unexpected(i18n::translate_with("backend.audioMediaProbe.unsupportedOrInvalidMedia",
                                              {{"error", av_error_text(input.error())}}));
    AVFormatContext& context = *input->get();
    complete_from_frame_headers(context);

    AudioMediaInspection inspection;
    inspection.path = utf8_lossy(path.string());
    inspection.fileSizeBytes = size;
    inspection.formatNames = {std::move(short_name)};
    inspection.formatLongName = std::move(long_name);
    add_tags(inspection.tags, context.metadata);
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        if (parameters.codec_id == AV_CODEC_ID_NONE) continue;
        if (parameters.sample_rate <= 0 && parameters.ch_layout.nb_channels <= 0 &&
            !audio_without_parameters(parameters.codec_id)) {
            ++inspection.videoStreamCount;
            continue;
        }
        add_tags(inspection.tags, stream.metadata);  // Ogg and FLAC keep their comments on the stream
        AudioStreamInfo info = describe_stream(stream);
        if (info.durationMs && (!inspection.durationMs || *info.durationMs > *inspection.durationMs))
            inspection.durationMs = info.durationMs;
        inspection.audioStreams.push_back(std::move(info));
    }
    if (inspection.audioStreams.empty()) return std::unexpected(i18n::translate("backend.audioMediaProbe.noReadableAudioTrack"));
    if (inspection.durationMs.value_or(0) != 0) {
        inspection.overallBitrateBps = static_cast<std::uint64_t>(Wide{size} * 8000u / *inspection.durationMs);
    }
    return inspection;
}

AudioDecoderStatus in_process_decoder_status() {
    return AudioDecoderStatus{.available = true,
                              .source = "zelvo-in-process",
                              .binaryPath = std::nullopt,
                              .version = std::string(build_info::version),
                              .releaseEligible = true,
                              .detail = i18n::translate("backend.audioMediaProbe.inProcessDecoder")};
}

}  // namespace zelvo::audio_inspection
