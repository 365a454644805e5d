/*
 * Works out what a video operation would do to each chosen file and stores that as a plan with a
 * prepared batch. plan_video inspects each file and passes it to the planner of its kind, while a
 * join makes one item of all files. Two lists grow side by side: the items, where a refusal is a
 * blocked_reason, and the previews, tied to their item by item_id and not by position, since a
 * blocked file may have none. A file that cannot be planned blocks its own item; a failure of the
 * selection, an output path or the storing ends the call.
 */
#include "apps/media/jobs/video_planning.hpp"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "apps/media/audio.hpp"
#include "apps/media/inspection.hpp"
#include "apps/media/jobs/batch_planning.hpp"
#include "apps/media/video/cut_plan.hpp"
#include "apps/media/video/estimates.hpp"
#include "apps/media/video/frame_extraction.hpp"
#include "apps/media/video/frame_items.hpp"
#include "apps/media/video/gif_segment.hpp"
#include "apps/media/video/h264_encode.hpp"
#include "apps/media/video/join_check.hpp"
#include "apps/media/video/operation_text.hpp"
#include "apps/media/video/remux.hpp"
#include "core/message.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

using std::to_string;
using Code = MediaError::Code;

[[nodiscard]] std::string planning_text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

// 0 when the size cannot be read.
[[nodiscard]] std::uint64_t source_bytes(const std::filesystem::path& file) {
    struct stat metadata {};
    // The planners take that 0 as an ordinary size: such a file adds nothing to a join's total,
    // and the later steps still decide whether its item is blocked.
    return ::stat(file.c_str(), &metadata) == 0 ? static_cast<std::uint64_t>(metadata.st_size) : 0;
}

// A blocked item keeps its source, destination and size like an open one. Only blocked_reason
// tells them apart, and the batch start goes by it when it picks the items to prepare.
[[nodiscard]] PlanItem convert_item(std::uint64_t id, const std::filesystem::path& source,
                                    const std::filesystem::path& destination, std::uint64_t bytes,
                                    std::optional<std::string> blocked_reason = std::nullopt) {
    PlanItem item = PlanItem::create(id, PlanAction::Convert, source, destination);
    item.bytes = bytes;
    item.blocked_reason = std::move(blocked_reason);
    return item;
}

[[nodiscard]] VideoError missing_track(std::uint32_t index) {
    return VideoError{.kind = VideoError::Kind::MissingTrack, .index = index};
}

// Carries what the re-encoding kinds share. Each caller then adds the field of its own kind:
// interval, longer_side or quarter_turns.
[[nodiscard]] H264Request h264_request(const operation::Reencode& reencode) {
    return H264Request{.profile = reencode.profile,
                       .allow_hardware = reencode.hardware,
                       .size_limit_bytes = reencode.size_limit_bytes};
}

// The preview of each kind, after the probe.
struct ItemPreview {
    // References only: an ItemPreview serves a single std::visit and must not outlive the probe,
    // path and operation it was built from.
    const VideoProbe& probe;
    const std::filesystem::path& source;
    const VideoOperation& operation;

    using Answer = std::expected<PlannedVideoItem, VideoError>;

