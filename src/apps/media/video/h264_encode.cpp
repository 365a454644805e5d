/*
 * Turns a source video into an H.264 file with a constant frame rate. Settings are planned first
 * from a probe and a request, which touches no file; the encoder then takes those settings as
 * given. Decoded pictures pass one at a time through a retimer, which repeats or skips them to fit
 * the output clock and turns them just before they are written. Video is written in full before
 * audio is copied from the same reader, and both are shifted so that the start of the span becomes
 * time zero. The writer must be finalized and dropped before the output is measured, and the
 * finished file can then be probed again against the reported outcome.
 */
#include "apps/media/video/h264_encode.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "apps/media/video/capability.hpp"
#include "apps/media/video/decoded_video.hpp"
#include "apps/media/video/mf/sample.hpp"
#include "apps/media/video/mf/sink_writer.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

// Upper bounds in pixels and in bits per second. A smaller source keeps its size, and a size limit
// can lower the rate further.
struct ProfileCaps {
    std::uint32_t longer_side;
    std::uint32_t bitrate;
};

[[nodiscard]] constexpr ProfileCaps caps_of(OutputProfile profile) {
    switch (profile) {
        case OutputProfile::Send: return {1280, 2'500'000};
        case OutputProfile::Site: return {1920, 6'000'000};
        case OutputProfile::Keep: return {3840, 12'000'000};
    }
    // Reached only by a value outside the enumerators; it gets the smallest caps.
    return {1280, 2'500'000};
}

// Being even, this minimum survives the rounding down to even sides: 17 becomes 16, never less.
constexpr std::uint32_t min_side = 16;
// Bounds only a longer side the request names; the profiles bring their own cap.
constexpr std::uint32_t max_longer_side = 4096;
constexpr std::uint64_t min_capped_bitrate = 50'000;

// Every refusal made through here has the kind InvalidInterval, whether it concerns the rotation,
// the size or the interval, so only the text tells them apart.
[[nodiscard]] VideoError invalid_encode(const char* key, Message::Values values = {}) {
    return VideoError::of(VideoError::Kind::InvalidInterval, render(Message::key(key, std::move(values))));
}

