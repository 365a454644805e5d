// The media port's writing side over the FFmpeg libraries: the sink writer (MPEG-4 and MP3,
// streams copied or encoded with libx264, the native AAC encoder and libmp3lame), the codec
// inventory and the MPEG-4 writer check.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/linux/libav.hpp"
#include "platform/linux/libav_port.hpp"
#include "platform/media_io.hpp"

namespace zelvo::platform::media {

namespace {

using backend::failure;
using backend::scripted;
using backend::SwrFree;
using backend::SwsFree;
using libav::CodecContext;
using libav::Frame;
using libav::Packet;

// The output file, written through a descriptor of its own. Every few mebibytes the kernel is
// asked to start writing what came since to the disk (sync_file_range, which waits for
// nothing), so the flush that makes the finished file durable finds little left to write.
struct OutputFile {
    static constexpr std::int64_t writeback_step = 4 << 20;
    int fd = -1;
    std::int64_t position = 0;      // where the next write goes
    std::int64_t end = 0;           // the furthest byte written
    std::int64_t written_back = 0;  // what was handed to the writeback so far

    static int write(void* opaque, std::uint8_t* buffer, int size) {
        auto& file = *static_cast<OutputFile*>(opaque);
        for (int done = 0; done < size;) {
            const ssize_t wrote = ::write(file.fd, buffer + done, static_cast<std::size_t>(size - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return wrote < 0 ? AVERROR(errno) : AVERROR(EIO);
            done += static_cast<int>(wrote);
        }
        file.position += size;
        file.end = std::max(file.end, file.position);
        // Whole pages only, so the next write never waits on a page the disk is taking.
        const std::int64_t whole_pages = file.end & ~std::int64_t{4095};
        if (whole_pages - file.written_back >= writeback_step) {
            // Only a hint: the durable flush comes later, from whoever makes the file durable.
            (void)::sync_file_range(file.fd, file.written_back, whole_pages - file.written_back, SYNC_FILE_RANGE_WRITE);
            file.written_back = whole_pages;
        }
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& file = *static_cast<OutputFile*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0) {
            struct stat facts {};
            return ::fstat(file.fd, &facts) == 0 ? facts.st_size : AVERROR(errno);
        }
        const off_t at = ::lseek(file.fd, offset, whence & ~AVSEEK_FORCE);
        if (at < 0) return AVERROR(errno);
        file.position = at;
        return at;
    }

    // Writes what the buffer holds and closes the file: 0 or the libav error.
    static int close(AVIOContext& io) {
        avio_flush(&io);
        auto& file = *static_cast<OutputFile*>(io.opaque);
        const int fd = std::exchange(file.fd, -1);
        if (io.error < 0) {
            ::close(fd);
            return io.error;
        }
        return ::close(fd) == 0 ? 0 : AVERROR(errno);
    }
};

constexpr int output_buffer_size = 256 * 1024;

struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (AVIOContext* io = context->pb; io != nullptr) {
            auto* file = static_cast<OutputFile*>(io->opaque);
            if (file->fd >= 0) ::close(file->fd);
            delete file;
            av_freep(&io->buffer);
            avio_context_free(&context->pb);
        }
        avformat_free_context(context);
    }
};
using FormatOutput = std::unique_ptr<AVFormatContext, OutputCloser>;
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// The encoder a subtype names; libx264 and libmp3lame by name, the native AAC encoder.
[[nodiscard]] const AVCodec* encoder_for(std::uint32_t code) {
    switch (code) {
        case codes::h264: return avcodec_find_encoder_by_name("libx264");
        case codes::aac: return avcodec_find_encoder_by_name("aac");
        case codes::mp3: return avcodec_find_encoder_by_name("libmp3lame");
        default: return nullptr;
    }
}

struct NamedMuxer {
    std::string_view extension;
    const char* muxer;
};
constexpr NamedMuxer named_muxers[] = {
    {".mp4", "mp4"},      {".m4a", "mp4"}, {".mov", "mov"}, {".mkv", "matroska"},
    {".mka", "matroska"}, {".ogg", "ogg"}, {".mp3", "mp3"},
};

[[nodiscard]] const char* muxer_for(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const NamedMuxer& named : named_muxers)
        if (named.extension == extension) return named.muxer;
    return nullptr;
}

