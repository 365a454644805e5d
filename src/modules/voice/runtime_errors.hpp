#pragma once
// The voice runtime's error records and the checked device identifier of an audio endpoint.
// Runtime messages are cut to their first 512 characters (Unicode scalar values).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelvo::voice {

inline constexpr std::size_t runtime_message_limit = 512;

// The first 512 characters of `text`.
[[nodiscard]] std::string cut_runtime_message(std::string text);

enum class MultiRouteErrorCode : std::uint8_t {
    InvalidProfile,
    RouteNotConfigured,
    RouteAlreadyActive,
    RouteActive,
    LeaseAcquireFailed,
    LeaseReleaseFailed,
    ProducerEnumerationFailed,
    ProducerStartFailed,
    ProducerIdentityMismatch,
    ProducerStopFailed,
    DspLaneStartFailed,
    DspLaneStopFailed,
    AudioBusUnavailable,
};

struct MultiRouteError {
    std::string message;  // at most 512 characters
    MultiRouteErrorCode code = MultiRouteErrorCode::InvalidProfile;

    // Cuts the message.
    [[nodiscard]] static MultiRouteError make(MultiRouteErrorCode code, std::string message);
    friend bool operator==(const MultiRouteError&, const MultiRouteError&) = default;
};

// "MultiRouteError { message: \"...\", code: Name }", for logs and test output.
[[nodiscard]] std::string describe(const MultiRouteError& error);

template <class T = void>
using MultiRouteResult = std::expected<T, MultiRouteError>;

enum class VoiceRuntimeErrorCode : std::uint8_t {
    InvalidDeviceId,
    AlreadyRunning,
    NotRunning,
    NativeAdapterUnavailable,
    BackendStartFailed,
    BackendStopFailed,
    MonitorFailed,
    VirtualMicrophoneUnavailable,
    VirtualMicrophoneAlreadyRunning,
    VirtualMicrophoneStartFailed,
    VirtualMicrophoneStopFailed,
    AudioBusUnavailable,
};

struct VoiceRuntimeError {
    std::string message;
    VoiceRuntimeErrorCode code = VoiceRuntimeErrorCode::InvalidDeviceId;
    // "invalid_device_id: device id is empty, ..."
    [[nodiscard]] std::string display() const;
    friend bool operator==(const VoiceRuntimeError&, const VoiceRuntimeError&) = default;
};

[[nodiscard]] std::string_view code_name(VoiceRuntimeErrorCode code);

// An endpoint's device identifier exactly as the enumeration spells it: not blank once
// trimmed of Unicode white space, at most 1024 bytes untrimmed, no NUL byte. Kept untrimmed.
class NativeDeviceId {
public:
    static constexpr std::size_t max_bytes = 1024;
    [[nodiscard]] static std::expected<NativeDeviceId, VoiceRuntimeError> create(std::string id);
    [[nodiscard]] const std::string& text() const { return id_; }
    friend bool operator==(const NativeDeviceId&, const NativeDeviceId&) = default;

private:
    explicit NativeDeviceId(std::string id) : id_(std::move(id)) {}
    std::string id_;
};

}  // namespace zelvo::voice
