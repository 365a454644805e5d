// Display planning over the simulated display: previews and their warnings, screen profiles,
// the apply with its read-back, and the capability report.
#include "apps/desktop/display_planning.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/capability_report.hpp"
#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/display_config_adapter.hpp"
#include "platform/sim/sim_display.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

using platform::MonitorMode;
using platform::SimDisplayState;

using fixtures::laptop_and_monitor;
using fixtures::on;
constexpr MonitorMode hd = fixtures::sim_1080;
constexpr MonitorMode hd_ntsc = fixtures::sim_1080_ntsc;
constexpr MonitorMode small = fixtures::sim_720;
constexpr MonitorMode square = fixtures::sim_1024;

// Builds the expected text through the translation and label functions, so rewording a translation
// does not disturb expectations that are about which warnings appear and in what order.
std::string changes_to(const DisplayMode& mode) {
    return i18n::translate_with("backend.desktop.display.screenChangesTo",
                                {{"monitor", mode.monitor}, {"mode", format_mode_label(mode)}});
}

class DisplayPlanningTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely on
    // the start state: extended, LAPTOP primary at hd_ntsc, EXT at square.
    void SetUp() override { ASSERT_TRUE(display->set_up(laptop_and_monitor())); }

    testing::TempDir folder;
    std::shared_ptr<platform::SimDisplay> display = std::make_shared<platform::SimDisplay>(folder / "display.json");
    WindowsDisplayConfigAdapter adapter{display};
    const std::vector<std::string> connected{"LAPTOP", "EXT"};
};

TEST_F(DisplayPlanningTest, APreviewListsItsChangesInOrderAndChangesNothing) {
    // Expected last in both Extend cases and absent from the Clone case. It is spelled out in
    // full, so a change of its wording fails this test.
    const std::string notice =
        "The screens' relative position stays as it is in the system: Zelvo changes the modes "
        "and the main screen, never the side-by-side arrangement.";
    // Warnings are compared as an ordered list. A layout change comes before the mode changes,
    // which follow the order of the request, and a screen left out of an extended request comes
    // after them. A mode equal to the current one gives no warning.
    const struct {
        const char* name;
        Topology requested;
        std::vector<std::string> warnings;
    } cases[] = {
        {"the current configuration",
         {TopologyMode::Extend, {on("LAPTOP", hd_ntsc), on("EXT", square)}, std::nullopt},
         {notice}},
        {"extend with one screen changed and one left out",
         {TopologyMode::Extend, {on("LAPTOP", small)}, std::nullopt},
         {changes_to(on("LAPTOP", small)),
          i18n::translate_with("backend.desktop.display.screenStopsDisplayingImage", {{"monitor", "EXT"}}), notice}},
        {"another layout",
         {TopologyMode::Clone, {on("LAPTOP", small), on("EXT", small)}, std::nullopt},
         {i18n::translate_with("backend.desktop.display.displayLayoutChangesFrom",
                               {{"mode", "Extend"}, {"mode2", "Duplicate"}}),
          changes_to(on("LAPTOP", small)), changes_to(on("EXT", small))}},
    };
    const auto before = display->read_back();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview = plan_topology_change(adapter, c.requested);
        ASSERT_TRUE(preview) << render(preview.error().localize());
        // The previous configuration carries the primary read from the display, while the
        // requested one comes back with its empty primary not filled in.
        EXPECT_EQ(preview->previous,
                  (Topology{TopologyMode::Extend, {on("LAPTOP", hd_ntsc), on("EXT", square)}, "LAPTOP"}));
        EXPECT_EQ(preview->requested, c.requested);
        EXPECT_EQ(preview->warnings, c.warnings);
    }
    EXPECT_EQ(display->read_back(), before);
}

