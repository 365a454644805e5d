/*
 * Turns picked files into a stored plan and a queued batch in three steps, each ending the
 * planning at its first error: gather the inputs, let the caller's planner build the items, store
 * them. The planner runs only after the selection, the file count and the output folder have been
 * accepted.
 */
#include "apps/media/jobs/batch_planning.hpp"

#include <utility>

#include "core/result.hpp"

namespace zelvo::apps::media {

MediaResult<void> check_selection_revision(MediaState& state, std::uint64_t selection_revision) {
    const auto current = state.handles().current_generation(app_work::AppId::Media);
    if (!current)
        return std::unexpected(MediaError{.code = MediaError::Code::HandleRefused, .nested = current.error()});
    // Any difference is refused, not just an older number: a caller holding 4 while 5 is current
    // gets an error carrying both.
    if (*current != selection_revision) {
        return std::unexpected(MediaError{
            .code = MediaError::Code::HandleRefused,
            .nested = HandleError{
                .code = HandleError::Code::EarlierSelection, .issued = selection_revision, .current = *current}});
    }
    return {};
}

MediaResult<PlanningInputs> read_planning_inputs(MediaState& state, std::span<const std::string> tokens,
                                                 std::uint64_t selection_revision) {
    TRY_VOID(check_selection_revision(state, selection_revision));
    PlanningInputs inputs{.files = TRY(state.resolve_file_tokens(tokens))};
    if (inputs.files.empty()) {
        return std::unexpected(MediaError::of(MediaError::Code::NotPossible,
                                              render(Message::key("backend.media.main.noFileWasSelected"))));
    }
    // 500 files pass; 501 give an error holding the limit 500 and the count 501.
    if (inputs.files.size() > max_planned_files) {
        MediaError error = MediaError::with_number(MediaError::Code::TooManyItems, max_planned_files);
        error.count = inputs.files.size();
        return std::unexpected(std::move(error));
    }
    auto folder = TRY(state.chosen_output_folder());
    // TRY has already passed on a failed read; an empty value here means that no folder is chosen.
    if (!folder) return std::unexpected(MediaError::of(MediaError::Code::NoOutputFolder));
    inputs.output_folder = std::move(*folder);
    return inputs;
}

MediaResult<PlannedBatch> store_planned_batch(MediaState& state, BatchKind kind, std::vector<PlanItem> items) {
    auto plan = state.plans().insert(app_work::AppId::Media, std::move(items));
    if (!plan) return std::unexpected(MediaError{.code = MediaError::Code::PlanRefused, .nested = plan.error()});
    // The plan is inserted first because the batch refers to it by id and revision; its item count
    // is read before the plan is moved out below.
    MediaBatchView batch = TRY(state.queue().enqueue(plan->id, plan->revision, kind, plan->items.size()));
    return PlannedBatch{.batch = std::move(batch), .plan = std::move(*plan)};
}

MediaResult<PlannedBatch> plan_media_batch(MediaState& state, std::span<const std::string> tokens,
                                           std::uint64_t selection_revision, BatchKind kind,
                                           const MediaItemPlanner& plan_items) {
    const PlanningInputs inputs = TRY(read_planning_inputs(state, tokens, selection_revision));
    std::vector<PlanItem> items = TRY(plan_items(inputs));
    return store_planned_batch(state, kind, std::move(items));
}

}  // namespace zelvo::apps::media
