#pragma once
// The hub's ports on test doubles: an environment held in a map (the XDG folders read it), a
// scripted process launcher and a file-backed registry. Tests keep the typed doubles to script them.
#include <memory>

#include "platform/backends.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_process_launcher.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/sim/sim_audio_notifications.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "platform/sim/sim_authenticode.hpp"
#include "platform/sim/sim_data_protection.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/sim/sim_hotkeys.hpp"
#include "platform/sim/sim_installer_launcher.hpp"
#include "platform/sim/sim_notifications.hpp"
#include "platform/sim/sim_session_events.hpp"
#include "platform/sim/sim_settings_windows.hpp"
#include "platform/sim/sim_trash.hpp"

namespace zelvo::platform {

struct SimPlatform {
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    // Without a root every registry call answers ERROR_ACCESS_DENIED; a test that needs the
    // registry gives it a temporary folder.
    std::shared_ptr<FileRegistry> registry = std::make_shared<FileRegistry>(std::filesystem::path());
    // Without a file the display has no monitor and refuses every change.
    std::shared_ptr<SimDisplay> display = std::make_shared<SimDisplay>(std::filesystem::path());
    // The audio port is the device-layer view of this model.
    std::shared_ptr<SimAudioSystem> audio = std::make_shared<SimAudioSystem>();
    std::shared_ptr<SimAudioNotifications> notifications = std::make_shared<SimAudioNotifications>(audio);
    // The desktop's windows over `display`, none at first.
    std::shared_ptr<SimDesktop> windows = std::make_shared<SimDesktop>(display);
    // A machine of its own for the global hotkeys.
    std::shared_ptr<SimHotkeys> hotkeys = std::make_shared<SimHotkeys>();
    // Sealing that marks instead of encrypting, and fails on demand.
    std::shared_ptr<SimDataProtection> data_protection = std::make_shared<SimDataProtection>();
    // A session that locks and sleeps when a test says so.
    std::shared_ptr<SimSessionEvents> session_events = std::make_shared<SimSessionEvents>();
    // A notification service that offers actions and sound until a test says otherwise.
    std::shared_ptr<SimNotifications> desktop_notifications = std::make_shared<SimNotifications>();
    // No Settings window at first, and a reader that finds no control.
    std::shared_ptr<SimWindowGate> window_gate = std::make_shared<SimWindowGate>();
    std::shared_ptr<SimControlReader> control_reader = std::make_shared<SimControlReader>();
    // A Trash without a folder: every item is refused until a test gives it one.
    std::shared_ptr<SimTrash> trash = std::make_shared<SimTrash>();
    // Every file unsigned until a test signs it.
    std::shared_ptr<SimAuthenticode> authenticode = std::make_shared<SimAuthenticode>();
    // Every installer start succeeds until a test says otherwise.
    std::shared_ptr<SimInstallerLauncher> installer_launcher = std::make_shared<SimInstallerLauncher>();

    [[nodiscard]] Ports ports() const;
};

}  // namespace zelvo::platform
