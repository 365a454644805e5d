#pragma once
// The voice module's read-only views of the audio hardware: the device listing without device
// ids, the default microphone's latency floor, the checks every such answer passes before it
// leaves the backend, the virtual-cable name rule and the 16-bit PCM conversion.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_finite.hpp"
#include "core/json_table.hpp"
#include "modules/voice/audio_device_enumeration.hpp"

namespace zelvo::voice {

using JsonValue = nlohmann::ordered_json;

// The page's forms, their members in ascending key order. A device is written without its id:
// the page never learns it.
constexpr auto json_record(json::For<AudioDeviceInfo>) {
    using json::field;
    using D = AudioDeviceInfo;
    return json::record("VoiceDevice", field("device_type", &D::device_type),
                        field("interface_type", &D::interface_type), field("is_default", &D::is_default),
                        field("manufacturer", &D::manufacturer), field("max_channels", &D::max_channels),
                        field("name", &D::name), field("sample_rates", &D::sample_rates));
}
constexpr auto json_record(json::For<AudioDeviceList>) {
    using json::field;
    return json::record("AudioDeviceList", field("host", &AudioDeviceList::host),
                        field("inputs", &AudioDeviceList::inputs), field("outputs", &AudioDeviceList::outputs));
}

// A millisecond figure that is not finite is null.
constexpr auto json_record(json::For<MicrophoneLatencyFloor>) {
    using json::field;
    using F = MicrophoneLatencyFloor;
    return json::record(
        "VoiceLatencyFloor", field("device", &F::device),
        json::computed<F>("max_buffer_ms",
                          [](const F& floor) { return floor.max_buffer_ms.and_then(json::finite_or_null); }),
        field("max_frames", &F::max_frames),
        json::computed<F>("min_buffer_ms",
                          [](const F& floor) { return floor.min_buffer_ms.and_then(json::finite_or_null); }),
        field("min_frames", &F::min_frames), field("sample_rate", &F::sample_rate));
}

// Fails with the translated refusal when the compact text of `value` holds "http://",
// "https://", "ws://" or "wss://" (case-sensitive).
[[nodiscard]] std::expected<void, std::string> refuse_url_text(const JsonValue& value);

[[nodiscard]] std::expected<AudioDeviceList, std::string> list_voice_devices_blocking(platform::AudioDevices& devices);
[[nodiscard]] std::expected<MicrophoneLatencyFloor, std::string> measure_voice_latency_floor_blocking(
    platform::AudioDevices& devices);

// Whether a display name names a virtual audio cable (VB-Audio, Voicemeeter and the like).
[[nodiscard]] bool is_virtual_cable_name(std::string_view name);

// Little-endian signed 16-bit samples, each / 32767; a trailing odd byte is ignored.
[[nodiscard]] std::vector<float> pcm16_to_f32(std::span<const std::uint8_t> bytes);

}  // namespace zelvo::voice
