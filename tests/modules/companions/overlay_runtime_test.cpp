// The overlay's runtime on a fake window framework and the simulated session: the state
// machine, the window's apply and teardown with a failure at each step, the menu, the
// preferences, the session watch and the cursor thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companions_fixtures.hpp"
#include "modules/companions/store_files.hpp"
#include "overlay_fakes.hpp"
#include "support/english_messages.hpp"

namespace zelvo::companions {
namespace {

using enum OverlayRequest;
using enum OverlaySystemState;
using E = EffectivePresence;
using platform::SessionEvent;
using testing::OverlayRig;
using zelvo::testing::eventually;

// This refusal is compared with the literal sentence, while the other messages in these tests are
// looked up by key through english().
constexpr std::string_view show_refused =
    "Appearing on the desktop is not allowed. Turn it on in the companion’s card.";

// Builds the expected English sentence for a message key, with `error` filled into its
// placeholder. The tests therefore follow a reworded message, but still notice when the runtime
// picks another key or passes another error.
std::string english(const std::string& key, const std::string& error = "") {
    return zelvo::testing::english_key(key, {{"error", error}});
}

TEST(OverlayTransitions, FollowTheTable) {
    using A = OverlayAction;
    struct Case {
        OverlayPresence before;
        OverlayAction action;
        // The fields are the new presence, whether it differs from the one before, the effective
        // presence, and a flag that in this table is true exactly where the effective presence is
        // Stopped.
        Transition expected;
    };
    // The request and the system state move separately. Pause and Hide do not start a stopped
    // overlay, and stopping resets the system state to Active. An unlock ends only a lock and a
    // resume ends only a suspension, so neither can cancel the other. Live needs Shown together
    // with Active; a shown overlay on a locked or suspended system is Still, while a hidden one
    // remains Hidden.
    const Case cases[] = {
        {{Stopped, Active}, A::Show, {{Shown, Active}, true, E::Live, false}},
        {{Shown, SessionLocked}, A::Show, {{Shown, SessionLocked}, false, E::Still, false}},
        {{Stopped, Active}, A::Pause, {{Stopped, Active}, false, E::Stopped, true}},
        {{Shown, Active}, A::Pause, {{Paused, Active}, true, E::Still, false}},
        {{Paused, Active}, A::Pause, {{Paused, Active}, false, E::Still, false}},
        {{Stopped, Suspended}, A::Hide, {{Stopped, Suspended}, false, E::Stopped, true}},
        {{Shown, Active}, A::Hide, {{OverlayRequest::Hidden, Active}, true, E::Hidden, false}},
        {{Stopped, Active}, A::Stop, {{Stopped, Active}, false, E::Stopped, true}},
        {{Shown, Suspended}, A::StopConsentWithdrawn, {{Stopped, Active}, true, E::Stopped, true}},
        {{Stopped, SessionLocked}, A::StopAtExit, {{Stopped, Active}, true, E::Stopped, true}},
        {{Shown, Active}, A::SessionLocked, {{Shown, SessionLocked}, true, E::Still, false}},
        {{Shown, SessionLocked}, A::SessionUnlocked, {{Shown, Active}, true, E::Live, false}},
        {{Shown, Suspended}, A::SessionUnlocked, {{Shown, Suspended}, false, E::Still, false}},
        {{Paused, Active}, A::Suspending, {{Paused, Suspended}, true, E::Still, false}},
        {{OverlayRequest::Hidden, Suspended}, A::Resumed, {{OverlayRequest::Hidden, Active}, true, E::Hidden, false}},
        {{Shown, SessionLocked}, A::Resumed, {{Shown, SessionLocked}, false, E::Still, false}},
        {{Stopped, Active}, A::SessionLocked, {{Stopped, SessionLocked}, true, E::Stopped, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::compact_of(c.before) + " action " + std::to_string(static_cast<int>(c.action)));
        EXPECT_EQ(transition(c.before, c.action), c.expected);
    }
}

// The refusal reaches the caller as an error, yet one event still goes out with the unchanged,
// stopped state, so listeners learn that consent is missing. The window framework is not touched.
TEST(OverlayRuntime, AShowWithoutConsentIsRefusedAfterTheEvent) {
    OverlayRig rig(false);
    const auto shown = rig.runtime->apply_action(OverlayAction::Show);
    EXPECT_EQ(shown, std::unexpected(std::string(show_refused)));
    // The check is fatal because the next lines read the first event.
    ASSERT_EQ(rig.event_count(), 1u);
    EXPECT_EQ(rig.events[0].presence, (OverlayPresence{Stopped, Active}));
    EXPECT_FALSE(rig.events[0].consent_granted);
    EXPECT_TRUE(rig.windows->take_calls().empty());
}

TEST(OverlayRuntime, AShowBuildsPlacesAndShowsTheWindowAndAStopTakesItDown) {
    OverlayRig rig;
    // Before the first show the exclusion is NotRequested. After the stop it is NoWindow, so the
    // two states without a window can be told apart.
    EXPECT_EQ(rig.runtime->state().capture_exclusion.state, CaptureExclusionState::NotRequested);
    const auto shown = rig.runtime->apply_action(OverlayAction::Show);
    ASSERT_TRUE(shown) << shown.error();
    // The order matters: the window lets clicks through, is off the taskbar and has its size and
    // place before `show`. A window shown earlier would appear for a moment in the wrong place or
    // catch clicks.
    EXPECT_EQ(rig.windows->take_calls(), (std::vector<std::string>{"build", "click-through", "skip-taskbar", "resize",
                                                                   "move", "native-handle", "show", "keep-above"}));
    const auto window = rig.windows->window().value();
    // These are the numbers of the default placement for one medium creature: 1920 - 168 = 1752
    // and 1040 - 196 = 844.
    EXPECT_EQ(std::tie(window.x, window.y, window.width, window.height), std::make_tuple(1752, 844, 168u, 196u));
    EXPECT_TRUE(window.visible && window.click_through && window.above && !window.focusable);
    EXPECT_EQ(shown->effective, E::Live);
    EXPECT_EQ(shown->placement->monitor_name, "DP-1");
    EXPECT_EQ(shown->monitors, (std::vector<OverlayMonitor>{{"DP-1", 1920, 1040, 1.0, true}}));
    EXPECT_EQ(shown->capture_exclusion.state, CaptureExclusionState::NotRequested);
    EXPECT_EQ(shown->last_error, std::nullopt);
    // A shown overlay holds two background helpers, the session watch and the cursor thread. Both
    // belong to the window's lifetime and have to be gone after it is taken down.
    EXPECT_EQ(rig.session->open_watches(), 1u);
    EXPECT_EQ(rig.runtime->cursor_threads(), 1);
    EXPECT_EQ(rig.event_count(), 1u);

    const auto stopped = rig.runtime->apply_action(OverlayAction::Stop);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(rig.windows->window());
    EXPECT_EQ(stopped->placement, std::nullopt);
    EXPECT_EQ(stopped->capture_exclusion.state, CaptureExclusionState::NoWindow);
    EXPECT_EQ(rig.session->open_watches(), 0u);
    // The watch is already closed when the stop returns, but the cursor thread may still be
    // finishing its last round, so its count is polled instead of read once.
    EXPECT_TRUE(eventually([&] { return rig.runtime->cursor_threads() == 0; }));
}

TEST(OverlayRuntime, AShowWithoutMonitorsTearsDownAndSaysSo) {
    OverlayRig rig;
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    rig.windows->set_monitors({});
    // The pause changes the presence and so applies the window again. The runtime then looks at
    // the monitors afresh, finds none, and takes down the window that was showing.
    const auto again = rig.runtime->apply_action(OverlayAction::Pause);
    const auto text = english("backend.companions.native.windowsDidNotIndicate");
    EXPECT_EQ(again, std::unexpected(text));
    EXPECT_FALSE(rig.windows->window());
    const auto state = rig.runtime->state();
    EXPECT_EQ(state.last_error, text);
    // The request is kept although applying it failed. Presence says what was asked for, while
    // last_error and the missing window say what came of it.
    EXPECT_EQ(state.presence.request, Paused);
    EXPECT_EQ(rig.session->open_watches(), 0u);
}

// Each window step failing on a show: the text names the step, lastError keeps it, and a
// window the show built is gone again, so the next show builds it afresh.
TEST(OverlayRuntime, AFailedWindowStepIsReportedAndItsNewWindowDismissed) {
    struct Case {
        std::string operation;
        std::string key;
    };
    // Each step of the build has its own message key, so the reported text tells which step
    // failed. The operation names are the ones the fake writes to its call list.
    const Case cases[] = {
        {"build", "backend.companions.native.couldNotCreateCompanion"},
        {"click-through", "backend.companions.native.presenceCouldNotPass"},
        {"skip-taskbar", "backend.companions.native.presenceCouldNotExit"},
        {"resize", "backend.companions.native.presenceCouldNotDetermine"},
        {"move", "backend.companions.native.presenceCouldNotDetermine2"},
        {"show", "backend.companions.native.presenceCouldNotAppear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        OverlayRig rig;
        // The operation keeps failing until heal() is called, so this has to be set before the
        // show that should run into it.
        rig.windows->fail(c.operation);
        const auto text = english(c.key, c.operation + " refused");
        EXPECT_EQ(rig.runtime->apply_action(OverlayAction::Show), std::unexpected(text));
        // Whichever step failed, nothing of the attempt may remain: no window, no open watch and,
        // after a moment, no cursor thread.
        EXPECT_FALSE(rig.windows->window());
        EXPECT_EQ(rig.runtime->state().last_error, text);
        EXPECT_EQ(rig.session->open_watches(), 0u);
        EXPECT_TRUE(eventually([&] { return rig.runtime->cursor_threads() == 0; }));

        rig.windows->heal();
        // Show again: the request is already shown, so lastError stays until a change succeeds.
        ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
        EXPECT_TRUE(rig.windows->window().value().visible);
        // Exactly one watch and one thread after the second show prove that the failed attempt
        // left none behind to be counted twice.
        EXPECT_EQ(rig.session->open_watches(), 1u);
        EXPECT_EQ(rig.runtime->cursor_threads(), 1);
        // Hiding changes the request from shown to hidden, and a change that succeeds is what
        // clears last_error.
        EXPECT_TRUE(rig.runtime->apply_action(OverlayAction::Hide));
        EXPECT_EQ(rig.runtime->state().last_error, std::nullopt);
    }
}

// A desktop that keeps no window of the hub's over the others (a Wayland session) is named as
// the reason, and no window is built for it.
TEST(OverlayRuntime, AShowWhereTheDesktopOffersNoOverlaySaysSoAndBuildsNothing) {
    OverlayRig rig;
    rig.windows->set_offered(false);
    const auto text = english("backend.companions.native.overlayNotOffered");
    EXPECT_EQ(rig.runtime->apply_action(OverlayAction::Show), std::unexpected(text));
    EXPECT_FALSE(rig.windows->window());
    EXPECT_EQ(rig.runtime->state().last_error, text);
    // The state reports the overlay as unsupported, so an interface can tell this apart from a
    // failure that may pass.
    EXPECT_FALSE(rig.runtime->state().supported);
    EXPECT_EQ(rig.session->open_watches(), 0u);
}

TEST(OverlayRuntime, AFailedHideDismissesTheWindowItBuiltButKeepsOneThatWasThere) {
    OverlayRig rig;
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    // The window stood before this action, so the failed hide leaves it in place. Only a window
    // built by the failing action itself is dismissed.
    rig.windows->fail("hide");
    const auto text = english("backend.companions.native.presenceCouldNotHide", "hide refused");
    EXPECT_EQ(rig.runtime->apply_action(OverlayAction::Hide), std::unexpected(text));
    EXPECT_TRUE(rig.windows->window());

    // A show without monitors leaves the request shown with no window; the hide then builds one.
    rig.windows->heal();
    rig.windows->set_monitors({});
    // This detour is needed because a hide on a stopped overlay does nothing. The failed show
    // removes the window but leaves the request at Shown, so the next hide is a real change that
    // has no window to work on.
    EXPECT_FALSE(rig.runtime->apply_action(OverlayAction::Show));
    EXPECT_FALSE(rig.windows->window());
    rig.windows->set_monitors({{"DP-1", 1.0, 0, 0, 1920, 1040}});
    rig.windows->fail("hide");
    // The hide first has to build a window and then fails at hiding it. Without the dismissal a
    // window nobody asked to see would be left behind.
    EXPECT_EQ(rig.runtime->apply_action(OverlayAction::Hide), std::unexpected(text));
    EXPECT_FALSE(rig.windows->window());
    EXPECT_EQ(rig.session->open_watches(), 0u);
}

TEST(OverlayRuntime, CaptureExclusionIsRefusedWhereThePlatformCannotKeepAWindowOut) {
    struct Case {
        std::string name;
        std::function<void(platform::SimCaptureExclusion&)> script;
        CaptureExclusion expected;
    };
    // The first script leaves the exclusion alone, the second refuses the next call, and the third
    // lets the call pass but reads back an affinity of 1. The runtime therefore does not rely on
    // the call's success: it reads the value back and reports an unexpected one as a refusal, with
    // the number in hexadecimal.
    const Case cases[] = {
        {"applied", [](auto&) {}, {CaptureExclusionState::Applied, std::nullopt}},
        {"refused",
         [](auto& e) { e.refuse_next(); },
         {CaptureExclusionState::Refused,
          english("backend.companions.native.windowsRefusedToExclude", "Access is denied.")}},
        {"another affinity",
         [](auto& e) { e.read_back(1); },
         {CaptureExclusionState::Refused,
          zelvo::testing::english_key("backend.companions.native.windowsConfirmedUnexpectedAffinity",
                                      {{"affinity", "0x1"}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRig rig;
        // The preference is set while there is no window, so the exclusion is first attempted by
        // the show. The script runs in between and meets exactly that attempt.
        ASSERT_TRUE(rig.runtime->set_preferences({.hide_from_capture = true}));
        c.script(*rig.exclusion);
        const auto shown = rig.runtime->apply_action(OverlayAction::Show);
        // A refused exclusion does not fail the show. The overlay appears, and the refusal is
        // found only in the state, which callers have to read.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->capture_exclusion, c.expected);
    }
    // This desktop's port: the window's handle is of no kind it can exclude.
    auto windows = std::make_shared<testing::FakeOverlayWindows>();
    ASSERT_TRUE(windows->build());
    platform::LinuxCaptureExclusion linux_exclusion;
    EXPECT_EQ(set_capture_exclusion(*windows, linux_exclusion, true),
              std::unexpected(
                  english("backend.companions.native.presenceWindowDidNot", "this desktop has no display affinity")));
    // Asking for no exclusion succeeds even on a desktop that has no such feature, and the result
    // false means that the window is not excluded. The default preferences therefore cause no
    // error there.
    EXPECT_EQ(set_capture_exclusion(*windows, linux_exclusion, false), false);
}

TEST(OverlayRuntime, TheMenuTakesClicksAndFocusAndGivesTheFocusBack) {
    OverlayRig rig;
    // Without a window there is nothing to open a menu on. The call succeeds all the same, but the
    // returned state has no open menu and no event is sent.
    auto opened = rig.runtime->set_menu_open(true);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->menu_open);
    EXPECT_EQ(rig.event_count(), 0u);

    // A pause on a stopped overlay has no effect, so the test has to show it first and pause it
    // afterwards.
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Pause));
    EXPECT_EQ(rig.runtime->state().presence.request, Stopped);
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Pause));
    // Marks another window as the active one before the menu opens. The call list is emptied next,
    // so that it holds only the menu's own steps.
    rig.windows->set_active(0x77);
    (void)rig.windows->take_calls();
    const std::size_t events = rig.event_count();
    opened = rig.runtime->set_menu_open(true);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->menu_open && opened->interactive);
    EXPECT_EQ(rig.event_count(), events + 1);
    // The window has to accept focus before it can be given it, so `focusable` comes ahead of
    // `focus`.
    EXPECT_EQ(rig.windows->take_calls(), (std::vector<std::string>{"take-clicks", "focusable", "focus"}));

    rig.windows->fail("not-focusable");
    EXPECT_EQ(rig.runtime->set_menu_open(false),
              std::unexpected(english("backend.companions.native.presenceCouldNotChange2", "not-focusable refused")));
    // A close that fails sends no event, so listeners keep the last state that was really reached.
    // The close can be tried again, as the next lines do.
    EXPECT_EQ(rig.event_count(), events + 1);
    rig.windows->heal();
    (void)rig.windows->take_calls();
    const auto closed = rig.runtime->set_menu_open(false);
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->menu_open || closed->interactive);
    // The focus went back with the first close that got through.
    EXPECT_EQ(rig.windows->take_calls(), (std::vector<std::string>{"click-through", "not-focusable"}));
}

TEST(OverlayRuntime, TheMenuGivesTheFocusBackToTheWindowThatHadIt) {
    OverlayRig rig;
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    rig.windows->set_active(0x77);
    ASSERT_TRUE(rig.runtime->set_menu_open(true));
    // The active window changes while the menu is open, and the menu is then opened a second time.
    // The second opening must not overwrite the remembered window, or the focus would go to 0x99.
    rig.windows->set_active(0x99);
    ASSERT_TRUE(rig.runtime->set_menu_open(true));
    (void)rig.windows->take_calls();
    ASSERT_TRUE(rig.runtime->set_menu_open(false));
    // The handle is written in decimal in the call list, so 0x77 appears as 119. It is activated
    // last, after the overlay has given up clicks and focus.
    EXPECT_EQ(rig.windows->take_calls(),
              (std::vector<std::string>{"click-through", "not-focusable", "activate " + std::to_string(0x77)}));
}

TEST(OverlayRuntime, APlacementThatLeavesThePreferredPositionWritesItBack) {
    OverlayRig rig;
    // The position is left at its default of (1, 1), but the monitor does not exist. The show
    // therefore falls back to the top left corner, (0, 0), which differs from the preference and
    // has to be stored.
    ASSERT_TRUE(rig.runtime->set_preferences({.corner = Corner::TopLeft, .monitor = "HDMI-9"}));
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    const auto state = rig.runtime->state();
    EXPECT_EQ(state.placement->fallback, PlacementFallback::MonitorMissing);
    EXPECT_EQ(state.preferences.position, (NormalisedPosition{0, 0}));
    // Reads the file itself, because the state alone would not show that the new position was
    // saved.
    const auto stored = read_store_file<OverlayPreferences>(rig.overlay_file());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->position, (NormalisedPosition{0, 0}));
    // The missing monitor's name is kept in the file, so the choice is not lost just because the
    // monitor is absent for now.
    EXPECT_EQ(stored->monitor, "HDMI-9");
}

