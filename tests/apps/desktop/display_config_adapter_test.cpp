/*
 * Runs the Windows display adapter against a simulated display kept in a temporary folder, and
 * checks what it reads, what it writes and what is left after a refusal. A test loads a two-screen
 * state, may arm a one-time refusal on the simulator, and then calls the adapter. Results are
 * compared through the adapter's answers and through the simulator's own read-back, so a wrong
 * write cannot hide behind an equally wrong read. The last two tests send a queried configuration
 * through the restore logic as well.
 */
#include "apps/desktop/display_config_adapter.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/display_restore.hpp"
#include "platform/sim/sim_display.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

using platform::MonitorMode;
using platform::SimDisplay;
using platform::SimDisplayState;
using platform::SimMonitor;

using fixtures::laptop_and_monitor;
using fixtures::on;
using fixtures::sim_1024;
using fixtures::sim_1080;
using fixtures::sim_1080_ntsc;
using fixtures::sim_720;

class DisplayConfigAdapterTest : public ::testing::Test {
protected:
    // A fatal assertion in a helper returns from the helper alone, so after a failed load the test
    // is marked as failed but its body still goes on.
    void set_up(const SimDisplayState& state) { ASSERT_TRUE(display->set_up(state)); }
    SimDisplayState state() const { return display->read_back().value(); }
    std::vector<MonitorMode> current_modes() const {
        std::vector<MonitorMode> modes;
        // A screen without a current mode becomes a default MonitorMode instead of being skipped,
        // which keeps LAPTOP at position 0 and EXT at position 1.
        for (const SimMonitor& monitor : state().monitors) modes.push_back(monitor.current.value_or(MonitorMode{}));
        return modes;
    }

    // Declaration order matters: display builds its path from folder, and adapter takes display.
    // Destruction runs in reverse, so the folder goes last.
    testing::TempDir folder;
    std::shared_ptr<SimDisplay> display = std::make_shared<SimDisplay>(folder / "state" / "display.json");
    WindowsDisplayConfigAdapter adapter{display};
};

TEST_F(DisplayConfigAdapterTest, QueryReadsTheTopologyFromPathPositions) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, bool>> monitors;  // x and whether active
        std::optional<std::string> primary;
        TopologyMode mode;
        std::optional<std::string> reported_primary;
    };
    // The mode follows from the active paths: one path gives Internal whichever screen it is, two
    // at x 0 give Clone, and 0 with 1920 gives Extend. A primary without an active path is
    // reported as none, which is why the fourth case sets EXT and expects nullopt.
    const std::vector<Case> cases{
        {"one path, even the external one", {{0, false}, {0, true}}, "EXT", TopologyMode::Internal, "EXT"},
        {"same position", {{0, true}, {0, true}}, "LAPTOP", TopologyMode::Clone, "LAPTOP"},
        {"side by side", {{0, true}, {1920, true}}, "EXT", TopologyMode::Extend, "EXT"},
        {"primary not among the paths", {{0, true}, {0, false}}, "EXT", TopologyMode::Internal, std::nullopt},
        {"no primary", {{0, true}, {1920, true}}, std::nullopt, TopologyMode::Extend, std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        SimDisplayState setup = laptop_and_monitor();
        for (std::size_t at = 0; at < setup.monitors.size(); ++at)
            std::tie(setup.monitors[at].x, setup.monitors[at].active) = item.monitors[at];
        setup.primary = item.primary;
        set_up(setup);
        const auto topology = adapter.query_topology();
        ASSERT_TRUE(topology) << topology.error().text;
        EXPECT_EQ(topology->mode, item.mode);
        EXPECT_EQ(topology->primary, item.reported_primary);
        std::vector<DisplayMode> expected;
        if (item.monitors[0].second) expected.push_back(on("LAPTOP", sim_1080_ntsc));
        if (item.monitors[1].second) expected.push_back(on("EXT", sim_1024));
        EXPECT_EQ(topology->modes, expected);
    }
}

