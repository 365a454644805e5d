#pragma once
// The media app's managed state: its own file handles, its confirmed plans, the queue of
// prepared batches, the chosen output folder, and what a batch run needs (the apps' work
// port and a disk-lease coordinator of its own). A "batch" (a "job" in user texts) is one
// confirmed plan of the media plan store with its queue entry.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/media/media_error.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::media {

template <typename T>
using MediaResult = std::expected<T, MediaError>;

enum class BatchKind : std::uint8_t { ImageTransform, AudioTransform, VideoTransform };
constexpr auto json_enum(json::For<BatchKind>) {
    using enum BatchKind;
    return json::enum_names<BatchKind>({{ImageTransform, "image_transform"},
                                        {AudioTransform, "audio_transform"},
                                        {VideoTransform, "video_transform"}});
}

enum class BatchState : std::uint8_t { Prepared, Running, Finished, Discarded };
constexpr auto json_enum(json::For<BatchState>) {
    using enum BatchState;
    return json::enum_names<BatchState>(
        {{Prepared, "prepared"}, {Running, "running"}, {Finished, "finished"}, {Discarded, "discarded"}});
}

// A copy of one queue entry.
struct MediaBatchView {
    std::optional<PlanRunReport> report{};  // the last run's, none until a run finishes
    std::uint64_t batch_id = 0;
    std::uint64_t plan_id = 0;
    std::uint64_t revision = 0;  // the plan's version when prepared; a run must present it
    std::uint64_t item_count = 0;
    bool stopping = false;  // running with its stop flag raised
    BatchKind kind = BatchKind::AudioTransform;
    BatchState state = BatchState::Prepared;
};
constexpr auto json_record(json::For<MediaBatchView>) {
    using json::field;
    using V = MediaBatchView;
    return json::record("MediaBatchView", field("batchId", &V::batch_id), field("planId", &V::plan_id),
                        field("revision", &V::revision), field("kind", &V::kind), field("state", &V::state),
                        field("itemCount", &V::item_count), field("report", &V::report),
                        field("stopping", &V::stopping));
}

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The batches, oldest first, behind one lock; every operation does its whole work under it
// once. Ids start at 1 and are never reused in a process run. Nothing is persisted.
class MediaQueue {
public:
    // Once an enqueue returns the queue holds at most this many batches.
    static constexpr std::size_t max_batches = 50;

    // A new prepared batch. Above max_batches the oldest batch that is not running goes;
    // when that is the new one (all the others run), JobNotFound.
    [[nodiscard]] MediaResult<MediaBatchView> enqueue(std::uint64_t plan_id, std::uint64_t revision, BatchKind kind,
                                                      std::uint64_t item_count);
    [[nodiscard]] MediaResult<MediaBatchView> snapshot(std::uint64_t batch_id) const;
    // The batch becomes running and the caller gets its stop flag, which is not reset: a
    // stop asked before the start is seen at once. JobFinished for a finished batch,
    // JobRunning for one that runs already (two runs would share temporary names).
    [[nodiscard]] MediaResult<StopFlag> mark_running(std::uint64_t batch_id);
    // The batch's stop flag, the one mark_running hands out, so an executor built before the
    // run can pass it to its engines.
    [[nodiscard]] MediaResult<StopFlag> stop_flag(std::uint64_t batch_id) const;
    // A running batch whose run failed as a whole goes back to prepared.
    [[nodiscard]] MediaResult<MediaBatchView> return_to_prepared(std::uint64_t batch_id);
    // The kind of operation a video batch was planned for (the index of its VideoOperation
    // alternative); none for other batches.
    [[nodiscard]] MediaResult<void> set_operation_kind(std::uint64_t batch_id, std::size_t kind);
    [[nodiscard]] MediaResult<std::optional<std::size_t>> operation_kind(std::uint64_t batch_id) const;
    // Raises the stop flag whatever the state.
    [[nodiscard]] MediaResult<MediaBatchView> request_stop(std::uint64_t batch_id);
    [[nodiscard]] MediaResult<MediaBatchView> finish(std::uint64_t batch_id, PlanRunReport report);
    // JobRunning for a running batch; the entry stays listed until pruned.
    [[nodiscard]] MediaResult<MediaBatchView> discard(std::uint64_t batch_id);
    [[nodiscard]] MediaResult<std::vector<MediaBatchView>> list() const;
    // The ids of the last report's failed items, in report order.
    [[nodiscard]] MediaResult<std::vector<std::uint64_t>> failed_items(std::uint64_t batch_id) const;
    // Raises the stop flag of every running batch; how many there were.
    [[nodiscard]] MediaResult<std::size_t> stop_running_batches();

