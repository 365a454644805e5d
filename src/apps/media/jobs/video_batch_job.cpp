/*
 * Runs one video operation on the items of a batch: it makes the result in a temporary file,
 * checks it again from disk and keeps a detail about it. For a lossless cut, check leaves its plan
 * and open reader in checked_cut_, and stage uses them if they belong to the same item, then drops
 * them. stage visits the operation with Produce; most kinds write a sibling file that is renamed
 * onto the temporary one. The detail recorded by item id is what read_back gives to Verify as the
 * expected sample count or dimensions. A stop ends stage successfully with no detail.
 */
#include "apps/media/jobs/video_batch_job.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "apps/media/audio.hpp"
#include "apps/media/ffmpeg/ffmpeg_arguments.hpp"
#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "apps/media/image/image_probe.hpp"
#include "apps/media/jobs/video_planning.hpp"
#include "apps/media/video/cut_plan.hpp"
#include "apps/media/video/estimates.hpp"
#include "apps/media/video/frame_extraction.hpp"
#include "apps/media/video/gif_segment.hpp"
#include "apps/media/video/h264_encode.hpp"
#include "apps/media/video/media_codec.hpp"
#include "apps/media/video/operation_text.hpp"
#include "apps/media/video/remux.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

using std::to_string;
using Failure = std::expected<void, std::string>;

// This text and the two after it are returned as they stand, not looked up by key like those that
// go through run_text.
constexpr std::string_view cut_unconfirmable_text =
    "O vídeo mudou desde a pré-visualização e o corte já não pode ser confirmado. Prepara de novo.";
constexpr std::string_view no_lossless_point_text =
    "Este intervalo ficou sem nenhum ponto de corte sem perdas. Escolhe outro ponto de partida ou recodifica.";
constexpr std::string_view dimensions_not_recorded_text =
    "A codificação não registou as dimensões prometidas. Nada foi ativado.";

[[nodiscard]] std::string run_text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}
[[nodiscard]] std::unexpected<std::string> refusal(std::string key, Message::Values values = {}) {
    return std::unexpected(run_text(std::move(key), std::move(values)));
}
// Keeps the error's message but loses its kind, so a caller that must tell a stop from a failure
// tests the kind first, as engine_failure does.
[[nodiscard]] std::unexpected<std::string> refusal(const VideoError& error) {
    return std::unexpected(render(error.message()));
}

// Identifies the file a path leads to, following links. Device and inode reveal a file swapped for
// another; size and the two times reveal one edited in place, and the change time moves even when
// a tool puts the old modification time back. A failed stat gives nullopt, which never equals a
// real stamp.
[[nodiscard]] std::optional<SourceStamp> stamp_of(const std::filesystem::path& file) {
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0) return std::nullopt;
    return SourceStamp{.device = facts.st_dev,
                       .inode = facts.st_ino,
                       .size = facts.st_size,
                       .modified_s = facts.st_mtim.tv_sec,
                       .modified_ns = facts.st_mtim.tv_nsec,
                       .changed_s = facts.st_ctim.tv_sec,
                       .changed_ns = facts.st_ctim.tv_nsec};
}

// Gives nullopt on failure instead of file_size's error value, the largest uintmax_t, which would
// otherwise be shown as an enormous size.
[[nodiscard]] std::optional<std::uint64_t> size_of(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? std::nullopt : std::optional<std::uint64_t>(size);
}

// An empty file yields an empty vector rather than nullopt, so it reaches the caller's format
// checks like other content.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The engine's file next to the temporary one, with the extension the engine needs.
[[nodiscard]] std::filesystem::path sibling_of(const std::filesystem::path& temp, std::string_view extension) {
    // Works on a copy of the path, so temp keeps its name. replace_extension accepts the extension
    // with or without its dot: "a.part" becomes "a.mp4" for both "mp4" and ".mp4". The result
    // stays in temp's folder, so the later rename is a move within one directory.
    return std::filesystem::path(temp).replace_extension(extension);
}