// The side data of the source stream that a copy carries (the display matrix first of all:
// without it a phone's upright video plays sideways).
[[nodiscard]] int copy_side_data(AVStream& stream, const CodecConfig& config) {
    for (const CodecConfig::SideData& side : config.side_data) {
        std::uint8_t* data = av_stream_new_side_data(&stream, side.type, side.bytes.size());
        if (data == nullptr) return AVERROR(ENOMEM);
        std::ranges::copy(side.bytes, data);
    }
    return 0;
}

[[nodiscard]] std::expected<FormatOutput, int> open_output(const std::filesystem::path& path, const char* muxer) {
    AVFormatContext* raw = nullptr;
    const int allocated = avformat_alloc_output_context2(&raw, nullptr, muxer, nullptr);
    if (allocated < 0 || raw == nullptr) return std::unexpected(allocated < 0 ? allocated : AVERROR(ENOMEM));
    FormatOutput output(raw);
    // Created as the file protocol creates it: the mode the umask leaves of 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return std::unexpected(AVERROR(errno));
    auto file = std::make_unique<OutputFile>(OutputFile{.fd = fd});
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(output_buffer_size));
    if (buffer == nullptr) {
        ::close(fd);
        return std::unexpected(AVERROR(ENOMEM));
    }
    output->pb =
        avio_alloc_context(buffer, output_buffer_size, 1, file.get(), nullptr, OutputFile::write, OutputFile::seek);
    if (output->pb == nullptr) {
        av_free(buffer);
        ::close(fd);
        return std::unexpected(AVERROR(ENOMEM));
    }
    file.release();  // the closer owns it with the context
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    return output;
}

[[nodiscard]] bool runs_on_device(const AVCodec& codec);

class LibavWriter final : public SinkWriter {
public:
    explicit LibavWriter(FormatOutput output) : output_(std::move(output)) {}

    Result<std::uint32_t> add_stream(const MediaType& type) override {
        static constexpr std::string_view call = "IMFSinkWriter::AddStream";
        if (const auto fault = scripted(call)) return std::unexpected(*fault);
        if (begun_) return std::unexpected(failure(call, AVERROR(EINVAL)));
        AVStream* stream = avformat_new_stream(output_.get(), nullptr);
        if (stream == nullptr) return std::unexpected(failure(call, AVERROR(ENOMEM)));
        Lane lane{.stream = stream};
        if (type.codec_config) {
            const int copied = avcodec_parameters_copy(stream->codecpar, type.codec_config->parameters);
            if (copied < 0) return std::unexpected(failure(call, copied));
            // The source's tag stays where the output container knows it for this codec (a
            // QuickTime copy keeps its ProRes flavour); otherwise the muxer picks its own.
            const AVCodecTag* const* tags = output_->oformat->codec_tag;
            if (tags == nullptr || av_codec_get_id(tags, stream->codecpar->codec_tag) != stream->codecpar->codec_id)
                stream->codecpar->codec_tag = 0;
            if (const int carried = copy_side_data(*stream, *type.codec_config); carried < 0)
                return std::unexpected(failure(call, carried));
            stream->time_base = type.codec_config->time_base;
            lane.source_time_base = type.codec_config->time_base;
        } else {
            const AVCodec* codec = type.subtype ? encoder_for(type.subtype->data1) : nullptr;
            if (codec == nullptr) return std::unexpected(failure(call, AVERROR_ENCODER_NOT_FOUND));
            lane.encoder.reset(avcodec_alloc_context3(codec));
            if (!lane.encoder) return std::unexpected(failure(call, AVERROR(ENOMEM)));
            const int configured = configure_encoder(*lane.encoder, type);
            if (configured < 0) return std::unexpected(failure(call, configured));
        }
        lanes_.push_back(std::move(lane));
        return static_cast<std::uint32_t>(lanes_.size() - 1);
    }

