#include "platform/linux/settings_windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/process_identity.hpp"
#include "platform/settings_pages.hpp"

namespace zelvo::platform {
namespace {

std::string whole_file(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file name of the process's image; the kernel marks an image replaced on disk since.
std::optional<std::string> image_name_of(std::uint32_t pid) {
    const auto path = process_image_path(pid);
    if (!path) return std::nullopt;
    std::string name = std::filesystem::path(*path).filename().string();
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted)) name.erase(name.size() - deleted.size());
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<uid_t> next_uid(std::string_view& fields) {
    while (!fields.empty() && (fields.front() == '\t' || fields.front() == ' ')) fields.remove_prefix(1);
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), uid);
    if (error != std::errc() || end == fields.data()) return std::nullopt;
    fields.remove_prefix(static_cast<std::size_t>(end - fields.data()));
    return uid;
}

}  // namespace

LinuxWindowGate::LinuxWindowGate(std::shared_ptr<WindowSystem> windows, std::string_view current_desktop)
    : windows_(std::move(windows)),
      app_{.window_classes = {},
           .core_child_class = std::nullopt,
           .image_names = desktop_settings_programs(current_desktop)} {}

std::vector<InspectedWindow> LinuxWindowGate::top_level_windows() {
    if (!windows_) return {};
    auto listed = windows_->top_level_windows();
    if (!listed) return {};
    std::vector<InspectedWindow> windows;
    windows.reserve(listed->size());
    for (const SystemWindow& window : *listed) windows.push_back({window.handle, window.title, facts_of(window)});
    return windows;
}

std::optional<WindowFacts> LinuxWindowGate::inspect_window(WindowHandle window) {
    if (!windows_) return std::nullopt;
    const auto listed = windows_->top_level_windows();
    if (!listed) return std::nullopt;
    const auto found = std::ranges::find(*listed, window, &SystemWindow::handle);
    if (found == listed->end()) return std::nullopt;
    return facts_of(*found);
}

std::uint32_t LinuxWindowGate::current_session_id() { return parse_session_id(whole_file("/proc/self/sessionid")); }

std::uint32_t parse_session_id(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint32_t id = unknown_session_id;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return unknown_session_id;
    return id;
}

Elevation elevation_from_status(std::string_view status, uid_t own_real, uid_t own_effective) {
    for (std::string_view rest = status; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        constexpr std::string_view label = "Uid:";
        if (!line.starts_with(label)) continue;
        line.remove_prefix(label.size());
        const auto real = next_uid(line);
        const auto effective = next_uid(line);
        if (!real || !effective) return Elevation::Undetermined;
        const bool as_us = *real == own_real && *effective == own_effective;
        return as_us && *real != 0 && *effective != 0 ? Elevation::NotElevated : Elevation::Elevated;
    }
    return Elevation::Undetermined;
}

WindowFacts facts_of(const SystemWindow& window) {
    WindowFacts facts{.visible = window.visible,
                      .unowned = window.owner == 0,
                      .class_name = window.class_name,
                      .core_child = std::nullopt,
                      .process_id = window.process_id,
                      .process_image_name = std::nullopt,
                      .elevation = Elevation::Undetermined};
    if (window.process_id == 0) return facts;
    facts.process_image_name = image_name_of(window.process_id);
    const std::string status = whole_file("/proc/" + std::to_string(window.process_id) + "/status");
    facts.elevation = elevation_from_status(status, ::getuid(), ::geteuid());
    return facts;
}

}  // namespace zelvo::platform
