#include "hub/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace zelvo::hub {
namespace {

constexpr CommandSpec table[] = {
#define ZV_COMMAND(name, mode) {#name, CommandMode::mode},
#include "hub/command_table.inc"
#undef ZV_COMMAND
};

constexpr std::size_t shortest = 12;
constexpr std::size_t longest = 37;

constexpr bool is_command_name(std::string_view name) {
    if (name.size() < shortest || name.size() > longest) return false;
    if (name.front() == '_' || name.back() == '_') return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

constexpr bool table_is_well_formed() {
    std::array<std::string_view, std::size(table)> names{};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (!is_command_name(table[i].name)) return false;
        names[i] = table[i].name;
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

constexpr std::size_t count_mode(CommandMode mode) {
    return static_cast<std::size_t>(
        std::count_if(std::begin(table), std::end(table), [mode](const CommandSpec& c) { return c.mode == mode; }));
}

static_assert(std::size(table) == command_count);
static_assert(count_mode(CommandMode::Sync) == 157 && count_mode(CommandMode::Async) == 310);
static_assert(table_is_well_formed(), "command names are lower-case words, 12 to 37 bytes, unique");

// Table indexes ordered by name length; bucket_start[n] is the first index of length n.
struct LengthIndex {
    std::array<std::uint16_t, std::size(table)> order{};
    std::array<std::uint16_t, longest + 2> bucket_start{};
};

constexpr LengthIndex build_length_index() {
    LengthIndex index;
    for (std::size_t i = 0; i < std::size(table); ++i) index.order[i] = static_cast<std::uint16_t>(i);
    std::sort(index.order.begin(), index.order.end(), [](std::uint16_t a, std::uint16_t b) {
        return table[a].name.size() != table[b].name.size() ? table[a].name.size() < table[b].name.size() : a < b;
    });
    std::size_t position = 0;
    for (std::size_t length = 0; length <= longest + 1; ++length) {
        while (position < std::size(table) && table[index.order[position]].name.size() < length) ++position;
        index.bucket_start[length] = static_cast<std::uint16_t>(position);
    }
    return index;
}

constexpr LengthIndex length_index = build_length_index();

}  // namespace

std::span<const CommandSpec> command_table() noexcept { return table; }

std::optional<std::size_t> find_command(std::string_view name) noexcept {
    const std::size_t n = name.size();
    if (n < shortest || n > longest) return std::nullopt;
    for (std::size_t i = length_index.bucket_start[n]; i < length_index.bucket_start[n + 1]; ++i) {
        const std::uint16_t candidate = length_index.order[i];
        if (std::memcmp(table[candidate].name.data(), name.data(), n) == 0) return candidate;
    }
    return std::nullopt;
}

std::string_view mode_name(CommandMode mode) noexcept { return mode == CommandMode::Sync ? "sync" : "async"; }

}  // namespace zelvo::hub
