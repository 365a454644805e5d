// The desktop module on a real X11 session through zelvo-invoke: the hub chooses the X11
// back-ends for the DISPLAY it is given, inspects two real windows and lays them out in two
// zones, and the X server shows them there; a shortcut it holds fires from the keyboard.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/linux/x11_window_system.hpp"
#include "platform/x11_session.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using zelvo::testing::TestClient;
using zelvo::testing::X11Session;

Json ask(zelvo::testing::InvokeSession& invoke, std::string_view name, const Json& request) {
    const Json line{{"cmd", name}, {"args", {{"request", request}}}};
    const Json answer = Json::parse(invoke.ask(line.dump()));
    EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
    return answer.value("ok", Json());
}

std::string token_of(const Json& inspection, std::string_view title) {
    for (const Json& window : inspection.at("windows"))
        if (window.value("title", "") == title) return window.at("token").get<std::string>();
    ADD_FAILURE() << "no window " << title << " in " << inspection.dump();
    return {};
}

TEST(X11DesktopThroughInvoke, AppliesATwoZoneLayoutToRealWindows) {
    auto session = X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    TestClient client((*session)->display());
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const xcb_window_t left = client.open_window({.class_name = "ZelvoE2E", .title = "left one", .process_id = pid});
    const xcb_window_t right =
        client.open_window({.class_name = "ZelvoE2E", .title = "right one", .process_id = pid, .x = 400, .y = 300});

    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    const Json inspection = ask(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    const Json plan = ask(invoke, "zelvo_desktop_plan_zone",
                          {{"revision", inspection.at("revision")},
                           {"layoutId", "halves"},
                           {"assignments", {{{"windowToken", token_of(inspection, "left one")}, {"cellId", 1}},
                                            {{"windowToken", token_of(inspection, "right one")}, {"cellId", 2}}}}});
    const Json applied = ask(invoke, "zelvo_desktop_apply_layout",
                             {{"planId", plan.at("planId")},
                              {"planRevision", plan.at("planRevision")},
                              {"inspectionRevision", inspection.at("revision")}});
    EXPECT_FALSE(applied.is_null());

    X11WindowSystem windows(X11Connection::open((*session)->display()));
    EXPECT_THAT(windows.window_rect(left), zelvo::testing::HoldsValue(ScreenRect{0, 0, 960, 1200}));
    EXPECT_THAT(windows.window_rect(right), zelvo::testing::HoldsValue(ScreenRect{960, 0, 960, 1200}));
    client.destroy(left);
    client.destroy(right);
}

TEST(X11DesktopThroughInvoke, FiresAShortcutPressedOnTheKeyboard) {
    auto session = X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    (void)ask(invoke, "zelvo_desktop_define_shortcut",
              {{"id", "rescue"},
               {"combination", {{"modifiers", {"control", "shift"}}, {"key", "f5"}}},
               {"action", {{"kind", "rescueWindows"}}}});
    (void)ask(invoke, "zelvo_desktop_set_shortcuts_enabled", {{"enabled", true}});

    TestClient((*session)->display()).press({zelvo::testing::control_l, zelvo::testing::shift_l, zelvo::testing::f5_keysym});
    // The fired shortcut comes as an event line before the answer of a later request.
    const bool fired = zelvo::testing::eventually([&] {
        (void)ask(invoke, "zelvo_desktop_list_shortcuts", Json::object());
        return !invoke.events().empty();
    });
    ASSERT_TRUE(fired);
    EXPECT_EQ(Json::parse(invoke.events().back()),
              (Json{{"event", "zelvo://desktop-shortcut"}, {"payload", {{"kind", "rescueWindows"}}}}));
}

// On Xorg's two dummy screens: a change the user reverts is put back by the display watchdog
// (the hub's own program started again, reaching the server through DISPLAY), and one the
// user keeps stays.
TEST(X11DesktopThroughInvoke, ADisplayChangeIsRevertedByTheWatchdogOrKept) {
    auto session = zelvo::testing::DummyXorgSession::shared();
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ((*session)->reset(), (std::expected<void, std::string>{}));
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    const auto apply = [&](std::string_view planner, const Json& plan_request) {
        const Json plan = ask(invoke, planner, plan_request);
        return ask(invoke, "zelvo_desktop_apply_topology", {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", 1}});
    };
    EXPECT_EQ(ask(invoke, "zelvo_desktop_query_topology", Json::object()).at("mode"), "extend");

    const Json alone = apply("zelvo_desktop_plan_screen_profile", {{"profile", "single"}, {"monitor", "DUMMY0"}});
    EXPECT_EQ(alone.at("outcome").at("kind"), "applied");
    EXPECT_EQ(alone.at("awaitingConfirmation"), true);
    EXPECT_EQ((*session)->xrandr_screens(), std::vector<std::string>{"DUMMY0 1920x1080+0+0 primary"});
    EXPECT_EQ(ask(invoke, "zelvo_desktop_revert_topology", Json::object()).at("kind"), "restored");
    EXPECT_EQ((*session)->xrandr_screens(), zelvo::testing::dummy_screens_at_start);

    const Json smaller = {{"monitor", "DUMMY0"}, {"width", 1280}, {"height", 720}, {"refreshMhz", zelvo::testing::hz60}};
    const Json beside = {{"monitor", "DUMMY1"}, {"width", 1280}, {"height", 1024}, {"refreshMhz", zelvo::testing::sxga_mhz}};
    EXPECT_EQ(apply("zelvo_desktop_plan_topology", {{"mode", "extend"}, {"screens", {smaller, beside}}}).at("outcome").at("kind"),
              "applied");
    EXPECT_EQ(ask(invoke, "zelvo_desktop_keep_topology", Json::object()).at("kind"), "kept");
    EXPECT_EQ((*session)->xrandr_screens(),
              (std::vector<std::string>{"DUMMY0 1280x720+0+0 primary", "DUMMY1 1280x1024+1280+0"}));
    EXPECT_EQ((*session)->reset(), (std::expected<void, std::string>{}));
}

}  // namespace
}  // namespace zelvo::platform
