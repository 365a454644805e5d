#pragma once
// The modules of the hub in their start-up order (module_list.cpp), one line per module.
#include <span>

#include "hub/module.hpp"

namespace zelvo::shell {

[[nodiscard]] std::span<const hub::ModuleDescriptor* const> modules_in_startup_order();

}  // namespace zelvo::shell