TEST(OverlayRuntime, PreferencesLoadOnceAndAFileThatDoesNotReadKeepsTheDefaults) {
    OverlayRig rig;
    // The file is written after the runtime exists and is still read, so the preferences load at
    // first use and not at construction.
    zelvo::testing::write_text(rig.overlay_file(), R"({"size":"large","colour":"red"})");
    const auto state = rig.runtime->state();
    // One unknown key refuses the file as a whole: the valid size "large" is not taken over
    // either.
    EXPECT_EQ(state.preferences, OverlayPreferences{});
    ASSERT_TRUE(state.last_error);
    EXPECT_THAT(*state.last_error, ::testing::HasSubstr("unknown field `colour`"));
    // The unreadable file stays as it was. Writing the defaults over it would destroy settings
    // that a person could still correct by hand.
    EXPECT_EQ(zelvo::testing::read_text(rig.overlay_file()), R"({"size":"large","colour":"red"})");

    OverlayRig repaired;
    zelvo::testing::write_text(repaired.overlay_file(), R"({"schemaVersion":3,"position":{"x":4,"y":0}})");
    const auto normalised = repaired.runtime->state();
    // The flags are position, monitor, version: an x of 4 and version 3 are repaired, and the
    // absent monitor is no fault. The default corner turns the position into (1, 1). Repairs are
    // reported here and not through last_error.
    EXPECT_EQ(normalised.repairs, (PreferenceRepairs{true, false, true}));
    EXPECT_EQ(normalised.preferences.position, (NormalisedPosition{1, 1}));
    EXPECT_EQ(normalised.last_error, std::nullopt);
}

