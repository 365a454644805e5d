// The media port over the FFmpeg libraries (libavformat, libavcodec, libswscale,
// libswresample). Each stream that is read gets a demuxer of its own, so streams are read one
// at a time, as the port promises, without buffering one stream's packets for another.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/faults.hpp"
#include "platform/linux/libav.hpp"
#include "platform/linux/libav_port.hpp"
#include "platform/media_io.hpp"

namespace zelvo::platform::media {

Subtype fourcc_subtype(std::uint32_t code) {
    return Subtype{
        .data1 = code, .data2 = 0, .data3 = 0x0010, .data4 = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

namespace {

using backend::failure;
using backend::scripted;
using backend::SwsFree;
using libav::CodecContext;
using libav::FormatInput;
using libav::Frame;
using libav::Packet;

constexpr std::size_t max_streams = 16;
constexpr Status mf_e_invalidstreamnumber = static_cast<Status>(0xC00D36B3u);
constexpr Status mf_e_invalidrequest = static_cast<Status>(0xC00D36B2u);

[[nodiscard]] Failure no_such_stream(std::string_view call) {
    return failure(call, AVERROR_STREAM_NOT_FOUND, mf_e_invalidstreamnumber);
}
[[nodiscard]] Failure deselected_stream(std::string_view call) {
    return failure(call, AVERROR(EINVAL), mf_e_invalidrequest);
}

#define ZV_MEDIA_FAULT(call)                                                         \
    do {                                                                             \
        if (const auto zv_fault = scripted(call)) return std::unexpected(*zv_fault); \
    } while (false)

[[nodiscard]] Subtype subtype_of(AVCodecID id) {
    if (id == AV_CODEC_ID_PCM_F32LE) return fourcc_subtype(codes::float_pcm);
    for (const auto& known : backend::codec_codes)
        if (known.id == id) return fourcc_subtype(known.code);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    if (descriptor != nullptr && std::strncmp(descriptor->name, "pcm_", 4) == 0) return fourcc_subtype(codes::pcm);
    // Outside the four-character family: the label reads "another format".
    return Subtype{.data1 = static_cast<std::uint32_t>(id), .data2 = 0xFFFF};
}

[[nodiscard]] StreamKind kind_of(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO: return StreamKind::Video;
        case AVMEDIA_TYPE_AUDIO: return StreamKind::Audio;
        default: return StreamKind::Other;
    }
}

// Clockwise degrees from the stream's display matrix (which libav reads counter-clockwise).
[[nodiscard]] std::optional<std::uint32_t> rotation_of(const AVStream& stream) {
    const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return std::nullopt;
    const double counter_clockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(counter_clockwise)) return std::nullopt;
    const long degrees = std::lround(-counter_clockwise) % 360;
    return static_cast<std::uint32_t>(degrees < 0 ? degrees + 360 : degrees);
}

// Frames come out at the coded size with the crop fields set; the reader's callers cut the
// display aperture from the converted picture, so the decoder must not crop it first.
// `threads` 0 lets libavcodec use every processor (frame threads where the codec has them).
// Pictures::GeometryOnly is for a look at the first frame's size and margins alone: each frame
// comes out as soon as it is decoded, where the codec allows it, and its pixels are not worked
// out (no inverse transform, no loop filter), which leaves the size and margins as they are.
enum class Pictures : std::uint8_t { Whole, GeometryOnly };
[[nodiscard]] CodecContext open_decoder(const AVCodecParameters& parameters, int threads,
                                        Pictures pictures = Pictures::Whole) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) return nullptr;
    CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0) return nullptr;
    decoder->apply_cropping = 0;
    decoder->thread_count = threads;
    if (pictures == Pictures::GeometryOnly) {
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        decoder->skip_idct = AVDISCARD_ALL;
        decoder->skip_loop_filter = AVDISCARD_ALL;
    }
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

// How a second demuxer of a file the listing opened finds its streams' parameters.
enum class Search : std::uint8_t {
    // The search decodes the first frames of every stream (at 1080p a dozen frames a reader);
    // the listing has found the parameters already.
    Skip,
    // The packet timing of some containers (durations left out, times to guess) rests on what
    // the search found, so their readers search again. ISO media declares every sample's times.
    AsTheContainerNeeds,
};

