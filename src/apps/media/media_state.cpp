/*
 * Keeps the media queue and the media state: which files are selected, which output folder is
 * chosen, and how a planned batch is run. A batch is added by `enqueue`, and `start_batch` then
 * checks its plan, obtains the work ticket and the disk reservation, marks it running, runs the
 * plan and records the report. Queue entries are touched only under the queue's lock, and callers
 * get copies; the stop flag is the one thing a run and the queue share. Errors from the stores are
 * wrapped into MediaError with the original nested inside. The constructor loads the stored output
 * folder through `environment_` and `output_folder_file_`, so both must be declared before
 * `output_folder_` in the class.
 */
#include "apps/media/media_state.hpp"

#include <algorithm>
#include <utility>

#include "apps/media/media.hpp"
#include "core/clock.hpp"
#include "core/documents.hpp"
#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write_text.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

using Code = MediaError::Code;

[[nodiscard]] MediaError state_unavailable() { return MediaError::of(Code::StateUnavailable); }
[[nodiscard]] MediaError job_not_found() { return MediaError::of(Code::JobNotFound); }

// Keeps the inner error whole beside the media code, so a caller can still tell the exact cause.
// The four wrappers below fix which code goes with which error type.
template <typename Nested>
[[nodiscard]] MediaError nested(Code code, Nested error) {
    return MediaError{.code = code, .nested = std::move(error)};
}
[[nodiscard]] MediaError handle_refused(HandleError error) { return nested(Code::HandleRefused, std::move(error)); }
[[nodiscard]] MediaError picker_refused(PickerError error) { return nested(Code::PickerRefused, std::move(error)); }
[[nodiscard]] MediaError plan_refused(PlanError error) { return nested(Code::PlanRefused, std::move(error)); }
[[nodiscard]] MediaError work_refused(app_work::WorkError error) { return nested(Code::WorkRefused, std::move(error)); }

// The stored output folder: {"schemaVersion":1,"folderHex":"<the path's bytes>"}, its bytes in
// hexadecimal so that any name the file system allows comes back exactly.
constexpr std::uint64_t max_output_folder_file_bytes = 16384;
// A file with any other number is treated as if no folder were stored, so raising this makes
// existing choices be forgotten unless the reader learns the older form.
constexpr std::uint64_t output_folder_schema = 1;

struct StoredOutputFolder {
    std::uint64_t schema_version = output_folder_schema;
    std::string folder_hex;
};

constexpr auto json_record(json::For<StoredOutputFolder>) {
    using json::field;
    using S = StoredOutputFolder;
    return json::record("StoredOutputFolder", field("schemaVersion", &S::schema_version),
                        field("folderHex", &S::folder_hex));
}

// The error_code overload keeps is_directory from throwing; a folder that cannot be examined
// counts as not choosable. `set_output_folder` makes the same two checks one by one, because it
// has to report which of them failed.
[[nodiscard]] bool folder_may_be_chosen(const std::filesystem::path& folder, const platform::Environment& environment) {
    std::error_code error;
    return check_picked_path(folder, environment).has_value() && std::filesystem::is_directory(folder, error);
}

// The folder stored at `file`; none when there is none, or it cannot be read, or it is no
// longer a folder that could be chosen.
[[nodiscard]] std::optional<std::filesystem::path> stored_output_folder(const std::filesystem::path& file,
                                                                        const platform::Environment& environment) {
    // Hexadecimal takes two characters per byte, so a path of 4096 bytes needs 8192 characters and
    // still fits the limit together with the keys.
    const auto bytes = read_limited(file, max_output_folder_file_bytes);
    if (!bytes) return std::nullopt;
    const auto stored = json::read_text<StoredOutputFolder>(*bytes);
    if (!stored || stored->schema_version != output_folder_schema) return std::nullopt;
    // For example "2f746d70" decodes to the four bytes of "/tmp".
    const auto path_bytes = decode_hex(stored->folder_hex);
    if (!path_bytes) return std::nullopt;
    std::filesystem::path folder(std::string(path_bytes->begin(), path_bytes->end()));
    // Checked again on loading, since the folder may have been removed or replaced after it was
    // stored.
    if (!folder_may_be_chosen(folder, environment)) return std::nullopt;
    return folder;
}

