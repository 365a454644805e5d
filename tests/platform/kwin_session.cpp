/*
 * Brings up a private desktop session in a temporary folder and lets tests look at it and steer
 * it. The constructor starts a session bus, then KWin, then the client with two windows, and waits
 * for each before going on, because each needs the one before. A step that fails is recorded as a
 * test failure and ends the constructor, leaving the later processes unset. Afterwards all
 * questions go through ask(), which runs a script inside KWin over the bus and returns its answer
 * as JSON; the readers turn an unusable answer into an empty result.
 */
#include "kwin_session.hpp"

#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "support/unprivileged_user.hpp"
#include "sway_session.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The session bus's own configuration, and any user may connect.
constexpr const char* bus_configuration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
)";

// Only the owner may enter the folder, so under root it has to change hands, or the unprivileged
// KWin could not create its socket in it. Without root the folder already belongs to the user who
// runs KWin.
void hand_to_unprivileged_user(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    if (running_as_root()) (void)::chown(folder.c_str(), unprivileged_uid, unprivileged_gid);
}

}  // namespace

// The address can use folder_ because that member is declared first. The processes are declared in
// the order they start, so they are destroyed in reverse: client, KWin, bus.
KWinSession::KWinSession(int outputs) : bus_address_("unix:path=" + (folder_ / "bus").string()) {
    // The folders handed over below lie inside this one, so other users must be able to pass
    // through it first.
    open_to_every_user(folder_.path());
    hand_to_unprivileged_user(runtime());
    hand_to_unprivileged_user(folder_ / "home");
    write_text(folder_ / "bus.conf", bus_configuration);
    // The daemon writes its address to the given descriptor once it is listening, so KWin is not
    // started against a bus that does not answer yet.
    auto bus = start_announcing(
        [&](int descriptor) {
            return std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(),
                                            "--nofork", "--address=" + bus_address_,
                                            "--print-address=" + std::to_string(descriptor)};
        },
        {}, compositor_start_limit);
    if (!bus) {
        ADD_FAILURE() << "cannot start the session bus: " << bus.error();
        return;
    }
    bus_.emplace(std::move(bus->first));
    // A copy carries no file capability.
    const fs::path program = folder_ / "kwin_wayland";
    // The permission bits are copied along, so the copy can be run. Unlike the failures reported
    // around it, a missing program throws here.
    fs::copy_file("/usr/bin/kwin_wayland", program);
    // The socket name has to match the one in wayland_display(), which the readiness check and the
    // clients use.
    std::vector<std::string> argv{
        program.string(), "--virtual",      "--no-lockscreen",       "--width",  "1920",        "--height",
        "1080",           "--output-count", std::to_string(outputs), "--socket", "wayland-kwin"};
    // setpriv takes what follows "--" as the command to run, so it goes in front of the whole
    // line. The ids must be those the runtime and home folders were given to.
    if (running_as_root())
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    // KWin paints with QPainter (nobody looks, and its OpenGL would be llvmpipe's, on every core),
    // and keeps quiet about the properties it cannot convert, which it repeats at every script.
    auto kwin = ChildProcess::start(argv, {.environment = {{"KWIN_COMPOSE", "Q"},
                                                           {"QT_LOGGING_RULES", "default.warning=false"},
                                                           {"XDG_RUNTIME_DIR", runtime().string()},
                                                           {"HOME", (folder_ / "home").string()},
                                                           {"XDG_CONFIG_HOME", ""},
                                                           {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                                                           {"WAYLAND_DISPLAY", ""},
                                                           {"DISPLAY", ""}},
                                           .output = folder_ / "kwin.log"});
    if (!kwin) {
        ADD_FAILURE() << "cannot start kwin: " << kwin.error();
        return;
    }
    kwin_.emplace(std::move(*kwin));
    // The socket appearing is not enough, as scripting may not answer yet. Until it does, ask()
    // returns something that does not equal the number of outputs, and the wait goes on.
    const auto kwin_ready = [&] {
        return fs::exists(wayland_display()) && ask("answer(workspace.numScreens);") == outputs;
    };
    if (!eventually(kwin_ready, compositor_start_limit)) {
        ADD_FAILURE() << "kwin did not come up:\n" << log();
        return;
    }
    // Started without setpriv, so under root this client stays root while KWin does not.
    auto client =
        ChildProcess::start({ZELVO_KWIN_TEST_WINDOWS}, {.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                                                                        {"WAYLAND_DISPLAY", wayland_display()},
                                                                        {"GDK_BACKEND", "wayland"},
                                                                        {"NO_AT_BRIDGE", "1"},
                                                                        {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                                                                        {"DISPLAY", ""}},
                                                        .output = folder_ / "client.log"});
    if (!client) {
        ADD_FAILURE() << "cannot start the test's windows: " << client.error();
        return;
    }
    client_.emplace(std::move(*client));
    // The client opens "right one" last, so once that window is active both are up and every test
    // starts from the same focus.
    if (!eventually([&] { return frames().size() == 2 && active_window().first == "right one"; },
                    compositor_start_limit))
        ADD_FAILURE() << "the two windows did not come up:\n" << log();
}