[[nodiscard]] bool declares_every_sample(const AVFormatContext& listing) {
    return std::string_view(listing.iformat->name).starts_with("mov,");
}

// One demuxer over the file the listing holds open (`name` its file name), keeping only one
// stream's packets.
[[nodiscard]] std::expected<FormatInput, int> open_for_stream(const FormatInput& listing, const std::string& name,
                                                              std::uint32_t stream, Search search) {
    const bool skip = search == Search::Skip || declares_every_sample(*listing.get());
    auto input = libav::open_again(listing, name, !skip);
    if (!input) return input;
    if ((*input)->nb_streams != listing->nb_streams) return std::unexpected(AVERROR_INVALIDDATA);
    for (unsigned i = 0; i < (*input)->nb_streams; ++i)
        (*input)->streams[i]->discard = i == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return input;
}

// The first decoded frame of a video stream, uncropped: its size is the coded size and its
// crop fields give the display aperture.
struct CodedFrame {
    int width = 0, height = 0;
    std::size_t left = 0, top = 0, right = 0, bottom = 0;

    [[nodiscard]] Ratio size() const {
        return Ratio{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
};
[[nodiscard]] std::optional<CodedFrame> first_coded_frame(const FormatInput& listing, const std::string& name,
                                                          std::uint32_t stream) {
    auto input = open_for_stream(listing, name, stream, Search::Skip);
    if (!input) return std::nullopt;
    CodecContext decoder = open_decoder(*listing->streams[stream]->codecpar, 1, Pictures::GeometryOnly);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!decoder || !packet || !frame) return std::nullopt;
    for (int packets = 0; packets < 512; ++packets) {
        const int read = av_read_frame(input->get(), packet.get());
        const bool ended = read < 0;
        if (!ended && packet->stream_index != static_cast<int>(stream)) {
            av_packet_unref(packet.get());
            continue;
        }
        (void)avcodec_send_packet(decoder.get(), ended ? nullptr : packet.get());
        av_packet_unref(packet.get());
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            return CodedFrame{frame->width,    frame->height,     frame->crop_left,
                              frame->crop_top, frame->crop_right, frame->crop_bottom};
        if (ended) return std::nullopt;
    }
    return std::nullopt;
}

[[nodiscard]] MediaType type_of(const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    MediaType type;
    type.major = kind_of(parameters.codec_type);
    type.subtype = subtype_of(parameters.codec_id);
    if (parameters.bit_rate > 0 && parameters.bit_rate <= UINT32_MAX)
        type.average_bitrate = static_cast<std::uint32_t>(parameters.bit_rate);
    auto config = std::make_shared<CodecConfig>();
    if (config->parameters != nullptr && avcodec_parameters_copy(config->parameters, &parameters) >= 0) {
        config->time_base = stream.time_base;
        for (int i = 0; i < stream.nb_side_data; ++i) {
            const AVPacketSideData& side = stream.side_data[i];
            config->side_data.push_back({side.type, std::vector<std::uint8_t>(side.data, side.data + side.size)});
        }
        type.codec_config = std::move(config);
    }
    if (type.major == StreamKind::Video) {
        if (parameters.width > 0 && parameters.height > 0)
            type.frame_size =
                Ratio{static_cast<std::uint32_t>(parameters.width), static_cast<std::uint32_t>(parameters.height)};
        const AVRational rate = stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            type.frame_rate = Ratio{static_cast<std::uint32_t>(rate.num), static_cast<std::uint32_t>(rate.den)};
        type.rotation = rotation_of(stream);
        if (parameters.profile >= 0) type.profile = static_cast<std::uint32_t>(parameters.profile);
    } else if (type.major == StreamKind::Audio) {
        if (parameters.sample_rate > 0)
            type.audio_samples_per_second = static_cast<std::uint32_t>(parameters.sample_rate);
        if (parameters.ch_layout.nb_channels > 0)
            type.audio_channels = static_cast<std::uint32_t>(parameters.ch_layout.nb_channels);
    }
    return type;
}

// The coded size as the frame size, and the display size as the aperture inside it.
void apply_coded_frame(MediaType& type, const CodedFrame& coded) {
    const auto width = static_cast<std::int32_t>(coded.width);
    const auto height = static_cast<std::int32_t>(coded.height);
    type.frame_size = Ratio{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const auto cropped_width = width - static_cast<std::int32_t>(coded.left + coded.right);
    const auto cropped_height = height - static_cast<std::int32_t>(coded.top + coded.bottom);
    if ((cropped_width != width || cropped_height != height) && cropped_width > 0 && cropped_height > 0)
        type.minimum_display_aperture = Area{static_cast<std::int32_t>(coded.left),
                                             static_cast<std::int32_t>(coded.top), cropped_width, cropped_height};
}

[[nodiscard]] Sample sample_of(const AVPacket& packet, AVRational time_base) {
    Sample sample;
    sample.bytes.assign(packet.data, packet.data + packet.size);
    const std::int64_t presentation = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (presentation != AV_NOPTS_VALUE) sample.time = libav::to_hns(presentation, time_base);
    if (packet.dts != AV_NOPTS_VALUE) sample.decode_time = libav::to_hns(packet.dts, time_base);
    sample.duration = packet.duration > 0 ? libav::to_hns(packet.duration, time_base) : 0;
    sample.clean_point = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    return sample;
}

// Whether every packet the container's index lists lies within the file. A file cut short
// keeps an index that promises packets past its end (an MP4 whose index comes first).
[[nodiscard]] bool indexed_packets_present(AVFormatContext& input) {
    const std::int64_t file_size = avio_size(input.pb);
    if (file_size < 0) return true;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        AVStream* stream = input.streams[i];
        const int entries = avformat_index_get_entries_count(stream);
        for (int entry = 0; entry < entries; ++entry) {
            const AVIndexEntry* listed = avformat_index_get_entry(stream, entry);
            if (listed != nullptr && listed->pos + listed->size > file_size) return false;
        }
    }
    return true;
}

// The leading bytes of the file, read at their positions (the demuxer's offset stays).
[[nodiscard]] std::string leading_bytes(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), count, 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// An EBML variable-length number at `at`: its value (nothing for the reserved "unknown", all
// value bits set) and its length; nothing at all when the bytes end first or it is malformed.
struct Vint {
    std::optional<std::uint64_t> value;
    std::size_t length = 0;
};
[[nodiscard]] std::optional<Vint> ebml_vint(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    const auto first = static_cast<std::uint8_t>(bytes[at]);
    if (first == 0) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(std::countl_zero(first)) + 1;
    if (at + length > bytes.size()) return std::nullopt;
    std::uint64_t value = first & (0xFFu >> length);
    bool unknown = value == (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + i]);
        value = (value << 8) | byte;
        unknown = unknown && byte == 0xFF;
    }
    return Vint{unknown ? std::nullopt : std::optional(value), length};
}