TEST_F(DisplayConfigAdapterTest, AQueryRefusalIsReportedWithItsCode) {
    set_up(laptop_and_monitor());
    // The refusal is used up by one query: the first call carries code 31 in its text, and the
    // later call succeeds without any reset.
    display->refuse_next_query(31);
    EXPECT_EQ(adapter.query_topology().error(),
              (DisplayError{DisplayError::Kind::CouldNotRead, "QueryDisplayConfig 31"}));
    EXPECT_TRUE(adapter.query_topology());
}

TEST_F(DisplayConfigAdapterTest, ARemoteSessionRefusesEverythingButTheQuery) {
    SimDisplayState setup = laptop_and_monitor();
    setup.remote_session = true;
    set_up(setup);
    const Topology extend{TopologyMode::Extend, {on("EXT", sim_720)}, "EXT"};
    const DisplayError remote{DisplayError::Kind::WindowsDoesNotAllow,
                              i18n::translate("backend.desktop.windowsAdapter.youAreInRemote")};
    EXPECT_EQ(adapter.list_modes("EXT").error(), remote);
    EXPECT_EQ(adapter.current_mode("EXT").error(), remote);
    EXPECT_EQ(adapter.registry_mode("EXT").error(), remote);
    EXPECT_EQ(adapter.validate_topology(extend).error(), remote);
    EXPECT_EQ(adapter.apply_topology(extend).error(), remote);
    EXPECT_TRUE(adapter.query_topology());
    // Comparing the whole state shows that the refused apply wrote nothing before giving up.
    EXPECT_EQ(state(), setup);
}

TEST_F(DisplayConfigAdapterTest, ListedModesAreDistinctSortedAndInMillihertz) {
    SimDisplayState setup = laptop_and_monitor();
    // Seven entries shrink to four: the one with width 0, the one ending in 45 and the repeated
    // sim_1080 disappear. The entry ending in 90 stays as a mode of its own after sim_720, and
    // 59940 mHz sorts before 60000.
    setup.monitors[0].offered = {sim_1080, {0, 720, 60000, 0},    sim_720, sim_1080_ntsc, {1920, 1080, 60000, 45},
                                 sim_1080, {1280, 720, 60000, 90}};
    set_up(setup);
    const std::vector<DisplayMode> expected{on("LAPTOP", sim_720), on("LAPTOP", {1280, 720, 60000, 90}),
                                            on("LAPTOP", sim_1080_ntsc), on("LAPTOP", sim_1080)};
    EXPECT_EQ(adapter.list_modes("LAPTOP").value(), expected);
    // An unknown screen gives a successful empty list, whereas current_mode and registry_mode
    // return an error for one.
    EXPECT_EQ(adapter.list_modes("NOWHERE").value(), std::vector<DisplayMode>{});
}

TEST_F(DisplayConfigAdapterTest, ModeListStopsAfterIndex4096) {
    SimDisplayState setup = laptop_and_monitor();
    setup.monitors[1].offered.clear();
    for (std::uint32_t width = 1; width <= 5000; ++width) setup.monitors[1].offered.push_back({width, 600, 60000, 0});
    set_up(setup);
    const auto modes = adapter.list_modes("EXT").value();
    // Index 4096 is still read, so counting from 0 gives 4097 modes. The widths are all distinct,
    // so removing duplicates cannot alter the count, and the last 903 of the 5000 are cut off.
    ASSERT_EQ(modes.size(), 4097U);
    EXPECT_EQ(modes.back().width, 4097U);
}

