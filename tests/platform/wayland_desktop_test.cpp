// The desktop module on real Wayland sessions through zelvo-invoke: a headless sway started
// by the test as an unprivileged user, with two terminal windows of its own. The hub finds the
// compositor by its socket, lists the windows with their titles and lays them out in two
// zones, and changes its outputs under the display watchdog; what it did is read back from sway
// with its own client, swaymsg. The same on a headless KWin (KDE Plasma's compositor), with two
// windows of a GTK client of the tests', and its virtual outputs changed through KWin's output
// protocols, read back with scripts of the test's. On a headless
// Mutter (GNOME's compositor, on a session bus of the test's), and on a session whose
// compositor the hub does not know, the inspection answers why it lists no windows, in the
// person's words, and so does a request for the displays.

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop_invoke_steps.hpp"
#include "kwin_session.hpp"
#include "mutter_session.hpp"
#include "platform/linux/kwin_display_config.hpp"
#include "platform/linux/kwin_outputs.hpp"
#include "platform/linux/kwin_scripting.hpp"
#include "platform/linux/kwin_window_system.hpp"
#include "platform/linux/portal_hotkeys.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "sway_session.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using testing::InvokeSession;
using testing::MutterSession;
using testing::SwaySession;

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

// sway's displays through its IPC: two virtual outputs shown at one place (a clone) are lined
// up by an extend the person reverts, and the display watchdog (the hub's own program started
// again, reaching sway through its socket) puts them back; an extend kept stays. Read back from
// sway with its own client.
TEST(SwayDesktopThroughInvoke, ADisplayChangeIsRevertedByTheWatchdogOrKept) {
    SwaySession sway(
        {"output HEADLESS-1 resolution 1920x1080 position 0 0", "output HEADLESS-2 resolution 1920x1080 position 0 0"});
    ASSERT_FALSE(sway.socket().empty()) << sway.log();
    const std::map<std::string, std::vector<int>> cloned{{"HEADLESS-1", {0, 0}}, {"HEADLESS-2", {0, 0}}};
    const std::map<std::string, std::vector<int>> extended{{"HEADLESS-1", {0, 0}}, {"HEADLESS-2", {1920, 0}}};
    ASSERT_EQ(sway.outputs(), cloned) << sway.log();
    testing::TempDir data;
    InvokeSession invoke(data.path(), sway.environment());
    const auto extend = [&] {
        const Json plan = testing::desktop_ok(invoke, "zelvo_desktop_plan_screen_profile",
                                              {{"profile", "extend"}, {"primary", "HEADLESS-1"}});
        return testing::desktop_ok(invoke, "zelvo_desktop_apply_topology",
                                   {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", 1}});
    };
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_query_topology", Json::object()).at("mode"), "clone");

    const Json applied = extend();
    EXPECT_EQ(applied.at("outcome").at("kind"), "applied") << applied.dump();
    EXPECT_EQ(applied.at("awaitingConfirmation"), true);
    EXPECT_EQ(sway.outputs(), extended);
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_revert_topology", Json::object()).at("kind"), "restored");
    EXPECT_EQ(sway.outputs(), cloned);

    EXPECT_EQ(extend().at("outcome").at("kind"), "applied");
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_keep_topology", Json::object()).at("kind"), "kept");
    EXPECT_EQ(sway.outputs(), extended);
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

// KDE Plasma's KWin, known by its name on the session bus (the session names no desktop): the
// inspection lists the two windows of the test's client with their titles, and a layout of two
// zones puts them into the screen's halves, read back from KWin by a script of the test's own.
// The display query answers KWin's output.
TEST(KWinDesktopThroughInvoke, ListsKWinsWindowsAndLaysThemOutInTwoZones) {
    testing::KWinSession kwin;
    testing::TempDir data;
    testing::Environment environment = kwin.environment();
    environment.emplace_back("XDG_CURRENT_DESKTOP", "");
    InvokeSession invoke(data.path(), environment);

    const Json inspection = testing::desktop_ok(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    std::vector<std::string> titles;
    for (const Json& window : inspection.value("windows", Json::array())) titles.push_back(window.value("title", ""));
    std::ranges::sort(titles);
    ASSERT_EQ(titles, (std::vector<std::string>{"left one", "right one"})) << inspection.dump();
    const Json plan = testing::plan_halves(invoke, inspection, "left one", "right one");
    const Json applied = testing::apply_layout(invoke, plan, inspection);
    for (const Json& line : applied.at("lines")) EXPECT_EQ(line.at("outcome").at("kind"), "applied") << line.dump();

    const auto frames = kwin.frames();
    EXPECT_EQ(frames.at("left one"), (std::vector<int>{0, 0, 960, 1080}));
    EXPECT_EQ(frames.at("right one"), (std::vector<int>{960, 0, 960, 1080}));

    const Json displays = testing::desktop_ok(invoke, "zelvo_desktop_query_topology", Json::object());
    EXPECT_EQ(displays.value("screens", Json::array()).size(), 1U) << displays.dump();
    EXPECT_EQ(displays.value("primary", Json()), "Virtual-0") << displays.dump();
}

// KWin found on the session bus whose display does not answer with its output protocols (here a
// display that names no compositor): the display query says that KDE Plasma's displays cannot be
// reached, and the windows still come from KWin's scripting.
TEST(KWinDesktopThroughInvoke, WithoutKWinsOutputProtocolsTheDisplaysSaySo) {
    testing::KWinSession kwin;
    testing::TempDir data;
    testing::Environment environment = kwin.environment();
    for (auto& [name, value] : environment)
        if (name == "WAYLAND_DISPLAY") value = (data / "wayland-none").string();
    InvokeSession invoke(data.path(), environment);
    const Json displays = testing::desktop_answer(invoke, "zelvo_desktop_query_topology", Json::object());
    EXPECT_TRUE(displays.value("err", Json()).dump().contains("KDE Plasma")) << displays.dump();
    const Json inspection = testing::desktop_ok(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    EXPECT_EQ(inspection.value("windows", Json::array()).size(), 2U) << inspection.dump();
}

// A script's answer is what it sent; a script that fails or never answers is no answer, and
// another program that calls the request's object in KWin's place is refused.
TEST(KWinDesktopWindowSystem, TheScriptChannelTakesOnlyKWinsAnswer) {
    testing::KWinSession kwin;
    auto scripting = KWinScripting::connect(kwin.bus_address());
    ASSERT_NE(scripting, nullptr) << kwin.log();
    EXPECT_EQ(scripting->run("answer([1, 'two']);"), Json::parse(R"([1, "two"])"));
    EXPECT_EQ(scripting->run("throw new Error('broken');"), std::unexpected(no_answer));

    // The next request's object is called by every other connection's name until one refuses.
    std::atomic<bool> refused = false;
    std::jthread forger([&](const std::stop_token& stop) {
        const std::string path = "/org/zelvo/KWinAnswer/3";
        while (!stop.stop_requested() && !refused) {
            const auto names =
                testing::run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"},
                                     std::nullopt, {{"DBUS_SESSION_BUS_ADDRESS", kwin.bus_address()}});
            for (std::size_t at = names.standard_output.find("':"); at != std::string::npos && !refused;
                 at = names.standard_output.find("':", at + 1)) {
                const std::string name =
                    names.standard_output.substr(at + 1, names.standard_output.find('\'', at + 1) - at - 1);
                const auto call =
                    testing::run_program({"gdbus", "call", "--session", "--dest", name, "--object-path", path,
                                          "--method", "org.zelvo.KWinAnswer.Answer", "'[\"forged\"]'"},
                                         std::nullopt, {{"DBUS_SESSION_BUS_ADDRESS", kwin.bus_address()}});
                if (call.standard_error.contains("AccessDenied")) refused = true;
            }
        }
    });
    EXPECT_EQ(scripting->run("// answers nothing"), std::unexpected(no_answer));
    forger.request_stop();
    forger.join();
    EXPECT_TRUE(refused);
}

// KWin's port itself, on two virtual outputs: the monitors are KWin's screens by their names, a
// window moves onto the second and is kept above, both read back from KWin; a handle that names
// no window any more is answered as such.
TEST(KWinDesktopWindowSystem, ReadsScreensMovesAndKeepsAboveAndKnowsAGoneWindow) {
    testing::KWinSession kwin(2);
    auto scripting = KWinScripting::connect(kwin.bus_address());
    ASSERT_NE(scripting, nullptr) << kwin.log();
    KWinWindowSystem windows(scripting);
    const auto monitors = windows.monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_EQ(monitors->size(), 2U);
    EXPECT_EQ(monitors->at(0), (SystemMonitor{"Virtual-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true, 1920}));
    EXPECT_EQ(monitors->at(1), (SystemMonitor{"Virtual-1", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, false, 1920}));

    const auto listed = windows.top_level_windows();
    ASSERT_TRUE(listed.has_value());
    const auto left = std::ranges::find(*listed, "left one", &SystemWindow::title);
    ASSERT_NE(left, listed->end());
    const ScreenRect target{2000, 100, 800, 600};
    EXPECT_TRUE(windows.set_window_pos(left->handle, target).has_value());
    EXPECT_EQ(windows.window_rect(left->handle), target);
    EXPECT_EQ(kwin.frames().at("left one"), (std::vector<int>{2000, 100, 800, 600}));
    const auto kept_above = [&] {
        return kwin.ask(
            "var all = workspace.clientList(); var kept = [];\n"
            "for (var i = 0; i < all.length; ++i) if (all[i].keepAbove) kept.push(all[i].caption);\n"
            "answer(kept);");
    };
    EXPECT_TRUE(windows.set_topmost(left->handle, true).has_value());
    EXPECT_EQ(kept_above(), Json::array({"left one"}));
    EXPECT_TRUE(windows.set_topmost(left->handle, false).has_value());
    EXPECT_EQ(kept_above(), Json::array());

    const std::uint64_t gone = left->handle ^ 1;
    EXPECT_EQ(windows.window_rect(gone), std::unexpected(invalid_window_handle));
    EXPECT_EQ(windows.set_window_pos(gone, target), std::unexpected(invalid_window_handle));
    EXPECT_EQ(windows.set_topmost(gone, true), std::unexpected(invalid_window_handle));
}

// KWin's outputs through its own protocols, on two virtual outputs: read as KWin announces them,
// one turned, moved below the other and scaled in one configuration, turned off and on again,
// and put first in KWin's order, each read back from KWin's own account of its screens; a
// setting that names an output or a mode KWin does not have changes nothing.
TEST(KWinDesktopDisplays, ReadsTheOutputsAndChangesOnesPlaceTurnScaleAndOrder) {
    testing::KWinSession kwin(2);
    const KWinOutputs outputs(kwin.wayland_display());
    ASSERT_TRUE(outputs.offered()) << kwin.log();
    const auto read = outputs.read();
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2U);
    const MonitorMode full_hd{1920, 1080, 60000, 0};
    EXPECT_EQ(read->at(0).name, "Virtual-0");
    EXPECT_EQ(read->at(1).name, "Virtual-1");
    EXPECT_TRUE(read->at(0).primary);
    EXPECT_FALSE(read->at(1).primary);
    EXPECT_EQ((std::vector{read->at(1).x, read->at(1).y}), (std::vector{1920, 0}));
    for (const LaidOutput& output : *read) {
        EXPECT_TRUE(output.active);
        EXPECT_EQ(output.mode, full_hd);
        EXPECT_EQ(output.modes.front(), full_hd);
        EXPECT_EQ(output.scale, 1);
    }
    const std::map<std::string, std::string> side_by_side{{"Virtual-0", "0,0,1920x1080 scale 1"},
                                                          {"Virtual-1", "1920,0,1920x1080 scale 1"}};
    ASSERT_EQ(kwin.screens(), side_by_side);

    const MonitorMode turned{1920, 1080, 60000, 90};
    EXPECT_EQ(outputs.apply({{"Virtual-1", true, 0, 1080, turned, 2.0}}), KWinOutputChange::Applied);
    EXPECT_EQ(kwin.screens(), (std::map<std::string, std::string>{{"Virtual-0", "0,0,1920x1080 scale 1"},
                                                                  {"Virtual-1", "0,1080,540x960 scale 2"}}));
    const auto changed = outputs.read();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->at(1).mode, turned);
    EXPECT_EQ(changed->at(1).scale, 2);

    const std::vector<KWinOutputSetting> nowhere{{"Virtual-7", true, 0, 0, std::nullopt, std::nullopt}};
    const std::vector<KWinOutputSetting> unoffered{{"Virtual-0", true, 0, 0, MonitorMode{1234, 567, 0, 0}, 1.0}};
    EXPECT_EQ(outputs.apply(nowhere), KWinOutputChange::Unknown);
    EXPECT_EQ(outputs.apply(unoffered), KWinOutputChange::Unknown);

    EXPECT_EQ(outputs.apply({{"Virtual-1", false, 0, 0, std::nullopt, std::nullopt}}), KWinOutputChange::Applied);
    EXPECT_EQ(kwin.screens(), (std::map<std::string, std::string>{{"Virtual-0", "0,0,1920x1080 scale 1"}}));
    EXPECT_EQ(outputs.apply({{"Virtual-1", true, 1920, 0, full_hd, 1.0}}), KWinOutputChange::Applied);
    EXPECT_EQ(kwin.screens(), side_by_side);

    EXPECT_EQ(outputs.apply({}, "Virtual-1"), KWinOutputChange::Applied);
    const auto reordered = outputs.read();
    ASSERT_TRUE(reordered.has_value());
    EXPECT_FALSE(reordered->at(0).primary);
    EXPECT_TRUE(reordered->at(1).primary);
}

// The display port on KWin: an output turned in its mode is read back from KWin with the other
// lined up beside it again; a mode or an output KWin does not have is refused; the primary output
// is the first in KWin's order, and setting it puts another first.
TEST(KWinDesktopDisplays, ThePortTurnsAnOutputAndSetsThePrimaryOne) {
    testing::KWinSession kwin(2);
    KWinDisplayConfig config(KWinOutputs(kwin.wayland_display()), kwin.bus_address());
    EXPECT_EQ(config.primary_monitor(), "Virtual-0");
    EXPECT_EQ(config.restore_target().environment.at("WAYLAND_DISPLAY"), kwin.wayland_display());
    struct Refused {
        std::string monitor;
        MonitorMode mode;
        std::int32_t result;
    };
    for (const auto& [monitor, mode, result] :
         {Refused{"Virtual-7", {1920, 1080, 0, 0}, display_results::bad_param},
          Refused{"Virtual-1", {800, 600, 0, 0}, display_results::bad_mode},
          Refused{"Virtual-1", {1920, 1080, 50000, 0}, display_results::bad_mode}})
        EXPECT_EQ(config.change_mode(monitor, mode), result) << monitor;

    const MonitorMode turned{1920, 1080, 0, 90};
    EXPECT_EQ(config.change_mode("Virtual-0", turned), 0);
    EXPECT_EQ(kwin.screens(), (std::map<std::string, std::string>{{"Virtual-0", "0,0,1080x1920 scale 1"},
                                                                  {"Virtual-1", "1080,0,1920x1080 scale 1"}}));
    EXPECT_EQ(config.current_mode("Virtual-0"), (MonitorMode{1920, 1080, 60000, 90}));
    EXPECT_EQ(config.stored_mode("Virtual-0"), turned);

    EXPECT_EQ(config.set_primary("Virtual-7"), display_results::bad_param);
    EXPECT_EQ(config.set_primary("Virtual-1"), 0);
    EXPECT_EQ(config.primary_monitor(), "Virtual-1");
}

// Each topology on KWin's two outputs, one after the other, shows the outputs it names where it
// puts them, read back from KWin.
TEST(KWinDesktopDisplays, EachTopologyShowsItsOutputsWhereItPutsThem) {
    testing::KWinSession kwin(2);
    KWinDisplayConfig config(KWinOutputs(kwin.wayland_display()), kwin.bus_address());
    const std::string first = "0,0,1920x1080 scale 1";
    struct Case {
        DisplayTopology topology;
        std::map<std::string, std::string> screens;
    };
    for (const auto& [topology, screens] :
         {Case{DisplayTopology::Clone, {{"Virtual-0", first}, {"Virtual-1", first}}},
          Case{DisplayTopology::Extend, {{"Virtual-0", first}, {"Virtual-1", "1920,0,1920x1080 scale 1"}}},
          Case{DisplayTopology::External, {{"Virtual-1", first}}},
          Case{DisplayTopology::Internal, {{"Virtual-0", first}}},
          Case{DisplayTopology::Extend, {{"Virtual-0", first}, {"Virtual-1", "1920,0,1920x1080 scale 1"}}}}) {
        EXPECT_EQ(config.validate_topology(topology), 0);
        EXPECT_EQ(config.apply_topology(topology), 0);
        EXPECT_EQ(kwin.screens(), screens) << static_cast<int>(topology);
    }
}

// Where the display names no compositor, nothing is offered or read, and a change is unanswered.
TEST(KWinDesktopDisplays, AMissingCompositorIsNoAnswer) {
    testing::TempDir folder;
    const KWinOutputs outputs((folder / "wayland-none").string());
    EXPECT_FALSE(outputs.offered());
    EXPECT_EQ(outputs.read(), std::nullopt);
    EXPECT_EQ(outputs.apply({{"Virtual-0", false, 0, 0, std::nullopt, std::nullopt}}), KWinOutputChange::Unanswered);
}

// KDE Plasma's displays through the hub: the display query lists KWin's two outputs side by
// side; one shown alone is put back by the display watchdog (the hub's own program started
// again, reaching KWin through the session's display, which the session names inside its
// runtime folder) when the person reverts, and stays when kept, read back from KWin.
TEST(KWinDesktopThroughInvoke, ADisplayChangeIsRevertedByTheWatchdogOrKept) {
    testing::KWinSession kwin(2);
    testing::TempDir data;
    testing::Environment environment = kwin.environment();
    const std::filesystem::path display = kwin.wayland_display();
    for (auto& [name, value] : environment)
        if (name == "WAYLAND_DISPLAY") value = display.filename().string();
    environment.emplace_back("XDG_RUNTIME_DIR", display.parent_path().string());
    InvokeSession invoke(data.path(), environment);
    const std::map<std::string, std::string> both{{"Virtual-0", "0,0,1920x1080 scale 1"},
                                                  {"Virtual-1", "1920,0,1920x1080 scale 1"}};
    const std::map<std::string, std::string> first_alone{{"Virtual-0", "0,0,1920x1080 scale 1"}};
    ASSERT_EQ(kwin.screens(), both) << kwin.log();
    const Json topology = testing::desktop_ok(invoke, "zelvo_desktop_query_topology", Json::object());
    EXPECT_EQ(topology.at("mode"), "extend") << topology.dump();
    std::vector<std::string> listed;
    for (const Json& monitor : testing::desktop_ok(invoke, "zelvo_desktop_monitor_modes", Json::object()))
        listed.push_back(fmt::format("{} {}x{}", monitor.at("monitor").get<std::string>(),
                                     monitor.at("current").at("width").get<int>(),
                                     monitor.at("current").at("height").get<int>()));
    EXPECT_EQ(listed, (std::vector<std::string>{"Virtual-0 1920x1080", "Virtual-1 1920x1080"}));
    const auto alone_on = [&](std::string_view monitor) {
        const Json plan = testing::desktop_ok(invoke, "zelvo_desktop_plan_screen_profile",
                                              {{"profile", "single"}, {"monitor", monitor}});
        return testing::desktop_ok(invoke, "zelvo_desktop_apply_topology",
                                   {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", 1}});
    };

    const Json alone = alone_on("Virtual-0");
    EXPECT_EQ(alone.at("outcome").at("kind"), "applied") << alone.dump();
    EXPECT_EQ(alone.at("awaitingConfirmation"), true);
    EXPECT_EQ(kwin.screens(), first_alone);
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_revert_topology", Json::object()).at("kind"), "restored");
    EXPECT_EQ(kwin.screens(), both);

    EXPECT_EQ(alone_on("Virtual-0").at("outcome").at("kind"), "applied");
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_keep_topology", Json::object()).at("kind"), "kept");
    EXPECT_EQ(kwin.screens(), first_alone);
}

// GNOME's Shell lets no other program list or move windows: a Mutter found by its name on the
// session bus is answered with GNOME's name.
TEST(MutterDesktopThroughInvoke, InspectingWindowsOnGnomeSaysThatGnomeOffersNone) {
    MutterSession mutter({"1920x1080"});
    testing::TempDir data;
    InvokeSession invoke(data.path(), mutter.environment());
    const Json answer = testing::desktop_answer(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    EXPECT_EQ(answer.value("err", Json()),
              "Na sessão Wayland do GNOME, os outros programas não podem listar nem mover janelas.")
        << answer.dump();
}

// GNOME's displays are Mutter's: a change the person reverts is put back by the display watchdog
// (the hub's own program started again, reaching Mutter through the session's bus), and one kept stays,
// read back from Mutter itself.
TEST(MutterDesktopThroughInvoke, ADisplayChangeIsRevertedByTheWatchdogOrKept) {
    MutterSession mutter({"1920x1080", "1280x720"});
    ASSERT_EQ(mutter.shown_monitors(), (std::vector<std::string>{"Meta-0", "Meta-1"}));
    testing::TempDir data;
    InvokeSession invoke(data.path(), mutter.environment());
    const auto alone_on = [&](std::string_view monitor) {
        const Json plan = testing::desktop_ok(invoke, "zelvo_desktop_plan_screen_profile",
                                              {{"profile", "single"}, {"monitor", monitor}});
        return testing::desktop_ok(invoke, "zelvo_desktop_apply_topology",
                                   {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", 1}});
    };
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_query_topology", Json::object()).at("mode"), "extend");

    const Json alone = alone_on("Meta-0");
    EXPECT_EQ(alone.at("outcome").at("kind"), "applied") << alone.dump();
    EXPECT_EQ(alone.at("awaitingConfirmation"), true);
    EXPECT_EQ(mutter.shown_monitors(), std::vector<std::string>{"Meta-0"});
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_revert_topology", Json::object()).at("kind"), "restored");
    EXPECT_EQ(mutter.shown_monitors(), (std::vector<std::string>{"Meta-0", "Meta-1"}));

    EXPECT_EQ(alone_on("Meta-0").at("outcome").at("kind"), "applied");
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_keep_topology", Json::object()).at("kind"), "kept");
    EXPECT_EQ(mutter.shown_monitors(), std::vector<std::string>{"Meta-0"});
}

// The desktop portal's global shortcuts and inhibition, of a double of the portal's interfaces
// (Debian 12's portal has no global shortcuts) on a bus of its own, started by the test.
class DesktopPortal {
public:
    DesktopPortal() {
        const std::string ready = double_.next_reply();
        if (ready.starts_with("ready ")) address_ = ready.substr(6);
        else ADD_FAILURE() << "the portal double did not start: " << ready;
    }
    [[nodiscard]] const std::string& address() const { return address_; }
    [[nodiscard]] Json calls() { return Json::parse(double_.ask("calls")); }
    void decline_next() { EXPECT_EQ(double_.ask("decline"), "done"); }
    void press(const std::string& id) { EXPECT_EQ(double_.ask("activate " + id), "done"); }
    void rebind(const std::string& id, const std::string& trigger) {
        EXPECT_EQ(double_.ask("rebind " + id + " " + trigger), "done");
    }
    // The shortcut ids of the last binding.
    [[nodiscard]] std::vector<std::string> bound_ids() {
        std::vector<std::string> ids;
        for (const Json& call : calls())
            if (call.at(0) == "BindShortcuts") {
                ids.clear();
                for (std::size_t at = 1; at < call.size(); ++at) ids.push_back(call.at(at).at(0));
            }
        return ids;
    }

private:
    testing::TempDir scratch_;
    InvokeSession double_{scratch_.path(), {}, ZELVO_FAKE_DESKTOP_PORTAL};
    std::string address_;
};

// The next hotkey message of the thread within a few seconds; none when only its timer came.
std::optional<std::int32_t> next_hotkey(GlobalHotkeys& hotkeys, std::uint32_t thread) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        const ThreadMessage message = hotkeys.next_message(thread);
        if (message.kind == ThreadMessage::Kind::Hotkey) return message.number;
    }
    return std::nullopt;
}

// A binding goes through the portal's dialog (the double confirms it, or declines it when
// told), shows what the portal bound, and the portal's Activated signal becomes the owning
// thread's hotkey message; without the portal's interface there is no portal back-end.
TEST(ShortcutsPortalHotkeys, BindThroughThePortalAndFireOnItsActivation) {
    DesktopPortal portal;
    const auto hotkeys = PortalHotkeys::connect(portal.address());
    ASSERT_NE(hotkeys, nullptr);
    const std::uint32_t thread = hotkeys->open_thread_queue();
    ASSERT_TRUE(hotkeys->start_timer(thread, 100ms));
    constexpr std::uint32_t control_alt = 3;
    EXPECT_EQ(hotkeys->register_hotkey(thread, 1, control_alt, 0x74), 0U);  // F5
    EXPECT_EQ(hotkeys->bound_trigger(thread, 1), "Ctrl+Alt+F5");
    portal.decline_next();
    EXPECT_EQ(hotkeys->register_hotkey(thread, 2, 4, 0x41), hotkey_declined);  // Shift+A
    EXPECT_EQ(hotkeys->bound_trigger(thread, 2), std::nullopt);
    EXPECT_EQ(hotkeys->register_hotkey(thread, 3, control_alt, 0x74), hotkey_already_registered);
    EXPECT_EQ(portal.calls(), Json::parse(R"([["CreateSession"],["BindShortcuts",["zelvo-1-1","CTRL+ALT+F5"]],)"
                                          R"(["BindShortcuts",["zelvo-1-1","CTRL+ALT+F5"],["zelvo-1-2","SHIFT+a"]]])"));

    portal.press("zelvo-1-1");
    EXPECT_EQ(next_hotkey(*hotkeys, thread), 1);
    EXPECT_EQ(hotkeys->unregister_hotkey(thread, 1), 0U);
    EXPECT_EQ(portal.calls().back(), Json::parse(R"(["Close"])"));  // the last one ends the session
    hotkeys->stop_timer(thread);
    hotkeys->close_thread_queue(thread);

    testing::TempDir elsewhere;
    testing::PrivateSessionBus bus(elsewhere.path());
    EXPECT_EQ(PortalHotkeys::connect(bus.address()), nullptr);
}

// Through the hub: on a Wayland session whose portal offers global shortcuts, turning them on
// binds them through the portal, the shortcuts show what it bound (and what the person binds
// anew in the desktop's settings), and its activation fires the shortcut on the hub's hotkey
// thread, up to the interface's event.
TEST(ShortcutsPortalHotkeys, TheHubBindsItsShortcutsThroughThePortalAndTheyFire) {
    DesktopPortal portal;
    testing::TempDir data;
    InvokeSession invoke(data.path(), {{"WAYLAND_DISPLAY", "wayland-9"},
                                       {"HYPRLAND_INSTANCE_SIGNATURE", "test"},
                                       {"SWAYSOCK", ""},
                                       {"DISPLAY", ""},
                                       {"ZELVO_DISPLAY_STATE", ""},
                                       {"DBUS_SESSION_BUS_ADDRESS", portal.address()}});
    (void)testing::desktop_ok(invoke, "zelvo_desktop_define_shortcut",
                              {{"id", "rescue"},
                               {"combination", {{"modifiers", {"control", "alt"}}, {"key", "f5"}}},
                               {"action", {{"kind", "rescueWindows"}}}});
    const Json on = testing::desktop_ok(invoke, "zelvo_desktop_set_shortcuts_enabled", {{"enabled", true}});
    EXPECT_EQ(on.at("state").at("refused"), Json::array()) << on.dump();
    EXPECT_EQ(on.at("state").at("shortcuts").at(0).at("boundAs"), "Ctrl+Alt+F5") << on.dump();
    const std::vector<std::string> ids = portal.bound_ids();
    ASSERT_EQ(ids.size(), 1U);
    portal.press(ids.front());
    const auto fired = [&] {
        (void)testing::desktop_ok(invoke, "zelvo_desktop_list_shortcuts", Json::object());
        return std::ranges::any_of(invoke.events(),
                                   [](const std::string& line) { return line.contains("zelvo://desktop-shortcut"); });
    };
    EXPECT_TRUE(testing::eventually(fired));
    // The person binds it anew in the desktop's own settings: the shortcuts show the new keys.
    portal.rebind(ids.front(), "Super+R");
    EXPECT_TRUE(testing::eventually([&] {
        const Json listed = testing::desktop_ok(invoke, "zelvo_desktop_list_shortcuts", Json::object());
        return listed.at("shortcuts").at(0).at("boundAs") == "Super+R";
    }));
    const Json off = testing::desktop_ok(invoke, "zelvo_desktop_set_shortcuts_enabled", {{"enabled", false}});
    EXPECT_EQ(off.at("release").at("released"), Json::array({"rescue"}));
    EXPECT_EQ(invoke.finish(), 0);
}

// Where no program offers the screen saver service, the desktop portal's Inhibit keeps the
// screen awake while a presentation runs: its request object is the hold, closed at stop.
TEST(DesktopPortalInhibition, APresentationKeepsTheScreenAwakeThroughThePortalWithoutAScreenSaver) {
    DesktopPortal portal;
    testing::TempDir data;
    InvokeSession invoke(data.path(), {{"DBUS_SESSION_BUS_ADDRESS", portal.address()}});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    EXPECT_EQ(testing::desktop_ok(invoke, "zelvo_desktop_start_presentation", Json::object()).at("screenMaySleep"),
              Json());
    EXPECT_EQ(portal.calls(), Json::parse(R"([["Inhibit",8,"Presentation running in Zelvo"]])"));
    (void)testing::desktop_ok(invoke, "zelvo_desktop_stop_presentation", Json::object());
    EXPECT_EQ(portal.calls().back(), Json::parse(R"(["CloseRequest"])"));
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::platform