// How many bytes the container's header says the file holds, where it says so: the RIFF
// chunk of an AVI, the EBML header and Segment of a Matroska file (a Segment of unknown size,
// as a live recording writes it, says nothing).
[[nodiscard]] std::optional<std::uint64_t> declared_file_size(const FormatInput& input) {
    const std::string_view format = input->iformat->name;
    const std::string bytes = leading_bytes(input.descriptor(), 128);
    const std::string_view view = bytes;
    if (format == "avi" && view.size() >= 12 && view.starts_with("RIFF")) {
        std::uint64_t riff = 0;
        for (std::size_t i = 0; i < 4; ++i) riff |= std::uint64_t{static_cast<std::uint8_t>(view[4 + i])} << (8 * i);
        return 8 + riff;
    }
    if (format.starts_with("matroska") && view.starts_with("\x1A\x45\xDF\xA3")) {
        const auto header = ebml_vint(view, 4);
        if (!header || !header->value || *header->value > view.size()) return std::nullopt;
        const std::size_t segment = 4 + header->length + static_cast<std::size_t>(*header->value);
        if (view.substr(segment, 4) != "\x18\x53\x80\x67") return std::nullopt;
        const auto size = ebml_vint(view, segment + 4);
        if (!size || !size->value) return std::nullopt;
        return segment + 4 + size->length + *size->value;
    }
    return std::nullopt;
}

