// The files state's operations: starting a confirmed plan on its `zelvo-files-batch` thread,
// the thread's run and its history entry, status and cancel.
#include <algorithm>
#include <memory>
#include <set>
#include <system_error>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "apps/files/files_records.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/history.hpp"
#include "apps/files/inside_roots.hpp"
#include "apps/files/rename_engine.hpp"
#include "apps/files/staging_folder.hpp"
#include "apps/files/transfer.hpp"
#include "apps/files/zip_archive.hpp"
#include "core/eviction.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

// What a caller gets when a lock is poisoned, be it the operation table's or an operation's own
// progress.
std::string internal_state_text() { return i18n::translate("backend.files.main.zelvoInternalStateHas"); }

// An undo is recorded as a rename, so that its own moves can be taken back in turn.
HistoryKind history_kind_of(const PlanKind& kind) {
    // A kind added to PlanKind needs its own branch here and in item_action_of: the last branch
    // takes whatever is not named before it as a rename, with no compile error.
    return std::visit(
        [](const auto& plan) {
            using Kind = std::decay_t<decltype(plan)>;
            if constexpr (std::is_same_v<Kind, TransferPlan>)
                return plan.mode == TransferMode::Move ? HistoryKind::Move : HistoryKind::Copy;
            else if constexpr (std::is_same_v<Kind, CompressPlan>) return HistoryKind::Compress;
            else if constexpr (std::is_same_v<Kind, ExtractPlan>) return HistoryKind::Extract;
            else if constexpr (std::is_same_v<Kind, RecyclePlan>) return HistoryKind::Recycle;
            else return HistoryKind::Rename;
        },
        kind);
}

// A transfer reaches its folders through `folders`, the run's InsideRoots' own.
std::unique_ptr<PlanExecutor> item_action_of(const PlanKind& kind, platform::Trash& trash,
                                             const std::vector<std::filesystem::path>& roots, RunWatch watch,
                                             KeptFolders& folders) {
    // The explicit return type lets the branches make different workers, since std::visit needs
    // one type from all of them. Recycle, undo and rename get no `watch`, so a cancel acts on
    // their runs through the flag handed to plans.run.
    return std::visit(
        [&trash, &roots, watch, &folders](const auto& plan) -> std::unique_ptr<PlanExecutor> {
            using Kind = std::decay_t<decltype(plan)>;
            if constexpr (std::is_same_v<Kind, TransferPlan>)
                return std::make_unique<TransferWorker>(roots, plan.mode, plan.cross_volume, plan.policy,
                                                        plan.from_watch ? RuleFolder::MayBeMade : RuleFolder::MustExist,
                                                        watch, &folders);
            else if constexpr (std::is_same_v<Kind, CompressPlan>)
                return std::make_unique<CompressWorker>(plan.files, plan.base_folder, watch);
            else if constexpr (std::is_same_v<Kind, ExtractPlan>)
                return std::make_unique<ExtractWorker>(plan.archive, plan.reviewed, plan.overwrite, roots, watch);
            else if constexpr (std::is_same_v<Kind, RecyclePlan>) return std::make_unique<RecycleWorker>(trash, roots);
            else if constexpr (std::is_same_v<Kind, UndoPlan>) return std::make_unique<UndoAction>(roots);
            else return std::make_unique<RenameAction>(roots);
        },
        kind);
}

// The files a plan reads besides its items' sources: a compress plan's.
std::vector<std::filesystem::path> extra_sources_of(const PlanKind& kind) {
    // InsideRoots checks these besides the item's own source, so a file that a compress plan reads
    // without naming it as a source is held to the base folders too.
    if (const auto* compress = std::get_if<CompressPlan>(&kind)) return compress->files;
    return {};
}

