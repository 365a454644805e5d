#pragma once
// The desktop module's managed state: its window, display and shortcut adapters, its record
// store (profiles, shortcuts, zones), the display watchdog supervisor, the current inspection
// of the desktop, the cached window profiles, the layout remembered before the last
// arrangement and the layout and display plan tables. Every slot has a lock of its own, and
// no operation holds two at once except the local restore thread (restore slot, then status
// slot). A poisoned lock fails with InternalState unless an operation says otherwise.
//
// Watchdog failures travel inside WindowsRefused, whose reason says what the user can rely
// on: a failed arm applies nothing, a failed keep leaves the automatic restore on, a failed
// revert-now restored nothing.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/desktop_error.hpp"
#include "apps/desktop/desktop_views.hpp"
#include "apps/desktop/display_adapter.hpp"
#include "apps/desktop/display_restore.hpp"
#include "apps/desktop/layout_planners.hpp"
#include "apps/desktop/presentation.hpp"
#include "apps/desktop/shortcut_adapter.hpp"
#include "apps/desktop/shortcut_registry.hpp"
#include "apps/desktop/window_profiles.hpp"
#include "apps/shared/record_store.hpp"
#include "core/poisonable.hpp"
#include "platform/display_config.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::app_work {
class AppWorkPort;
}
namespace zelvo::platform {
class ProcessLauncher;
class ScreenAwake;
}  // namespace zelvo::platform
namespace zelvo::desktop {

class WatchdogSupervisor;

// The desktop app's store: its collections in this order, and its limits.
inline constexpr std::array<std::string_view, 3> desktop_collections = {"profiles", "shortcuts", "zones"};
inline constexpr StoreLimits desktop_store_limits{8 * 1024 * 1024, 20'000, 256 * 1024};
inline constexpr std::size_t max_monitors = 16;
inline constexpr std::size_t max_windows = 256;
inline constexpr std::size_t max_profiles = 32;
// Extra time after the deadline in which a failed local restore is tried again.
inline constexpr std::uint64_t local_retry_window_ms = 10000;

// How often the local restore thread looks: a fifth of the deadline, rounded up, 1 to 200 ms.
[[nodiscard]] std::uint64_t local_restore_poll_ms(std::uint64_t deadline_ms);

// Each identifier resolved for the desktop app as a window, in order; the first failure ends
// the list (a handle error as Text with its user text, another target kind as NotFound).
[[nodiscard]] std::expected<std::vector<std::uint64_t>, DesktopError> resolve_window_ids(
    const apps::HandleStore& handles, std::span<const std::string> ids);

// A stored layout plan, between planning and applying.
struct LayoutPlan {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 1;
    std::uint64_t inspection_revision = 0;
    std::string title;
    LayoutDraft draft;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// A stored display plan, between preview and apply.
struct TopologyPlan {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 1;
    Topology previous;
    Topology requested;
    std::vector<std::string> warnings;
};

class DesktopState {
public:
    struct Adapters {
        std::shared_ptr<DesktopAdapter> windows;
        std::shared_ptr<DisplayAdapter> displays;
        std::shared_ptr<ShortcutAdapter> shortcuts;
        // Keeps the screen awake while a presentation runs; none: the screen may sleep.
        std::shared_ptr<platform::ScreenAwake> screen{};
    };

    // The state with a process supervisor that starts this program's watchdog on the display
    // `display` names. Reads nothing from disk.
    [[nodiscard]] static std::shared_ptr<DesktopState> create(const std::filesystem::path& data_folder,
                                                              Adapters adapters,
                                                              std::shared_ptr<app_work::AppWorkPort> work_port,
                                                              std::shared_ptr<platform::ProcessLauncher> launcher,
                                                              const platform::DisplayRestoreTarget& display);
    DesktopState(const std::filesystem::path& data_folder, Adapters adapters,
                 std::shared_ptr<app_work::AppWorkPort> work_port, std::shared_ptr<WatchdogSupervisor> supervisor);
    DesktopState(const DesktopState&) = delete;
    DesktopState& operator=(const DesktopState&) = delete;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const std::filesystem::path& data_folder() const { return data_folder_; }
    [[nodiscard]] DesktopAdapter& window_adapter() const { return *adapters_.windows; }
    [[nodiscard]] DisplayAdapter& display_adapter() const { return *adapters_.displays; }
    [[nodiscard]] ShortcutAdapter& shortcut_adapter() const { return *adapters_.shortcuts; }
    [[nodiscard]] platform::ScreenAwake* screen_awake() const { return adapters_.screen.get(); }
    [[nodiscard]] WatchdogSupervisor& supervisor() const { return *supervisor_; }
    [[nodiscard]] ShortcutRegistry& shortcut_registry() { return shortcut_registry_; }

    // ---- the display watchdog ----

    // Arms the supervisor with `previous`; without a supervisor that restores by itself, a
    // local restore thread guards the change instead.
    [[nodiscard]] std::expected<void, DesktopError> arm_watchdog(const Topology& previous, std::uint64_t now_ms,
                                                                 std::uint64_t deadline_ms);
    // None: nothing was armed (or its report was taken already).
    [[nodiscard]] std::expected<std::optional<WatchdogStatus>, DesktopError> watchdog_keep();
    // A local restore is attempted once, at once, and its outcome is final.
    [[nodiscard]] std::expected<std::optional<WatchdogStatus>, DesktopError> watchdog_revert_now();
    // The supervisor's report (a watchdog that ended without one: RestoreFailed with the
    // supervisor's failure text), else what the local restore thread left; each is given once.
    [[nodiscard]] std::optional<WatchdogStatus> take_watchdog_status();
    // Waiting, or the final outcome; a final one ends the local restore in the same step.
    [[nodiscard]] std::expected<std::optional<WatchdogStatus>, DesktopError> tick_local_restore(std::uint64_t now_ms,
                                                                                                bool interface_alive);
    // The interface's periodic question: a report, else the local restore advanced.
    [[nodiscard]] std::expected<std::optional<WatchdogStatus>, DesktopError> watchdog_tick(std::uint64_t now_ms,
                                                                                           bool interface_alive);

    // ---- the display plans ----

    // Stores a preview under the next plan id, revision 1, until it is applied or discarded.
    [[nodiscard]] std::expected<TopologyPlan, DesktopError> store_topology_plan(Topology previous, Topology requested,
                                                                                std::vector<std::string> warnings);
    // A copy of the plan; an unknown id or another revision is Changed.
    [[nodiscard]] std::expected<TopologyPlan, DesktopError> take_topology_plan(std::uint64_t plan_id,
                                                                               std::uint64_t plan_revision);
    // An unknown id is Changed.
    [[nodiscard]] std::expected<void, DesktopError> discard_topology_plan(std::uint64_t plan_id);

    // ---- the inspection ----

    // Takes and stores a new inventory with the next revision (it stays at the largest value
    // once there). A refusal leaves the stored inventory and its revision as they were.
    [[nodiscard]] std::expected<WindowInventory, DesktopError> inspect_windows(InspectTrigger trigger);
    [[nodiscard]] std::expected<bool, DesktopError> set_follow_session(bool enabled);
    // False when the lock is poisoned.
    [[nodiscard]] bool follows_session();
    // Drops the inventory; the revision counter stays.
    [[nodiscard]] std::expected<void, DesktopError> forget_inspection();
    [[nodiscard]] std::expected<WindowInventory, DesktopError> inventory_snapshot();
    [[nodiscard]] std::expected<WindowInventory, DesktopError> inventory_at_revision(std::uint64_t expected);

    // ---- the layout plans ----

    // Takes the next id, also when the plan then cannot be stored (a poisoned table), and
    // stores the plan with revision 1 and a fresh stop flag.
    [[nodiscard]] std::expected<LayoutPlan, DesktopError> store_layout_plan(std::string title,
                                                                            std::uint64_t inspection_revision,
                                                                            LayoutDraft draft);
    // A copy that shares the stored plan's stop flag; the plan stays. NotFound, or Changed
    // (expected `plan_revision`, actual the plan's).
    [[nodiscard]] std::expected<LayoutPlan, DesktopError> copy_layout_plan(std::uint64_t plan_id,
                                                                           std::uint64_t plan_revision);
    [[nodiscard]] std::expected<void, DesktopError> remove_layout_plan(std::uint64_t plan_id);
    // Sets the plan's stop flag for good; an application in progress reads it before each move.
    [[nodiscard]] std::expected<void, DesktopError> stop_layout_plan(std::uint64_t plan_id);

    // ---- the previous layout ----

    [[nodiscard]] std::expected<void, DesktopError> remember_previous_layout(PreviousLayout layout);
    // None also when the lock is poisoned.
    [[nodiscard]] std::optional<PreviousLayout> previous_layout();

    // ---- the profile cache ----

    // Reads the collection the first time; records that do not read are skipped.
    [[nodiscard]] std::expected<void, DesktopError> ensure_profiles_loaded();
    // Empty when the lock is poisoned.
    [[nodiscard]] std::vector<WindowProfile> profiles_snapshot();
    [[nodiscard]] std::expected<WindowProfile, DesktopError> find_profile(std::string_view id);
    // Replaces the profile with the same id where it stands, else appends it (at most 32).
    [[nodiscard]] std::expected<void, DesktopError> upsert_cached_profile(WindowProfile profile);
    // Removes every profile with the id.
    [[nodiscard]] std::expected<void, DesktopError> remove_cached_profile(std::string_view id);
    // Writes the cache over whatever the collection holds; a failure leaves the cache changed.
    [[nodiscard]] std::expected<void, DesktopError> persist_profiles();

    // ---- presentation ----

    [[nodiscard]] Poisonable<PresentationSession>& presentation_session() { return presentation_; }

private:
    struct Inspection {
        std::optional<WindowInventory> inventory;
        std::uint64_t revision = 0;
        bool follow_session = false;
    };
    template <class T>
    struct PlanTable {
        std::map<std::uint64_t, T> plans;
    };

    // The supervisor's answer to keep or revert-now; its refusal inside `failure_key`'s text. With
    // no watchdog armed, the report of one that settled by itself, or none.
    [[nodiscard]] std::expected<std::optional<WatchdogStatus>, DesktopError> decide(const WatchdogMessage& verb,
                                                                                    std::string_view failure_key);
    [[nodiscard]] std::expected<void, DesktopError> mark_profiles_loaded();
    [[nodiscard]] std::expected<std::uint64_t, DesktopError> stored_profiles_revision() const;

    RecordStore store_;
    std::filesystem::path data_folder_;
    Adapters adapters_;
    std::shared_ptr<app_work::AppWorkPort> work_port_;
    std::shared_ptr<WatchdogSupervisor> supervisor_;
    std::shared_ptr<Poisonable<std::optional<RestoreState>>> local_restore_;
    std::shared_ptr<Poisonable<std::optional<WatchdogStatus>>> local_status_;
    Poisonable<Inspection> inspection_;
    Poisonable<std::vector<WindowProfile>> profiles_;
    Poisonable<bool> profiles_loaded_;
    std::atomic<std::uint64_t> next_layout_plan_id_{1};
    Poisonable<PlanTable<LayoutPlan>> layout_plans_;
    std::atomic<std::uint64_t> next_topology_plan_id_{1};
    Poisonable<PlanTable<TopologyPlan>> topology_plans_;
    Poisonable<std::optional<PreviousLayout>> previous_layout_;
    Poisonable<PresentationSession> presentation_;
    ShortcutRegistry shortcut_registry_;
};

}  // namespace zelvo::desktop
