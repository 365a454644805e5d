// The camera safe-mode indicator of the GTK window host, GTK in the test's own process, on real
// headless Wayland compositors. On sway, which offers layer-shell, the indicator is a surface
// of the overlay layer: sway lists it among no windows, and what sway draws (a grim screenshot
// of its output) shows the indicator's pixels at the top right of the output, over the hub's
// main window, which a click there reaches (a virtual pointer of the test's own). On Mutter,
// which keeps no window above the others, safe mode builds none and says why.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/host_indicator_windows.hpp"
#include "platform/capture_exclusion.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/settings/settings.hpp"
#include "support/english_messages.hpp"
#include "wayland_host_support.hpp"

namespace zelvo::webview {
namespace {

using namespace std::chrono_literals;
using namespace wayland_host;

// The indicator's page, all red, so that it is known in a screenshot by its colour.
std::unique_ptr<HostContext> indicator_context() {
    return host_context(
        {asset("/camera-indicator.html", R"(<!doctype html><html style="background: #ff0000"><body></body></html>)")});
}

std::unique_ptr<camera::CameraSafeMode> safe_mode(HostRig& rig) {
    return std::make_unique<camera::CameraSafeMode>(
        camera::host_indicator_windows(&rig.host, std::make_shared<platform::SimCaptureExclusion>()),
        std::make_shared<settings::ModuleSettingsStore>(
            rig.data / "settings", std::vector<hub::SettingsFile>{{"com.zelvo.camera-safe", "camera-safe"}}),
        device_leases::DeviceLeaseCoordinator::create(), std::make_shared<ManualClock>());
}

TEST(WaylandCameraIndicator, OnSwayItIsALayerSurfaceAtTheOutputsTopRightThatClicksPassThrough) {
    SwayClient client;
    ASSERT_EQ(client.fault(), "");
    HostRig rig(indicator_context());
    // 252 by 46 logical pixels, 18 in from the top right corner of the 1920 by 1080 output.
    const int left = 1920 - 18 - 252;
    const int top = 18;
    const int right = left + 252 - 1;
    const int bottom = top + 46 - 1;
    std::optional<camera::CameraSafeModeSnapshot> shown, hidden;
    std::vector<std::string> titles;
    Screenshot shot;
    bool pressed_through = false;
    bool gone = false;

    EXPECT_EQ(rig.run([&] {
        // The main window covers the output, under the indicator.
        (void)client.sway.ask({"[title=\"^main$\"]", "fullscreen", "enable"});
        auto mode = safe_mode(rig);
        (void)mode->set_enabled(true, 0);
        mode->report_camera_activity(true, 1);
        shown = mode->snapshot();
        if (!shown->indicator_visible) return;
        // WebKit may take long to start the indicator's page.
        (void)testing::eventually(
            [&] {
                shot = screenshot(client.sway, rig.data);
                return shot.colour(left, top) == "red" && shot.colour(right, bottom) == "red";
            },
            60s);
        titles = client.sway.titles();
        const int presses_before = rig.calls.count("probe_pressed");
        client.pointer.click((left + right) / 2, (top + bottom) / 2, 1920, 1080);
        pressed_through = testing::eventually([&] { return rig.calls.count("probe_pressed") > presses_before; });
        mode->report_camera_activity(false, 2);
        hidden = mode->snapshot();
        gone = testing::eventually([&] { return screenshot(client.sway, rig.data).colour(left, top) == "blue"; });
    }),
              0);

    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->indicator_visible) << shown->last_error.value_or("");
    EXPECT_FALSE(shown->last_error.has_value()) << *shown->last_error;
    // Its pixels exactly at its place, the main window's beside them.
    const std::vector<std::tuple<int, int, std::string>> expected{
        {left, top, "red"},       {right, bottom, "red"},      {left - 1, top, "blue"},   {left, top - 1, "blue"},
        {right + 1, top, "blue"}, {right, bottom + 1, "blue"}, {left - 1, bottom, "blue"}};
    for (const auto& [x, y, colour] : expected) EXPECT_EQ(shot.colour(x, y), colour) << x << "," << y;
    // Not a window sway lays out.
    EXPECT_EQ(titles, std::vector<std::string>({"left one", "main", "right one"}));
    EXPECT_TRUE(pressed_through) << "the click at the indicator did not reach the window below";
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->indicator_visible);
    EXPECT_TRUE(gone) << "the indicator stayed on the output once the camera was off";
}

TEST(WaylandCameraIndicator, OnMutterSafeModeBuildsNoIndicatorAndSaysTheDesktopKeepsNoWindowAbove) {
    const MutterClient client;
    HostRig rig(indicator_context());
    std::optional<camera::CameraSafeModeSnapshot> seen;
    bool built = true;

    EXPECT_EQ(rig.run([&] {
        auto mode = safe_mode(rig);
        (void)mode->set_enabled(true, 0);
        mode->report_camera_activity(true, 1);
        seen = mode->snapshot();
        built = rig.host.has_window(camera::indicator_label);
    }),
              0);

    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->enabled && seen->camera_active);
    EXPECT_FALSE(seen->indicator_visible);
    EXPECT_EQ(seen->last_error, testing::english_key("backend.cameraSafeMode.indicatorNotOffered"));
    EXPECT_FALSE(built);
}

}  // namespace
}  // namespace zelvo::webview