// One record per item the run did, in plan order, with what now stands at its destination.
std::vector<MoveRecord> moves_of(const Plan& plan, const PlanRunReport& report) {
    // The ids are gathered first so that the walk below follows the plan and not the report: with
    // plan items 1, 2, 3 and a report that has 3 and 1 done, the records come out as 1, 3.
    std::set<std::uint64_t> done;
    for (const ItemOutcome& outcome : report.items)
        if (outcome.outcome == OutcomeKind::Done) done.insert(outcome.item_id);
    std::vector<MoveRecord> moves;
    for (const PlanItem& item : plan.items) {
        if (!done.contains(item.id) || !item.source || !item.destination) continue;
        // Read after the run, so size and time are those of the file as it stands now, not those
        // the plan expected. When it cannot be read the record is still kept, with 0 bytes and no
        // time.
        const auto now = read_file_identity(*item.destination);
        moves.push_back(MoveRecord{.from = utf8_lossy(item.source->native()),
                                   .to = utf8_lossy(item.destination->native()),
                                   .bytes = now ? now->bytes : 0,
                                   .modified_ms = now ? now->modified_ms : std::nullopt});
    }
    return moves;
}

// all_of is true for an empty range, so the first test is what keeps a run that reported no items
// from counting as complete.
bool every_item_done(const PlanRunReport& report) {
    return !report.items.empty() && std::ranges::all_of(report.items, [](const ItemOutcome& outcome) {
        return outcome.outcome == OutcomeKind::Done;
    });
}

// Everything one batch thread needs; it shares nothing with the state but the operation.
struct BatchRun {
    PlanStore plans;
    PlanHeader header;
    std::vector<std::filesystem::path> roots;  // as they were when the run started
    // Held by pointer so that operator() can let go of it before the run object itself ends; it
    // also makes BatchRun move-only.
    std::unique_ptr<StagingFolder> staging;
    PlanKind kind;
    Plan plan;
    std::shared_ptr<app_work::AppWorkPort> work_port;
    app_work::WorkTicket ticket;
    std::shared_ptr<OperationState> operation;
    std::shared_ptr<FolderWatch> watch;  // with a plan from a watch's event only
    std::uint64_t history_id = 0;
    RecordStore store;
    std::shared_ptr<platform::Trash> trash;

    // The event to answer, or nothing when the plan did not come from a watch or no watch was
    // found for it at the start. settle then tells no one.
    [[nodiscard]] std::optional<std::uint64_t> watch_event() const {
        const auto* transfer = std::get_if<TransferPlan>(&kind);
        if (!watch || !transfer || !transfer->from_watch) return std::nullopt;
        return transfer->watcher_event_id;
    }

    // Stores how the run ended, the watch told and the history written first, so that a
    // finished status always finds them.
    void settle(std::expected<PlanRunReport, PlanError> outcome) {
        // Held to the end of settle, so a status call waits and sees the report, the failure and
        // `finished` change together. make_room_for_an_operation and cancel_operation take this
        // lock while holding the table's, so nothing called from here may take the table's lock:
        // the two orders could deadlock.
        auto progress = operation->progress.lock();
        if (!progress) return;  // nothing is kept, nothing reported
        const auto event = watch_event();
        // An error here means the run as a whole gave no report: the text goes to both the watch
        // and the status, and no history entry is written. Items that failed one by one arrive in
        // a report instead, through the branch below.
        if (!outcome) {
            std::string failure = render(outcome.error().message());
            if (event) watch->report_event_outcome(*event, std::unexpected(failure));
            (*progress)->failure = std::move(failure);
        } else {
            if (event) {
                std::expected<void, std::string> told;
                // The watch is told of success only when every item is done. With 2 of 3 done it
                // gets a failure, while the status still carries the full report.
                if (!every_item_done(*outcome))
                    told = std::unexpected(i18n::translate("backend.files.main.operationFinishedWithoutCompleting"));
                watch->report_event_outcome(*event, std::move(told));
            }
            // The entry is built while `outcome` still holds its items; the report is moved into
            // the progress only after that.
            const HistoryKind history_kind = history_kind_of(kind);
            HistoryEntry entry =
                build_history_entry(history_id, history_kind, now_unix_ms(), outcome->items, moves_of(plan, *outcome));
            // The run stands without its entry, but says it cannot be undone from the history.
            if (!append_history_entry(store, std::move(entry)))
                (*progress)->failure = i18n::translate("backend.files.main.historyEntryNotSaved");
            (*progress)->report = std::move(*outcome);
        }
        (*progress)->finished = true;
    }