    Result<void> set_input_type(std::uint32_t index, const MediaType& input) override {
        static constexpr std::string_view call = "IMFSinkWriter::SetInputMediaType";
        if (const auto fault = scripted(call)) return std::unexpected(*fault);
        if (index >= lanes_.size())
            return std::unexpected(failure(call, AVERROR_STREAM_NOT_FOUND, status::e_invalidarg));
        Lane& lane = lanes_[index];
        if (!lane.encoder) return {};  // a copied stream takes its samples as they are
        const bool video = lane.encoder->codec_type == AVMEDIA_TYPE_VIDEO;
        const bool i420 = input.subtype == fourcc_subtype(codes::i420);
        if (video ? !(i420 || input.subtype == fourcc_subtype(codes::rgb32)) || input.frame_size != lane.input_size()
                  : input.subtype != fourcc_subtype(codes::pcm) || !input.audio_channels ||
                        !input.audio_samples_per_second || input.audio_bits_per_sample.value_or(16) != 16)
            return std::unexpected(failure(call, AVERROR(EINVAL), status::mf_e_unsupported_format));
        if (video) lane.input_format = i420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
        if (!video) {
            lane.input_rate = static_cast<int>(*input.audio_samples_per_second);
            lane.input_channels = static_cast<int>(*input.audio_channels);
        }
        lane.input_set = true;
        return {};
    }

    Result<void> begin() override {
        static constexpr std::string_view call = "IMFSinkWriter::BeginWriting";
        if (const auto fault = scripted(call)) return std::unexpected(*fault);
        if (begun_ || lanes_.empty()) return std::unexpected(failure(call, AVERROR(EINVAL)));
        for (Lane& lane : lanes_) {
            if (!lane.encoder) continue;
            if (!lane.input_set)
                return std::unexpected(failure(call, AVERROR(EINVAL), status::mf_e_transform_type_not_set));
            if (output_->oformat->flags & AVFMT_GLOBALHEADER) lane.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            const int opened = avcodec_open2(lane.encoder.get(), lane.encoder->codec, nullptr);
            if (opened < 0) return std::unexpected(failure(call, opened));
            const int described = avcodec_parameters_from_context(lane.stream->codecpar, lane.encoder.get());
            if (described < 0) return std::unexpected(failure(call, described));
            lane.stream->time_base = lane.encoder->time_base;
            const int prepared = prepare_conversion(lane);
            if (prepared < 0) return std::unexpected(failure(call, prepared));
        }
        const int written = avformat_write_header(output_.get(), nullptr);
        if (written < 0) return std::unexpected(failure(call, written));
        begun_ = true;
        return {};
    }

    Result<void> write_sample(std::uint32_t index, const Sample& sample) override {
        static constexpr std::string_view call = "IMFSinkWriter::WriteSample";
        if (const auto fault = scripted(call)) return std::unexpected(*fault);
        if (!begun_ || finalized_ || index >= lanes_.size()) return std::unexpected(failure(call, AVERROR(EINVAL)));
        Lane& lane = lanes_[index];
        const int done = lane.encoder ? (lane.encoder->codec_type == AVMEDIA_TYPE_VIDEO ? encode_frame(lane, sample)
                                                                                        : encode_pcm(lane, sample))
                                      : copy_packet(lane, sample);
        if (done < 0) return std::unexpected(failure(call, done));
        return {};
    }

