/*
 * Runs a headless sway in a temporary folder and answers questions about it by calling swaymsg on
 * its IPC socket. The constructor prepares the runtime folder and the configuration, launches the
 * compositor, then polls until the socket exists and the tree shows two titles. A failed start is
 * recorded as a test failure and not thrown, so the object exists even when sway is not up.
 * Frames, titles and outputs are kept nowhere: each call asks sway again.
 */
#include "sway_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/program_run.hpp"
#include "support/unprivileged_user.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Walks the tree depth first. A node with a process and a text name counts as a view; one whose
// name is still null is passed over, and of two views with one title the later replaces the
// earlier.
void collect(const Json& node, std::map<std::string, std::vector<int>>& into) {
    if (!node.is_object()) return;
    if (node.contains("pid") && node.value("name", Json()).is_string()) {
        const Json& rect = node.at("rect");
        const int title_bar = node.at("deco_rect").value("height", 0);
        // sway gives the title bar apart from the content, so it is added back on top: content at
        // y 30 with height 1050 and a bar of 30 becomes y 0 and height 1080.
        into[node.at("name")] = {rect.value("x", 0), rect.value("y", 0) - title_bar, rect.value("width", 0),
                                 rect.value("height", 0) + title_bar};
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const Json& child : node.value(list, Json::array())) collect(child, into);
}

}  // namespace

SwaySession::SwaySession(const std::vector<std::string>& outputs) {
    open_to_every_user(folder_.path());
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    // A runtime folder has to belong to the user of the session, and under root sway runs as
    // another one.
    if (running_as_root()) (void)::chown(runtime().c_str(), unprivileged_uid, unprivileged_gid);
    std::string config;
    for (const std::string& output : outputs) config += output + "\n";
    write_text(folder_ / "config", config +
                                       "exec foot --app-id zelvo-left --title 'left one' sleep 3600\n"
                                       "exec foot --app-id zelvo-right --title 'right one' sleep 3600\n");
    std::vector<std::string> argv{"sway", "--config", (folder_ / "config").string()};
    // These ids have to name the user the runtime folder was given to above, or sway could not
    // make its socket there.
    if (running_as_root())
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    auto started = ChildProcess::start(argv, {.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                                                              {"HOME", runtime().string()},
                                                              {"WLR_BACKENDS", "headless"},
                                                              {"WLR_RENDERER", "pixman"},
                                                              {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                              {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs.size())},
                                                              {"WAYLAND_DISPLAY", ""},
                                                              {"DISPLAY", ""}},
                                              .output = folder_ / "sway.log"});
    if (!started) {
        ADD_FAILURE() << "cannot start sway: " << started.error();
        return;
    }
    sway_.emplace(std::move(*started));
    // The socket is tested first, so swaymsg is not run before there is something to connect to.
    const bool ready = eventually([&] { return !socket().empty() && titles().size() == 2; }, compositor_start_limit);
    if (!ready) ADD_FAILURE() << "sway and its two windows did not come up:\n" << log();
}

std::string SwaySession::socket() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(runtime(), error))
        if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path().string();
    return {};
}

std::string SwaySession::log() const { return read_text(folder_ / "sway.log"); }

Json SwaySession::ask(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"swaymsg", "--raw", "--socket", socket()});
    const auto result = run_program(arguments);
    // Output that is not JSON gives a discarded value instead of an exception; collect() takes it
    // for no object, so frames() is empty and the constructor's polling goes on.
    return Json::parse(result.standard_output, nullptr, false);
}

std::map<std::string, std::vector<int>> SwaySession::frames() const {
    std::map<std::string, std::vector<int>> found;
    collect(ask({"-t", "get_tree"}), found);
    return found;
}

std::vector<std::string> SwaySession::titles() const {
    std::vector<std::string> names;
    for (const auto& [title, frame] : frames()) names.push_back(title);
    return names;
}

std::map<std::string, std::vector<int>> SwaySession::outputs() const {
    std::map<std::string, std::vector<int>> shown;
    for (const Json& output : ask({"-t", "get_outputs"}))
        if (output.value("active", false))
            shown[output.value("name", "")] = {output.at("rect").value("x", 0), output.at("rect").value("y", 0)};
    return shown;
}

Environment SwaySession::environment() const {
    // The display is an absolute path, which libwayland opens without XDG_RUNTIME_DIR, so a client
    // may have a runtime folder of its own.
    return {
        {"WAYLAND_DISPLAY", wayland_display()}, {"SWAYSOCK", socket()}, {"DISPLAY", ""}, {"ZELVO_DISPLAY_STATE", ""}};
}

}  // namespace zelvo::testing
