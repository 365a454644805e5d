#pragma once
// What the hub needs of one module, written in the module's own folder: its catalogue id and
// pages, its managed states, built at its place in the start-up order, its part of the
// set-up step, its command handlers, its share of the hub's exit, its report on the shell
// snapshot, its quick actions, its tab and its settings files. The shell lists the
// descriptors in their start-up order (src/shell/module_list.cpp); the set-up step, the run
// events, the lifecycle, the shell snapshot, the quick actions, the settings store and the
// tab self-test loop over that list. Nothing else names a module centrally but its lines in
// the command table.
//
// The functions of a descriptor find the module's states in the application handle.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "hub/shell_entry.hpp"
#include "hub/state_registry.hpp"
#include "platform/backends.hpp"

namespace zelvo::hub {

class AppHandle;
class CommandRegistry;

// What a module's start-up step may use: the states built before it, the hub's folders and
// command line, and the platform's ports.
struct StartContext {
    StateRegistry& states;
    const std::filesystem::path& data_folder;
    std::span<const std::string> arguments;  // the command line, program path first
    const platform::Ports& ports;

    // Registers `value` as the managed state of type T. A type registered twice is a fault
    // in the start-up order: start-up stops with a report naming the type.
    template <class T>
    [[nodiscard]] std::expected<void, std::string> manage(std::shared_ptr<T> value) const {
        if (states.manage(std::move(value))) return {};
        return std::unexpected(std::string("the managed state ") + typeid(T).name() + " was registered twice");
    }
};

// One step of a module's share of the exit. It adds the failures it met, each a whole text
// for the user with the module's label in front, and never keeps a later step from running.
// It finds its module's states in `app`; a state that is missing (not built in this run)
// means there is nothing to stop.
struct ExitStep {
    // Where the step runs within its phase: lower first. The places of all modules together
    // give the phase its fixed order (docs/architecture.md, "The exit order").
    int place = 0;
    void (*run)(const AppHandle& app, std::vector<std::string>& failures) = nullptr;
};

// A module's share of the exit, by phase. A phase the module has no part in stays null.
struct ExitSteps {
    // The close of the window "main" was refused because work runs: on the main thread.
    ExitStep close_refused{};
    // The stop for exit, first phase: asks the module's work to stop, on the stop's own task.
    ExitStep ask_to_stop{};
    // The stop for exit, second phase: after the editor's entries have left the ledger (or
    // its wait ran out), on the blocking pool; the apps' wait follows.
    ExitStep wind_down{};
    // The end of the event loop, whatever the stop did; failures go unreported.
    ExitStep loop_end{};
};

// The module's report on an entry of the shell snapshot. The reports of all modules run in
// the order of their places, each on the entry its `entry` names, and each sees what the
// earlier ones wrote: a module that adds to another's entry names that entry and takes a
// later place. Runs on the blocking pool; a state that is missing (not built in this run)
// means there is nothing to report, and the entry stays as it was.
struct ShellReport {
    std::string_view entry{};  // a catalogue id, compared exactly
    int place = 0;
    void (*describe)(const AppHandle& app, ModuleActivity& entry) = nullptr;
    // Whether the module finds its engine here to run, for an entry that may come as a pack:
    // the entry's pack state then says what the module knows, not what the catalogue
    // expected. Nothing: the module cannot tell, and the catalogue's word stands.
    std::optional<bool> (*engine_here)(const AppHandle& app) = nullptr;
};

// What a quick action answers: nothing when the state that runs it was not built in this run,
// which the module manager answers as a shortcut no module runs; otherwise the answer, or a
// command error text.
using QuickActionAnswer = std::optional<std::expected<ShellActionResult, std::string>>;

// The quick actions a module runs, asked for under a catalogue id. A request goes to the
// module that names its action, else to the one that takes every action of that id.
struct QuickActions {
    std::string_view module{};  // a catalogue id, compared exactly
    // The action ids it runs, compared exactly; none: every action asked under `module` that
    // no other module names.
    std::span<const std::string_view> actions{};
    // Actions the interface may offer that the module does not run in this version.
    std::span<const std::string_view> not_wired{};
    // Whether the catalogue must hold the module with its engine integrated first.
    bool check_catalogue = false;
    // Called on the runtime; work that may block moves to the blocking pool and is waited for.
    QuickActionAnswer (*run)(const AppHandle& app, std::string_view action_id,
                             std::uint64_t expected_revision) = nullptr;
};

// A module's settings as the settings store keeps them, in files "<key>-<revision>.json".
struct SettingsFile {
    std::string_view module_id;  // what the interface asks under, compared exactly
    std::string_view key;
    // Set for settings that only the module's own commands change: the refusal the generic
    // settings commands answer.
    std::string_view own_commands_only{};
};

struct ModuleDescriptor {
    std::string_view name;
    // Its row in the module catalogue ("com.zelvo.<name>"); empty for a part of the hub that
    // is no module of the catalogue.
    std::string_view id{};
    // Its place among the interface's tabs, after "home" at 0 (docs/architecture.md, "The
    // tab order"); its tab is its id. 0 for a module without a tab of its own.
    int tab_place = 0;
    // Builds the module's managed states and registers them; a failure stops start-up with
    // its report ("<what failed>: <why>"). Null for a module without state.
    std::expected<void, std::string> (*start)(const StartContext& start) = nullptr;
    // Its part of the set-up step, once the application runs (shell/setup_step.hpp), in
    // start-up order; a failure aborts start-up with its report. Null for a module with none.
    std::expected<void, std::string> (*set_up)(const AppHandle& app) = nullptr;
    // Attaches the module's command handlers. Null for a module without commands.
    void (*attach_commands)(CommandRegistry& commands) = nullptr;
    ExitSteps exit{};
    // Its report on the shell snapshot; null `describe` for a module without one.
    ShellReport shell_report{};
    // Its quick actions; null `run` for a module without them.
    QuickActions quick_actions{};
    // Its settings in the settings store; none for a module without.
    std::span<const SettingsFile> settings{};
    // The test tree's hook on the platform's ports, before the hub is built: a module may
    // script the simulated back-ends it uses from the environment. The reason, in English,
    // when what the environment names cannot serve. Null for a module without one.
    std::expected<void, std::string> (*apply_test_face)(platform::Ports& ports) = nullptr;
    // The test door's key presses (zelvo-invoke's "press"): a user presses the combination
    // `press` names on the simulated global hotkeys; true when a hotkey of this process took
    // it. The reason, in English, when `press` names no combination or the hotkeys are not the
    // simulated ones. Null for a module without global hotkeys.
    std::expected<bool, std::string> (*press_test_hotkey)(platform::GlobalHotkeys* hotkeys,
                                                          const json::Value& press) = nullptr;
};

// Managed state: the hub's modules in their start-up order, registered before any of them
// starts. What loops over the modules reads them here, so a test can give its own.
struct ModuleRoster {
    std::span<const ModuleDescriptor* const> in_startup_order;
};

// The modules of the roster that have a step in one exit phase (`phase` picks it from
// ExitSteps), ordered by the steps' places; modules with the same place keep their start-up
// order.
[[nodiscard]] std::vector<const ModuleDescriptor*> modules_in_exit_order(const ModuleRoster& roster,
                                                                         ExitStep ExitSteps::*phase);

// Runs the steps of one exit phase of the modules `app` has registered (none without a
// roster), collecting their failures in order.
void run_exit_phase(const AppHandle& app, ExitStep ExitSteps::*phase, std::vector<std::string>& failures);

}  // namespace zelvo::hub
