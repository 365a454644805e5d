#include "modules/voice/voice_devices.hpp"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

constexpr std::array<std::string_view, 4> web_markers = {"http://", "https://", "ws://", "wss://"};
constexpr std::array<std::string_view, 6> cable_markers = {"cable input",   "vb-audio",           "voicemeeter",
                                                            "virtual cable", "virtual audio cable", "virtual mic"};

template <class T>
JsonValue or_null(const std::optional<T>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue milliseconds(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue device_json(const AudioDeviceInfo& device) {
    JsonValue out = JsonValue::object();
    out["device_type"] = device.device_type;
    out["id"] = or_null(device.id);
    out["interface_type"] = device.interface_type;
    out["is_default"] = device.is_default;
    out["manufacturer"] = or_null(device.manufacturer);
    out["max_channels"] = device.max_channels;
    out["name"] = device.name;
    out["sample_rates"] = device.sample_rates;
    return out;
}

JsonValue devices_json(const std::vector<AudioDeviceInfo>& devices) {
    JsonValue out = JsonValue::array();
    for (const AudioDeviceInfo& device : devices) out.push_back(device_json(device));
    return out;
}

}  // namespace

JsonValue to_json(const AudioDeviceList& list) {
    JsonValue out = JsonValue::object();
    out["host"] = list.host;
    out["inputs"] = devices_json(list.inputs);
    out["outputs"] = devices_json(list.outputs);
    return out;
}

JsonValue to_json(const MicrophoneLatencyFloor& floor) {
    JsonValue out = JsonValue::object();
    out["device"] = floor.device;
    out["max_buffer_ms"] = milliseconds(floor.max_buffer_ms);
    out["max_frames"] = or_null(floor.max_frames);
    out["min_buffer_ms"] = milliseconds(floor.min_buffer_ms);
    out["min_frames"] = or_null(floor.min_frames);
    out["sample_rate"] = floor.sample_rate;
    return out;
}

void strip_device_ids(JsonValue& value) {
    if (!value.is_object()) return;
    for (const char* direction : {"inputs", "outputs"}) {
        const auto found = value.find(direction);
        if (found == value.end() || !found->is_array()) continue;
        for (JsonValue& element : *found)
            if (element.is_object()) element.erase("id");
    }
}

std::expected<JsonValue, std::string> refuse_url_text(JsonValue value) {
    const std::string text = json::write_lossy(value);
    for (std::string_view marker : web_markers)
        if (text.find(marker) != std::string::npos)
            return std::unexpected(i18n::translate("backend.voiceRuntime.voiceEngineReturnedField"));
    return value;
}

std::expected<JsonValue, std::string> list_voice_devices_blocking(platform::AudioDevices& devices) {
    auto list = enumerate_audio_devices(devices);
    if (!list) return std::unexpected(list.error());
    JsonValue value = to_json(*list);
    strip_device_ids(value);
    return refuse_url_text(std::move(value));
}

std::expected<JsonValue, std::string> measure_voice_latency_floor_blocking(platform::AudioDevices& devices) {
    auto floor = default_microphone_config(devices);
    if (!floor) return std::unexpected(floor.error());
    return refuse_url_text(to_json(*floor));
}

bool is_virtual_cable_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view marker : cable_markers)
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

std::vector<float> pcm16_to_f32(std::span<const std::uint8_t> bytes) {
    std::vector<float> samples;
    samples.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        samples.push_back(static_cast<float>(value / 32767.0));
    }
    return samples;
}

}  // namespace zelvo::voice