    Result<void> finalize() override {
        static constexpr std::string_view call = "IMFSinkWriter::Finalize";
        if (const auto fault = scripted(call)) return std::unexpected(*fault);
        if (!begun_ || finalized_) return std::unexpected(failure(call, AVERROR(EINVAL)));
        finalized_ = true;
        for (Lane& lane : lanes_) {
            if (!lane.encoder) continue;
            if (lane.fifo) {
                const int drained = drain_fifo(lane, true);
                if (drained < 0) return std::unexpected(failure(call, drained));
            }
            const int flushed = send_to_encoder(lane, nullptr);
            if (flushed < 0) return std::unexpected(failure(call, flushed));
        }
        if (std::ranges::none_of(lanes_, [](const Lane& lane) { return lane.packets > 0; }))
            return std::unexpected(Failure{status::mf_e_sink_no_samples_processed, call, "no samples were written"});
        const int trailer = av_write_trailer(output_.get());
        if (trailer < 0) return std::unexpected(failure(call, trailer));
        const int closed = OutputFile::close(*output_->pb);
        if (closed < 0) return std::unexpected(failure(call, closed));
        return {};
    }

    Result<std::optional<EncoderIdentity>> encoder_identity(std::uint32_t index) override {
        static constexpr std::string_view call = "IMFSinkWriterEx::GetTransformForStream";
        if (const auto fault = scripted(call)) return std::unexpected(*fault);
        if (index >= lanes_.size())
            return std::unexpected(failure(call, AVERROR_STREAM_NOT_FOUND, status::e_invalidarg));
        const Lane& lane = lanes_[index];
        if (!lane.encoder) return std::optional<EncoderIdentity>{};
        const AVCodec* codec = lane.encoder->codec;
        return EncoderIdentity{.friendly_name = codec->long_name != nullptr ? codec->long_name : codec->name,
                               .hardware = runs_on_device(*codec)};
    }

private:
    struct Lane {
        AVStream* stream = nullptr;
        CodecContext encoder{};
        AVRational source_time_base{1, 10'000'000};
        std::unique_ptr<SwsContext, SwsFree> scaler{};
        std::unique_ptr<SwrContext, SwrFree> resampler{};
        std::unique_ptr<AVAudioFifo, FifoFree> fifo{};
        AVPixelFormat input_format = AV_PIX_FMT_BGR0;  // video: RGB32 or, already the encoder's, I420
        int input_rate = 0;
        int input_channels = 0;
        bool input_set = false;
        std::int64_t next_audio_pts = 0;
        std::uint64_t packets = 0;
        [[nodiscard]] std::optional<Ratio> input_size() const {
            return Ratio{static_cast<std::uint32_t>(encoder->width), static_cast<std::uint32_t>(encoder->height)};
        }
    };

