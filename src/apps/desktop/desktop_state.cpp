/*
 * Guards display changes with an automatic restore, takes inventories of monitors and windows, and
 * keeps layout plans and window profiles behind separate locks. arm_watchdog hands a change to the
 * supervisor or, when that one cannot restore by itself, fills a restore slot and starts a
 * detached thread; the keep, revert and tick calls and that thread then settle the slot, and the
 * outcome is picked up through watchdog_tick. Inspections carry a rising revision that later calls
 * compare against. Profile edits change only the cache until persist_profiles writes it out.
 */
#include "apps/desktop/desktop_state.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "apps/desktop/watchdog_supervisor.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

using RestoreSlot = Poisonable<std::optional<RestoreState>>;
using StatusSlot = Poisonable<std::optional<WatchdogStatus>>;

// Matches the first name in desktop_collections, the list the constructor gives the store; loading
// and saving both go through it.
constexpr std::string_view profiles_collection = "profiles";

DesktopError internal_state() { return DesktopError::of(DesktopError::Kind::InternalState); }

DesktopError windows_refused(std::string reason) {
    return DesktopError::of(DesktopError::Kind::WindowsRefused, std::move(reason));
}

// Puts the supervisor's or system's own error text into the translated sentence for `key`, in
// place of its `error` placeholder.
DesktopError watchdog_refused(std::string_view key, const std::string& error) {
    return windows_refused(i18n::translate_with(key, {{"error", error}}));
}

// Sticks at the largest value instead of wrapping. The test subtracts on the right-hand side
// because a + b could itself overflow, while max - b cannot.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A clock reading before the start counts as no time passed. Plain unsigned subtraction would wrap
// to a huge number and make the deadline look long gone.
std::uint64_t elapsed_since(std::uint64_t start_ms, std::uint64_t now_ms) {
    return now_ms < start_ms ? 0 : now_ms - start_ms;
}

// Turns a watchdog's report into the status shown to the page. The last branch takes every
// alternative not named above it and reads its `reason`, so a new report type without that member
// fails to compile here.
WatchdogStatus status_of(const WatchdogReport& report) {
    return std::visit(
        [](const auto& settled) -> WatchdogStatus {
            using Report = std::decay_t<decltype(settled)>;
            if constexpr (std::is_same_v<Report, ReportKept>) return Kept{};
            else if constexpr (std::is_same_v<Report, ReportRestored>) return Restored{};
            else if constexpr (std::is_same_v<Report, ReportRestoredSingleScreen>) return RestoredSingleScreen{};
            else return RestoreFailed{i18n::translate_source_text(settled.reason)};
        },
        report);
}

// A failed attempt while retries remain is waiting with nothing left of the deadline.
WatchdogStatus status_of(const RestoreOutcome& outcome) {
    return std::visit(
        [](const auto& reached) -> WatchdogStatus {
            // The remaining outcomes convert to a WatchdogReport and go through the overload
            // above, so a local restore and a supervised one are worded the same way.
            if constexpr (std::is_same_v<std::decay_t<decltype(reached)>, RestorePending>) return Waiting{0};
            else return status_of(WatchdogReport(reached));
        },
        outcome);
}

std::optional<WatchdogStatus> taken_report(WatchdogSupervisor& supervisor) {
    auto report = supervisor.take_report();
    if (!report) return std::nullopt;
    return status_of(*report);
}

// The report, else why the supervised watchdog ended without one: it no longer guards the
// display, so the page is told the restore failed, with the supervisor's text as the reason.
std::optional<WatchdogStatus> taken_outcome(WatchdogSupervisor& supervisor) {
    // The report is asked for first; when there is one, the failure text is left untouched in the
    // supervisor.
    if (auto report = taken_report(supervisor)) return report;
    if (auto failure = supervisor.take_failure()) return RestoreFailed{std::move(*failure)};
    return std::nullopt;
}

