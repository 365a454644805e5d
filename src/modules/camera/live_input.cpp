#include "modules/camera/live_input.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/result.hpp"
#include "modules/camera/camera_engine_checks.hpp"
#include "modules/camera/camera_messages.hpp"
#include "modules/camera/effect_catalogue.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::camera {
namespace {

std::string live_out_of_range(std::string_view label_key) {
    return i18n::translate_with("backend.zelvocamRuntime.valueForIsOut", {{"label", i18n::translate(label_key)}});
}

std::unexpected<std::string> refused(const CameraEngineError& error) {
    return std::unexpected(render(engine_error_message(error)));
}

// One bounded number of the live settings: where it lives in a full record and in a patch.
template <class I>
struct Bound {
    I LiveSettings::*value;
    std::optional<I> ZelvoCamLivePatchInput::*patched;
    I low;
    I high;
    std::string_view label;
};
using UnsignedBound = Bound<std::uint32_t>;
using SignedBound = Bound<std::int32_t>;

constexpr UnsignedBound resource_bound{&LiveSettings::resource_intensity, &ZelvoCamLivePatchInput::resource_intensity,
                                       30, 100, "backend.zelvocamRuntime.fieldResources"};
constexpr UnsignedBound face_target_bound{&LiveSettings::face_target_percent,
                                          &ZelvoCamLivePatchInput::face_target_percent, 20, 80,
                                          "backend.zelvocamRuntime.fieldFaceSize"};
constexpr UnsignedBound max_zoom_bound{&LiveSettings::max_zoom_tenths, &ZelvoCamLivePatchInput::max_zoom_tenths, 10, 40,
                                       "backend.zelvocamRuntime.fieldMaxZoom"};
constexpr UnsignedBound manual_zoom_bound{&LiveSettings::manual_zoom_tenths,
                                          &ZelvoCamLivePatchInput::manual_zoom_tenths, 10, 40,
                                          "backend.zelvocamRuntime.fieldManualZoom"};
constexpr SignedBound pan_x_bound{&LiveSettings::pan_x_percent, &ZelvoCamLivePatchInput::pan_x_percent, -100, 100,
                                  "backend.zelvocamRuntime.fieldHorizontalPan"};
constexpr SignedBound pan_y_bound{&LiveSettings::pan_y_percent, &ZelvoCamLivePatchInput::pan_y_percent, -100, 100,
                                  "backend.zelvocamRuntime.fieldVerticalPan"};
constexpr std::array<UnsignedBound, 5> strength_bounds{{
    {&LiveSettings::background_blur_percent, &ZelvoCamLivePatchInput::background_blur_percent, 0, 100,
     "backend.zelvocamRuntime.fieldBlur"},
    {&LiveSettings::background_person_margin_px, &ZelvoCamLivePatchInput::background_person_margin_px, 0, 50,
     "backend.zelvocamRuntime.fieldPersonMargin"},
    {&LiveSettings::denoise_strength_percent, &ZelvoCamLivePatchInput::denoise_strength_percent, 0, 100,
     "backend.zelvocamRuntime.fieldNoiseReduction"},
    {&LiveSettings::auto_enhance_strength_percent, &ZelvoCamLivePatchInput::auto_enhance_strength_percent, 0, 100,
     "backend.zelvocamRuntime.fieldAutoEnhance"},
    {&LiveSettings::vignette_strength_percent, &ZelvoCamLivePatchInput::vignette_strength_percent, 0, 100,
     "backend.zelvocamRuntime.fieldVignette"},
}};
constexpr std::array<UnsignedBound, 2> intensity_bounds{{
    {&LiveSettings::face_effect_intensity, &ZelvoCamLivePatchInput::face_effect_intensity, 0, 100,
     "backend.zelvocamRuntime.fieldFaceEffectIntensity"},
    {&LiveSettings::camera_effect_intensity, &ZelvoCamLivePatchInput::camera_effect_intensity, 0, 100,
     "backend.zelvocamRuntime.fieldCameraEffectIntensity"},
}};
constexpr std::array<SignedBound, 8> adjustment_bounds{{
    {&LiveSettings::gain_percent, &ZelvoCamLivePatchInput::gain_percent, -100, 100,
     "backend.zelvocamRuntime.fieldGain"},
    {&LiveSettings::brightness_percent, &ZelvoCamLivePatchInput::brightness_percent, -100, 100,
     "backend.zelvocamRuntime.fieldBrightness"},
    {&LiveSettings::contrast_percent, &ZelvoCamLivePatchInput::contrast_percent, -100, 100,
     "backend.zelvocamRuntime.fieldContrast"},
    {&LiveSettings::shadows_percent, &ZelvoCamLivePatchInput::shadows_percent, -100, 100,
     "backend.zelvocamRuntime.fieldShadows"},
    {&LiveSettings::saturation_percent, &ZelvoCamLivePatchInput::saturation_percent, -100, 100,
     "backend.zelvocamRuntime.fieldSaturation"},
    {&LiveSettings::warmth_percent, &ZelvoCamLivePatchInput::warmth_percent, -100, 100,
     "backend.zelvocamRuntime.fieldWarmth"},
    {&LiveSettings::tint_percent, &ZelvoCamLivePatchInput::tint_percent, -100, 100,
     "backend.zelvocamRuntime.fieldTint"},
    {&LiveSettings::sharpness_percent, &ZelvoCamLivePatchInput::sharpness_percent, -100, 100,
     "backend.zelvocamRuntime.fieldSharpness"},
}};
// The start check names every image adjustment with this one label.
constexpr std::string_view image_adjustment_label = "backend.zelvocamRuntime.fieldImageAdjustment";

template <class I>
std::expected<void, std::string> check_value(I value, const Bound<I>& bound, std::string_view label) {
    if (value < bound.low || value > bound.high) return std::unexpected(live_out_of_range(label));
    return {};
}

template <class I, std::size_t N>
std::expected<void, std::string> check_record(const LiveSettings& record, const std::array<Bound<I>, N>& bounds) {
    for (const auto& bound : bounds) TRY_VOID(check_value(record.*bound.value, bound, bound.label));
    return {};
}

template <class I>
std::expected<void, std::string> check_patched(const ZelvoCamLivePatchInput& patch, const Bound<I>& bound) {
    const auto& value = patch.*bound.patched;
    if (value) return check_value(*value, bound, bound.label);
    return {};
}

template <class I, std::size_t N>
std::expected<void, std::string> check_patched(const ZelvoCamLivePatchInput& patch,
                                               const std::array<Bound<I>, N>& bounds) {
    for (const auto& bound : bounds) TRY_VOID(check_patched(patch, bound));
    return {};
}

std::expected<void, std::string> check_effects(const std::optional<std::string>& face,
                                               const std::optional<std::string>& camera,
                                               const std::optional<std::string>& preset) {
    if (face)
        if (auto checked = check_face_effect_id(*face); !checked) return refused(checked.error());
    if (camera)
        if (auto checked = check_camera_effect_id(*camera); !checked) return refused(checked.error());
    if (preset)
        if (auto checked = check_effect_preset(*preset); !checked) return refused(checked.error());
    return {};
}

bool patch_is_empty(const ZelvoCamLivePatchInput& p) {
    return !p.mirror && !p.fit_mode && !p.resource_intensity && !p.auto_frame && !p.face_target_percent &&
           !p.max_zoom_enabled && !p.max_zoom_tenths && !p.manual_zoom_tenths && !p.pan_x_percent && !p.pan_y_percent &&
           !p.background_mode && !p.background_blur_percent && !p.background_person_margin_px && !p.denoise &&
           !p.denoise_strength_percent && !p.auto_enhance && !p.auto_enhance_strength_percent && !p.gain_percent &&
           !p.brightness_percent && !p.contrast_percent && !p.shadows_percent && !p.saturation_percent &&
           !p.warmth_percent && !p.tint_percent && !p.sharpness_percent && !p.vignette &&
           !p.vignette_strength_percent && !p.vignette_style && !p.face_effect_id && !p.camera_effect_id &&
           !p.face_effect_intensity && !p.camera_effect_intensity && !p.effect_preset;
}

bool even_size(std::uint32_t value) { return value >= 2 && value <= 8192 && value % 2 == 0; }

}  // namespace

