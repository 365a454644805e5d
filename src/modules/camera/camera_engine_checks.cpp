#include "modules/camera/camera_engine_checks.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/result.hpp"
#include "modules/camera/camera_engine_helpers.hpp"
#include "modules/camera/effect_catalogue.hpp"
#include "modules/camera/frame_protocol.hpp"

namespace zelvo::camera {

const std::array<std::string_view, 9> required_capabilities{
    "nativeVirtualCamera",       "previewJpegAttachment", "listCameras",       "typedLiveUpdate", "imageAdjustmentsV1",
    "previewPairJpegAttachment", "effectSlots",           "effectInteraction", "effectCommands",
};

namespace {

using engine_error::IncompatibleEngineProtocol;
using engine_error::InvalidHandshake;
using engine_error::InvalidResponse;

constexpr std::uint64_t expected_protocol_major = 1;
constexpr std::uint64_t expected_protocol_minor = 4;

constexpr std::array<std::pair<std::string_view, EnginePhase>, 7> engine_phases{{
    {"waitingForHello", EnginePhase::WaitingForHello},
    {"stopped", EnginePhase::Stopped},
    {"starting", EnginePhase::Starting},
    {"running", EnginePhase::Running},
    {"stopping", EnginePhase::Stopping},
    {"failed", EnginePhase::Failed},
    {"shuttingDown", EnginePhase::ShuttingDown},
}};

constexpr std::array<std::string_view, 10> pipeline_states{
    "idle",      "live",        "error",          "checking",       "stopping",
    "no_driver", "negotiating", "testing_output", "testing_camera", "opening_output",
};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 16 to 64 ASCII letters, digits, '_' or '-'.
bool is_engine_identifier(std::string_view text) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    return text.size() >= 16 && text.size() <= 64 && std::ranges::all_of(text, allowed);
}

std::string version_text(std::string_view protocol, std::uint64_t major, std::uint64_t minor) {
    return fmt::format("{} (maior {}, menor {})", protocol, major, minor);
}

bool has_exactly_required_capabilities(const std::vector<std::string>& capabilities) {
    const auto required = [](std::string_view name) {
        return std::ranges::find(required_capabilities, name) != required_capabilities.end();
    };
    const auto announced = [&](std::string_view name) {
        return std::ranges::find(capabilities, name) != capabilities.end();
    };
    return std::ranges::all_of(capabilities, required) && std::ranges::all_of(required_capabilities, announced);
}

std::optional<EnginePhase> phase_named(std::string_view text) {
    for (const auto& [name, phase] : engine_phases) {
        if (name == text) return phase;
    }
    return std::nullopt;
}

bool meets_contract(const WireEngineState& state) {
    return state.schema_version == 1 && state.preview.max_width == 960 && state.preview.max_height == 540 &&
           state.preview.max_jpeg_bytes == 1048576;
}

bool is_consistent(const WireEngineState& state) {
    const bool known_pipeline = std::ranges::find(pipeline_states, state.pipeline_state) != pipeline_states.end();
    const bool our_output = state.output.backend == "native" && state.output.device_name == "ZelvoCam Virtual Camera";
    const bool output_live = !state.output_active || (state.phase == "running" && state.pipeline_state == "live");
    const bool camera_id = !state.selected_camera_id || is_camera_id(*state.selected_camera_id);
    return known_pipeline && our_output && output_live && camera_id;
}

bool is_face_box(const std::vector<std::uint32_t>& box) {
    if (box.size() != 4 || std::ranges::any_of(box, [](std::uint32_t value) { return value > 10000; })) return false;
    const bool empty = std::ranges::all_of(box, [](std::uint32_t value) { return value == 0; });
    return empty || (box[0] < box[2] && box[1] < box[3]);
}

template <class T, class Check>
std::expected<std::optional<T>, CameraEngineError> check_optional(auto&& value, Check check) {
    if (!value) return std::optional<T>();
    return std::optional<T>(TRY(check(std::move(*value))));
}

}  // namespace

bool is_camera_id(std::string_view id) {
    constexpr std::string_view prefix = "camera-";
    return id.size() == prefix.size() + 24 && id.starts_with(prefix) &&
           std::ranges::all_of(id.substr(prefix.size()), is_lower_hex);
}

