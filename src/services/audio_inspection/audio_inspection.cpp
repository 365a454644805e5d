/*
 * Builds a report on an audio file from its headers. The path is opened and checked first, then
 * that same descriptor goes to the platform's header reader, and the streams it returns are sorted
 * into audio and video, described and merged into one result. The container's name comes from the
 * file extension alone, while codec names, sample formats and PCM bitrates rest on the headers and
 * a table of known codecs. Failures come back as translated text instead of error codes.
 */
#include "services/audio_inspection/audio_inspection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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
#include "platform/media_probe.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_inspection {
namespace {

using platform::media::SoundCodec;

struct ContainerNames {
    std::string_view extensions;  // comma-separated, lowercase
    std::string_view short_name;
    std::string_view long_name;  // a catalogue key when translated
    bool translated = false;
};

// Extensions must stay lowercase, without dots or spaces, because listed compares them exactly;
// the first matching row wins.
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

// Changes only A to Z, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 characters pass through intact.
std::string lowercase_ascii(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// Compares whole items, so "mp4" is found in "m4a,mp4,m4b" but "m4" is not, as a substring search
// would have it.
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
    // Drops the leading dot. A name ending in a bare dot leaves an empty extension, which falls
    // through to the unknown container below.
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
    SoundCodec codec;
    unsigned bits;
    const char* sample_format;  // the format the stream's samples come in; null when it varies
    bool named = true;          // false: reported by its numeric id like an unknown codec
};

// Rows with 0 bits never get a computed bitrate. PcmS8 is listed for its width and sample format
// even though codec_name reports it by number.
constexpr std::array known_codecs{
    KnownCodec{SoundCodec::PcmS16Le, 16, "s16"}, KnownCodec{SoundCodec::PcmS16Be, 16, "s16"},
    KnownCodec{SoundCodec::PcmS24Le, 24, "s24"}, KnownCodec{SoundCodec::PcmS24Be, 24, "s24"},
    KnownCodec{SoundCodec::PcmS32Le, 32, "s32"}, KnownCodec{SoundCodec::PcmS32Be, 32, "s32"},
    KnownCodec{SoundCodec::PcmU8, 8, "u8"},      KnownCodec{SoundCodec::PcmF32Le, 32, "f32"},
    KnownCodec{SoundCodec::PcmF32Be, 32, "f32"}, KnownCodec{SoundCodec::PcmF64Le, 64, "f64"},
    KnownCodec{SoundCodec::PcmF64Be, 64, "f64"}, KnownCodec{SoundCodec::PcmS8, 8, "s8", false},
    KnownCodec{SoundCodec::Vorbis, 0, nullptr},  KnownCodec{SoundCodec::Mp3, 0, nullptr},
    KnownCodec{SoundCodec::Aac, 0, nullptr},     KnownCodec{SoundCodec::Flac, 0, nullptr},
};

// The pointer refers to the static table, so it stays valid; null means the codec is not listed.
const KnownCodec* known_codec(SoundCodec id) {
    const auto found = std::ranges::find(known_codecs, id, &KnownCodec::codec);
    return found == known_codecs.end() ? nullptr : &*found;
}

// The codecs a track may carry and still count as audio without a rate or a layout.
bool audio_without_parameters(SoundCodec codec) {
    // Narrower than known_codecs: PcmF64Le, PcmF64Be and PcmS8 reach the default, so they need a
    // rate or a channel count to pass as audio.
    switch (codec) {
        case SoundCodec::PcmS16Le:
        case SoundCodec::PcmS16Be:
        case SoundCodec::PcmS24Le:
        case SoundCodec::PcmS24Be:
        case SoundCodec::PcmS32Le:
        case SoundCodec::PcmS32Be:
        case SoundCodec::PcmU8:
        case SoundCodec::PcmF32Le:
        case SoundCodec::PcmF32Be:
        case SoundCodec::Vorbis:
        case SoundCodec::Mp3:
        case SoundCodec::Aac:
        case SoundCodec::Flac: return true;
        default: return false;
    }
}

std::string codec_name(const platform::media::HeaderStream& stream) {
    const KnownCodec* codec = known_codec(stream.codec);
    if (codec != nullptr && codec->named) return stream.codec_name;
    // The number is written in hexadecimal with its prefix, so 255 gives "codec-0xff".
    return fmt::format("codec-{:#x}", stream.codec_number);
}

std::optional<std::string> sample_format(const platform::media::HeaderStream& stream) {
    if (const KnownCodec* codec = known_codec(stream.codec); codec != nullptr && codec->sample_format != nullptr)
        return codec->sample_format;
    // FLAC has no fixed format in the table, so the raw sample width decides. Widths not listed,
    // such as 20 bits, leave the format empty.
    if (stream.codec == SoundCodec::Flac) {
        switch (stream.bits_per_raw_sample) {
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

AudioStreamInfo describe_stream(const platform::media::HeaderStream& stream) {
    AudioStreamInfo info;
    info.index = stream.index;
    info.codecName = codec_name(stream);
    info.sampleFormat = sample_format(stream);
    // Zero from the reader means unknown here: the optional fields stay empty instead of reporting
    // a rate or channel count of 0.
    if (stream.sample_rate > 0) info.sampleRateHz = stream.sample_rate;
    if (stream.channels > 0) {
        info.channels = static_cast<std::uint16_t>(stream.channels);
        info.channelLayout = channel_layout_text(stream.channels);
    }
    info.durationMs = stream.duration_ms;
    const KnownCodec* codec = known_codec(stream.codec);
    // A declared width of 0 counts as agreement; a different non-zero width blocks the bitrate,
    // since the table's width would then give a wrong figure.
    const bool declared_bits_agree =
        codec != nullptr && (stream.bits_per_coded_sample == 0 || stream.bits_per_coded_sample == codec->bits);
    // For example 44100 Hz * 16 bits * 2 channels = 1411200 bits per second. The rate is widened
    // to 64 bits first so the product is not computed in a narrower type.
    if (codec != nullptr && codec->bits != 0 && declared_bits_agree && info.sampleRateHz.value_or(0) != 0 &&
        info.channels)
        info.bitrateBps = std::uint64_t{*info.sampleRateHz} * codec->bits * *info.channels;
    return info;
}

// The standard tags keep their names; the other generic names become "other"; the rest keep
// their own key, lowercased.
std::string tag_key(std::string_view key) {
    // "Artist" becomes "artist", "Publisher" becomes "other" and an unlisted "MOOD" becomes
    // "mood".
    const std::string lowered = lowercase_ascii(std::string(key));
    constexpr std::array<std::string_view, 11> standard{
        "album", "album_artist", "artist", "comment", "composer", "date", "disc", "encoder", "genre", "track", "title"};
    constexpr std::array<std::string_view, 9> other{"copyright", "creation_time", "encoded_by",
                                                    "filename",  "language",      "performer",
                                                    "publisher", "service_name",  "service_provider"};
    if (std::ranges::find(standard, lowered) != standard.end()) return lowered;
    if (std::ranges::find(other, lowered) != other.end()) return "other";
    return lowered;
}

// Since emplace never replaces, call order sets priority: container tags are added before stream
// tags and win. The names folded into "other" share one slot, so just the first of them is kept.
void add_tags(std::map<std::string, std::string>& tags, const platform::media::Tags& read) {
    for (const auto& [key, value] : read)
        tags.emplace(tag_key(key), utf8_lossy(value));  // the first value of a key wins
}

std::string unavailable(std::string_view why) {
    return i18n::translate_with("backend.audioMediaProbe.fileUnavailable", {{"error", std::string(why)}});
}

std::string system_text(int error) { return std::system_category().message(error); }

// The size of the regular file behind `facts`, checked; or the translated refusal.
std::expected<std::uint64_t, std::string> checked_size(const struct stat& facts) {
    // Tested before the size, because st_size is a meaningful content length for a regular file
    // but not for a device or a pipe.
    if (!S_ISREG(facts.st_mode)) return std::unexpected(unavailable("not a regular file"));
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    if (size == 0) return std::unexpected(i18n::translate("backend.audioMediaProbe.fileIsEmpty"));
    // The limit itself is still accepted; one byte more is refused.
    if (size > inspection_size_limit)
        return std::unexpected(i18n::translate("backend.audioMediaProbe.fileExceedsInspectionLimit"));
    return size;
}

// Opens without waiting (a FIFO with no writer would hold a plain open), then checks the
// descriptor itself, so what is read is what was checked. Gives the descriptor and the size.
std::expected<std::pair<int, std::uint64_t>, std::string> open_checked(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because the stat call and the translation below may overwrite errno.
        const int open_error = errno;
        // The metadata may still be readable: its faults come first, as for an openable file.
        struct stat facts {};
        // Looking up the path again only picks the message, as nothing is read on this branch. A
        // Unix socket, for instance, cannot be opened but is reported as not a regular file.
        if (::stat(path.c_str(), &facts) != 0) return std::unexpected(unavailable(system_text(errno)));
        if (auto size = checked_size(facts); !size) return std::unexpected(std::move(size).error());
        return std::unexpected(
            i18n::translate_with("backend.audioMediaProbe.couldNotOpenFile", {{"error", system_text(open_error)}}));
    }
    struct stat facts {};
    if (::fstat(fd, &facts) != 0) {
        // Copied before close, which may change errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(unavailable(system_text(error)));
    }
    auto size = checked_size(facts);
    // The descriptor is a bare int with no owner yet, so each failure after the open has to close
    // it; on success that duty passes to the caller.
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
    // A relative path would depend on the process's working directory.
    if (!path.is_absolute()) return std::unexpected(i18n::translate("backend.audioMediaProbe.filePathMustBe"));
    const auto [fd, size] = TRY(open_checked(path));
    auto [short_name, long_name] = container_names(path);
    // The UniqueFd takes over the descriptor, which is why no close follows on the error paths
    // below. The file name goes along as text; the file is not reopened by path here.
    auto headers = platform::media::read_sound_headers(UniqueFd(fd), path.filename().string());
    if (!headers)
        return std::unexpected(i18n::translate_with("backend.audioMediaProbe.unsupportedOrInvalidMedia",
                                                    {{"error", std::move(headers).error()}}));

    AudioMediaInspection inspection;
    // For display: a path that is not valid UTF-8 may differ here from the one that was opened.
    inspection.path = utf8_lossy(path.string());
    inspection.fileSizeBytes = size;
    inspection.formatNames = {std::move(short_name)};
    inspection.formatLongName = std::move(long_name);
    add_tags(inspection.tags, headers->tags);
    for (const platform::media::HeaderStream& stream : headers->streams) {
        // Streams without a codec are left out of both the audio list and the video count.
        if (stream.codec == SoundCodec::None) continue;
        // A rate or a channel count alone is enough to pass as audio. A cover picture counts as a
        // video stream and also as an attached picture.
        if (stream.sample_rate == 0 && stream.channels == 0 && !audio_without_parameters(stream.codec)) {
            ++inspection.videoStreamCount;
            if (stream.attached_picture) ++inspection.attachedPictureCount;
            continue;
        }
        add_tags(inspection.tags, stream.tags);  // Ogg and FLAC keep their comments on the stream
        AudioStreamInfo info = describe_stream(stream);
        // The longest audio stream sets the file's duration: 180000 ms and 180050 ms give 180050.
        // Video streams never reach this line.
        if (info.durationMs && (!inspection.durationMs || *info.durationMs > *inspection.durationMs))
            inspection.durationMs = info.durationMs;
        inspection.audioStreams.push_back(std::move(info));
    }
    if (inspection.audioStreams.empty())
        return std::unexpected(i18n::translate("backend.audioMediaProbe.noReadableAudioTrack"));
    // Skips both a missing and a zero duration, which would otherwise divide by zero.
    if (inspection.durationMs.value_or(0) != 0) {
        // Bytes * 8 bits * 1000 ms per second, over milliseconds: 5000000 bytes in 200000 ms give
        // 200000 bits per second. The whole file counts, tags and pictures included, so this can
        // exceed the bitrate of its audio streams.
        inspection.overallBitrateBps = static_cast<std::uint64_t>(Wide{size} * 8000u / *inspection.durationMs);
    }
    return inspection;
}

// A fixed answer that probes nothing: decoding is reported as part of this process, so there is no
// binary path and the version is the application's own build version.
AudioDecoderStatus in_process_decoder_status() {
    return AudioDecoderStatus{.available = true,
                              .source = "zelvo-in-process",
                              .binaryPath = std::nullopt,
                              .version = std::string(build_info::version),
                              .releaseEligible = true,
                              .detail = i18n::translate("backend.audioMediaProbe.inProcessDecoder")};
}

}  // namespace zelvo::audio_inspection
