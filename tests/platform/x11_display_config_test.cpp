// The display configuration over RandR on Xorg's dummy driver with two screens, beyond what
// every display back-end does (display_config_contract_test.cpp): what it reads, mode changes
// and topologies as the X server then shows them (read back with xrandr), the desktop module's
// restore of the configuration before a change, and the hub's choice of back-end.
#include "platform/linux/x11_display_config.hpp"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/display_config_adapter.hpp"
#include "platform/linux/desktop_backends.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/window_system.hpp"
#include "platform/x11_session.hpp"

namespace zelvo::platform {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using zelvo::testing::DummyXorgSession;

constexpr MonitorMode full_hd{1920, 1080, zelvo::testing::hz60, 0};
constexpr MonitorMode full_hd_ntsc{1920, 1080, zelvo::testing::ntsc_1080_mhz, 0};
constexpr MonitorMode hd{1280, 720, zelvo::testing::hz60, 0};
constexpr MonitorMode sxga{1280, 1024, zelvo::testing::sxga_mhz, 0};
constexpr MonitorMode xga{1024, 768, 60004, 0};  // 65 MHz over 1344 × 806

const std::vector<std::string>& screens_at_start = zelvo::testing::dummy_screens_at_start;

std::string text_of(const DisplayPath& path) {
    return fmt::format("{} {}x{}@{}+{}+{}", path.monitor, path.mode.width, path.mode.height, path.mode.refresh_mhz,
                       path.x, path.y);
}

class X11DisplayConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = DummyXorgSession::shared();
        ASSERT_TRUE(session) << session.error();
        session_ = *session;
        ASSERT_EQ(session_->reset(), (std::expected<void, std::string>{}));
        config_ = std::make_shared<X11DisplayConfig>(X11Connection::open(session_->display()), "/tmp/authority");
    }

    std::vector<std::string> paths() {
        const auto active = config_->active_paths();
        EXPECT_TRUE(active);
        std::vector<std::string> texts;
        for (const DisplayPath& path : active.value_or(std::vector<DisplayPath>{})) texts.push_back(text_of(path));
        return texts;
    }

    DummyXorgSession* session_ = nullptr;
    std::shared_ptr<X11DisplayConfig> config_;
};

TEST_F(X11DisplayConfigTest, ReadsTheScreensTheirModesAndThePrimaryAsRandRHasThem) {
    EXPECT_THAT(paths(), ElementsAre("DUMMY0 1920x1080@60000+0+0", "DUMMY1 1280x1024@60020+1920+0"));
    EXPECT_EQ(config_->primary_monitor(), "DUMMY0");
    const auto offered = config_->offered_modes("DUMMY0", 4097);
    for (const MonitorMode& mode : {full_hd, full_hd_ntsc, hd}) EXPECT_THAT(offered, Contains(mode));
    // Once a client has probed the outputs, the dummy driver offers DUMMY1 the whole list too.
    const auto offered_beside = config_->offered_modes("DUMMY1", 4097);
    for (const MonitorMode& mode : {sxga, xga}) EXPECT_THAT(offered_beside, Contains(mode));
    EXPECT_EQ(config_->offered_modes("DUMMY1", 1), std::vector(offered_beside.begin(), offered_beside.begin() + 1));
    EXPECT_EQ(config_->current_mode("DUMMY1"), sxga);
    EXPECT_EQ(config_->stored_mode("DUMMY0"), full_hd);  // the mode at start
    // An output that shows nothing, and one that does not exist.
    EXPECT_EQ(config_->current_mode("DUMMY2"), std::nullopt);
    EXPECT_EQ(config_->stored_mode("DUMMY2"), std::nullopt);
    EXPECT_TRUE(config_->offered_modes("NOPE", 10).empty());
    EXPECT_FALSE(config_->remote_session());
    EXPECT_EQ(config_->restore_target().environment,
              (std::map<std::string, std::string>{{"DISPLAY", session_->display()}, {"XAUTHORITY", "/tmp/authority"}}));
}

TEST_F(X11DisplayConfigTest, ChangesAModeOnlyToOneTheOutputOffersAndChangesItBackExactly) {
    const struct {
        const char* monitor;
        MonitorMode mode;
        std::int32_t result;
        std::vector<std::string> shown;
    } cases[] = {
        {"DUMMY0", hd, 0, {"DUMMY0 1280x720+0+0 primary", "DUMMY1 1280x1024+1920+0"}},
        {"DUMMY0", full_hd_ntsc, 0, screens_at_start},  // same size, another refresh
        {"DUMMY1", xga, 0, {"DUMMY0 1920x1080+0+0 primary", "DUMMY1 1024x768+1920+0"}},
        {"DUMMY0", {1280, 720, 59000, 0}, -2, screens_at_start},  // the size, not the refresh
        {"DUMMY2", hd, -5, screens_at_start},                     // an output that shows nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}x{}@{}", c.monitor, c.mode.width, c.mode.height, c.mode.refresh_mhz));
        const auto before = config_->current_mode(c.monitor);
        ASSERT_EQ(config_->change_mode(c.monitor, c.mode), c.result);
        EXPECT_EQ(session_->xrandr_screens(), c.shown);
        if (c.result != 0) continue;
        EXPECT_EQ(config_->current_mode(c.monitor), c.mode);
        EXPECT_EQ(config_->stored_mode(c.monitor), c.mode);
        ASSERT_EQ(config_->change_mode(c.monitor, *before), 0);
        EXPECT_THAT(paths(), ElementsAre("DUMMY0 1920x1080@60000+0+0", "DUMMY1 1280x1024@60020+1920+0"));
    }
}