TEST_F(DisplayConfigAdapterTest, StoredModeFallsBackToTheCurrentOne) {
    set_up(laptop_and_monitor());
    // The laptop's stored mode is 60 Hz and its current one 59.94 Hz, so this line shows that the
    // stored mode wins. EXT has none stored and falls back.
    EXPECT_EQ(adapter.registry_mode("LAPTOP").value(), on("LAPTOP", sim_1080));
    EXPECT_EQ(adapter.registry_mode("EXT").value(), on("EXT", sim_1024));
    EXPECT_EQ(adapter.current_mode("LAPTOP").value(), on("LAPTOP", sim_1080_ntsc));
    const DisplayError none{
        DisplayError::Kind::CouldNotRead,
        i18n::translate_with("backend.desktop.windowsAdapter.windowsDidNotReturn", {{"monitor", "GONE"}})};
    EXPECT_EQ(adapter.current_mode("GONE").error(), none);
    EXPECT_EQ(adapter.registry_mode("GONE").error(), none);
}

TEST_F(DisplayConfigAdapterTest, ApplyChangesModesPrimaryAndTopology) {
    set_up(laptop_and_monitor());
    ASSERT_TRUE(adapter.apply_topology({TopologyMode::Extend, {on("LAPTOP", sim_720), on("EXT", sim_720)}, "EXT"}));
    EXPECT_EQ(current_modes(), (std::vector<MonitorMode>{sim_720, sim_720}));
    EXPECT_EQ(state().primary, "EXT");
    // EXT starts at the right edge of the laptop's new 1280-wide mode, so its position has to
    // follow the change of width.
    EXPECT_EQ(state().monitors[1].x, 1280);

    // An empty mode list changes no mode, so the laptop keeps sim_720. EXT is requested as
    // primary, but Internal switches it off and LAPTOP is reported instead.
    ASSERT_TRUE(adapter.apply_topology({TopologyMode::Internal, {}, "EXT"}));
    const Topology now = adapter.query_topology().value();
    EXPECT_EQ(now, (Topology{TopologyMode::Internal, {on("LAPTOP", sim_720)}, "LAPTOP"}));
}

TEST_F(DisplayConfigAdapterTest, RefusalsLeaveTheModesAsTheyWere) {
    enum class Refuse { Nothing, SecondChange, Primary, Validation, Apply };
    struct Case {
        const char* name;
        Topology requested;
        Refuse refuse;
        std::optional<DisplayError> error;
        std::vector<MonitorMode> modes_after;
        std::string primary_after;
    };
    const Topology both_hd{TopologyMode::Extend, {on("LAPTOP", sim_720), on("EXT", sim_720)}, "EXT"};
    const Topology clone_hd{TopologyMode::Clone, both_hd.modes, "EXT"};
    const auto refused_mode =
        i18n::translate_with("backend.desktop.windowsAdapter.windowsRefusedModeOn",
                             {{"mode", format_mode_label(on("EXT", sim_720))}, {"monitor", "EXT"}, {"result", "-1"}});
    const auto refused_primary = i18n::translate_with("backend.desktop.windowsAdapter.windowsRefusedToMake",
                                                      {{"primary", "EXT"}, {"result", "-1"}});
    // The cases fix how far an apply is undone. A refusal while the modes or the primary are being
    // set leaves the old ones in place. After those steps, a refused validation or apply returns
    // an error but keeps the new modes and EXT as primary, so a caller cannot take an error to
    // mean that nothing changed.
    const std::vector<Case> cases{
        {"mode not offered",
         {TopologyMode::Extend, {on("LAPTOP", sim_720), on("EXT", sim_1080)}, std::nullopt},
         Refuse::Nothing,
         DisplayError{DisplayError::Kind::ScreenDoesNotSupport, "EXT", format_mode_label(on("EXT", sim_1080))},
         {sim_1080_ntsc, sim_1024},
         "LAPTOP"},
        {"second change refused",
         both_hd,
         Refuse::SecondChange,
         DisplayError{DisplayError::Kind::ConfigurationWasNotApplied, refused_mode},
         {sim_1080_ntsc, sim_1024},
         "LAPTOP"},
        {"primary refused",
         both_hd,
         Refuse::Primary,
         DisplayError{DisplayError::Kind::ConfigurationWasNotApplied, refused_primary},
         {sim_1080_ntsc, sim_1024},
         "LAPTOP"},
        {"primary untouched outside extend", clone_hd, Refuse::Primary, std::nullopt, {sim_720, sim_720}, "LAPTOP"},
        {"validation refused, modes stay",
         both_hd,
         Refuse::Validation,
         DisplayError{DisplayError::Kind::WindowsRefusedThisConfiguration, "SetDisplayConfig(SDC_VALIDATE) -1"},
         {sim_720, sim_720},
         "EXT"},
        {"apply refused, modes stay",
         both_hd,
         Refuse::Apply,
         DisplayError{DisplayError::Kind::ConfigurationWasNotApplied, "SetDisplayConfig(SDC_APPLY) -1"},
         {sim_720, sim_720},
         "EXT"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Reloading keeps the cases apart. The clone case succeeds without using its armed primary
        // refusal, and the validation case after it depends on that refusal being gone.
        set_up(laptop_and_monitor());
        if (item.refuse == Refuse::Primary) display->refuse_next_primary(-1);
        if (item.refuse == Refuse::Validation) display->refuse_next_validation(-1);
        if (item.refuse == Refuse::Apply) display->refuse_next_apply(-1);
        // The second argument lets one change through first: LAPTOP switches to sim_720, EXT is
        // refused with -1, and the laptop has to return to sim_1080_ntsc.
        if (item.refuse == Refuse::SecondChange) display->refuse_next_change(-1, 1);
        const auto outcome = adapter.apply_topology(item.requested);
        if (item.error) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), *item.error);
        } else {
            EXPECT_TRUE(outcome) << outcome.error().text;
        }
        EXPECT_EQ(current_modes(), item.modes_after);
        EXPECT_EQ(state().primary, item.primary_after);
    }
}