    Answer operator()(const operation::Cut& o) const {
        const CutPlan plan = TRY(plan_lossless_cut(probe, o.from_ms, o.to_ms));
        // Of the lossless forms, only a stream copy sets kind. The others return just their
        // sentence, and FilePlanning::planned takes the missing kind as the sign to block the item
        // with that sentence as its reason.
        if (!std::holds_alternative<cut::StreamCopy>(plan.form))
            return PlannedVideoItem{.line = describe_lossless_cut_plan(plan)};
        const SizeEstimate estimate =
            estimate_lossless_cut_bytes(source_bytes(source), probe.duration_ms, o.from_ms, o.to_ms);
        return PlannedVideoItem{.kind = plan.serialize(),
                                .line = describe_cut_plan(plan, o.to_ms),
                                .estimate_note = estimate_sentence(estimate)};
    }
    Answer operator()(const operation::SegmentGif& o) const {
        // The plan is made to be counted and checked: the number of its frame times goes into the
        // sentence, and its failure becomes the item's blocked reason.
        const GifSegmentPlan plan = TRY(plan_gif_segment(probe.duration_ms, o.from_ms, o.to_ms, o.fps));
        return PlannedVideoItem{.line = planning_text("backend.media.job.gifSegmentFromTo2",
                                                      {{"fromMs", i18n::clock_in_locale(o.from_ms)},
                                                       {"toMs", i18n::clock_in_locale(o.to_ms)},
                                                       {"timestampsMs", to_string(plan.frame_times_ms.size())},
                                                       {"fps", to_string(o.fps)}})};
    }
    Answer operator()(const operation::RemoveTrack& o) const {
        // has_audio is tested along with the index, so whatever audio_stream_index holds in a file
        // without sound cannot match. With video at 0 and audio at 1, indexes 0 and 1 pass and 2
        // is a missing track.
        const bool audio = probe.has_audio && o.index == probe.audio_stream_index;
        if (!audio && o.index != probe.video_stream_index) return std::unexpected(missing_track(o.index));
        return PlannedVideoItem{
            .line = planning_text("backend.media.job.removeTrackAndCopy2", {{"index", to_string(o.index)}})};
    }
    Answer operator()(const operation::PreciseCut& o) const {
        H264Request request = h264_request(o);
        request.interval = EncodeInterval{.start_ms = o.from_ms, .end_ms = o.to_ms};
        // Planned before the sentence is built, so a request the encode planner refuses gets no
        // preview. The settings themselves serve only the size estimate.
        const EncodeSettings settings = TRY(plan_h264_encode(probe, request));
        // Filled straight from the request, with no search for key frames as in the lossless cut.
        // The encoder field holds a rendered text chosen by the hardware flag alone, not the name
        // of an encoder found by the planner.
        const CutPlan plan{
            cut::Precise{.from_ms = o.from_ms,
                         .codec = "H.264",
                         .encoder = planning_text(o.hardware ? "backend.media.job.hardwareAccelerationToBe"
                                                             : "backend.text.mediaVideoJob.programa"),
                         .end_ms = o.to_ms}};
        return PlannedVideoItem{.kind = plan.serialize(),
                                .line = describe_cut_plan(plan, o.to_ms),
                                .estimate_note = estimate_sentence(estimate_reencode_bytes(settings, probe))};
    }
    Answer operator()(const operation::Resize& o) const {
        H264Request request = h264_request(o);
        request.longer_side = o.longest_edge;
        return reencode(request);
    }
    Answer operator()(const operation::Rotate& o) const {
        H264Request request = h264_request(o);
        request.quarter_turns = o.quarter_turns;
        return reencode(request);
    }
    Answer operator()(const operation::ExtractAudio& o) const {
        if (!probe.has_audio || o.index != probe.audio_stream_index) return std::unexpected(missing_track(o.index));
        // The estimate below dereferences the duration, so a file without one has to stop here.
        if (!probe.duration_ms)
            return std::unexpected(VideoError::of(VideoError::Kind::InvalidInterval,
                                                  planning_text("backend.media.job.audioDurationCouldNot")));
        // A missing estimate does not refuse the item; the preview only goes without its note.
        const auto estimate = estimate_audio_extraction(*probe.duration_ms, o.format);
        return PlannedVideoItem{.line = describe_video_operation(operation),
                                .estimate_note = estimate ? std::optional(estimate->sentence) : std::nullopt};
    }
    // Convert, and the kinds their own planners take.
    Answer operator()(const auto&) const { return PlannedVideoItem{.line = describe_video_operation(operation)}; }

    // Resize and rotate: the sentence of the operation with the estimate's bytes (0 without one).
    Answer reencode(const H264Request& request) const {
        const EncodeSettings settings = TRY(plan_h264_encode(probe, request));
        const SizeEstimate estimate = estimate_reencode_bytes(settings, probe);
        return PlannedVideoItem{
            .line =
                planning_text("backend.media.job.estimatedBytesMeasurementAfter",
                              {{"operation", describe_video_operation(operation)},
                               {"estimatedBytes", i18n::size_in_locale(estimate.unavailable ? 0 : estimate.bytes)}}),
            .estimate_note = estimate_sentence(estimate)};
    }
};

