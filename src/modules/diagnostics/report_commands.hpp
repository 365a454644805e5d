#pragma once
// The report export command, attached beside the check commands.
#include "hub/dispatcher.hpp"

namespace zelvo::diagnostics {

void attach_report_commands(hub::CommandRegistry::Module& module);

}  // namespace zelvo::diagnostics
