/*
 * Turns the JSON objects received from the engine into typed records, driven by one table of
 * fields per record. A decode function calls decode_payload, which unpacks the record's table and
 * hands each member to the read_value overload for its C++ type; nested records, lists and
 * optionals recurse through the same overloads. Failure travels up as a plain false and becomes
 * PayloadRefused only at the top, so one bad value deep inside refuses the whole payload. The
 * readers keep no state between calls. Keys, requiredness and array order come from the tables,
 * while null and number ranges follow from the member types.
 */
#include "modules/camera/camera_engine_messages.hpp"

#include <cstddef>
#include <limits>
#include <tuple>
#include <type_traits>

namespace zelvo::camera {
namespace {

// ---- The record reader: each record is described once by its table of fields. ----

template <class T>
struct For {};

// `defaulted`: the field may be absent (or left out of the array form) and then keeps the
// value its member is initialised with. An optional field that is not defaulted may be
// absent from an object, but needs its element (null allowed) in the array form.
template <class T, class M>
struct Field {
    std::string_view key;
    // A pointer to member: the table names where a value goes without holding a record, and
    // out.*member reaches it in the record being filled.
    M T::*member;
    bool defaulted = false;
};

// T and M are deduced from the member pointer, so the member's declared type alone decides which
// read_value overload runs.
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
    return {key, member, false};
}
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
    return {key, member, true};
}

// Consulted only for a key absent from an object; null is handled by the optional overload of
// read_value.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// True for a type that has a wire_fields table. The tables stand further down and are found
// through the For<T> argument when a template is instantiated. The constraint also keeps the
// record reader from competing for numbers, strings and containers.
template <class T>
concept Described = requires {
    wire_fields(For<T>{});
};

// Declared ahead for the optional and vector readers, which call it before its definition. The
// records live outside this unnamed namespace, so lookup through their type alone would not find
// it.
template <Described T>
bool read_value(const JsonValue& value, T& out);

bool read_value(const JsonValue& value, bool& out) {
    const auto* flag = value.get<bool>();
    // Nothing is converted: a number or a text is refused for a flag, and out is written only on
    // success.
    if (flag != nullptr) out = *flag;
    return flag != nullptr;
}
bool read_value(const JsonValue& value, std::string& out) {
    const auto* text = value.get<std::string>();
    if (text != nullptr) out = *text;
    return text != nullptr;
}
// bool is an integral type too, but the non-template overload above is preferred for it.
template <class I>
requires std::is_integral_v<I>
bool read_value(const JsonValue& value, I& out) {
    using Limits = std::numeric_limits<I>;
    if constexpr (std::is_unsigned_v<I>) {
        // The bound is the member's own maximum, 4294967295 for a uint32_t, so that a number
        // within it survives the cast unchanged.
        const auto number = value.as_unsigned(Limits::max());
        if (number) out = static_cast<I>(*number);
        return number.has_value();
    } else {
        const auto number = value.as_signed(Limits::min(), Limits::max());
        if (number) out = static_cast<I>(*number);
        return number.has_value();
    }
}
template <class T>
bool read_value(const JsonValue& value, std::optional<T>& out) {
    // Null is accepted here and leaves the optional empty, which differs from a key that is
    // absent: that one never reaches read_value.
    if (value.is_null()) {
        out.reset();
        return true;
    }
    // emplace first builds a value with its member initialisers, so a record inside an optional
    // still gets its defaults, such as "neutral" and 70 in the live settings. If the read fails,
    // the half-filled value stays in out and is dropped with the whole record.
    return read_value(value, out.emplace());
}
template <class T>
bool read_value(const JsonValue& value, std::vector<T>& out) {
    const auto* elements = value.get<JsonArray>();
    if (elements == nullptr) return false;
    // Sized once up front, so each element is read in place; an empty array gives an empty vector,
    // and null is refused above.
    out.resize(elements->size());
    for (std::size_t index = 0; index < elements->size(); ++index) {
        if (!read_value((*elements)[index], out[index])) return false;
    }
    return true;
}
bool read_value(const JsonValue& value, std::map<std::string, std::string>& out) {
    const auto* members = value.get<JsonObject>();
    if (members == nullptr) return false;
    for (const auto& [key, member] : *members) {
        // out[key] inserts the entry before its value is checked, so a refused map may hold an
        // empty text; the caller discards it.
        if (!read_value(member, out[key])) return false;
    }
    return true;
}
template <class T, class... M>
bool read_object_fields(const JsonObject& object, T& out, const Field<T, M>&... fields) {
    // First pass, over the received members: finds unknown keys and unreadable values. For each
    // member the fold walks the table; fields with another key count as true, and the matching one
    // sets known and reads the value. Without known, a key matching no field would pass as all
    // true.
    for (const auto& [key, member] : object) {
        bool known = false;
        const bool read = ((fields.key == key ? (known = true, read_value(member, out.*fields.member)) : true) && ...);
        if (!known || !read) return false;
    }
    // Second pass, over the table: finds what was not sent. For WireEngineOutput, {"backend": "x"}
    // passes the loop but is refused here, because deviceName is absent, not defaulted and not
    // optional.
    return ((object.contains(fields.key) || fields.defaulted || IsOptional<M>::value) && ...);
}