// The thread's body: it owns no slot, so a state that is gone ends it at the next poll.
void run_local_restore(const std::weak_ptr<RestoreSlot>& restore_slot, const std::weak_ptr<StatusSlot>& status_slot,
                       const std::shared_ptr<DisplayAdapter>& display,
                       const std::shared_ptr<WatchdogSupervisor>& supervisor, std::uint64_t armed_now_ms,
                       std::uint64_t poll_ms) {
    // Time is measured on the steady clock and added to the caller's `armed_now_ms`, so the result
    // is comparable with `started_at_ms` while wall clock changes have no effect. Armed at 5000
    // with 400 ms elapsed, the thread works with 5400.
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const std::uint64_t now_ms = saturating_add(armed_now_ms, static_cast<std::uint64_t>(elapsed.count()));
        // A report from the supervisor takes precedence: the local restore is dropped without
        // being attempted and the report is left for the next status call. Each lock lives only
        // inside its own if statement, so the two are not held together here, and an expired or
        // poisoned slot is passed over.
        if (auto report = taken_report(*supervisor)) {
            if (auto restore = restore_slot.lock())
                if (auto pending = restore->lock()) pending.value()->reset();
            if (auto status = status_slot.lock())
                if (auto left = status->lock()) **left = std::move(*report);
            return;
        }
        // The strong references and the lock below are locals of one loop pass. Each `continue`
        // therefore releases them before the next sleep, and the thread does not keep the slots
        // alive while it waits.
        const auto restore = restore_slot.lock();
        const auto status = status_slot.lock();
        if (!restore || !status) return;
        auto pending = restore->lock();
        // An empty slot means another call has already settled or dropped the restore, for example
        // a tick, a revert or a new arm with an available supervisor. The thread ends without
        // recording anything.
        if (!pending || !pending.value()->has_value()) return;
        RestoreState& state = **pending.value();
        std::optional<WatchdogStatus> final_status;
        // Set by watchdog_keep: the user accepted the change, so nothing is restored.
        if (state.finished) {
            final_status = Kept{};
        } else if (elapsed_since(state.started_at_ms, now_ms) < state.deadline_ms) {
            continue;
        } else {
            // Runs with the restore slot locked, so a tick or a revert-now cannot attempt the same
            // restore at the same time. A RestorePending result leaves the state in place and the
            // next poll tries again.
            const RestoreOutcome outcome = attempt_display_restore(state, *display, now_ms);
            if (std::holds_alternative<RestorePending>(outcome)) continue;
            final_status = status_of(outcome);
        }
        // `state` refers into this optional and must not be used after the reset. The restore lock
        // stays held until the status is written, so on this path whoever finds the slot empty can
        // already find the outcome in the status slot.
        pending.value()->reset();
        if (auto left = status->lock()) **left = std::move(final_status);
        return;
    }
}

// Waiting still has a restore to come and NotArmed has none at all; the other statuses settle the
// matter and let the tick clear the slot.
bool is_final(const WatchdogStatus& status) {
    return !std::holds_alternative<Waiting>(status) && !std::holds_alternative<NotArmed>(status);
}

}  // namespace

// Zero is treated as 1, so the result is at least 1 and the thread does not spin. A deadline of 12
// gives 2 + 1 = 3 ms, and 1000 or more gives 200 ms. Rounding up by the remainder avoids the
// overflow that adding 4 before dividing could cause.
std::uint64_t local_restore_poll_ms(std::uint64_t deadline_ms) {
    const std::uint64_t deadline = std::max<std::uint64_t>(deadline_ms, 1);
    return std::clamp<std::uint64_t>(deadline / 5 + (deadline % 5 != 0 ? 1 : 0), 1, 200);
}

std::expected<std::vector<std::uint64_t>, DesktopError> resolve_window_ids(const apps::HandleStore& handles,
                                                                           std::span<const std::string> ids) {
    std::vector<std::uint64_t> windows;
    windows.reserve(ids.size());
    for (const std::string& id : ids) {
        auto target = handles.resolve(id, app_work::AppId::Desktop, apps::HandleKind::Window);
        if (!target)
            return std::unexpected(DesktopError::of(DesktopError::Kind::Text, render(target.error().message())));
        // The handle was resolved as a window, but its target is a variant, so the alternative is
        // still checked before its window value is read.
        const auto* window = std::get_if<apps::WindowTarget>(&*target);
        if (window == nullptr) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
        windows.push_back(window->window);
    }
    return windows;
}