    static int configure_encoder(AVCodecContext& encoder, const MediaType& type) {
        if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
            if (!type.frame_size || !type.frame_rate || type.frame_rate->numerator == 0 ||
                type.frame_rate->denominator == 0 || type.frame_size->numerator % 2 != 0 ||
                type.frame_size->denominator % 2 != 0)
                return AVERROR(EINVAL);
            encoder.width = static_cast<int>(type.frame_size->numerator);
            encoder.height = static_cast<int>(type.frame_size->denominator);
            encoder.framerate = AVRational{static_cast<int>(type.frame_rate->numerator),
                                           static_cast<int>(type.frame_rate->denominator)};
            encoder.time_base = av_inv_q(encoder.framerate);
            encoder.pix_fmt = AV_PIX_FMT_YUV420P;
            encoder.sample_aspect_ratio = AVRational{1, 1};
            encoder.bit_rate = type.average_bitrate.value_or(0);
            // As many threads as the encoder picks for the machine's processors (libx264's
            // frame threads), as the ffmpeg program does.
            encoder.thread_count = 0;
            return 0;
        }
        if (!type.audio_samples_per_second || !type.audio_channels || *type.audio_channels == 0) return AVERROR(EINVAL);
        encoder.sample_rate = static_cast<int>(*type.audio_samples_per_second);
        av_channel_layout_default(&encoder.ch_layout, static_cast<int>(*type.audio_channels));
        encoder.sample_fmt = encoder.codec->sample_fmts != nullptr ? encoder.codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        encoder.time_base = AVRational{1, encoder.sample_rate};
        encoder.bit_rate = type.average_bitrate.value_or(0);
        return 0;
    }

    static int prepare_conversion(Lane& lane) {
        AVCodecContext& encoder = *lane.encoder;
        if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
            if (lane.input_format == encoder.pix_fmt) return 0;
            lane.scaler.reset(sws_getContext(encoder.width, encoder.height, AV_PIX_FMT_BGR0, encoder.width,
                                             encoder.height, encoder.pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
            return lane.scaler ? 0 : AVERROR(ENOMEM);
        }
        AVChannelLayout input_layout{};
        av_channel_layout_default(&input_layout, lane.input_channels);
        SwrContext* resampler = nullptr;
        int made = swr_alloc_set_opts2(&resampler, &encoder.ch_layout, encoder.sample_fmt, encoder.sample_rate,
                                       &input_layout, AV_SAMPLE_FMT_S16, lane.input_rate, 0, nullptr);
        av_channel_layout_uninit(&input_layout);
        lane.resampler.reset(resampler);
        if (made < 0) return made;
        if ((made = swr_init(resampler)) < 0) return made;
        lane.fifo.reset(av_audio_fifo_alloc(encoder.sample_fmt, encoder.ch_layout.nb_channels, 4096));
        return lane.fifo ? 0 : AVERROR(ENOMEM);
    }

    int copy_packet(Lane& lane, const Sample& sample) {
        Packet packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), static_cast<int>(sample.bytes.size())) < 0) return AVERROR(ENOMEM);
        std::memcpy(packet->data, sample.bytes.data(), sample.bytes.size());
        const AVRational time_base = lane.stream->time_base;
        packet->pts = sample.time ? libav::from_hns(*sample.time, time_base) : AV_NOPTS_VALUE;
        // A sample without a decode time (Matroska leaves it out of the first pictures) takes
        // its presentation time, unless pictures are reordered: then the muxer works it out from
        // the reordering delay, as a demuxer does, so decode times still rise.
        packet->dts = sample.decode_time                       ? libav::from_hns(*sample.decode_time, time_base)
                      : lane.stream->codecpar->video_delay > 0 ? AV_NOPTS_VALUE
                                                               : packet->pts;
        packet->duration = libav::from_hns(sample.duration, time_base);
        if (sample.clean_point.value_or(false)) packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = lane.stream->index;
        ++lane.packets;
        return av_interleaved_write_frame(output_.get(), packet.get());
    }

    int send_to_encoder(Lane& lane, const AVFrame* frame) {
        int sent = avcodec_send_frame(lane.encoder.get(), frame);
        if (sent < 0) return sent;
        Packet packet(av_packet_alloc());
        if (!packet) return AVERROR(ENOMEM);
        for (;;) {
            const int received = avcodec_receive_packet(lane.encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return 0;
            if (received < 0) return received;
            // libx264 leaves a packet's duration at 0, and the MPEG-4 writer ends the track where
            // its packets end, which drops the last frame from playback. A video encoder's time
            // base is one frame.
            if (packet->duration == 0 && lane.encoder->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
            av_packet_rescale_ts(packet.get(), lane.encoder->time_base, lane.stream->time_base);
            packet->stream_index = lane.stream->index;
            ++lane.packets;
            if ((sent = av_interleaved_write_frame(output_.get(), packet.get())) < 0) return sent;
        }
    }

    int encode_frame(Lane& lane, const Sample& sample) {
        AVCodecContext& encoder = *lane.encoder;
        const int bytes = av_image_get_buffer_size(lane.input_format, encoder.width, encoder.height, 1);
        if (bytes < 0 || sample.bytes.size() < static_cast<std::size_t>(bytes)) return AVERROR(EINVAL);
        Frame frame(av_frame_alloc());
        if (!frame) return AVERROR(ENOMEM);
        frame->format = encoder.pix_fmt;
        frame->width = encoder.width;
        frame->height = encoder.height;
        if (const int made = av_frame_get_buffer(frame.get(), 0); made < 0) return made;
        const std::uint8_t* source[4] = {};
        int source_strides[4] = {};
        av_image_fill_arrays(const_cast<std::uint8_t**>(source), source_strides, sample.bytes.data(), lane.input_format,
                             encoder.width, encoder.height, 1);
        if (lane.scaler)
            sws_scale(lane.scaler.get(), source, source_strides, 0, encoder.height, frame->data, frame->linesize);
        else
            av_image_copy(frame->data, frame->linesize, source, source_strides, encoder.pix_fmt, encoder.width,
                          encoder.height);
        frame->pts = sample.time ? libav::from_hns(*sample.time, encoder.time_base) : AV_NOPTS_VALUE;
        return send_to_encoder(lane, frame.get());
    }

    int encode_pcm(Lane& lane, const Sample& sample) {
        const int block = lane.input_channels * 2;
        const int frames_in = static_cast<int>(sample.bytes.size() / static_cast<std::size_t>(block));
        const int room = swr_get_out_samples(lane.resampler.get(), frames_in);
        if (room < 0) return room;
        std::uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, lane.encoder->ch_layout.nb_channels,
                                               std::max(room, 1), lane.encoder->sample_fmt, 0) < 0)
            return AVERROR(ENOMEM);
        const std::uint8_t* input[1] = {sample.bytes.data()};
        const int made = swr_convert(lane.resampler.get(), converted, room, input, frames_in);
        int result = made;
        if (made > 0) result = av_audio_fifo_write(lane.fifo.get(), reinterpret_cast<void**>(converted), made);
        av_freep(&converted[0]);
        av_freep(&converted);
        if (result < 0) return result;
        return drain_fifo(lane, false);
    }

    // Hands the encoder whole frames of its frame size; at the end the short rest too.
    int drain_fifo(Lane& lane, bool at_end) {
        AVCodecContext& encoder = *lane.encoder;
        const int frame_size = encoder.frame_size > 0 ? encoder.frame_size : 1024;
        while (av_audio_fifo_size(lane.fifo.get()) >= frame_size ||
               (at_end && av_audio_fifo_size(lane.fifo.get()) > 0)) {
            const int count = std::min(frame_size, av_audio_fifo_size(lane.fifo.get()));
            Frame frame(av_frame_alloc());
            if (!frame) return AVERROR(ENOMEM);
            frame->nb_samples = count;
            frame->format = encoder.sample_fmt;
            frame->sample_rate = encoder.sample_rate;
            if (const int copied = av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout); copied < 0)
                return copied;
            if (const int made = av_frame_get_buffer(frame.get(), 0); made < 0) return made;
            if (av_audio_fifo_read(lane.fifo.get(), reinterpret_cast<void**>(frame->data), count) < count)
                return AVERROR(EIO);
            frame->pts = lane.next_audio_pts;
            lane.next_audio_pts += count;
            if (const int sent = send_to_encoder(lane, frame.get()); sent < 0) return sent;
        }
        return 0;
    }

    FormatOutput output_;
    std::vector<Lane> lanes_;
    bool begun_ = false;
    bool finalized_ = false;
};

