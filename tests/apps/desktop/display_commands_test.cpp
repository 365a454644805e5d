// The display operations over a desktop state on the simulated display, with a scripted
// supervisor: the plan table, the apply and the watchdog's answers, the local restore with a
// manual clock, monitors' modes and the capability report.
#include "apps/desktop/display_commands.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/display_config_adapter.hpp"
#include "apps/desktop/display_restore.hpp"
#include "apps/desktop/fake_supervisor.hpp"
#include "apps/desktop/message_texts.hpp"
#include "services/i18n/i18n.hpp"
#include "support/english_messages.hpp"

namespace zelvo::desktop {
namespace {

using platform::MonitorMode;

// The two modes that both simulated screens offer. Both screens start in hd, so a plan that asks
// for small is a real change, which reading the display back can show.
constexpr MonitorMode hd{1920, 1080, 60000, 0};
constexpr MonitorMode small{1280, 720, 60000, 0};

// The members build on each other in the order they are declared: the adapter wraps sim.display,
// and the state takes its folder, the adapter and the supervisor. Moving state above them would
// hand it members that are not built yet.
struct Rig {
    explicit Rig(bool restores_by_itself = true)
        : supervisor(std::make_shared<FakeSupervisor>(restores_by_itself)),
          state(sim.folder.path() / "data", {sim.adapter, display, nullptr}, nullptr, supervisor) {
        // Two screens side by side: LAPTOP is 1920 wide and starts at 0, so EXT starts at 1920.
        // LAPTOP is the built-in one, which decides whether a single-screen layout counts as
        // internal or external.
        platform::SimDisplayState two{.monitors = {{"LAPTOP", 0, 0, {hd, small}, hd, hd, true},
                                                   {"EXT", 1920, 0, {hd, small}, hd, std::nullopt, true}},
                                      .built_in = "LAPTOP",
                                      .primary = "LAPTOP",
                                      .remote_session = false,
                                      .refusals = {}};
        EXPECT_TRUE(sim.display->set_up(two));
        // Read back from the display and not copied from the setup above, so later comparisons set
        // one reading against another.
        before = sim.display->read_back().value();
    }

    // Planning alone changes no screen. If it fails, the failure is recorded and an empty view is
    // returned, so the test goes on to its own checks.
    TopologyPlanView plan(TopologyMode mode, std::vector<ScreenRequestDto> screens) {
        auto planned = plan_topology(state, {mode, std::move(screens)});
        EXPECT_TRUE(planned) << planned.error();
        return planned.value_or(TopologyPlanView{});
    }

