#include "platform/backends.hpp"

#include <cstdlib>

#include "platform/linux/desktop_backends.hpp"
#include "platform/linux/linux_environment.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/sim/sim_audio_devices.hpp"
#include "platform/sim/sim_audio_notifications.hpp"

namespace zelvo::platform {

std::shared_ptr<AudioTopologyPort> make_audio_topology() {
    if (auto server = machine_sound_server()) return std::move(server->topology);
    if (std::getenv("ZELVO_SIM_AUDIO_STATE") == nullptr) return nullptr;
    return SimAudioSystem::from_environment()->topology_port();
}

Ports make_platform() {
    auto environment = std::make_shared<LinuxEnvironment>();
    // The folders read the environment they were given: their deleter keeps it alive.
    std::shared_ptr<KnownFolders> folders(new XdgKnownFolders(*environment),
                                          [environment](KnownFolders* owned) { delete owned; });
    const EnvironmentLookup lookup = [&environment](std::string_view name) { return environment->get(name); };
    auto registry = std::make_shared<FileRegistry>(registry_root_from_environment(lookup));
    auto desktop = desktop_backends(lookup);
    auto audio = SimAudioSystem::from_environment();
    Ports ports{std::move(environment), std::move(folders), std::make_shared<LinuxProcessLauncher>(),
                std::move(registry), std::move(desktop.display), std::make_shared<SimAudioDevices>(audio),
                audio->render_endpoints(), audio->audio_capture(),
                audio->topology_port(), audio->bluetooth_port(), std::make_shared<SimAudioNotifications>(audio),
                std::move(desktop.windows), std::move(desktop.hotkeys)};
    if (auto server = machine_sound_server()) use_sound_server(ports, std::move(*server));
    return ports;
}

}  // namespace zelvo::platform
