/*
 * Drives one platform writer from creation to a finished file and builds the media types it is
 * given. The writing calls go through live(), which refuses once the writer is gone, and
 * on_writer(), which turns a platform failure into this module's error type. Media Foundation
 * wants streams added and input types set before begin(), samples after it and finalize() last,
 * and the caller keeps that order. The type builders touch no writer and share the helpers at the
 * top.
 */
#include "apps/media/video/mf/sink_writer.hpp"

#include <limits>
#include <utility>

#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace pm = platform::media;

namespace {

[[nodiscard]] MediaFoundationError writer_failure(const pm::Failure& failure) {
    return MediaFoundationError::writer_missing(failure.status, failure.description);
}

// Carries a platform result over to MfResult. A void result has no value to move out, so it takes
// its own branch, and if constexpr keeps the other one from being compiled for it.
template <typename T>
[[nodiscard]] MfResult<T> on_writer(pm::Result<T> result) {
    if (!result) return std::unexpected(writer_failure(result.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

[[nodiscard]] MediaType video_type(std::uint32_t code, std::uint32_t width, std::uint32_t height) {
    return MediaType{
        .major = StreamKind::Video, .subtype = pm::fourcc_subtype(code), .frame_size = pm::Ratio{width, height}};
}

[[nodiscard]] MediaType progressive_video_type(std::uint32_t code, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t frames_per_second) {
    MediaType type = video_type(code, width, height);
    type.interlace_mode = 2;
    // The rate is a whole number over 1, so 30 becomes 30/1; a fractional rate such as 30000/1001
    // cannot be passed through this parameter.
    type.frame_rate = pm::Ratio{frames_per_second, 1};
    type.pixel_aspect_ratio = pm::Ratio{1, 1};
    return type;
}

[[nodiscard]] MediaType audio_type(std::uint32_t code, std::uint32_t rate, std::uint32_t channels) {
    return MediaType{.major = StreamKind::Audio,
                     .subtype = pm::fourcc_subtype(code),
                     .audio_samples_per_second = rate,
                     .audio_channels = channels};
}

}  // namespace

MfResult<MfSinkWriter> MfSinkWriter::create(const std::filesystem::path& path, bool allow_hardware,
                                            MediaFoundationSession session) {
    auto writer = pm::create_sink_writer(path, allow_hardware ? pm::Hardware::Allowed : pm::Hardware::Refused);
    if (!writer) return std::unexpected(writer_failure(writer.error()));  // the session goes with this frame
    return MfSinkWriter(std::move(session), std::move(*writer));
}

// Gate for the writing calls: finalize() empties writer_, and from then on callers get a shut-down
// status instead of following a null pointer. The pointer is only borrowed and is valid while
// writer_ holds the writer.
MfResult<pm::SinkWriter*> MfSinkWriter::live() {
    if (!writer_) return std::unexpected(MediaFoundationError::writer_missing(pm::status::mf_e_shutdown));
    return writer_.get();
}

MfResult<std::uint32_t> MfSinkWriter::add_stream(const MediaType& type) {
    return on_writer(TRY(live())->add_stream(type));
}

MfResult<void> MfSinkWriter::set_input_type(std::uint32_t stream, const MediaType& type) {
    return on_writer(TRY(live())->set_input_type(stream, type));
}

MfResult<void> MfSinkWriter::begin() { return on_writer(TRY(live())->begin()); }

MfResult<void> MfSinkWriter::write_sample(std::uint32_t stream, const pm::Sample& sample) {
    return on_writer(TRY(live())->write_sample(stream, sample));
}

MfResult<void> MfSinkWriter::write_rgba_frame(std::uint32_t stream, const RgbaImage& image, std::int64_t time,
                                              std::int64_t duration) {
    pm::Sample sample{.time = time, .duration = duration};
    // The cast comes before the multiplication so that the whole product is computed in size_t.
    sample.bytes.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // Copies only pixels present in both buffers. A short image leaves the rest of the frame at
    // the zeros resize() put there, surplus image bytes are ignored, and the division drops an
    // incomplete last pixel.
    const std::size_t pixels = std::min(sample.bytes.size(), image.pixels.size()) / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = image.pixels.data() + i * 4;
        std::uint8_t* out = sample.bytes.data() + i * 4;
        // Red and blue trade places: an R, G, B of 10, 20, 30 is stored as 30, 20, 10, 255.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
    return write_sample(stream, sample);
}

MfResult<void> MfSinkWriter::finalize() {
    // The outcome is kept while the writer is dropped, whether or not finalizing worked, so there
    // is no second try on the same object. The writer has to go before the session's use is
    // released: this may be the last user, and releasing it then shuts the platform down.
    auto done = on_writer(TRY(live())->finalize());
    writer_.reset();
    session_.release();
    return done;
}

EncoderIdentification MfSinkWriter::identify_encoder(std::uint32_t stream) {
    if (!writer_) return render(Message::key("backend.media.writer.recorderHasNoTransformation"));
    // The answer has two layers: a failed query gives the platform's reason, and a successful one
    // may still be empty, which reads the same as having no writer.
    auto identity = writer_->encoder_identity(stream);
    if (!identity)
        return render(Message::key("backend.media.writer.recorderDidNotReveal",
                                   {{"reason", failure_reason(identity.error().description)}}));
    if (!*identity) return render(Message::key("backend.media.writer.recorderHasNoTransformation"));
    EncoderIdentity found = std::move(**identity);
    // A nameless encoder still counts as found; it only gets a placeholder name to show.
    if (found.friendly_name.empty())
        found.friendly_name = render(Message::key("backend.media.writer.unnamedTransformation"));
    return found;
}

MfResult<void> probe_h264_mp4_sink() {
    auto checked = pm::check_mp4_writer();
    if (!checked) return std::unexpected(MediaFoundationError::from(checked.error()));
    return {};
}

MediaType uncompressed_video_type(std::uint32_t width, std::uint32_t height) {
    return video_type(pm::codes::rgb32, width, height);
}

MediaType rgb32_input_type(std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second) {
    return progressive_video_type(pm::codes::rgb32, width, height, frames_per_second);
}

MediaType i420_input_type(std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second) {
    return progressive_video_type(pm::codes::i420, width, height, frames_per_second);
}

MediaType video_output_type(bool hevc, std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second,
                            std::uint32_t bit_rate) {
    MediaType type = progressive_video_type(hevc ? pm::codes::hevc : pm::codes::h264, width, height, frames_per_second);
    type.average_bitrate = bit_rate;
    return type;
}

MediaType pcm_audio_type(std::uint32_t rate, std::uint32_t channels) {
    MediaType type = audio_type(pm::codes::pcm, rate, channels);
    type.audio_bits_per_sample = 16;
    // One block is a 2-byte sample for each channel: stereo gives 4, and at 48,000 Hz that makes
    // 192,000 bytes a second.
    type.audio_block_alignment = channels * 2;
    // Taken in 64 bits so that the cap below sees a product beyond 32 bits instead of its wrapped
    // remainder.
    const std::uint64_t bytes_per_second = std::uint64_t{rate} * channels * 2;
    type.audio_average_bytes_per_second = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytes_per_second, std::numeric_limits<std::uint32_t>::max()));
    return type;
}

MfResult<MediaType> compressed_audio_type(MediaCodec codec, std::uint32_t rate, std::uint32_t channels,
                                          std::uint32_t bytes_per_second) {
    if (codec != MediaCodec::Aac && codec != MediaCodec::Mp3 && codec != MediaCodec::Flac)
        return std::unexpected(MediaFoundationError::call_failed(pm::status::e_invalidarg, "compressed_audio_type"));
    // audio_type() builds the subtype from a code again, so only data1 of the codec's subtype is
    // handed on.
    MediaType type = audio_type(subtype_of(codec).data1, rate, channels);
    // The caller counts bytes and the type counts bits: 24,000 bytes a second become 192,000 bits.
    // Widening first lets a large rate stop at the 32-bit maximum rather than wrap.
    if (codec != MediaCodec::Flac)
        type.average_bitrate = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{bytes_per_second} * 8, std::numeric_limits<std::uint32_t>::max()));
    return type;
}

}  // namespace zelvo::apps::media