// Stores the plan and queues its prepared batch, which remembers the operation's kind.
MediaResult<PlannedVideoBatch> store_video_batch(MediaState& state, std::vector<PlanItem> items,
                                                 std::vector<PlannedVideoItem> previews,
                                                 const VideoOperation& operation) {
    PlannedBatch planned = TRY(store_planned_batch(state, BatchKind::VideoTransform, std::move(items)));
    // Comes after the storing because the kind is recorded under the batch id that the storing
    // returns. start_video_batch later compares it with the operation it is sent.
    TRY_VOID(state.queue().set_operation_kind(planned.batch.batch_id, operation.index()));
    return PlannedVideoBatch{
        .batch = std::move(planned.batch), .plan = std::move(planned.plan), .previews = std::move(previews)};
}

// ---- the items of one file ----

struct FilePlanning {
    std::vector<PlanItem>& items;
    std::vector<PlannedVideoItem>& previews;
    // One counter for all files, and blocked items take a number too. A blocked first file
    // followed by a video with three frames gives items 1 to 4 and previews for 2, 3 and 4.
    std::uint64_t next_id = 1;

    // The file stays in the plan with its reason but gets no preview.
    void blocked(const std::filesystem::path& source, const std::filesystem::path& destination, std::uint64_t bytes,
                 std::string reason) {
        items.push_back(convert_item(next_id++, source, destination, bytes, std::move(reason)));
    }

    // Turns a planner's answer into an item and, unless the planner failed, a preview. The id is
    // taken first, so a failed answer uses one up as well, and it replaces whatever id the planner
    // wrote: plan_video passes 0 there.
    void planned(const std::filesystem::path& source, const std::filesystem::path& destination, std::uint64_t bytes,
                 std::expected<PlannedVideoItem, VideoError> preview, bool blocks_without_cut_plan) {
        const std::uint64_t id = next_id++;
        if (!preview) {
            items.push_back(convert_item(id, source, destination, bytes, render(preview.error().message())));
            return;
        }
        preview->item_id = id;
        std::optional<std::string> reason;
        // A lossless cut that cannot be a stream copy is blocked but keeps its preview, so the
        // sentence stands in both lists. The flag is needed because other kinds, such as Resize,
        // leave kind empty in a valid preview.
        if (blocks_without_cut_plan && !preview->kind) reason = preview->line;
        items.push_back(convert_item(id, source, destination, bytes, std::move(reason)));
        previews.push_back(std::move(*preview));
    }

    // Makes one item for each moment, at the destination plan_frame_items gives it. The
    // destination passed in is used only when the file is blocked as a whole.
    MediaResult<void> frames(const std::filesystem::path& source, const std::filesystem::path& destination,
                             std::uint64_t bytes, const operation::ExtractFrames& o,
                             const std::filesystem::path& output_folder, std::string_view suffix) {
        const auto probe = probe_video(source.string());
        const auto moments = probe ? plan_frame_times(*probe, o.every_n) : std::unexpected(probe.error());
        if (!moments) {
            blocked(source, destination, bytes, planning_text("backend.media.job.framesCouldNotBePlanned"));
            return {};
        }
        // A failure here goes up through TRY and ends the planning of all files, whereas a failed
        // probe above blocks just this one.
        for (FrameItem& frame : TRY(plan_frame_items(source, output_folder, suffix, *moments, o.format))) {
            // The preview reads next_id and the item then advances it. In the other order each
            // preview would carry the id of the following item.
            previews.push_back(PlannedVideoItem{.item_id = next_id, .line = std::move(frame.preview)});
            // bytes is the size of the whole source, repeated on each of its frames.
            items.push_back(convert_item(next_id++, source, frame.destination, bytes));
        }
        return {};
    }
};

}  // namespace

// samples counts all channels together. 100000 samples in 2 channels are 50000 frames, which at
// 48000 Hz last 1041 ms, rounded down. A rate or channel count of zero gives 0 instead of a
// division by zero.
std::uint64_t decoded_length_ms(std::uint64_t samples, std::uint16_t channels, std::uint32_t sample_rate) {
    if (sample_rate == 0) return 0;
    const std::uint64_t frames = channels == 0 ? 0 : samples / channels;
    // Multiplying first keeps the milliseconds: 50000 / 48000 would already be cut to 1, and the
    // result to 1000.
    return frames * 1000 / sample_rate;
}

