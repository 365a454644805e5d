#pragma once
// How the start record and the live patch are read from a command's JSON: keys matched
// exactly, an undeclared key refused, numbers only as integers of their width, enumerations by
// their names. In a patch null means "unchanged", except for the manual zoom and the two pans,
// which must hold numbers when present.
#include <array>
#include <string_view>

#include "core/json_read.hpp"
#include "core/json_table.hpp"
#include "modules/camera/live_input.hpp"

namespace zelvo::camera {

constexpr auto json_enum(json::For<FitModeInput>) {
    return json::enum_names<FitModeInput>({{FitModeInput::Cover, "cover"}, {FitModeInput::Contain, "contain"}});
}
constexpr auto json_enum(json::For<BackgroundModeInput>) {
    return json::enum_names<BackgroundModeInput>(
        {{BackgroundModeInput::Off, "off"}, {BackgroundModeInput::Blur, "blur"}});
}
constexpr auto json_enum(json::For<VignetteStyleInput>) {
    return json::enum_names<VignetteStyleInput>({
        {VignetteStyleInput::Classic, "classic"},
        {VignetteStyleInput::Soft, "soft"},
        {VignetteStyleInput::Spotlight, "spotlight"},
        {VignetteStyleInput::Portrait, "portrait"},
        {VignetteStyleInput::Cinema, "cinema"},
        {VignetteStyleInput::Amber, "amber"},
        {VignetteStyleInput::Cool, "cool"},
        {VignetteStyleInput::Teal, "teal"},
        {VignetteStyleInput::Magenta, "magenta"},
        {VignetteStyleInput::Frost, "frost"},
    });
}

namespace live_json {

// A live setting as a field of the start record, which inherits it.
template <class M, class... Options>
constexpr auto live(std::string_view name, M LiveSettings::*member, Options... options) {
    return json::field(name, static_cast<M StartZelvoCamInput::*>(member), options...);
}
inline constexpr auto keep = json::IfMissing::KeepDefault;

}  // namespace live_json

constexpr auto json_record(json::For<StartZelvoCamInput>) {
    using json::field;
    using live_json::keep;
    using live_json::live;
    using S = StartZelvoCamInput;
    using L = LiveSettings;
    return json::record(
        "StartZelvoCamInput", field("cameraId", &S::camera_id), field("width", &S::width), field("height", &S::height),
        field("requestedFps", &S::requested_fps), field("outputFps", &S::output_fps),
        field("lowLatency", &S::low_latency), field("previewEnabled", &S::preview_enabled),
        field("expectedRevision", &S::expected_revision), live("mirror", &L::mirror), live("fitMode", &L::fit_mode),
        live("resourceIntensity", &L::resource_intensity), live("autoFrame", &L::auto_frame),
        live("faceTargetPercent", &L::face_target_percent), live("maxZoomEnabled", &L::max_zoom_enabled),
        live("maxZoomTenths", &L::max_zoom_tenths), live("manualZoomTenths", &L::manual_zoom_tenths, keep),
        live("panXPercent", &L::pan_x_percent, keep), live("panYPercent", &L::pan_y_percent, keep),
        live("backgroundMode", &L::background_mode), live("backgroundBlurPercent", &L::background_blur_percent),
        live("backgroundPersonMarginPx", &L::background_person_margin_px), live("denoise", &L::denoise),
        live("denoiseStrengthPercent", &L::denoise_strength_percent), live("autoEnhance", &L::auto_enhance),
        live("autoEnhanceStrengthPercent", &L::auto_enhance_strength_percent), live("gainPercent", &L::gain_percent),
        live("brightnessPercent", &L::brightness_percent), live("contrastPercent", &L::contrast_percent),
        live("shadowsPercent", &L::shadows_percent), live("saturationPercent", &L::saturation_percent),
        live("warmthPercent", &L::warmth_percent), live("tintPercent", &L::tint_percent),
        live("sharpnessPercent", &L::sharpness_percent), live("vignette", &L::vignette),
        live("vignetteStrengthPercent", &L::vignette_strength_percent), live("vignetteStyle", &L::vignette_style),
        live("faceEffectId", &L::face_effect_id, keep), live("cameraEffectId", &L::camera_effect_id, keep),
        live("faceEffectIntensity", &L::face_effect_intensity, keep),
        live("cameraEffectIntensity", &L::camera_effect_intensity, keep),
        live("effectPreset", &L::effect_preset, keep));
}

namespace live_json {

constexpr auto patch_table() {
    using json::field;
    using P = ZelvoCamLivePatchInput;
    return json::record(
        "ZelvoCamLivePatchInput", field("mirror", &P::mirror), field("fitMode", &P::fit_mode),
        field("resourceIntensity", &P::resource_intensity), field("autoFrame", &P::auto_frame),
        field("faceTargetPercent", &P::face_target_percent), field("maxZoomEnabled", &P::max_zoom_enabled),
        field("maxZoomTenths", &P::max_zoom_tenths), field("manualZoomTenths", &P::manual_zoom_tenths),
        field("panXPercent", &P::pan_x_percent), field("panYPercent", &P::pan_y_percent),
        field("backgroundMode", &P::background_mode), field("backgroundBlurPercent", &P::background_blur_percent),
        field("backgroundPersonMarginPx", &P::background_person_margin_px), field("denoise", &P::denoise),
        field("denoiseStrengthPercent", &P::denoise_strength_percent), field("autoEnhance", &P::auto_enhance),
        field("autoEnhanceStrengthPercent", &P::auto_enhance_strength_percent), field("gainPercent", &P::gain_percent),
        field("brightnessPercent", &P::brightness_percent), field("contrastPercent", &P::contrast_percent),
        field("shadowsPercent", &P::shadows_percent), field("saturationPercent", &P::saturation_percent),
        field("warmthPercent", &P::warmth_percent), field("tintPercent", &P::tint_percent),
        field("sharpnessPercent", &P::sharpness_percent), field("vignette", &P::vignette),
        field("vignetteStrengthPercent", &P::vignette_strength_percent), field("vignetteStyle", &P::vignette_style),
        field("faceEffectId", &P::face_effect_id), field("cameraEffectId", &P::camera_effect_id),
        field("faceEffectIntensity", &P::face_effect_intensity),
        field("cameraEffectIntensity", &P::camera_effect_intensity), field("effectPreset", &P::effect_preset));
}

// The keys whose null is refused rather than read as "unchanged", with the type they hold.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> numbers_only{
    {{"manualZoomTenths", "u32"}, {"panXPercent", "i32"}, {"panYPercent", "i32"}}};

}  // namespace live_json

inline std::expected<ZelvoCamLivePatchInput, json::ReadError> json_read(json::For<ZelvoCamLivePatchInput>,
                                                                        const json::Node& node) {
    for (const json::Member& member : node.members())
        for (const auto& [key, type] : live_json::numbers_only)
            if (member.key == key && member.value.kind() == json::Kind::Null)
                return std::unexpected(member.value.invalid_type(type));
    return json::read_record(node, live_json::patch_table());
}

}  // namespace zelvo::camera