// Whether the file holds what its container declares: every packet its index lists, and as
// many bytes as its header promises.
[[nodiscard]] bool whole_file(const FormatInput& input) {
    if (!indexed_packets_present(*input.get())) return false;
    const std::int64_t file_size = avio_size(input->pb);
    const auto declared = declared_file_size(input);
    return file_size < 0 || !declared || *declared <= static_cast<std::uint64_t>(file_size);
}

// ISO media whose major brand is QuickTime's is a MOV; Matroska whose document type is "webm"
// a WebM file.
[[nodiscard]] Container container_of(const FormatInput& input) {
    const std::string_view format = input->iformat->name;
    if (format.starts_with("mov,")) {
        const AVDictionaryEntry* brand = av_dict_get(input->metadata, "major_brand", nullptr, 0);
        return brand != nullptr && std::string_view(brand->value) == "qt  " ? Container::QuickTime : Container::Mpeg4;
    }
    if (format.starts_with("matroska")) {
        const std::string header = leading_bytes(input.descriptor(), 64);
        return header.find("\x42\x82\x84webm") != std::string::npos ? Container::WebM : Container::Matroska;
    }
    if (format == "ogg") return Container::Ogg;
    if (format == "avi") return Container::Avi;
    return Container::Other;
}

class LibavReader final : public SourceReader {
public:
    // Every stream's demuxer reads the file the listing opened, never the name again. A
    // listing whose streams were searched already says so.
    LibavReader(std::string name, FormatInput listing, bool searched)
        : name_(std::move(name)), listing_(std::move(listing)), container_(container_of(listing_)) {
        if (searched) searched_ = 0;
    }

    [[nodiscard]] Container container() const override { return container_; }

    Result<MediaType> current_media_type(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::GetCurrentMediaType";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(no_such_stream(call));
        if (const int found = search_streams(); found < 0) return std::unexpected(failure(call, found));
        if (const auto output = decoded_outputs_.find(stream); output != decoded_outputs_.end()) {
            if (output->second.format == AV_PIX_FMT_YUV420P) return i420_type(output->second.size);
            MediaType type = rgb32_type(output->second.size);
            // At the coded size the picture still holds the margins around the display area.
            const auto& coded = coded_frame(stream);
            if (coded && coded->size() == output->second.size) apply_coded_frame(type, *coded);
            return type;
        }
        MediaType type = type_of(*listing_->streams[stream]);
        if (type.major == StreamKind::Video)
            if (const auto& coded = coded_frame(stream)) apply_coded_frame(type, *coded);
        return type;
    }

    Result<StreamFormat> stream_format(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::GetNativeMediaType";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(no_such_stream(call));
        if (const auto output = decoded_outputs_.find(stream); output != decoded_outputs_.end())
            return StreamFormat{
                StreamKind::Video,
                fourcc_subtype(output->second.format == AV_PIX_FMT_YUV420P ? codes::i420 : codes::rgb32)};
        const AVCodecParameters& parameters = *listing_->streams[stream]->codecpar;
        return StreamFormat{kind_of(parameters.codec_type), subtype_of(parameters.codec_id)};
    }

    Result<void> set_rgb32_output(std::uint32_t stream, std::uint32_t width, std::uint32_t height,
                                  DecodeThreads threads) override {
        return set_decoded_output(stream, DecodedOutput{Ratio{width, height}, AV_PIX_FMT_BGR0, threads});
    }

    Result<void> set_i420_output(std::uint32_t stream, std::uint32_t width, std::uint32_t height) override {
        return set_decoded_output(
            stream, DecodedOutput{Ratio{width, height}, AV_PIX_FMT_YUV420P, DecodeThreads::EveryProcessor});
    }