[[nodiscard]] MediaResult<void> store_output_folder(const std::filesystem::path& file,
                                                    const std::filesystem::path& folder) {
    // Binds only where the native path type is a narrow string, as on POSIX systems. The bytes are
    // taken unconverted, which the exact round trip depends on.
    const std::string& native = folder.native();
    const StoredOutputFolder stored{
        .folder_hex = hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(native.data()), native.size()))};
    const auto not_stored = [](const std::string& reason) {
        return std::unexpected(MediaError::of(
            Code::NotPossible, render(Message::key("backend.media.main.outputFolderNotStored", {{"error", reason}}))));
    };
    const auto text = json::to_text(stored);
    if (!text) return not_stored(text.error());
    if (auto written = write_file_atomically(file.parent_path(), file, *text); !written)
        return not_stored(written.error().code.message());
    return {};
}

}  // namespace

// ---- the queue ----

MediaBatchView MediaQueue::Batch::view() const {
    // Copies everything out, so the view stays valid after the lock is released and the batch
    // changes or is dropped. `stopping` is derived, not stored: it shows only while the batch is
    // running, even if the flag was set earlier.
    return MediaBatchView{.report = report,
                          .batch_id = batch_id,
                          .plan_id = plan_id,
                          .revision = revision,
                          .item_count = item_count,
                          .stopping = state == BatchState::Running && stop->load(),
                          .kind = kind,
                          .state = state};
}

// Runs `change` on the batch under the lock: StateUnavailable when poisoned, JobNotFound
// when the id is not in the queue.
template <typename Change>
auto MediaQueue::with_batch(std::uint64_t batch_id, Change change) const -> decltype(change(std::declval<Batch&>())) {
    // The lock is held until `change` has returned, so `change` must not call the queue again and
    // must return copies, never references into the batch. The callers spell out their lambda's
    // return type because this function's own result type is taken from it.
    auto batches = batches_.lock();
    if (!batches) return std::unexpected(state_unavailable());
    for (Batch& batch : **batches)
        if (batch.batch_id == batch_id) return change(batch);
    return std::unexpected(job_not_found());
}

// Adding, trimming and reading back happen under one lock, so no other caller sees the queue above
// its limit.
MediaResult<MediaBatchView> MediaQueue::enqueue(std::uint64_t plan_id, std::uint64_t revision, BatchKind kind,
                                                std::uint64_t item_count) {
    auto batches = batches_.lock();
    if (!batches) return std::unexpected(state_unavailable());
    // fetch_add returns the value before the increment, so each batch gets a fresh number. An id
    // whose batch has been dropped is not handed out again and leads to JobNotFound instead of to
    // a different batch.
    const std::uint64_t id = next_id_.fetch_add(1);
    (*batches)->push_back(
        Batch{.batch_id = id, .plan_id = plan_id, .revision = revision, .item_count = item_count, .kind = kind});
    // New batches go to the back, so the first one found that is not running is the oldest such.
    // With a limit of 3 and the queue running, finished, prepared, adding a fourth drops the
    // finished one. A prepared batch can be dropped in the same way.
    while ((*batches)->size() > max_batches) {
        const auto idle =
            std::ranges::find_if(**batches, [](const Batch& b) { return b.state != BatchState::Running; });
        (*batches)->erase(idle);  // the new batch is never running, so one is always found
    }
    // Looked up again by id because erasing may have moved the elements. If every other batch is
    // running, the new one itself was dropped, and the caller gets JobNotFound.
    for (const Batch& batch : **batches)
        if (batch.batch_id == id) return batch.view();
    return std::unexpected(job_not_found());
}

