#include "apps/media/video/gif_segment.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "apps/media/image/gif.hpp"
#include "apps/media/image/resample.hpp"
#include "apps/media/video/decoded_video.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

constexpr int neuquant_sample_factor = 10;

[[nodiscard]] VideoError gif_error(VideoError::Kind kind, const char* key, Message::Values values = {}) {
    return VideoError::of(kind, render(Message::key(key, std::move(values))));
}
[[nodiscard]] VideoError unreadable_gif(const char* key, Message::Values values = {}) {
    return gif_error(VideoError::Kind::CouldNotRead, key, std::move(values));
}
[[nodiscard]] VideoError invalid_segment(const char* key, Message::Values values = {}) {
    return gif_error(VideoError::Kind::InvalidInterval, key, std::move(values));
}
[[nodiscard]] std::string decimal(std::uint64_t value) { return std::to_string(value); }

using Frame = std::shared_ptr<const RgbaImage>;

// The first frame's size, scaled down so that its longer side is at most 480 pixels.
[[nodiscard]] GifFrameSize target_size(const RgbaImage& first) {
    const std::uint32_t longer = std::max(first.width, first.height);
    if (longer <= max_gif_longer_side) return GifFrameSize{first.width, first.height};
    const double scale = static_cast<double>(max_gif_longer_side) / longer;
    const auto side = [scale](std::uint32_t value) {
        return static_cast<std::uint32_t>(std::max(std::lround(value * scale), 1L));
    };
    return GifFrameSize{side(first.width), side(first.height)};
}

struct CollectedFrames {
    std::vector<Frame> frames;  // each of the target size
    GifFrameSize size;
};

// Each frame is brought to the GIF's size as it is taken, so only images of that size are
// held, not up to 60 of the video's.
[[nodiscard]] std::expected<CollectedFrames, VideoError> collect_frames(const std::string& path,
                                                                        const std::vector<std::uint64_t>& times,
                                                                        const std::atomic<bool>& stop,
                                                                        std::uint64_t sample_limit) {
    DecodedVideo decoded = TRY(open_decoded_video(path, "backend.media.gif.imageTrackDoesNot"));
    CollectedFrames collected;
    std::vector<Frame>& frames = collected.frames;
    const auto due = [&] { return static_cast<std::int64_t>(times[frames.size()]) * 10'000; };
    std::uint64_t delivered = 0;
    while (frames.size() < times.size()) {
        TRY_VOID(may_read_sample(stop, delivered, sample_limit));
        ReadOutcome read = TRY_MAP(decoded.reader.read_sample(decoded.video.index), VideoError::from);
        if (read.kind == ReadOutcome::Kind::Gap) continue;
        if (read.kind == ReadOutcome::Kind::EndOfStream) break;
        ++delivered;
        if (read.time < due()) continue;
        RgbaImage image = TRY(decoded_frame(decoded, read.sample));
        if (frames.empty()) collected.size = target_size(image);
        const GifFrameSize size = collected.size;
        if (image.width != size.width || image.height != size.height)
            image = resample(image, size.width, size.height, ResampleFilter::Triangle);
        // The first sample at or after a frame time serves it and every later time it also
        // reaches, so a video slower than the GIF shows its frames longer, never faster.
        const Frame frame = std::make_shared<const RgbaImage>(std::move(image));
        while (frames.size() < times.size() && due() <= read.time) frames.push_back(frame);
    }
    if (frames.empty()) return std::unexpected(invalid_segment("backend.media.gif.videoEndsBeforeRequested"));
    return collected;
}

}  // namespace

std::expected<GifSegmentPlan, VideoError> plan_gif_segment(std::optional<std::uint64_t> duration_ms,
                                                           std::uint64_t start_ms, std::uint64_t end_ms,
                                                           std::uint32_t fps) {
    if (fps < min_gif_fps || fps > max_gif_fps)
        return std::unexpected(invalid_segment("backend.media.gif.fpsRange",
                                               {{"min", decimal(min_gif_fps)}, {"max", decimal(max_gif_fps)}}));
    if (start_ms >= end_ms) return std::unexpected(invalid_segment("backend.media.gif.gifSegmentMustStart"));
    if (end_ms - start_ms < min_gif_segment_ms || end_ms - start_ms > max_gif_segment_ms)
        return std::unexpected(
            invalid_segment("backend.media.gif.durationRange",
                            {{"min", decimal(min_gif_segment_ms)}, {"max", decimal(max_gif_segment_ms)}}));
    if (duration_ms && start_ms >= *duration_ms)
        return std::unexpected(invalid_segment("backend.media.gif.segmentStartsAfterEnd"));
    const std::uint64_t step = 1'000 / fps;
    GifSegmentPlan plan{.frame_times_ms = {}, .fps = fps};
    for (std::uint64_t t = start_ms; t < end_ms; t += step) {
        if (plan.frame_times_ms.size() == max_gif_segment_frames)
            return std::unexpected(invalid_segment("backend.media.gif.segmentWouldResultIn",
                                                   {{"mAXSEGMENTFRAMES", decimal(max_gif_segment_frames)}}));
        plan.frame_times_ms.push_back(t);
    }
    return plan;
}

