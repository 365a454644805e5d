/*
 * Supplies desktop tests with ready-made data at two levels. The plain builders return observed
 * monitors, windows and inventories as values, for code that works on an observation alone. The
 * rig instead joins a display model kept in a file, a simulated desktop over it and the adapter
 * under test, so a change made to the display or the desktop is seen through the adapter.
 */
#pragma once
// Small builders for inventories, and a simulated desktop over a display model in a
// temporary folder, seen through the module's window adapter.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/display_values.hpp"
#include "apps/desktop/windows_desktop_adapter.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop::fixtures {

// The label comes from the key, so "A" is labelled "A label". Without a scale the monitor says
// that its scale is unknown and carries 0 as the number.
inline ObservedMonitor monitor(std::string key, Rect bounds, Rect work, bool primary = false,
                               std::optional<std::uint32_t> scale = std::nullopt) {
    return {key, key + " label", scale.has_value(), scale.value_or(0), bounds, work, primary};
}

// A manageable window titled after its handle, such as "window 7", so that a failed comparison
// shows which one it was. Without a monitor key it is tied to no screen.
inline ObservedWindow window(std::uint64_t handle, Rect rect, std::string monitor = {}) {
    ObservedWindow w;
    w.access = WindowAccess::Manageable;
    w.title = "window " + std::to_string(handle);
    w.handle = handle;
    w.rect = rect;
    w.monitor = std::move(monitor);
    return w;
}

// The same window with its access set to elevated and a notice giving the reason. Its monitor
// stays empty.
inline ObservedWindow protected_window(std::uint64_t handle, Rect rect, std::string notice) {
    ObservedWindow w = window(handle, rect);
    w.access = WindowAccess::Elevated;
    w.notice = std::move(notice);
    return w;
}

// A 1920 × 1080 primary screen whose work area leaves 40 pixels for the taskbar.
inline WindowInventory one_screen(std::vector<ObservedWindow> windows = {}) {
    return {{monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)}, std::move(windows), 1, false, false};
}

struct Screen {
    std::string key;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
};

// The process id is the handle plus 1000, which keeps windows with different handles in different
// processes.
inline platform::SimWindow sim_window(std::uint64_t handle, platform::ScreenRect rect, std::string process = "app.exe",
                                      std::string class_name = "Main", std::string title = "Title") {
    platform::SimWindow window;
    window.window.handle = handle;
    window.window.process_id = static_cast<std::uint32_t>(handle + 1000);
    window.window.class_name = std::move(class_name);
    window.window.title = std::move(title);
    window.window.visible = true;
    window.window.rect = rect;
    window.process_name = std::move(process);
    return window;
}

// Refresh rates are in thousandths of a hertz, so 60000 is 60 Hz and 59940 is 59.94 Hz. Whole
// hertz could not tell the next two modes apart.
constexpr platform::MonitorMode sim_1080{1920, 1080, 60000, 0};
constexpr platform::MonitorMode sim_1080_ntsc{1920, 1080, 59940, 0};
constexpr platform::MonitorMode sim_720{1280, 720, 60000, 0};
constexpr platform::MonitorMode sim_1024{1280, 1024, 75000, 0};

// A laptop's built-in screen beside one external monitor, extended, the laptop primary.
inline platform::SimDisplayState laptop_and_monitor() {
    // The external monitor begins at x 1920, where the 1920-wide laptop screen ends, so the two
    // touch without overlapping.
    return {.monitors = {{"LAPTOP", 0, 0, {sim_1080, sim_720, sim_1080_ntsc}, sim_1080_ntsc, sim_1080, true},
                         {"EXT", 1920, 0, {sim_1024, sim_720}, sim_1024, std::nullopt, true}},
            .built_in = "LAPTOP",
            .primary = "LAPTOP",
            .remote_session = false,
            .refusals = {}};
}

inline DisplayMode on(std::string monitor, const platform::MonitorMode& mode) {
    return {std::move(monitor), mode.width, mode.height, mode.refresh_mhz, mode.orientation_degrees};
}

// The display model in a temporary folder and the desktop's windows over it.
struct SimDesktopRig {
    // Declared first because the members below are built in order: the display needs the folder
    // for its file, the desktop needs the display, and the adapter needs the desktop. The folder
    // is also the last to be destroyed.
    testing::TempDir folder;
    std::shared_ptr<platform::SimDisplay> display = std::make_shared<platform::SimDisplay>(folder / "display.json");
    std::shared_ptr<platform::SimDesktop> desktop = std::make_shared<platform::SimDesktop>(display);
    std::shared_ptr<WindowsDesktopAdapter> adapter = std::make_shared<WindowsDesktopAdapter>(desktop);

    // Active screens in this order; the first is primary.
    void screens(const std::vector<Screen>& screens) {
        platform::SimDisplayState state;
        for (const Screen& screen : screens) {
            // Each screen offers exactly one mode, its own size at 60 Hz and unrotated.
            const platform::MonitorMode mode{screen.width, screen.height, 60000, 0};
            state.monitors.push_back({screen.key, screen.x, screen.y, {mode}, mode, mode, true});
        }
        // With an empty list there is no first screen to take, and the primary keeps its default.
        if (!screens.empty()) state.primary = screens.front().key;
        // A failed assertion leaves only this function; the calling test goes on unless it checks
        // for the failure itself.
        ASSERT_TRUE(display->set_up(state));
    }
};

}  // namespace zelvo::desktop::fixtures