std::string KWinSession::log() const {
    return read_text(folder_ / "kwin.log") + "\n" + read_text(folder_ / "client.log");
}

// With exceptions turned off, output that is not JSON gives a discarded value. It is no object,
// array or string, so the type checks in the callers catch it.
Json KWinSession::ask(const std::string& script) const {
    const auto result = run_program({"/usr/bin/python3", ZELVO_KWIN_SCRIPT, bus_address_, script});
    return Json::parse(result.standard_output, nullptr, false);
}

// The caption is the key, so of two windows with the same caption only the later one in KWin's
// list is kept.
std::map<std::string, std::vector<int>> KWinSession::frames() const {
    const Json shown = ask(R"(
var frames = {};
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    var frame = clients[i].frameGeometry;
    frames[clients[i].caption] = [frame.x, frame.y, frame.width, frame.height];
}
answer(frames);)");
    if (!shown.is_object()) return {};
    return shown.get<std::map<std::string, std::vector<int>>>();
}

std::map<std::string, std::string> KWinSession::screens() const {
    const Json information = ask("answer(workspace.supportInformation());");
    std::map<std::string, std::string> screens;
    if (!information.is_string()) return screens;
    std::istringstream lines(information.get<std::string>());
    std::string line;
    std::string name;
    std::string geometry;
    // Cuts the key off the line read last, since line is captured by reference.
    const auto value = [&](std::string_view key) { return line.substr(key.size()); };
    // The screens' section runs from its title to the next one's.
    while (std::getline(lines, line) && line != "Screens") {}
    // The scale line completes an entry from the name and geometry read before it: "Geometry:
    // 1920,0,1920x1080" and then "Scale: 1" store "1920,0,1920x1080 scale 1". If the title was not
    // found, the stream is already at its end and the map stays empty.
    while (std::getline(lines, line) && line != "Compositing") {
        if (line.starts_with("Name: ")) name = value("Name: ");
        else if (line.starts_with("Geometry: ")) geometry = value("Geometry: ");
        else if (line.starts_with("Scale: ") && !name.empty()) screens[name] = geometry + " scale " + value("Scale: ");
    }
    return screens;
}

// An empty caption with process 0 means that no window is active or that no usable answer came;
// the two look alike to the caller.
std::pair<std::string, int> KWinSession::active_window() const {
    const Json active = ask("var c = workspace.activeClient; answer(c ? [c.caption, c.pid] : ['', 0]);");
    if (!active.is_array() || active.size() != 2) return {"", 0};
    return {active[0].get<std::string>(), active[1].get<int>()};
}

// Dumping the caption as JSON gives a quoted and escaped script literal, so a quotation mark in a
// title cannot end the string early. A caption that matches no window changes nothing, and the
// answer is not looked at.
void KWinSession::activate(const std::string& caption) const {
    (void)ask(R"(
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) if (clients[i].caption == )" +
              Json(caption).dump() + R"() workspace.activeClient = clients[i];
answer(true);)");
}

Environment KWinSession::environment() const {
    // The display is given by its absolute path, so it is found without this session's
    // XDG_RUNTIME_DIR, which is not passed on.
    return {{"WAYLAND_DISPLAY", wayland_display()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
            {"SWAYSOCK", ""},
            {"DISPLAY", ""},
            {"ZELVO_DISPLAY_STATE", ""}};
}

}  // namespace zelvo::testing