std::expected<PlannedVideoItem, VideoError> plan_video_item(std::uint64_t item_id, const VideoOperation& operation,
                                                            const std::filesystem::path& source) {
    // The sentence needs only the moment asked for, so this kind is answered without opening the
    // file.
    if (const auto* frame = std::get_if<operation::ExtractFrame>(&operation))
        return PlannedVideoItem{.item_id = item_id,
                                .line = planning_text("backend.media.job.extractFrameAtMs",
                                                      {{"atMs", i18n::clock_in_locale(frame->at_ms)}})};
    // A lossless cut needs only the key frames around its start and the length.
    const auto* cut = std::get_if<operation::Cut>(&operation);
    const VideoProbe probe =
        TRY(cut != nullptr ? probe_video_around(source.string(), cut->from_ms) : probe_video(source.string()));
    // A kind without its own overload in ItemPreview falls to the catch-all, which returns the
    // plain description and checks nothing against the probe. A new kind with conditions of its
    // own needs an overload there.
    auto preview = std::visit(ItemPreview{probe, source, operation}, operation);
    if (preview) preview->item_id = item_id;
    return preview;
}

std::expected<PlannedVideoItem, VideoError> plan_replace_track(std::uint64_t item_id, std::uint32_t index,
                                                               const std::filesystem::path& source,
                                                               const std::filesystem::path& replacement) {
    const VideoProbe probe = TRY(probe_video(source.string()));
    // Only the audio stream can be replaced, so the index of the video stream is a missing track
    // here too. Testing it now spares the decoding below when the index is wrong.
    if (!probe.has_audio || index != probe.audio_stream_index) return std::unexpected(missing_track(index));
    const std::string label = replacement.has_filename() ? utf8_lossy(replacement.filename().native())
                                                         : planning_text("backend.media.job.otherFile");
    // The whole sound is decoded to prove that it can be and to learn its length for the sentence;
    // the samples are dropped on return.
    auto decoded = decode_audio_file(replacement);
    if (!decoded) return std::unexpected(decode_error_to_video_error(decoded.error()));
    const std::uint64_t length = decoded_length_ms(decoded->samples.size(), decoded->channels, decoded->sample_rate);
    return PlannedVideoItem{
        .item_id = item_id,
        .line = planning_text(
            "backend.media.job.replaceAudioTrackWith2",
            {{"index", to_string(index)}, {"replacementLabel", label}, {"replacementPcm", to_string(length)}})};
}

// The join is a single item that bears the first file's path, a name built from it and the summed
// size of all files. Each other file is compared with the first, not with its neighbour.
MediaResult<PlannedVideoBatch> plan_video_join(MediaState& state, const std::vector<std::filesystem::path>& files,
                                               const std::filesystem::path& output_folder, std::string_view suffix) {
    if (files.empty())
        return std::unexpected(
            MediaError::of(Code::NotPossible, planning_text("backend.media.main.noFileWasSelected")));
    std::uint64_t total = 0;
    for (const auto& file : files) total += source_bytes(file);
    const auto destination = TRY(build_output_path(files.front(), output_folder, suffix, "mp4"));
    const auto label = [](const std::filesystem::path& file) {
        return file.has_filename() ? utf8_lossy(file.filename().native()) : planning_text("backend.media.main.file");
    };
    const std::string first_label = label(files.front());
    // The front entry gets its line after the loop, when the outcome is known. Three files end as
    // the summary, the second file and the third, all with item_id 1.
    std::vector<PlannedVideoItem> previews(1, PlannedVideoItem{.item_id = 1});
    std::optional<std::string> problem;
    // The first file counts as compatible with itself, so three files that all match give 3, the
    // number of inputs.
    std::uint64_t compatible = 1;
    // The first file is opened once for every comparison; a failure to open it is each one's.
    auto first = open_join_input(files.front().string());
    for (std::size_t i = 1; i < files.size(); ++i) {
        const std::string other_label = label(files[i]);
        // first.error() is copied in each round. That matters because the error is moved out of
        // differences further down, and first must keep its own for the next file.
        auto differences = first ? check_join_compatibility(*first, files[i].string(), i)
                                 : MfResult<std::vector<CompatibilityDifference>>(std::unexpected(first.error()));
        std::string line;
        std::string sentence;
        if (!differences) {
            line = sentence =
                planning_text("backend.media.job.couldNotBeCompared",
                              {{"otherLabel", other_label},
                               {"error", render(VideoError::from(std::move(differences.error())).message())}});
        } else if (differences->empty()) {
            line = planning_text("backend.media.job.compatibleWithForCopy",
                                 {{"otherLabel", other_label}, {"firstLabel", first_label}});
            ++compatible;
        } else {
            // Only the first difference found is told, even if the file has several.
            sentence = differences->front().message(first_label);
            line = "«" + other_label + "»: " + sentence;
        }
        // sentence is still empty for a compatible file. The first problem in file order becomes
        // the reason for the whole join; later ones appear only in their own file's line.
        if (!problem && !sentence.empty()) problem = sentence;
        previews.push_back(PlannedVideoItem{.item_id = 1, .line = std::move(line)});
    }
    const std::string inputs = to_string(files.size());
    previews.front().line =
        problem ? planning_text("backend.media.job.joiningVideosByCopy", {{"inputs", inputs}, {"sentence", *problem}})
                : planning_text("backend.media.job.joiningVideosByCopy2",
                                {{"inputs", inputs}, {"compatibleCount", to_string(compatible)}, {"inputs2", inputs}});
    // One file that does not match blocks the entire join, since there is no other item to run.
    // Without a problem the empty optional leaves the item open.
    std::vector<PlanItem> items{convert_item(1, files.front(), destination, total, problem)};
    // An empty Concat is enough because only the alternative's index is stored with the batch.
    return store_video_batch(state, std::move(items), std::move(previews), VideoOperation{operation::Concat{}});
}

