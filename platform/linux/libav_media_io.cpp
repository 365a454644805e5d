// The media port over the FFmpeg libraries (libavformat, libavcodec, libswscale,
// libswresample). Each stream that is read gets a demuxer of its own, so streams are read one
// at a time, as the port promises, without buffering one stream's packets for another.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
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

#include "platform/linux/libav.hpp"
#include "platform/linux/libav_port.hpp"
#include "core/faults.hpp"
#include "platform/media_io.hpp"

namespace zelvo::platform::media {

Subtype fourcc_subtype(std::uint32_t code) {
    return Subtype{.data1 = code, .data2 = 0, .data3 = 0x0010, .data4 = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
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

#define ZV_MEDIA_FAULT(call)                               \
    do {                                                   \
        if (const auto zv_fault = scripted(call))          \
            return std::unexpected(*zv_fault);             \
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
[[nodiscard]] CodecContext open_decoder(const AVCodecParameters& parameters) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) return nullptr;
    CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0) return nullptr;
    decoder->apply_cropping = 0;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

// One demuxer over a file that keeps only one stream's packets.
[[nodiscard]] std::expected<FormatInput, int> open_for_stream(const std::filesystem::path& path, std::uint32_t stream) {
    auto input = libav::open_local_input(path);
    if (!input) return input;
    for (unsigned i = 0; i < (*input)->nb_streams; ++i)
        (*input)->streams[i]->discard = i == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return input;
}

// The first decoded frame of a video stream, uncropped: its size is the coded size and its
// crop fields give the display aperture.
struct CodedFrame {
    int width = 0, height = 0;
    std::size_t left = 0, top = 0, right = 0, bottom = 0;

    [[nodiscard]] Ratio size() const { return Ratio{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}; }
};
[[nodiscard]] std::optional<CodedFrame> first_coded_frame(const std::filesystem::path& path, std::uint32_t stream) {
    auto input = open_for_stream(path, stream);
    if (!input) return std::nullopt;
    CodecContext decoder = open_decoder(*(*input)->streams[stream]->codecpar);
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
            return CodedFrame{frame->width, frame->height, frame->crop_left, frame->crop_top, frame->crop_right,
                              frame->crop_bottom};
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
        type.codec_config = std::move(config);
    }
    if (type.major == StreamKind::Video) {
        if (parameters.width > 0 && parameters.height > 0)
            type.frame_size = Ratio{static_cast<std::uint32_t>(parameters.width), static_cast<std::uint32_t>(parameters.height)};
        const AVRational rate = stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            type.frame_rate = Ratio{static_cast<std::uint32_t>(rate.num), static_cast<std::uint32_t>(rate.den)};
        type.rotation = rotation_of(stream);
        if (parameters.profile >= 0) type.profile = static_cast<std::uint32_t>(parameters.profile);
    } else if (type.major == StreamKind::Audio) {
        if (parameters.sample_rate > 0) type.audio_samples_per_second = static_cast<std::uint32_t>(parameters.sample_rate);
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
        type.minimum_display_aperture = Area{static_cast<std::int32_t>(coded.left), static_cast<std::int32_t>(coded.top),
                                             cropped_width, cropped_height};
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

class LibavReader final : public SourceReader {
public:
    LibavReader(std::filesystem::path path, FormatInput listing)
        : path_(std::move(path)), listing_(std::move(listing)) {}

    Result<MediaType> current_media_type(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::GetCurrentMediaType";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(Failure{mf_e_invalidstreamnumber, call});
        if (const auto output = rgb_outputs_.find(stream); output != rgb_outputs_.end()) {
            MediaType type = rgb32_type(output->second);
            // At the coded size the picture still holds the margins around the display area.
            const auto& coded = coded_frame(stream);
            if (coded && coded->size() == output->second) apply_coded_frame(type, *coded);
            return type;
        }
        MediaType type = type_of(*listing_->streams[stream]);
        if (type.major == StreamKind::Video)
            if (const auto& coded = coded_frame(stream)) apply_coded_frame(type, *coded);
        return type;
    }

    Result<void> set_rgb32_output(std::uint32_t stream, std::uint32_t width, std::uint32_t height) override {
        static constexpr std::string_view call = "IMFSourceReader::SetCurrentMediaType";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(Failure{mf_e_invalidstreamnumber, call});
        if (listing_->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || width == 0 || height == 0 ||
            width > 16384 || height > 16384)
            return std::unexpected(Failure{status::mf_e_unsupported_format, call});
        rgb_outputs_[stream] = Ratio{width, height};
        lanes_.erase(stream);
        return {};
    }

    Result<ReadResult> read_sample(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::ReadSample";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(Failure{mf_e_invalidstreamnumber, call});
        if (deselected_.contains(stream)) return std::unexpected(Failure{mf_e_invalidrequest, call});
        auto found = lane_for(stream);
        if (!found) return std::unexpected(found.error());
        Lane& lane = **found;
        if (lane.ended) return ReadResult{};
        if (lane.decoder) return read_frame(lane, stream);
        for (;;) {
            const int read = av_read_frame(lane.input.get(), lane.packet.get());
            if (read == AVERROR_EOF) {
                lane.ended = true;
                return ReadResult{};
            }
            if (read < 0) return std::unexpected(failure(call, read));
            if (lane.packet->stream_index == static_cast<int>(stream)) {
                Sample sample = sample_of(*lane.packet, lane.input->streams[stream]->time_base);
                av_packet_unref(lane.packet.get());
                return ReadResult{ReadResult::Kind::Sample, std::move(sample)};
            }
            av_packet_unref(lane.packet.get());
        }
    }

    Result<void> deselect(std::uint32_t stream) override {
        static constexpr std::string_view call = "IMFSourceReader::SetStreamSelection";
        ZV_MEDIA_FAULT(call);
        if (stream >= stream_count()) return std::unexpected(Failure{mf_e_invalidstreamnumber, call});
        deselected_.insert(stream);
        lanes_.erase(stream);
        return {};
    }

private:
    struct Lane {
        FormatInput input;
        CodecContext decoder{};
        std::unique_ptr<SwsContext, SwsFree> scaler{};
        Ratio output{};
        Packet packet{av_packet_alloc()};
        Frame frame{av_frame_alloc()};
        bool flushed = false;
        bool ended = false;
    };

    [[nodiscard]] const std::optional<CodedFrame>& coded_frame(std::uint32_t stream) {
        auto& coded = coded_frames_[stream];
        if (!coded) coded = first_coded_frame(path_, stream);
        return *coded;
    }

    [[nodiscard]] std::uint32_t stream_count() const {
        return static_cast<std::uint32_t>(std::min<std::size_t>(listing_->nb_streams, max_streams));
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
        auto input = open_for_stream(path_, stream);
        if (!input) return std::unexpected(failure(call, input.error()));
        Lane lane;
        lane.input = std::move(*input);
        if (!lane.packet || !lane.frame) return std::unexpected(Failure{status::e_outofmemory, call});
        if (const auto output = rgb_outputs_.find(stream); output != rgb_outputs_.end()) {
            lane.decoder = open_decoder(*lane.input->streams[stream]->codecpar);
            if (!lane.decoder) return std::unexpected(Failure{status::mf_e_transform_type_not_set, call});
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
            const int read = lane.flushed ? AVERROR_EOF : av_read_frame(lane.input.get(), lane.packet.get());
            if (read == AVERROR_EOF) {
                lane.flushed = true;
                (void)avcodec_send_packet(lane.decoder.get(), nullptr);
                continue;
            }
            if (read < 0) return std::unexpected(failure(call, read));
            const int sent = lane.packet->stream_index == static_cast<int>(stream)
                                 ? avcodec_send_packet(lane.decoder.get(), lane.packet.get())
                                 : 0;
            av_packet_unref(lane.packet.get());
            // A damaged packet is passed over; the decoder picks up at the next key frame.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) return std::unexpected(failure(call, sent));
        }
    }

    [[nodiscard]] Result<ReadResult> convert_frame(Lane& lane, std::uint32_t stream) {
        static constexpr std::string_view call = "IMFSourceReader::ReadSample";
        AVFrame& frame = *lane.frame;
        const auto width = static_cast<int>(lane.output.numerator);
        const auto height = static_cast<int>(lane.output.denominator);
        lane.scaler.reset(sws_getCachedContext(lane.scaler.release(), frame.width, frame.height,
                                               static_cast<AVPixelFormat>(frame.format), width, height,
                                               AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!lane.scaler) return std::unexpected(Failure{status::mf_e_unsupported_format, call});
        Sample sample;
        sample.bytes.resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
        std::uint8_t* planes[4] = {sample.bytes.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(lane.scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        const AVRational time_base = lane.input->streams[stream]->time_base;
        if (frame.best_effort_timestamp != AV_NOPTS_VALUE) sample.time = libav::to_hns(frame.best_effort_timestamp, time_base);
        sample.duration = frame.pkt_duration > 0 ? libav::to_hns(frame.pkt_duration, time_base) : 0;
        sample.clean_point = frame.key_frame != 0;
        av_frame_unref(&frame);
        return ReadResult{ReadResult::Kind::Sample, std::move(sample)};
    }

    std::filesystem::path path_;
    FormatInput listing_;
    std::map<std::uint32_t, std::optional<std::optional<CodedFrame>>> coded_frames_;
    std::map<std::uint32_t, Ratio> rgb_outputs_;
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
    auto listing = libav::open_local_input(path);
    if (!listing) return std::unexpected(failure(call, listing.error()));
    if (!indexed_packets_present(*listing->get())) return std::unexpected(failure(call, AVERROR_INVALIDDATA));
    return std::make_unique<LibavReader>(path, std::move(*listing));
}

}  // namespace zelvo::platform::media
