#pragma once
// What the hub needs of one module, written in the module's own folder: its managed states,
// built at its place in the start-up order, and its command handlers. The shell lists the
// descriptors in their start-up order (src/shell/module_list.cpp); nothing else names a
// module centrally but its lines in the command table.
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

#include "hub/state_registry.hpp"
#include "platform/backends.hpp"

namespace zelvo::shell {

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

struct ModuleDescriptor {
    std::string_view name;
    // Builds the module's managed states and registers them; a failure stops start-up with
    // its report ("<what failed>: <why>"). Null for a module without state.
    std::expected<void, std::string> (*start)(const StartContext& start) = nullptr;
    // Attaches the module's command handlers. Null for a module without commands.
    void (*attach_commands)(CommandRegistry& commands) = nullptr;
};

}  // namespace zelvo::shell