// Implementations that run on a graphics or media device rather than the processor.
[[nodiscard]] bool runs_on_device(const AVCodec& codec) {
    static constexpr const char* device_suffixes[] = {"_v4l2m2m", "_vaapi",  "_nvenc", "_qsv",
                                                      "_cuvid",   "_vulkan", "_amf"};
    if ((codec.capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) != 0) return true;
    return std::ranges::any_of(device_suffixes,
                               [&](const char* suffix) { return std::strstr(codec.name, suffix) != nullptr; });
}

// Whether an implementation opens on this machine: software ones always do, a device's only
// when the device is there.
[[nodiscard]] bool opens_here(const AVCodec& codec) {
    if (!runs_on_device(codec)) return true;
    CodecContext context(avcodec_alloc_context3(&codec));
    if (!context) return false;
    if (codec.type == AVMEDIA_TYPE_VIDEO) {
        context->width = 640;
        context->height = 360;
        context->time_base = AVRational{1, 30};
        context->pix_fmt = codec.pix_fmts != nullptr ? codec.pix_fmts[0] : AV_PIX_FMT_YUV420P;
    }
    return avcodec_open2(context.get(), &codec, nullptr) >= 0;
}

}  // namespace

Result<std::unique_ptr<SinkWriter>> create_sink_writer(const std::filesystem::path& path, Hardware hardware) {
    static constexpr std::string_view call = "MFCreateSinkWriterFromURL";
    if (const auto fault = scripted(call)) return std::unexpected(*fault);
    (void)hardware;  // the encoders named here are software ones
    const char* muxer = muxer_for(path);
    if (muxer == nullptr) return std::unexpected(failure(call, AVERROR_MUXER_NOT_FOUND));
    auto output = open_output(path, muxer);
    if (!output) return std::unexpected(failure(call, output.error()));
    return std::make_unique<LibavWriter>(std::move(*output));
}

