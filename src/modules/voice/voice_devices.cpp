/*
 * Lists devices and measures the default microphone for the page, passing each answer through
 * refuse_url_text before returning it. The cable-name test and the PCM conversion are independent
 * helpers without shared state.
 */
#include "modules/voice/voice_devices.hpp"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

constexpr std::array<std::string_view, 4> web_markers = {"http://", "https://", "ws://", "wss://"};
// Kept in lower case, because the name is lowered before the search.
constexpr std::array<std::string_view, 6> cable_markers = {
    "cable input", "vb-audio", "voicemeeter", "virtual cable", "virtual audio cable", "virtual mic"};

}  // namespace

std::expected<void, std::string> refuse_url_text(const JsonValue& value) {
    // Searching the written text covers nested fields as well, without naming them.
    const std::string text = json::write_lossy(value);
    for (std::string_view marker : web_markers)
        if (text.find(marker) != std::string::npos)
            return std::unexpected(i18n::translate("backend.voiceRuntime.voiceEngineReturnedField"));
    return {};
}

std::expected<AudioDeviceList, std::string> list_voice_devices_blocking(platform::AudioDevices& devices) {
    auto list = TRY(enumerate_audio_devices(devices));
    // The check sees the page's JSON form, so a device id, which that form omits, cannot cause a
    // refusal.
    TRY_VOID(refuse_url_text(json::to_value(list)));
    return list;
}

std::expected<MicrophoneLatencyFloor, std::string> measure_voice_latency_floor_blocking(
    platform::AudioDevices& devices) {
    auto floor = TRY(default_microphone_config(devices));
    TRY_VOID(refuse_url_text(json::to_value(floor)));
    return floor;
}

bool is_virtual_cable_name(std::string_view name) {
    std::string lower(name);
    // Only ASCII letters change; the bytes of other UTF-8 characters stay as they are.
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
        // Bytes 00 80 form 0x8000, which the signed cast reads as -32768, giving about -1.00003;
        // FF 7F gives exactly 1.0.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        samples.push_back(static_cast<float>(value / 32767.0));
    }
    return samples;
}

}  // namespace zelvo::voice