MediaResult<PlannedVideoBatch> plan_video(MediaState& state, std::span<const std::string> tokens,
                                          std::uint64_t revision, const VideoOperation& operation,
                                          std::string_view suffix) {
    const PlanningInputs inputs = TRY(read_planning_inputs(state, tokens, revision));
    // Leaves before the loop, which would give each file an item and an output of its own.
    if (std::holds_alternative<operation::Concat>(operation))
        return plan_video_join(state, inputs.files, inputs.output_folder, suffix);

    std::vector<PlanItem> items;
    std::vector<PlannedVideoItem> previews;
    FilePlanning planning{.items = items, .previews = previews};
    const auto* replace = std::get_if<operation::ReplaceTrack>(&operation);
    std::optional<std::filesystem::path> replacement;
    if (replace) {
        auto sound = state.resolve_file_tokens(std::span(&replace->audio_token, 1));
        // A sound that cannot be resolved does not fail the call: replacement stays empty, and
        // each video in the loop is then blocked with that reason.
        if (sound && !sound->empty()) replacement = sound->front();
    }
    for (const auto& file : inputs.files) {
        // Built before the inspection, so that blocked items have a destination too. A path that
        // cannot be built ends the planning with nothing stored.
        const auto destination =
            TRY(build_output_path(file, inputs.output_folder, suffix, copy_output_extension(file.string(), operation)));
        const std::uint64_t bytes = source_bytes(file);
        // The order of the branches matters. Unreadable files and files of another family are
        // blocked before a video planner opens them, and extractFrames and replaceTrack are taken
        // out before the last branch, where plan_video_item would give them only a plain
        // description.
        const auto inspection = inspect_media_file(file);
        if (!inspection) {
            planning.blocked(file, destination, bytes, MediaError(inspection.error()).into_message());
        } else if (inspection->family != MediaFamily::Video) {
            planning.blocked(file, destination, bytes, planning_text("backend.media.job.fileIsNotVideo"));
        } else if (const auto* frames = std::get_if<operation::ExtractFrames>(&operation)) {
            TRY_VOID(planning.frames(file, destination, bytes, *frames, inputs.output_folder, suffix));
        } else if (replace && !replacement) {
            planning.blocked(file, destination, bytes, planning_text("backend.media.job.replacementSoundGone"));
        } else if (replace) {
            // The branch above has taken the case without a sound, so the dereference always finds
            // one.
            planning.planned(file, destination, bytes, plan_replace_track(0, replace->index, file, *replacement),
                             false);
        } else {
            const bool is_cut = std::holds_alternative<operation::Cut>(operation);
            planning.planned(file, destination, bytes, plan_video_item(0, operation, file), is_cut);
        }
    }
    // Blocked items are stored along with the open ones, so a plan in which nothing can run still
    // shows a reason for each file.
    return store_video_batch(state, std::move(items), std::move(previews), operation);
}

}  // namespace zelvo::apps::media