bool writer_holds(std::string_view extension, const MediaType& type) {
    const char* muxer = muxer_for(std::filesystem::path("stream").replace_extension(extension));
    const AVOutputFormat* format = muxer != nullptr ? av_guess_format(muxer, nullptr, nullptr) : nullptr;
    if (format == nullptr) return false;
    const AVCodecID codec = type.codec_config ? type.codec_config->parameters->codec_id
                            : type.subtype    ? backend::codec_of(*type.subtype)
                                              : AV_CODEC_ID_NONE;
    return codec != AV_CODEC_ID_NONE && avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

Result<std::vector<Implementation>> enumerate_codecs(Direction direction, StreamKind kind, const Subtype& subtype) {
    static constexpr std::string_view call = "MFTEnumEx";
    if (const auto fault = scripted(call)) return std::unexpected(*fault);
    const AVCodecID wanted = backend::codec_of(subtype);
    if (wanted == AV_CODEC_ID_NONE) return std::vector<Implementation>{};
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(wanted);
    const AVMediaType media_type = kind == StreamKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    if (descriptor == nullptr || descriptor->type != media_type) return std::vector<Implementation>{};
    std::vector<Implementation> found;
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (codec->id != wanted) continue;
        if ((direction == Direction::Encode) != (av_codec_is_encoder(codec) != 0)) continue;
        if (!opens_here(*codec)) continue;
        found.push_back(Implementation{.friendly_name = codec->long_name != nullptr ? codec->long_name : "",
                                       .hardware = runs_on_device(*codec)});
    }
    return found;
}

Result<void> check_mp4_writer() {
    static constexpr std::string_view call = "MFCreateMPEG4MediaSink";
    if (const auto fault = scripted(call)) return std::unexpected(*fault);
    std::error_code ignored;
    const auto folder = std::filesystem::temp_directory_path(ignored);
    std::string pattern = (folder / "zelvo-mp4-check-XXXXXX.mp4").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return std::unexpected(failure(call, AVERROR(errno), status::e_fail));
    ::close(fd);
    const std::filesystem::path path = pattern;
    auto result = [&]() -> Result<void> {
        auto output = open_output(path, "mp4");
        if (!output) return std::unexpected(failure(call, output.error()));
        AVStream* stream = avformat_new_stream(output->get(), nullptr);
        if (stream == nullptr) return std::unexpected(failure(call, AVERROR(ENOMEM)));
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_H264;
        stream->codecpar->width = 640;
        stream->codecpar->height = 360;
        stream->codecpar->bit_rate = 1'500'000;
        stream->time_base = AVRational{1, 30};
        const int written = avformat_write_header(output->get(), nullptr);
        if (written < 0) return std::unexpected(failure(call, written));
        return {};
    }();
    std::filesystem::remove(path, ignored);
    return result;
}

}  // namespace zelvo::platform::media
