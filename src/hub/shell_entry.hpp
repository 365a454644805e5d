#pragma once
// What a module reports for the shell snapshot and answers for a quick action: its entry's
// live state with the quick actions it offers, and the answer the interface shows. The
// module manager (services/modules) builds the snapshot and routes the actions; each module
// writes only these, through its descriptor (hub/module.hpp).
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::hub {

// The answer of the module manager's commands and of a module's quick action: a refusal or
// a partial failure is ok false with a text for the user.
struct ShellActionResult {
    bool ok = false;
    std::string message;
    friend bool operator==(const ShellActionResult&, const ShellActionResult&) = default;
};
constexpr auto json_record(json::For<ShellActionResult>) {
    return json::record("ShellActionResult", json::field("ok", &ShellActionResult::ok),
                        json::field("message", &ShellActionResult::message));
}

// One quick action the snapshot offers for a module.
struct ShellQuickAction {
    std::string id;
    bool enabled = false;
    bool active = false;
    bool busy = false;
    friend bool operator==(const ShellQuickAction&, const ShellQuickAction&) = default;
};
constexpr auto json_record(json::For<ShellQuickAction>) {
    using json::field;
    return json::record("ShellQuickAction", field("id", &ShellQuickAction::id),
                        field("enabled", &ShellQuickAction::enabled), field("active", &ShellQuickAction::active),
                        field("busy", &ShellQuickAction::busy));
}

// The live part of a module's entry in the shell snapshot, as the modules that report on it
// leave it: all false, 0 and no actions before the first.
struct ModuleActivity {
    bool engine_loaded = false;
    bool output_active = false;
    std::uint64_t runtime_revision = 0;
    std::vector<ShellQuickAction> quick_actions;
    friend bool operator==(const ModuleActivity&, const ModuleActivity&) = default;

    // Appends an action, built in place: moving a finished action in trips a false
    // array-bounds warning of GCC 12.
    void offer(std::string_view id, bool enabled, bool active, bool busy) {
        ShellQuickAction& action = quick_actions.emplace_back();
        action.id = id;
        action.enabled = enabled;
        action.active = active;
        action.busy = busy;
    }
};

}  // namespace zelvo::hub

namespace zelvo {
// The services name these in the flat namespace, as the interface's contract does.
using hub::ShellActionResult;
using hub::ShellQuickAction;
}  // namespace zelvo