std::shared_ptr<DesktopState> DesktopState::create(const std::filesystem::path& data_folder, Adapters adapters,
                                                   std::shared_ptr<app_work::AppWorkPort> work_port,
                                                   std::shared_ptr<platform::ProcessLauncher> launcher,
                                                   const platform::DisplayRestoreTarget& display) {
    auto supervisor =
        std::make_shared<ProcessWatchdogSupervisor>(std::move(launcher), hub_launch_configuration(display));
    return std::make_shared<DesktopState>(data_folder, std::move(adapters), std::move(work_port),
                                          std::move(supervisor));
}

// The restore and status slots are created behind shared pointers, unlike the other slots, so that
// the detached restore thread can hold weak references to them and notice when this object is
// gone.
DesktopState::DesktopState(const std::filesystem::path& data_folder, Adapters adapters,
                           std::shared_ptr<app_work::AppWorkPort> work_port,
                           std::shared_ptr<WatchdogSupervisor> supervisor)
    : store_(data_folder, app_work::AppId::Desktop,
             std::vector<std::string>(desktop_collections.begin(), desktop_collections.end()), desktop_store_limits),
      data_folder_(data_folder),
      adapters_(std::move(adapters)),
      work_port_(std::move(work_port)),
      supervisor_(std::move(supervisor)),
      local_restore_(std::make_shared<RestoreSlot>()),
      local_status_(std::make_shared<StatusSlot>()),
      profiles_loaded_(false) {}

// ---- the display watchdog ----

std::expected<void, DesktopError> DesktopState::arm_watchdog(const Topology& previous, std::uint64_t now_ms,
                                                             std::uint64_t deadline_ms) {
    // Comes before any slot is touched, so a refused arm leaves the earlier status and local
    // restore as they were.
    if (auto armed = supervisor_->arm(WatchdogHello{watchdog_contract_version, deadline_ms, previous}); !armed)
        return std::unexpected(watchdog_refused("backend.desktop.state.failedToArmScreen", armed.error()));
    {
        // Clears an outcome left by an earlier change, which would otherwise be reported for this
        // one. The block releases the status lock before the restore lock is taken: the thread
        // locks them in the order restore, then status, and holding them the other way round could
        // deadlock.
        auto status = local_status_->lock();
        if (!status) return std::unexpected(internal_state());
        (*status)->reset();
    }
    auto restore = local_restore_->lock();
    if (!restore) return std::unexpected(internal_state());
    std::optional<RestoreState>& pending = **restore;
    // The supervisor restores by itself, so no local state may remain. A local thread still
    // running from an earlier arm finds the slot empty at its next poll and ends.
    if (supervisor_->available()) {
        pending.reset();
        return {};
    }
    // Filled before the thread starts, because the thread ends as soon as it finds the slot empty.
    pending = RestoreState{previous, now_ms, deadline_ms, local_retry_window_ms, 0, false};
    try {
        // The thread gets its own copies of these arguments. The slots are passed weakly, but the
        // display adapter and the supervisor are shared, so both stay alive until the thread ends
        // even if this object is destroyed first. It cannot read the new state before this method
        // releases the restore lock.
        std::thread(run_local_restore, std::weak_ptr(local_restore_), std::weak_ptr(local_status_), adapters_.displays,
                    supervisor_, now_ms, local_restore_poll_ms(deadline_ms))
            .detach();
    } catch (const std::system_error& error) {
        // Nothing would restore the configuration: the change must not go ahead.
        pending.reset();
        return std::unexpected(watchdog_refused("backend.desktop.state.failedToArmScreen", error.what()));
    }
    return {};
}