// An engine's outcome written to the sibling: removed on failure, moved onto temp on success.
template <typename Outcome>
[[nodiscard]] std::expected<Outcome, VideoError> settle_sibling(std::expected<Outcome, VideoError> outcome,
                                                                const std::filesystem::path& sibling,
                                                                const std::filesystem::path& temp) {
    std::error_code ignored;
    // A failed removal is ignored so that the caller sees the engine's own error, a stop included.
    // Removing a sibling that was never created is not an error either.
    if (!outcome) {
        std::filesystem::remove(sibling, ignored);
        return outcome;
    }
    std::error_code error;
    // Replaces temp if it already exists. When the rename fails, the finished sibling is deleted
    // too, so no stray result stays beside temp.
    std::filesystem::rename(sibling, temp, error);
    if (error) {
        std::filesystem::remove(sibling, ignored);
        return std::unexpected(
            VideoError::of(VideoError::Kind::CouldNotRead, run_text("backend.media.job.newCopyCouldNot")));
    }
    return outcome;
}

// A variant can't be asked for a base type, so each of the three re-encoding kinds is tried and
// returned as their common base. The pointer leads into the operation passed in and is valid only
// as long as that is. Other kinds give null.
[[nodiscard]] const operation::Reencode* reencode_of(const VideoOperation& operation) {
    if (const auto* o = std::get_if<operation::PreciseCut>(&operation)) return o;
    if (const auto* o = std::get_if<operation::Resize>(&operation)) return o;
    if (const auto* o = std::get_if<operation::Rotate>(&operation)) return o;
    return nullptr;
}

// The encode request exactly as the planning made it for that kind.
[[nodiscard]] H264Request reencode_request(const VideoOperation& operation) {
    // The operation must be a PreciseCut, Resize or Rotate: reencode_of gives null for the others,
    // and its result is dereferenced at once.
    const operation::Reencode& reencode = *reencode_of(operation);
    H264Request request{.profile = reencode.profile,
                        .allow_hardware = reencode.hardware,
                        .size_limit_bytes = reencode.size_limit_bytes};
    // Only one of these three tests can match. A Resize with longest_edge 1280 sets longer_side to
    // 1280 and leaves the interval and the turns at their defaults.
    if (const auto* o = std::get_if<operation::PreciseCut>(&operation))
        request.interval = EncodeInterval{.start_ms = o->from_ms, .end_ms = o->to_ms};
    if (const auto* o = std::get_if<operation::Resize>(&operation)) request.longer_side = o->longest_edge;
    if (const auto* o = std::get_if<operation::Rotate>(&operation)) request.quarter_turns = o->quarter_turns;
    return request;
}

// What produce did: a detail, or a stop (success without one).
using Produced = std::expected<std::optional<VideoItemDetail>, std::string>;

// An engine's VideoError as produce reports it: a stop is a success without detail.
[[nodiscard]] Produced engine_failure(const VideoError& error) {
    if (error.kind == VideoError::Kind::Stopped) return std::nullopt;
    return refusal(error);
}

// The work of each kind for one item.
struct Produce {
    // The reference members point at things owned by the stage call or by the job, so a Produce
    // must not outlive the visit it is built for.
    const PlanItem& item;
    // Held by value, unlike its neighbours, because stage fills it from the temporary string that
    // path::string() returns.
    const std::string source;
    const std::filesystem::path& temp;
    const std::atomic<bool>& stop;
    const VideoItemInputs& inputs;
    const VideoOperation& operation;
    CheckedCut* checked_cut;  // the check's plan of a lossless cut and its reader, when it kept them

    // With the extension of the item's planned output, which names the container the plan
    // chose for it (the operation's own without one).
    [[nodiscard]] std::filesystem::path sibling() const {
        // extension() keeps the dot, as in ".mkv". A missing destination and one without an
        // extension both leave this empty and fall back to the operation.
        const std::string planned = item.destination ? item.destination->extension().string() : std::string();
        return sibling_of(temp, planned.empty() ? output_extension(operation) : std::string_view(planned));
    }
    [[nodiscard]] VideoItemDetail detail(std::string sentence, std::string engine) const {
        // Measures temp as it is now, so this must be called after the result has been moved
        // there. Kinds whose engine reports its own byte count overwrite measured_bytes
        // afterwards.
        return VideoItemDetail{.item_id = item.id,
                               .sentence = std::move(sentence),
                               .engine = std::move(engine),
                               .measured_bytes = size_of(temp)};
    }

