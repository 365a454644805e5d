#pragma once
// Reading /proc/<pid>/stat. The second field is the command name in parentheses, and that name
// may itself hold spaces and parentheses (a process can name itself anything), so the fields
// after it are found from the LAST ')'.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelvo::platform {

// Field 22, the start time in clock ticks since boot. Fails on a line that does not have it.
[[nodiscard]] std::expected<std::uint64_t, std::string> start_ticks_from_stat(std::string_view stat);

// Clock ticks to 100 ns units, without overflow for any uptime a machine reaches.
[[nodiscard]] std::uint64_t ticks_to_100ns(std::uint64_t ticks, std::uint64_t ticks_per_second);

}  // namespace zelvo::platform