TEST_F(DisplayPlanningTest, APreviewStopsAtTheFirstCheckThatFails) {
    // EXT does not offer hd, so the error names both the screen and the mode, with 60000 mHz shown
    // as 60.0 Hz.
    const auto lacking = plan_topology_change(adapter, {TopologyMode::Extend, {on("EXT", hd)}, std::nullopt});
    ASSERT_FALSE(lacking);
    EXPECT_EQ(lacking.error(), (DisplayError{DisplayError::Kind::ScreenDoesNotSupport, "EXT", "1920×1080 at 60.0 Hz"}));
    EXPECT_NE(render(lacking.error().localize()).find("1920×1080 at 60.0 Hz"), std::string::npos);

    display->refuse_next_validation(50);
    // Without modes in the request there is no unsupported mode to find, so planning gets as far
    // as the armed validation refusal. That refusal is then used up, and the same request is
    // stopped by a failed query instead.
    const auto refused = plan_topology_change(adapter, {TopologyMode::Clone, {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DisplayError::Kind::WindowsRefusedThisConfiguration);

    display->refuse_next_query(13);
    EXPECT_EQ(plan_topology_change(adapter, {TopologyMode::Clone, {}, std::nullopt}).error().kind,
              DisplayError::Kind::CouldNotRead);
}

TEST_F(DisplayPlanningTest, AScreenProfileBecomesAConfiguration) {
    // SingleScreen gives Internal when the chosen screen is the current primary and External
    // otherwise, even for LAPTOP when no primary is known. A screen without a wanted mode gets its
    // current one, so an empty ExtendScreens map yields hd_ntsc and square. DuplicateScreens keeps
    // the current primary, while ExtendScreens names its own.
    const struct {
        const char* name;
        ScreenProfile profile;
        std::optional<std::string> current_primary;
        Topology requested;
    } cases[] = {
        {"single on the primary",
         SingleScreen{"LAPTOP", std::nullopt},
         "LAPTOP",
         {TopologyMode::Internal, {on("LAPTOP", hd_ntsc)}, "LAPTOP"}},
        {"single on another screen, with a mode",
         SingleScreen{"EXT", on("EXT", small)},
         "LAPTOP",
         {TopologyMode::External, {on("EXT", small)}, "EXT"}},
        {"single without a primary",
         SingleScreen{"LAPTOP", std::nullopt},
         std::nullopt,
         {TopologyMode::External, {on("LAPTOP", hd_ntsc)}, "LAPTOP"}},
        {"duplicate keeps the primary",
         DuplicateScreens{{{"EXT", on("EXT", small)}}},
         "LAPTOP",
         {TopologyMode::Clone, {on("LAPTOP", hd_ntsc), on("EXT", small)}, "LAPTOP"}},
        {"extend without wanted modes",
         ExtendScreens{"EXT", {}},
         "LAPTOP",
         {TopologyMode::Extend, {on("LAPTOP", hd_ntsc), on("EXT", square)}, "EXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current primary is an argument and is not taken from the display, where it stays
        // LAPTOP; this is what makes the case without a primary possible.
        const auto preview = plan_screen_profile(adapter, connected, c.current_primary, c.profile);
        ASSERT_TRUE(preview) << render(preview.error().localize());
        EXPECT_EQ(preview->requested, c.requested);
    }
}

// One unknown name refuses the entire profile: the duplicate case has a valid mode for EXT and
// still fails over TV. The last case names a connected screen and fails at the mode check instead.
TEST_F(DisplayPlanningTest, AScreenProfileNamingWhatIsNotThereIsRefused) {
    const struct {
        const char* name;
        // The first case passes no names although the simulated display has two screens, so its
        // refusal rests on this list and not on the display.
        std::vector<std::string> monitors;
        ScreenProfile profile;
        DisplayError error;
    } cases[] = {
        {"no screen at all",
         {},
         DuplicateScreens{},
         {DisplayError::Kind::WindowsDoesNotAllow, i18n::translate("backend.desktop.display.noConnectedScreenWas")}},
        {"single on an unconnected screen",
         connected,
         SingleScreen{"TV", std::nullopt},
         {DisplayError::Kind::ScreenIsNotConnected, "TV"}},
        {"duplicate wanting a mode on an unconnected screen",
         connected,
         DuplicateScreens{{{"EXT", on("EXT", small)}, {"TV", on("TV", hd)}}},
         {DisplayError::Kind::ScreenIsNotConnected, "TV"}},
        {"extend on an unconnected primary",
         connected,
         ExtendScreens{"TV", {}},
         {DisplayError::Kind::ScreenIsNotConnected, "TV"}},
        {"a mode the screen lacks",
         connected,
         ExtendScreens{"EXT", {{"EXT", on("EXT", hd)}}},
         {DisplayError::Kind::ScreenDoesNotSupport, "EXT", "1920×1080 at 60.0 Hz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview = plan_screen_profile(adapter, c.monitors, "LAPTOP", c.profile);
        ASSERT_FALSE(preview);
        EXPECT_EQ(preview.error(), c.error);
    }
}

// The steps share one display and build on each other: the first apply leaves EXT at small, and
// the second puts it back to square. The state is loaded anew just before the remote session step.
TEST_F(DisplayPlanningTest, AnApplyIsJudgedByWhatTheDisplayReportsAfterwards) {
    // Listed in another order: still what was asked.
    const Topology reordered{TopologyMode::Extend, {on("EXT", small), on("LAPTOP", hd_ntsc)}, "LAPTOP"};
    const auto applied = apply_and_observe(adapter, reordered);
    ASSERT_TRUE(std::holds_alternative<TopologyApplied>(applied));
    EXPECT_TRUE(topology_matches(std::get<TopologyApplied>(applied).observed, reordered));

    // Without a primary the request leaves the display's own.
    const Topology unchanged_primary{TopologyMode::Extend, {on("LAPTOP", hd_ntsc), on("EXT", square)}, std::nullopt};
    EXPECT_TRUE(std::holds_alternative<TopologyApplied>(apply_and_observe(adapter, unchanged_primary)));

    // A duplicate asking for another primary: the display keeps its own.
    const Topology cloned{TopologyMode::Clone, {on("LAPTOP", hd), on("EXT", small)}, "EXT"};
    // A Clone request does not set the primary, so the call succeeds with the wanted modes and
    // still differs from what was asked. The result holds both configurations for the caller to
    // compare.
    const auto different = apply_and_observe(adapter, cloned);
    ASSERT_TRUE(std::holds_alternative<TopologyAppliedDifferently>(different));
    EXPECT_EQ(std::get<TopologyAppliedDifferently>(different).requested, cloned);
    EXPECT_EQ(std::get<TopologyAppliedDifferently>(different).observed.primary, "LAPTOP");

    display->refuse_next_apply(31);
    const auto refused = apply_and_observe(adapter, cloned);
    ASSERT_TRUE(std::holds_alternative<TopologyRefused>(refused));
    // The expected reason is rendered from an error without detail text, so code 31 and the name
    // of the failed call do not appear in it.
    EXPECT_EQ(std::get<TopologyRefused>(refused).reason,
              render(DisplayError{DisplayError::Kind::ConfigurationWasNotApplied}.localize()));

    auto remote = laptop_and_monitor();
    remote.remote_session = true;
    ASSERT_TRUE(display->set_up(remote));
    const auto unsupported = apply_and_observe(adapter, cloned);
    // WindowsDoesNotAllow becomes TopologyUnsupported rather than TopologyRefused, and here the
    // reason does include the error's text.
    ASSERT_TRUE(std::holds_alternative<TopologyUnsupported>(unsupported));
    EXPECT_EQ(std::get<TopologyUnsupported>(unsupported).reason,
              render(DisplayError{DisplayError::Kind::WindowsDoesNotAllow,
                                  i18n::translate("backend.desktop.windowsAdapter.youAreInRemote")}
                         .localize()));
}

TEST_F(DisplayPlanningTest, AMonitorsModesAreItsListCurrentAndStoredModes) {
    const auto laptop = read_monitor_modes(adapter, "LAPTOP");
    ASSERT_TRUE(laptop);
    EXPECT_EQ(laptop->modes, (std::vector<DisplayMode>{on("LAPTOP", small), on("LAPTOP", hd_ntsc), on("LAPTOP", hd)}));
    EXPECT_EQ(laptop->current, on("LAPTOP", hd_ntsc));
    // preferred is the stored mode at 60 Hz, kept apart from the current one at 59.94 Hz.
    EXPECT_EQ(laptop->preferred, on("LAPTOP", hd));
    EXPECT_EQ(read_monitor_modes(adapter, "EXT")->preferred, on("EXT", square));  // nothing stored: the current one

    auto listless = laptop_and_monitor();
    // An empty mode list counts as a failed read at this level, even though the adapter can return
    // one as a success.
    listless.monitors[1].offered.clear();
    ASSERT_TRUE(display->set_up(listless));
    EXPECT_EQ(
        read_monitor_modes(adapter, "EXT").error(),
        (DisplayError{DisplayError::Kind::CouldNotRead,
                      i18n::translate_with("backend.desktop.display.windowsDidNotReturn", {{"monitor", "EXT"}})}));
}

TEST(DesktopCapability, LimitationsFollowWhatTheInspectionSaw) {
    using fixtures::monitor;
    // Built by hand, so no display or adapter takes part. B is the special screen: its work area
    // has width 0 and its scale is 125 percent.
    WindowInventory clear{{monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, 100),
                           monitor("B", {1920, 0, 1280, 1024}, {1920, 0, 0, 1024}, false, 125)},
                          {fixtures::window(1, {0, 0, 100, 100})},
                          3,
                          false,
                          true};
    const DesktopCapability plain = desktop_capability_notices(clear);
    // One limitation is present even when nothing is wrong. The others are added behind it, so the
    // indexes checked further down start at 1.
    ASSERT_EQ(plain.limitations.size(), 1U);
    EXPECT_TRUE(plain.limitations[0].starts_with("Zelvo does not switch a monitor's physical input"));
    ASSERT_EQ(plain.monitors.size(), 2U);
    EXPECT_EQ(plain.monitors[0].scale_percent, 100U);
    EXPECT_TRUE(plain.monitors[0].placement_available);
    EXPECT_FALSE(plain.monitors[1].placement_available);  // a work area without width
    EXPECT_TRUE(plain.scale_observed);
    EXPECT_FALSE(plain.elevated);

    WindowInventory troubled = clear;
    troubled.remote_session = true;
    troubled.monitors[1].scale_observed = false;
    troubled.windows.push_back(fixtures::protected_window(2, {0, 0, 10, 10}, "admin"));
    // Two protected windows share one limitation: the fixed one, the remote session, the scale and
    // the privileges make 4, not 5.
    troubled.windows.push_back(fixtures::protected_window(3, {0, 0, 10, 10}, "admin"));
    const DesktopCapability report = desktop_capability_notices(troubled);
    ASSERT_EQ(report.limitations.size(), 4U);
    EXPECT_TRUE(report.limitations[1].starts_with("You are in a remote session."));
    EXPECT_TRUE(report.limitations[2].starts_with("Zelvo could not observe the scale"));
    EXPECT_TRUE(report.limitations[3].starts_with("Some application windows run with higher privileges."));
    // The inventory still holds 125 percent for B, but a scale marked as not observed is reported
    // as absent.
    EXPECT_EQ(report.monitors[1].scale_percent, std::nullopt);
    EXPECT_TRUE(report.remote_session);
}

}  // namespace
}  // namespace zelvo::desktop
