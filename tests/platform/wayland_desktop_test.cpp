// The desktop module on real Wayland sessions through zelvo-invoke: a headless sway started
// by the test as an unprivileged user, with two terminal windows of its own. The hub finds the
// compositor by its socket, lists the windows with their titles and lays them out in two
// zones; where they landed is read back from sway with its own client, swaymsg. On a headless
// Mutter (GNOME's compositor, on a session bus of the test's), and on a session whose
// compositor the hub does not know, the inspection answers why it lists no windows, in the
// person's words, and so does a request for the displays.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop_invoke_steps.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged_user.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::InvokeSession;

constexpr auto compositor_start_limit = 30s;

// A headless sway of the test's own (sway refuses to run as root), its runtime folder and
// configuration in a temporary folder, two foot terminals titled "left one" and "right one"
// started by its configuration.
class SwaySession {
public:
    SwaySession() {
        testing::open_to_every_user(folder_.path());
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        if (testing::running_as_root())
            (void)::chown(runtime().c_str(), testing::unprivileged_uid, testing::unprivileged_gid);
        testing::write_text(folder_ / "config",
                            "output HEADLESS-1 resolution 1920x1080\n"
                            "exec foot --app-id zelvo-left --title 'left one'\n"
                            "exec foot --app-id zelvo-right --title 'right one'\n");
        std::vector<std::string> argv{"sway", "--config", (folder_ / "config").string()};
        if (testing::running_as_root())
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        auto started = ChildProcess::start(argv, {.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                                                                  {"HOME", runtime().string()},
                                                                  {"WLR_BACKENDS", "headless"},
                                                                  {"WLR_RENDERER", "pixman"},
                                                                  {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                                  {"WAYLAND_DISPLAY", ""},
                                                                  {"DISPLAY", ""}},
                                                  .output = folder_ / "sway.log"});
        if (!started) {
            ADD_FAILURE() << "cannot start sway: " << started.error();
            return;
        }
        sway_.emplace(std::move(*started));
        const bool ready =
            testing::eventually([&] { return !socket().empty() && titles().size() == 2; }, compositor_start_limit);
        if (!ready) ADD_FAILURE() << "sway and its two windows did not come up:\n" << log();
    }

    [[nodiscard]] fs::path runtime() const { return folder_ / "runtime"; }
    // sway's IPC socket, as sway names it in its runtime folder; empty until it is there.
    [[nodiscard]] std::string socket() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime(), error))
            if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path().string();
        return {};
    }
    [[nodiscard]] std::string log() const { return testing::read_text(folder_ / "sway.log"); }

    // What sway's own client prints for `arguments`.
    [[nodiscard]] Json ask(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"swaymsg", "--raw", "--socket", socket()});
        const auto result = testing::run_program(arguments);
        return Json::parse(result.standard_output, nullptr, false);
    }
    // The views of sway's tree: title to the frame, title bar included, as x, y, width, height.
    [[nodiscard]] std::map<std::string, std::vector<int>> frames() const {
        std::map<std::string, std::vector<int>> found;
        collect(ask({"-t", "get_tree"}), found);
        return found;
    }
    [[nodiscard]] std::vector<std::string> titles() const {
        std::vector<std::string> names;
        for (const auto& [title, frame] : frames()) names.push_back(title);
        return names;
    }
    // The session as the hub is started in it.
    [[nodiscard]] testing::Environment environment() const {
        // The compositor's display by its whole path: the hub keeps a runtime folder of its own.
        return {{"WAYLAND_DISPLAY", (runtime() / "wayland-1").string()},
                {"SWAYSOCK", socket()},
                {"DISPLAY", ""},
                {"ZELVO_DISPLAY_STATE", ""}};
    }

private:
    static void collect(const Json& node, std::map<std::string, std::vector<int>>& into) {
        if (!node.is_object()) return;
        if (node.contains("pid") && node.value("name", Json()).is_string()) {
            const Json& rect = node.at("rect");
            const int title_bar = node.at("deco_rect").value("height", 0);
            into[node.at("name")] = {rect.value("x", 0), rect.value("y", 0) - title_bar, rect.value("width", 0),
                                     rect.value("height", 0) + title_bar};
        }
        for (const char* list : {"nodes", "floating_nodes"})
            for (const Json& child : node.value(list, Json::array())) collect(child, into);
    }

    testing::TempDir folder_;
    std::optional<ChildProcess> sway_;
};