std::expected<std::optional<WatchdogStatus>, DesktopError> DesktopState::decide(const WatchdogMessage& verb,
                                                                                std::string_view failure_key) {
    // The supervisor's refusal is told apart by its value: exactly no_armed_watchdog means there
    // was nothing to decide. With any other error the local restore slot is left alone.
    if (auto decided = supervisor_->decide(verb); !decided) {
        // Nothing to decide on is no failure: the answer is the report of a watchdog that settled
        // by itself, or none.
        if (decided.error() == no_armed_watchdog) return taken_outcome(*supervisor_);
        return std::unexpected(watchdog_refused(failure_key, decided.error()));
    }
    if (auto restore = local_restore_->lock()) (*restore)->reset();  // a poisoned slot is passed over
    // May still be none right after an accepted decision; a report that arrives later is picked up
    // by take_watchdog_status.
    return taken_outcome(*supervisor_);
}

std::expected<std::optional<WatchdogStatus>, DesktopError> DesktopState::watchdog_keep() {
    if (supervisor_->available()) return decide(KeepDisplays{}, "backend.desktop.state.zelvoCouldNotRequest");
    auto restore = local_restore_->lock();
    if (!restore) return std::unexpected(internal_state());
    std::optional<RestoreState>& pending = **restore;
    if (!pending) return std::nullopt;
    // Only marks the state and leaves it in the slot. The restore thread or the next tick sees the
    // mark, skips the restore and clears the slot.
    pending->finished = true;
    return Kept{};
}

std::expected<std::optional<WatchdogStatus>, DesktopError> DesktopState::watchdog_revert_now() {
    if (supervisor_->available()) return decide(RevertNow{}, "backend.desktop.state.zelvoCouldNotRequest2");
    auto restore = local_restore_->lock();
    if (!restore) return std::unexpected(internal_state());
    std::optional<RestoreState>& pending = **restore;
    if (!pending) return std::nullopt;
    // The interface gives no clock here; the latest time makes a failure final.
    const RestoreOutcome outcome =
        attempt_display_restore(*pending, *adapters_.displays, std::numeric_limits<std::uint64_t>::max());
    // Cleared whatever the outcome, so the restore thread does not try again after a failed
    // revert.
    pending.reset();
    return status_of(outcome);
}

std::optional<WatchdogStatus> DesktopState::take_watchdog_status() {
    if (auto outcome = taken_outcome(*supervisor_)) return outcome;
    auto status = local_status_->lock();
    if (!status) return std::nullopt;
    // Moves the status out and leaves the slot empty, so a second call does not return the same
    // outcome again.
    return std::exchange(**status, std::nullopt);
}

// Advances the local restore by one step, holding its lock throughout so that the thread cannot
// act on the same state in between. With nothing pending the answer is none, which is different
// from Waiting.
std::expected<std::optional<WatchdogStatus>, DesktopError> DesktopState::tick_local_restore(std::uint64_t now_ms,
                                                                                            bool interface_alive) {
    auto restore = local_restore_->lock();
    if (!restore) return std::unexpected(internal_state());
    std::optional<RestoreState>& pending = **restore;
    if (!pending) return std::nullopt;
    // The answer for a state already marked finished by watchdog_keep; otherwise it is overwritten
    // below.
    WatchdogStatus ticked = Kept{};
    if (!pending->finished) {
        const std::uint64_t elapsed = elapsed_since(pending->started_at_ms, now_ms);
        // Started at 1000 with a deadline of 15000, a tick at 6000 returns Waiting with 10000
        // left, and one at 16000 goes on to the restore. When the interface is no longer alive
        // nobody can confirm the change, so the restore is tried without waiting for the deadline.
        if (interface_alive && elapsed < pending->deadline_ms) return Waiting{pending->deadline_ms - elapsed};
        // A failed attempt that may still be retried comes back as Waiting with 0 left, which is
        // not final, so the state stays for the next tick or poll.
        ticked = status_of(attempt_display_restore(*pending, *adapters_.displays, now_ms));
    }
    // Settled and cleared under one lock, or the restore thread would find the finished state
    // and record a second outcome ("kept") of its own.
    if (is_final(ticked)) pending.reset();
    return ticked;
}

