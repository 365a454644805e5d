/*
 * Drives a desktop overlay window from requests, session events and preference changes. An action
 * goes through a pure transition function under the lock; the lock is then released, the resulting
 * mode is applied to the window, and a second lock phase takes the snapshot that is announced and
 * answered. Applying a mode builds the window when none is recorded, and with it a session watch,
 * whose events come back in as actions, and a detached cursor thread. That thread polls the shared
 * state and the pointer, and ends once its window generation is no longer served.
 */
#include "modules/companions/overlay_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/message.hpp"
#include "core/result.hpp"
#include "core/threads.hpp"
#include "modules/companions/store_files.hpp"

namespace zelvo::companions {
namespace {

constexpr auto cursor_period = std::chrono::milliseconds(50);
constexpr std::size_t max_overlay_creatures = 3;

// An unlock undoes only a lock, and a resume only a suspend. Locked, then suspending gives
// Suspended; an unlock arriving now leaves Suspended, and the resume gives Active.
OverlaySystemState system_after(OverlaySystemState before, OverlayAction action) {
    using enum OverlaySystemState;
    switch (action) {
        case OverlayAction::SessionLocked: return SessionLocked;
        case OverlayAction::SessionUnlocked: return before == SessionLocked ? Active : before;
        case OverlayAction::Suspending: return Suspended;
        case OverlayAction::Resumed: return before == Suspended ? Active : before;
        default: return before;
    }
}

// Pause and hide leave a stopped overlay stopped.
Transition keep_or_request(OverlayPresence before, OverlayRequest wanted, EffectivePresence mode) {
    if (before.request == OverlayRequest::Stopped) return {before, false, EffectivePresence::Stopped, true};
    return {{wanted, before.system}, before.request != wanted, mode, false};
}

// Decrements the count of running cursor threads however the thread ends.
struct CountedThread {
    std::atomic<int>& count;
    ~CountedThread() { --count; }
};

}  // namespace

// The caller stores the presence and applies the mode, which counts even when changed is false: a
// second Show on a shown overlay whose window failed to build reports no change, yet applying its
// mode tries the window again.
Transition transition(OverlayPresence before, OverlayAction action) {
    using enum OverlayAction;
    switch (action) {
        case Show:
            return {{OverlayRequest::Shown, before.system},
                    before.request != OverlayRequest::Shown,
                    effective_presence({OverlayRequest::Shown, before.system}),
                    false};
        case Pause: return keep_or_request(before, OverlayRequest::Paused, EffectivePresence::Still);
        case Hide: return keep_or_request(before, OverlayRequest::Hidden, EffectivePresence::Hidden);
        case Stop:
        case StopConsentWithdrawn:
        case StopAtExit: {
            // The default value also sets the system state back to Active, so stopping an already
            // stopped overlay counts as a change if it was recorded as locked or suspended.
            const OverlayPresence stopped{};
            return {stopped, before != stopped, EffectivePresence::Stopped, true};
        }
        case SessionLocked:
        case SessionUnlocked:
        case Suspending:
        case Resumed: break;
    }
    const OverlayPresence after{before.request, system_after(before.system, action)};
    return {after, after.system != before.system, effective_presence(after), before.request == OverlayRequest::Stopped};
}

std::vector<OverlayCreature> overlay_creatures(const StoreDocument& store) {
    const Selection& selection = store.selection;
    std::vector<std::string> ids;
    if (selection.principal) ids.push_back(*selection.principal);
    for (const auto& id : selection.companions)
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    // The cut comes before the store lookup, so an id the store lacks still uses up a place.
    // Principal a with companions b, a, c, d gives a, b, c; if the store has no b, the result is a
    // and c.
    if (ids.size() > max_overlay_creatures) ids.resize(max_overlay_creatures);
    std::vector<OverlayCreature> out;
    for (std::size_t place = 0; place < ids.size(); ++place) {
        const auto found = store.creatures.find(ids[place]);
        if (found == store.creatures.end()) continue;
        const CompanionProjection& creature = found->second.projection;
        // Without a principal the first companion takes place 0, which is why speaks also checks
        // that a principal is set.
        out.push_back({.creature_id = creature.creature_id,
                       .name = creature.name,
                       .body_family = creature.body_family,
                       .stage = creature.stage,
                       .visual = creature.visual,
                       .art_refs = creature.art_refs,
                       .speaks = place == 0 && selection.principal.has_value()});
    }
    return out;
}

std::vector<MonitorWorkArea> name_monitors(std::vector<MonitorWorkArea> monitors) {
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        auto& monitor = monitors[index];
        // The index counts named monitors too, so an unnamed 1920 by 1080 one in second place
        // becomes "monitor-1-1920x1080". If the list order changes, so does the name.
        if (monitor.name.empty())
            monitor.name = "monitor-" + std::to_string(index) + "-" + std::to_string(monitor.width) + "x" +
                           std::to_string(monitor.height);
    }
    return monitors;
}