MediaResult<MediaBatchView> MediaQueue::snapshot(std::uint64_t batch_id) const {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<MediaBatchView> { return batch.view(); });
}

// Testing and changing the state under one lock means that of two simultaneous starts only one
// gets the flag; the other gets JobRunning. The returned flag is the one `request_stop` sets,
// which is how a stop reaches the run.
MediaResult<StopFlag> MediaQueue::mark_running(std::uint64_t batch_id) {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<StopFlag> {
        if (batch.state == BatchState::Finished) return std::unexpected(MediaError::of(Code::JobFinished));
        if (batch.state == BatchState::Running) return std::unexpected(MediaError::of(Code::JobRunning));
        batch.state = BatchState::Running;
        return batch.stop;
    });
}

MediaResult<StopFlag> MediaQueue::stop_flag(std::uint64_t batch_id) const {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<StopFlag> { return batch.stop; });
}

// Undoes `mark_running` after a run that gave no report. A batch in another state is left as it is
// and simply viewed.
MediaResult<MediaBatchView> MediaQueue::return_to_prepared(std::uint64_t batch_id) {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<MediaBatchView> {
        if (batch.state == BatchState::Running) batch.state = BatchState::Prepared;
        return batch.view();
    });
}

MediaResult<void> MediaQueue::set_operation_kind(std::uint64_t batch_id, std::size_t kind) {
    return with_batch(batch_id, [kind](Batch& batch) -> MediaResult<void> {
        batch.operation_kind = kind;
        return {};
    });
}

// The outer result reports a missing batch or an unusable queue; the inner optional is empty when
// the batch has no kind recorded.
MediaResult<std::optional<std::size_t>> MediaQueue::operation_kind(std::uint64_t batch_id) const {
    return with_batch(batch_id,
                      [](Batch& batch) -> MediaResult<std::optional<std::size_t>> { return batch.operation_kind; });
}

// Only asks: the state stays as it is until the run notices the flag and ends. The returned view
// already shows `stopping` if the batch is running.
MediaResult<MediaBatchView> MediaQueue::request_stop(std::uint64_t batch_id) {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<MediaBatchView> {
        batch.stop->store(true);
        return batch.view();
    });
}

// State and report change together under the lock, so a view never shows this batch finished with
// its report still to come.
MediaResult<MediaBatchView> MediaQueue::finish(std::uint64_t batch_id, PlanRunReport report) {
    return with_batch(batch_id, [&report](Batch& batch) -> MediaResult<MediaBatchView> {
        batch.state = BatchState::Finished;
        batch.report = std::move(report);
        return batch.view();
    });
}

// Refused while running, because the run still uses the entry and will report to it. The discarded
// entry stays in the list until `enqueue` trims it away.
MediaResult<MediaBatchView> MediaQueue::discard(std::uint64_t batch_id) {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<MediaBatchView> {
        if (batch.state == BatchState::Running) return std::unexpected(MediaError::of(Code::JobRunning));
        batch.state = BatchState::Discarded;
        return batch.view();
    });
}

MediaResult<std::vector<MediaBatchView>> MediaQueue::list() const {
    auto batches = batches_.lock();
    if (!batches) return std::unexpected(state_unavailable());
    std::vector<MediaBatchView> views;
    views.reserve((*batches)->size());
    for (const Batch& batch : **batches) views.push_back(batch.view());
    return views;
}

// A batch without a report gives an empty list, just like one whose items all succeeded, so the
// state is needed to tell them apart. With items 1, 2 and 3 of which 2 and 3 failed, the result is
// 2, 3.
MediaResult<std::vector<std::uint64_t>> MediaQueue::failed_items(std::uint64_t batch_id) const {
    return with_batch(batch_id, [](Batch& batch) -> MediaResult<std::vector<std::uint64_t>> {
        std::vector<std::uint64_t> failed;
        if (batch.report)
            for (const ItemOutcome& item : batch.report->items)
                if (item.outcome == OutcomeKind::Failed) failed.push_back(item.item_id);
        return failed;
    });
}

