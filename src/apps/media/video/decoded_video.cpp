/*
 * Opens a video file for the decoding engines and hands over its frames. Both open functions go
 * through open_video, which finds the streams and insists on a declared frame size, and then
 * differ in the output format they set on the reader. The resulting DecodedVideo owns the reader;
 * callers read samples from it, ask may_read_sample before each read and pass a sample to
 * decoded_frame for an image.
 */
#include "apps/media/video/decoded_video.hpp"

#include "apps/media/video/mf/sample.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

// The file's first video stream (and first sound stream), its media type read: the frame
// size must be declared.
struct OpenedVideo {
    MfSourceReader reader;
    StreamInfo video;
    std::optional<StreamInfo> audio;
    MediaType type;
};

// The session is moved into the reader, so it has to be started first. A missing sound track is no
// error: audio just stays empty. The type is read before an output format is set.
[[nodiscard]] std::expected<OpenedVideo, VideoError> open_video(const std::string& path, const char* undeclared_key) {
    auto session = TRY_MAP(MediaFoundationSession::start(), VideoError::from);
    auto reader = TRY_MAP(MfSourceReader::open(path, std::move(session)), VideoError::from);
    const auto video = reader.first_stream_of_kind(StreamKind::Video);
    if (!video) return std::unexpected(VideoError::of(VideoError::Kind::NoVideoTrack));
    const auto audio = reader.first_stream_of_kind(StreamKind::Audio);
    MediaType type = TRY_MAP(reader.current_media_type(video->index), VideoError::from);
    const FrameSize frame = frame_size(type);
    if (frame.width == 0 || frame.height == 0)
        return std::unexpected(VideoError::of(VideoError::Kind::CouldNotRead, render(Message::key(undeclared_key))));
    return OpenedVideo{std::move(reader), *video, audio, std::move(type)};
}

}  // namespace

// The decoder is asked for the whole frame size, while display keeps the display size from the
// type read at opening, for cropping later.
std::expected<DecodedVideo, VideoError> open_decoded_video(const std::string& path, const char* undeclared_key,
                                                           platform::media::DecodeThreads threads) {
    OpenedVideo opened = TRY(open_video(path, undeclared_key));
    const FrameSize frame = frame_size(opened.type);
    TRY_VOID_MAP(opened.reader.set_output_type(opened.video.index, frame.width, frame.height, threads),
                 VideoError::from);
    return DecodedVideo{std::move(opened.reader), opened.video, opened.audio, display_size(opened.type)};
}

std::expected<DecodedVideo, VideoError> open_scaled_video(const std::string& path, const char* undeclared_key,
                                                          std::uint32_t width, std::uint32_t height) {
    OpenedVideo opened = TRY(open_video(path, undeclared_key));
    TRY_VOID_MAP(opened.reader.set_i420_output_type(opened.video.index, width, height), VideoError::from);
    return DecodedVideo{std::move(opened.reader), opened.video, opened.audio, FrameSize{width, height}};
}

// The stop flag is tested first, so it wins over a limit reached at the same time. The caller does
// the counting: with a limit of 10, counts 0 to 9 pass and 10 is refused.
std::expected<void, VideoError> may_read_sample(const std::atomic<bool>& stop, std::uint64_t counted,
                                                std::uint64_t limit) {
    if (stop.load()) return std::unexpected(VideoError::of(VideoError::Kind::Stopped));
    if (counted >= limit)
        return std::unexpected(VideoError{.kind = VideoError::Kind::TooLarge, .number = counted, .maximum = limit});
    return {};
}

// The type is fetched again for each sample, because the one read at opening predates the output
// format.
std::expected<RgbaImage, VideoError> decoded_frame(DecodedVideo& source, const platform::media::Sample& sample) {
    const MediaType type = TRY_MAP(source.reader.current_media_type(source.video.index), VideoError::from);
    return sample_to_rgb32_image(sample, type, source.display.width, source.display.height);
}

}  // namespace zelvo::apps::media
