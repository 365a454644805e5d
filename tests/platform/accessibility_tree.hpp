#pragma once
// What a desktop's accessibility bus holds, for a test's failure message: the bus's address as
// the session's launcher gives it, and the tree its registry serves.
#include <string>

namespace zelvo::testing {

// The accessibility bus of the session bus at `session_address` and, under its registry, each
// application (its connection and process) and its accessible objects, one a line, indented by
// depth (role, name and accessible id), at most 400 of them; else why there is none to read.
[[nodiscard]] std::string accessibility_tree(const std::string& session_address);

}  // namespace zelvo::testing
