#include "platform/linux/proc_stat.hpp"

#include <charconv>

namespace zelvo::platform {
namespace {

// Fields counted from 1 as proc(5) counts them; field 3 is the first after the command name.
constexpr int first_field_after_name = 3;
constexpr int start_time_field = 22;

}  // namespace

std::expected<std::uint64_t, std::string> start_ticks_from_stat(std::string_view stat) {
    const auto name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) return std::unexpected("no command name in the stat line");
    std::string_view rest = stat.substr(name_end + 1);
    int field = first_field_after_name - 1;
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto length = std::min(rest.find(' '), rest.size());
        const std::string_view token = rest.substr(0, length);
        rest.remove_prefix(length);
        if (++field != start_time_field) continue;
        std::uint64_t ticks = 0;
        // The last field of the file ends with a newline; the start time never is the last.
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), ticks);
        if (error != std::errc{} || end != token.data() + token.size())
            return std::unexpected("the start time in the stat line is not a number");
        return ticks;
    }
    return std::unexpected("the stat line has no start time");
}

std::uint64_t ticks_to_100ns(std::uint64_t ticks, std::uint64_t ticks_per_second) {
    constexpr std::uint64_t units_per_second = 10'000'000;
    return ticks / ticks_per_second * units_per_second + ticks % ticks_per_second * units_per_second / ticks_per_second;
}

}  // namespace zelvo::platform