std::expected<std::optional<WatchdogStatus>, DesktopError> DesktopState::watchdog_tick(std::uint64_t now_ms,
                                                                                       bool interface_alive) {
    // An outcome already recorded goes first, so it is delivered before the local restore is
    // advanced.
    if (auto status = take_watchdog_status()) return status;
    if (auto ticked = TRY(tick_local_restore(now_ms, interface_alive))) return ticked;
    // Asked again because the restore thread may have settled between the first question and the
    // tick, which then finds an empty slot. Without this the outcome would wait for the next tick.
    return take_watchdog_status();
}

// ---- the inspection ----

std::expected<WindowInventory, DesktopError> DesktopState::inspect_windows(InspectTrigger trigger) {
    // Only inspections triggered by following the session depend on the setting; other triggers go
    // ahead regardless. The setting is read under its own short lock, before the adapter is
    // called.
    if (trigger == InspectTrigger::FollowSession && !follows_session())
        return std::unexpected(DesktopError::of(DesktopError::Kind::Unsupported,
                                                i18n::translate("backend.desktop.inventory.monitoringSessionIsNot")));
    WindowInventory inventory;
    inventory.monitors = TRY(adapters_.windows->list_monitors());
    // Exactly 16 monitors are accepted and 17 are refused. The list is refused whole rather than
    // cut short, since a partial inventory would pass for the full desktop.
    if (inventory.monitors.size() > max_monitors)
        return std::unexpected(DesktopError::too_many(inventory.monitors.size(), max_monitors));
    inventory.windows = TRY(adapters_.windows->list_windows());
    if (inventory.windows.size() > max_windows)
        return std::unexpected(DesktopError::too_many(inventory.windows.size(), max_windows));
    const SessionFlags flags = adapters_.windows->session_flags();
    inventory.remote_session = flags.remote_session;
    inventory.scale_observed = flags.scale_observed;
    for (ObservedWindow& window : inventory.windows) {
        // A window may name a monitor that is not in the list just taken. It is then assigned to
        // the monitor its rectangle overlaps most; if it overlaps none, the name it came with
        // stays.
        if (inventory.find_monitor(window.monitor) != nullptr) continue;
        if (std::string overlapped = most_overlapped_monitor(inventory.monitors, window.rect); !overlapped.empty())
            window.monitor = std::move(overlapped);
    }
    // Locked only after the adapter calls have succeeded, so readers are not blocked while the
    // desktop is being listed and a failed listing changes nothing stored.
    auto slot = inspection_.lock();
    if (!slot) return std::unexpected(internal_state());
    if ((*slot)->revision < std::numeric_limits<std::uint64_t>::max()) ++(*slot)->revision;
    // The revision is set before the copy is stored, so the returned inventory and the stored one
    // carry the same number and the caller can pass it to inventory_at_revision.
    inventory.revision = (*slot)->revision;
    (*slot)->inventory = inventory;
    return inventory;
}

std::expected<bool, DesktopError> DesktopState::set_follow_session(bool enabled) {
    auto slot = inspection_.lock();
    if (!slot) return std::unexpected(internal_state());
    (*slot)->follow_session = enabled;
    return enabled;
}

bool DesktopState::follows_session() {
    auto slot = inspection_.lock();
    return slot && (*slot)->follow_session;
}

// Keeping the counter means an old revision cannot match a later inspection. If revision 7 is
// forgotten, the next inventory is 8, and a request for 7 is answered with Changed.
std::expected<void, DesktopError> DesktopState::forget_inspection() {
    auto slot = inspection_.lock();
    if (!slot) return std::unexpected(internal_state());
    (*slot)->inventory.reset();
    return {};
}

