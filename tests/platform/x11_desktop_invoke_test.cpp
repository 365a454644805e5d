// The desktop module on a real X11 session through zelvo-invoke: the hub chooses the X11
// back-ends for the DISPLAY it is given, inspects two real windows and lays them out in two
// zones, and the X server shows them there; a shortcut it holds fires from the keyboard.
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop_invoke_steps.hpp"
#include "platform/linux/x11_window_system.hpp"
#include "platform/x11_session.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using zelvo::testing::apply_layout;
using zelvo::testing::TestClient;
using zelvo::testing::token_of;
using zelvo::testing::X11Session;

// Drives the hub's commands in one process and checks their effect on the X server from another
// side: window rectangles through a separate X11WindowSystem, screens through xrandr. The layout
// tests go from inspection to plan to apply, and each plan is built from the revision or tokens of
// an inspection. The X sessions are shared between tests, so test windows are destroyed and
// screens reset at the end, while each test has its own data directory and hub.
Json ask(zelvo::testing::InvokeSession& invoke, std::string_view name, const Json& request) {
    return zelvo::testing::desktop_ok(invoke, name, request);
}

TEST(X11DesktopThroughInvoke, AppliesATwoZoneLayoutToRealWindows) {
    auto session = X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    TestClient client((*session)->display());
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const xcb_window_t left = client.open_window({.class_name = "ZelvoE2E", .title = "left one", .process_id = pid});
    const xcb_window_t right =
        client.open_window({.class_name = "ZelvoE2E", .title = "right one", .process_id = pid, .x = 400, .y = 300});

    // Declared before the session, so the directory outlives the hub that works in it. A new one
    // for each test keeps saved profiles and shortcuts from carrying over.
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(),
                                         {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    const Json inspection = ask(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    // The windows are found by title, so the titles must be unique among those inspected.
    const Json plan = zelvo::testing::plan_halves(invoke, inspection, "left one", "right one");
    EXPECT_FALSE(apply_layout(invoke, plan, inspection).is_null());

    X11WindowSystem windows(X11Connection::open((*session)->display()));
    // Rectangles are left, top, width and height. The two halves meet at 960 and together cover
    // 1920 by 1200.
    EXPECT_THAT(windows.window_rect(left), zelvo::testing::HoldsValue(ScreenRect{0, 0, 960, 1200}));
    EXPECT_THAT(windows.window_rect(right), zelvo::testing::HoldsValue(ScreenRect{960, 0, 960, 1200}));
    client.destroy(left);
    client.destroy(right);
}

// A window profile saved from two real windows puts them back after they were moved away.
TEST(X11DesktopThroughInvoke, AppliesASavedWindowProfileToRealWindows) {
    auto session = X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    TestClient client((*session)->display());
    const auto pid = static_cast<std::uint32_t>(::getpid());
    // This window is asked to span 100 to 600 across and the next one 900 to 1500. Neither matches
    // a half of the screen, so the later move into halves has to change both.
    const xcb_window_t notes = client.open_window({.class_name = "ZelvoNotes",
                                                   .title = "notes",
                                                   .process_id = pid,
                                                   .x = 100,
                                                   .y = 150,
                                                   .width = 500,
                                                   .height = 400});
    const xcb_window_t term = client.open_window({.class_name = "ZelvoTerm",
                                                  .title = "term",
                                                  .process_id = pid,
                                                  .x = 900,
                                                  .y = 200,
                                                  .width = 600,
                                                  .height = 300});
    X11WindowSystem windows(X11Connection::open((*session)->display()));
    // The frames as read back, not the sizes asked for above, are what the profile must restore.
    // Both are dereferenced at the end, hence the fatal check.
    const auto notes_at = windows.window_rect(notes);
    const auto term_at = windows.window_rect(term);
    ASSERT_TRUE(notes_at && term_at);

    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(),
                                         {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    Json inspection = ask(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    // The tokens and the revision come from the same inspection, which ties the saved profile to
    // the windows as they stood then.
    const Json saved = ask(invoke, "zelvo_desktop_save_profile",
                           {{"revision", inspection.at("revision")},
                            {"profileId", "work"},
                            {"name", "Work"},
                            {"windowTokens", {token_of(inspection, "notes"), token_of(inspection, "term")}}});
    EXPECT_EQ(saved.at("entryCount"), 2);
    // Moved away by the hub itself, into the two halves of the screen.
    const Json halves = zelvo::testing::plan_halves(invoke, inspection, "notes", "term");
    (void)apply_layout(invoke, halves, inspection);
    // Without this check a hub that moved nothing would pass the final comparison, as the windows
    // would still be in their first places.
    ASSERT_NE(windows.window_rect(notes), notes_at);

    // The windows have moved since the first inspection, so the profile is planned against the
    // revision of a new one.
    inspection = ask(invoke, "zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    const Json plan =
        ask(invoke, "zelvo_desktop_plan_profile", {{"revision", inspection.at("revision")}, {"profileId", "work"}});
    EXPECT_EQ(plan.at("needsResolution"), false);
    // No language is set in this session, and the title is expected in Portuguese.
    EXPECT_EQ(plan.at("title"), "Aplicar «Work»");
    const Json applied = apply_layout(invoke, plan, inspection);
    // Each line of the outcome must be applied, and a failing one is printed whole.
    for (const Json& line : applied.at("lines")) EXPECT_EQ(line.at("outcome").at("kind"), "applied") << line.dump();
    // A profile keeps places in thousandths of the work area: back within one of them (2 pixels).
    const auto near = [](const std::expected<ScreenRect, std::uint32_t>& now, const ScreenRect& was) {
        // With a work area 1920 wide, one thousandth is 1.92 pixels; with 1200 high it is 1.2, so
        // 2 covers both axes. A width of 500 may come back as 498 but not as 497. A failed reading
        // counts as not near, because the error is tested before any field is used.
        const auto close = [](std::int32_t a, std::int32_t b) { return std::abs(a - b) <= 2; };
        return now && close(now->left, was.left) && close(now->top, was.top) && close(now->width, was.width) &&
               close(now->height, was.height);
    };
    EXPECT_TRUE(near(windows.window_rect(notes), *notes_at));
    EXPECT_TRUE(near(windows.window_rect(term), *term_at));
    client.destroy(notes);
    client.destroy(term);
}

TEST(X11DesktopThroughInvoke, FiresAShortcutPressedOnTheKeyboard) {
    auto session = X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(),
                                         {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    (void)ask(invoke, "zelvo_desktop_define_shortcut",
              {{"id", "rescue"},
               {"combination", {{"modifiers", {"control", "shift"}}, {"key", "f5"}}},
               {"action", {{"kind", "rescueWindows"}}}});
    (void)ask(invoke, "zelvo_desktop_set_shortcuts_enabled", {{"enabled", true}});

    // The shortcut is defined and enabled before this point, since a key pressed earlier would
    // find nothing to fire. The modifiers go first in the list and f5 last, as on a real keyboard.
    TestClient((*session)->display())
        .press({zelvo::testing::control_l, zelvo::testing::shift_l, zelvo::testing::f5_keysym});
    // The fired shortcut comes as an event line before the answer of a later request.
    const bool fired = zelvo::testing::eventually([&] {
        (void)ask(invoke, "zelvo_desktop_list_shortcuts", Json::object());
        return !invoke.events().empty();
    });
    // Fatal, because back() on an empty list of events is undefined.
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
    // The session is shared, so the test starts from the known screens whatever ran before it, and
    // resets them again at its end.
    ASSERT_EQ((*session)->reset(), (std::expected<void, std::string>{}));
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(),
                                         {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}});
    // Plans with the given command and applies the result at once, so both the screen profile and
    // the explicit list of screens take the same path. Only the plan's id is taken from the
    // answer; the revision and time sent are fixed.
    const auto apply = [&](std::string_view planner, const Json& plan_request) {
        const Json plan = ask(invoke, planner, plan_request);
        return ask(invoke, "zelvo_desktop_apply_topology",
                   {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", 1}});
    };
    EXPECT_EQ(ask(invoke, "zelvo_desktop_query_topology", Json::object()).at("mode"), "extend");

    const Json alone = apply("zelvo_desktop_plan_screen_profile", {{"profile", "single"}, {"monitor", "DUMMY0"}});
    EXPECT_EQ(alone.at("outcome").at("kind"), "applied");
    // The change already shows on the server but is still open: it ends with a revert, as here, or
    // with a keep, as in the second half.
    EXPECT_EQ(alone.at("awaitingConfirmation"), true);
    EXPECT_EQ((*session)->xrandr_screens(), std::vector<std::string>{"DUMMY0 1920x1080+0+0 primary"});
    EXPECT_EQ(ask(invoke, "zelvo_desktop_revert_topology", Json::object()).at("kind"), "restored");
    // Compared with the full starting list, so DUMMY1 must be back as well as the mode and place
    // of DUMMY0.
    EXPECT_EQ((*session)->xrandr_screens(), zelvo::testing::dummy_screens_at_start);

    const Json smaller = {
        {"monitor", "DUMMY0"}, {"width", 1280}, {"height", 720}, {"refreshMhz", zelvo::testing::hz60}};
    const Json beside = {
        {"monitor", "DUMMY1"}, {"width", 1280}, {"height", 1024}, {"refreshMhz", zelvo::testing::sxga_mhz}};
    // The request gives sizes but no positions. The screens are expected side by side in the order
    // listed: DUMMY0 at 0 with a width of 1280, so DUMMY1 starts at 1280.
    EXPECT_EQ(apply("zelvo_desktop_plan_topology", {{"mode", "extend"}, {"screens", {smaller, beside}}})
                  .at("outcome")
                  .at("kind"),
              "applied");
    EXPECT_EQ(ask(invoke, "zelvo_desktop_keep_topology", Json::object()).at("kind"), "kept");
    // Read after the keep, so the confirmed change must still be in force on the server.
    EXPECT_EQ((*session)->xrandr_screens(),
              (std::vector<std::string>{"DUMMY0 1280x720+0+0 primary", "DUMMY1 1280x1024+1280+0"}));
    EXPECT_EQ((*session)->reset(), (std::expected<void, std::string>{}));
}

}  // namespace
}  // namespace zelvo::platform