TEST(OverlayRuntime, SettingPreferencesSavesAndAppliesThemOrKeepsThemWhenTheSaveFails) {
    OverlayRig rig;
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    // The position (7, 7) is out of range and is repaired before saving. That does not make the
    // call fail; the repair is only noted in the returned state.
    const auto set = rig.runtime->set_preferences({.size = SizePreference::Small, .position = {7, 7}});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->repairs, (PreferenceRepairs{.position_replaced = true}));
    // The open window is resized at once. A small creature gives 88 + 72 + 12 = 172, against 196
    // for the medium one before.
    EXPECT_EQ(rig.windows->window()->height, 172u);
    EXPECT_EQ(read_store_file<OverlayPreferences>(rig.overlay_file())->size, SizePreference::Small);

    // A folder where the file goes: the save fails, the preferences stay in memory, no event.
    std::filesystem::remove(rig.overlay_file());
    // The directory takes the file's own path and is not empty, so it cannot simply be replaced by
    // a file.
    std::filesystem::create_directories(rig.overlay_file() / "in-the-way");
    const std::size_t events = rig.event_count();
    const auto refused = rig.runtime->set_preferences({.size = SizePreference::Large});
    EXPECT_FALSE(refused);
    EXPECT_EQ(rig.event_count(), events);
    // After a failed save memory and screen differ: the large size is kept in the preferences, but
    // the window still has the height of the small one, because applying comes after a successful
    // save.
    EXPECT_EQ(rig.runtime->state().preferences.size, SizePreference::Large);
    EXPECT_EQ(rig.windows->window()->height, 172u);
}

