#pragma once
// The messages exchanged with the camera engine: their names, and the records in which the
// hub reads the payloads of replies and events.
//
// Every record is read by the same rules: a closed set of keys (any other key refuses the
// record); integers typed by width and never written with a fraction or an exponent (50.0
// is not a u32); null only where a field is optional; a few fields with defaults when
// absent. A record nested in the engine state, and each camera device, may also come as an
// array of its field values in table order, trailing defaulted fields left out. A payload is
// always an object. A refusal says nothing of its cause: callers report it as the
// "control payload" they could not read.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/camera/frame_json.hpp"

namespace zelvo::camera {

namespace message {
// Requests of the hub and the reply each waits for.
inline constexpr std::string_view hello = "hello";
inline constexpr std::string_view hello_ack = "hello_ack";
inline constexpr std::string_view ping = "ping";
inline constexpr std::string_view pong = "pong";
inline constexpr std::string_view update_live = "update_live";
inline constexpr std::string_view live_updated = "live_updated";
inline constexpr std::string_view list_cameras = "list_cameras";
inline constexpr std::string_view cameras = "cameras";
inline constexpr std::string_view effect_command = "effect_command";
inline constexpr std::string_view effect_command_applied = "effect_command_applied";
inline constexpr std::string_view set_interaction = "set_interaction";
inline constexpr std::string_view interaction_updated = "interaction_updated";
inline constexpr std::string_view set_preview_enabled = "set_preview_enabled";
inline constexpr std::string_view preview_enabled_changed = "preview_enabled_changed";
inline constexpr std::string_view start_virtual_camera = "start_virtual_camera";
inline constexpr std::string_view virtual_camera_starting = "virtual_camera_starting";
inline constexpr std::string_view stop = "stop";
inline constexpr std::string_view stopped = "stopped";
inline constexpr std::string_view shutdown = "shutdown";
inline constexpr std::string_view shutting_down = "shutting_down";
// The engine's refusal of any request, and its events.
inline constexpr std::string_view error = "error";
inline constexpr std::string_view state_changed = "state_changed";
inline constexpr std::string_view stats = "stats";
}  // namespace message

// The payload of "hello_ack".
struct WireHelloAck {
    std::string protocol;
    std::uint64_t protocol_major = 0;
    std::uint64_t protocol_minor = 0;
    std::string client_nonce;
    std::string server_nonce;
    std::string session_id;
    std::uint32_t engine_pid = 0;
    std::uint64_t engine_creation_time_100ns = 0;
    std::vector<std::string> capabilities;
    friend bool operator==(const WireHelloAck&, const WireHelloAck&) = default;
};

struct WireRuntimeIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t process_creation_time_100ns = 0;
    std::optional<std::string> session_id;
    friend bool operator==(const WireRuntimeIdentity&, const WireRuntimeIdentity&) = default;
};

struct WireEngineOutput {
    std::string backend;
    std::string device_name;
    friend bool operator==(const WireEngineOutput&, const WireEngineOutput&) = default;
};

struct WireLiveSettings {
    bool mirror = false;
    std::string fit_mode;
    std::uint32_t resource_intensity = 0;
    bool auto_frame = false;
    std::uint32_t face_target_percent = 0;
    bool max_zoom_enabled = false;
    std::uint32_t max_zoom_tenths = 0;
    std::uint32_t manual_zoom_tenths = 0;
    std::int32_t pan_x_percent = 0;
    std::int32_t pan_y_percent = 0;
    std::string background_mode;
    std::uint32_t background_blur_percent = 0;
    std::uint32_t background_person_margin_px = 0;
    bool denoise = false;
    std::uint32_t denoise_strength_percent = 0;
    bool auto_enhance = false;
    std::uint32_t auto_enhance_strength_percent = 0;
    std::int32_t gain_percent = 0;
    std::int32_t brightness_percent = 0;
    std::int32_t contrast_percent = 0;
    std::int32_t shadows_percent = 0;
    std::int32_t saturation_percent = 0;
    std::int32_t warmth_percent = 0;
    std::int32_t tint_percent = 0;
    std::int32_t sharpness_percent = 0;
    bool vignette = false;
    std::uint32_t vignette_strength_percent = 0;
    std::string vignette_style;
    // Defaults when absent.
    std::string face_effect_id = "neutral";
    std::string camera_effect_id = "neutral";
    std::uint32_t face_effect_intensity = 70;
    std::uint32_t camera_effect_intensity = 70;
    std::string effect_preset;
    // Reported by older engines; the hub reads and drops them.
    std::optional<std::string> effect_id;
    std::optional<std::uint32_t> effect_intensity_percent;
    friend bool operator==(const WireLiveSettings&, const WireLiveSettings&) = default;
};

