#pragma once
// What the hub needs of one module, written in the module's own folder: its managed states,
// built at its place in the start-up order, its part of the set-up step, its command
// handlers and its share of the hub's exit. The shell lists the descriptors in their
// start-up order (src/shell/module_list.cpp); the set-up step, the run events and the
// lifecycle loop over that list. Nothing else names a module centrally but its lines in the
// command table.
//
// A module that its neighbours ask for facts (the shell snapshot, the stop for exit, the
// intents) registers its state also under the small interface the neighbour owns:
//
//   TRY(start.manage(runtime));                    // as ZelvoCamRuntime
//   TRY(start.manage<CameraShortcuts>(runtime));   // as what the shell snapshot asks
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "hub/state_registry.hpp"
#include "platform/backends.hpp"

namespace zelvo::shell {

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

struct ModuleDescriptor {
    std::string_view name;
    // Builds the module's managed states and registers them; a failure stops start-up with
    // its report ("<what failed>: <why>"). Null for a module without state.
    std::expected<void, std::string> (*start)(const StartContext& start) = nullptr;
    // Its part of the set-up step, once the application runs (shell/setup_step.hpp), in
    // start-up order; a failure aborts start-up with its report. Null for a module with none.
    std::expected<void, std::string> (*set_up)(const AppHandle& app) = nullptr;
    // Attaches the module's command handlers. Null for a module without commands.
    void (*attach_commands)(CommandRegistry& commands) = nullptr;
    ExitSteps exit{};
    // The test tree's hook on the platform's ports, before the hub is built: a module may
    // script the simulated back-ends it uses from the environment. The reason, in English,
    // when what the environment names cannot serve. Null for a module without one.
    std::expected<void, std::string> (*apply_test_face)(platform::Ports& ports) = nullptr;
};

// Managed state: the hub's modules in their start-up order, registered before any of them
// starts. What loops over the modules (the set-up step, the exit) reads them here, so a test
// can give its own.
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

}  // namespace zelvo::shell