    Result<ReadResult> read_sample(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::ReadSample";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(no_such_stream(call));
        if (deselected_.contains(stream)) return std::unexpected(deselected_stream(call));
        auto found = lane_for(stream);
        if (!found) return std::unexpected(found.error());
        Lane& lane = **found;
        if (lane.ended) return ReadResult{};
        if (lane.decoder) return read_frame(lane, stream);
        const int read = next_packet_of(lane, stream);
        if (read == AVERROR_EOF) {
            lane.ended = true;
            return ReadResult{};
        }
        if (read < 0) return std::unexpected(failure(call, read));
        Sample sample = sample_of(*lane.packet, lane.input->streams[stream]->time_base);
        av_packet_unref(lane.packet.get());
        return ReadResult{ReadResult::Kind::Sample, std::move(sample)};
    }

    Result<void> seek(std::uint32_t stream, std::int64_t time) override {
        static constexpr std::string_view call = "IMFSourceReader::SetCurrentPosition";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(no_such_stream(call));
        if (deselected_.contains(stream)) return std::unexpected(deselected_stream(call));
        // A stream read before seeks on its own demuxer, which starts over from the seek.
        auto found = lane_for(stream);
        if (!found) return std::unexpected(Failure{found.error().status, call, found.error().description});
        Lane& lane = **found;
        lane.held = lane.flushed = lane.ended = false;
        if (lane.decoder) avcodec_flush_buffers(lane.decoder.get());
        const AVRational time_base = lane.input->streams[stream]->time_base;
        // The demuxer seeks by decode time, so a key frame shown after `time` can be where it
        // lands; an earlier aim then finds the one before it.
        for (const std::int64_t earlier : seek_margins) {
            if (av_seek_frame(lane.input.get(), static_cast<int>(stream), libav::from_hns(time - earlier, time_base),
                              AVSEEK_FLAG_BACKWARD) < 0)
                break;
            if (next_packet_of(lane, stream) < 0) break;
            const AVPacket& landed = *lane.packet;
            const std::int64_t shown = landed.pts != AV_NOPTS_VALUE ? landed.pts : landed.dts;
            if ((landed.flags & AV_PKT_FLAG_KEY) != 0 && shown != AV_NOPTS_VALUE &&
                libav::to_hns(shown, time_base) <= time) {
                lane.held = true;
                return {};
            }
            av_packet_unref(lane.packet.get());
        }
        // No key frame that early: the next read opens the stream afresh at its first sample.
        lanes_.erase(stream);
        return {};
    }

    Result<void> deselect(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::SetStreamSelection";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(no_such_stream(call));
        deselected_.insert(stream);
        lanes_.erase(stream);
        return {};
    }

private:
    // A decoded stream's frames: RGB32 of the whole coded frame, or I420 of the display area.
    struct DecodedOutput {
        Ratio size{};
        AVPixelFormat format = AV_PIX_FMT_BGR0;
        DecodeThreads threads = DecodeThreads::One;
    };

    struct Lane {
        FormatInput input;
        CodecContext decoder{};
        std::unique_ptr<SwsContext, SwsFree> scaler{};
        DecodedOutput output{};
        Packet packet{av_packet_alloc()};
        Frame frame{av_frame_alloc()};
        bool held = false;  // packet holds the stream's next packet, read by a seek
        bool flushed = false;
        bool ended = false;
    };

    // How much earlier than the time asked a seek aims on its successive tries (100 ns units).
    static constexpr std::int64_t seek_margins[] = {0, 10'000'000, 100'000'000};

    // The stream's next packet into lane.packet: 0, or the libav error (AVERROR_EOF at the end).
    [[nodiscard]] static int next_packet_of(Lane& lane, std::uint32_t stream) {
        if (std::exchange(lane.held, false)) return 0;
        for (;;) {
            const int read = av_read_frame(lane.input.get(), lane.packet.get());
            if (read < 0 || lane.packet->stream_index == static_cast<int>(stream)) return read;
            av_packet_unref(lane.packet.get());
        }
    }

    // The search for the streams' parameters on the listing, once: 0 or the libav error. The
    // container's header names each stream's kind and codec without it.
    [[nodiscard]] int search_streams() {
        if (!searched_) searched_ = avformat_find_stream_info(listing_.get(), nullptr);
        return std::min(*searched_, 0);
    }