// The session watch delivers lock, unlock, suspend and resume on its own thread.
TEST(OverlaySessionWatch, LockAndSleepMakeAShownOverlayStill) {
    struct Case {
        std::vector<SessionEvent> events;
        OverlaySystemState system;
        EffectivePresence effective;
    };
    // Lock and suspension are ended only by their own counterpart. An unlock during a suspension
    // leaves the overlay still, and so does a resume while the session is locked; the overlay is
    // live again only once the system state is back to Active.
    const Case cases[] = {
        {{SessionEvent::Locked}, SessionLocked, E::Still},
        {{SessionEvent::Locked, SessionEvent::Unlocked}, Active, E::Live},
        {{SessionEvent::Suspending, SessionEvent::Unlocked}, Suspended, E::Still},
        {{SessionEvent::Suspending, SessionEvent::Unlocked, SessionEvent::Resumed}, Active, E::Live},
        {{SessionEvent::Locked, SessionEvent::Resumed}, SessionLocked, E::Still},
    };
    for (const auto& c : cases) {
        OverlayRig rig;
        ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
        const std::size_t before = rig.event_count();
        for (const auto event : c.events) rig.session->fire(event);
        // Each session event produces one overlay event, even an unlock that changes nothing
        // during a suspension. Counting them is therefore a sound way to wait until the watch's
        // thread has delivered everything, before the state is read.
        ASSERT_TRUE(eventually([&] { return rig.event_count() == before + c.events.size(); }));
        const auto state = rig.runtime->state();
        EXPECT_EQ(state.presence.system, c.system);
        EXPECT_EQ(state.effective, c.effective);
        // A lock or a suspension stills the overlay but does not hide its window.
        EXPECT_TRUE(rig.windows->window()->visible);
    }
}

