// The files state's folder watches: starting one on its `zelvo-files-watcher` thread, stop,
// status and events, and preparing a move plan from a pending event.
#include <algorithm>
#include <system_error>

#include "apps/files/watcher.hpp"
#include "apps/files/worker_support.hpp"
#include "core/result.hpp"
#include "core/threads.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

// Returned by start_watcher when start_lock_ cannot be taken.
std::string internal_state_text() { return i18n::translate("backend.files.main.zelvoInternalStateHas"); }

// The rules a watch accepts: some enabled, at most 64.
std::expected<void, std::string> check_watch_rules(std::span<const OrganiseRule> rules) {
    // An empty list also satisfies none_of, so a watch with no rules is turned away here.
    if (std::ranges::none_of(rules, &OrganiseRule::enabled))
        return std::unexpected(i18n::translate("backend.files.main.activateAtLeastOne"));
    // The length of the whole list is measured, so disabled rules use up places as well.
    if (rules.size() > max_active_rules)
        return std::unexpected(
            text("backend.files.main.watchAcceptsMaximumOf", {{"mAXRULES", std::to_string(max_active_rules)}}));
    return {};
}

// The tests run in order and the first failure decides the text. entry_kind is asked last, only
// for a folder that lies within roots, and a kind that cannot be read is told apart from a path
// that is not a folder.
std::expected<void, std::string> check_watch_folder(std::span<const std::filesystem::path> roots,
                                                    const std::filesystem::path& folder,
                                                    const platform::Environment& environment) {
    if (auto checked = check_picked_path(folder, environment); !checked)
        return std::unexpected(render(checked.error().message()));
    if (!roots_contain_path(roots, folder))
        return std::unexpected(render(PickerError{.code = PickerError::Code::OutsideAuthorizedFolders}.message()));
    const auto kind = entry_kind(folder);
    if (!kind) return std::unexpected(i18n::translate("backend.files.browse.windowsDidNotAllow"));
    if (*kind != EntryKind::Folder) return std::unexpected(i18n::translate("backend.files.main.watchCanOnlyMonitor"));
    return {};
}

// Gives null for a FolderWatch that is not a WatcherState, and for a null pointer; callers must
// test the result.
std::shared_ptr<WatcherState> as_watcher(const std::shared_ptr<FolderWatch>& watch) {
    return std::dynamic_pointer_cast<WatcherState>(watch);
}

// The table refuses a new watch: closing, full, or one still running or starting.
std::expected<void, std::string> check_watch_table(const FilesData& data) {
    if (data.closing) return std::unexpected(i18n::translate("backend.files.main.zelvoFilesIsClosing3"));
    // One more entry is about to be added, so a table that already holds the maximum is full.
    if (data.watches.size() >= max_watch_table_entries) return std::unexpected(std::string(watch_table_full_text));
    // A watch that is neither running nor starting still takes a place in the table, but it does
    // not block a new start.
    for (const auto& [id, watch] : data.watches) {
        const auto watcher = as_watcher(watch);
        if (!watcher) continue;
        const WatcherStatus status = watcher->status();
        if (status.running || status.starting)
            return std::unexpected(i18n::translate("backend.files.main.watchIsAlreadyActive"));
    }
    return {};
}

}  // namespace

// Works in two passes over the table. Shared pointers are copied under the lock, the watchers are
// reaped with the lock released, and the lock is taken again to erase, so the files data is not
// held while a watcher cleans up.
void FilesState::prune_finished_watches() {
    std::vector<std::shared_ptr<WatcherState>> watchers;
    if (auto data = data_.lock()) {
        for (const auto& [id, watch] : (*data)->watches)
            if (auto watcher = as_watcher(watch)) watchers.push_back(std::move(watcher));
    } else {
        return;
    }
    for (const auto& watcher : watchers) watcher->reap_if_finished();
    auto data = data_.lock();
    if (!data) return;
    // Both conditions are needed: dropping the entry while a thread is still attached could
    // release the last reference to a watcher that has not been reaped.
    for (const auto& watcher : watchers)
        if (watcher->is_finished() && watcher->has_no_thread()) (*data)->watches.erase(watcher->id());
}

