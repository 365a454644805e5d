#pragma once
// Private to the module manager and its commands: work moved to the runtime's blocking pool
// while the caller waits (hub/blocking.hpp).
#include "hub/blocking.hpp"

namespace zelvo::detail {

using shell::wait_on_blocking_pool;

}  // namespace zelvo::detail