    Produced operator()(const operation::Cut& o) const {
        // The copy is an argument, so it has finished before settle_sibling begins to move or
        // remove its file. sibling() is computed anew at each call and gives the same path, since
        // the item and the operation do not change in between.
        const auto outcome = settle_sibling(copy_interval(o), sibling(), temp);
        if (!outcome) return engine_failure(outcome.error());
        // The times come from the outcome, not from the request: a cut that does not re-encode can
        // start only where the stream allows it, which may differ from from_ms.
        VideoItemDetail made = detail(run_text("backend.media.job.losslessCutFromMs2",
                                               {{"actualStartMs", i18n::clock_in_locale(outcome->start_ms)},
                                                {"endMs", i18n::clock_in_locale(outcome->end_ms)},
                                                {"videoCopied", to_string(outcome->video_copied)},
                                                {"audioCopied", to_string(outcome->audio_copied)}}),
                                      outcome->engine);
        // The recorded count is what Verify::samples() later compares with a fresh count of the
        // file.
        made.video_samples = outcome->video_copied;
        return made;
    }
    Produced operator()(const operation::ExtractFrame& o) const { return frame(o.at_ms, o.format); }
    Produced operator()(const operation::ExtractFrames& o) const {
        // The operation is shared by the whole batch and gives only the format, so the item's own
        // moment is looked up by its id. An item without one is refused, not extracted at some
        // default time.
        const auto moment = inputs.frame_moments.find(item.id);
        if (moment == inputs.frame_moments.end()) return refusal("backend.media.job.thisFrameLostIts");
        return frame(moment->second, o.format);
    }
    Produced operator()(const operation::SegmentGif& o) const {
        const auto outcome = settle_sibling(
            encode_video_segment_gif(source, o.from_ms, o.to_ms, o.fps, sibling(), stop), sibling(), temp);
        if (!outcome) return engine_failure(outcome.error());
        VideoItemDetail made =
            detail(run_text("backend.media.job.gifSegmentWritten", {{"fromMs", i18n::clock_in_locale(o.from_ms)},
                                                                    {"toMs", i18n::clock_in_locale(o.to_ms)},
                                                                    {"frames", to_string(outcome->frames)},
                                                                    {"width", to_string(outcome->width)},
                                                                    {"height", to_string(outcome->height)}}),
                   run_text("backend.media.job.engineWindowsDecoderGif"));
        // Needed by the verification, which refuses a GIF without recorded dimensions and compares
        // the size of each frame with them.
        made.dimensions = {outcome->width, outcome->height};
        made.measured_bytes = outcome->bytes;
        return made;
    }
    Produced operator()(const operation::RemoveTrack& o) const {
        const auto outcome = settle_sibling(remove_track(source, o.index, sibling(), stop), sibling(), temp);
        if (!outcome) return engine_failure(outcome.error());
        return detail(run_text("backend.media.job.trackRemovedSamplesCopied",
                               {{"index", to_string(o.index)}, {"videoCopied", to_string(outcome->video_copied)}}),
                      outcome->engine);
    }
    // The three re-encoding kinds share one path because reencode_request reads their differences
    // from the operation itself.
    Produced operator()(const operation::PreciseCut&) const { return reencode(); }
    Produced operator()(const operation::Resize&) const { return reencode(); }
    Produced operator()(const operation::Rotate&) const { return reencode(); }
    Produced operator()(const operation::ExtractAudio& o) const {
        // Called on the spot, so the four formats, which use three different engine functions, end
        // in one result that is settled and reported once.
        const auto extracted = [&]() -> std::expected<AudioExtractOutcome, VideoError> {
            switch (o.format) {
                case AudioExtractFormat::Copy: return extract_audio_copy(source, o.index, sibling(), stop);
                case AudioExtractFormat::Aac:
                    return recode_audio_track(source, o.index, MediaCodec::Aac, sibling(), stop);
                case AudioExtractFormat::Mp3:
                    return recode_audio_track(source, o.index, MediaCodec::Mp3, sibling(), stop);
                case AudioExtractFormat::Wav: return extract_audio_wav(source, o.index, sibling(), stop);
            }
            // Reached only if the format holds a value outside the four cases above. The error
            // then passes through settle_sibling like an engine failure.
            return std::unexpected(VideoError::of(VideoError::Kind::UnsupportedAudio));
        }();
        const auto outcome = settle_sibling(extracted, sibling(), temp);
        if (!outcome) return engine_failure(outcome.error());
        VideoItemDetail made = detail(run_text("backend.media.job.audioTrackExtractedTo",
                                               {{"index", to_string(o.index)},
                                                {"format", audio_extract_format_label(o.format)},
                                                {"audioSamples", to_string(outcome->audio_samples)},
                                                {"durationMs", i18n::clock_in_locale(outcome->duration_ms)},
                                                {"measuredBytes", i18n::size_in_locale(outcome->measured_bytes)},
                                                {"engine", outcome->engine}}),
                                      outcome->engine);
        made.measured_bytes = outcome->measured_bytes;
        return made;
    }
    Produced operator()(const operation::ReplaceTrack& o) const {
        // The replacement sound belongs to the item, not to the operation, and is found by the
        // item's id. If it is missing, the item is refused before an engine runs.
        const auto replacement = inputs.replacement_sounds.find(item.id);
        if (replacement == inputs.replacement_sounds.end()) return refusal("backend.media.job.replacementTrackWasLost");
        const auto outcome =
            settle_sibling(replace_audio_track(source, o.index, replacement->second, sibling(), stop), sibling(), temp);
        if (!outcome) return engine_failure(outcome.error());
        VideoItemDetail made = detail(run_text("backend.media.job.audioTrackReplacedImage",
                                               {{"index", to_string(o.index)},
                                                {"videoCopied", to_string(outcome->video_copied)},
                                                {"durationMs", i18n::clock_in_locale(outcome->duration_ms)},
                                                {"engine", outcome->engine}}),
                                      outcome->engine);
        // The picture is copied, not encoded again, so the file must hold exactly this many video
        // samples when it is counted during verification.
        made.video_samples = outcome->video_copied;
        return made;
    }
    Produced operator()(const operation::Concat&) const {
        const auto list = inputs.video_lists.find(item.id);
        if (list == inputs.video_lists.end()) return refusal("backend.media.job.videoListWasLost");
        // The files are passed on in the order of the stored list. The source member is not used
        // here, although stage still refuses an item that has none.
        std::vector<std::string> sources;
        for (const auto& file : list->second) sources.push_back(file.string());
        const auto outcome = settle_sibling(join_videos_by_copy(sources, sibling(), stop), sibling(), temp);
        if (!outcome) return engine_failure(outcome.error());
        VideoItemDetail made = detail(run_text("backend.media.job.videosJoinedByCopy",
                                               {{"segments", to_string(outcome->segments)},
                                                {"videoCopied", to_string(outcome->video_copied)},
                                                {"audioCopied", to_string(outcome->audio_copied)},
                                                {"durationMs", i18n::clock_in_locale(outcome->duration_ms)},
                                                {"engine", outcome->engine}}),
                                      outcome->engine);
        made.video_samples = outcome->video_copied;
        return made;
    }
    Produced operator()(const operation::Convert& o) const {
        // FFmpeg is given temp itself as its output, so there is no sibling to settle. A stop
        // becomes a success without detail, as in engine_failure, and the failure text is passed
        // on unchanged.
        const FfmpegOutcome outcome = run_ffmpeg(video_conversion_arguments(o.target, source, temp), stop);
        if (outcome.kind == FfmpegOutcome::Kind::Stopped) return std::nullopt;
        if (outcome.kind == FfmpegOutcome::Kind::Failed) return std::unexpected(outcome.text);
        return detail(run_text("backend.media.job.convertedTo", {{"target", convert_target_label(o.target)}}),
                      run_text("backend.media.job.ffmpegN902"));
    }

