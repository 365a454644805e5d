#pragma once
// The files app's managed state: its record store, its handle on the apps' work port, the
// app data under one state lock (base folders, searches, prepared plans, operations,
// folder watches, closing), the id counters, and the start lock that serialises every
// start of work (choosing base folders, starting a search, a watch or an operation)
// against the others and against closing.
//
// Locks are taken in the order start lock, state lock, one operation's own lock; the state
// lock is held only for map lookups, inserts and flag changes, never across file work or
// thread creation, and no worker takes it. A poisoned lock makes every call that needs it
// fail with the app's internal-state text, for the rest of the run.
//
// Searches and operations are never waited for: each worker holds shared ownership of all
// it touches, and closing only sets their cancel flags. Folder watches are told to stop
// and, at shutdown, waited for until a deadline.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "apps/files/compare.hpp"
#include "apps/files/files_requests.hpp"
#include "apps/files/recycle.hpp"
#include "apps/files/search.hpp"
#include "apps/files/zip_archive.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "hub/refusal.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::platform {
class Environment;
class FolderChanges;
}  // namespace zelvo::platform

namespace zelvo::apps::files {

struct WatcherStatus;
struct WatcherEventList;

// ---- Prepared plans ----

// What a prepared plan of this app does when confirmed, one kind per preview.
struct RenamePlan {
    friend bool operator==(const RenamePlan&, const RenamePlan&) = default;
};
struct TransferPlan {
    bool from_watch = false;             // prepared from a folder watch's event
    std::uint64_t watch_id = 0;          // with from_watch only
    std::uint64_t watcher_event_id = 0;  // with from_watch only
    TransferMode mode = TransferMode::Copy;
    bool cross_volume = false;
    ConflictPolicy policy = ConflictPolicy::Skip;
    friend bool operator==(const TransferPlan&, const TransferPlan&) = default;
};
struct CompressPlan {
    std::vector<std::filesystem::path> files;  // what to pack
    std::filesystem::path base_folder;
    friend bool operator==(const CompressPlan&, const CompressPlan&) = default;
};
// Each extract item carries its own destination, so the plan keeps none; of the listing the
// preview showed it keeps only what the run reads by (the items hold the rest).
struct ExtractPlan {
    std::filesystem::path archive;
    ExtractWorker::ReviewedEntries reviewed;
    bool overwrite = false;
    friend bool operator==(const ExtractPlan&, const ExtractPlan&) = default;
};
struct RecyclePlan {
    friend bool operator==(const RecyclePlan&, const RecyclePlan&) = default;
};
// Undoing a history entry: its items are renames.
struct UndoPlan {
    friend bool operator==(const UndoPlan&, const UndoPlan&) = default;
};
using PlanKind = std::variant<RenamePlan, TransferPlan, CompressPlan, ExtractPlan, RecyclePlan, UndoPlan>;

// ---- Work the state keeps track of ----

// How an operation ended, set once by its worker under the operation's own lock. There is
// no progress per item: the report arrives whole when the run ends.
struct OperationProgress {
    std::optional<PlanRunReport> report;      // the run's report
    std::optional<CompareReport> comparison;  // a comparison's report, in place of a run's
    // The run as a whole failed, or (beside its report) its history entry was not stored: the text.
    std::optional<std::string> failure;
    bool finished = false;
};

// One operation of this run, shared by its worker and the state.
struct OperationState {
    std::uint64_t id = 0;
    std::uint64_t plan_id = 0;
    std::uint64_t total = 0;                   // the plan's items when started
    std::atomic<bool> cancel{false};           // read by the plan runner without a lock
    std::uint64_t bytes_total = 0;             // the plan's items' bytes when started
    std::atomic<std::uint64_t> bytes_done{0};  // counted by the workers as they copy and read
    std::atomic<std::uint64_t> files_done{0};  // a comparison's files read whole
    Poisonable<OperationProgress> progress;
};

// How many operations the table keeps: as one more starts, finished ones beyond this go,
// oldest first; a running one always stays.
inline constexpr std::uint64_t kept_operations = 64;

// Every operation's label, the same in every locale.
inline constexpr std::string_view operation_label = "Operação sobre ficheiros";

// What the operation commands answer.
struct OperationStatus {
    std::uint64_t operation_id = 0;
    std::uint64_t plan_id = 0;
    std::string label;
    bool running = false;
    bool stopping = false;   // asked to stop and still running
    std::uint64_t done = 0;  // the report's items, 0 until the run ended; a comparison's files read
    std::uint64_t total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;  // 0: the plan's size is not known
    std::optional<PlanRunReport> report;
    std::optional<CompareReport> comparison;
    std::optional<std::string> failure;
};
constexpr auto json_record(json::For<OperationStatus>) {
    using json::field;
    using S = OperationStatus;
    return json::record("OperationStatus", field("operationId", &S::operation_id), field("planId", &S::plan_id),
                        field("label", &S::label), field("running", &S::running), field("stopping", &S::stopping),
                        field("done", &S::done), field("total", &S::total), field("bytesDone", &S::bytes_done),
                        field("bytesTotal", &S::bytes_total), field("report", &S::report),
                        field("comparison", &S::comparison), field("failure", &S::failure));
}

// A running folder watch as the state sees it.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // Tells the watch's thread to stop; it ends on its own.
    virtual void request_stop() = 0;
    // How the operation started from the watch's event ended: completed (no text), or
    // failed with its text.
    virtual void report_event_outcome(std::uint64_t event_id, std::expected<void, std::string> outcome) = 0;
    // Waits at most `left` for the watch's thread to end; the watch's did-not-finish text
    // when it is still running then.
    [[nodiscard]] virtual std::expected<void, std::string> wait_for_thread(std::chrono::milliseconds left) = 0;
};

