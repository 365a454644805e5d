#pragma once
// Reading video files through the media platform: the counted session, the source reader,
// the media-type readers and builders, and probe_video, the scan every planner and runner
// uses to learn a video's size, rate, rotation, codecs, key frames and duration.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/video/mf/media_foundation_error.hpp"
#include "apps/media/video/video_error.hpp"
#include "platform/media_io.hpp"

namespace zelvo::apps::media {

using platform::media::MediaType;
using platform::media::StreamKind;

template <typename T>
using MfResult = std::expected<T, MediaFoundationError>;

// One user of the media platform on this thread. The first user in the process starts the
// platform and the last one to release shuts it down; the count sits behind one mutex.
class MediaFoundationSession {
public:
    [[nodiscard]] static MfResult<MediaFoundationSession> start();
    MediaFoundationSession(MediaFoundationSession&& other) noexcept;
    MediaFoundationSession& operator=(MediaFoundationSession&&) = delete;
    MediaFoundationSession(const MediaFoundationSession&) = delete;
    // release(), then the thread's preparation is undone when this session made it.
    ~MediaFoundationSession();
    // Gives back this session's use of the platform; later calls do nothing.
    void release();
    [[nodiscard]] bool com_initialized() const { return com_initialized_; }

private:
    explicit MediaFoundationSession(bool com_initialized) : com_initialized_(com_initialized) {}
    bool com_initialized_ = false;
    bool held_ = true;
};

struct StreamInfo {
    std::string label;  // the codec's display name, or "other format" in the user's language
    platform::media::Subtype subtype{};
    std::uint32_t index = 0;
    StreamKind kind = StreamKind::Other;
    friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

// The display name of a subtype of the four-character family ("H.264", "AAC", "PCM"), and
// "other format" in the user's language for any other.
[[nodiscard]] std::string codec_label(const platform::media::Subtype& subtype);

// The container's name as a person knows it ("MP4", "MOV", "Matroska", "WebM", "Ogg", "AVI"),
// and "other format" in the user's language for any other.
[[nodiscard]] std::string container_label(platform::media::Container container);

struct ReadOutcome {
    enum class Kind : std::uint8_t { Sample, EndOfStream, Gap };
    Kind kind = Kind::EndOfStream;
    platform::media::Sample sample{};  // Sample only
    std::int64_t time = 0;             // 100 ns units
    std::int64_t duration = 0;         // 100 ns units; 0 when undeclared
};

// A source reader with the session it was opened with; the reader goes first, the session last.
class MfSourceReader {
public:
    // Refuses network paths and internet addresses by their text, and anything that is not an
    // existing file (links followed), each with its sentence. Releases the session on failure.
    [[nodiscard]] static MfResult<MfSourceReader> open(const std::string& path, MediaFoundationSession session);
    // The same with a session of its own.
    [[nodiscard]] static MfResult<MfSourceReader> open(const std::string& path);

    // At most 16 streams, each by its kind and subtype (no frame is decoded); the listing ends
    // at the first index whose kind cannot be read.
    [[nodiscard]] std::vector<StreamInfo> streams();
    [[nodiscard]] platform::media::Container container() const { return reader_->container(); }
    [[nodiscard]] std::optional<StreamInfo> first_stream_of_kind(StreamKind kind);
    [[nodiscard]] MfResult<MediaType> current_media_type(std::uint32_t stream);
    // The stream is delivered decoded, as 32-bit RGB frames of width × height.
    [[nodiscard]] MfResult<void> set_output_type(
        std::uint32_t stream, std::uint32_t width, std::uint32_t height,
        platform::media::DecodeThreads threads = platform::media::DecodeThreads::One);
    // The stream is delivered decoded, as I420 frames of its display area scaled to width × height.
    [[nodiscard]] MfResult<void> set_i420_output_type(std::uint32_t stream, std::uint32_t width, std::uint32_t height);
    [[nodiscard]] MfResult<ReadOutcome> read_sample(std::uint32_t stream);
    // The stream's next sample is the key frame at or before time (100 ns units), or its first.
    [[nodiscard]] MfResult<void> seek(std::uint32_t stream, std::int64_t time);
    [[nodiscard]] MfResult<void> deselect_stream(std::uint32_t stream);

private:
    MfSourceReader(MediaFoundationSession session, std::unique_ptr<platform::media::SourceReader> reader)
        : session_(std::move(session)), reader_(std::move(reader)) {}
    MediaFoundationSession session_;
    std::unique_ptr<platform::media::SourceReader> reader_;
};

// ---- media-type readers: an undeclared attribute reads as absent, never as an error ----

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
[[nodiscard]] FrameSize frame_size(const MediaType& type);                              // (0, 0) when undeclared
[[nodiscard]] std::optional<platform::media::Ratio> frame_rate(const MediaType& type);  // none for a 0 denominator
[[nodiscard]] FrameSize display_size(const MediaType& type);  // the display aperture, else the frame
[[nodiscard]] std::uint32_t video_rotation(const MediaType& type);
struct AudioFormat {
    std::optional<std::uint32_t> rate{};
    std::optional<std::uint16_t> channels{};  // only a count below 65,536
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};
[[nodiscard]] AudioFormat audio_format(const MediaType& type);
[[nodiscard]] std::optional<platform::media::Subtype> subtype(const MediaType& type);
// The display, geometric and (when enabled) pan-and-scan apertures with a positive size and
// offsets, in that order.
[[nodiscard]] std::vector<platform::media::Area> crop_areas(const MediaType& type);

// ---- the probe ----

struct VideoProbe {
    std::optional<std::uint64_t> duration_ms{};  // only when the scan reached the end
    std::string container{};                     // container_label's
    std::string video_codec{};
    std::vector<std::uint64_t> key_frames_ms{};
    std::optional<std::string> audio_codec{};
    std::optional<std::uint32_t> frame_rate_numerator{};
    std::optional<std::uint32_t> frame_rate_denominator{};
    bool has_audio = false;
    std::uint32_t audio_stream_index = 0;
    std::uint64_t samples_scanned = 0;
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint32_t rotation = 0;
    std::uint32_t video_stream_index = 0;
    std::uint32_t stream_count = 0;
    bool complete = false;  // the scan reached the end before its limit
    // The time of the stream's first sample when it is a key frame: nothing comes before it,
    // so a copy that starts earlier can start there without losing a picture. The cut probe
    // notes it only when no key frame lies at or before its start.
    std::optional<std::uint64_t> opening_key_frame_ms{};
};

// Reads the first video stream's compressed samples, up to sample_limit of them (tests give
// a smaller limit); decodes nothing.
[[nodiscard]] std::expected<VideoProbe, VideoError> probe_video(const std::string& path,
                                                                std::uint64_t sample_limit = max_video_samples);

// The probe a lossless cut needs, without reading the whole file: what probe_video says of
// the streams, the key frames from the one at or before start_ms up to the first shown at or
// after it, and the duration, read from the last key frame on (the video's last picture
// ends after it). key_frames_ms holds only those key frames; samples_scanned counts what was
// read, which sample_limit bounds as in probe_video.
[[nodiscard]] std::expected<VideoProbe, VideoError> probe_video_around(const std::string& path, std::uint64_t start_ms,
                                                                       std::uint64_t sample_limit = max_video_samples);
// The same through a reader already open, which stays open for what reads the file next (a
// seek puts a stream where that needs it).
[[nodiscard]] std::expected<VideoProbe, VideoError> probe_video_around(MfSourceReader& reader, std::uint64_t start_ms,
                                                                       std::uint64_t sample_limit = max_video_samples);

}  // namespace zelvo::apps::media