// The profile's rate, lowered so that `limit` bytes hold `length_ms` of video.
[[nodiscard]] std::uint32_t bitrate_for(std::uint32_t profile_rate, std::optional<std::uint64_t> limit,
                                        std::optional<std::uint64_t> length_ms) {
    // A missing or zero limit means no limit, and without a known length no rate can be derived
    // from it. The check also keeps the division below from dividing by zero.
    if (!limit || *limit == 0 || !length_ms || *length_ms == 0) return profile_rate;
    // Bytes × 8 bits × 1000 ms ÷ length in ms gives bits per second: 10,000,000 bytes over 60,000
    // ms allow 1,333,333. The lower bound keeps a tiny limit from driving the rate towards zero,
    // so such a limit is not a guarantee of the final size. The upper bound keeps the value within
    // 32 bits.
    const std::uint64_t cap = std::clamp<std::uint64_t>(saturating_mul(*limit, std::uint64_t{8'000}) / *length_ms,
                                                        min_capped_bitrate, std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(profile_rate, cap));
}

[[nodiscard]] std::uint32_t rounded_fps(const VideoProbe& probe) {
    const std::uint64_t numerator = probe.frame_rate_numerator.value_or(0);
    const std::uint64_t denominator = probe.frame_rate_denominator.value_or(0);
    // An unknown or zero rate falls back to 30 frames per second.
    if (numerator == 0 || denominator == 0) return 30;
    // Adding half the denominator rounds to the nearest whole rate: 30000/1001 becomes 30500 /
    // 1001 = 30. The lower bound keeps very slow videos from rounding to zero frames per second.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>((numerator + denominator / 2) / denominator, 1, 120));
}

// Clears the lowest bit, so 853 becomes 852. I420 stores colour at half the width and height,
// which needs even sides.
[[nodiscard]] std::uint32_t even(std::uint64_t side) { return static_cast<std::uint32_t>(side & ~std::uint64_t{1}); }

}  // namespace

// Checks the request against the probe and refuses before anything is opened. The interval is
// handled first because its length, not the whole video's, decides the bitrate under a size limit.
std::expected<EncodeSettings, VideoError> plan_h264_encode(const VideoProbe& probe, const H264Request& request) {
    if (request.quarter_turns > 3) return std::unexpected(invalid_encode("backend.media.encode.rotationCanOnlyBe"));
    std::optional<std::uint64_t> length_ms = probe.duration_ms;
    if (const auto& interval = request.interval) {
        if (interval->start_ms >= interval->end_ms)
            return std::unexpected(invalid_encode("backend.media.encode.startMustBeBefore"));
        // An interval past the end is refused rather than shortened. When the duration is unknown,
        // the end goes unchecked here.
        if (probe.duration_ms && *probe.duration_ms < interval->end_ms)
            return std::unexpected(invalid_encode("backend.media.encode.videoIsOnlyMs",
                                                  {{"durationMs", i18n::clock_in_locale(*probe.duration_ms)}}));
        length_ms = interval->end_ms - interval->start_ms;
    }
    const ProfileCaps caps = caps_of(request.profile);
    const std::uint32_t bitrate = bitrate_for(caps.bitrate, request.size_limit_bytes, length_ms);

    const std::uint64_t source_longer = std::max(probe.display_width, probe.display_height);
    std::uint64_t longer = std::min<std::uint64_t>(source_longer, caps.longer_side);
    if (request.longer_side) {
        if (*request.longer_side < min_side || *request.longer_side > max_longer_side)
            return std::unexpected(invalid_encode("backend.media.encode.longerSideMustBe"));
        // A requested side replaces the profile's cap instead of being combined with it: 1920
        // under Send gives 1920 for a 3840 source, although the profile alone would give 1280. The
        // minimum with the source means a picture is never enlarged.
        longer = std::min<std::uint64_t>(source_longer, *request.longer_side);
    }
    // One or three quarter turns swap the sides, so the proportions are taken from the picture as
    // it will look after turning. A 1920 × 1080 source under Send with one turn counts as 1080 ×
    // 1920 and becomes 1280 × 1080 / 1920 = 720 wide and 1280 high.
    const bool odd_turns = request.quarter_turns % 2 == 1;
    const std::uint64_t turned_width = odd_turns ? probe.display_height : probe.display_width;
    const std::uint64_t turned_height = odd_turns ? probe.display_width : probe.display_height;
    std::uint64_t width = longer;
    std::uint64_t height = longer;
    if (turned_width >= turned_height) height = longer * turned_height / std::max<std::uint64_t>(turned_width, 1);
    else width = longer * turned_width / std::max<std::uint64_t>(turned_height, 1);
    // Catches very narrow pictures whose shorter side shrinks too far, and also a probe without
    // dimensions, where both sides come out as zero.
    if (width < min_side || height < min_side)
        return std::unexpected(invalid_encode("backend.media.encode.theseDimensionsAreToo"));

    return EncodeSettings{.interval = request.interval,
                          .size_limit_bytes = request.size_limit_bytes,
                          .width = even(width),
                          .height = even(height),
                          .fps = rounded_fps(probe),
                          .bitrate = bitrate,
                          .allow_hardware = request.allow_hardware,
                          .quarter_turns = request.quarter_turns};
}

namespace {

// One plane of width × height turned clockwise by quarter turns into `to`.
void turn_plane(const std::uint8_t* from, std::size_t width, std::size_t height, std::uint8_t quarter_turns,
                std::uint8_t* to) {
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            // The output row is height pixels long for one or three turns. In a plane 3 wide and 2
            // high, the top left pixel lands at index 1 after one turn, the top right corner, and
            // at index 4 after three, the bottom left corner.
            const std::uint8_t value = from[y * width + x];
            switch (quarter_turns % 4) {
                case 1: to[x * height + (height - 1 - y)] = value; break;
                case 2: to[(height - 1 - y) * width + (width - 1 - x)] = value; break;
                case 3: to[(width - 1 - x) * height + y] = value; break;
                default: to[y * width + x] = value; break;
            }
        }
}

}  // namespace

// Width and height are those before turning, and both must be even so that each colour plane is
// exactly a quarter of the luma plane: 4 × 2 gives 8 + 2 + 2 bytes. A picture shorter than that
// yields an empty result, and extra bytes at its end are ignored.
std::vector<std::uint8_t> turn_i420(std::span<const std::uint8_t> picture, std::uint32_t width, std::uint32_t height,
                                    std::uint8_t quarter_turns) {
    const std::size_t luma = std::size_t{width} * height;
    const std::size_t chroma = luma / 4;
    std::vector<std::uint8_t> turned(luma + 2 * chroma);
    if (picture.size() < turned.size()) return {};
    turn_plane(picture.data(), width, height, quarter_turns, turned.data());
    for (const std::size_t plane : {luma, luma + chroma})
        turn_plane(picture.data() + plane, width / 2, height / 2, quarter_turns, turned.data() + plane);
    return turned;
}