CompanionOverlayRuntime::CompanionOverlayRuntime(OverlayParts parts)
    : folder_(std::move(parts.folder)),
      companions_(std::move(parts.companions)),
      windows_(std::move(parts.windows)),
      exclusion_(std::move(parts.exclusion)),
      session_(std::move(parts.session)),
      announce_(std::move(parts.announce)) {}

// The first lock reads "overlay.json": a missing file gives the defaults, a file that does
// not read gives them too with its message as lastError. Nothing is written back here.
CompanionOverlayRuntime::Lock CompanionOverlayRuntime::lock() {
    Lock guard(mutex_);
    if (!shared_.preferences_loaded) {
        // Set before the read, so a broken file is read once per runtime and not at each lock. The
        // cursor functions lock mutex_ directly, as they use no preferences.
        shared_.preferences_loaded = true;
        auto read = read_store_file<OverlayPreferences>(folder_ / overlay_file_name);
        if (read) {
            auto normalised = normalise_overlay_preferences(std::move(*read));
            shared_.preferences = std::move(normalised.preferences);
            shared_.repairs = normalised.repairs;
        } else {
            shared_.preferences = {};
            shared_.last_error = render(read.error());
        }
    }
    return guard;
}

std::vector<MonitorWorkArea> CompanionOverlayRuntime::list_monitors() { return name_monitors(windows_->monitors()); }

CompanionOverlayRuntime::DesktopNow CompanionOverlayRuntime::desktop_now() {
    return {.monitors = list_monitors(), .overlays_offered = windows_->offered()};
}

std::size_t CompanionOverlayRuntime::creature_count() {
    if (!companions_) return 0;
    auto guard = companions_->lock();
    return guard ? overlay_creatures((*guard)->store).size() : 0;
}

// The caller holds mutex_ and the companions lock is taken inside it, so code that holds the
// companions lock must not wait for mutex_. When the companions lock fails, the consents stay
// false and the creature list empty.
OverlayState CompanionOverlayRuntime::snapshot(const OverlayShared& shared, DesktopNow desktop) {
    OverlayState state;
    state.supported = desktop.overlays_offered;
    if (companions_)
        if (auto guard = companions_->lock()) {
            state.consent_granted = (*guard)->consents.consents.desktop_presence;
            state.background_granted = (*guard)->consents.consents.background;
            state.creatures = overlay_creatures((*guard)->store);
        }
    state.presence = shared.presence;
    state.effective = effective_presence(shared.presence);
    state.preferences = shared.preferences;
    state.repairs = shared.repairs;
    state.placement = shared.placement;
    state.monitors = overlay_monitors(desktop.monitors, shared.placement);
    state.capture_exclusion = shared.capture_exclusion;
    state.menu_open = shared.menu_open;
    state.interactive = shared.interactive;
    state.shortcut_label = shortcut_label(shared.preferences.shortcut);
    state.last_error = shared.last_error;
    return state;
}

void CompanionOverlayRuntime::announce(const OverlayState& state) {
    if (announce_) announce_(state);
}

bool CompanionOverlayRuntime::desktop_presence_granted() {
    if (!companions_) return false;
    auto guard = companions_->lock();
    return guard && (*guard)->consents.consents.desktop_presence;
}

std::expected<OverlayState, std::string> CompanionOverlayRuntime::apply_action(OverlayAction action) {
    const bool consent = desktop_presence_granted();
    auto desktop = desktop_now();
    auto guard = lock();
    if (action == OverlayAction::Show && !consent) {
        shared_.presence = {};
        const OverlayState state = snapshot(shared_, std::move(desktop));
        guard.unlock();
        announce(state);
        return std::unexpected(render(Message::key("backend.companions.main.presenceNotAllowed")));
    }
    const Transition step = transition(shared_.presence, action);
    shared_.presence = step.presence;
    // A cursor thread that read the old revision drops the switch it was about to make.
    ++shared_.revision;
    // A change clears the earlier failure now, so what this apply meets on its way (a session
    // watch that could not start) is kept.
    if (step.changed) shared_.last_error.reset();
    if (step.clear) {
        shared_.menu_open = false;
        shared_.interactive = false;
        shared_.restore_window.reset();
    }
    // apply_window() takes mutex_ itself, and std::mutex is not recursive, so keeping the guard
    // across that call would deadlock.
    guard.unlock();
    auto applied = apply_window(step.mode);
    wake_.notify_all();
    desktop = desktop_now();
    guard.lock();
    if (!applied) shared_.last_error = applied.error();
    const OverlayState state = snapshot(shared_, std::move(desktop));
    guard.unlock();
    announce(state);
    if (!applied) return std::unexpected(std::move(applied).error());
    return state;
}