// Everything the state lock guards. Entries are never removed while the program runs, but
// for watches that finished and whose threads were joined, which the next watch start
// removes, the kinds of plans the plan store no longer holds, and finished searches and
// operations beyond the tables' bounds.
struct FilesData {
    std::optional<std::vector<std::filesystem::path>> roots;  // absent until chosen
    std::map<std::uint64_t, std::shared_ptr<SearchJob>> searches;
    std::uint64_t search_use_tick = 0;        // counts starts and lookups of searches
    std::map<std::uint64_t, PlanKind> plans;  // forgotten at the next preview once their plan is gone
    std::map<std::uint64_t, std::shared_ptr<OperationState>> operations;
    std::map<std::uint64_t, std::shared_ptr<FolderWatch>> watches;
    bool closing = false;  // set once by close, never cleared
};

// What a start is about; after closing, all but choosing base folders are refused.
enum class StartKind { Roots, Operation, Search, Watch };

// Refuses a request made for another selection than the files app's current one: the
// handle store's text, or "The selection has changed. Review the list before continuing."
[[nodiscard]] std::expected<void, hub::Refusal> check_selection_revision(const HandleStore& handles,
                                                                         std::uint64_t revision);
// The path a files handle of kind file / folder stands for, reached again from its base
// folder among `roots` with no link on the way or at it: the handle store's texts, "This
// item is not a file." / "This item is not a folder." for a target that is no path, or the
// listing's texts (the link text for a link met).
[[nodiscard]] std::expected<std::filesystem::path, hub::Refusal> resolve_file(
    const HandleStore& handles, std::span<const std::filesystem::path> roots, std::string_view token);
[[nodiscard]] std::expected<std::filesystem::path, hub::Refusal> resolve_folder(
    const HandleStore& handles, std::span<const std::filesystem::path> roots, std::string_view token);

// The files app's record store: its collections and limits.
[[nodiscard]] RecordStore files_record_store(const std::filesystem::path& data_folder);

class FilesState final : public FilesIntentPort {
public:
    struct StartGate {};  // the start lock guards no data
    using Guard = Poisonable<FilesData>::Guard;
    using StartGuard = Poisonable<StartGate>::Guard;

