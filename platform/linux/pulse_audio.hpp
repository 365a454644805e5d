#pragma once
// The audio ports over the sound server (PulseAudio, or PipeWire's PulseAudio service). Devices
// are the server's sinks (render) and sources (capture; a sink's monitor source is never
// offered as a microphone), keyed by the server's device names; sessions are its sink inputs.
#include <chrono>
#include <memory>
#include <optional>

namespace zelvo::platform {

class AudioCapture;
class AudioDevices;
class AudioNotificationPort;
class AudioTopologyPort;
class BluetoothInventoryPort;
class RenderEndpoints;
struct Ports;

struct PulseAudioPorts {
    std::shared_ptr<AudioDevices> devices;
    std::shared_ptr<RenderEndpoints> render_endpoints;
    std::shared_ptr<AudioCapture> capture;
    std::shared_ptr<AudioTopologyPort> topology;
    std::shared_ptr<AudioNotificationPort> notifications;
    std::shared_ptr<BluetoothInventoryPort> bluetooth;
};

// The ports, when a sound server answers within `limit`; nothing otherwise.
[[nodiscard]] std::optional<PulseAudioPorts> connect_pulse_audio(std::chrono::milliseconds limit);
// The machine's server at start-up: nothing when none answers, or when ZELVO_SIM_AUDIO_STATE
// asks for the simulated audio system.
[[nodiscard]] std::optional<PulseAudioPorts> machine_sound_server();
// Puts the server's ports in place of the audio ports of `ports`.
void use_sound_server(Ports& ports, PulseAudioPorts server);

[[nodiscard]] std::shared_ptr<AudioDevices> make_pulse_audio_devices();
[[nodiscard]] std::shared_ptr<RenderEndpoints> make_pulse_render_endpoints();
[[nodiscard]] std::shared_ptr<AudioCapture> make_pulse_audio_capture();
[[nodiscard]] std::shared_ptr<AudioTopologyPort> make_pulse_audio_topology();
[[nodiscard]] std::shared_ptr<AudioNotificationPort> make_pulse_audio_notifications();
// BlueZ's audio devices over the system bus; an empty inventory when BlueZ is not there.
[[nodiscard]] std::shared_ptr<BluetoothInventoryPort> make_bluez_inventory();

}  // namespace zelvo::platform