    [[nodiscard]] const std::optional<CodedFrame>& coded_frame(std::uint32_t stream) {
        auto& coded = coded_frames_[stream];
        if (!coded) coded = first_coded_frame(listing_, name_, stream);
        return *coded;
    }

    [[nodiscard]] std::uint32_t stream_count() const {
        return static_cast<std::uint32_t>(std::min<std::size_t>(listing_->nb_streams, max_streams));
    }

    [[nodiscard]] Result<void> set_decoded_output(std::uint32_t stream, DecodedOutput output) {
        static constexpr std::string_view call = "IMFSourceReader::SetCurrentMediaType";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(no_such_stream(call));
        const auto [width, height] = output.size;
        if (listing_->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || width == 0 || height == 0 ||
            width > 16384 || height > 16384)
            return std::unexpected(failure(call, AVERROR(EINVAL), status::mf_e_unsupported_format));
        decoded_outputs_[stream] = output;
        lanes_.erase(stream);
        return {};
    }

    [[nodiscard]] static MediaType i420_type(Ratio size) {
        MediaType type;
        type.major = StreamKind::Video;
        type.subtype = fourcc_subtype(codes::i420);
        type.frame_size = size;
        type.default_stride = static_cast<std::int32_t>(size.numerator);
        return type;
    }

    [[nodiscard]] static MediaType rgb32_type(Ratio size) {
        MediaType type;
        type.major = StreamKind::Video;
        type.subtype = fourcc_subtype(codes::rgb32);
        type.frame_size = size;
        type.default_stride = static_cast<std::int32_t>(size.numerator * 4);
        return type;
    }

    [[nodiscard]] Result<Lane*> lane_for(std::uint32_t stream) {
        static constexpr std::string_view call = "IMFSourceReader::ReadSample";
        if (const auto found = lanes_.find(stream); found != lanes_.end()) return &found->second;
        auto input = open_for_stream(listing_, name_, stream, Search::AsTheContainerNeeds);
        if (!input) return std::unexpected(failure(call, input.error()));
        Lane lane;
        lane.input = std::move(*input);
        if (!lane.packet || !lane.frame) return std::unexpected(failure(call, AVERROR(ENOMEM)));
        if (const auto output = decoded_outputs_.find(stream); output != decoded_outputs_.end()) {
            if (const int found = search_streams(); found < 0) return std::unexpected(failure(call, found));
            // The re-encode's I420 stream and a GIF's frames are decoded on every processor;
            // the other RGB32 readers (frames) keep one thread.
            const bool every_processor = output->second.threads == DecodeThreads::EveryProcessor;
            lane.decoder = open_decoder(*listing_->streams[stream]->codecpar, every_processor ? 0 : 1);
            if (!lane.decoder)
                return std::unexpected(failure(call, AVERROR_DECODER_NOT_FOUND, status::mf_e_transform_type_not_set));
            lane.output = output->second;
        }
        return &lanes_.insert_or_assign(stream, std::move(lane)).first->second;
    }

    [[nodiscard]] Result<ReadResult> read_frame(Lane& lane, std::uint32_t stream) {
        static constexpr std::string_view call = "IMFSourceReader::ReadSample";
        for (;;) {
            const int received = avcodec_receive_frame(lane.decoder.get(), lane.frame.get());
            if (received == 0) return convert_frame(lane, stream);
            if (received == AVERROR_EOF) {
                lane.ended = true;
                return ReadResult{};
            }
            if (received != AVERROR(EAGAIN)) return std::unexpected(failure(call, received));
            const int read = lane.flushed ? AVERROR_EOF : next_packet_of(lane, stream);
            if (read == AVERROR_EOF) {
                lane.flushed = true;
                (void)avcodec_send_packet(lane.decoder.get(), nullptr);
                continue;
            }
            if (read < 0) return std::unexpected(failure(call, read));
            const int sent = avcodec_send_packet(lane.decoder.get(), lane.packet.get());
            av_packet_unref(lane.packet.get());
            // A damaged packet is passed over; the decoder picks up at the next key frame.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) return std::unexpected(failure(call, sent));
        }
    }