std::expected<void, CameraEngineError> check_hello_ack(const WireHelloAck& ack, std::string_view client_nonce,
                                                       std::uint32_t engine_pid,
                                                       std::uint64_t engine_creation_time_100ns) {
    if (ack.protocol != control_protocol || ack.protocol_major != expected_protocol_major ||
        ack.protocol_minor != expected_protocol_minor)
        return std::unexpected(IncompatibleEngineProtocol{
            version_text(control_protocol, expected_protocol_major, expected_protocol_minor),
            version_text(shorten_text(ack.protocol), ack.protocol_major, ack.protocol_minor)});
    if (ack.client_nonce != client_nonce) return std::unexpected(InvalidHandshake{"client nonce"});
    if (!is_engine_identifier(ack.server_nonce) || !is_engine_identifier(ack.session_id))
        return std::unexpected(InvalidHandshake{"server identity"});
    if (ack.engine_pid != engine_pid || ack.engine_creation_time_100ns != engine_creation_time_100ns)
        return std::unexpected(InvalidHandshake{"engine identity"});
    if (!has_exactly_required_capabilities(ack.capabilities)) return std::unexpected(InvalidHandshake{"capabilities"});
    return {};
}

std::expected<CheckedEngineState, CameraEngineError> parse_engine_state(const JsonObject& payload) {
    auto wire = decode_engine_state(payload);
    if (!wire) return std::unexpected(InvalidResponse{"control payload"});
    if (!meets_contract(*wire)) return std::unexpected(InvalidResponse{"engine state"});
    const auto phase = phase_named(wire->phase);
    if (!phase) return std::unexpected(InvalidResponse{"engine phase"});
    if (!is_consistent(*wire)) return std::unexpected(InvalidResponse{"engine state semantics"});

    auto live_settings = TRY(check_optional<LiveSettings>(
        wire->live_settings, [](WireLiveSettings settings) { return convert_engine_live_settings(settings); }));
    auto last_error = TRY(check_optional<CheckedEngineError>(wire->last_error, [](WireEngineReportedError error) {
        return check_engine_error(std::move(error.code), std::move(error.user_message), error.retryable);
    }));
    auto negotiation = TRY(check_optional<WireNegotiationState>(wire->negotiation, check_negotiation));
    auto effects = TRY(check_optional<CheckedEffectStatus>(wire->effects, check_effect_status));

    return CheckedEngineState{
        .schema_version = wire->schema_version,
        .phase = *phase,
        .sidecar_ready = wire->sidecar_ready,
        .session_id = std::move(wire->session_id),
        .runtime = std::move(wire->runtime),
        .generation = wire->generation,
        .output_active = wire->output_active,
        .output = std::move(wire->output),
        .selected_camera_id = std::move(wire->selected_camera_id),
        .live_settings = std::move(live_settings),
        .preview_enabled = wire->preview_enabled,
        .pipeline_state = std::move(wire->pipeline_state),
        .preview = wire->preview,
        .stats = wire->stats,
        .last_error = std::move(last_error),
        .negotiation = std::move(negotiation),
        .effects = std::move(effects),
    };
}

std::expected<CheckedEngineError, CameraEngineError> check_engine_error(std::string code, std::string user_message,
                                                                        bool retryable) {
    if (code.empty() || code.size() > 64 || user_message.empty() || user_message.size() > 512)
        return std::unexpected(InvalidResponse{"engine error"});
    return CheckedEngineError{std::move(code), std::move(user_message), retryable};
}

std::expected<WireNegotiationState, CameraEngineError> check_negotiation(WireNegotiationState state) {
    const bool sizes = state.requested_width <= 3840 && state.actual_width <= 3840 && state.requested_height <= 2160 &&
                       state.actual_height <= 2160;
    const bool rates = state.requested_fps <= 120 && state.output_fps <= 120;
    if (!sizes || !rates || state.codec.size() > 32) return std::unexpected(InvalidResponse{"negotiation"});
    return state;
}

std::expected<CheckedEffectStatus, CameraEngineError> check_effect_status(WireEffectStatus status) {
    TRY_VOID(check_face_effect_id(status.face_effect_id));
    TRY_VOID(check_camera_effect_id(status.camera_effect_id));
    if (!is_face_box(status.face_box_ten_thousandths)) return std::unexpected(InvalidResponse{"effect face box"});
    const auto& box = status.face_box_ten_thousandths;
    return CheckedEffectStatus{
        .face_effect_id = std::move(status.face_effect_id),
        .camera_effect_id = std::move(status.camera_effect_id),
        .face_unavailable = std::move(status.face_unavailable),
        .camera_unavailable = std::move(status.camera_unavailable),
        .combination_refused = std::move(status.combination_refused),
        .face_variant = status.face_variant,
        .camera_variant = status.camera_variant,
        .animation_paused = status.animation_paused,
        .history_bytes = status.history_bytes,
        .last_microseconds = status.last_microseconds,
        .face_box_ten_thousandths = {box[0], box[1], box[2], box[3]},
        .dependency_blocks = std::move(status.dependency_blocks),
    };
}

}  // namespace zelvo::camera