struct WirePreviewState {
    std::uint64_t offered_frames = 0;
    std::uint64_t encoded_frames = 0;
    std::uint64_t dropped_frames = 0;
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
    std::uint64_t max_jpeg_bytes = 0;
    friend bool operator==(const WirePreviewState&, const WirePreviewState&) = default;
};

struct WireEngineStats {
    std::uint64_t capture_fps_milli = 0;
    std::uint64_t output_fps_milli = 0;
    std::uint64_t capture_frames = 0;
    std::uint64_t output_frames = 0;
    std::uint64_t dropped_capture_frames = 0;
    std::uint64_t latency_us = 0;
    std::uint32_t actual_width = 0;
    std::uint32_t actual_height = 0;
    std::uint32_t target_fps = 0;
    friend bool operator==(const WireEngineStats&, const WireEngineStats&) = default;
};

// The engine state's lastError, and the payload of the reply "error": the same record.
struct WireEngineReportedError {
    std::string code;
    std::string user_message;
    bool retryable = false;
    friend bool operator==(const WireEngineReportedError&, const WireEngineReportedError&) = default;
};
using WireEngineError = WireEngineReportedError;

struct WireNegotiationState {
    std::uint32_t requested_width = 0;
    std::uint32_t requested_height = 0;
    std::uint32_t requested_fps = 0;
    std::uint32_t actual_width = 0;
    std::uint32_t actual_height = 0;
    std::uint64_t advertised_fps_milli = 0;
    std::uint64_t measured_fps_milli = 0;
    std::uint32_t output_fps = 0;
    std::string codec;
    friend bool operator==(const WireNegotiationState&, const WireNegotiationState&) = default;
};

struct WireEffectStatus {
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
    std::vector<std::uint32_t> face_box_ten_thousandths;
    std::map<std::string, std::string> dependency_blocks;  // empty when absent
    friend bool operator==(const WireEffectStatus&, const WireEffectStatus&) = default;
};

// The payload of "state_changed" and of the replies that carry the engine's state.
struct WireEngineState {
    std::uint64_t schema_version = 0;
    std::string phase;
    bool sidecar_ready = false;
    std::optional<std::string> session_id;
    WireRuntimeIdentity runtime;
    std::uint64_t generation = 0;
    bool output_active = false;
    WireEngineOutput output;
    std::optional<std::string> selected_camera_id;
    std::optional<WireLiveSettings> live_settings;
    bool preview_enabled = false;
    std::string pipeline_state;
    WirePreviewState preview;
    WireEngineStats stats;
    std::optional<WireEngineReportedError> last_error;
    std::optional<WireNegotiationState> negotiation;
    std::optional<WireEffectStatus> effects;
    friend bool operator==(const WireEngineState&, const WireEngineState&) = default;
};

struct WireCameraDevice {
    std::string camera_id;
    std::string display_name;
    std::string backend;
    friend bool operator==(const WireCameraDevice&, const WireCameraDevice&) = default;
};

// The payload of "cameras".
struct WireCameras {
    std::vector<WireCameraDevice> devices;
    friend bool operator==(const WireCameras&, const WireCameras&) = default;
};

// The payload of the event "error".
struct WireAsyncError {
    std::uint64_t generation = 0;
    std::string code;
    std::string user_message;
    bool retryable = false;
    friend bool operator==(const WireAsyncError&, const WireAsyncError&) = default;
};

// The payload of the event "stats": generation and the nine statistics side by side in one
// flat object.
struct WireStatsEvent {
    std::uint64_t generation = 0;
    WireEngineStats stats;
    friend bool operator==(const WireStatsEvent&, const WireStatsEvent&) = default;
};

// A payload the record's rules refuse. It carries no cause on purpose.
struct PayloadRefused {
    friend bool operator==(const PayloadRefused&, const PayloadRefused&) = default;
};

[[nodiscard]] std::expected<WireHelloAck, PayloadRefused> decode_hello_ack(const JsonObject& payload);
[[nodiscard]] std::expected<WireEngineState, PayloadRefused> decode_engine_state(const JsonObject& payload);
[[nodiscard]] std::expected<WireCameras, PayloadRefused> decode_cameras(const JsonObject& payload);
[[nodiscard]] std::expected<WireEngineError, PayloadRefused> decode_engine_error(const JsonObject& payload);
[[nodiscard]] std::expected<WireAsyncError, PayloadRefused> decode_async_error(const JsonObject& payload);
[[nodiscard]] std::expected<WireStatsEvent, PayloadRefused> decode_stats_event(const JsonObject& payload);

}  // namespace zelvo::camera
