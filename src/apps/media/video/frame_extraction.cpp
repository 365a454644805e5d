/*
 * Chooses the moments at which stills are taken from a video and decodes single stills.
 * plan_frame_times turns a frame count into millisecond steps using the probe alone, without
 * opening the file. extract_frames opens the source, reads forward to one moment and passes the
 * frame through decoded_frame and save_frame_image.
 */
#include "apps/media/video/frame_extraction.hpp"

#include <algorithm>
#include <limits>

#include "apps/media/image/image_encoders.hpp"
#include "apps/media/video/decoded_video.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace zelvo::apps::media {

namespace {

constexpr int jpeg_quality = 75;

[[nodiscard]] VideoError error_with(VideoError::Kind kind, const char* key) {
    return VideoError::of(kind, render(Message::key(key)));
}

// Every 30 frames at 30000/1001 is 30 × 1001 × 1000 / 30000 = 1001 ms. A numerator of 0 is divided
// by as 1, and a missing rate or a denominator of 0 takes the 30 per second path.
[[nodiscard]] std::uint64_t step_ms(const VideoProbe& probe, std::uint32_t every_n) {
    const std::uint64_t numerator = probe.frame_rate_numerator.value_or(0);
    const std::uint64_t denominator = probe.frame_rate_denominator.value_or(0);
    std::uint64_t step = 0;
    if (probe.frame_rate_numerator && probe.frame_rate_denominator && denominator != 0)
        step = saturating_mul(saturating_mul(std::uint64_t{every_n}, denominator), std::uint64_t{1'000}) /
               std::max<std::uint64_t>(numerator, 1);
    else step = std::uint64_t{every_n} * 1'000 / 30;
    // Very high rates truncate to 0, which would end the planning loop after its first moment.
    return std::max<std::uint64_t>(step, 1);
}

}  // namespace

std::expected<std::vector<std::uint64_t>, VideoError> plan_frame_times(const VideoProbe& probe, std::uint32_t every_n) {
    if (every_n == 0)
        return std::unexpected(
            error_with(VideoError::Kind::InvalidInterval, "backend.media.frames.intervalBetweenFramesMust"));
    if (!probe.duration_ms)
        return std::unexpected(
            error_with(VideoError::Kind::InvalidInterval, "backend.media.frames.videoDurationCouldNot"));
    const std::uint64_t step = step_ms(probe, every_n);
    std::vector<std::uint64_t> moments;
    // A duration of 1000 ms with a step of 400 gives 0, 400 and 800. Moment 0 is taken for any
    // duration above 0, so only a zero duration leaves the list empty.
    for (std::uint64_t t = 0; t < *probe.duration_ms && moments.size() < max_frame_moments;) {
        moments.push_back(t);
        const std::uint64_t next = saturating_add(t, step);
        if (next == t) break;
        t = next;
    }
    if (moments.empty())
        return std::unexpected(error_with(VideoError::Kind::InvalidInterval, "backend.media.frames.videoIsTooShort"));
    return moments;
}

std::expected<std::vector<std::uint8_t>, VideoError> save_frame_image(const RgbaImage& image, FrameFormat format) {
    const bool png = format == FrameFormat::Png;
    auto bytes = png ? encode_png(image) : encode_jpeg(image, jpeg_quality);
    if (!bytes)
        return std::unexpected(
            error_with(VideoError::Kind::CouldNotRead,
                       png ? "backend.media.frames.frameCouldNotBe" : "backend.media.frames.frameCouldNotBe2"));
    return std::move(*bytes);
}

std::expected<ExtractedFrame, VideoError> extract_frames(const std::string& source, std::uint64_t at_ms,
                                                         FrameFormat format, const std::atomic<bool>& stop,
                                                         std::uint64_t sample_limit) {
    if (stop.load()) return std::unexpected(VideoError::of(VideoError::Kind::Stopped));
    DecodedVideo decoded = TRY(open_decoded_video(source, "backend.media.frames.videoTrackDoesNot"));
    // Sample times are in 100 ns units, 10,000 to the millisecond. The moment is clamped before
    // the multiplication so that the product fits a signed 64-bit integer.
    const std::int64_t target =
        static_cast<std::int64_t>(std::min<std::uint64_t>(at_ms, std::numeric_limits<std::int64_t>::max() / 10'000)) *
        10'000;
    std::uint64_t counted = 0;
    for (;;) {
        TRY_VOID(may_read_sample(stop, counted, sample_limit));
        ReadOutcome read = TRY_MAP(decoded.reader.read_sample(decoded.video.index), VideoError::from);
        // A gap carries no frame and is not counted, but the next round still checks the stop
        // flag.
        if (read.kind == ReadOutcome::Kind::Gap) continue;
        if (read.kind == ReadOutcome::Kind::EndOfStream)
            return std::unexpected(
                error_with(VideoError::Kind::InvalidInterval, "backend.media.frames.videoEndsBeforeThat"));
        // Asked for 50 ms with frames at 0, 40 and 80 ms, this skips and counts two and takes the
        // one at 80. The limit must exceed the frames skipped: a limit of 2 would end in TooLarge
        // before the third read.
        if (read.time < target) {
            ++counted;
            continue;
        }
        const RgbaImage image = TRY(decoded_frame(decoded, read.sample));
        return ExtractedFrame{.bytes = TRY(save_frame_image(image, format)),
                              .at_ms = units_to_ms(read.time),
                              .width = image.width,
                              .height = image.height};
    }
}

}  // namespace zelvo::apps::media
