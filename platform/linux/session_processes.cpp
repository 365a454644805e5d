#include "platform/linux/session_processes.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <signal.h>

namespace zelvo::platform {
namespace {

std::string file_name_of_process(const std::filesystem::path& process) {
    std::error_code error;
    std::string name = std::filesystem::read_symlink(process / "exe", error).filename().string();
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted)) name.erase(name.size() - deleted.size());
    if (!error && !name.empty()) return name;
    std::ifstream comm(process / "comm");
    std::getline(comm, name);
    return name;
}

}  // namespace

std::map<std::uint32_t, std::string> session_process_names() {
    std::map<std::uint32_t, std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::ranges::all_of(pid, [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (std::string name = file_name_of_process(entry.path()); !name.empty())
            names[static_cast<std::uint32_t>(std::stoul(pid))] = std::move(name);
    }
    return names;
}

bool may_signal_process(std::uint32_t process_id) {
    return process_id != 0 && ::kill(static_cast<pid_t>(process_id), 0) == 0;
}

}  // namespace zelvo::platform
