#pragma once
// The steps every media planning shares, whatever kind of copies it plans: the picked files
// are taken under the selection the interface holds, the output folder is read, a planner of
// the kind turns the files into plan items, and the items become a confirmed plan with a
// prepared batch in the queue. The first failure is the answer and nothing is stored; one
// bad file never fails a planning (its item is blocked), only the selection, the limits, the
// folder, a refused output name and the stores do.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "apps/media/media_records.hpp"
#include "apps/media/media_state.hpp"
#include "apps/shared/plans.hpp"

namespace zelvo::apps::media {

// More picked files than this are refused before any is opened.
inline constexpr std::size_t max_planned_files = 500;

// The files of a planning in token order, and the folder their copies go to.
struct PlanningInputs {
    std::vector<std::filesystem::path> files{};
    std::filesystem::path output_folder{};
};

// HandleRefused (the earlier-selection error) unless selection_revision is the media app's
// current selection; also the first step of a batch start.
[[nodiscard]] MediaResult<void> check_selection_revision(MediaState& state, std::uint64_t selection_revision);

// The files the tokens name, when `selection_revision` is the media app's current selection
// (else HandleRefused with the earlier-selection error, as for a token that no longer
// resolves; all tokens or none), and the chosen output folder. No file: NotPossible; more
// than max_planned_files: TooManyItems; no folder chosen: NoOutputFolder; a poisoned slot:
// StateUnavailable.
[[nodiscard]] MediaResult<PlanningInputs> read_planning_inputs(MediaState& state, std::span<const std::string> tokens,
                                                               std::uint64_t selection_revision);

// Stores the items as a new plan of the media app (PlanRefused when the store refuses them,
// for example above 5,000 items) and queues a prepared batch of the kind for it (the queue's
// own error otherwise).
[[nodiscard]] MediaResult<PlannedBatch> store_planned_batch(MediaState& state, BatchKind kind,
                                                            std::vector<PlanItem> items);

// One plan item per planned output of the files; its MediaError ends the planning.
using MediaItemPlanner = std::function<MediaResult<std::vector<PlanItem>>(const PlanningInputs& inputs)>;

// The whole planning: read_planning_inputs, the planner, store_planned_batch.
[[nodiscard]] MediaResult<PlannedBatch> plan_media_batch(MediaState& state, std::span<const std::string> tokens,
                                                         std::uint64_t selection_revision, BatchKind kind,
                                                         const MediaItemPlanner& plan_items);

}  // namespace zelvo::apps::media
