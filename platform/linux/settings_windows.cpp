#include "platform/linux/settings_windows.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace zelvo::platform {

std::uint32_t LinuxWindowGate::current_session_id() {
    std::ifstream file("/proc/self/sessionid");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parse_session_id(text);
}

std::uint32_t parse_session_id(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint32_t id = unknown_session_id;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return unknown_session_id;
    return id;
}

}  // namespace zelvo::platform