TEST(OverlaySessionWatch, AResumeThatTearsTheWindowDownStopsTheWatchFromItsOwnThread) {
    OverlayRig rig;
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    rig.session->fire(SessionEvent::Suspending);
    // The suspension has to arrive before the monitors disappear. Otherwise applying it could
    // already take the window down, and the resume would not be what is tested.
    ASSERT_TRUE(eventually([&] { return rig.runtime->state().presence.system == Suspended; }));
    rig.windows->set_monitors({});
    // The resume applies the window again on the watch's own thread, finds no monitor and takes
    // everything down, the watch included. A teardown that waited there for that thread to end
    // would wait for itself.
    rig.session->fire(SessionEvent::Resumed);
    EXPECT_TRUE(eventually([&] { return rig.session->open_watches() == 0; }));
    EXPECT_FALSE(rig.windows->window());
    EXPECT_EQ(rig.runtime->state().last_error, english("backend.companions.native.windowsDidNotIndicate"));
    // The next show starts a new watch.
    rig.windows->set_monitors({{"DP-1", 1.0, 0, 0, 1920, 1040}});
    // The request has been Shown all along, so this show changes no presence, yet it still has to
    // rebuild the window and open a new watch.
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    EXPECT_EQ(rig.session->open_watches(), 1u);
}