namespace {

// Sample times count units of 100 nanoseconds, as Media Foundation does.
constexpr std::int64_t units_per_ms = 10'000;
constexpr std::int64_t units_per_second = 10'000'000;

// Lays source frames on the output's constant-rate clock. Output frame n stands at
// start + n / fps seconds in source time and shows the latest source frame at or before that
// moment; the first source frame also covers the moments before it. Each moment is computed
// from n, rounded to the nearest unit as source times are, so no rounding adds up over the
// frames. The reader hands out each source frame already scaled in YUV; a frame is turned only
// when it is written, and once however often it is repeated.
class RetimedVideo {
public:
    // Source, writer and settings are held by reference and must outlive this object. The start is
    // in source time, and the rate is kept at 1 or more because offset() divides by it.
    RetimedVideo(DecodedVideo& source, MfSinkWriter& writer, std::uint32_t stream, const EncodeSettings& settings,
                 std::int64_t start)
        : source_(source),
          writer_(writer),
          stream_(stream),
          settings_(settings),
          start_(start),
          fps_(std::max<std::int64_t>(settings.fps, 1)) {}

    // A source frame at `time`: the frames due before it show the frame held so far.
    [[nodiscard]] std::expected<void, VideoError> take(platform::media::Sample sample, std::int64_t time,
                                                       std::int64_t duration) {
        // The old frame has to be written out before it is replaced. On the first call nothing is
        // held, so output frame 0 stays due and is later filled by this first frame, even if it
        // begins after the start.
        if (held_) TRY_VOID(write_until(time));
        held_ = std::move(sample);
        held_turned_ = false;
        // A frame without a usable duration is taken to last one output frame.
        held_end_ = time + (duration > 0 ? duration : offset(1));
        return {};
    }

    // The held frame fills the output up to the end of its own display time, or up to `end`.
    [[nodiscard]] std::expected<void, VideoError> finish(std::int64_t end) {
        if (!held_) return {};
        // Without this call the last source frame would never be written, since take() only writes
        // the frame before it. An interval's end cuts the frame short.
        TRY_VOID(write_until(std::min(held_end_, end)));
        last_end_ = held_end_;
        return {};
    }

    [[nodiscard]] std::uint32_t frames_written() const { return written_; }
    [[nodiscard]] std::int64_t last_end() const { return last_end_; }

private:
    // Output frame n's distance from the start, in units; n stays below 2^32, so n × 10^7
    // cannot overflow.
    [[nodiscard]] std::int64_t offset(std::uint64_t n) const {
        // Adding half the rate rounds to the nearest unit. At 30 frames per second, frames 1, 2
        // and 3 stand at 333,333, 666,667 and 1,000,000.
        return (static_cast<std::int64_t>(n) * units_per_second + fps_ / 2) / fps_;
    }
    [[nodiscard]] std::int64_t due(std::uint64_t n) const { return start_ + offset(n); }

    [[nodiscard]] std::expected<void, VideoError> write_until(std::int64_t limit) {
        // The limit itself is excluded, so a source frame arriving exactly at a due moment shows
        // there itself. At 30 frames per second from 0, a next frame at 400,000 leaves moments 0
        // and 333,333 to the held one. If no moment falls before the limit, the held frame is
        // skipped. The count bound also keeps written_ + 1 below from wrapping.
        while (written_ < std::numeric_limits<std::uint32_t>::max() && due(written_) < limit) {
            // The bytes are turned in place, so the flag keeps a repeated frame from being turned
            // again.
            if (!held_turned_) {
                if (settings_.quarter_turns % 4 != 0)
                    held_->bytes =
                        turn_i420(held_->bytes, source_.display.width, source_.display.height, settings_.quarter_turns);
                held_turned_ = true;
            }
            held_->time = offset(written_);
            // Taken as a difference of rounded moments, so each frame ends exactly where the next
            // begins, with lengths such as 333,333 and 333,334.
            held_->duration = offset(written_ + 1) - offset(written_);
            TRY_VOID_MAP(writer_.write_sample(stream_, *held_), VideoError::from);
            ++written_;
        }
        return {};
    }