// Each topology as the server shows it, then the configuration from before put back by the
// desktop's display adapter, as the display watchdog restores it.
TEST_F(X11DisplayConfigTest, ShowsEachTopologyAndRestoresTheConfigurationBefore) {
    desktop::WindowsDisplayConfigAdapter adapter(config_);
    const auto before = adapter.query_topology();
    ASSERT_TRUE(before) << before.error().text;
    EXPECT_EQ(before->mode, desktop::TopologyMode::Extend);
    const struct {
        DisplayTopology topology;
        std::vector<std::string> shown;
    } cases[] = {
        {DisplayTopology::Internal, {"DUMMY0 1920x1080+0+0 primary"}},
        {DisplayTopology::External, {"DUMMY1 1280x1024+0+0 primary"}},
        {DisplayTopology::Clone, {"DUMMY0 1920x1080+0+0 primary", "DUMMY1 1280x1024+0+0"}},
        {DisplayTopology::Extend, screens_at_start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.topology));
        EXPECT_EQ(config_->validate_topology(c.topology), 0);
        ASSERT_EQ(config_->apply_topology(c.topology), 0);
        EXPECT_EQ(session_->xrandr_screens(), c.shown);
        ASSERT_TRUE(adapter.apply_topology(*before));
        EXPECT_EQ(session_->xrandr_screens(), screens_at_start);
        EXPECT_EQ(adapter.query_topology(), before);
    }
    // A mode change and a screen turned off at once come back together.
    ASSERT_EQ(config_->change_mode("DUMMY1", xga), 0);
    ASSERT_EQ(config_->apply_topology(DisplayTopology::External), 0);
    ASSERT_TRUE(adapter.apply_topology(*before));
    EXPECT_EQ(session_->xrandr_screens(), screens_at_start);
}

// The hub's choice: the X11 back-ends when DISPLAY answers on an X11 session and no display
// model is named, the simulated ones otherwise; on a Wayland session, X11 is never taken
// (XWayland sees only the X programs), and a compositor without a window or display interface
// answers that it offers none, by name where the hub knows it; so do the global hotkeys of a
// Wayland session without the desktop portal's, never the simulated machine's.
TEST(DesktopBackendChoice, TakesTheXServerOfAnX11SessionAndTheCompositorOfAWaylandOne) {
    auto session = DummyXorgSession::shared();
    ASSERT_TRUE(session) << session.error();
    const std::string x = (*session)->display();
    // No session bus answers, so neither GNOME nor KDE Plasma is found on one.
    const std::pair<std::string, std::string> no_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    const struct {
        std::map<std::string, std::string> environment;
        std::string display_starts;
        std::string windows_are;
        // The session named by the global hotkeys that refuse every registration; none where
        // the X server (or the simulated machine) takes them.
        std::optional<std::string> hotkeys_refused_on = std::nullopt;
    } cases[] = {
        {{{"DISPLAY", x}}, "X11DisplayConfig", "X11WindowSystem"},
        {{{"DISPLAY", x}, {"HOME", "/home/u"}}, "X11DisplayConfig", "X11WindowSystem"},
        {{{"DISPLAY", x}, {"HOME", "/home/u"}, {"XAUTHORITY", "/run/auth"}}, "X11DisplayConfig", "X11WindowSystem"},
        {{{"DISPLAY", x}, {"ZELVO_DISPLAY_STATE", "/tmp/display.json"}}, "SimDisplay", "SimDesktop"},
        {{{"DISPLAY", ":9999"}}, "SimDisplay", "SimDesktop"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, no_bus},
         "UnofferedDisplayConfig",
         "UnofferedWindowSystem { session: \"\" }",
         ""},
        {{{"DISPLAY", x}, {"WAYLAND_DISPLAY", "wayland-0"}, no_bus},
         "UnofferedDisplayConfig",
         "UnofferedWindowSystem { session: \"\" }",
         ""},
        {{{"DISPLAY", x}, {"XDG_SESSION_TYPE", "wayland"}, no_bus},
         "UnofferedDisplayConfig",
         "UnofferedWindowSystem { session: \"\" }",
         ""},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"HYPRLAND_INSTANCE_SIGNATURE", "abc"}, no_bus},
         "UnofferedDisplayConfig",
         "UnofferedWindowSystem { session: \"Hyprland\" }",
         "Hyprland"},
        // A sway socket that does not answer is no sway.
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"SWAYSOCK", "/nonexistent/sway.sock"}, no_bus},
         "UnofferedDisplayConfig",
         "UnofferedWindowSystem { session: \"\" }",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display_starts + " with " + c.windows_are);
        const DesktopBackends chosen = desktop_backends([&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.environment.find(std::string(name));
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_TRUE(chosen.display->describe().starts_with(c.display_starts)) << chosen.display->describe();
        EXPECT_TRUE(chosen.windows->describe().starts_with(c.windows_are)) << chosen.windows->describe();
        EXPECT_EQ(chosen.hotkeys->session_without_hotkeys(), c.hotkeys_refused_on);
        // The watchdog reaches the same X server without the hub's environment: its display
        // and the authority file XCB would read.
        if (c.display_starts == "X11DisplayConfig") {
            std::map<std::string, std::string> target{{"DISPLAY", x}};
            if (c.environment.contains("XAUTHORITY")) target.emplace("XAUTHORITY", "/run/auth");
            else if (c.environment.contains("HOME")) target.emplace("XAUTHORITY", "/home/u/.Xauthority");
            EXPECT_EQ(chosen.display->restore_target().environment, target);
        }
    }
}

}  // namespace
}  // namespace zelvo::platform
