/*
 * Finds and starts the desktop's own program for a settings page. open_settings_page reads the
 * desktop names from the environment, settings_page_command looks them up in a fixed table, and
 * program_on_path decides whether a listed program is installed. The finder is passed in, so the
 * choice of a command can be made without touching the file system. Starting the program is left
 * to the launcher.
 */
#include "platform/settings_pages.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

namespace zelvo::platform {
namespace {

struct PageProgram {
    std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
    SettingsPage page;
    std::string_view program;
    std::string_view argument;
};

// Pages without a row, such as Privacy on KDE, have no command on that desktop. Rows of one
// desktop may share a program, so a listing of programs has to remove duplicates.
constexpr std::array<PageProgram, 7> desktop_pages{{
    {"GNOME", SettingsPage::Sound, "gnome-control-center", "sound"},
    {"GNOME", SettingsPage::Bluetooth, "gnome-control-center", "bluetooth"},
    {"GNOME", SettingsPage::Display, "gnome-control-center", "display"},
    {"GNOME", SettingsPage::Privacy, "gnome-control-center", "privacy"},
    {"KDE", SettingsPage::Sound, "systemsettings", "kcm_pulseaudio"},
    {"KDE", SettingsPage::Bluetooth, "systemsettings", "kcm_bluetooth"},
    {"KDE", SettingsPage::Display, "systemsettings", "kcm_kscreen"},
}};

// Any desktop's sound page where its own is missing.
constexpr std::string_view volume_control = "pavucontrol";

// Splits "ubuntu:GNOME" into "ubuntu" and "GNOME" and skips empty names. The results are views
// into `list`, whose text must outlive them.
std::vector<std::string_view> desktops_named(std::string_view list) {
    std::vector<std::string_view> names;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (const std::string_view name = list.substr(0, colon); !name.empty()) names.push_back(name);
        // The last name has no colon behind it; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> settings_page_command(SettingsPage page, std::string_view current_desktop,
                                                              const ProgramFinder& find) {
    // The outer loop runs over the desktops, so their order decides, not the table's. A program
    // that is not installed does not end the search: "KDE:GNOME" can still get GNOME's sound page
    // when systemsettings is missing.
    for (const std::string_view desktop : desktops_named(current_desktop))
        for (const PageProgram& entry : desktop_pages)
            if (entry.desktop == desktop && entry.page == page)
                if (const auto program = find(entry.program))
                    return std::vector<std::string>{program->string(), std::string(entry.argument)};
    if (page == SettingsPage::Sound)
        if (const auto program = find(volume_control)) return std::vector<std::string>{program->string()};
    return std::nullopt;
}

std::vector<std::string> desktop_settings_programs(std::string_view current_desktop) {
    std::vector<std::string> programs;
    for (const std::string_view desktop : desktops_named(current_desktop))
        for (const PageProgram& entry : desktop_pages)
            if (entry.desktop == desktop && std::ranges::find(programs, entry.program) == programs.end())
                programs.emplace_back(entry.program);
    return programs;
}

std::optional<std::filesystem::path> program_on_path(const Environment& environment, std::string_view name) {
    std::string_view folders = "";
    const auto path = environment.get("PATH");
    if (path) folders = *path;
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
        // An empty or relative entry would depend on the working directory, so only absolute
        // folders count.
        if (folder.empty() || !folder.starts_with('/')) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        // Folders can carry the execute permission too, hence the test for a regular file. With
        // `error` passed, a folder that cannot be read counts as no match instead of throwing.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

bool open_settings_page(ProcessLauncher& launcher, const Environment& environment, SettingsPage page) {
    // Without XDG_CURRENT_DESKTOP the list is empty and only the sound page can still open,
    // through the volume control.
    const auto command =
        settings_page_command(page, environment.get("XDG_CURRENT_DESKTOP").value_or(""),
                              [&environment](std::string_view name) { return program_on_path(environment, name); });
    return command && launcher.start_detached(*command).has_value();
}

}  // namespace zelvo::platform