    DecodedVideo& source_;
    MfSinkWriter& writer_;
    std::uint32_t stream_;
    const EncodeSettings& settings_;
    std::int64_t start_;
    std::int64_t fps_;
    std::optional<platform::media::Sample> held_{};
    bool held_turned_ = false;
    // In source time, like start_, while the times written to the samples count from zero.
    std::int64_t held_end_ = 0;
    std::int64_t last_end_ = 0;
    std::uint32_t written_ = 0;
};

// Caps the milliseconds first, so that a huge value cannot overflow the signed product.
[[nodiscard]] std::int64_t to_units(std::uint64_t ms) {
    return static_cast<std::int64_t>(
               std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max() / units_per_ms)) *
           units_per_ms;
}

// Source time in units, with the end excluded; the default covers the whole video.
struct Span {
    std::int64_t start = 0;
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
};

[[nodiscard]] std::expected<void, VideoError> encode_frames(DecodedVideo& source, RetimedVideo& video, const Span& span,
                                                            const std::atomic<bool>& stop, std::uint64_t sample_limit) {
    std::uint64_t counted = 0;
    for (;;) {
        TRY_VOID(may_read_sample(stop, counted, sample_limit));
        ReadOutcome read = TRY_MAP(source.reader.read_sample(source.video.index), VideoError::from);
        if (read.kind == ReadOutcome::Kind::Gap) continue;
        if (read.kind == ReadOutcome::Kind::EndOfStream || read.time >= span.end) break;
        ++counted;
        // Frames before the start are still read and count towards the sample limit, but are not
        // handed on.
        if (read.time < span.start) continue;
        TRY_VOID(video.take(std::move(read.sample), read.time, read.duration));
    }
    return video.finish(span.end);
}

// Requires the source to have an audio track. Samples are passed on without decoding, because the
// caller gives the writer the same type for input and output. A sample that begins before the
// start is left out whole.
[[nodiscard]] std::expected<std::uint32_t, VideoError> copy_audio(DecodedVideo& source, MfSinkWriter& writer,
                                                                  std::uint32_t stream, const Span& span,
                                                                  const std::atomic<bool>& stop) {
    std::uint32_t copied = 0;
    for (;;) {
        if (stop.load()) return std::unexpected(VideoError::of(VideoError::Kind::Stopped));
        ReadOutcome read = TRY_MAP(source.reader.read_sample(source.audio->index), VideoError::from);
        if (read.kind == ReadOutcome::Kind::Gap) continue;
        if (read.kind == ReadOutcome::Kind::EndOfStream || read.time >= span.end) break;
        if (read.time < span.start) continue;
        // Puts audio on the same zero point as the video, whose times are also counted from the
        // start of the span.
        TRY_VOID(rebase_sample_time(read.sample, span.start));
        TRY_VOID_MAP(writer.write_sample(stream, read.sample), VideoError::from);
        ++copied;
    }
    return copied;
}

// Drops the writer and removes what it wrote.
[[nodiscard]] VideoError abandon(std::optional<MfSinkWriter>& writer, const std::filesystem::path& output,
                                 VideoError error) {
    // The writer goes first, since it may still hold the file open. A failed removal is ignored so
    // that the caller gets the error that ended the encoding.
    writer.reset();
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return error;
}

// For other kinds of error the caller returns without removing the output.
[[nodiscard]] bool removes_output(const VideoError& error) {
    return error.kind == VideoError::Kind::Stopped || error.kind == VideoError::Kind::TooLarge;
}

