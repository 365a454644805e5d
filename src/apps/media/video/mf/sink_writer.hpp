#pragma once
// Writing MPEG-4 and MP3 files through the media platform: the sink writer with the session
// use it owns, the media-type builders of the writing side, the encoder's identification and
// the check that an MPEG-4 file with H.264 video can be written at all.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "apps/media/video/media_codec.hpp"
#include "apps/media/video/mf/sample.hpp"
#include "apps/media/video/mf/source_reader.hpp"

namespace zelvo::apps::media {

using platform::media::EncoderIdentity;

// The encoder a stream uses, or why that cannot be told.
using EncoderIdentification = std::variant<EncoderIdentity, std::string>;

// Owned by the operation that created it; dropping it (finalized or not) releases the
// platform's writer first and the session use last. Without finalize() the file is incomplete.
class MfSinkWriter {
public:
    // The container follows the extension: "mp4" and "m4a" MPEG-4, "mp3" MP3 (one stream).
    // Takes the session over and releases it itself when the writer cannot be created.
    [[nodiscard]] static MfResult<MfSinkWriter> create(const std::filesystem::path& path, bool allow_hardware,
                                                       MediaFoundationSession session);

    [[nodiscard]] MfResult<std::uint32_t> add_stream(const MediaType& type);
    [[nodiscard]] MfResult<void> set_input_type(std::uint32_t stream, const MediaType& type);
    [[nodiscard]] MfResult<void> begin();
    [[nodiscard]] MfResult<void> write_sample(std::uint32_t stream, const platform::media::Sample& sample);
    // Each pixel goes to the encoder as B, G, R, 255; the image's alpha is ignored.
    [[nodiscard]] MfResult<void> write_rgba_frame(std::uint32_t stream, const RgbaImage& image, std::int64_t time,
                                                  std::int64_t duration);
    // Completes the file; the writer is done afterwards.
    [[nodiscard]] MfResult<void> finalize();
    // Meant for right after begin(); never fails the write, a failure is the reason text.
    [[nodiscard]] EncoderIdentification identify_encoder(std::uint32_t stream);

private:
    MfSinkWriter(MediaFoundationSession session, std::unique_ptr<platform::media::SinkWriter> writer)
        : session_(std::move(session)), writer_(std::move(writer)) {}
    [[nodiscard]] MfResult<platform::media::SinkWriter*> live();
    MediaFoundationSession session_;
    std::unique_ptr<platform::media::SinkWriter> writer_;
};

// Whether an MPEG-4 file with one H.264 stream can be written on this machine.
[[nodiscard]] MfResult<void> probe_h264_mp4_sink();

// ---- media-type builders ----

// What the reader delivers when a stream is decoded: RGB32 frames of width × height.
[[nodiscard]] MediaType uncompressed_video_type(std::uint32_t width, std::uint32_t height);
// What an H.264 or HEVC encoder receives: progressive RGB32 frames with square pixels.
[[nodiscard]] MediaType rgb32_input_type(std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second);
// The same in I420, the encoder's own pixels.
[[nodiscard]] MediaType i420_input_type(std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second);
[[nodiscard]] MediaType video_output_type(bool hevc, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t frames_per_second, std::uint32_t bit_rate);
// 16-bit PCM; the average byte rate saturates at the largest 32-bit value.
[[nodiscard]] MediaType pcm_audio_type(std::uint32_t rate, std::uint32_t channels);
// AAC, MP3 or FLAC (the bit rate only for the first two); any other codec is refused with
// "compressed_audio_type".
[[nodiscard]] MfResult<MediaType> compressed_audio_type(MediaCodec codec, std::uint32_t rate, std::uint32_t channels,
                                                        std::uint32_t bytes_per_second);

}  // namespace zelvo::apps::media
