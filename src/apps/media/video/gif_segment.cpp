#include "apps/media/video/gif_segment.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "apps/media/image/gif.hpp"
#include "apps/media/image/resample.hpp"
#include "apps/media/parallel_work.hpp"
#include "apps/media/video/decoded_video.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/threads.hpp"
#include "services/i18n/i18n.hpp"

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

// The GIF's pictures, each quantised once, and for each GIF frame the picture it shows.
struct CollectedFrames {
    std::vector<QuantisedGifFrame> pictures;  // each of the target size
    std::vector<std::size_t> picture_of;      // per frame, its index among the pictures
    GifFrameSize size;
};

// Decoded samples waiting to be brought to the GIF's size and quantised, a few at once on
// several threads, each with the number of GIF frames it serves. A batch is worked on by other
// threads while the next one is decoded, so at most two batches of the video's images are held.
class PendingFrames {
public:
    PendingFrames(CollectedFrames& collected, const GifFrameStyle& style) : collected_(collected), style_(style) {}
    PendingFrames(const PendingFrames&) = delete;
    PendingFrames& operator=(const PendingFrames&) = delete;
    ~PendingFrames() { finish(); }

    [[nodiscard]] bool full() const { return images_.size() >= media_threads(); }
    void add(RgbaImage image, std::size_t serves) {
        images_.push_back(std::move(image));
        serves_.push_back(serves);
    }
    // Starts the batch gathered so far, once the one before it is done.
    void flush() {
        finish();
        if (images_.empty()) return;
        started_images_ = std::exchange(images_, {});
        started_serves_ = std::exchange(serves_, {});
        try {
            running_ = start_named_thread("media", "gif-scale", [this] { resize_into_collected(); });
        } catch (const std::system_error&) {
            resize_into_collected();  // without a thread to be had, here
        }
    }
    // Waits for the batch started last; its frames are then collected.
    void finish() {
        if (running_.joinable()) running_.join();
    }

private:
    // The batch started last, brought to the GIF's size, quantised and added to the frames.
    void resize_into_collected() {
        const GifFrameSize size = collected_.size;
        std::vector<QuantisedGifFrame> quantised(started_images_.size());
        for_each_index(started_images_.size(), media_threads(), [&](std::size_t i) {
            RgbaImage& image = started_images_[i];
            if (image.width != size.width || image.height != size.height)
                image = resample(image, size.width, size.height, ResampleFilter::Triangle);
            quantised[i] = quantise_gif_frame(image, style_);
        });
        for (std::size_t i = 0; i < quantised.size(); ++i) {
            collected_.picture_of.insert(collected_.picture_of.end(), started_serves_[i], collected_.pictures.size());
            collected_.pictures.push_back(std::move(quantised[i]));
        }
        started_images_.clear();
        started_serves_.clear();
    }

    CollectedFrames& collected_;
    const GifFrameStyle style_;
    std::vector<RgbaImage> images_;
    std::vector<std::size_t> serves_;
    // The batch being brought to size, touched only by its thread until finish().
    std::vector<RgbaImage> started_images_;
    std::vector<std::size_t> started_serves_;
    std::jthread running_;
};