[[nodiscard]] std::uint64_t file_bytes(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

std::expected<EncodeOutcome, VideoError> encode_video_h264(const std::string& source, const EncodeSettings& settings,
                                                           const std::filesystem::path& output,
                                                           const std::atomic<bool>& stop, std::uint64_t sample_limit) {
    if (stop.load()) return std::unexpected(VideoError::of(VideoError::Kind::Stopped));
    // The reader scales the picture in YUV to the size it has before it is turned.
    const bool sideways = settings.quarter_turns % 2 == 1;
    // The reader is asked for the size before turning: an output of 720 × 1280 with one turn is
    // read as 1280 × 720.
    DecodedVideo decoded = TRY(open_scaled_video(source, "backend.media.encode.videoTrackDoesNot",
                                                 sideways ? settings.height : settings.width,
                                                 sideways ? settings.width : settings.height));
    auto session = TRY_MAP(MediaFoundationSession::start(), VideoError::from);
    // Optional so that it can be destroyed early, either by abandon() or before the finished file
    // is measured.
    std::optional<MfSinkWriter> writer{
        TRY_MAP(MfSinkWriter::create(output, settings.allow_hardware, std::move(session)), VideoError::from)};
    const std::uint32_t video_stream = TRY_MAP(
        writer->add_stream(video_output_type(false, settings.width, settings.height, settings.fps, settings.bitrate)),
        VideoError::from);
    // Streams and their input types must all be set before begin(), and samples may only follow
    // it.
    TRY_VOID_MAP(writer->set_input_type(video_stream, i420_input_type(settings.width, settings.height, settings.fps)),
                 VideoError::from);
    std::optional<std::uint32_t> audio_stream;
    if (decoded.audio) {
        const MediaType audio_type = TRY_MAP(decoded.reader.current_media_type(decoded.audio->index), VideoError::from);
        audio_stream = TRY_MAP(writer->add_stream(audio_type), VideoError::from);
        TRY_VOID_MAP(writer->set_input_type(*audio_stream, audio_type), VideoError::from);
    }
    TRY_VOID_MAP(writer->begin(), VideoError::from);
    const EncoderIdentification identity = writer->identify_encoder(video_stream);

    Span span;
    if (settings.interval) span = Span{to_units(settings.interval->start_ms), to_units(settings.interval->end_ms)};
    RetimedVideo video(decoded, *writer, video_stream, settings, span.start);
    if (auto done = encode_frames(decoded, video, span, stop, sample_limit); !done) {
        if (removes_output(done.error())) return std::unexpected(abandon(writer, output, done.error()));
        return std::unexpected(done.error());
    }
    // Happens when no source frame begins inside the span, for example in an interval that falls
    // between two frames.
    if (video.frames_written() == 0)
        return std::unexpected(abandon(writer, output, invalid_encode("backend.media.encode.noFramesFitIn")));
    std::uint32_t audio_copied = 0;
    if (audio_stream) {
        auto copied = copy_audio(decoded, *writer, *audio_stream, span, stop);
        if (!copied) {
            if (removes_output(copied.error())) return std::unexpected(abandon(writer, output, copied.error()));
            return std::unexpected(copied.error());
        }
        audio_copied = *copied;
    }
    TRY_VOID_MAP(writer->finalize(), VideoError::from);
    // From here on the retimer's reference to the writer is dangling; only its stored counters may
    // still be read.
    writer.reset();

    const auto* identified = std::get_if<EncoderIdentity>(&identity);
    // Without an interval the span starts at zero, so the end of the last source frame is the
    // length. With one, the requested length is reported, even if the last frame ends earlier or
    // later.
    std::uint64_t duration_ms = units_to_ms(video.last_end());
    if (settings.interval)
        duration_ms = settings.interval->end_ms > settings.interval->start_ms
                          ? settings.interval->end_ms - settings.interval->start_ms
                          : 0;
    // The size is read only now that the file is complete, and is 0 if it cannot be read. An
    // encoder that could not be identified is reported as not hardware.
    return EncodeOutcome{.encoder_sentence = encoder_identity_text(identity),
                         .engine = render(Message::key("backend.media.encode.windowsMp4RecorderH")),
                         .duration_ms = duration_ms,
                         .measured_bytes = file_bytes(output),
                         .width = settings.width,
                         .height = settings.height,
                         .frames_written = video.frames_written(),
                         .audio_copied = audio_copied,
                         .hardware = identified != nullptr && identified->hardware};
}

// Probes the written file anew and requires the exact dimensions of the outcome and at least one
// sample. Duration and frame count are not compared.
std::expected<void, VideoError> verify_encoded_video(const std::string& output, const EncodeOutcome& outcome) {
    const VideoProbe probe = TRY(probe_video(output));
    if (probe.display_width != outcome.width || probe.display_height != outcome.height)
        return std::unexpected(
            VideoError::of(VideoError::Kind::CouldNotRead,
                           render(Message::key("backend.media.encode.encodingResultedInInstead",
                                               {{"displayWidth", std::to_string(probe.display_width)},
                                                {"displayHeight", std::to_string(probe.display_height)},
                                                {"displayWidth2", std::to_string(outcome.width)},
                                                {"displayHeight2", std::to_string(outcome.height)}}))));
    if (probe.samples_scanned == 0)
        return std::unexpected(VideoError::of(VideoError::Kind::CouldNotRead,
                                              render(Message::key("backend.media.encode.encodingResultedInNo"))));
    return {};
}

}  // namespace zelvo::apps::media