    // The check's plan, through the file the check read, while the source is as the check saw
    // it; otherwise the source is probed and planned again.
    std::expected<RemuxOutcome, VideoError> copy_interval(const operation::Cut& o) const {
        // checked_cut is null when the check kept nothing or kept another item's plan, so it is
        // tested first. The stamp is taken again at this point, which catches a source that
        // changed between the check and the stage.
        if (checked_cut != nullptr && stamp_of(source) == checked_cut->source)
            return copy_video_interval(checked_cut->reader, checked_cut->plan, sibling(), stop);
        const VideoProbe probe = TRY(probe_video_around(source, o.from_ms));
        const CutPlan plan = TRY(plan_lossless_cut(probe, o.from_ms, o.to_ms));
        return copy_video_interval(source, plan, sibling(), stop);
    }

    // Shared by both frame kinds. The image arrives as bytes in memory, so it is written directly
    // to temp without a sibling. The sentence reports the time returned with the frame, not the
    // requested one.
    Produced frame(std::uint64_t at_ms, FrameFormat format) const {
        const auto extracted = extract_frames(source, at_ms, format, stop);
        if (!extracted) return engine_failure(extracted.error());
        std::error_code error;
        {
            // The inner scope closes the stream before detail() measures the file.
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(extracted->bytes.data()),
                      static_cast<std::streamsize>(extracted->bytes.size()));
            // Pushes out the buffered bytes before the stream is tested. Without it, a full disk
            // might show up only when the destructor closes the file, where the error would go
            // unseen.
            out.flush();
            // The stream tells only that something failed, not why, so a general I/O error
            // supplies the text.
            if (!out) error = std::make_error_code(std::errc::io_error);
        }
        if (error) return refusal("backend.media.job.couldNotSaveNew", {{"error", error.message()}});
        VideoItemDetail made =
            detail(run_text("backend.media.job.frameExtractedAt", {{"atMs", i18n::clock_in_locale(extracted->at_ms)},
                                                                   {"width", to_string(extracted->width)},
                                                                   {"height", to_string(extracted->height)}}),
                   run_text("backend.media.job.engineWindowsDecoderImage"));
        // Verify::image() compares these with the dimensions it reads from the file's header.
        made.dimensions = {extracted->width, extracted->height};
        made.measured_bytes = extracted->bytes.size();
        return made;
    }

    Produced reencode() const {
        // Receives the operation itself, not a request, because the function builds its own plan
        // from it and also needs the size limit.
        auto made = run_reencode_item(operation, item.id, source, temp, stop);
        if (!made) return engine_failure(made.error());
        return std::move(*made);
    }
};