// Works in three steps: copy the preferences under the lock, make the window calls without it,
// then record the outcome under it again. The placement is recorded last, so until then the cursor
// thread of a new window finds none and only polls.
std::expected<void, std::string> CompanionOverlayRuntime::apply_window(EffectivePresence mode) {
    if (mode == EffectivePresence::Stopped) {
        tear_down();
        return {};
    }
    PlacementRequest request;
    bool hide_from_capture = false;
    bool has_window = false;
    {
        auto guard = lock();
        const OverlayPreferences& preferences = shared_.preferences;
        request = {.monitor = preferences.monitor,
                   .corner = preferences.corner,
                   .position = preferences.position,
                   .creatures = 1,
                   .size = preferences.size};
        hide_from_capture = preferences.hide_from_capture;
        has_window = shared_.window.has_value();
    }
    const auto monitors = list_monitors();
    // Placement is asked for at least one creature, so an empty or unreadable selection is placed
    // like a single one.
    request.creatures = std::max<std::size_t>(creature_count(), 1);
    const auto placement = place_overlay(monitors, request);
    if (!placement) {
        tear_down();
        return std::unexpected(render(Message::key("backend.companions.native.windowsDidNotIndicate")));
    }
    // Failures in there come before the window is recorded and dismiss what was already built, so
    // this early return needs no tear_down().
    if (!has_window) TRY_VOID(create_window());
    // A window this apply created is taken down again when it cannot be placed or shown, so
    // the next show can build it afresh.
    auto failed = [&](std::string key, std::string error) -> std::expected<void, std::string> {
        if (!has_window) tear_down();
        return std::unexpected(overlay_words(std::move(key), std::move(error)));
    };
    if (auto resized = windows_->resize(placement->width, placement->height); !resized)
        return failed("backend.companions.native.presenceCouldNotDetermine", resized.error());
    if (auto moved = windows_->move(placement->x, placement->y); !moved)
        return failed("backend.companions.native.presenceCouldNotDetermine2", moved.error());
    const auto excluded = set_capture_exclusion(*windows_, *exclusion_, hide_from_capture);
    // Three outcomes: an error gives Refused with its text, true gives Applied, false keeps the
    // default NotRequested. None of them stops the overlay from being shown.
    CaptureExclusion exclusion;
    if (!excluded) exclusion = {CaptureExclusionState::Refused, excluded.error()};
    else if (*excluded) exclusion.state = CaptureExclusionState::Applied;
    // Even a hidden overlay has been built and placed by now. Live and Still both show the window;
    // they differ in whether the cursor thread keeps polling while the menu is closed.
    if (mode == EffectivePresence::Hidden) {
        if (auto hidden = windows_->hide(); !hidden)
            return failed("backend.companions.native.presenceCouldNotHide", hidden.error());
    } else {
        if (auto shown = windows_->show(); !shown)
            return failed("backend.companions.native.presenceCouldNotAppear", shown.error());
        (void)windows_->keep_above();
    }
    {
        auto guard = lock();
        shared_.capture_exclusion = std::move(exclusion);
        // Placement may settle on another position than the stored one; the result is saved so the
        // next apply starts from it. A failed save does not fail the apply.
        if (!(placement->position == shared_.preferences.position)) {
            shared_.preferences.position = placement->position;
            (void)write_store_file(folder_ / overlay_file_name, shared_.preferences);
        }
        shared_.placement = placement;
        ++shared_.revision;
    }
    wake_.notify_all();
    return {};
}

// The new window is recorded at once, with a new generation, so its cursor thread finds it.
std::expected<void, std::string> CompanionOverlayRuntime::create_window() {
    if (!windows_->offered())
        return std::unexpected(render(Message::key("backend.companions.native.overlayNotOffered")));
    const auto handle = windows_->build();
    if (!handle)
        return std::unexpected(overlay_words("backend.companions.native.couldNotCreateCompanion", handle.error()));
    // Click-through is set before apply_window() shows the window. The window is not recorded yet,
    // so tear_down() would not find it, and each failure from here on must dismiss it itself.
    if (auto passed = windows_->set_click_through(true); !passed) {
        dismiss_presence_window(*windows_);
        return std::unexpected(overlay_words("backend.companions.native.presenceCouldNotPass", passed.error()));
    }
    if (auto skipped = windows_->skip_taskbar(); !skipped) {
        dismiss_presence_window(*windows_);
        return std::unexpected(overlay_words("backend.companions.native.presenceCouldNotExit", skipped.error()));
    }
    std::uint64_t generation = 0;
    {
        auto guard = lock();
        shared_.window = *handle;
        generation = ++shared_.window_generation;
    }
    start_session_watch();
    // Comes after the window is recorded: a cursor thread that found no window would end on its
    // first poll.
    start_cursor_thread(generation);
    return {};
}

