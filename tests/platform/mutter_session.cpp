/*
 * Starts a headless Mutter on a private session bus and reads back which monitors it shows. The
 * runtime folder has to exist before the bus and the compositor start, since both are told to use
 * it; the order of the members in the class sees to that. Every question goes over that bus
 * through the gdbus program, whose printed text is searched as it stands.
 */
#include "mutter_session.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/program_run.hpp"
#include "sway_session.hpp"

namespace zelvo::testing {

namespace fs = std::filesystem;

MutterSession::MutterSession(const std::vector<std::string>& monitors)
    : bus_(folder_.path(), {{"XDG_RUNTIME_DIR", runtime().string()}}) {
    std::vector<std::string> argv{"mutter", "--headless", "--wayland", "--no-x11"};
    // Each size adds an option and its value, so two sizes lengthen the command by four arguments.
    for (const std::string& size : monitors) argv.insert(argv.end(), {"--virtual-monitor", size});
    // A home of its own: Mutter keeps the displays' configuration there (monitors.xml), which
    // would carry one run's changes into the next.
    auto started = ChildProcess::start(argv, {.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                                                              {"HOME", folder_.path().string()},
                                                              {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                                                              {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                                              {"WAYLAND_DISPLAY", ""},
                                                              {"DISPLAY", ""}},
                                              .output = folder_ / "mutter.log"});
    if (!started) {
        ADD_FAILURE() << "cannot start mutter: " << started.error();
        return;
    }
    mutter_.emplace(std::move(*started));
    // The bus daemon itself answers this call, with "(false,)" until Mutter has taken the name.
    // The socket is checked as well, because clients connect through it and not through the bus.
    const auto ready = [&] {
        return gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                      "org.freedesktop.DBus.NameHasOwner", "org.gnome.Mutter.DisplayConfig"})
                   .starts_with("(true,)") &&
               fs::exists(runtime() / "wayland-0");
    };
    if (!eventually(ready, compositor_start_limit))
        ADD_FAILURE() << "mutter did not come up:\n" << read_text(folder_ / "mutter.log");
}

Environment MutterSession::environment() const {
    return {{"WAYLAND_DISPLAY", wayland_display()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"DISPLAY", ""},
            {"ZELVO_DISPLAY_STATE", ""}};
}

std::vector<std::string> MutterSession::shown_monitors() const {
    const std::string state =
        gdbus({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
               "--method", "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
    // The logical monitors come after the last monitor's properties: (x, y, scale, transform,
    // primary, [(connector, ...)], {}) for each.
    std::vector<std::string> shown;
    const std::string::size_type logical = state.find("], [(");
    // The match points at the bracket, and three characters further on the name begins:
    // "[('Meta-0'" gives "Meta-0", up to the closing quote. If the start of the logical monitors
    // is not found, the loop does not run and the list is empty.
    for (std::string::size_type at = state.find("[('Meta-", logical);
         logical != std::string::npos && at != std::string::npos; at = state.find("[('Meta-", at + 1))
        shown.push_back(state.substr(at + 3, state.find('\'', at + 3) - at - 3));
    // Sorted as text, so the result does not depend on the order Mutter lists them in; "Meta-10"
    // would come before "Meta-2".
    std::ranges::sort(shown);
    return shown;
}

// The address in the environment makes "--session" mean this private bus. Only standard output is
// returned, and gdbus prints its errors elsewhere, so a failed call looks like an empty answer.
std::string MutterSession::gdbus(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"gdbus", "call", "--session"});
    return run_program(arguments, std::nullopt, {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}).standard_output;
}

// Returns a value only so that it can initialise a member, which runs it between the folder and
// the bus. A failure throws and never comes back as false.
bool MutterSession::make_runtime(const fs::path& runtime) {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    return true;
}

}  // namespace zelvo::testing
