#include "platform/backends.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/build_info.hpp"
#include "core/text.hpp"
#include "platform/linux/atspi_control_reader.hpp"
#include "platform/linux/desktop_backends.hpp"
#include "platform/linux/freedesktop_notifications.hpp"
#include "platform/linux/key_file_data_protection.hpp"
#include "platform/linux/linux_environment.hpp"
#include "platform/linux/linux_installer_launcher.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/linux/linux_sound_settings.hpp"
#include "platform/linux/logind_session_events.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/session_screen_awake.hpp"
#include "platform/linux/settings_windows.hpp"
#include "platform/linux/unix_socket_single_instance.hpp"
#include "platform/linux/wl_clipboard.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/sim/sim_audio_devices.hpp"
#include "platform/sim/sim_audio_notifications.hpp"
#include "platform/sim/sim_authenticode.hpp"
#include "platform/trash.hpp"

namespace zelvo::platform {

std::shared_ptr<AudioTopologyPort> make_audio_topology() {
    if (auto server = machine_sound_server()) return std::move(server->topology);
    if (std::getenv("ZELVO_SIM_AUDIO_STATE") == nullptr) return nullptr;
    return SimAudioSystem::from_environment()->topology_port();
}

namespace {

// Authenticode has no Linux counterpart: its table model knows no signer. The test tree alone
// lets ZELVO_TEST_AUTHENTICODE_SIGNED list the files its hubs (the window's and zelvo-invoke's)
// take as signed, one "<SHA-256 hex of the file>=<signer subject>" a line, so a game's
// publisher check can pass there; a release build reads no such variable.
std::shared_ptr<SimAuthenticode> make_authenticode([[maybe_unused]] const EnvironmentLookup& lookup) {
    auto authenticode = std::make_shared<SimAuthenticode>();
#ifdef ZELVO_PLATFORM_TEST_SIGNERS
    const auto listed = lookup("ZELVO_TEST_AUTHENTICODE_SIGNED");
    if (!listed) return authenticode;
    std::string_view rest = *listed;
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (auto subject = utf8_to_utf16(line.substr(equals + 1)))
            authenticode->sign(std::string(line.substr(0, equals)), {.subject = std::move(*subject)});
    }
#endif
    return authenticode;
}

}  // namespace

Ports make_platform() {
    auto environment = std::make_shared<LinuxEnvironment>();
    // The folders read the environment they were given: their deleter keeps it alive.
    std::shared_ptr<KnownFolders> folders(new XdgKnownFolders(*environment),
                                          [environment](KnownFolders* owned) { delete owned; });
    const EnvironmentLookup lookup = [&environment](std::string_view name) { return environment->get(name); };
    auto desktop = desktop_backends(lookup);
    auto audio = SimAudioSystem::from_environment();
    auto launcher = std::make_shared<LinuxProcessLauncher>();
    auto settings_windows =
        std::make_shared<LinuxWindowGate>(desktop.windows, environment->get("XDG_CURRENT_DESKTOP").value_or(""));
    auto settings_controls = std::make_shared<AtspiControlReader>(desktop.windows);
    // A compositor that lets a program without a window watch the clipboard has it read
    // through wl-clipboard; elsewhere the window host's.
    auto clipboard = data_control_clipboard(*environment, launcher, desktop.windows);
    std::shared_ptr<SingleInstance> single_instance;
    if (auto runtime = folders->runtime_folder())
        single_instance = std::make_shared<UnixSocketSingleInstance>(*runtime, std::string(build_info::application_id));
    Ports ports{
        .environment = environment,
        .known_folders = folders,
        .launcher = launcher,
        .registry = std::make_shared<FileRegistry>(registry_root_from_environment(lookup)),
        .display = std::move(desktop.display),
        .audio_devices = std::make_shared<SimAudioDevices>(audio),
        .render_endpoints = audio->render_endpoints(),
        .audio_capture = audio->audio_capture(),
        .audio_topology = audio->topology_port(),
        .bluetooth = audio->bluetooth_port(),
        .audio_notifications = std::make_shared<SimAudioNotifications>(audio),
        .windows = std::move(desktop.windows),
        .hotkeys = std::move(desktop.hotkeys),
        .wayland_session = std::move(desktop.wayland_session),
        .sound_settings = sound_settings_over(launcher, environment),
        .single_instance = std::move(single_instance),
        .dialogs = nullptr,                 // the window host shows the system's
        .clipboard = std::move(clipboard),  // none: zelvo takes the window host's
        .data_protection = std::make_shared<KeyFileDataProtection>(user_key_file(lookup)),
        .session_events = std::make_shared<LogindSessionEvents>(environment->get("XDG_SESSION_ID").value_or("auto")),
        .notifications = make_freedesktop_notifications(),
        .screen_awake = make_session_screen_awake(),
        .window_gate = std::move(settings_windows),
        .control_reader = std::move(settings_controls),
        .trash = make_freedesktop_trash(),
        .authenticode = make_authenticode(lookup),
        .installer_launcher = std::make_shared<LinuxInstallerLauncher>(),
    };
    if (auto server = machine_sound_server()) use_sound_server(ports, std::move(*server));
    return ports;
}

}  // namespace zelvo::platform
