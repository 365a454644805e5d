// The companion overlay of the GTK window host, GTK in the test's own process, on real headless
// Wayland compositors. On sway, which offers layer-shell, the overlay is a surface of the
// overlay layer: sway lists it among no windows, and what sway draws (a grim screenshot of its
// output) shows the overlay's pixels at its placement over the hub's main window, which a
// click there reaches (a virtual pointer of the test's own) until the overlay's menu opens.
// On Mutter, which offers no layer-shell, the show is refused before a window is built.
#include <gtest/gtest.h>

#include "modules/companions/overlay_runtime.hpp"
#include "platform/capture_exclusion.hpp"
#include "platform/sim/sim_session_events.hpp"
#include "support/english_messages.hpp"
#include "wayland_host_support.hpp"

namespace zelvo::webview {
namespace {

using namespace std::chrono_literals;
using namespace wayland_host;

// The overlay's page, all red, so that it is known in a screenshot by its colour; it tells the
// host of every press on it.
constexpr std::string_view overlay_js = R"(
import { invoke } from '/assets/ipc.js';
document.documentElement.style.background = '#ff0000';
document.addEventListener('pointerdown', () => invoke('probe_overlay_pressed'));
requestAnimationFrame(() => requestAnimationFrame(() => invoke('probe_overlay_painted')));
)";

std::unique_ptr<HostContext> overlay_context() {
    return host_context({asset("/overlay.js", overlay_js), asset("/overlay.html", module_page("/overlay.js"))});
}

std::shared_ptr<companions::CompanionOverlayRuntime> overlay_runtime(HostRig& rig) {
    auto companions = std::make_shared<companions::CompanionsState>(rig.data / "companions", nullptr);
    companions->lock().value()->consents.consents.desktop_presence = true;
    return std::make_shared<companions::CompanionOverlayRuntime>(companions::OverlayParts{
        .folder = rig.data / "companions",
        .companions = companions,
        .windows = companions::host_overlay_windows(&rig.host),
        .exclusion = std::make_shared<platform::SimCaptureExclusion>(),
        .session = std::make_shared<platform::SimSessionEvents>(),
        .announce = nullptr,
    });
}

TEST(WaylandOverlay, OnSwayItIsALayerSurfaceOverTheWindowsThatClicksPassThroughUntilItsMenuOpens) {
    SwayClient client;
    ASSERT_EQ(client.fault(), "");
    const auto& sway = client.sway;
    auto& pointer = client.pointer;
    HostRig rig(overlay_context());
    std::optional<companions::OverlayState> shown;
    std::vector<std::string> titles;
    Screenshot shot;
    int presses_before = 0;
    bool pressed_through = false;
    bool taken_with_menu = false;
    bool taken_again = false;

    EXPECT_EQ(rig.run([&] {
        // The main window covers the output, under the overlay.
        (void)sway.ask({"[title=\"^main$\"]", "fullscreen", "enable"});
        auto runtime = overlay_runtime(rig);
        auto state = runtime->apply_action(companions::OverlayAction::Show);
        if (!state || !state->placement) {
            ADD_FAILURE() << (state ? "no placement" : state.error());
            return;
        }
        shown = *state;
        const auto& placed = *state->placement;
        const int middle_x = placed.x + static_cast<int>(placed.width) / 2;
        const int middle_y = placed.y + static_cast<int>(placed.height) / 2;
        // WebKit may take long to start the overlay's page.
        (void)testing::eventually([&] { return rig.calls.count("probe_overlay_painted") > 0; }, 60s);
        (void)testing::eventually([&] {
            shot = screenshot(sway, rig.data);
            return shot.colour(middle_x, middle_y) == "red" && shot.colour(placed.x - 1, middle_y) == "blue";
        });
        titles = sway.titles();
        presses_before = rig.calls.count("probe_pressed");
        pointer.click(middle_x, middle_y, 1920, 1080);
        pressed_through = testing::eventually([&] { return rig.calls.count("probe_pressed") > presses_before; });
        // With its menu open the overlay takes the clicks itself, once the compositor
        // has its new input region; and it goes on taking them.
        if (runtime->set_menu_open(true)) {
            const auto taken = [&](int clicks) {
                return testing::eventually([&] { return rig.calls.count("probe_overlay_pressed") >= clicks; }, 1s);
            };
            taken_with_menu = testing::eventually([&] {
                pointer.click(middle_x, middle_y, 1920, 1080);
                return taken(1);
            });
            presses_before = rig.calls.count("probe_pressed");
            pointer.click(middle_x, middle_y, 1920, 1080);
            taken_again = taken(2) && rig.calls.count("probe_pressed") == presses_before;
        }
        (void)runtime->apply_action(companions::OverlayAction::Stop);
    }),
              0);

    ASSERT_TRUE(shown);
    const auto& placed = *shown->placement;
    const int right = placed.x + static_cast<int>(placed.width) - 1;
    const int bottom = placed.y + static_cast<int>(placed.height) - 1;
    // Its pixels exactly at its placement (the output's corner), the main window's beside them.
    const std::vector<std::tuple<int, int, std::string>> expected{
        {placed.x, placed.y, "red"},      {right, bottom, "red"},         {placed.x - 1, placed.y, "blue"},
        {placed.x, placed.y - 1, "blue"}, {placed.x - 1, bottom, "blue"}, {right, placed.y - 1, "blue"}};
    for (const auto& [x, y, colour] : expected)
        EXPECT_EQ(shot.colour(x, y), colour)
            << x << "," << y << " of " << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    // Not a window sway lays out.
    EXPECT_EQ(titles, std::vector<std::string>({"left one", "main", "right one"}));
    EXPECT_TRUE(pressed_through) << "the click at the overlay did not reach the window below";
    EXPECT_TRUE(taken_with_menu) << "the overlay with its menu open did not take the click";
    EXPECT_TRUE(taken_again) << "a second click with the menu open did not stay on the overlay";
}

TEST(WaylandOverlay, OnMutterWithoutLayerShellTheShowIsRefusedAndBuildsNoWindow) {
    const MutterClient client;
    HostRig rig(overlay_context());
    std::optional<std::expected<companions::OverlayState, std::string>> answer;
    bool built = true;

    EXPECT_EQ(rig.run([&] {
        answer = overlay_runtime(rig)->apply_action(companions::OverlayAction::Show);
        built = rig.host.has_window("companion-overlay");
    }),
              0);

    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::unexpected(testing::english_key("backend.companions.native.overlayNotOffered")));
    EXPECT_FALSE(built);
}

}  // namespace
}  // namespace zelvo::webview