// The checks of each kind on the produced file, against what produce recorded.
struct Verify {
    const std::filesystem::path& temp;
    // Empty when stage recorded nothing for the item. samples() and image() then leave out their
    // comparison, while encoded() and the GIF check refuse the file because they need the
    // dimensions.
    const std::optional<VideoItemDetail>& detail;
    const std::atomic<bool>& stop;

    Failure samples() const {
        // Counts from the finished file instead of relying on the engine's report. With 250
        // samples recorded, a count of 249 is refused, and so is a file that can't be counted.
        const auto count = count_video_samples(temp.string());
        if (!count) return refusal(count.error());
        if (detail && detail->video_samples && *count != *detail->video_samples)
            return refusal("backend.media.job.copyEndedUpWith",
                           {{"reopened", to_string(*count)}, {"expected", to_string(*detail->video_samples)}});
        return {};
    }
    Failure operator()(const operation::Cut&) const { return samples(); }
    Failure operator()(const operation::ReplaceTrack&) const { return samples(); }
    Failure operator()(const operation::Concat&) const { return samples(); }
    Failure operator()(const operation::ExtractFrame&) const { return image(true); }
    Failure operator()(const operation::ExtractFrames&) const { return image(false); }
    Failure operator()(const operation::SegmentGif&) const {
        const auto bytes = read_whole(temp);
        if (!bytes) return refusal("backend.media.job.copyCouldNotBe");
        const auto frames = verify_gif_readback(*bytes);
        if (!frames) return refusal(frames.error());
        // Must come before the loop below, which would accept an empty list without comparing
        // anything.
        if (frames->empty()) return refusal("backend.media.job.gifEndedUpWith");
        if (!detail || !detail->dimensions) return std::unexpected(std::string(dimensions_not_recorded_text));
        const auto [width, height] = *detail->dimensions;
        // A single odd frame is enough to refuse the file: with 480 by 270 recorded, one frame of
        // 480 by 268 fails it.
        for (const GifFrameSize& size : *frames)
            if (size != GifFrameSize{width, height})
                return refusal("backend.media.job.gifEndedUpWith2",
                               {{"width", to_string(width)}, {"height", to_string(height)}});
        return {};
    }
    Failure operator()(const operation::RemoveTrack&) const { return {}; }
    Failure operator()(const operation::PreciseCut&) const { return encoded(); }
    Failure operator()(const operation::Resize&) const { return encoded(); }
    Failure operator()(const operation::Rotate&) const { return encoded(); }
    Failure operator()(const operation::ExtractAudio& o) const {
        // WAV output is decoded and its length worked out from the samples, channels and rate. The
        // other three formats are checked by counting the audio samples in the file. In both
        // branches a result without sound, 0 ms or 0 samples, is refused with the same text.
        if (o.format == AudioExtractFormat::Wav) {
            const auto decoded = decode_audio_file(temp);
            if (!decoded) return std::unexpected(MediaError(decoded.error()).into_message());
            if (decoded_length_ms(decoded->samples.size(), decoded->channels, decoded->sample_rate) == 0)
                return refusal("backend.media.job.extractionEndedUpWith");
            return {};
        }
        const auto count = count_audio_samples(temp.string());
        if (!count) return refusal(count.error());
        if (*count == 0) return refusal("backend.media.job.extractionEndedUpWith");
        return {};
    }
    Failure operator()(const operation::Convert&) const {
        // The batch's stop flag ends the read-back too, so a stop never waits on FFmpeg.
        if (run_ffmpeg(video_read_back_arguments(temp), stop).kind != FfmpegOutcome::Kind::Completed)
            return refusal("backend.media.ffmpeg.newVideoCopyCould");
        return {};
    }

