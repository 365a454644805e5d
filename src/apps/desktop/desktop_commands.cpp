// The desktop module's registration: its state at its place in the start-up order, on the
// platform's windows, display and global hotkeys, and its commands.
#include <memory>

#include "apps/desktop/desktop.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/desktop_test_face.hpp"
#include "apps/desktop/display_commands.hpp"
#include "apps/desktop/display_config_adapter.hpp"
#include "apps/desktop/hotkey_thread.hpp"
#include "apps/desktop/layout_commands.hpp"
#include "apps/desktop/shortcut_commands.hpp"
#include "apps/desktop/shortcut_dispatch.hpp"
#include "apps/desktop/windows_desktop_adapter.hpp"
#include "core/result.hpp"
#include "hub/module.hpp"
#include "platform/backends.hpp"
#include "platform/display_config.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::desktop {
namespace {

std::expected<void, std::string> start_desktop(const hub::StartContext& start) {
    auto work_port = start.states.find<app_work::AppWorkPort>();
    if (!work_port) return std::unexpected(std::string("the desktop: the apps' work port is not built yet"));
    DesktopState::Adapters adapters{std::make_shared<WindowsDesktopAdapter>(start.ports.windows),
                                    std::make_shared<WindowsDisplayConfigAdapter>(start.ports.display),
                                    std::make_shared<UnavailableShortcutAdapter>(), start.ports.screen_awake};
    if (start.ports.hotkeys) {
        // Fired shortcuts go to the dispatch (shortcut_dispatch.hpp); without one they are dropped.
        const auto callback = start.states.find<FiredShortcutCallback>();
        auto hotkeys = std::make_shared<WindowsShortcutAdapter>(
            start.ports.hotkeys, callback ? callback->fire : FireCallback([](std::string) {}));
        TRY_VOID(start.manage(hotkeys));
        adapters.shortcuts = std::move(hotkeys);
    }
    const platform::DisplayRestoreTarget display =
        start.ports.display ? start.ports.display->restore_target() : platform::DisplayRestoreTarget{};
    return start.manage(DesktopState::create(start.data_folder, std::move(adapters), std::move(work_port),
                                             start.ports.launcher, display));
}

void attach_desktop_commands(hub::CommandRegistry& commands) {
    attach_layout_commands(commands);
    attach_display_commands(commands);
    attach_shortcut_commands(commands);
}

// The dispatch slot before the state, whose hotkey adapter takes the slot's callback; the
// delivery of fired shortcuts after it.
std::expected<void, std::string> start_desktop_app(const hub::StartContext& start) {
    TRY_VOID(start_shortcut_dispatch(start));
    TRY_VOID(start_desktop(start));
    return start_shortcut_delivery(start);
}

// The end of the loop: a presentation's hold on the screen goes, then the hotkeys.
void end_desktop(const hub::AppHandle& app, std::vector<std::string>& failures) {
    if (const auto state = app.states().find<DesktopState>()) release_presentation_screen(*state);
    end_shortcut_dispatch(app, failures);
}

}  // namespace

constexpr hub::SettingsFile desktop_settings[] = {{"com.zelvo.desktop", "desktop"}};

constinit const hub::ModuleDescriptor desktop_descriptor{
    .name = "desktop",
    .id = "com.zelvo.desktop",
    .tab_place = 12,
    .start = start_desktop_app,
    .set_up = set_up_shortcut_dispatch,
    .attach_commands = attach_desktop_commands,
    .exit = {.loop_end = {10, end_desktop}},
    .settings = desktop_settings,
    .apply_test_face = apply_desktop_test_face,
    .press_test_hotkey = press_simulated_hotkey,
};

}  // namespace zelvo::desktop