// Returns how many batches were told to stop, including those already stopping. It does not wait
// for them to end.
MediaResult<std::size_t> MediaQueue::stop_running_batches() {
    auto batches = batches_.lock();
    if (!batches) return std::unexpected(state_unavailable());
    std::size_t running = 0;
    for (Batch& batch : **batches) {
        if (batch.state != BatchState::Running) continue;
        batch.stop->store(true);
        ++running;
    }
    return running;
}

// ---- the state ----

MediaState::MediaState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
                       std::shared_ptr<const platform::Environment> environment)
    : store_(data_folder, app_work::AppId::Media, {"presets", "recent_profiles"}),
      staging_folder_(data_folder / "apps" / "media" / "staging"),
      handles_(std::make_shared<HandleStore>(std::make_shared<MonotonicClock>())),
      queue_(std::make_shared<MediaQueue>()),
      work_(std::move(work)),
      disk_leases_(device_leases::DeviceLeaseCoordinator::create()),
      environment_(std::move(environment)),
      output_folder_file_(data_folder / "apps" / "media" / "output-folder.json"),
      output_folder_(stored_output_folder(output_folder_file_, *environment_)) {}

// Turns picked files into handles of a new selection. The folders around the files become the
// allowed roots: /a/x.png, /a/y.png and /b/z.png give /a and /b. A path without a parent or a file
// name adds no root.
MediaResult<PickedItems> MediaState::adopt_picked_files(std::vector<std::filesystem::path> files) {
    std::vector<std::filesystem::path> parents;
    for (const auto& file : files)
        if (file.has_parent_path() && file.has_filename()) parents.push_back(file.parent_path());
    // Sorting comes first because unique removes only neighbouring duplicates.
    std::ranges::sort(parents);
    parents.erase(std::ranges::unique(parents).begin(), parents.end());
    auto roots = validate_picked_roots(std::move(parents), *environment_);
    if (!roots) return std::unexpected(picker_refused(std::move(roots.error())));
    // Renewed only after the roots were accepted, so a refused folder leaves the current selection
    // standing, and before the handles are issued, so that they belong to the new generation.
    const auto generation = handles_->renew_selection(app_work::AppId::Media);
    if (!generation) return std::unexpected(handle_refused(generation.error()));
    {
        auto held = roots_.lock();
        if (!held) return std::unexpected(state_unavailable());
        **held = *roots;
    }
    auto items = issue_picked_file_handles(*handles_, app_work::AppId::Media, HandleKind::File, *roots,
                                           std::move(files), *environment_);
    if (!items) return std::unexpected(picker_refused(std::move(items.error())));
    // The answer never carries a revision below the new generation: with 0 on the items and
    // generation 5, the caller gets 5, the number `check_selection` compares with.
    items->revision = std::max(items->revision, *generation);
    return std::move(*items);
}

MediaResult<std::string> MediaState::set_output_folder(const std::filesystem::path& folder) {
    if (auto checked = check_picked_path(folder, *environment_); !checked)
        return std::unexpected(picker_refused(std::move(checked.error())));
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::unexpected(
            MediaError::of(Code::NotPossible, render(Message::key("backend.media.main.chosenFolderNoLonger"))));
    std::string label = path_display_name(folder);
    // Locked before the file is written, so two callers cannot leave one folder on disk and
    // another in memory. If storing fails, the function returns here and the earlier choice stays
    // in force.
    auto slot = output_folder_.lock();
    if (!slot) return std::unexpected(state_unavailable());
    TRY_VOID(store_output_folder(output_folder_file_, folder));
    **slot = folder;
    return label;
}

MediaResult<std::optional<std::filesystem::path>> MediaState::chosen_output_folder() const {
    auto slot = output_folder_.lock();
    if (!slot) return std::unexpected(state_unavailable());
    return **slot;
}

