// The display and shortcut commands through zelvo-invoke, on the simulated display with the
// real display watchdog child (the door's own program started again) and the simulated
// machine's global hotkeys.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sim/sim_display.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

using Json = nlohmann::json;

// Two screens side by side. LAPTOP offers 1920×1080 at both 60 and 59.94 Hz, so a plan has to
// match the refresh rate as well as the size. The tests read their expected labels and counts from
// these modes, so a mode added here changes those too.
constexpr std::string_view scenario = R"({
  "display": {"monitors": [
      {"key": "LAPTOP", "x": 0, "y": 0, "active": true,
       "offered": [{"width": 1920, "height": 1080, "refreshMhz": 60000}, {"width": 1920, "height": 1080, "refreshMhz": 59940},
                   {"width": 1280, "height": 720, "refreshMhz": 60000}],
       "current": {"width": 1920, "height": 1080, "refreshMhz": 60000},
       "stored": {"width": 1920, "height": 1080, "refreshMhz": 60000}},
      {"key": "EXT", "x": 1920, "y": 0, "active": true,
       "offered": [{"width": 1280, "height": 1024, "refreshMhz": 75000}, {"width": 1280, "height": 720, "refreshMhz": 60000}],
       "current": {"width": 1280, "height": 1024, "refreshMhz": 75000}}],
    "builtIn": "LAPTOP", "primary": "LAPTOP"},
  "desktop": {}
})";

const Json laptop_small = {{"monitor", "LAPTOP"}, {"width", 1280}, {"height", 720}, {"refreshMhz", 60000}};
// Exactly EXT's current mode. A plan that names both screens therefore changes only the laptop's.
const Json ext_as_is = {{"monitor", "EXT"}, {"width", 1280}, {"height", 1024}, {"refreshMhz", 75000}};