// Runs every check first, then registers the watch, then starts its thread. Each failure after
// registration must take the entry out again, which is what withdraw is for.
std::expected<WatcherStatus, std::string> FilesState::start_watcher(const std::filesystem::path& folder,
                                                                    std::vector<OrganiseRule> rules) {
    // Held for the whole call. The table lock is let go between check_watch_table and the emplace
    // below, so without this lock two starts could both find the table free.
    const auto start = start_lock_.lock();
    if (!start) return std::unexpected(internal_state_text());
    // Finished watches are removed first, so that they do not count towards the limit tested by
    // check_watch_table.
    prune_finished_watches();
    auto current_roots = TRY(roots());
    TRY_VOID(check_watch_folder(current_roots, folder, *environment_));
    TRY_VOID(check_watch_rules(rules));
    TRY_VOID(check_watch_table(*TRY(lock())));
    // Only the revision is used here; the rules being watched are the ones passed by the caller.
    const auto stored = TRY(load_stored_rules(*this));
    // Until the thread starts, a failure has to finish this ticket here. Once the thread runs, the
    // loop holds the ticket inside its WatchWork, and later failures leave it alone.
    auto ticket = work_port_->begin(app_work::AppId::Files, app_work::AppWorkKind::FolderWatch);
    if (!ticket) return std::unexpected(render(ticket.error().message()));

    // The rules and roots are moved into the watcher, so neither may be used after this line.
    auto watch = std::make_shared<WatcherState>(take_watch_id(), folder, std::move(rules), std::move(current_roots));
    if (auto data = lock(); !data) {
        (void)work_port_->finish(*ticket);
        return std::unexpected(std::move(data).error());
    } else {
        (*data)->watches.emplace(watch->id(), watch);
    }
    // Undoes the registration and returns the given text. If the table cannot be locked, that
    // error is returned instead and the entry stays.
    const auto withdraw = [&](std::string text) -> std::expected<WatcherStatus, std::string> {
        watch->request_stop();
        watch->reap_if_finished();
        auto data = TRY(lock());
        data->watches.erase(watch->id());
        return std::unexpected(std::move(text));
    };
    // Its end record is shared with the thread body, which reports through it even after this
    // object has been moved into the watcher.
    WatchThread thread;
    WatchWork work{.watch = watch,
                   .changes = folder_changes_,
                   .store = store_,
                   .rules_revision = stored.revision,
                   .work_port = work_port_,
                   .ticket = *ticket};
    try {
        // An exception leaving a thread's function would terminate the process, so the body
        // catches everything and marks it as failed. The ended flag is set last, so whoever sees
        // it set can also rely on failed.
        thread.thread = start_named_thread("files", "watcher", [work = std::move(work), end = thread.end]() mutable {
            try {
                run_watch_loop(std::move(work));
            } catch (...) {
                end->failed.store(true);
            }
            end->ended.store(true);
        });
    } catch (const std::system_error&) {
        (void)work_port_->finish(*ticket);
        return withdraw(i18n::translate("backend.files.main.couldNotStartWatch"));
    }
    if (auto attached = watch->attach_thread(std::move(thread)); !attached)
        return withdraw(std::move(attached).error());
    return watch->status();
}

namespace {

// The table is locked only for the lookup; the returned shared pointer keeps the watcher alive if
// its entry is erased afterwards. An unknown id and a watch of another type give the same error.
std::expected<std::shared_ptr<WatcherState>, std::string> find_watcher(FilesState& files, std::uint64_t watch_id) {
    auto data = TRY(files.lock());
    const auto found = data->watches.find(watch_id);
    std::shared_ptr<WatcherState> watcher = found == data->watches.end() ? nullptr : as_watcher(found->second);
    if (!watcher) return std::unexpected(i18n::translate("backend.files.main.thisWatchNoLonger"));
    return watcher;
}

}  // namespace

// The entry is left in the table, so status and events can still be asked for by id until a later
// start prunes it.
std::expected<WatcherStatus, std::string> FilesState::stop_watch(std::uint64_t watch_id) {
    const auto watcher = TRY(find_watcher(*this, watch_id));
    watcher->request_stop();
    return watcher->status();
}

std::expected<WatcherStatus, std::string> FilesState::watcher_status(std::uint64_t watch_id) {
    return TRY(find_watcher(*this, watch_id))->status();
}

std::expected<WatcherEventList, std::string> FilesState::watcher_events(std::uint64_t watch_id) {
    return TRY(find_watcher(*this, watch_id))->events();
}

// Builds the plan from a fresh check of the event against the current roots, not from what was
// recorded when it occurred, because files or roots may have changed since.
std::expected<Plan, std::string> FilesState::prepare_watcher_event(PlanStore& plans, std::uint64_t watch_id,
                                                                   std::uint64_t event_id) {
    const auto watcher = TRY(find_watcher(*this, watch_id));
    const auto current_roots = TRY(roots());
    const RuleSimulation fresh = TRY(watcher->recheck_event(event_id, current_roots, *environment_));
    std::vector<PlanItem> items;
    for (const RuleOutcome& outcome : fresh.outcomes) {
        // An outcome without a target has nowhere to move its file, so it adds no item.
        if (!outcome.target) continue;
        PlanItem item = PlanItem::create(outcome.id, PlanAction::Move, outcome.path, *outcome.target);
        std::error_code unreadable;
        const std::uintmax_t size = std::filesystem::file_size(outcome.path, unreadable);
        // A size that cannot be read becomes 0 and the item is kept, since the size is not what
        // decides whether the file is moved.
        item.bytes = unreadable ? 0 : static_cast<std::uint64_t>(size);
        // The rule's folder is made beneath the watched folder when the move runs.
        item.destination_root = watcher->root();
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::unexpected(i18n::translate("backend.files.main.thisEventDoesNot"));
    auto plan = plans.insert(app_work::AppId::Files, std::move(items));
    if (!plan) return std::unexpected(render(plan.error().message()));
    // The plan needs its id before it can be remembered. The record ties it to this watch and
    // event.
    TRY_VOID(remember_plan(plans, plan->id,
                           TransferPlan{.from_watch = true,
                                        .watch_id = watch_id,
                                        .watcher_event_id = event_id,
                                        .mode = TransferMode::Move,
                                        .cross_volume = false,
                                        .policy = ConflictPolicy::Skip}));
    return std::move(*plan);
}

}  // namespace zelvo::apps::files
