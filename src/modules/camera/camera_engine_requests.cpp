// The requests that drive a running engine: argument checks first (nothing is sent for a
// refused argument and the session stays as it was), then one request and its reply.
#include <array>
#include <set>

#include "core/result.hpp"
#include "modules/camera/camera_engine_client.hpp"
#include "modules/camera/camera_engine_shared.hpp"
#include "modules/camera/effect_catalogue.hpp"
#include "modules/camera/live_input_json.hpp"

namespace zelvo::camera {
namespace {

constexpr std::size_t max_listed_cameras = 32;

std::unexpected<CameraEngineError> refused(std::string_view label) {
    return std::unexpected(CameraEngineError(engine_error::InvalidResponse{std::string(label)}));
}

std::expected<void, CameraEngineError> check_generation(std::uint64_t generation) {
    if (generation == 0) return refused("generation");
    return {};
}

std::expected<void, CameraEngineError> check_slot(std::string_view slot) {
    if (slot != "camera" && slot != "face") return refused("effect slot");
    return {};
}

// The patch object, each present value checked as it is added.
class PatchBuilder {
public:
    void flag(const char* key, const std::optional<bool>& value) {
        if (value) object_.emplace(key, *value);
    }
    template <class Enumeration>
    void choice(const char* key, const std::optional<Enumeration>& value) {
        if (value) object_.emplace(key, json::name_of(*value));
    }
    template <class Number>
    void number(const char* key, const std::optional<Number>& value, std::int64_t low, std::int64_t high,
                std::string_view label) {
        if (!value || failure_) return;
        if (*value < low || *value > high) {
            failure_ = engine_error::InvalidResponse{std::string(label)};
            return;
        }
        object_.emplace(key, *value);
    }
    void text(const char* key, const std::optional<std::string>& value,
              std::expected<void, CameraEngineError> (*check)(std::string_view)) {
        if (!value || failure_) return;
        if (auto checked = check(*value); !checked) {
            failure_ = checked.error();
            return;
        }
        object_.emplace(key, *value);
    }
    [[nodiscard]] std::expected<JsonObject, CameraEngineError> finish() && {
        if (failure_) return std::unexpected(std::move(*failure_));
        return std::move(object_);
    }

private:
    JsonObject object_;
    std::optional<CameraEngineError> failure_;
};

std::expected<JsonObject, CameraEngineError> patch_object(const ZelvoCamLivePatchInput& p) {
    PatchBuilder b;
    constexpr std::int64_t percent = 100;
    b.flag("mirror", p.mirror);
    b.choice("fitMode", p.fit_mode);
    b.number("resourceIntensity", p.resource_intensity, 30, 100, "resource intensity");
    b.flag("autoFrame", p.auto_frame);
    b.number("faceTargetPercent", p.face_target_percent, 20, 80, "face target percent");
    b.flag("maxZoomEnabled", p.max_zoom_enabled);
    b.number("maxZoomTenths", p.max_zoom_tenths, 10, 40, "maximum zoom");
    b.number("manualZoomTenths", p.manual_zoom_tenths, 10, 40, "manual zoom");
    b.number("panXPercent", p.pan_x_percent, -percent, percent, "manual pan");
    b.number("panYPercent", p.pan_y_percent, -percent, percent, "manual pan");
    b.choice("backgroundMode", p.background_mode);
    b.number("backgroundBlurPercent", p.background_blur_percent, 0, percent, "background blur");
    b.number("backgroundPersonMarginPx", p.background_person_margin_px, 0, 50, "background person margin");
    b.flag("denoise", p.denoise);
    b.number("denoiseStrengthPercent", p.denoise_strength_percent, 0, percent, "denoise strength");
    b.flag("autoEnhance", p.auto_enhance);
    b.number("autoEnhanceStrengthPercent", p.auto_enhance_strength_percent, 0, percent, "auto enhance strength");
    b.number("gainPercent", p.gain_percent, -percent, percent, "gain");
    b.number("brightnessPercent", p.brightness_percent, -percent, percent, "brightness");
    b.number("contrastPercent", p.contrast_percent, -percent, percent, "contrast");
    b.number("shadowsPercent", p.shadows_percent, -percent, percent, "shadows");
    b.number("saturationPercent", p.saturation_percent, -percent, percent, "saturation");
    b.number("warmthPercent", p.warmth_percent, -percent, percent, "warmth");
    b.number("tintPercent", p.tint_percent, -percent, percent, "tint");
    b.number("sharpnessPercent", p.sharpness_percent, -percent, percent, "sharpness");
    b.flag("vignette", p.vignette);
    b.number("vignetteStrengthPercent", p.vignette_strength_percent, 0, percent, "vignette strength");
    b.choice("vignetteStyle", p.vignette_style);
    b.text("faceEffectId", p.face_effect_id, check_face_effect_id);
    b.text("cameraEffectId", p.camera_effect_id, check_camera_effect_id);
    b.number("faceEffectIntensity", p.face_effect_intensity, 0, percent, "face effect intensity");
    b.number("cameraEffectIntensity", p.camera_effect_intensity, 0, percent, "camera effect intensity");
    b.text("effectPreset", p.effect_preset, check_effect_preset);
    return std::move(b).finish();
}

// autoFrame with maxZoomEnabled keeps the manual zoom within the maximum, counting the held
// live settings for what the patch leaves out.
std::expected<void, CameraEngineError> check_zoom_rule(EngineShared& shared, const ZelvoCamLivePatchInput& patch) {
    if (!patch.auto_frame && !patch.max_zoom_enabled && !patch.max_zoom_tenths && !patch.manual_zoom_tenths) return {};
    std::optional<LiveSettings> held;
    {
        auto state = shared.state.lock_ignoring_poison();
        if (state->engine_state) held = state->engine_state->live_settings;
    }
    if (!held) return refused("manual framing state");
    const bool auto_frame = patch.auto_frame.value_or(held->auto_frame);
    const bool max_zoom = patch.max_zoom_enabled.value_or(held->max_zoom_enabled);
    const auto max_tenths = patch.max_zoom_tenths.value_or(held->max_zoom_tenths);
    const auto manual_tenths = patch.manual_zoom_tenths.value_or(held->manual_zoom_tenths);
    if (auto_frame && max_zoom && manual_tenths > max_tenths) return refused("manual zoom exceeds enabled limit");
    return {};
}

bool is_trimmed_empty(std::string_view text) {
    // Unicode white space: ASCII, NEL, NBSP and the spaces of U+1680, U+2000..U+200A,
    // U+2028, U+2029, U+202F, U+205F, U+3000.
    static const std::array<std::string_view, 20> spaces{" ",
                                                         "\t",
                                                         "\n",
                                                         "\v",
                                                         "\f",
                                                         "\r",
                                                         "\xC2\x85",
                                                         "\xC2\xA0",
                                                         "\xE1\x9A\x80",
                                                         "\xE2\x80\x80",
                                                         "\xE2\x80\x81",
                                                         "\xE2\x80\x82",
                                                         "\xE2\x80\x83",
                                                         "\xE2\x80\x84",
                                                         "\xE2\x80\x85",
                                                         "\xE2\x80\x86",
                                                         "\xE2\x80\x87",
                                                         "\xE2\x80\x88",
                                                         "\xE2\x80\x89",
                                                         "\xE2\x80\x8A"};
    static const std::array<std::string_view, 5> more{"\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                                      "\xE3\x80\x80"};
    while (!text.empty()) {
        bool stripped = false;
        for (const auto space : spaces)
            stripped = stripped || (text.starts_with(space) && (text.remove_prefix(space.size()), true));
        for (const auto space : more)
            stripped = stripped || (text.starts_with(space) && (text.remove_prefix(space.size()), true));
        if (!stripped) return false;
    }
    return true;
}

std::expected<void, CameraEngineError> check_devices(const std::vector<WireCameraDevice>& devices) {
    if (devices.size() > max_listed_cameras) return refused("camera list");
    std::set<std::string_view> seen;
    for (const auto& device : devices) {
        if (!is_camera_id(device.camera_id) || is_trimmed_empty(device.display_name) ||
            device.display_name.size() > 160 || is_trimmed_empty(device.backend) || device.backend.size() > 64 ||
            !seen.insert(device.camera_id).second)
            return refused("camera device");
    }
    return {};
}

std::expected<void, CameraEngineError> check_start_bounds(const EngineStartRequest& start) {
    const bool fits = is_camera_id(start.camera_id) && start.width >= 160 && start.width <= 3840 &&
                      start.width % 2 == 0 && start.height >= 120 && start.height <= 2160 && start.height % 2 == 0 &&
                      start.requested_fps <= 120 && start.output_fps <= 120;
    if (!fits) return refused("start virtual camera request");
    return {};
}

// Every live setting under its own key, as the start request sends them.
JsonObject live_members(const LiveSettings& s) {
    return {{"mirror", s.mirror},
            {"fitMode", json::name_of(s.fit_mode)},
            {"resourceIntensity", s.resource_intensity},
            {"autoFrame", s.auto_frame},
            {"faceTargetPercent", s.face_target_percent},
            {"maxZoomEnabled", s.max_zoom_enabled},
            {"maxZoomTenths", s.max_zoom_tenths},
            {"manualZoomTenths", s.manual_zoom_tenths},
            {"panXPercent", s.pan_x_percent},
            {"panYPercent", s.pan_y_percent},
            {"backgroundMode", json::name_of(s.background_mode)},
            {"backgroundBlurPercent", s.background_blur_percent},
            {"backgroundPersonMarginPx", s.background_person_margin_px},
            {"denoise", s.denoise},
            {"denoiseStrengthPercent", s.denoise_strength_percent},
            {"autoEnhance", s.auto_enhance},
            {"autoEnhanceStrengthPercent", s.auto_enhance_strength_percent},
            {"gainPercent", s.gain_percent},
            {"brightnessPercent", s.brightness_percent},
            {"contrastPercent", s.contrast_percent},
            {"shadowsPercent", s.shadows_percent},
            {"saturationPercent", s.saturation_percent},
            {"warmthPercent", s.warmth_percent},
            {"tintPercent", s.tint_percent},
            {"sharpnessPercent", s.sharpness_percent},
            {"vignette", s.vignette},
            {"vignetteStrengthPercent", s.vignette_strength_percent},
            {"vignetteStyle", json::name_of(s.vignette_style)},
            {"faceEffectId", s.face_effect_id},
            {"cameraEffectId", s.camera_effect_id},
            {"faceEffectIntensity", s.face_effect_intensity},
            {"cameraEffectIntensity", s.camera_effect_intensity},
            {"effectPreset", s.effect_preset}};
}

}  // namespace

std::expected<CheckedEngineState, CameraEngineError> CameraEngineClient::update_live(
    std::uint64_t generation, const ZelvoCamLivePatchInput& patch) {
    TRY_VOID(check_generation(generation));
    TRY_VOID(check_zoom_rule(*shared_, patch));
    JsonObject object = TRY(patch_object(patch));
    if (object.empty()) return refused("empty live patch");
    const auto reply = TRY(request(message::update_live, {{"generation", generation}, {"patch", std::move(object)}},
                                   message::live_updated, shared_->limits.request, EngineClientState::Ready));
    return accept_state(reply);
}

std::expected<std::vector<WireCameraDevice>, CameraEngineError> CameraEngineClient::list_cameras() {
    const auto reply =
        TRY(request(message::list_cameras, {}, message::cameras, shared_->limits.request, EngineClientState::Ready));
    auto cameras = decode_cameras(reply.payload);
    if (!cameras) {
        fail(engine_error::InvalidResponse{"control payload"});
        return refused("control payload");
    }
    if (auto checked = check_devices(cameras->devices); !checked) {
        fail(checked.error());
        return std::unexpected(checked.error());
    }
    {
        auto state = shared_->state.lock_ignoring_poison();
        state->known_camera_ids.clear();
        for (const auto& device : cameras->devices) state->known_camera_ids.insert(device.camera_id);
    }
    return std::move(cameras->devices);
}

std::expected<void, CameraEngineError> CameraEngineClient::send_effect_command(std::uint64_t generation,
                                                                               std::string_view command,
                                                                               std::string_view slot) {
    TRY_VOID(check_generation(generation));
    if (command != "toggle_animation" && command != "next_variant" && command != "reset")
        return refused("effect command");
    TRY_VOID(check_slot(slot));
    TRY_VOID(request(message::effect_command, {{"command", command}, {"generation", generation}, {"slot", slot}},
                     message::effect_command_applied, shared_->limits.request, EngineClientState::Ready));
    return {};
}

std::expected<void, CameraEngineError> CameraEngineClient::set_interaction(std::uint64_t generation, std::uint32_t x,
                                                                           std::uint32_t y, bool pressed,
                                                                           std::string_view slot, bool resolved) {
    constexpr std::uint32_t full_scale = 10000;
    TRY_VOID(check_generation(generation));
    if (x > full_scale || y > full_scale) return refused("interaction point");
    TRY_VOID(check_slot(slot));
    JsonObject payload{{"generation", generation}, {"pressed", pressed},  {"resolved", resolved}, {"slot", slot},
                       {"xTenThousandths", x},     {"yTenThousandths", y}};
    TRY_VOID(request(message::set_interaction, std::move(payload), message::interaction_updated,
                     shared_->limits.request, EngineClientState::Ready));
    return {};
}

std::expected<CheckedEngineState, CameraEngineError> CameraEngineClient::set_preview_enabled(std::uint64_t generation,
                                                                                             bool enabled) {
    TRY_VOID(check_generation(generation));
    const auto reply =
        TRY(request(message::set_preview_enabled, {{"enabled", enabled}, {"generation", generation}},
                    message::preview_enabled_changed, shared_->limits.request, EngineClientState::Ready));
    auto state = TRY(accept_state(reply));
    if (!enabled) clear_preview(*shared_);
    return state;
}

std::expected<CheckedEngineState, CameraEngineError> CameraEngineClient::start_virtual_camera(
    const EngineStartRequest& start) {
    TRY_VOID(check_start_bounds(start));
    TRY_VOID(check_live_settings(start.live));
    {
        auto state = shared_->state.lock_ignoring_poison();
        if (!state->known_camera_ids.contains(start.camera_id)) return refused("fresh camera id");
        state->known_camera_ids.clear();
    }
    JsonObject payload = live_members(start.live);
    payload.emplace("cameraId", start.camera_id);
    payload.emplace("width", start.width);
    payload.emplace("height", start.height);
    payload.emplace("requestedFps", start.requested_fps);
    payload.emplace("outputFps", start.output_fps);
    payload.emplace("lowLatency", start.low_latency);
    payload.emplace("previewEnabled", start.preview_enabled);
    const auto reply = TRY(request(message::start_virtual_camera, std::move(payload), message::virtual_camera_starting,
                                   shared_->limits.request, EngineClientState::Ready));
    return accept_state(reply);
}

std::expected<CheckedEngineState, CameraEngineError> CameraEngineClient::stop(std::uint64_t generation) {
    TRY_VOID(check_generation(generation));
    const auto reply = TRY(request(message::stop, {{"generation", generation}}, message::stopped,
                                   shared_->limits.request, EngineClientState::Ready));
    auto state = TRY(accept_state(reply));
    clear_preview(*shared_);
    return state;
}

}  // namespace zelvo::camera