    // header_step changes only the wording. An unrecognised signature is refused either way, with
    // a text of its own for a single extracted frame and the general unreadable text for a frame
    // from a series.
    Failure image(bool header_step) const {
        const auto bytes = read_whole(temp);
        if (!bytes) return refusal("backend.media.job.copyCouldNotBe");
        const auto signature = match_image_signature(*bytes);
        const bool named = signature && signature->kind == ImageSignature::Kind::Handled;
        if (header_step && !named) return refusal("backend.media.job.copyEndedUpWith2");
        if (!named) return refusal("backend.media.job.copyBecameUnreadable");
        const auto header = probe_image_header(temp, signature->format);
        if (!header) return refusal("backend.media.job.copyBecameUnreadable");
        // Width and height are compared as an ordered pair, so 1080 by 1920 does not match a
        // recorded 1920 by 1080.
        if (detail && detail->dimensions && *detail->dimensions != std::array{header->width, header->height})
            return refusal("backend.media.job.copyEndedUpWith3", {{"dimensions", to_string(header->width)},
                                                                  {"dimensions2", to_string(header->height)},
                                                                  {"expected", to_string((*detail->dimensions)[0])},
                                                                  {"expected2", to_string((*detail->dimensions)[1])}});
        return {};
    }
    Failure encoded() const {
        if (!detail || !detail->dimensions) return std::unexpected(std::string(dimensions_not_recorded_text));
        // Only the two dimensions are filled in; the other fields keep their initial values, since
        // the detail is the only source of expectations here.
        EncodeOutcome expected{};
        expected.width = (*detail->dimensions)[0];
        expected.height = (*detail->dimensions)[1];
        if (auto checked = verify_encoded_video(temp.string(), expected); !checked) return refusal(checked.error());
        return {};
    }
};

}  // namespace