// Wall-clock time since the epoch, which means the same in the hub's process as in the test's.
std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A hub on the scenario's display, in English, with `session` added to its environment.
class DesktopSession {
public:
    // The arguments for the hub are worked out before it starts, so the scenario file is already
    // written and the display file's path is in its environment when the program runs.
    explicit DesktopSession(const testing::Environment& session = {})
        : display_file_(data_ / "display.json"),
          invoke_(write_scenario(), with_display(session), ZELVO_INVOKE_PATH,
                  {"--desktop", (data_ / "scenario.json").string()}) {
        // Sent before anything else because the tests compare answers with the English texts.
        EXPECT_EQ(invoke_.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        // Read after the hub's first answer, as the state that a restore must bring back. value()
        // throws when nothing could be read, so no test compares against an empty state.
        before_ = display_.read_back().value();
    }

    // Wraps the request as the hub expects it, {"cmd": name, "args": {"request": ...}}, and parses
    // the one-line reply, which holds either "ok" or "err".
    Json ask(std::string_view name, const Json& request) {
        const Json line{{"cmd", name}, {"args", {{"request", request}}}};
        return Json::parse(invoke_.ask(line.dump()));
    }
    // Expects success and returns its value. Some commands succeed with null, so the check is on
    // the key being there and not on the value; a refusal is recorded with the full answer and
    // also returns null.
    Json ok(std::string_view name, const Json& request = Json::object()) {
        const Json answer = ask(name, request);
        EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
        return answer.value("ok", Json());
    }
    // The opposite of ok: expects a refusal and returns its text, or an empty string when the
    // command went through.
    std::string err(std::string_view name, const Json& request) {
        const Json answer = ask(name, request);
        EXPECT_TRUE(answer.contains("err")) << name << ": " << answer.dump();
        return answer.value("err", std::string());
    }
    // Sends a line as it stands, for input that is not a command, such as a simulated key press.
    std::string line(const std::string& text) { return invoke_.ask(text); }
    int finish() { return invoke_.finish(); }

    // Plans the topology and applies the plan; the apply's answer.
    Json plan_and_apply(const Json& plan_request) {
        const Json plan = ok("zelvo_desktop_plan_topology", plan_request);
        // A newly made plan is at revision 1. If planning failed, the plan is null and at()
        // throws, so no apply is sent with a made-up id.
        return ok("zelvo_desktop_apply_topology",
                  {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", now_ms()}});
    }

    // The test's own view of the file that the hub's display uses. It shows what the hub really
    // did to the screens, and a refusal set here reaches the hub's next apply.
    platform::SimDisplay& display() { return display_; }
    const platform::SimDisplayState& before() const { return before_; }
    const std::vector<std::string>& events() const { return invoke_.events(); }

private:
    testing::Environment with_display(testing::Environment session) const {
        session.emplace_back("ZELVO_DISPLAY_STATE", display_file_.string());
        return session;
    }
    std::filesystem::path write_scenario() {
        testing::write_text(data_ / "scenario.json", std::string(scenario));
        return data_.path();
    }

    // The order of these members matters: the folder comes before the path inside it, and both are
    // needed to start the hub. The folder is destroyed after the hub's session, so the files
    // outlast their user.
    testing::TempDir data_;
    std::filesystem::path display_file_;
    testing::InvokeSession invoke_;
    platform::SimDisplay display_{display_file_};
    platform::SimDisplayState before_;
};

// The answer for a plan the hub no longer holds, whether it was applied or discarded.
std::string list_changed() { return testing::english_key("backend.desktop.model.listHasChangedIn"); }

// Goes through three changes on one hub: one applied and kept, one at a fractional refresh rate,
// and one refused halfway. Each starts from what the one before left behind.
TEST(DesktopDisplayCommands, PlansAreAppliedUnderTheWatchdogAndKeptOrRestoredAtOnce) {
    DesktopSession hub;
    EXPECT_EQ(hub.ok("zelvo_desktop_query_topology").at("mode"), "extend");
    const Json plan =
        hub.ok("zelvo_desktop_plan_topology", {{"mode", "extend"}, {"screens", {laptop_small, ext_as_is}}});
    EXPECT_EQ(plan.at("planId"), 1);
    EXPECT_EQ(plan.at("crashSurvival"), true);
    EXPECT_EQ(plan.at("reversalSeconds"), 15);
    EXPECT_EQ(plan.at("warnings").size(), 2U);  // LAPTOP changes, then the extend notice

    // Held in a variable so that the identical request can be sent twice; the second must fail
    // because the first used up the plan.
    const Json apply{{"planId", 1}, {"planRevision", 1}, {"nowMs", now_ms()}};
    const Json applied = hub.ok("zelvo_desktop_apply_topology", apply);
    EXPECT_EQ(applied.at("outcome").at("kind"), "applied");
    EXPECT_EQ(applied.at("outcomeLabel"), "Applied");
    EXPECT_EQ(applied.at("awaitingConfirmation"), true);
    EXPECT_EQ(hub.err("zelvo_desktop_apply_topology", apply), list_changed());  // applied once only
    EXPECT_EQ(hub.ok("zelvo_desktop_keep_topology"),
              Json::parse(R"({"kind":"kept","remainingMs":null,"reason":null})"));
    // Looks at the display itself and not at the hub's answer: keeping must leave the laptop at
    // the new width.
    EXPECT_EQ(hub.display().read_back()->monitors[0].current->width, 1280U);
    // Keeping has ended the watch, so a tick finds nothing left to restore.
    EXPECT_EQ(hub.ok("zelvo_desktop_watchdog_tick", {{"nowMs", now_ms()}, {"parentAlive", true}}).at("kind"),
              "notArmed");

    // A 59.94 Hz mode goes in and is read back as it was asked.
    const Json ntsc = {{"monitor", "LAPTOP"}, {"width", 1920}, {"height", 1080}, {"refreshMhz", 59940}};
    EXPECT_EQ(hub.plan_and_apply({{"mode", "extend"}, {"screens", {ntsc, ext_as_is}}}).at("outcome").at("kind"),
              "applied");
    EXPECT_EQ(hub.ok("zelvo_desktop_keep_topology").at("kind"), "kept");
    // The label shows one decimal, so 59940 reads as 59.9 Hz although the exact rate was applied.
    EXPECT_EQ(hub.ok("zelvo_desktop_query_topology").at("screens")[0].at("label"), "1920×1080 at 59.9 Hz");

    // Refused after the modes changed: the watchdog puts them back at once.
    const platform::SimDisplayState kept = hub.display().read_back().value();
    // The laptop is now back at 1920×1080, so asking for 1280×720 is a real change again.
    const Json refused_plan =
        hub.ok("zelvo_desktop_plan_topology", {{"mode", "extend"}, {"screens", {laptop_small, ext_as_is}}});
    // Set between planning and applying, so that the refusal falls on this apply.
    hub.display().refuse_next_apply(31);
    const Json refused = hub.ok("zelvo_desktop_apply_topology",
                                {{"planId", refused_plan.at("planId")}, {"planRevision", 1}, {"nowMs", now_ms()}});
    EXPECT_EQ(refused.at("outcome").at("kind"), "refused");
    EXPECT_EQ(refused.at("awaitingConfirmation"), false);
    // Compared with the state just before this apply and not with the one from the start, since
    // two earlier changes were kept on purpose.
    EXPECT_EQ(hub.display().read_back(), kept);
    // The immediate restore's report went to the apply, which does not report it.
    EXPECT_EQ(hub.ok("zelvo_desktop_watchdog_tick", {{"nowMs", now_ms()}, {"parentAlive", true}}).at("kind"),
              "notArmed");
}

// Applies a change, confirms nothing, and waits for the real watchdog to undo it. This takes real
// time, as the watchdog runs in its own process.
TEST(DesktopDisplayCommands, AChangeNobodyKeepsComesBackThroughTheWatchdog) {
    DesktopSession hub;
    const Json plan = hub.ok("zelvo_desktop_plan_screen_profile", {{"profile", "single"}, {"monitor", "LAPTOP"}});
    // The profile names a screen, and the plan turns it into a mode: keeping only the built-in
    // LAPTOP becomes "internal".
    EXPECT_EQ(plan.at("requested").at("mode"), "internal");
    const Json applied = hub.ok("zelvo_desktop_apply_topology",
                                {{"planId", plan.at("planId")}, {"planRevision", 1}, {"nowMs", now_ms()}});
    ASSERT_EQ(applied.at("outcome").at("kind"), "applied");
    EXPECT_EQ(hub.ok("zelvo_desktop_query_topology").at("screens").size(), 1U);

    // Declared outside the lambda because the tick that reports the restore is also the one that
    // ends the wait, and the next tick no longer reports it.
    Json status;
    // The plan in the test above gives 15 seconds for a change to be confirmed; 40 leaves room for
    // the restore and for a slow machine.
    EXPECT_TRUE(testing::eventually(
        [&] {
            status = hub.ok("zelvo_desktop_watchdog_tick", {{"nowMs", now_ms()}, {"parentAlive", true}});
            return status.at("kind") != "notArmed";
        },
        std::chrono::seconds(40)));
    EXPECT_EQ(status.at("kind"), "restored");
    // The whole state must match, so the screen that was switched off is back as well as the
    // laptop's mode.
    EXPECT_EQ(hub.display().read_back(), hub.before());
    // A decision that comes too late finds nothing to decide on, which is no failure.
    EXPECT_EQ(hub.ok("zelvo_desktop_watchdog_tick", {{"nowMs", now_ms()}, {"parentAlive", true}}).at("kind"),
              "notArmed");
    EXPECT_EQ(hub.ok("zelvo_desktop_keep_topology").at("kind"), "notArmed");
    EXPECT_EQ(hub.ok("zelvo_desktop_revert_topology").at("kind"), "notArmed");
}

// Nothing has been applied on this hub. Even a tick saying that the parent is gone must answer
// notArmed and leave the screens alone.
TEST(DesktopDisplayCommands, WithNothingArmedEveryWatchdogCommandAnswersNotArmed) {
    DesktopSession hub;
    const Json not_armed = Json::parse(R"({"kind":"notArmed","remainingMs":null,"reason":null})");
    const struct {
        const char* command;
        Json request;
    } cases[] = {
        {"zelvo_desktop_keep_topology", Json::object()},
        {"zelvo_desktop_revert_topology", Json::object()},
        {"zelvo_desktop_watchdog_tick", {{"nowMs", now_ms()}, {"parentAlive", true}}},
        {"zelvo_desktop_watchdog_tick", {{"nowMs", now_ms()}, {"parentAlive", false}}},
    };
    // The request is printed too, because two rows share the tick command and differ only in
    // parentAlive.
    for (const auto& c : cases) EXPECT_EQ(hub.ok(c.command, c.request), not_armed) << c.command << c.request.dump();
    EXPECT_EQ(hub.display().read_back(), hub.before());
}

TEST(DesktopDisplayCommands, ReadingsAndRefusalsAnswerWithTheirTexts) {
    DesktopSession hub;
    const Json modes = hub.ok("zelvo_desktop_monitor_modes");
    ASSERT_EQ(modes.size(), 2U);
    EXPECT_EQ(modes[0].at("state"), "ready");
    EXPECT_EQ(modes[0].at("preferred").at("label"), "1920×1080 at 60.0 Hz");
    EXPECT_EQ(hub.ok("zelvo_desktop_supported_modes", {{"monitor", "EXT"}}).size(), 2U);
    // Nothing has been inspected on this hub yet, so there is no observation to answer from.
    EXPECT_EQ(hub.err("zelvo_desktop_capability", Json::object()),
              testing::english_key("backend.desktop.model.youHaveNotYet"));
    // The same profile as in the test above but without a monitor: the hub asks for one instead of
    // picking a screen itself.
    EXPECT_EQ(hub.err("zelvo_desktop_plan_screen_profile", {{"profile", "single"}}),
              testing::english_key("backend.desktop.commands.chooseScreenThatRemains"));
    // The request lacks parentAlive, so it is refused while its arguments are read, before the
    // command runs.
    EXPECT_NE(hub.err("zelvo_desktop_watchdog_tick", {{"nowMs", 1}}).find("invalid args `request`"), std::string::npos);

    // A plan alone changes nothing on the screens. Discarding it answers null the first time and
    // is refused the second, as the plan is gone.
    const Json plan = hub.ok("zelvo_desktop_plan_topology", {{"mode", "clone"}});
    EXPECT_EQ(hub.ok("zelvo_desktop_discard_topology", {{"planId", plan.at("planId")}}), Json());
    EXPECT_EQ(hub.err("zelvo_desktop_discard_topology", {{"planId", plan.at("planId")}}), list_changed());
    EXPECT_EQ(hub.display().read_back(), hub.before());
}

// Follows one shortcut through its life: defined while shortcuts are off, switched on, pressed
// twice, switched off and removed.
TEST(DesktopShortcutCommands, APressedShortcutReachesTheInterfaceAsAnEvent) {
    DesktopSession hub;
    EXPECT_EQ(hub.ok("zelvo_desktop_list_shortcuts"),
              Json::parse(R"({"enabled":false,"shortcuts":[],"refused":[],"notice":"The global shortcuts work only )"
                          R"(while Zelvo is open. Turning them off frees the combinations for other applications at )"
                          R"(once."})"));
    const Json combination = {{"modifiers", {"control", "alt"}}, {"key", "f5"}};
    const Json defined =
        hub.ok("zelvo_desktop_define_shortcut",
               {{"id", "work"},
                {"combination", combination},
                {"action", {{"kind", "toggleProfiles"}, {"firstProfileId", "a"}, {"secondProfileId", "b"}}}});
    EXPECT_EQ(defined.at("shortcuts")[0].at("combination"), "Ctrl + Alt + F5");
    // This combination has a modifier but no key, so it fails when the arguments are read.
    EXPECT_NE(
        hub.err("zelvo_desktop_define_shortcut",
                {{"id", "x"}, {"combination", {{"modifiers", {"shift"}}}}, {"action", {{"kind", "rescueWindows"}}}})
            .find("invalid args `request`"),
        std::string::npos);

    const std::string press = R"({"press":{"modifiers":["control","alt"],"key":"f5"}})";
    EXPECT_EQ(hub.line(press), R"({"ok":false})");  // off: nothing holds it
    // Switching on lets go of nothing, so "release" is null; only switching off fills it in.
    EXPECT_EQ(hub.ok("zelvo_desktop_set_shortcuts_enabled", {{"enabled", true}}).at("release"), Json());
    // The shortcut toggles between two profiles, so the first press must ask for "a" and the
    // second for "b".
    for (const char* profile : {"a", "b"}) {
        // Counted before the press, so that the new event can be told from those already received.
        const std::size_t seen = hub.events().size();
        EXPECT_EQ(hub.line(press), R"({"ok":true})");
        // Events come back with the next reply, so each look asks for one.
        EXPECT_TRUE(testing::eventually([&] {
            (void)hub.ok("zelvo_desktop_list_shortcuts");
            return hub.events().size() != seen;
        }));
        // Exactly one event per press. The assertion also guards the back() below, which needs an
        // event to be there.
        ASSERT_EQ(hub.events().size(), seen + 1);
        EXPECT_EQ(Json::parse(hub.events().back()),
                  (Json{{"event", "zelvo://desktop-shortcut"},
                        {"payload", {{"kind", "applyProfile"}, {"profileId", profile}}}}));
    }

    const Json off = hub.ok("zelvo_desktop_set_shortcuts_enabled", {{"enabled", false}});
    // The answer names shortcuts by id, and an empty stillHeld means that the machine gave up the
    // combination.
    EXPECT_EQ(off.at("release"), Json::parse(R"({"released":["work"],"stillHeld":[]})"));
    EXPECT_EQ(hub.line(press), R"({"ok":false})");  // given back to the machine
    // Switching off keeps the definitions, so the shortcut is still there to remove; a second
    // removal finds none.
    EXPECT_EQ(hub.ok("zelvo_desktop_remove_shortcut", {{"id", "work"}}).at("shortcuts"), Json::array());
    EXPECT_EQ(hub.err("zelvo_desktop_remove_shortcut", {{"id", "work"}}),
              testing::english_key("backend.desktop.shortcuts.thisShortcutNoLonger"));
}

// A Wayland session lets no program grab keys for itself: the shortcuts' state says so with the
// session's name and the way to the desktop's own keyboard settings, and a definition is
// refused with the same words, nothing kept.
TEST(DesktopShortcutCommands, OnAWaylandSessionTheShortcutsAreRefusedWithTheSessionsWords) {
    testing::TempDir data;
    // Starts the hub directly, without DesktopSession, because this test wants a Wayland session
    // and not the simulated desktop and display. The Hyprland variable is what gives the session
    // its name in the expected text.
    testing::InvokeSession invoke(data.path(), {{"WAYLAND_DISPLAY", "wayland-9"},
                                                {"HYPRLAND_INSTANCE_SIGNATURE", "test"},
                                                {"SWAYSOCK", ""},
                                                {"DISPLAY", ""},
                                                {"ZELVO_DISPLAY_STATE", ""}});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    const auto ask = [&](std::string_view name, const Json& request) {
        return Json::parse(invoke.ask(Json{{"cmd", name}, {"args", {{"request", request}}}}.dump()));
    };
    const std::string refusal =
        testing::english_key("backend.desktop.shortcuts.sessionOffersNoShortcuts", {{"session", "Hyprland"}});
    EXPECT_EQ(
        ask("zelvo_desktop_list_shortcuts", Json::object()),
        (Json{{"ok",
               {{"enabled", false}, {"shortcuts", Json::array()}, {"refused", Json::array()}, {"notice", refusal}}}}));
    // A complete definition that the other session would accept, so the refusal can come only from
    // the session.
    const Json definition = {{"id", "work"},
                             {"combination", {{"modifiers", {"control", "alt"}}, {"key", "f5"}}},
                             {"action", {{"kind", "rescueWindows"}}}};
    EXPECT_EQ(ask("zelvo_desktop_define_shortcut", definition), (Json{{"err", refusal}}));
    // Listed again after the refusal to show that the definition was not stored.
    EXPECT_EQ(ask("zelvo_desktop_list_shortcuts", Json::object()).at("ok").at("shortcuts"), Json::array());
    EXPECT_EQ(invoke.finish(), 0);
}

// Presentation mode keeps the screen awake through the session's screen saver service (a
// double of it on a bus of its own): a start holds a cookie, a stop gives it back, and so does
// the hub's exit for a presentation still on.
TEST(DesktopPresentationCommands, KeepTheScreenAwakeWhileOnAndLetItGoAtStopAndAtExit) {
    testing::TempDir scratch;
    testing::InvokeSession service(scratch.path(), {}, ZELVO_FAKE_SCREEN_SAVER);
    // Read without sending anything: the service announces itself.
    const std::string ready = service.next_reply();
    ASSERT_TRUE(ready.starts_with("ready ")) << ready;
    const auto calls = [&] { return Json::parse(service.ask("calls")); };
    const std::string reason = "Presentation running in Zelvo";
    {
        // "ready " is six characters long, so what follows is the bus address.
        DesktopSession hub({{"DBUS_SESSION_BUS_ADDRESS", ready.substr(6)}});
        const Json started = hub.ok("zelvo_desktop_start_presentation");
        // Null means that there is no warning to give, because the service accepted the request.
        EXPECT_EQ(started.at("screenMaySleep"), Json()) << started.dump();
        EXPECT_EQ(hub.ok("zelvo_desktop_start_presentation").at("screenMaySleep"), Json());  // the same session
        // Two starts, one Inhibit: the second start found the presentation already on and took no
        // second cookie.
        EXPECT_EQ(calls(), Json::parse(R"([["Inhibit","Zelvo",")" + reason + R"("]])"));
        (void)hub.ok("zelvo_desktop_stop_presentation");
        // 41 is the cookie the service gave for the first Inhibit, so the stop returns the one it
        // was given.
        EXPECT_EQ(calls().back(), Json::parse(R"(["UnInhibit",41])"));
        // Number 2 and not 3, because the repeated start above did not count as a new
        // presentation.
        EXPECT_EQ(hub.ok("zelvo_desktop_start_presentation").at("sessionId"), 2);
        // Ends the hub with the presentation still on. The log is read only after this, so the
        // last UnInhibit must come from the exit.
        EXPECT_EQ(hub.finish(), 0);
    }
    // The full log in order: each Inhibit is followed by the return of its own cookie, 41 and then
    // 42.
    EXPECT_EQ(calls(), Json::parse(R"([["Inhibit","Zelvo",")" + reason + R"("],["UnInhibit",41],)" +
                                   R"(["Inhibit","Zelvo",")" + reason + R"("],["UnInhibit",42]])"));
}

// Without a screen saver service (nor a portal) the presentation still starts, and says that
// the screen may go dark.
TEST(DesktopPresentationCommands, WithoutAScreenSaverServiceThePresentationSaysTheScreenMaySleep) {
    testing::TempDir scratch;
    // Points the hub at a socket path in a new, empty folder, so the connection fails even on a
    // machine with a session bus of its own.
    DesktopSession hub({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch / "no-bus").string()}});
    const Json started = hub.ok("zelvo_desktop_start_presentation");
    EXPECT_EQ(started.at("sessionId"), 1);
    // The start succeeds and carries the warning in its answer, where a held screen would give
    // null.
    EXPECT_EQ(started.at("screenMaySleep"), testing::english_key("backend.desktop.presentation.screenMaySleep"));
    // Stopping works as usual although there is no cookie to give back.
    EXPECT_EQ(hub.ok("zelvo_desktop_stop_presentation").at("captureStopped"), true);
}

}  // namespace
}  // namespace zelvo::desktop
