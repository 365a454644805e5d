#pragma once
// The hub's lifecycle: what happens when the user closes the hub while work runs.
//
// Closing the window "main" while the active-work ledger holds entries is refused and the
// interface is told ("zelvo://exit-decision-required"); it can then read the exit
// readiness, keep the hub running in the background (the window hidden, the tray icon
// shown) or stop every module's work and quit when that reports success. With an empty
// ledger the window simply closes. Nothing here writes the ledger.
//
// Each module's share of the stop is the exit steps of its descriptor (hub/module.hpp), run
// phase by phase in the exit order.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "hub/shell_entry.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
class AppHandle;
class CloseControl;
class CommandRegistry;
class Host;
struct WindowEvent;
}  // namespace zelvo::hub

namespace zelvo::active_work {
class ActiveWorkLedger;
}  // namespace zelvo::active_work

namespace zelvo::lifecycle {

inline constexpr std::string_view background_tray_id = "zelvo-background";
inline constexpr std::string_view background_tray_tooltip = "Zelvo \u2014 trabalho em segundo plano";
inline constexpr std::string_view exit_decision_event = "zelvo://exit-decision-required";
inline constexpr std::string_view exit_guard_failed_event = "zelvo://exit-guard-failed";

// One piece of the work that holds an exit, for the interface to name: the owning module's id
// (its catalogue id) and the kind of work in snake case ("long_job").
struct RunningWork {
    std::string module;
    std::string kind;
    friend bool operator==(const RunningWork&, const RunningWork&) = default;
};
constexpr auto json_record(json::For<RunningWork>) {
    using json::field;
    return json::record("RunningWork", field("module", &RunningWork::module), field("kind", &RunningWork::kind));
}

// The ledger's state as an exit sees it, with the work in ledger order.
struct ExitReadiness {
    std::uint64_t revision = 0;
    std::uint64_t active_work_count = 0;
    bool needs_decision = false;
    std::vector<RunningWork> work{};
    friend bool operator==(const ExitReadiness&, const ExitReadiness&) = default;
};
constexpr auto json_record(json::For<ExitReadiness>) {
    using json::field;
    return json::record("ExitReadiness", field("revision", &ExitReadiness::revision),
                        field("activeWorkCount", &ExitReadiness::active_work_count),
                        field("needsDecision", &ExitReadiness::needs_decision), field("work", &ExitReadiness::work));
}

// From the ledger's snapshot; fails with the ledger's own (English) text when its lock is
// poisoned.
[[nodiscard]] std::expected<ExitReadiness, std::string> read_exit_readiness(
    const active_work::ActiveWorkLedger& ledger);

// The hidden background tray icon "zelvo-background" with the application's default window
// icon; a left click shows the window "main" again (show_main_window). Fails when the host
// has no default window icon, or with the host's error.
[[nodiscard]] std::expected<void, std::string> create_background_tray_icon(hub::Host& host);

// The tray icon's left click: shows, restores and focuses the window "main" (each failure
// ignored), then hides the tray icon. Without that window nothing changes.
void show_main_window(hub::Host& host);

// The window-event handler: refuses the close request of the window "main" while the
// ledger holds entries, or when the ledger cannot be read, runs the modules' close-refused
// steps and tells the interface why. Every other event passes.
void guard_main_window_close(const hub::AppHandle& app, const hub::WindowEvent& event, hub::CloseControl& close);

// Background mode: with work running, shows the tray icon and hides the window "main".
// ok false when there is no work; a command error when the ledger cannot be read, the tray
// icon or the window is missing (also with no host), or the host refuses; a window that
// cannot be hidden takes the tray icon down again.
[[nodiscard]] std::expected<hub::ShellActionResult, std::string> continue_in_background(
    hub::Host* host, const active_work::ActiveWorkLedger& ledger);

// How the stop for exit waits: deadlines on `clock` (monotonic), `sleep` between ledger reads.
struct ExitTiming {
    std::shared_ptr<const Clock> clock;
    std::function<void(std::chrono::milliseconds)> sleep;
    [[nodiscard]] static ExitTiming real();
};

// Asks every module to stop its work (their ask-to-stop steps, on the calling thread, a
// runtime task), waits up to 20 s for the editor's entries to leave the ledger, winds the
// modules down (their wind-down steps) and waits up to 20 s for the apps' entries; all but
// the first phase run on the blocking pool of `app`, and the stop may take about 45 s. ok true when nothing failed and
// the ledger is empty at the end; otherwise ok false with every failure, in order, joined by one space. A command error
// only when the ledger cannot be read, or the blocking part did not finish.
[[nodiscard]] std::expected<hub::ShellActionResult, std::string> stop_all_active_work_for_exit(
    const hub::AppHandle& app, active_work::ActiveWorkLedger& ledger, const ExitTiming& timing);

// Ends the process with `exit_code` now: writes out the logs and the standard streams and
// leaves without running static destructors, which could otherwise run while worker threads
// still use what they destroy.
[[noreturn]] void end_process(int exit_code);

// Attaches continue_zelvo_in_background, get_exit_readiness and stop_all_active_work_for_exit.
void attach_exit_commands(hub::CommandRegistry& commands);

// The lifecycle's registration with the hub (hub/module.hpp): the tab self-test's state and
// the lifecycle and tab self-test commands.
extern const hub::ModuleDescriptor lifecycle_descriptor;

}  // namespace zelvo::lifecycle