// Each frame is brought to the GIF's size and quantised soon after it is taken, so only
// quantised pictures are held, and a few of the video's images, not up to 60 of them.
[[nodiscard]] std::expected<CollectedFrames, VideoError> collect_frames(const std::string& path,
                                                                        const std::vector<std::uint64_t>& times,
                                                                        const GifFrameStyle& style,
                                                                        const std::atomic<bool>& stop,
                                                                        std::uint64_t sample_limit) {
    // The whole stretch is decoded, so on every processor.
    DecodedVideo decoded = TRY(open_decoded_video(path, "backend.media.gif.imageTrackDoesNot",
                                                  platform::media::DecodeThreads::EveryProcessor));
    CollectedFrames collected;
    PendingFrames pending(collected, style);
    std::size_t served = 0;  // GIF frames given a sample so far
    const auto due = [&] { return static_cast<std::int64_t>(times[served]) * 10'000; };
    std::uint64_t delivered = 0;
    while (served < times.size()) {
        TRY_VOID(may_read_sample(stop, delivered, sample_limit));
        ReadOutcome read = TRY_MAP(decoded.reader.read_sample(decoded.video.index), VideoError::from);
        if (read.kind == ReadOutcome::Kind::Gap) continue;
        if (read.kind == ReadOutcome::Kind::EndOfStream) break;
        ++delivered;
        if (read.time < due()) continue;
        RgbaImage image = TRY(decoded_frame(decoded, read.sample));
        if (served == 0) collected.size = target_size(image);
        // The first sample at or after a frame time serves it and every later time it also
        // reaches, so a video slower than the GIF shows its frames longer, never faster.
        const std::size_t first = served;
        while (served < times.size() && due() <= read.time) ++served;
        pending.add(std::move(image), served - first);
        if (pending.full()) pending.flush();
    }
    pending.flush();
    pending.finish();
    if (collected.picture_of.empty())
        return std::unexpected(invalid_segment("backend.media.gif.videoEndsBeforeRequested"));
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
        return std::unexpected(invalid_segment(
            "backend.media.gif.durationRange",
            {{"min", i18n::clock_in_locale(min_gif_segment_ms)}, {"max", i18n::clock_in_locale(max_gif_segment_ms)}}));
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

// The frame style of a GIF at `fps`.
[[nodiscard]] GifFrameStyle style_at(std::uint32_t fps) {
    return GifFrameStyle{.delay_cs = static_cast<std::uint16_t>(100 / std::max(fps, 1u)),
                         .sample_factor = neuquant_sample_factor};
}

// The frames written in order, a repeated picture with its one palette.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, VideoError> encode_gif(const CollectedFrames& collected,
                                                                              const GifFrameStyle& style) {
    if (collected.picture_of.size() > max_gif_segment_frames)
        return std::unexpected(invalid_segment("backend.media.gif.gifAcceptsMaximumOf",
                                               {{"mAXSEGMENTFRAMES", decimal(max_gif_segment_frames)}}));
    const GifFrameSize size = collected.size;
    if (size.width < 1 || size.width > 65'535 || size.height < 1 || size.height > 65'535)
        return std::unexpected(unreadable_gif("backend.media.gif.segmentHasNoDimensions"));
    auto writer = GifWriter::start(size.width, size.height);
    if (!writer) return std::unexpected(unreadable_gif("backend.media.gif.gifCouldNotBe", {{"error", writer.error()}}));
    if (auto looped = writer->loop_forever(); !looped)
        return std::unexpected(unreadable_gif("backend.media.gif.gifDidNotAccept", {{"error", looped.error()}}));
    for (const std::size_t picture : collected.picture_of)
        if (auto added = writer->add_frame(collected.pictures[picture], style); !added)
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
    const GifFrameStyle style = style_at(fps);
    const CollectedFrames collected = TRY(collect_frames(source, plan.frame_times_ms, style, stop, sample_limit));
    const std::size_t frames = collected.picture_of.size();
    const GifFrameSize size = collected.size;
    const std::vector<std::uint8_t> bytes = TRY(encode_gif(collected, style));

    const std::vector<GifFrameSize> decoded = TRY(verify_gif_readback(bytes));
    if (decoded.size() != frames)
        return std::unexpected(
            unreadable_gif("backend.media.gif.gifHasImagesInstead",
                           {{"frames", decimal(decoded.size())}, {"expectedFrames", decimal(frames)}}));
    for (const GifFrameSize& frame : decoded)
        if (frame != size)
            return std::unexpected(
                unreadable_gif("backend.media.gif.gifIsInsteadOf", {{"actualWidth", decimal(frame.width)},
                                                                    {"actualHeight", decimal(frame.height)},
                                                                    {"width", decimal(size.width)},
                                                                    {"height", decimal(size.height)}}));
    if (auto written = write_file(output, bytes); !written)
        return std::unexpected(gif_save_error(written.error().message()));
    return GifSegmentOutcome{.frames = frames, .bytes = bytes.size(), .width = size.width, .height = size.height};
}

}  // namespace zelvo::apps::media