// Probes the source, plans the encode, estimates its size, encodes to a sibling and moves that
// onto temp. The operation must be one of the three kinds reencode_of knows. Each TRY leaves with
// the first error, so a detail is returned only for a file that is already in place at temp.
std::expected<VideoItemDetail, VideoError> run_reencode_item(const VideoOperation& operation, std::uint64_t item_id,
                                                             const std::filesystem::path& source,
                                                             const std::filesystem::path& temp,
                                                             const std::atomic<bool>& stop) {
    const VideoProbe probe = TRY(probe_video(source.string()));
    const EncodeSettings settings = TRY(plan_h264_encode(probe, reencode_request(operation)));
    // Worked out from the plan and the probe, not from the result, so the detail can show the
    // estimate beside the measured size.
    const SizeEstimate estimate = estimate_reencode_bytes(settings, probe);
    // Uses a fixed extension, unlike Produce::sibling(), which follows the planned destination.
    // The name is temporary, since settle_sibling renames the file onto temp.
    const std::filesystem::path sibling = sibling_of(temp, "mp4");
    const EncodeOutcome outcome =
        TRY(settle_sibling(encode_video_h264(source.string(), settings, sibling, stop), sibling, temp));
    // Going over the limit is not a failure here: the file is kept and the sentence gains a
    // remark. With a limit of 10,000,000 bytes, a result of 10,000,001 adds it and one of exactly
    // 10,000,000 does not. The leading space separates the remark from the text before it.
    const auto limit = reencode_of(operation)->size_limit_bytes;
    const std::string over_limit =
        limit && outcome.measured_bytes > *limit
            ? " " + run_text("backend.media.job.exceededChosenLimitOf",
                             {{"limit", i18n::size_in_locale(*limit)},
                              {"measuredBytes", i18n::size_in_locale(outcome.measured_bytes)}})
            : std::string();
    // An estimate_bytes of 0 means that no estimate was available, so a reader of the detail must
    // not take it for a size.
    return VideoItemDetail{.item_id = item_id,
                           .sentence = run_text("backend.media.job.reEncodedInH",
                                                {{"displayWidth", to_string(outcome.width)},
                                                 {"displayHeight", to_string(outcome.height)},
                                                 {"framesWritten", to_string(outcome.frames_written)},
                                                 {"durationMs", i18n::clock_in_locale(outcome.duration_ms)},
                                                 {"measuredBytes", i18n::size_in_locale(outcome.measured_bytes)},
                                                 {"encoderSentence", outcome.encoder_sentence},
                                                 {"overLimit", over_limit}}),
                           .engine = outcome.engine + ". " + outcome.encoder_sentence,
                           .dimensions = std::array{outcome.width, outcome.height},
                           .estimate_bytes = estimate.unavailable ? 0 : estimate.bytes,
                           .measured_bytes = outcome.measured_bytes};
}

// The flag must not be null, because stage and read_back dereference it without a test. One
// operation serves the whole batch; what differs between items comes from inputs, by item id.
VideoBatchJob::VideoBatchJob(VideoOperation operation, StopFlag stop, VideoItemInputs inputs)
    : operation_(std::move(operation)), stop_(std::move(stop)), inputs_(std::move(inputs)) {}