std::expected<WindowInventory, DesktopError> DesktopState::inventory_snapshot() {
    auto slot = inspection_.lock();
    if (!slot) return std::unexpected(internal_state());
    // Covers both a desktop not inspected yet and an inventory dropped by forget_inspection.
    if (!(*slot)->inventory) return std::unexpected(DesktopError::of(DesktopError::Kind::NotInspected));
    return *(*slot)->inventory;
}

// Checks the revision on its own copy, so the inventory returned is exactly the one that was
// compared, even if a new inspection is stored meanwhile.
std::expected<WindowInventory, DesktopError> DesktopState::inventory_at_revision(std::uint64_t expected) {
    WindowInventory inventory = TRY(inventory_snapshot());
    if (inventory.revision != expected) return std::unexpected(DesktopError::changed(expected, inventory.revision));
    return inventory;
}

// ---- the layout plans ----

std::expected<LayoutPlan, DesktopError> DesktopState::store_layout_plan(std::string title,
                                                                        std::uint64_t inspection_revision,
                                                                        LayoutDraft draft) {
    // Ids start at 1 and are taken atomically outside the table lock, so two callers cannot get
    // the same one.
    const std::uint64_t plan_id = next_layout_plan_id_.fetch_add(1);
    auto table = layout_plans_.lock();
    if (!table) return std::unexpected(internal_state());
    // The stop flag is not listed, so its default initializer allocates a new one. The plan stored
    // in the table and the one returned are copies that share this flag through its pointer.
    LayoutPlan plan{plan_id, 1, inspection_revision, std::move(title), std::move(draft)};
    (*table)->plans.insert_or_assign(plan_id, plan);
    return plan;
}

std::expected<LayoutPlan, DesktopError> DesktopState::copy_layout_plan(std::uint64_t plan_id,
                                                                       std::uint64_t plan_revision) {
    auto table = layout_plans_.lock();
    if (!table) return std::unexpected(internal_state());
    const auto found = (*table)->plans.find(plan_id);
    if (found == (*table)->plans.end()) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
    if (found->second.plan_revision != plan_revision)
        return std::unexpected(DesktopError::changed(plan_revision, found->second.plan_revision));
    return found->second;
}

// Copies handed out earlier keep their stop flag alive, but stop_layout_plan no longer finds the
// id and so can no longer set it.
std::expected<void, DesktopError> DesktopState::remove_layout_plan(std::uint64_t plan_id) {
    auto table = layout_plans_.lock();
    if (!table) return std::unexpected(internal_state());
    if ((*table)->plans.erase(plan_id) == 0) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
    return {};
}

std::expected<void, DesktopError> DesktopState::stop_layout_plan(std::uint64_t plan_id) {
    auto table = layout_plans_.lock();
    if (!table) return std::unexpected(internal_state());
    const auto found = (*table)->plans.find(plan_id);
    if (found == (*table)->plans.end()) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
    // Writes through the shared pointer, so copies already taken by copy_layout_plan see the stop
    // as well.
    found->second.stop->store(true);
    return {};
}

// ---- the previous layout ----

std::expected<void, DesktopError> DesktopState::remember_previous_layout(PreviousLayout layout) {
    auto slot = previous_layout_.lock();
    if (!slot) return std::unexpected(internal_state());
    **slot = std::move(layout);
    return {};
}

std::optional<PreviousLayout> DesktopState::previous_layout() {
    auto slot = previous_layout_.lock();
    if (!slot) return std::nullopt;
    // Returns a copy and leaves the slot filled, so the same layout can be read again until
    // another one is remembered.
    return **slot;
}

// ---- the profile cache ----

std::expected<void, DesktopError> DesktopState::ensure_profiles_loaded() {
    {
        // The block ends the flag's lock before the store is read, so no lock is held during file
        // access.
        auto loaded = profiles_loaded_.lock();
        if (!loaded) return std::unexpected(internal_state());
        if (**loaded) return {};
    }
    auto envelope = store_.load_collection(profiles_collection);
    // The loaded flag is still false at this point, so the next call tries the read again.
    if (!envelope) return std::unexpected(windows_refused(render(envelope.error().message())));
    std::vector<WindowProfile> read;
    for (const json::Value& record : envelope->records)
        if (auto profile = json::read<WindowProfile>(record)) read.push_back(std::move(*profile));
    {
        auto profiles = profiles_.lock();
        if (!profiles) return std::unexpected(internal_state());
        **profiles = std::move(read);
    }
    // Set only once the cache holds the records; set any earlier, another caller could skip
    // loading and see an empty list.
    return mark_profiles_loaded();
}

