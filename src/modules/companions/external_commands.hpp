#pragma once
// The external reading context's place in the module: its commands (its descriptor is in the
// face, companions.hpp), and the check every companions command makes of its caller.
#include <expected>
#include <string>

#include "hub/dispatcher.hpp"
#include "hub/invocation.hpp"
#include "hub/module.hpp"

namespace zelvo::hub {
class Call;
}

namespace zelvo::companions {

// Only the main window commands the companion.
[[nodiscard]] std::expected<void, std::string> require_main_window(const hub::Call& call);

void attach_external_commands(hub::CommandRegistry::Module& module);

}  // namespace zelvo::companions