template <class T, class... M>
bool read_array_fields(const JsonArray& elements, T& out, const Field<T, M>&... fields) {
    // Surplus elements have no field to go to and are refused, as unknown keys are in an object.
    if (elements.size() > sizeof...(M)) return false;
    std::size_t index = 0;
    const auto element = [&](const auto& field) {
        // Once the elements run out, each remaining field must be defaulted. Defaulted fields
        // therefore belong at the end of a table; a required one behind them would make the short
        // form impossible.
        if (index >= elements.size()) return field.defaulted;
        return read_value(elements[index++], out.*field.member);
    };
    // A fold over && runs left to right and stops at the first false, which keeps index in step
    // with the table's order.
    return (element(fields) && ...);
}

// apply spreads the table's tuple into separate arguments, so that the folds can handle fields of
// different member types.
template <Described T>
bool read_object(const JsonObject& object, T& out) {
    return std::apply([&](const auto&... fields) { return read_object_fields(object, out, fields...); },
                      wire_fields(For<T>{}));
}

// A record inside another one: an object, or an array of its values in table order.
template <Described T>
bool read_value(const JsonValue& value, T& out) {
    if (const auto* object = value.get<JsonObject>()) return read_object(*object, out);
    const auto* elements = value.get<JsonArray>();
    return elements != nullptr &&
           std::apply([&](const auto&... fields) { return read_array_fields(*elements, out, fields...); },
                      wire_fields(For<T>{}));
}

// A payload: always an object; nothing of a refused one is kept.
template <Described T>
std::expected<T, PayloadRefused> decode_payload(const JsonObject& payload) {
    // Starts from the member initialisers: an absent defaulted field is never written, so its
    // value comes from here.
    T out{};
    if (!read_object(payload, out)) return std::unexpected(PayloadRefused{});
    return out;
}

// ---- The records' tables, in the order of their fields. ----

constexpr auto wire_fields(For<WireHelloAck>) {
    using R = WireHelloAck;
    // All nine keys are required and none may be added: an acknowledgement with one extra key is
    // refused as a whole.
    return std::tuple(
        field("protocol", &R::protocol), field("protocolMajor", &R::protocol_major),
        field("protocolMinor", &R::protocol_minor), field("clientNonce", &R::client_nonce),
        field("serverNonce", &R::server_nonce), field("sessionId", &R::session_id), field("enginePid", &R::engine_pid),
        field("engineCreationTime100ns", &R::engine_creation_time_100ns), field("capabilities", &R::capabilities));
}

constexpr auto wire_fields(For<WireRuntimeIdentity>) {
    using R = WireRuntimeIdentity;
    // As an object this may omit sessionId, but as an array it needs all three elements: [12, 34,
    // null] is read, [12, 34] is refused.
    return std::tuple(field("processId", &R::process_id),
                      field("processCreationTime100ns", &R::process_creation_time_100ns),
                      field("sessionId", &R::session_id));
}

constexpr auto wire_fields(For<WireEngineOutput>) {
    using R = WireEngineOutput;
    return std::tuple(field("backend", &R::backend), field("deviceName", &R::device_name));
}