    void operator()() {
        // The lambda's scope ends the executors and the kept folders before the staging folder is
        // released. `folders` is declared first, and so destroyed last, because both the action
        // and `inside` hold a pointer or reference to it.
        auto outcome = [&] {
            KeptFolders folders;
            auto action = item_action_of(kind, *trash, roots,
                                         RunWatch{RunStop(operation->cancel), &operation->bytes_done}, folders);
            InsideRoots inside(*action, roots, extra_sources_of(kind), &folders);
            return plans.run(PlanConfirmation{header.id, header.revision, header.app}, staging->temp_folder(), inside,
                             operation->cancel);
        }();
        staging.reset();  // gone before the run reports its end
        settle(std::move(outcome));
        (void)work_port->finish(ticket);
    }
};

// Everything one comparison thread needs; it shares nothing with the state but the operation.
struct CompareRun {
    UniqueFd left;
    UniqueFd right;
    CompareSides sides;
    CompareMode mode = CompareMode::Quick;
    std::shared_ptr<app_work::AppWorkPort> work_port;
    app_work::WorkTicket ticket;
    std::shared_ptr<OperationState> operation;

    void operator()() {
        // The counters belong to the operation, which this run's shared_ptr keeps alive, so they
        // can be read by status_of during the comparison and stay valid even if the table lets the
        // operation go.
        const CompareWatch watch{.run = {RunStop(operation->cancel), &operation->bytes_done},
                                 .files_done = &operation->files_done};
        CompareReport report = compare_listed(left, right, sides, mode, watch);
        if (auto progress = operation->progress.lock()) {
            (*progress)->comparison = std::move(report);
            (*progress)->finished = true;
        }
        (void)work_port->finish(ticket);
    }
};

// The caller holds the progress lock; the counters are atomics that the thread may still be
// raising. `done` follows files_done until a report gives the item count. The bytes are capped
// because a run can handle more than was planned: 1040 of 1000 shows as 1000. A cancel that
// arrives after the end sets the flag, but `stopping` stays false.
OperationStatus status_of(const OperationState& operation, const OperationProgress& progress) {
    return OperationStatus{.operation_id = operation.id,
                           .plan_id = operation.plan_id,
                           .label = std::string(operation_label),
                           .running = !progress.finished,
                           .stopping = !progress.finished && operation.cancel.load(),
                           .done = progress.report ? progress.report->items.size() : operation.files_done.load(),
                           .total = operation.total,
                           .bytes_done = std::min(operation.bytes_done.load(), operation.bytes_total),
                           .bytes_total = operation.bytes_total,
                           .report = progress.report,
                           .comparison = progress.comparison,
                           .failure = progress.failure};
}

// Drops finished operations until one more fits within kept_operations (a running one, or
// one whose lock is poisoned, counts but stays).
void make_room_for_an_operation(FilesData& data) {
    // The id stands in for the time of last use, so older operations go first. Each progress lock
    // is released at the end of its loop turn, before the erase below can destroy the operation
    // that owns it.
    std::vector<KeptEntry> entries;
    for (const auto& [id, operation] : data.operations) {
        const auto progress = operation->progress.lock();
        entries.push_back(
            KeptEntry{.id = id, .last_used = id, .bytes = 0, .evictable = progress && (*progress)->finished});
    }
    // One below the limit leaves the slot that enter_operation fills next. Only the count decides,
    // as the entries weigh 0 bytes. If too few have finished, the table grows past the limit
    // rather than lose a running operation.
    const KeepBounds room_for_one{.max_count = kept_operations - 1, .max_bytes = UINT64_MAX};
    for (const std::uint64_t id : least_recent_beyond(std::move(entries), room_for_one)) data.operations.erase(id);
}