std::expected<void, std::string> check_physical_camera_id(std::string_view id) {
    if (!is_camera_id(id))
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.physicalCameraIdentifierIs"));
    return {};
}

std::expected<StartZelvoCamInput, std::string> validate_start_input(StartZelvoCamInput input) {
    TRY_VOID(check_physical_camera_id(input.camera_id));
    if (!even_size(input.width) || !even_size(input.height))
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamResolutionIsInvalid"));
    if (input.requested_fps > 240 || input.output_fps < 1 || input.output_fps > 240)
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.requestedFrameRateFor"));
    for (const auto* bound : {&resource_bound, &face_target_bound, &max_zoom_bound, &manual_zoom_bound})
        TRY_VOID(check_value(input.*bound->value, *bound, bound->label));
    for (const auto* bound : {&pan_x_bound, &pan_y_bound})
        TRY_VOID(check_value(input.*bound->value, *bound, bound->label));
    if (input.auto_frame && input.max_zoom_enabled && input.manual_zoom_tenths > input.max_zoom_tenths)
        return refused(engine_error::InvalidResponse{"manual zoom exceeds enabled limit"});
    TRY_VOID(check_record(input, strength_bounds));
    for (const auto& bound : adjustment_bounds)
        TRY_VOID(check_value(input.*bound.value, bound, image_adjustment_label));
    TRY_VOID(check_effects(input.face_effect_id, input.camera_effect_id, input.effect_preset));
    TRY_VOID(check_record(input, intensity_bounds));
    return input;
}

std::expected<ZelvoCamLivePatchInput, std::string> validate_live_patch(ZelvoCamLivePatchInput patch) {
    for (const auto* bound : {&resource_bound, &face_target_bound, &max_zoom_bound, &manual_zoom_bound})
        TRY_VOID(check_patched(patch, *bound));
    TRY_VOID(check_patched(patch, pan_x_bound));
    TRY_VOID(check_patched(patch, pan_y_bound));
    TRY_VOID(check_patched(patch, strength_bounds));
    TRY_VOID(check_patched(patch, intensity_bounds));
    TRY_VOID(check_effects(patch.face_effect_id, patch.camera_effect_id, patch.effect_preset));
    TRY_VOID(check_patched(patch, adjustment_bounds));
    if (patch_is_empty(patch)) return std::unexpected(i18n::translate("backend.zelvocamRuntime.noZelvocamChangeWas"));
    return patch;
}

}  // namespace zelvo::camera