// Reports problems in a fixed order: a missing source, then a cut that can't be made, then an
// occupied destination. The last is known from the start but returned at the end, so a cut that
// fails on both counts reports the cut.
std::expected<void, std::string> VideoBatchJob::check(const PlanItem& item) {
    const auto problem = find_item_problem(item);
    if (problem == ItemCheckProblem::SourceGone) return refusal("backend.media.job.sourceFileIsNo");
    // Closes the reader of an earlier check before another is opened, so the job holds at most
    // one.
    checked_cut_.reset();
    if (const auto* cut = std::get_if<operation::Cut>(&operation_); cut && item.source) {
        // Taken before the file is opened, so a change made while it is being read shows up in the
        // second stamp. Differing stamps do not fail the check; the plan is just not kept, and
        // stage probes the source again.
        const auto before = stamp_of(*item.source);
        auto reader = MfSourceReader::open(item.source->string());
        // An error from opening is carried through the probe and the plan, so one test below
        // catches a failure at any of the three steps. The specific error is replaced by the text
        // that asks for a new preparation.
        const auto probe = reader ? probe_video_around(*reader, cut->from_ms)
                                  : std::unexpected(VideoError::from(std::move(reader.error())));
        const auto plan = probe ? plan_lossless_cut(*probe, cut->from_ms, cut->to_ms) : std::unexpected(probe.error());
        if (!plan) return std::unexpected(std::string(cut_unconfirmable_text));
        // A plan can succeed and still have another form than a plain stream copy; such a cut is
        // refused here, before anything is written.
        if (!std::holds_alternative<cut::StreamCopy>(plan->form))
            return std::unexpected(std::string(no_lossless_point_text));
        // Kept for the stage only when the source did not change while it was probed.
        if (before && stamp_of(*item.source) == before)
            checked_cut_.emplace(CheckedCut{item.id, *before, *plan, std::move(*reader)});
    }
    if (problem == ItemCheckProblem::DestinationExists) return refusal("backend.media.job.fileWithThisName");
    return {};
}

std::expected<void, std::string> VideoBatchJob::stage(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return refusal("backend.media.job.thisItemHasNo");
    // Plans made for another item are passed over by comparing ids. The pointer leads into
    // checked_cut_, so the reset below has to wait until the visit has ended.
    CheckedCut* checked = checked_cut_ && checked_cut_->item_id == item.id ? &*checked_cut_ : nullptr;
    const Produced produced = std::visit(Produce{.item = item,
                                                 .source = item.source->string(),
                                                 .temp = temp,
                                                 .stop = *stop_,
                                                 .inputs = inputs_,
                                                 .operation = operation_,
                                                 .checked_cut = checked},
                                         operation_);
    checked_cut_.reset();  // the check's reader serves one stage and closes with it
    if (!produced) return std::unexpected(produced.error());
    // The result has two levels: an error means the item failed, and an empty optional means the
    // batch was stopped, which returns success and records nothing. Staging the same item again
    // replaces its earlier detail.
    if (*produced)
        if (auto details = details_.lock()) (**details)[item.id] = **produced;
    return {};
}

std::expected<void, std::string> VideoBatchJob::read_back(const PlanItem& item, const std::filesystem::path& temp) {
    // Copies the detail out, so the lock is not held during the checks, which may read or decode
    // the whole file.
    const std::optional<VideoItemDetail> detail = detail_of(item.id);
    // Visits the same operation that stage visited, so the checks always belong to the kind of
    // work that was done.
    return std::visit(Verify{.temp = temp, .detail = detail, .stop = *stop_}, operation_);
}

// Nullopt means either that nothing was recorded for the id or that the lock could not be had; the
// caller can't tell which. The result is a copy and stays valid after the lock is released.
std::optional<VideoItemDetail> VideoBatchJob::detail_of(std::uint64_t item_id) const {
    auto details = details_.lock();
    if (!details) return std::nullopt;
    const auto found = (*details)->find(item_id);
    return found == (*details)->end() ? std::nullopt : std::optional(found->second);
}

std::vector<VideoItemDetail> VideoBatchJob::details() const {
    std::vector<VideoItemDetail> all;
    // If the lock can't be had, the list is empty, just as it is when no item has been recorded
    // yet.
    if (auto details = details_.lock())
        for (const auto& [id, detail] : **details) all.push_back(detail);
    return all;
}

}  // namespace zelvo::apps::media
