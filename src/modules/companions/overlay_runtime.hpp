#pragma once
// The companion overlay's runtime: what the person asked of the overlay and what the session
// allows, the state machine that turns requests and session events into the presence of its
// window, the window's apply and teardown, the preferences ("overlay.json"), the menu mode,
// and the thread that switches click-through under the pointer.
//
// One lock guards the shared state: a plain mutex, so a failure inside it leaves the state as
// it was and later operations use it as they find it. No window call, monitor query, thread
// start or join is made while it is held. Where both are needed the overlay's lock is taken before the
// companions lock. A second lock phase re-reads what it needs, since operations from the
// commands, the exit, the consent's withdrawal and the session watch may interleave.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modules/companions/companions.hpp"
#include "modules/companions/companions_state.hpp"
#include "modules/companions/overlay_state.hpp"
#include "modules/companions/overlay_windows.hpp"
#include "modules/companions/presence_window.hpp"
#include "platform/capture_exclusion.hpp"
#include "platform/session_events.hpp"

namespace zelvo::companions {

inline constexpr std::string_view overlay_changed_event = "zelvo://companions-overlay-changed";

enum class OverlayAction : std::uint8_t {
    Show,
    Pause,
    Hide,
    Stop,
    StopConsentWithdrawn,
    StopAtExit,
    SessionLocked,
    SessionUnlocked,
    Suspending,
    Resumed,
};

[[nodiscard]] constexpr OverlayAction action_of(platform::SessionEvent event) {
    return static_cast<OverlayAction>(static_cast<std::uint8_t>(OverlayAction::SessionLocked) +
                                      static_cast<std::uint8_t>(event));
}

// What a transition gives: the new presence, whether the request or the system changed, the
// mode to apply and whether the menu is cleared.
struct Transition {
    OverlayPresence presence;
    bool changed = false;
    EffectivePresence mode = EffectivePresence::Stopped;
    bool clear = false;
    friend bool operator==(const Transition&, const Transition&) = default;
};

// The state machine for every action but a show without consent.
[[nodiscard]] Transition transition(OverlayPresence before, OverlayAction action);

// What the lock guards.
struct OverlayShared {
    std::optional<std::uint64_t> restore_window;
    std::optional<SessionWatchHandle> session_watch;
    std::optional<std::uint64_t> window;
    // Raised at each window creation; a cursor thread serves one generation.
    std::uint64_t window_generation = 0;
    OverlayPreferences preferences;
    std::optional<OverlayPlacement> placement;
    std::optional<std::string> last_error;
    CaptureExclusion capture_exclusion;
    std::uint64_t revision = 0;
    OverlayPresence presence;
    PreferenceRepairs repairs;
    bool preferences_loaded = false;
    bool menu_open = false;
    bool interactive = false;
    bool closing = false;
};

struct OverlayParts {
    std::filesystem::path folder;                 // the companions folder
    std::shared_ptr<CompanionsState> companions;  // none: no consent and no creature
    std::shared_ptr<OverlayWindows> windows;
    std::shared_ptr<platform::CaptureExclusion> exclusion;
    std::shared_ptr<platform::SessionEvents> session;   // none: the watch cannot start
    std::function<void(const OverlayState&)> announce;  // the changed event; failures ignored
};

class CompanionOverlayRuntime final : public DesktopPresenceWithdrawal,
                                      public std::enable_shared_from_this<CompanionOverlayRuntime> {
public:
    explicit CompanionOverlayRuntime(OverlayParts parts);

    // The state machine's entry: a request of the person (show, pause, hide, stop), a stop of
    // the consent or the exit, or a session event. Answers the state, or the window step's
    // failure (kept as lastError too).
    [[nodiscard]] std::expected<OverlayState, std::string> apply_action(OverlayAction action);
    // Normalises and saves the preferences, then applies the window again; a window failure is
    // kept as lastError and the state is answered.
    [[nodiscard]] std::expected<OverlayState, std::string> set_preferences(OverlayPreferences preferences);
    // Opens or closes the creature menu of a shown or paused overlay.
    [[nodiscard]] std::expected<OverlayState, std::string> set_menu_open(bool open);
    [[nodiscard]] OverlayState state();

    void desktop_presence_withdrawn() override;
    void stop_for_exit();

    // How many cursor threads run now (tests and the benchmark).
    [[nodiscard]] int cursor_threads() const { return cursor_threads_.load(); }
    // What the cursor thread remembers between polls.
    struct CursorMemory {
        std::optional<bool> last;  // the click-through last applied
        std::uint64_t last_revision = 0;
    };
    // One poll of the cursor thread serving the window of `generation`, without the pause
    // after it: waits while the overlay is neither live nor has its menu open, then reads the
    // pointer and switches click-through when it or the revision changed. False when the
    // thread ends: the window is gone or being taken down.
    [[nodiscard]] bool cursor_step(std::uint64_t generation, CursorMemory& memory);

private:
    using Lock = std::unique_lock<std::mutex>;

    Lock lock();
    // What the desktop offers now, asked of it before the state's lock is taken (the windows
    // answer from the host's main thread).
    struct DesktopNow {
        std::vector<MonitorWorkArea> monitors;
        bool overlays_offered = true;
    };
    DesktopNow desktop_now();
    // Built under the lock.
    OverlayState snapshot(const OverlayShared& shared, DesktopNow desktop);
    bool desktop_presence_granted();
    static bool serves(const OverlayShared& shared, std::uint64_t generation);
    void announce(const OverlayState& state);
    std::expected<void, std::string> apply_window(EffectivePresence mode);
    std::expected<void, std::string> create_window();
    void start_session_watch();
    void start_cursor_thread(std::uint64_t generation);
    void track_cursor(std::uint64_t generation);
    void tear_down();
    std::vector<MonitorWorkArea> list_monitors();
    std::size_t creature_count();

    std::filesystem::path folder_;
    std::shared_ptr<CompanionsState> companions_;
    std::shared_ptr<OverlayWindows> windows_;
    std::shared_ptr<platform::CaptureExclusion> exclusion_;
    std::shared_ptr<platform::SessionEvents> session_;
    std::function<void(const OverlayState&)> announce_;

    std::mutex mutex_;
    std::condition_variable wake_;
    OverlayShared shared_;
    // Held around a change of the window's click-through and the revision that goes with it
    // (taken before mutex_): the cursor thread's switch, decided on a revision read earlier,
    // never lands after the menu's own.
    std::mutex click_through_;
    std::atomic<int> cursor_threads_{0};
};

// The creatures the overlay shows: the principal, then the companions not already listed, at
// most three, each that the store holds; only the principal speaks.
[[nodiscard]] std::vector<OverlayCreature> overlay_creatures(const StoreDocument& store);

// The framework's monitors with a name for each: its own, or "monitor-<i>-<width>x<height>".
[[nodiscard]] std::vector<MonitorWorkArea> name_monitors(std::vector<MonitorWorkArea> monitors);

}  // namespace zelvo::companions
