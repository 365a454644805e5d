/*
 * Builds the voice runtime's error records, renders them as text and checks device identifiers.
 * Both name tables are indexed directly by the numeric value of an error code, so their order is
 * tied to the enums in the header.
 */
#include "modules/voice/runtime_errors.hpp"

#include <array>

#include <fmt/format.h>

#include "core/text.hpp"

namespace zelvo::voice {
namespace {

// Entries follow MultiRouteErrorCode: LeaseAcquireFailed has value 4 and finds its name at index
// 4. A new enumerator needs its name at the same position, since the lookup has no range check.
constexpr std::array<std::string_view, 13> multiroute_code_names = {
    "InvalidProfile",           "RouteNotConfigured", "RouteAlreadyActive",        "RouteActive",
    "LeaseAcquireFailed",       "LeaseReleaseFailed", "ProducerEnumerationFailed", "ProducerStartFailed",
    "ProducerIdentityMismatch", "ProducerStopFailed", "DspLaneStartFailed",        "DspLaneStopFailed",
    "AudioBusUnavailable",
};

// Same rule for VoiceRuntimeErrorCode: MonitorFailed is 6 and reads "monitor_failed".
constexpr std::array<std::string_view, 12> runtime_code_names = {
    "invalid_device_id",
    "already_running",
    "not_running",
    "native_adapter_unavailable",
    "backend_start_failed",
    "backend_stop_failed",
    "monitor_failed",
    "virtual_microphone_unavailable",
    "virtual_microphone_already_running",
    "virtual_microphone_start_failed",
    "virtual_microphone_stop_failed",
    "audio_bus_unavailable",
};

constexpr std::string_view invalid_device_id_text = "device id is empty, too long, or contains a NUL byte";

}  // namespace

std::string cut_runtime_message(std::string text) {
    // The limit counts characters but resize() counts bytes: 600 two-byte characters shrink from
    // 1200 bytes to 1024, which is 512 whole characters.
    text.resize(truncate_to_characters(text, runtime_message_limit).size());
    return text;
}

MultiRouteError MultiRouteError::make(MultiRouteErrorCode code, std::string message) {
    return MultiRouteError{cut_runtime_message(std::move(message)), code};
}

std::string describe(const MultiRouteError& error) {
    return fmt::format("MultiRouteError {{ message: \"{}\", code: {} }}", error.message,
                       multiroute_code_names[static_cast<std::size_t>(error.code)]);
}

std::string_view code_name(VoiceRuntimeErrorCode code) { return runtime_code_names[static_cast<std::size_t>(code)]; }

std::string VoiceRuntimeError::display() const { return fmt::format("{}: {}", code_name(code), message); }

std::expected<NativeDeviceId, VoiceRuntimeError> NativeDeviceId::create(std::string id) {
    // Trimming serves only the blank test. The length includes outer spaces, so 1020 letters and 5
    // spaces make 1025 bytes and are refused.
    if (trim_unicode_whitespace(id).empty() || id.size() > max_bytes || id.find('\0') != std::string::npos)
        return std::unexpected(
            VoiceRuntimeError{std::string(invalid_device_id_text), VoiceRuntimeErrorCode::InvalidDeviceId});
    return NativeDeviceId(std::move(id));
}

}  // namespace zelvo::voice
