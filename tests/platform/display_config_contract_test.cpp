// What every display back-end does, written once and run on each: the simulated display and
// RandR on Xorg's dummy driver, both with a first screen at the origin and a second to its
// right, the first primary and built in. Modes change only to offered ones and read back, the
// primary moves only to a shown screen, and each topology shows the screens it names where it
// puts them.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_display_config.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/x11_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

constexpr MonitorMode full_hd{1920, 1080, zelvo::testing::hz60, 0};
constexpr MonitorMode hd{1280, 720, zelvo::testing::hz60, 0};
constexpr MonitorMode sxga{1280, 1024, zelvo::testing::sxga_mhz, 0};

// The simulated display in a file of the test's own.
class SimMachine {
public:
    SimMachine() {
        EXPECT_TRUE(display_->set_up(
            {.monitors = {{"A", 0, 0, {full_hd, hd}, full_hd, full_hd, true}, {"B", 1920, 0, {sxga}, sxga, sxga, true}},
             .built_in = "A",
             .primary = "A",
             .remote_session = false,
             .refusals = {}}));
    }
    [[nodiscard]] DisplayConfig& display() { return *display_; }
    static constexpr const char* first = "A";
    static constexpr const char* second = "B";

private:
    zelvo::testing::TempDir folder_;
    std::shared_ptr<SimDisplay> display_ = std::make_shared<SimDisplay>(folder_ / "display.json");
};

// The dummy Xorg's two screens, put back as they were at start.
class X11Machine {
public:
    X11Machine() {
        auto session = zelvo::testing::DummyXorgSession::shared();
        if (!session) {
            ADD_FAILURE() << session.error();
            return;
        }
        EXPECT_EQ((*session)->reset(), (std::expected<void, std::string>{}));
        display_ = std::make_shared<X11DisplayConfig>(X11Connection::open((*session)->display()), "");
    }
    [[nodiscard]] DisplayConfig& display() { return *display_; }
    static constexpr const char* first = "DUMMY0";
    static constexpr const char* second = "DUMMY1";

private:
    std::shared_ptr<X11DisplayConfig> display_;
};

struct MachineNames {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimMachine> ? "Simulated" : "X11";
    }
};

template <class Machine>
class DisplayConfigContract : public ::testing::Test {
protected:
    // Each shown screen as "KEY WIDTHxHEIGHT+X+Y".
    std::vector<std::string> shown() {
        const auto paths = machine.display().active_paths();
        EXPECT_TRUE(paths);
        std::vector<std::string> texts;
        for (const DisplayPath& path : paths.value_or(std::vector<DisplayPath>{}))
            texts.push_back(
                fmt::format("{} {}x{}+{}+{}", path.monitor, path.mode.width, path.mode.height, path.x, path.y));
        return texts;
    }
    std::string at(const char* monitor, const MonitorMode& mode, int x) {
        return fmt::format("{} {}x{}+{}+0", monitor, mode.width, mode.height, x);
    }

    Machine machine;
    const char* first = Machine::first;
    const char* second = Machine::second;
};

using Machines = ::testing::Types<SimMachine, X11Machine>;
TYPED_TEST_SUITE(DisplayConfigContract, Machines, MachineNames);

TYPED_TEST(DisplayConfigContract, AModeChangesOnlyToOneTheScreenOffersAndIsReadBack) {
    DisplayConfig& display = this->machine.display();
    const std::vector<std::string> before = this->shown();
    EXPECT_EQ(display.change_mode(this->second, {1000, 700, 60000, 0}), -2);
    EXPECT_EQ(display.change_mode("NOPE", hd), -5);
    EXPECT_EQ(this->shown(), before);

    ASSERT_EQ(display.change_mode(this->first, hd), 0);
    EXPECT_EQ(display.current_mode(this->first), hd);
    EXPECT_EQ(this->shown()[0], this->at(this->first, hd, 0));
    ASSERT_EQ(display.change_mode(this->first, full_hd), 0);
    EXPECT_EQ(this->shown(), before);

    EXPECT_EQ(display.offered_modes(this->first, 1).size(), 1U);
    EXPECT_TRUE(display.offered_modes("NOPE", 10).empty());
    EXPECT_EQ(display.current_mode("NOPE"), std::nullopt);
}

TYPED_TEST(DisplayConfigContract, ThePrimaryMovesOnlyToAShownScreen) {
    DisplayConfig& display = this->machine.display();
    EXPECT_EQ(display.primary_monitor(), this->first);
    ASSERT_EQ(display.set_primary(this->second), 0);
    EXPECT_EQ(display.primary_monitor(), this->second);
    EXPECT_EQ(display.set_primary("NOPE"), -5);
    ASSERT_EQ(display.apply_topology(DisplayTopology::Internal), 0);
    EXPECT_EQ(display.primary_monitor(), this->first);  // the one still shown
    EXPECT_EQ(display.set_primary(this->second), -5);
}

TYPED_TEST(DisplayConfigContract, EachTopologyShowsItsScreensWhereItPutsThem) {
    DisplayConfig& display = this->machine.display();
    const struct {
        DisplayTopology topology;
        std::vector<std::string> shown;
    } cases[] = {
        {DisplayTopology::Internal, {this->at(this->first, full_hd, 0)}},
        {DisplayTopology::External, {this->at(this->second, sxga, 0)}},
        {DisplayTopology::Clone, {this->at(this->first, full_hd, 0), this->at(this->second, sxga, 0)}},
        {DisplayTopology::Extend, {this->at(this->first, full_hd, 0), this->at(this->second, sxga, 1920)}},
        {DisplayTopology::Internal, {this->at(this->first, full_hd, 0)}},
        {DisplayTopology::Extend, {this->at(this->first, full_hd, 0), this->at(this->second, sxga, 1920)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.topology));
        EXPECT_EQ(display.validate_topology(c.topology), 0);
        ASSERT_EQ(display.apply_topology(c.topology), 0);
        EXPECT_EQ(this->shown(), c.shown);
    }
}

}  // namespace
}  // namespace zelvo::platform