TEST(SwayDesktopThroughInvoke, ListsTheCompositorsWindowsAndLaysThemOutInTwoZones) {
    SwaySession sway;
    ASSERT_FALSE(sway.socket().empty()) << sway.log();
    testing::TempDir data;
    InvokeSession invoke(data.path(), sway.environment());

    const Json inspection = testing::desktop_ok(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    ASSERT_EQ(inspection.value("windows", Json::array()).size(), 2U) << inspection.dump();
    const Json plan = testing::plan_halves(invoke, inspection, "left one", "right one");
    const Json applied = testing::apply_layout(invoke, plan, inspection);
    for (const Json& line : applied.at("lines")) EXPECT_EQ(line.at("outcome").at("kind"), "applied") << line.dump();

    const auto frames = sway.frames();
    EXPECT_EQ(frames.at("left one"), (std::vector<int>{0, 0, 960, 1080}));
    EXPECT_EQ(frames.at("right one"), (std::vector<int>{960, 0, 960, 1080}));
}

// Without an interface to the compositor's windows (no sway socket, no GNOME or KDE Plasma
// on a session bus), the inspection answers why instead of an empty desktop.
TEST(SwayDesktopThroughInvoke, AWaylandSessionWithoutAWindowInterfaceSaysSo) {
    SwaySession sway;
    testing::TempDir data;
    testing::Environment environment = sway.environment();
    std::erase_if(environment, [](const auto& variable) { return variable.first == "SWAYSOCK"; });
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data / "no-bus").string());
    InvokeSession invoke(data.path(), environment);
    const Json answer = testing::desktop_answer(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    EXPECT_EQ(answer.value("err", Json()),
              "O compositor desta sessão Wayland não dá aos outros programas forma de listar ou mover janelas.")
        << answer.dump();
}

// GNOME's Shell lets no other program list or move windows: a Mutter of the test's own, found
// by its name on the session bus, is answered with GNOME's name.
TEST(MutterDesktopThroughInvoke, InspectingWindowsOnGnomeSaysThatGnomeOffersNone) {
    testing::TempDir folder;
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const testing::PrivateSessionBus bus(folder.path(), {{"XDG_RUNTIME_DIR", runtime.string()}});
    auto mutter =
        ChildProcess::start({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1920x1080"},
                            {.environment = {{"XDG_RUNTIME_DIR", runtime.string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                             {"WAYLAND_DISPLAY", ""},
                                             {"DISPLAY", ""}},
                             .output = folder / "mutter.log"});
    ASSERT_TRUE(mutter) << mutter.error();
    const auto owned = [&] {
        const auto result = testing::run_program(
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.NameHasOwner", "org.gnome.Mutter.DisplayConfig"},
            std::nullopt, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        return result.standard_output.starts_with("(true,)") && fs::exists(runtime / "wayland-0");
    };
    ASSERT_TRUE(testing::eventually(owned, compositor_start_limit)) << testing::read_text(folder / "mutter.log");

    testing::TempDir data;
    InvokeSession invoke(data.path(), {{"WAYLAND_DISPLAY", (runtime / "wayland-0").string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                       {"DISPLAY", ""},
                                       {"ZELVO_DISPLAY_STATE", ""}});
    const Json answer = testing::desktop_answer(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    EXPECT_EQ(answer.value("err", Json()),
              "Na sessão Wayland do GNOME, os outros programas não podem listar nem mover janelas.")
        << answer.dump();
    // Nor does the hub reach GNOME's displays: it says so rather than show a made-up screen.
    const Json topology = testing::desktop_answer(invoke, "zelvo_desktop_query_topology", Json::object());
    EXPECT_EQ(topology.value("err", Json()),
              "O sistema não permite alterar os ecrãs nesta sessão: na sessão Wayland do GNOME, o Zelvo não tem "
              "forma de ler nem de mudar os ecrãs; usa as definições de ecrã do próprio ambiente de trabalho. Nada "
              "foi alterado.")
        << topology.dump();
}

}  // namespace
}  // namespace zelvo::platform
