#pragma once
// The processes of the machine as a desktop's window list names them: each one's executable
// file name from /proc, and whether this user may act on it.
#include <cstdint>
#include <map>
#include <string>

namespace zelvo::platform {

// Process id to executable file name (the command name where the executable cannot be read).
[[nodiscard]] std::map<std::uint32_t, std::string> session_process_names();

// A process this user may signal: the others belong to other users or are gone.
[[nodiscard]] bool may_signal_process(std::uint32_t process_id);

}  // namespace zelvo::platform