constexpr auto wire_fields(For<WireLiveSettings>) {
    using R = WireLiveSettings;
    // The order is part of the format, since the array form has no keys. Swapping two fields of
    // one type still compiles, but puts their values in each other's members. The signed members,
    // such as panXPercent and gainPercent, can take negative numbers; the unsigned ones refuse
    // them.
    return std::tuple(
        field("mirror", &R::mirror), field("fitMode", &R::fit_mode), field("resourceIntensity", &R::resource_intensity),
        field("autoFrame", &R::auto_frame), field("faceTargetPercent", &R::face_target_percent),
        field("maxZoomEnabled", &R::max_zoom_enabled), field("maxZoomTenths", &R::max_zoom_tenths),
        field("manualZoomTenths", &R::manual_zoom_tenths), field("panXPercent", &R::pan_x_percent),
        field("panYPercent", &R::pan_y_percent), field("backgroundMode", &R::background_mode),
        field("backgroundBlurPercent", &R::background_blur_percent),
        field("backgroundPersonMarginPx", &R::background_person_margin_px), field("denoise", &R::denoise),
        field("denoiseStrengthPercent", &R::denoise_strength_percent), field("autoEnhance", &R::auto_enhance),
        field("autoEnhanceStrengthPercent", &R::auto_enhance_strength_percent), field("gainPercent", &R::gain_percent),
        field("brightnessPercent", &R::brightness_percent), field("contrastPercent", &R::contrast_percent),
        field("shadowsPercent", &R::shadows_percent), field("saturationPercent", &R::saturation_percent),
        field("warmthPercent", &R::warmth_percent), field("tintPercent", &R::tint_percent),
        field("sharpnessPercent", &R::sharpness_percent), field("vignette", &R::vignette),
        field("vignetteStrengthPercent", &R::vignette_strength_percent), field("vignetteStyle", &R::vignette_style),
        defaulted("faceEffectId", &R::face_effect_id), defaulted("cameraEffectId", &R::camera_effect_id),
        defaulted("faceEffectIntensity", &R::face_effect_intensity),
        defaulted("cameraEffectIntensity", &R::camera_effect_intensity), defaulted("effectPreset", &R::effect_preset),
        // Legacy fields: none when absent, also from the array form (28 to 35 elements).
        defaulted("effectId", &R::effect_id), defaulted("effectIntensityPercent", &R::effect_intensity_percent));
}

constexpr auto wire_fields(For<WirePreviewState>) {
    using R = WirePreviewState;
    return std::tuple(field("offeredFrames", &R::offered_frames), field("encodedFrames", &R::encoded_frames),
                      field("droppedFrames", &R::dropped_frames), field("maxWidth", &R::max_width),
                      field("maxHeight", &R::max_height), field("maxJpegBytes", &R::max_jpeg_bytes));
}

// Serves both the stats nested in the engine state and the flat stats event, so a field added here
// becomes required in both.
constexpr auto wire_fields(For<WireEngineStats>) {
    using R = WireEngineStats;
    return std::tuple(field("captureFpsMilli", &R::capture_fps_milli), field("outputFpsMilli", &R::output_fps_milli),
                      field("captureFrames", &R::capture_frames), field("outputFrames", &R::output_frames),
                      field("droppedCaptureFrames", &R::dropped_capture_frames), field("latencyUs", &R::latency_us),
                      field("actualWidth", &R::actual_width), field("actualHeight", &R::actual_height),
                      field("targetFps", &R::target_fps));
}

// WireEngineError is an alias of this record, so the reply "error" is read by this same table.
constexpr auto wire_fields(For<WireEngineReportedError>) {
    using R = WireEngineReportedError;
    return std::tuple(field("code", &R::code), field("userMessage", &R::user_message),
                      field("retryable", &R::retryable));
}

// Being optional is a matter of the state's member, not of this table: a negotiation that is
// present must give all nine fields.
constexpr auto wire_fields(For<WireNegotiationState>) {
    using R = WireNegotiationState;
    return std::tuple(field("requestedWidth", &R::requested_width), field("requestedHeight", &R::requested_height),
                      field("requestedFps", &R::requested_fps), field("actualWidth", &R::actual_width),
                      field("actualHeight", &R::actual_height), field("advertisedFpsMilli", &R::advertised_fps_milli),
                      field("measuredFpsMilli", &R::measured_fps_milli), field("outputFps", &R::output_fps),
                      field("codec", &R::codec));
}