    void poison_for_test() { batches_.poison_for_test(); }

private:
    struct Batch {
        std::optional<PlanRunReport> report{};
        std::optional<std::size_t> operation_kind{};
        StopFlag stop = std::make_shared<std::atomic<bool>>(false);
        std::uint64_t batch_id = 0;
        std::uint64_t plan_id = 0;
        std::uint64_t revision = 0;
        std::uint64_t item_count = 0;
        BatchKind kind = BatchKind::AudioTransform;
        BatchState state = BatchState::Prepared;
        [[nodiscard]] MediaBatchView view() const;
    };
    template <typename Change>
    [[nodiscard]] auto with_batch(std::uint64_t batch_id, Change change) const
        -> decltype(change(std::declval<Batch&>()));

    mutable Poisonable<std::vector<Batch>> batches_;
    std::atomic<std::uint64_t> next_id_{1};
};

// The media app's state, built once at start-up; never replaced.
class MediaState {
public:
    static constexpr std::size_t max_authorised_roots = 16;

    MediaState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
               std::shared_ptr<const platform::Environment> environment);

    [[nodiscard]] RecordStore& store() { return store_; }
    [[nodiscard]] const std::filesystem::path& staging_folder() const { return staging_folder_; }
    [[nodiscard]] HandleStore& handles() { return *handles_; }
    [[nodiscard]] PlanStore& plans() { return plans_; }
    [[nodiscard]] MediaQueue& queue() { return *queue_; }
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }

    // The folders of the picked files become the only authorised roots and the files get
    // fresh tokens; every earlier media token stops resolving.
    [[nodiscard]] MediaResult<PickedItems> adopt_picked_files(std::vector<std::filesystem::path> files);
    // The folder's display name; the previous folder stays when this fails. The choice is
    // stored in the app's data folder, and a state made later starts with it while it is
    // still a folder that could be chosen; a choice that cannot be stored is refused.
    [[nodiscard]] MediaResult<std::string> set_output_folder(const std::filesystem::path& folder);
    [[nodiscard]] MediaResult<std::optional<std::filesystem::path>> chosen_output_folder() const;
    // The chosen folder's display name; none before a choice.
    [[nodiscard]] MediaResult<std::optional<std::string>> output_folder_label() const;
    // Refuses a request made under another selection than the media app's current one
    // (selectionHasChangedReview), or when the handle store fails.
    [[nodiscard]] MediaResult<void> check_selection(std::uint64_t revision) const;
    // The file paths of media tokens, all or nothing.
    [[nodiscard]] MediaResult<std::vector<std::filesystem::path>> resolve_file_tokens(
        std::span<const std::string> tokens) const;

    // Runs a prepared batch item by item with the executor, under the app's work entry and
    // the exclusive disk lease of the staging folder's drive, and keeps its report.
    [[nodiscard]] MediaResult<PlanRunReport> start_batch(std::uint64_t batch_id, std::uint64_t revision,
                                                         PlanExecutor& executor);
    // The run every batch start ends with, once its own checks passed: the work entry, the
    // disk lease, the batch marked running, the plan run with the executor, and the report
    // kept. A plan run refused as a whole puts the batch back to prepared.
    [[nodiscard]] MediaResult<PlanRunReport> run_prepared_batch(std::uint64_t batch_id, const PlanHeader& plan,
                                                                PlanExecutor& executor);

    void poison_output_folder_for_test() { output_folder_.poison_for_test(); }
    void poison_roots_for_test() { roots_.poison_for_test(); }

private:
    RecordStore store_;
    std::filesystem::path staging_folder_;
    std::shared_ptr<HandleStore> handles_;
    PlanStore plans_;
    std::shared_ptr<MediaQueue> queue_;
    std::shared_ptr<app_work::AppWorkPort> work_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> disk_leases_;
    std::shared_ptr<const platform::Environment> environment_;
    Poisonable<std::vector<std::filesystem::path>> roots_;
    std::filesystem::path output_folder_file_;
    mutable Poisonable<std::optional<std::filesystem::path>> output_folder_;
};

}  // namespace zelvo::apps::media
