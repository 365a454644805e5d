#pragma once
// The user-template commands, attached with the editor's others.
#include "hub/dispatcher.hpp"

namespace zelvo::editor {

void attach_template_commands(hub::CommandRegistry::Module& module);

}  // namespace zelvo::editor