    fixtures::SimDesktopRig sim;
    // Wraps the same simulated display that the tests hold, so a refusal scripted on sim.display
    // is met by the state's own applies and restores.
    std::shared_ptr<WindowsDisplayConfigAdapter> display = std::make_shared<WindowsDisplayConfigAdapter>(sim.display);
    std::shared_ptr<FakeSupervisor> supervisor;
    DesktopState state;
    platform::SimDisplayState before;
};

const std::vector<ScreenRequestDto> laptop_small{{"LAPTOP", 1280, 720, 60000, 0}};

// One text answers for a stale revision, an unknown id and a plan already used up.
std::string list_changed() { return testing::english_key("backend.desktop.model.listHasChangedIn"); }

WatchdogStatus status(const DisplayAnswer<WatchdogStatusView>& answer) {
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->status : WatchdogStatus{};
}

TEST(DisplayPlans, EachPlanIsAppliedOrDiscardedOnce) {
    Rig rig;
    const TopologyPlanView first = rig.plan(TopologyMode::Internal, laptop_small);
    EXPECT_EQ(first.plan_id, 1U);
    EXPECT_EQ(first.plan_revision, 1U);
    EXPECT_TRUE(first.crash_survival);
    const TopologyPlanView second = rig.plan(TopologyMode::Extend, {});
    EXPECT_EQ(second.plan_id, 2U);

    // The refusal does not use up the plan: the same id with its right revision is still accepted
    // two lines below.
    EXPECT_EQ(apply_topology(rig.state, {first.plan_id, 2, 1000}).error(), list_changed());  // a stale revision
    EXPECT_EQ(apply_topology(rig.state, {99, 1, 1000}).error(), list_changed());
    ASSERT_TRUE(apply_topology(rig.state, {first.plan_id, 1, 1000}));
    EXPECT_EQ(apply_topology(rig.state, {first.plan_id, 1, 1000}).error(), list_changed());

    ASSERT_TRUE(rig.state.discard_topology_plan(second.plan_id));
    EXPECT_EQ(rig.state.discard_topology_plan(second.plan_id).error().kind, DesktopError::Kind::Changed);
    EXPECT_EQ(apply_topology(rig.state, {second.plan_id, 1, 1000}).error(), list_changed());
    // The one accepted apply armed the supervisor. The four refused ones were turned away before
    // reaching it, so they left no watchdog behind.
    EXPECT_EQ(rig.supervisor->hellos().size(), 1U);
}

TEST(DisplayApply, TheWatchdogGuardsWhatWasBeforeAndRestoresAtOnceUnlessApplied) {
    Rig rig;
    const TopologyPlanView plan = rig.plan(TopologyMode::Internal, laptop_small);
    const auto applied = apply_topology(rig.state, {plan.plan_id, 1, 1234});
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(std::holds_alternative<TopologyApplied>(applied->outcome));
    ASSERT_EQ(rig.supervisor->hellos().size(), 1U);
    EXPECT_EQ(rig.supervisor->hellos()[0].deadline_ms, display_reversal_ms);
    // The watchdog guards the layout recorded when the plan was made, which is the one the user
    // saw as the current one.
    EXPECT_EQ(rig.supervisor->hellos()[0].previous, plan.previous);
    EXPECT_TRUE(rig.supervisor->decisions().empty());  // waits for the user

    const TopologyPlanView back = rig.plan(TopologyMode::Extend, {});
    rig.sim.display->refuse_next_apply(31);
    // A display that refuses is still an answered call: the refusal is in the outcome, and the
    // error side stays for cases such as a changed plan or a refused arm.
    const auto refused = apply_topology(rig.state, {back.plan_id, 1, 2000});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(std::holds_alternative<TopologyRefused>(refused->outcome));
    // Just one decision in all. The successful change sent none and waits for the user; the
    // refused one asked at once for the earlier layout, without waiting out the deadline.
    EXPECT_EQ(rig.supervisor->decisions(), (std::vector<WatchdogMessage>{RevertNow{}}));
}

TEST(DisplayApply, ARefusedArmAppliesNothing) {
    Rig rig;
    const TopologyPlanView plan = rig.plan(TopologyMode::Internal, laptop_small);
    rig.supervisor->arm_refusal = "no watchdog today";
    const auto answer = apply_topology(rig.state, {plan.plan_id, 1, 1000});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              testing::english(DesktopError::of(DesktopError::Kind::WindowsRefused,
                                                i18n::translate_with("backend.desktop.state.failedToArmScreen",
                                                                     {{"error", "no watchdog today"}}))
                                   .message()));
    // Arming comes before the change. In the other order a refused arm would leave a new layout on
    // the screens with nothing to undo it.
    EXPECT_EQ(rig.sim.display->read_back(), rig.before);
    EXPECT_EQ(apply_topology(rig.state, {plan.plan_id, 1, 1000}).error(), list_changed());  // the plan is gone
}

// Without a supervisor that restores by itself the state restores on the interface's clock.
TEST(DisplayApply, TheLocalRestoreFollowsTheInterfacesClock) {
    Rig rig(false);
    const TopologyPlanView plan = rig.plan(TopologyMode::Internal, laptop_small);
    EXPECT_FALSE(plan.crash_survival);
    ASSERT_TRUE(apply_topology(rig.state, {plan.plan_id, 1, 10'000}));
    // The change was armed at 10'000, so a clock reading of 9'000 counts as no time passed and the
    // full 15'000 remain. At 24'999, 14'999 ms have passed and 1 is left; at 25'000 the restore is
    // due.
    EXPECT_EQ(status(watchdog_tick(rig.state, {9'000, true})), WatchdogStatus{Waiting{15'000}});  // before the start
    EXPECT_EQ(status(watchdog_tick(rig.state, {24'999, true})), WatchdogStatus{Waiting{1}});
    EXPECT_NE(rig.sim.display->read_back(), rig.before);
    EXPECT_EQ(status(watchdog_tick(rig.state, {25'000, true})), WatchdogStatus{Restored{}});
    EXPECT_EQ(rig.sim.display->read_back(), rig.before);
    // Where the state answers with no status, this layer says NotArmed, so the interface always
    // gets a kind to show.
    EXPECT_EQ(status(watchdog_tick(rig.state, {25'001, true})), WatchdogStatus{NotArmed{}});

    // Revert now when the display refuses both the configuration and a single screen: final.
    const TopologyPlanView again = rig.plan(TopologyMode::Internal, laptop_small);
    ASSERT_TRUE(apply_topology(rig.state, {again.plan_id, 1, 30'000}));
    // Set after the apply, so that the change itself goes through and the restore alone meets the
    // refusals. Validation and apply are both refused, which closes both ways back.
    rig.sim.display->refuse_next_validation(50);
    rig.sim.display->refuse_next_apply(50);
    EXPECT_EQ(status(revert_topology(rig.state)),
              WatchdogStatus{RestoreFailed{std::string(zelvo::testing::restore_refused_in_english)}});
    EXPECT_EQ(status(watchdog_tick(rig.state, {30'001, true})), WatchdogStatus{NotArmed{}});
    // Once the failure has been told, a late keep is answered with NotArmed and not with an error.
    EXPECT_EQ(status(keep_topology(rig.state)), WatchdogStatus{NotArmed{}});
}

TEST(ScreenProfiles, EachProfileNeedsItsScreenBeforeAnyPlanning) {
    Rig rig;
    // One screen does not stand in for the other: the first case names a primary but no screen to
    // remain, the second a screen but no primary, and both are refused. Duplicating needs neither.
    const struct {
        ScreenProfileKind kind;
        std::optional<std::string> monitor;
        std::optional<std::string> primary;
        std::optional<std::string> error_key;
    } cases[] = {
        {ScreenProfileKind::Single, std::nullopt, "LAPTOP", "backend.desktop.commands.chooseScreenThatRemains"},
        {ScreenProfileKind::Extend, "LAPTOP", std::nullopt, "backend.desktop.commands.choosePrimaryScreenBefore"},
        {ScreenProfileKind::Duplicate, std::nullopt, std::nullopt, std::nullopt},
        {ScreenProfileKind::Single, "EXT", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto planned = plan_screen_profile(rig.state, {c.kind, c.monitor, c.primary, {}});
        if (c.error_key) {
            EXPECT_EQ(planned.error(), testing::english_key(*c.error_key));
        } else {
            EXPECT_TRUE(planned) << planned.error();
        }
    }
    const auto single = plan_screen_profile(
        rig.state,
        {ScreenProfileKind::Single, "EXT", std::nullopt, {{"EXT", 1280, 720, 60000, 0}, {"LAPTOP", 1, 1, 1, 0}}});
    ASSERT_TRUE(single);
    // EXT is not the built-in screen, so keeping it alone becomes an external layout, with EXT as
    // its primary although none was named. The impossible 1×1 request for LAPTOP is dropped, as
    // that screen does not remain.
    EXPECT_EQ(single->requested, (Topology{TopologyMode::External, {{"EXT", 1280, 720, 60000, 0}}, "EXT"}));
}

TEST(MonitorModes, AScreenThatCannotBeReadIsUnavailableAndTheOthersAreStillRead) {
    Rig rig;
    auto listless = rig.before;
    // EXT stays connected but offers no modes, which is what makes its reading fail while LAPTOP's
    // still works.
    listless.monitors[1].offered.clear();
    ASSERT_TRUE(rig.sim.display->set_up(listless));
    const auto views = monitor_modes(rig.state);
    ASSERT_TRUE(views);
    ASSERT_EQ(views->size(), 2U);
    EXPECT_EQ((*views)[0].monitor, "LAPTOP");
    EXPECT_TRUE((*views)[0].primary);
    EXPECT_EQ((*views)[0].unavailable_reason, std::nullopt);
    EXPECT_EQ((*views)[0].modes.size(), 2U);
    // The reason is a text inside a text: the outer one says that the screen could not be read,
    // the inner one names EXT.
    EXPECT_EQ(
        (*views)[1].unavailable_reason,
        testing::english_key(
            "backend.desktop.display.zelvoCouldNotRead",
            {{"reason", i18n::translate_with("backend.desktop.display.windowsDidNotReturn", {{"monitor", "EXT"}})}}));
    EXPECT_EQ((*views)[1].current, std::nullopt);
    EXPECT_TRUE((*views)[1].modes.empty());

    // The same empty list is handled in two ways: monitor_modes reports the screen as unavailable,
    // while asking for one screen's modes returns the list as it is.
    EXPECT_EQ(supported_modes(rig.state, {"EXT"})->size(), 0U);  // an empty list is an answer
}

TEST(DesktopCapability, BeforeAnyInspectionThereIsNoReport) {
    Rig rig;
    EXPECT_EQ(capability(rig.state).error(), testing::english_key("backend.desktop.model.youHaveNotYet"));
    // The report comes from what the last inspection found, and asking for it does not start one.
    // After this call it covers the rig's two screens.
    ASSERT_TRUE(rig.state.inspect_windows(InspectTrigger::ExplicitAction));
    const auto report = capability(rig.state);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->monitors.size(), 2U);
}

}  // namespace
}  // namespace zelvo::desktop