    [[nodiscard]] Result<ReadResult> convert_frame(Lane& lane, std::uint32_t stream) {
        static constexpr std::string_view call = "IMFSourceReader::ReadSample";
        AVFrame& frame = *lane.frame;
        const auto width = static_cast<int>(lane.output.size.numerator);
        const auto height = static_cast<int>(lane.output.size.denominator);
        const AVPixelFormat format = lane.output.format;
        const bool display_area = format == AV_PIX_FMT_YUV420P;
        if (const int cropped = display_area ? av_frame_apply_cropping(&frame, AV_FRAME_CROP_UNALIGNED) : 0;
            cropped < 0)
            return std::unexpected(failure(call, cropped, status::mf_e_unsupported_format));
        const int filter = display_area ? SWS_LANCZOS : SWS_BILINEAR;
        lane.scaler.reset(sws_getCachedContext(lane.scaler.release(), frame.width, frame.height,
                                               static_cast<AVPixelFormat>(frame.format), width, height, format, filter,
                                               nullptr, nullptr, nullptr));
        if (!lane.scaler) return std::unexpected(failure(call, AVERROR(EINVAL), status::mf_e_unsupported_format));
        Sample sample;
        sample.bytes.resize(static_cast<std::size_t>(av_image_get_buffer_size(format, width, height, 1)));
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        av_image_fill_arrays(planes, strides, sample.bytes.data(), format, width, height, 1);
        sws_scale(lane.scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        const AVRational time_base = lane.input->streams[stream]->time_base;
        if (frame.best_effort_timestamp != AV_NOPTS_VALUE)
            sample.time = libav::to_hns(frame.best_effort_timestamp, time_base);
        sample.duration = frame.pkt_duration > 0 ? libav::to_hns(frame.pkt_duration, time_base) : 0;
        sample.clean_point = frame.key_frame != 0;
        av_frame_unref(&frame);
        return ReadResult{ReadResult::Kind::Sample, std::move(sample)};
    }

    std::string name_;  // the file's name, for the probe
    FormatInput listing_;
    Container container_ = Container::Other;
    std::optional<int> searched_;  // what the search answered, once it ran
    std::map<std::uint32_t, std::optional<std::optional<CodedFrame>>> coded_frames_;
    std::map<std::uint32_t, DecodedOutput> decoded_outputs_;
    std::map<std::uint32_t, Lane> lanes_;
    std::set<std::uint32_t> deselected_;
};

std::atomic<std::uint64_t> startup_count{0};
std::atomic<std::uint64_t> shutdown_count{0};

}  // namespace

Status initialize_thread() {
    if (const Status status = faults::take("CoInitializeEx")) return status;
    return status::ok;
}
void uninitialize_thread() {}

Status startup() {
    if (const Status status = faults::take("MFStartup")) return status;
    startup_count.fetch_add(1);
    return status::ok;
}
void shutdown() { shutdown_count.fetch_add(1); }
std::uint64_t startups() { return startup_count.load(); }
std::uint64_t shutdowns() { return shutdown_count.load(); }

Result<std::unique_ptr<SourceReader>> open_source_reader(const std::filesystem::path& path) {
    static constexpr std::string_view call = "MFCreateSourceReaderFromURL";
    ZV_MEDIA_FAULT(call);
    // ISO media declares every stream's kind, codec and sample times in its header, so its
    // search (which decodes the first frames) waits until a stream's whole type is asked for;
    // other containers are searched at once, as their streams can rest on it.
    auto listing = libav::open_local_input(path, libav::default_io_buffer_size, false);
    if (!listing) return std::unexpected(failure(call, listing.error()));
    const bool searched = !declares_every_sample(*listing->get());
    if (const int found = searched ? avformat_find_stream_info(listing->get(), nullptr) : 0; found < 0)
        return std::unexpected(failure(call, found));
    if (!whole_file(*listing)) return std::unexpected(failure(call, AVERROR_INVALIDDATA));
    return std::make_unique<LibavReader>(path.filename().string(), std::move(*listing), searched);
}

}  // namespace zelvo::platform::media
