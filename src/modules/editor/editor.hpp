#pragma once
// The editor module: the sessions of the documents open in the interface, the editor's own
// container, its file operations and the recent files.
#include "hub/module.hpp"

namespace zelvo::editor {

extern const hub::ModuleDescriptor editor_descriptor;

}  // namespace zelvo::editor