// Drops the comparisons that have ended: each holds up to max_compared_names rows, and the
// page reads only the newest.
void drop_ended_comparisons(FilesData& data) {
    // A batch never sets `comparison`, so batches stay whether finished or not, and so does a
    // comparison still running.
    std::erase_if(data.operations, [](const auto& entry) {
        const auto progress = entry.second->progress.lock();
        return progress && (*progress)->finished && (*progress)->comparison.has_value();
    });
}

// Makes room for the operation and enters it into the table (a comparison after dropping the
// ended ones); false when the lock is poisoned.
bool enter_operation(Poisonable<FilesData>& data, const std::shared_ptr<OperationState>& operation,
                     bool comparison = false) {
    // Both clean-ups and the insertion happen under one lock, so no other start can take the freed
    // slot in between. On false the caller still owns its ticket and must finish it.
    auto guard = data.lock();
    if (!guard) return false;
    if (comparison) drop_ended_comparisons(**guard);
    make_room_for_an_operation(**guard);
    (*guard)->operations.emplace(operation->id, operation);
    return true;
}

// Starts the operation's thread; the ticket is finished when it cannot be started.
template <class Run>
std::expected<void, std::string> run_detached(app_work::AppWorkPort& work_port, const app_work::WorkTicket& ticket,
                                              std::string_view role, Run run) {
    // Nobody joins the thread; it reports through its OperationState. When the start throws, the
    // run never gets to finish its ticket, so that is done here, and the resources the run owns go
    // with it.
    try {
        start_named_thread("files", role, std::move(run)).detach();
    } catch (const std::system_error&) {
        (void)work_port.finish(ticket);
        return std::unexpected(i18n::translate("backend.files.main.couldNotStartOperation"));
    }
    return {};
}

}  // namespace

// Whatever can be refused without a ticket is settled first: the plan, its revision, the staging
// folder. Up to there a plain return is enough, as the staging folder is owned by a local and goes
// with it.
std::expected<OperationStatus, std::string> FilesState::start_operation(PlanStore& plans, std::uint64_t plan_id,
                                                                        std::uint64_t revision,
                                                                        const std::filesystem::path& destination) {
    const auto start = TRY(begin_start(StartKind::Operation));
    auto current_roots = TRY(roots());
    PlanKind kind;
    {
        // The block ends the table's lock early and `kind` is a copy, so the slower steps run
        // without it and enter_operation can take it again.
        auto data = TRY(lock());
        const auto found = data->plans.find(plan_id);
        if (found == data->plans.end()) return std::unexpected(i18n::translate("backend.files.main.thisPlanIsNo"));
        kind = found->second;
    }
    std::shared_ptr<FolderWatch> watch;
    if (const auto* transfer = std::get_if<TransferPlan>(&kind); transfer && transfer->from_watch)
        watch = find_watch(transfer->watch_id);
    auto header = plans.check(plan_id, revision);
    if (!header) return std::unexpected(render(header.error().message()));
    auto plan = plans.get(plan_id);
    if (!plan) return std::unexpected(render(plan.error().message()));
    auto staging = StagingFolder::open(current_roots, destination, started_);
    if (!staging) return std::unexpected(staging.error().message());
    // From here on the ticket has to be finished exactly once: below when the table refuses the
    // operation, by run_detached when no thread starts, otherwise by the thread as its last step.
    auto ticket = work_port_->begin(app_work::AppId::Files, app_work::AppWorkKind::FileBatch);
    if (!ticket) return std::unexpected(render(ticket.error().message()));

    auto operation = std::make_shared<OperationState>();
    operation->id = take_operation_id();
    operation->plan_id = plan_id;
    operation->total = plan->items.size();
    // Summed before enter_operation makes the operation visible to other threads, so these plain
    // fields need no lock and do not change afterwards.
    for (const PlanItem& item : plan->items) operation->bytes_total += item.bytes;
    if (!enter_operation(data_, operation)) {
        (void)work_port_->finish(*ticket);
        return std::unexpected(internal_state_text());
    }
    // `operation` is copied, not moved, as its id is needed for the status below; the roots,
    // staging folder and plan are handed over for good.
    BatchRun run{.plans = plans,
                 .header = *header,
                 .roots = std::move(current_roots),
                 .staging = std::move(*staging),
                 .kind = std::move(kind),
                 .plan = std::move(*plan),
                 .work_port = work_port_,
                 .ticket = *ticket,
                 .operation = operation,
                 .watch = std::move(watch),
                 .history_id = take_history_id(),
                 .store = store_,
                 .trash = trash_};
    TRY_VOID(run_detached(*work_port_, *ticket, "batch", std::move(run)));
    // A short run may be over by now, so the first status can already be a finished one.
    return operation_status(operation->id);
}