// A configuration read from the display is one the display takes back, fractional rates included.
TEST_F(DisplayConfigAdapterTest, AQueriedConfigurationAt5994HzIsRestored) {
    set_up(laptop_and_monitor());
    const Topology before = adapter.query_topology().value();
    // Guards the point of the test: with a whole rate instead of 59.94 Hz, the restore could pass
    // without handling a fraction.
    ASSERT_EQ(before.modes.front().refresh_mhz, 59940U);
    ASSERT_TRUE(
        adapter.apply_topology({TopologyMode::Clone, {on("LAPTOP", sim_720), on("EXT", sim_720)}, std::nullopt}));

    // The attempt below happens at 2000 ms, which leaves 3000 ms before the deadline.
    RestoreState restore{.previous = before, .started_at_ms = 1000, .deadline_ms = 5000};
    const RestoreOutcome outcome = attempt_display_restore(restore, adapter, 2000);
    EXPECT_TRUE(std::holds_alternative<ReportRestored>(outcome));
    EXPECT_TRUE(topology_matches(adapter.query_topology().value(), before));
    EXPECT_EQ(current_modes(), (std::vector<MonitorMode>{sim_1080_ntsc, sim_1024}));
}

// A screen the single-screen configuration switched off comes back with the topology first,
// so an extended configuration can be restored from one screen.
TEST_F(DisplayConfigAdapterTest, AnExtendedConfigurationIsRestoredFromASingleScreen) {
    set_up(laptop_and_monitor());
    const Topology before = adapter.query_topology().value();
    ASSERT_TRUE(adapter.apply_topology({TopologyMode::Internal, {on("LAPTOP", sim_720)}, "LAPTOP"}));
    // Confirms that EXT is off; otherwise the restore would have no screen to bring back.
    ASSERT_EQ(adapter.query_topology()->modes.size(), 1U);

    RestoreState restore{.previous = before, .started_at_ms = 1000, .deadline_ms = 5000};
    EXPECT_TRUE(std::holds_alternative<ReportRestored>(attempt_display_restore(restore, adapter, 2000)));
    EXPECT_EQ(adapter.query_topology().value(), before);
}

}  // namespace
}  // namespace zelvo::desktop