std::expected<void, DesktopError> DesktopState::mark_profiles_loaded() {
    auto loaded = profiles_loaded_.lock();
    if (!loaded) return std::unexpected(internal_state());
    **loaded = true;
    return {};
}

std::vector<WindowProfile> DesktopState::profiles_snapshot() {
    auto profiles = profiles_.lock();
    if (!profiles) return {};
    return **profiles;
}

std::expected<WindowProfile, DesktopError> DesktopState::find_profile(std::string_view id) {
    auto profiles = profiles_.lock();
    if (!profiles) return std::unexpected(internal_state());
    const std::vector<WindowProfile>& list = **profiles;
    const auto found = std::ranges::find(list, id, &WindowProfile::id);
    if (found == list.end())
        return std::unexpected(DesktopError::of(DesktopError::Kind::ProfileMissing, std::string(id)));
    return *found;
}

std::expected<void, DesktopError> DesktopState::upsert_cached_profile(WindowProfile profile) {
    // From here on ensure_profiles_loaded returns without reading, so a later load cannot
    // overwrite this edit. It also means the stored profiles are in the cache only if that method
    // ran before the first edit.
    TRY(mark_profiles_loaded());
    auto profiles = profiles_.lock();
    if (!profiles) return std::unexpected(internal_state());
    std::vector<WindowProfile>& list = **profiles;
    if (auto same = std::ranges::find(list, profile.id, &WindowProfile::id); same != list.end()) {
        *same = std::move(profile);
        return {};
    }
    // Checked only for a new id, so replacing a profile still works when the cache is full. With
    // 32 profiles held, one more is refused as 33 against a limit of 32.
    if (list.size() >= max_profiles) return std::unexpected(DesktopError::too_many(list.size() + 1, max_profiles));
    list.push_back(std::move(profile));
    return {};
}

std::expected<void, DesktopError> DesktopState::remove_cached_profile(std::string_view id) {
    // Marks the cache as loaded for the same reason as in upsert_cached_profile: a later load
    // would bring the removed profile back.
    TRY(mark_profiles_loaded());
    auto profiles = profiles_.lock();
    if (!profiles) return std::unexpected(internal_state());
    if (std::erase_if(**profiles, [&](const WindowProfile& profile) { return profile.id == id; }) == 0)
        return std::unexpected(DesktopError::of(DesktopError::Kind::ProfileMissing, std::string(id)));
    return {};
}

std::expected<std::uint64_t, DesktopError> DesktopState::stored_profiles_revision() const {
    auto envelope = store_.load_collection(profiles_collection);
    if (!envelope) return std::unexpected(windows_refused(render(envelope.error().message())));
    return envelope->revision;
}

std::expected<void, DesktopError> DesktopState::persist_profiles() {
    // Read from the store right before saving, not remembered from the time the cache was loaded.
    // It also comes before the profiles lock, so that lock is not held while the store is read.
    const std::uint64_t revision = TRY(stored_profiles_revision());
    std::vector<json::Value> records;
    {
        auto profiles = profiles_.lock();  // never an empty list in place of a poisoned one
        if (!profiles) return std::unexpected(internal_state());
        // The records are converted under the lock and saved after it is released, so other users
        // of the cache do not wait for the write.
        for (const WindowProfile& profile : **profiles) records.push_back(json::to_value(profile));
    }
    if (auto saved = store_.save_collection(profiles_collection, revision, std::move(records)); !saved)
        return std::unexpected(windows_refused(render(saved.error().message())));
    return {};
}

}  // namespace zelvo::desktop