// The watch is started without the lock, so two callers can both pass the first check. The later
// one swaps its handle in and stops the one it replaced. Without a watch the overlay still runs,
// and last_error tells of it.
void CompanionOverlayRuntime::start_session_watch() {
    {
        auto guard = lock();
        if (shared_.session_watch) return;
    }
    std::expected<SessionWatchHandle, std::string> started =
        std::unexpected(std::string("this system has no session watch"));
    // shared_from_this() needs the runtime to be held by a std::shared_ptr, otherwise it throws
    // std::bad_weak_ptr. The callback shares ownership of the runtime for as long as the callback
    // itself exists.
    if (session_)
        started = start_session_observer(session_, [self = shared_from_this()](platform::SessionEvent event) {
            (void)self->apply_action(action_of(event));
        });
    std::optional<SessionWatchHandle> replaced;
    {
        auto guard = lock();
        if (started) replaced = std::exchange(shared_.session_watch, std::move(*started));
        else shared_.last_error = overlay_words("backend.companions.native.presenceCouldNotHear", started.error());
    }
    if (replaced) stop_session_watch(std::move(*replaced));
}

void CompanionOverlayRuntime::start_cursor_thread(std::uint64_t generation) {
    // Counted before the start, so cursor_threads() does not miss a thread that already runs. The
    // thread lowers the count at its end; when none started, it is lowered below.
    ++cursor_threads_;
    auto thread = start_reporting_thread("companion", "cursor", [self = shared_from_this(), generation] {
        const CountedThread counted{self->cursor_threads_};
        self->track_cursor(generation);
    });
    if (thread) {
        // Nothing joins the thread: it ends when serves() turns false, and its own pointer keeps
        // the runtime alive until then.
        thread->detach();
        return;
    }
    --cursor_threads_;
    auto guard = lock();
    shared_.last_error = overlay_words("backend.companions.native.presenceCouldNotStart", thread.error());
}

// The handles are moved out under the lock, so of two teardowns at once just one gets each handle
// to dismiss or stop. The presence is left alone: after a failed apply the request stays, and a
// repeated show builds the window again.
void CompanionOverlayRuntime::tear_down() {
    std::optional<std::uint64_t> window;
    std::optional<SessionWatchHandle> watch;
    {
        auto guard = lock();
        shared_.closing = true;
        shared_.placement.reset();
        shared_.capture_exclusion = {CaptureExclusionState::NoWindow, std::nullopt};
        shared_.menu_open = false;
        shared_.interactive = false;
        shared_.restore_window.reset();
        window = std::exchange(shared_.window, std::nullopt);
        watch = std::exchange(shared_.session_watch, std::nullopt);
    }
    // Wakes cursor threads that wait for a live overlay; otherwise the thread of a paused window
    // would sleep on after its window is gone.
    wake_.notify_all();
    if (window) dismiss_presence_window(*windows_);
    if (watch) stop_session_watch(std::move(*watch));
    auto guard = lock();
    shared_.closing = false;
}

std::expected<OverlayState, std::string> CompanionOverlayRuntime::set_menu_open(bool open) {
    // Held to the end of the call, so the cursor thread cannot switch the window in the middle of
    // it. If the thread read revision 7 and 8 is set here, it sees 8 once it gets this lock and
    // drops its decision.
    const std::lock_guard switching(click_through_);
    auto desktop = desktop_now();
    const auto active = open ? windows_->active_window() : std::nullopt;
    auto guard = lock();
    const OverlayRequest request = shared_.presence.request;
    if (request != OverlayRequest::Shown && request != OverlayRequest::Paused)
        return snapshot(shared_, std::move(desktop));
    shared_.menu_open = open;
    std::optional<std::uint64_t> restore;
    // The first open decides which window is activated again on close. Opening once more must not
    // replace it, as the active window may by then be the overlay itself.
    if (open && !shared_.restore_window) shared_.restore_window = active;
    if (!open) restore = std::exchange(shared_.restore_window, std::nullopt);
    const bool has_window = shared_.window.has_value();
    guard.unlock();
    if (has_window) TRY_VOID(set_presence_interactive(*windows_, open));
    if (restore) windows_->activate(*restore);
    guard.lock();
    shared_.interactive = open;
    ++shared_.revision;
    const OverlayState state = snapshot(shared_, std::move(desktop));
    guard.unlock();
    wake_.notify_all();
    announce(state);
    return state;
}