TEST(OverlaySessionWatch, AWatchThatCannotStartLeavesTheOverlayShownWithoutIt) {
    struct Case {
        std::string name;
        std::function<void(platform::SimSessionEvents&)> script;
        std::string error;
    };
    const Case cases[] = {
        // The system's own text stays out of the sentence.
        {"refused", [](auto& s) { s.fail_next_open("GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown"); },
         english("backend.companions.session.couldNotPrepareSession",
                 english("backend.companions.session.sessionServiceDidNotAnswer"))},
        {"ended before answering", [](auto& s) { s.break_next_open(); },
         english("backend.companions.session.sessionObserverTerminatedBefore")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRig rig;
        // The failure is set up before the show, because the show is what opens the watch.
        c.script(*rig.session);
        // The session watch is optional for a show. Its failure lands in last_error while the call
        // succeeds and the window stays visible, so a caller who checks only the result does not
        // notice it.
        const auto shown = rig.runtime->apply_action(OverlayAction::Show);
        ASSERT_TRUE(shown);
        // The messages are nested: the reason for the session's failure is filled into the
        // sentence that says the overlay could not hear the session.
        const auto text = english("backend.companions.native.presenceCouldNotHear", c.error);
        EXPECT_EQ(shown->last_error, text);
        EXPECT_TRUE(rig.windows->window()->visible);
        EXPECT_EQ(rig.session->open_watches(), 0u);
        // Later applies to the same window start none either, and keep the text.
        ASSERT_TRUE(rig.runtime->set_preferences({}));
        EXPECT_EQ(rig.runtime->state().last_error, text);
    }
}

// The cursor thread over the placement of the default show: the window at (1752, 844), 168 x
// 196, its strip from (12, 88) to (156, 184) inside it.
TEST(OverlayCursor, TakesClicksOnlyOverTheStripOfALiveOverlay) {
    OverlayRig rig;
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    // Moves the pointer, waits for the cursor thread to take notice, and then checks both sides:
    // the state's flag and the window's click-through setting, which must always be opposites
    // here.
    auto interactive_at = [&](std::optional<PointerPosition> pointer, bool expected) {
        const int reads = rig.windows->pointer_reads();
        rig.windows->set_pointer(pointer);
        // Two reads later the poll that saw the new pointer has finished.
        EXPECT_TRUE(eventually([&] { return rig.windows->pointer_reads() >= reads + 2; }));
        EXPECT_EQ(rig.runtime->state().interactive, expected);
        EXPECT_EQ(rig.windows->window()->click_through, !expected);
    };
    struct Case {
        std::optional<PointerPosition> pointer;
        bool interactive;
    };
    // On the desktop the strip covers x from 1764 to 1907 and y from 932 to 1027, both ends
    // included. An unreadable pointer counts as outside. It follows a position inside the strip,
    // so the window really has to switch back to letting clicks through.
    const Case cases[] = {
        {PointerPosition{1752 + 12, 844 + 88}, true},                            // the strip's top-left corner
        {PointerPosition{1752 + 100, 844 + 40}, false},                          // above the strip
        {PointerPosition{1752 + 155, 844 + 183}, true},                          // the strip's last pixel
        {PointerPosition{1752 + 5, 844 + 100}, false},                           // the left margin
        {PointerPosition{1752 + 160, 844 + 100}, false},                         // the right margin
        {PointerPosition{1752 + 168, 844 + 100}, false},                         // the window's right edge
        {PointerPosition{1752 + 50, 844 + 150}, true},   {std::nullopt, false},  // a pointer that cannot be read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer ? std::to_string(c.pointer->x) + "," + std::to_string(c.pointer->y) : "none");
        interactive_at(c.pointer, c.interactive);
    }
}

TEST(OverlayCursor, AnOpenMenuTakesClicksOverThePausedWindow) {
    OverlayRig rig;
    // The pointer is kept far from the window, so that clicks can be taken only because of the
    // open menu and not because of the strip.
    rig.windows->set_pointer(PointerPosition{0, 0});
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    // A paused overlay is Still and not Live, so the strip does not take clicks; the menu has to
    // work without it.
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Pause));
    ASSERT_TRUE(rig.runtime->set_menu_open(true));
    EXPECT_TRUE(eventually([&] { return !rig.windows->window()->click_through; }));
    ASSERT_TRUE(rig.runtime->set_menu_open(false));
    EXPECT_TRUE(eventually([&] { return rig.windows->window()->click_through; }));
    EXPECT_FALSE(rig.runtime->state().interactive);
}

TEST(OverlayCursor, QuickStopsAndShowsLeaveOneThreadPolling) {
    OverlayRig rig;
    // A stop does not wait for its cursor thread, so the next show can start while the old thread
    // is still running. Twenty quick rounds make it likely that a thread which misses its stop, or
    // is revived by the following show, is seen.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
        ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Stop));
    }
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    // The count may be higher for a moment while older threads finish, so the test waits for it to
    // settle at one. The final stop must then bring it down to zero.
    EXPECT_TRUE(eventually([&] { return rig.runtime->cursor_threads() == 1; }));
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Stop));
    EXPECT_TRUE(eventually([&] { return rig.runtime->cursor_threads() == 0; }));
}

}  // namespace
}  // namespace zelvo::companions
