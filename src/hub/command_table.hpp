#pragma once
// The fixed table of interface commands (command_table.inc) and the selection of a
// command by its exact name.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zelvo::hub {

enum class CommandMode { Sync, Async };

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
};

inline constexpr std::size_t command_count = 467;

// Every command, in the order of command_table.inc.
[[nodiscard]] std::span<const CommandSpec> command_table() noexcept;

// The index of the command named exactly `name`: selected by byte length, then compared
// byte for byte with the names of that length. No case folding, trimming or
// normalisation; nothing is allocated.
[[nodiscard]] std::optional<std::size_t> find_command(std::string_view name) noexcept;

[[nodiscard]] std::string_view mode_name(CommandMode mode) noexcept;

}  // namespace zelvo::hub
