#include "platform/linux/pulse_audio.hpp"

#include <cstdlib>

#include "platform/backends.hpp"
#include "platform/linux/pulse_client.hpp"

namespace zelvo::platform {

std::optional<PulseAudioPorts> connect_pulse_audio(std::chrono::milliseconds limit) {
    if (!PulseClient::connect("zelvo", limit)) return std::nullopt;
    return PulseAudioPorts{make_pulse_audio_devices(),  make_pulse_render_endpoints(),    make_pulse_audio_capture(),
                           make_pulse_audio_topology(), make_pulse_audio_notifications(), make_bluez_inventory()};
}

std::optional<PulseAudioPorts> machine_sound_server() {
    constexpr std::chrono::seconds limit{2};
    if (std::getenv("ZELVO_SIM_AUDIO_STATE") != nullptr) return std::nullopt;
    // A server is named by PULSE_SERVER or listens in the session's runtime folder; without
    // either there is none to ask (and the client library would complain on stderr).
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!set("PULSE_SERVER") && !set("XDG_RUNTIME_DIR")) return std::nullopt;
    return connect_pulse_audio(limit);
}

void use_sound_server(Ports& ports, PulseAudioPorts server) {
    ports.audio_devices = std::move(server.devices);
    ports.render_endpoints = std::move(server.render_endpoints);
    ports.audio_capture = std::move(server.capture);
    ports.audio_topology = std::move(server.topology);
    ports.audio_notifications = std::move(server.notifications);
    ports.bluetooth = std::move(server.bluetooth);
}

}  // namespace zelvo::platform
