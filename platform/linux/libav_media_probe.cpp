// The media probe over the FFmpeg libraries: sound headers read without a decoder, and one
// sound track decoded whole.
#include "platform/media_probe.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "platform/linux/libav.hpp"

namespace zelvo::platform::media {
namespace {

using libav::CodecContext;
using libav::Frame;
using libav::Packet;

// The demuxers of the sound containers, and nothing that opens other files.
constexpr const char* sound_demuxers = "wav,flac,mp3,ogg,mov,mp4,m4a,aac,aiff,caf";

struct NamedCodec {
    AVCodecID id;
    SoundCodec codec;
};
constexpr std::array named_codecs{
    NamedCodec{AV_CODEC_ID_PCM_S16LE, SoundCodec::PcmS16Le},
    NamedCodec{AV_CODEC_ID_PCM_S16BE, SoundCodec::PcmS16Be},
    NamedCodec{AV_CODEC_ID_PCM_S24LE, SoundCodec::PcmS24Le},
    NamedCodec{AV_CODEC_ID_PCM_S24BE, SoundCodec::PcmS24Be},
    NamedCodec{AV_CODEC_ID_PCM_S32LE, SoundCodec::PcmS32Le},
    NamedCodec{AV_CODEC_ID_PCM_S32BE, SoundCodec::PcmS32Be},
    NamedCodec{AV_CODEC_ID_PCM_U8, SoundCodec::PcmU8},
    NamedCodec{AV_CODEC_ID_PCM_F32LE, SoundCodec::PcmF32Le},
    NamedCodec{AV_CODEC_ID_PCM_F32BE, SoundCodec::PcmF32Be},
    NamedCodec{AV_CODEC_ID_PCM_F64LE, SoundCodec::PcmF64Le},
    NamedCodec{AV_CODEC_ID_PCM_F64BE, SoundCodec::PcmF64Be},
    NamedCodec{AV_CODEC_ID_PCM_S8, SoundCodec::PcmS8},
    NamedCodec{AV_CODEC_ID_VORBIS, SoundCodec::Vorbis},
    NamedCodec{AV_CODEC_ID_MP3, SoundCodec::Mp3},
    NamedCodec{AV_CODEC_ID_AAC, SoundCodec::Aac},
    NamedCodec{AV_CODEC_ID_FLAC, SoundCodec::Flac},
};

SoundCodec sound_codec(AVCodecID id) {
    if (id == AV_CODEC_ID_NONE) return SoundCodec::None;
    const auto found = std::ranges::find(named_codecs, id, &NamedCodec::id);
    return found == named_codecs.end() ? SoundCodec::Other : found->codec;
}

std::uint32_t positive(int value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0; }

// ---- headers ----

__extension__ using Wide = unsigned __int128;  // products of two 64-bit values

// frames x numerator x 1000 / denominator, when it fits in 64 bits.
std::optional<std::uint64_t> duration_ms(std::int64_t frames, AVRational time_base) {
    if (frames == AV_NOPTS_VALUE || frames < 0 || time_base.num <= 0 || time_base.den <= 0) return std::nullopt;
    const Wide ms = Wide{static_cast<std::uint64_t>(frames)} * static_cast<unsigned>(time_base.num) * 1000u /
                    static_cast<unsigned>(time_base.den);
    if (ms > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

Tags tags_of(const AVDictionary* metadata) {
    Tags tags;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        tags.emplace_back(entry->key, entry->value);
    return tags;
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
    Packet packet(av_packet_alloc());
    for (int reads = 0; waiting > 0 && packet && reads < 64 && av_read_frame(&context, packet.get()) >= 0; ++reads) {
        AVStream& stream = *context.streams[packet->stream_index];
        if (open(stream)) {
            const std::span<const std::uint8_t> bytes(packet->data, static_cast<std::size_t>(packet->size));
            const auto header =
                stream.codecpar->codec_id == AV_CODEC_ID_MP3 ? mp3_frame_header(bytes) : adts_frame_header(bytes);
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

HeaderStream header_stream(const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    return HeaderStream{.index = static_cast<std::uint32_t>(stream.index),
                        .codec = sound_codec(parameters.codec_id),
                        .codec_name = avcodec_get_name(parameters.codec_id),
                        .codec_number = static_cast<std::uint32_t>(parameters.codec_id),
                        .sample_rate = positive(parameters.sample_rate),
                        .channels = positive(parameters.ch_layout.nb_channels),
                        .bits_per_coded_sample = positive(parameters.bits_per_coded_sample),
                        .bits_per_raw_sample = positive(parameters.bits_per_raw_sample),
                        .duration_ms = duration_ms(stream.duration, stream.time_base),
                        .tags = tags_of(stream.metadata),
                        .attached_picture = (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0};
}

std::string av_error_text(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

// ---- decoding ----

[[nodiscard]] bool has_sound_decoder(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
           avcodec_find_decoder(stream.codecpar->codec_id) != nullptr;
}

// Appends one decoded block as interleaved floats.
void append_block(const AVFrame& frame, std::vector<float>& out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const auto value = [&](int index, int channel) -> float {
        const int plane = planar ? channel : 0;
        const int at = planar ? index : index * channels + channel;
        const std::uint8_t* data = frame.extended_data[plane];
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8: return static_cast<float>(data[at]) / 128.0f - 1.0f;
            case AV_SAMPLE_FMT_S16:
                return static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[at]) / 32768.0f;
            case AV_SAMPLE_FMT_S32:
                return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int32_t*>(data)[at]) /
                                          2147483648.0);
            case AV_SAMPLE_FMT_S64:
                return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(data)[at]) /
                                          9223372036854775808.0);
            case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(data)[at];
            case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(data)[at]);
            default: return 0.0f;
        }
    };
    for (int i = 0; i < frame.nb_samples; ++i)
        for (int channel = 0; channel < channels; ++channel) out.push_back(value(i, channel));
}

[[nodiscard]] bool changes_format(const AVPacket& packet) {
    return av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, nullptr) != nullptr ||
           av_packet_get_side_data(&packet, AV_PKT_DATA_PARAM_CHANGE, nullptr) != nullptr;
}

// Takes every block the decoder has ready.
[[nodiscard]] std::expected<void, SoundFailure> drain_decoder(AVCodecContext& decoder, AVFrame& frame,
                                                              DecodedSound& sound, std::uint64_t sample_limit) {
    for (;;) {
        const int received = avcodec_receive_frame(&decoder, &frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
        if (received == AVERROR_INVALIDDATA) continue;  // a damaged block is passed over
        if (received < 0) return std::unexpected(SoundFailure::DecodingFailed);
        const auto added =
            static_cast<std::uint64_t>(frame.nb_samples) * static_cast<std::uint64_t>(frame.ch_layout.nb_channels);
        if (sound.samples.size() + added > sample_limit) return std::unexpected(SoundFailure::TooLong);
        append_block(frame, sound.samples);
        if (frame.sample_rate > 0) sound.sample_rate = static_cast<std::uint32_t>(frame.sample_rate);
        if (frame.ch_layout.nb_channels > 0) sound.channels = static_cast<std::uint16_t>(frame.ch_layout.nb_channels);
        av_frame_unref(&frame);
    }
}

}  // namespace

std::expected<FileHeaders, std::string> read_sound_headers(UniqueFd file, std::string_view name) {
    auto input =
        libav::open_local_descriptor(file.release(), std::string(name), libav::HeaderProbe{.demuxers = sound_demuxers});
    if (!input) return std::unexpected(av_error_text(input.error()));
    AVFormatContext& context = *input->get();
    complete_from_frame_headers(context);
    FileHeaders headers{.tags = tags_of(context.metadata)};
    for (unsigned i = 0; i < context.nb_streams; ++i) headers.streams.push_back(header_stream(*context.streams[i]));
    return headers;
}

std::expected<DecodedSound, SoundFailure> decode_sound_track(const std::filesystem::path& path,
                                                             std::optional<std::uint32_t> track,
                                                             std::uint64_t sample_limit) {
    auto input = libav::open_local_input(path);
    if (!input) return std::unexpected(SoundFailure::NotReadable);
    const AVStream* chosen = nullptr;
    for (unsigned i = 0; i < (*input)->nb_streams && chosen == nullptr; ++i) {
        const AVStream* stream = (*input)->streams[i];
        if ((!track || static_cast<std::uint32_t>(stream->index) == *track) && has_sound_decoder(*stream))
            chosen = stream;
    }
    if (chosen == nullptr) return std::unexpected(track ? SoundFailure::NoSuchTrack : SoundFailure::NoSoundTrack);
    for (unsigned i = 0; i < (*input)->nb_streams; ++i)
        (*input)->streams[i]->discard = (*input)->streams[i] == chosen ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodec* codec = avcodec_find_decoder(chosen->codecpar->codec_id);
    CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), chosen->codecpar) < 0)
        return std::unexpected(SoundFailure::NoDecoder);
    decoder->pkt_timebase = chosen->time_base;  // so trimmed blocks keep their times
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::unexpected(SoundFailure::NoDecoder);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame) return std::unexpected(SoundFailure::DecodingFailed);

    DecodedSound sound;
    sound.sample_rate = static_cast<std::uint32_t>(std::max(chosen->codecpar->sample_rate, 0));
    sound.channels = static_cast<std::uint16_t>(std::max(chosen->codecpar->ch_layout.nb_channels, 0));
    for (;;) {
        const int read = av_read_frame(input->get(), packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) return std::unexpected(SoundFailure::ReadingStopped);
        if (packet->stream_index != chosen->index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (changes_format(*packet)) return std::unexpected(SoundFailure::FormatChanges);
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA) return std::unexpected(SoundFailure::DecodingFailed);
        if (auto drained = drain_decoder(*decoder, *frame, sound, sample_limit); !drained)
            return std::unexpected(drained.error());
    }
    (void)avcodec_send_packet(decoder.get(), nullptr);
    if (auto drained = drain_decoder(*decoder, *frame, sound, sample_limit); !drained)
        return std::unexpected(drained.error());
    return sound;
}

}  // namespace zelvo::platform::media