VideoError gif_save_error(const std::string& error) {
    return unreadable_gif("backend.media.gif.couldNotSaveGif", {{"error", error}});
}

VideoError gif_frame_error(const std::string& error) {
    return unreadable_gif("backend.media.gif.gifCouldNotReceive", {{"error", error}});
}

std::expected<std::vector<GifFrameSize>, VideoError> verify_gif_readback(const std::vector<std::uint8_t>& bytes,
                                                                         std::uint64_t memory_limit) {
    std::vector<GifFrameSize> frames;
    const auto read = read_gif(bytes, memory_limit, [&frames](GifImageBlock&& frame) {
        frames.push_back(GifFrameSize{frame.image.width, frame.image.height});
    });
    if (!read)
        return std::unexpected(unreadable_gif(read.error().kind == GifFailure::Kind::Header
                                                  ? "backend.media.gif.gifBecameUnreadableFor"
                                                  : "backend.media.gif.gifHasUnreadableFrames"));
    return frames;
}

namespace {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, VideoError> encode_gif(const std::vector<Frame>& frames,
                                                                              GifFrameSize size, std::uint32_t fps) {
    if (frames.size() > max_gif_segment_frames)
        return std::unexpected(invalid_segment("backend.media.gif.gifAcceptsMaximumOf",
                                               {{"mAXSEGMENTFRAMES", decimal(max_gif_segment_frames)}}));
    const auto delay_cs = static_cast<std::uint16_t>(100 / std::max(fps, 1u));
    if (size.width < 1 || size.width > 65'535 || size.height < 1 || size.height > 65'535)
        return std::unexpected(unreadable_gif("backend.media.gif.segmentHasNoDimensions"));
    auto writer = GifWriter::start(size.width, size.height);
    if (!writer) return std::unexpected(unreadable_gif("backend.media.gif.gifCouldNotBe", {{"error", writer.error()}}));
    if (auto looped = writer->loop_forever(); !looped)
        return std::unexpected(unreadable_gif("backend.media.gif.gifDidNotAccept", {{"error", looped.error()}}));
    for (const Frame& frame : frames)
        if (auto added = writer->add_frame(*frame, delay_cs, neuquant_sample_factor); !added)
            return std::unexpected(gif_frame_error(added.error()));
    auto bytes = writer->finish();
    if (!bytes) return std::unexpected(gif_frame_error(bytes.error()));
    return std::move(*bytes);
}

[[nodiscard]] std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                              const std::vector<std::uint8_t>& bytes) {
    UniqueFd fd = TRY(file_ops::open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    TRY_VOID(
        file_ops::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return file_ops::close_file(fd);
}

}  // namespace

std::expected<GifSegmentOutcome, VideoError> encode_video_segment_gif(const std::string& source, std::uint64_t start_ms,
                                                                      std::uint64_t end_ms, std::uint32_t fps,
                                                                      const std::filesystem::path& output,
                                                                      const std::atomic<bool>& stop,
                                                                      std::uint64_t sample_limit) {
    const VideoProbe probe = TRY(probe_video(source));
    const GifSegmentPlan plan = TRY(plan_gif_segment(probe.duration_ms, start_ms, end_ms, fps));
    if (stop.load()) return std::unexpected(VideoError::of(VideoError::Kind::Stopped));
    const CollectedFrames collected = TRY(collect_frames(source, plan.frame_times_ms, stop, sample_limit));
    const std::vector<Frame>& frames = collected.frames;
    const GifFrameSize size = collected.size;
    const std::vector<std::uint8_t> bytes = TRY(encode_gif(frames, size, fps));

    const std::vector<GifFrameSize> decoded = TRY(verify_gif_readback(bytes));
    if (decoded.size() != frames.size())
        return std::unexpected(
            unreadable_gif("backend.media.gif.gifHasImagesInstead",
                           {{"frames", decimal(decoded.size())}, {"expectedFrames", decimal(frames.size())}}));
    for (const GifFrameSize& frame : decoded)
        if (frame != size)
            return std::unexpected(
                unreadable_gif("backend.media.gif.gifIsInsteadOf", {{"actualWidth", decimal(frame.width)},
                                                                    {"actualHeight", decimal(frame.height)},
                                                                    {"width", decimal(size.width)},
                                                                    {"height", decimal(size.height)}}));
    if (auto written = write_file(output, bytes); !written)
        return std::unexpected(gif_save_error(written.error().message()));
    return GifSegmentOutcome{
        .frames = frames.size(), .bytes = bytes.size(), .width = size.width, .height = size.height};
}

}  // namespace zelvo::apps::media
