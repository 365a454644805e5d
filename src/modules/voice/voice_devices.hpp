#pragma once
// The voice module's read-only views of the audio hardware: the device listing without device
// ids, the default microphone's latency floor, the checks every such answer passes before it
// leaves the backend, the virtual-cable name rule and the 16-bit PCM conversion.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "modules/voice/audio_device_enumeration.hpp"

namespace zelvo::voice {

using JsonValue = nlohmann::ordered_json;

// The records as JSON objects, their members in ascending key order; a non-finite
// millisecond figure is null.
[[nodiscard]] JsonValue to_json(const AudioDeviceList& list);
[[nodiscard]] JsonValue to_json(const MicrophoneLatencyFloor& floor);

// Removes "id" from every object in the "inputs" and "outputs" arrays of a device list.
void strip_device_ids(JsonValue& value);
// The value, or the translated refusal when its compact text holds "http://", "https://",
// "ws://" or "wss://" (case-sensitive).
[[nodiscard]] std::expected<JsonValue, std::string> refuse_url_text(JsonValue value);

[[nodiscard]] std::expected<JsonValue, std::string> list_voice_devices_blocking(platform::AudioDevices& devices);
[[nodiscard]] std::expected<JsonValue, std::string> measure_voice_latency_floor_blocking(
    platform::AudioDevices& devices);

// Whether a display name names a virtual audio cable (VB-Audio, Voicemeeter and the like).
[[nodiscard]] bool is_virtual_cable_name(std::string_view name);

// Little-endian signed 16-bit samples, each / 32767; a trailing odd byte is ignored.
[[nodiscard]] std::vector<float> pcm16_to_f32(std::span<const std::uint8_t> bytes);

}  // namespace zelvo::voice
