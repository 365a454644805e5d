#include "platform/sim/sim_backends.hpp"

#include "platform/linux/linux_sound_settings.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/sim_audio_devices.hpp"

namespace zelvo::platform {

Ports SimPlatform::ports() const {
    std::shared_ptr<KnownFolders> folders(new XdgKnownFolders(*environment),
                                          [held = environment](KnownFolders* owned) { delete owned; });
    return Ports{
        .environment = environment,
        .known_folders = std::move(folders),
        .launcher = launcher,
        .registry = registry,
        .display = display,
        .audio_devices = std::make_shared<SimAudioDevices>(audio),
        .render_endpoints = audio->render_endpoints(),
        .audio_capture = audio->audio_capture(),
        .audio_topology = audio->topology_port(),
        .bluetooth = audio->bluetooth_port(),
        .audio_notifications = notifications,
        .windows = windows,
        .hotkeys = hotkeys,
        .wayland_session = std::nullopt,  // the simulated desktop is no Wayland session
        // The desktop's panel, started through the scripted launcher.
        .sound_settings = sound_settings_over(launcher, environment),
        .single_instance = nullptr,  // simulated hubs live side by side in tests
        .dialogs = nullptr,          // zelvo-invoke hands its host scripted ones
        .clipboard = nullptr,
        .data_protection = data_protection,
        .session_events = session_events,
        .notifications = desktop_notifications,
        .screen_awake = nullptr,  // no session keeps a simulated screen awake
        .window_gate = window_gate,
        .control_reader = control_reader,
        .trash = trash,
        .authenticode = authenticode,
        .installer_launcher = installer_launcher,
    };
}

}  // namespace zelvo::platform