    // Reads the largest id stored in the history once, so that history ids of this run
    // continue after it (an unreadable history starts them at 1).
    // `environment` names the protected system folders the base folders are checked against.
    // Recycled items go to `trash` (the machine's when none is given). Folder watches learn of changes from
    // `folder_changes` (inotify when none is given).
    [[nodiscard]] static std::shared_ptr<FilesState> create(
        const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work_port,
        std::shared_ptr<const platform::Environment> environment,
        std::shared_ptr<const Clock> clock = std::make_shared<MonotonicClock>(),
        std::shared_ptr<platform::Trash> trash = nullptr,
        std::shared_ptr<platform::FolderChanges> folder_changes = nullptr);
    // Closes; the watches' threads go with their handles.
    ~FilesState() override;
    FilesState(const FilesState&) = delete;
    FilesState& operator=(const FilesState&) = delete;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const std::shared_ptr<app_work::AppWorkPort>& work_port() const { return work_port_; }
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }

    // The state lock; the internal-state text when it is poisoned.
    [[nodiscard]] std::expected<Guard, std::string> lock();
    // A copy of the chosen base folders; "not yet selected" when none were chosen.
    [[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> roots();
    // The same with none when none were chosen: for commands that check their request before
    // they reach a folder (no handle of the files app resolves before a choice).
    [[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> roots_or_none();
    // Keeps what the plan will do, replacing an earlier kind for the same id, and forgets the
    // kinds of plans `plans` no longer holds (discarded, or dropped beyond its bounds).
    [[nodiscard]] std::expected<void, std::string> remember_plan(const PlanStore& plans, std::uint64_t plan_id,
                                                                 PlanKind kind);
    // The watch with that id; nothing when there is none or the lock is poisoned.
    [[nodiscard]] std::shared_ptr<FolderWatch> find_watch(std::uint64_t watch_id);

    // New base folders, under the start lock: 1 to 16 checked folders (sorted, without
    // repeats), every watch told to stop, the files selection renewed (every earlier files
    // handle dies), one folder handle and label per root, then the roots replaced. Also the
    // files side of accepting an intent that carries folders. When a step after the watches
    // fails, they stay stopped and the old roots stay.
    [[nodiscard]] std::expected<ChosenFolders, Message> choose_roots(
        HandleStore& handles, std::vector<std::filesystem::path> folders) override;
    // Handles of `kind` for the named children of `folder`, in name order; the first name that
    // is not a single name inside the roots, or that the store refuses, ends the call.
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> issue_child_handles(
        HandleStore& handles, const std::filesystem::path& folder, std::span<const std::string> names, HandleKind kind);

    // Takes the start lock for one start and holds it until the guard goes. After closing,
    // starts of operations, searches and watches are refused with their closing texts.
    [[nodiscard]] std::expected<StartGuard, std::string> begin_start(StartKind kind);

    // Ids 1, 2, 3, ... of this run in the order of taking; history ids continue the stored ones.
    [[nodiscard]] std::uint64_t take_search_id() { return next_search_id_.fetch_add(1); }
    [[nodiscard]] std::uint64_t take_operation_id() { return next_operation_id_.fetch_add(1); }
    [[nodiscard]] std::uint64_t take_watch_id() { return next_watch_id_.fetch_add(1); }
    [[nodiscard]] std::uint64_t take_history_id() { return next_history_id_.fetch_add(1); }

    // A new search of the roots on a thread of its own, under the start lock, for a request
    // made for the current selection: its first status. Refused while max_running_searches
    // run; ended searches beyond kept_search_bounds are dropped first, least recently asked
    // about first. The search stays in the table when its work ticket or its thread cannot
    // be had.
    [[nodiscard]] std::expected<SearchStatus, std::string> start_search(const HandleStore& handles,
                                                                        const StartSearchRequest& request);
    // Any search of this run, whatever the roots or the selection are now: "This search no
    // longer exists." for an id never issued or dropped from the table.
    [[nodiscard]] std::expected<SearchStatus, std::string> search_status(std::uint64_t search_id);
    // Asks the search to stop at its next item (no effect once it has ended); its status.
    [[nodiscard]] std::expected<SearchStatus, std::string> cancel_search(std::uint64_t search_id);
    // The search's outcome; nothing while it runs.
    [[nodiscard]] std::expected<std::optional<SearchOutcome>, std::string> search_results(std::uint64_t search_id);

    // Runs the confirmed plan on a thread of its own, under the start lock: the plan must
    // have been prepared by this app's preview (its kind known) and still be at `revision`.
    // Temporary files go to the staging folder inside `destination` (a folder of the roots),
    // which goes when the run ends; every item is reached inside the roots as they are now.
    // The first status, taken right after the thread began.
    // When the thread cannot be started the operation stays in the table, never finishing.
    [[nodiscard]] std::expected<OperationStatus, std::string> start_operation(PlanStore& plans, std::uint64_t plan_id,
                                                                              std::uint64_t revision,
                                                                              const std::filesystem::path& destination);
    // Compares the two open folders (either may be no descriptor: an empty side) on a thread
    // of its own, as an operation of no plan, under the start lock: its files to read and
    // their bytes are its total, its report arrives as the operation's comparison. The
    // comparisons that have ended leave the table. The first status.
    [[nodiscard]] std::expected<OperationStatus, std::string> start_compare(UniqueFd left, UniqueFd right,
                                                                            CompareMode mode);
    // "This operation no longer exists." for an id never issued.
    [[nodiscard]] std::expected<OperationStatus, std::string> operation_status(std::uint64_t operation_id);
    // Asks the operation to stop before its next item or step, also once it has ended; its status.
    [[nodiscard]] std::expected<OperationStatus, std::string> cancel_operation(std::uint64_t operation_id);

    // A watch of `folder` (a folder of the roots, not a link) with 1 to 64 rules, at least one
    // enabled, on a `zelvo-files-watcher` thread, under the start lock. At most one watch runs
    // or starts at a time; finished watches whose threads have ended are removed first, and a
    // table that still holds 4 refuses. Its first status, normally starting.
    [[nodiscard]] std::expected<WatcherStatus, std::string> start_watcher(const std::filesystem::path& folder,
                                                                          std::vector<OrganiseRule> rules);
    // Asks the watch to stop without waiting for it; its status. "This watch no longer
    // exists." for an id not in the table (never given, or removed at a later start).
    [[nodiscard]] std::expected<WatcherStatus, std::string> stop_watch(std::uint64_t watch_id);
    [[nodiscard]] std::expected<WatcherStatus, std::string> watcher_status(std::uint64_t watch_id);
    [[nodiscard]] std::expected<WatcherEventList, std::string> watcher_events(std::uint64_t watch_id);
    // A one-item move plan from the pending event, stored and remembered as a transfer from
    // the watch, after the watch rechecked the event; the event itself is left as it is.
    [[nodiscard]] std::expected<Plan, std::string> prepare_watcher_event(PlanStore& plans, std::uint64_t watch_id,
                                                                         std::uint64_t event_id);

    // Once a start under way has finished: closing for good, every search and operation
    // asked to stop (an operation whose lock is poisoned is skipped), every watch told to
    // stop. Waits for no thread. Again later, it repeats the requests.
    [[nodiscard]] std::expected<void, std::string> close();
    // Closes, then waits for each watch's thread in id order until one deadline `grace`
    // from now, each watch with the time left; the first failure, all watches asked.
    [[nodiscard]] std::expected<void, std::string> shutdown(std::chrono::milliseconds grace);
    // What the exit calls to stop the watchers: closing.
    [[nodiscard]] std::expected<void, std::string> stop_watcher() { return close(); }

    void poison_state_lock_for_test() { data_.poison_for_test(); }
    void poison_start_lock_for_test() { start_lock_.poison_for_test(); }

private:
    [[nodiscard]] std::expected<std::shared_ptr<SearchJob>, std::string> find_search(std::uint64_t search_id);
    [[nodiscard]] std::expected<std::shared_ptr<OperationState>, std::string> find_operation(
        std::uint64_t operation_id);
    // Removes the watches that have finished and whose threads were joined.
    void prune_finished_watches();

    FilesState(RecordStore store, std::shared_ptr<app_work::AppWorkPort> work_port,
               std::shared_ptr<const platform::Environment> environment, std::shared_ptr<const Clock> clock,
               std::shared_ptr<platform::Trash> trash, std::shared_ptr<platform::FolderChanges> folder_changes,
               std::uint64_t next_history_id);

    RecordStore store_;
    std::shared_ptr<app_work::AppWorkPort> work_port_;
    std::shared_ptr<const platform::Environment> environment_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<platform::Trash> trash_;
    std::shared_ptr<platform::FolderChanges> folder_changes_;
    Poisonable<StartGate> start_lock_;
    Poisonable<FilesData> data_;
    std::atomic<std::uint64_t> next_search_id_{1};
    std::atomic<std::uint64_t> next_operation_id_{1};
    std::atomic<std::uint64_t> next_watch_id_{1};
    std::atomic<std::uint64_t> next_history_id_;
    // What the app's own temporary files left by an earlier process are older than.
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
};

}  // namespace zelvo::apps::files