MediaResult<std::optional<std::string>> MediaState::output_folder_label() const {
    // Works on a copy, so the lock is already released while the name is made.
    const auto folder = TRY(chosen_output_folder());
    if (!folder) return std::nullopt;
    return path_display_name(*folder);
}

MediaResult<void> MediaState::check_selection(std::uint64_t revision) const {
    const auto current = handles_->current_generation(app_work::AppId::Media);
    if (!current)
        return std::unexpected(MediaError{.code = MediaError::Code::HandleRefused, .nested = current.error()});
    // Only an exact match passes, so with generation 5 a revision of 4 is refused. The error
    // carries both numbers.
    if (*current == revision) return {};
    return std::unexpected(MediaError{
        .code = MediaError::Code::HandleRefused,
        .nested = HandleError{.code = HandleError::Code::EarlierSelection, .issued = revision, .current = *current}});
}

MediaResult<std::vector<std::filesystem::path>> MediaState::resolve_file_tokens(
    std::span<const std::string> tokens) const {
    auto targets = handles_->resolve_all(tokens, app_work::AppId::Media, HandleKind::File);
    if (!targets) return std::unexpected(handle_refused(targets.error()));
    std::vector<std::filesystem::path> paths;
    // Targets that are not paths are left out, so the result can be shorter than `tokens` and
    // should not be matched to them by position.
    for (auto& target : *targets)
        if (auto* path = std::get_if<std::filesystem::path>(&target)) paths.push_back(std::move(*path));
    return paths;
}

MediaResult<PlanRunReport> MediaState::start_batch(std::uint64_t batch_id, std::uint64_t revision,
                                                   PlanExecutor& executor) {
    // A snapshot may be out of date at once; it serves for the early answer and the plan's id. The
    // binding check is the one in `mark_running`.
    const MediaBatchView batch = TRY(queue_->snapshot(batch_id));
    // Refused before the disk reservation: the lease's owner is the batch, so a second
    // start of the same batch would be granted the lease its first run holds.
    if (batch.state == BatchState::Running) return std::unexpected(MediaError::of(Code::JobRunning));
    auto header = plans_.check(batch.plan_id, revision);
    if (!header) return std::unexpected(plan_refused(header.error()));
    return run_prepared_batch(batch_id, *header, executor);
}

MediaResult<PlanRunReport> MediaState::run_prepared_batch(std::uint64_t batch_id, const PlanHeader& plan,
                                                          PlanExecutor& executor) {
    auto ticket = work_->begin(app_work::AppId::Media, app_work::AppWorkKind::FileBatch);
    if (!ticket) return std::unexpected(work_refused(std::move(ticket.error())));
    // Named so that it lives to the end of the function and covers every early return. Locals are
    // destroyed in reverse order, so the reservation below goes before this guard.
    const app_work::WorkTicketGuard work_entry(*ticket, work_);
    auto reservation =
        app_work::reserve_disk_access(disk_leases_, media_descriptor.id, "batch-" + std::to_string(batch_id),
                                      app_work::storage_endpoint_for_path(staging_folder_));
    if (!reservation) return std::unexpected(work_refused(std::move(reservation.error())));
    // Comes after the ticket and the reservation, so a refusal of either leaves the batch's state
    // untouched and it can be started again.
    const StopFlag stop = TRY(queue_->mark_running(batch_id));
    // Runs without holding the queue's lock, which lets `request_stop` and `list` work in the
    // meantime.
    auto report = plans_.run(PlanConfirmation{plan.id, plan.revision, plan.app}, staging_folder_, executor, *stop);
    if (!report) {
        (void)queue_->return_to_prepared(batch_id);  // a poisoned queue has its own answer on the next use
        return std::unexpected(plan_refused(report.error()));
    }
    // The queue receives its own copy, because the report is still needed for the return value.
    TRY(queue_->finish(batch_id, *report));
    return std::move(*report);
}

}  // namespace zelvo::apps::media