std::expected<OverlayState, std::string> CompanionOverlayRuntime::set_preferences(OverlayPreferences preferences) {
    auto normalised = normalise_overlay_preferences(std::move(preferences));
    auto guard = lock();
    shared_.preferences = std::move(normalised.preferences);
    shared_.repairs = normalised.repairs;
    if (auto written = write_store_file(folder_ / overlay_file_name, shared_.preferences); !written)
        return std::unexpected(render(written.error()));
    // No action is involved, so the mode follows from the stored presence: for a stopped overlay
    // the apply tears down, and new preferences bring up no window.
    const EffectivePresence mode = effective_presence(shared_.presence);
    guard.unlock();
    const auto applied = apply_window(mode);
    wake_.notify_all();
    auto desktop = desktop_now();
    guard.lock();
    if (!applied) shared_.last_error = applied.error();
    const OverlayState state = snapshot(shared_, std::move(desktop));
    guard.unlock();
    announce(state);
    return state;
}

OverlayState CompanionOverlayRuntime::state() {
    auto desktop = desktop_now();
    auto guard = lock();
    return snapshot(shared_, std::move(desktop));
}

void CompanionOverlayRuntime::desktop_presence_withdrawn() { (void)apply_action(OverlayAction::StopConsentWithdrawn); }

void CompanionOverlayRuntime::stop_for_exit() { (void)apply_action(OverlayAction::StopAtExit); }

bool CompanionOverlayRuntime::serves(const OverlayShared& shared, std::uint64_t generation) {
    // The window test covers the time after a teardown, the generation the time after a rebuild: a
    // thread of generation 4 that slept through both finds 5 and ends.
    return !shared.closing && shared.window && shared.window_generation == generation;
}

bool CompanionOverlayRuntime::cursor_step(std::uint64_t generation, CursorMemory& memory) {
    Lock guard(mutex_);
    while (true) {
        if (!serves(shared_, generation)) return false;
        // The window is recorded before it is placed; returning true keeps the thread polling
        // until there is a placement to test against.
        if (!shared_.placement) return true;
        const bool live = effective_presence(shared_.presence) == EffectivePresence::Live;
        if (live || shared_.menu_open) break;
        wake_.wait(guard);
    }
    const OverlayPlacement placement = *shared_.placement;
    const bool menu_open = shared_.menu_open;
    const std::uint64_t revision = shared_.revision;
    guard.unlock();

    bool click_through = false;
    if (!menu_open) {
        // An unreadable pointer lets clicks pass. Otherwise the position is made relative to the
        // window, in 64 bits so the subtraction has room: a pointer at x 1620 over a placement at
        // 1500 tests 120.
        const auto pointer = windows_->pointer();
        click_through = !pointer || !hit_test(placement, std::int64_t{pointer->x} - placement.x,
                                              std::int64_t{pointer->y} - placement.y)
                                         .in_strip;
    }
    // memory.last starts empty, so the first reading gets past this test. Later a new revision
    // alone is enough to apply again, as another caller may have switched the window meanwhile.
    if (memory.last == click_through && revision == memory.last_revision) return true;
    // mutex_ is free at this point, which keeps the order of click_through_ before mutex_ that
    // set_menu_open() uses; the reverse could deadlock.
    const std::lock_guard switching(click_through_);
    guard.lock();
    // The menu opened or closed since the reading: the next poll decides again.
    if (shared_.revision != revision || !serves(shared_, generation)) return true;
    guard.unlock();
    if (!windows_->set_click_through(click_through)) return true;  // tried again at the next poll
    guard.lock();
    // The window may have been torn down during the call; a late result must not mark a newer
    // window as interactive.
    if (serves(shared_, generation)) shared_.interactive = !click_through;
    memory.last = click_through;
    memory.last_revision = revision;
    return true;
}

void CompanionOverlayRuntime::track_cursor(std::uint64_t generation) {
    CursorMemory memory;
    while (cursor_step(generation, memory)) {
        Lock guard(mutex_);
        // A teardown's notify may have come between the step and this lock; testing again ends the
        // thread now instead of after another pause.
        if (!serves(shared_, generation)) return;
        wake_.wait_for(guard, cursor_period);
    }
}

}  // namespace zelvo::companions