// Takes over both descriptors and keeps them open for as long as the thread's run. The two sides
// are listed here on the caller's thread, before the ticket, so the thread starts from a fixed
// listing.
std::expected<OperationStatus, std::string> FilesState::start_compare(UniqueFd left, UniqueFd right, CompareMode mode) {
    const auto start = TRY(begin_start(StartKind::Operation));
    CompareSides sides = list_compare_sides(left, right);
    // Only a verified comparison counts its work ahead; a quick one reports the totals of an empty
    // CompareWork.
    const CompareWork work = mode == CompareMode::Verified ? verified_work(sides) : CompareWork{};
    auto ticket = work_port_->begin(app_work::AppId::Files, app_work::AppWorkKind::Scan);
    if (!ticket) return std::unexpected(render(ticket.error().message()));
    auto operation = std::make_shared<OperationState>();
    operation->id = take_operation_id();
    operation->total = work.files;
    operation->bytes_total = work.bytes;
    if (!enter_operation(data_, operation, true)) {
        (void)work_port_->finish(*ticket);
        return std::unexpected(internal_state_text());
    }
    CompareRun run{.left = std::move(left),
                   .right = std::move(right),
                   .sides = std::move(sides),
                   .mode = mode,
                   .work_port = work_port_,
                   .ticket = *ticket,
                   .operation = operation};
    TRY_VOID(run_detached(*work_port_, *ticket, "compare", std::move(run)));
    return operation_status(operation->id);
}

// Returns shared ownership, so the caller can go on after the table's lock is released even if the
// entry is dropped meanwhile.
std::expected<std::shared_ptr<OperationState>, std::string> FilesState::find_operation(std::uint64_t operation_id) {
    auto data = TRY(lock());
    const auto found = data->operations.find(operation_id);
    if (found == data->operations.end())
        return std::unexpected(i18n::translate("backend.files.main.thisOperationNoLonger"));
    return found->second;
}

std::expected<OperationStatus, std::string> FilesState::operation_status(std::uint64_t operation_id) {
    const auto operation = TRY(find_operation(operation_id));
    // While a batch is in settle this waits for the history to be written.
    auto progress = operation->progress.lock();
    if (!progress) return std::unexpected(internal_state_text());
    return status_of(*operation, **progress);
}

std::expected<OperationStatus, std::string> FilesState::cancel_operation(std::uint64_t operation_id) {
    {
        // Only raises the flag and does not wait for the thread, so the status returned usually
        // still says running and stopping. The block releases both locks before operation_status
        // takes them again.
        auto data = TRY(lock());
        const auto found = data->operations.find(operation_id);
        if (found == data->operations.end())
            return std::unexpected(i18n::translate("backend.files.main.thisOperationNoLonger"));
        const auto progress = found->second->progress.lock();
        if (!progress) return std::unexpected(internal_state_text());
        found->second->cancel.store(true);
    }
    return operation_status(operation_id);
}

}  // namespace zelvo::apps::files
