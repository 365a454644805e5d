/*
 * Runs a batch planned earlier, once the current selection and the operation sent still agree with
 * what was planned. The checks run in a fixed order (selection revision, batch state, plan
 * revision, files, kind), and the first one to fail ends the call before any input is prepared.
 * Then the open items get what their kind needs, in maps keyed by item id, and a VideoBatchJob
 * takes those maps into the run. The answer joins the run's report with the details the job
 * gathered.
 */
#include "apps/media/jobs/video_batch_start.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "apps/media/jobs/batch_planning.hpp"
#include "apps/media/jobs/video_batch_job.hpp"
#include "apps/media/video/frame_extraction.hpp"
#include "apps/media/video/frame_items.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

using Code = MediaError::Code;
using Paths = std::vector<std::filesystem::path>;

[[nodiscard]] MediaError files_have_changed() {
    return MediaError::of(Code::NotPossible, render(Message::key("backend.media.main.filesHaveChangedSince")));
}

// The pointers lead into plan.items, so the plan must outlive the result and keep its items in
// place.
[[nodiscard]] std::vector<const PlanItem*> open_items(const Plan& plan) {
    std::vector<const PlanItem*> open;
    for (const PlanItem& item : plan.items)
        if (!item.blocked_reason) open.push_back(&item);
    return open;
}

// Every open item's source is one of the resolved files.
[[nodiscard]] bool sources_still_selected(const std::vector<const PlanItem*>& open, const Paths& files) {
    return std::ranges::all_of(open, [&files](const PlanItem* item) {
        return item->source && std::ranges::find(files, *item->source) != files.end();
    });
}

// The moment of each open frame item, from a fresh probe of its source and the operation sent.
MediaResult<std::map<std::uint64_t, std::uint64_t>> frame_moments(const Plan& plan,
                                                                  const std::vector<const PlanItem*>& open,
                                                                  const operation::ExtractFrames& frames) {
    // Keyed by source: a video that gave forty frame items is probed once, not forty times.
    SourceMoments moments;
    std::vector<std::uint64_t> ids;
    for (const PlanItem* item : open) {
        ids.push_back(item->id);
        // The source is dereferenced without a test because sources_still_selected has already
        // refused plans with an open item that lacks one; item_inputs must stay after that check.
        if (moments.contains(*item->source)) continue;
        const auto probe = probe_video(item->source->string());
        auto times = probe ? plan_frame_times(*probe, frames.every_n) : std::unexpected(probe.error());
        if (!times) return std::unexpected(media_error_from_video(std::move(times.error())));
        moments.emplace(*item->source, std::move(*times));
    }
    return frame_moments_by_item(plan.items, ids, moments);
}

// The per-item inputs of the kinds that need them.
MediaResult<VideoItemInputs> item_inputs(MediaState& state, const Plan& plan, const Paths& files,
                                         const VideoOperation& operation) {
    const auto open = open_items(plan);
    // A kind that matches none of the branches below leaves with all its maps empty.
    VideoItemInputs inputs;
    if (const auto* frames = std::get_if<operation::ExtractFrames>(&operation))
        inputs.frame_moments = TRY(frame_moments(plan, open, *frames));
    if (const auto* replace = std::get_if<operation::ReplaceTrack>(&operation)) {
        // A lost sound leaves the map empty: each item then fails with its own text.
        const auto sound = state.resolve_file_tokens(std::span(&replace->audio_token, 1));
        if (sound && !sound->empty())
            for (const PlanItem* item : open) inputs.replacement_sounds.emplace(item->id, sound->front());
    }
    if (std::holds_alternative<operation::Concat>(operation))
        for (const PlanItem* item : open) inputs.video_lists.emplace(item->id, files);
    return inputs;
}

}  // namespace

MediaResult<VideoRunAnswer> start_video_batch(MediaState& state, std::uint64_t batch_id, std::uint64_t revision,
                                              std::span<const std::string> tokens, std::uint64_t token_revision,
                                              const VideoOperation& operation) {
    TRY_VOID(check_selection_revision(state, token_revision));
    const MediaBatchView batch = TRY(state.queue().snapshot(batch_id));
    // As every batch start: refused before the disk lease, which the running batch holds.
    if (batch.state == BatchState::Running) return std::unexpected(MediaError::of(Code::JobRunning));
    // The caller's revision is checked before the items are read, and the header that passed is
    // the one the run receives.
    const auto header = state.plans().check(batch.plan_id, revision);
    if (!header) return std::unexpected(MediaError{.code = Code::PlanRefused, .nested = header.error()});
    const auto plan = state.plans().get(header->id);
    if (!plan) return std::unexpected(MediaError{.code = Code::PlanRefused, .nested = plan.error()});
    const auto files = TRY(state.resolve_file_tokens(tokens));
    if (!sources_still_selected(open_items(*plan), files)) return std::unexpected(files_have_changed());
    // The planned names carry the planned kind's extension.
    if (TRY(state.queue().operation_kind(batch_id)) != operation.index()) return std::unexpected(files_have_changed());
    VideoItemInputs inputs = TRY(item_inputs(state, *plan, files, operation));

    VideoBatchJob job(operation, TRY(state.queue().stop_flag(batch_id)), std::move(inputs));
    // The details are read only after the run has returned; if it fails as a whole, TRY leaves
    // here and no details are given.
    auto report = TRY(state.run_prepared_batch(batch_id, *header, job));
    return VideoRunAnswer{.report = std::move(report), .details = job.details()};
}

}  // namespace zelvo::apps::media
