#pragma once
// What the engine sends is not taken on trust: the handshake answer, every engine state,
// engine errors, the negotiation and the effect status pass these checks first. Each check
// is a pure function, stops at its first failure and keeps nothing of a refused value.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "modules/camera/camera_engine_error.hpp"
#include "modules/camera/camera_engine_messages.hpp"
#include "modules/camera/frame_json.hpp"
#include "modules/camera/live_settings.hpp"

namespace zelvo::camera {

// The features an engine must announce, all of them and no other.
extern const std::array<std::string_view, 9> required_capabilities;

// The engine's own phase, from the state's phase text (exact, case-sensitive).
enum class EnginePhase : std::uint8_t { WaitingForHello, Stopped, Starting, Running, Stopping, Failed, ShuttingDown };

// "camera-" and 24 lowercase hexadecimal digits.
[[nodiscard]] bool is_camera_id(std::string_view id);

// In order: protocol "zelvocam-control/1.4" at version 1.4 (IncompatibleEngineProtocol),
// the client nonce sent in hello, the server nonce and the session id (16 to 64 of
// [A-Za-z0-9_-]), the pid and creation time of the process the hub started, exactly the
// nine capabilities (repetitions and order aside). Failures: InvalidHandshake with "client
// nonce", "server identity", "engine identity" or "capabilities".
[[nodiscard]] std::expected<void, CameraEngineError> check_hello_ack(const WireHelloAck& ack,
                                                                     std::string_view client_nonce,
                                                                     std::uint32_t engine_pid,
                                                                     std::uint64_t engine_creation_time_100ns);

struct CheckedEngineError {
    std::string code;          // 1..64 bytes
    std::string user_message;  // 1..512 bytes
    bool retryable = false;
    friend bool operator==(const CheckedEngineError&, const CheckedEngineError&) = default;
};

struct CheckedEffectStatus {
    std::string face_effect_id;
    std::string camera_effect_id;
    std::string face_unavailable;
    std::string camera_unavailable;
    std::string combination_refused;
    std::uint32_t face_variant = 0;
    std::uint32_t camera_variant = 0;
    bool animation_paused = false;
    std::uint64_t history_bytes = 0;
    std::uint64_t last_microseconds = 0;
    std::array<std::uint32_t, 4> face_box_ten_thousandths{};  // left, top, right, bottom; all 0: no face
    std::map<std::string, std::string> dependency_blocks;
    friend bool operator==(const CheckedEffectStatus&, const CheckedEffectStatus&) = default;
};

// An engine state the hub accepts. Whether it is newer than the last one and belongs to the
// running engine is for the client to decide.
struct CheckedEngineState {
    std::uint64_t schema_version = 0;
    EnginePhase phase = EnginePhase::WaitingForHello;
    bool sidecar_ready = false;
    std::optional<std::string> session_id;
    WireRuntimeIdentity runtime;
    std::uint64_t generation = 0;
    bool output_active = false;
    WireEngineOutput output;
    std::optional<std::string> selected_camera_id;
    std::optional<LiveSettings> live_settings;
    bool preview_enabled = false;
    std::string pipeline_state;
    WirePreviewState preview;
    WireEngineStats stats;
    std::optional<CheckedEngineError> last_error;
    std::optional<WireNegotiationState> negotiation;
    std::optional<CheckedEffectStatus> effects;
    friend bool operator==(const CheckedEngineState&, const CheckedEngineState&) = default;
};

// Reads and checks a state payload, in order: the record ("control payload"), the fixed
// contract ("engine state"), the phase ("engine phase"), the pipeline, output and camera
// id ("engine state semantics"), then live settings, last error, negotiation and effects
// by their own checks.
[[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> parse_engine_state(const JsonObject& payload);

// Code of 1 to 64 bytes and message of 1 to 512; else InvalidResponse "engine error".
[[nodiscard]] std::expected<CheckedEngineError, CameraEngineError> check_engine_error(std::string code,
                                                                                      std::string user_message,
                                                                                      bool retryable);
// Sizes up to 3840 x 2160, rates up to 120, a codec name of at most 32 bytes; else
// InvalidResponse "negotiation".
[[nodiscard]] std::expected<WireNegotiationState, CameraEngineError> check_negotiation(WireNegotiationState state);
// Both effect ids in their slots (refused, not replaced), then a face box of four numbers
// up to 10000, all zero or left < right and top < bottom ("effect face box").
[[nodiscard]] std::expected<CheckedEffectStatus, CameraEngineError> check_effect_status(WireEffectStatus status);

}  // namespace zelvo::camera