// No length is set for faceBoxTenThousandths, so even an empty array is read. dependencyBlocks may
// be absent, or left out of the array form as its twelfth element, but it may not be null:
// defaulted does not mean nullable.
constexpr auto wire_fields(For<WireEffectStatus>) {
    using R = WireEffectStatus;
    return std::tuple(field("faceEffectId", &R::face_effect_id), field("cameraEffectId", &R::camera_effect_id),
                      field("faceUnavailable", &R::face_unavailable),
                      field("cameraUnavailable", &R::camera_unavailable),
                      field("combinationRefused", &R::combination_refused), field("faceVariant", &R::face_variant),
                      field("cameraVariant", &R::camera_variant), field("animationPaused", &R::animation_paused),
                      field("historyBytes", &R::history_bytes), field("lastMicroseconds", &R::last_microseconds),
                      field("faceBoxTenThousandths", &R::face_box_ten_thousandths),
                      defaulted("dependencyBlocks", &R::dependency_blocks));
}

// Six members are optional here and may be null or absent: sessionId, selectedCameraId,
// liveSettings, lastError, negotiation and effects. The values of schemaVersion and phase are read
// but not judged.
constexpr auto wire_fields(For<WireEngineState>) {
    using R = WireEngineState;
    return std::tuple(field("schemaVersion", &R::schema_version), field("phase", &R::phase),
                      field("sidecarReady", &R::sidecar_ready), field("sessionId", &R::session_id),
                      field("runtime", &R::runtime), field("generation", &R::generation),
                      field("outputActive", &R::output_active), field("output", &R::output),
                      field("selectedCameraId", &R::selected_camera_id), field("liveSettings", &R::live_settings),
                      field("previewEnabled", &R::preview_enabled), field("pipelineState", &R::pipeline_state),
                      field("preview", &R::preview), field("stats", &R::stats), field("lastError", &R::last_error),
                      field("negotiation", &R::negotiation), field("effects", &R::effects));
}

constexpr auto wire_fields(For<WireCameraDevice>) {
    using R = WireCameraDevice;
    return std::tuple(field("cameraId", &R::camera_id), field("displayName", &R::display_name),
                      field("backend", &R::backend));
}

// The key must be present even with no cameras: {"devices": []} gives an empty list, {} is
// refused. One unreadable device refuses the whole list.
constexpr auto wire_fields(For<WireCameras>) { return std::tuple(field("devices", &WireCameras::devices)); }

// Not interchangeable with the reply "error": generation is required here, while that record's
// table refuses it as an unknown key.
constexpr auto wire_fields(For<WireAsyncError>) {
    using R = WireAsyncError;
    return std::tuple(field("generation", &R::generation), field("code", &R::code),
                      field("userMessage", &R::user_message), field("retryable", &R::retryable));
}

}  // namespace

// These functions stand below the tables because instantiating decode_payload needs the record's
// table, and those nested in it, already declared.
std::expected<WireHelloAck, PayloadRefused> decode_hello_ack(const JsonObject& payload) {
    return decode_payload<WireHelloAck>(payload);
}
std::expected<WireEngineState, PayloadRefused> decode_engine_state(const JsonObject& payload) {
    return decode_payload<WireEngineState>(payload);
}
std::expected<WireCameras, PayloadRefused> decode_cameras(const JsonObject& payload) {
    return decode_payload<WireCameras>(payload);
}
std::expected<WireEngineError, PayloadRefused> decode_engine_error(const JsonObject& payload) {
    return decode_payload<WireEngineError>(payload);
}
std::expected<WireAsyncError, PayloadRefused> decode_async_error(const JsonObject& payload) {
    return decode_payload<WireAsyncError>(payload);
}

// "generation" is taken out; the other keys must be exactly the nine statistics.
std::expected<WireStatsEvent, PayloadRefused> decode_stats_event(const JsonObject& payload) {
    WireStatsEvent out;
    // Works on a copy because the payload is const and generation has to go: the statistics table
    // does not know that key and would refuse it.
    JsonObject statistics = payload;
    const auto generation = statistics.find("generation");
    // The end check comes first, so the iterator is dereferenced only when the key was found.
    if (generation == statistics.end() || !read_value(generation->second, out.generation))
        return std::unexpected(PayloadRefused{});
    // Erased only after its value was read, since erasing invalidates the iterator. Of ten keys
    // sent, nine are left for the table.
    statistics.erase(generation);
    if (!read_object(statistics, out.stats)) return std::unexpected(PayloadRefused{});
    return out;
}

}  // namespace zelvo::camera
