#include "modules/camera/live_settings.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "modules/camera/effect_catalogue.hpp"

namespace zelvo::camera {
namespace {

template <class E, std::size_t N>
std::optional<E> enum_named(const std::array<std::pair<std::string_view, E>, N>& names, std::string_view text) {
    for (const auto& [name, value] : names) {
        if (name == text) return value;
    }
    return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, FitModeInput>, 2> fit_modes{{
    {"cover", FitModeInput::Cover},
    {"contain", FitModeInput::Contain},
}};
constexpr std::array<std::pair<std::string_view, BackgroundModeInput>, 2> background_modes{{
    {"off", BackgroundModeInput::Off},
    {"blur", BackgroundModeInput::Blur},
}};
constexpr std::array<std::pair<std::string_view, VignetteStyleInput>, 10> vignette_styles{{
    {"classic", VignetteStyleInput::Classic},
    {"soft", VignetteStyleInput::Soft},
    {"spotlight", VignetteStyleInput::Spotlight},
    {"portrait", VignetteStyleInput::Portrait},
    {"cinema", VignetteStyleInput::Cinema},
    {"amber", VignetteStyleInput::Amber},
    {"cool", VignetteStyleInput::Cool},
    {"teal", VignetteStyleInput::Teal},
    {"magenta", VignetteStyleInput::Magenta},
    {"frost", VignetteStyleInput::Frost},
}};

template <class E, std::size_t N>
std::expected<E, CameraEngineError> convert(const std::array<std::pair<std::string_view, E>, N>& names,
                                            std::string_view text, std::string_view label) {
    const auto value = enum_named(names, text);
    if (!value) return std::unexpected(engine_error::InvalidResponse{std::string(label)});
    return *value;
}

template <class I>
bool within(I value, I low, I high) {
    return value >= low && value <= high;
}

bool numbers_in_range(const LiveSettings& s) {
    const auto percent = [](std::uint32_t value) { return value <= 100; };
    const auto signed_percent = [](std::int32_t value) { return within(value, -100, 100); };
    return within(s.resource_intensity, 30U, 100U) && within(s.face_target_percent, 20U, 80U) &&
           within(s.max_zoom_tenths, 10U, 40U) && within(s.manual_zoom_tenths, 10U, 40U) &&
           signed_percent(s.pan_x_percent) && signed_percent(s.pan_y_percent) && percent(s.background_blur_percent) &&
           s.background_person_margin_px <= 50 && percent(s.denoise_strength_percent) &&
           percent(s.auto_enhance_strength_percent) && signed_percent(s.gain_percent) &&
           signed_percent(s.brightness_percent) && signed_percent(s.contrast_percent) &&
           signed_percent(s.shadows_percent) && signed_percent(s.saturation_percent) &&
           signed_percent(s.warmth_percent) && signed_percent(s.tint_percent) && signed_percent(s.sharpness_percent) &&
           percent(s.vignette_strength_percent) && percent(s.face_effect_intensity) &&
           percent(s.camera_effect_intensity);
}

}  // namespace

std::expected<void, CameraEngineError> check_live_settings(const LiveSettings& settings) {
    if (!numbers_in_range(settings)) return std::unexpected(engine_error::InvalidResponse{"live settings"});
    if (settings.auto_frame && settings.max_zoom_enabled && settings.manual_zoom_tenths > settings.max_zoom_tenths)
        return std::unexpected(engine_error::InvalidResponse{"manual zoom exceeds enabled limit"});
    TRY_VOID(check_face_effect_id(settings.face_effect_id));
    TRY_VOID(check_camera_effect_id(settings.camera_effect_id));
    TRY_VOID(check_effect_preset(settings.effect_preset));
    return {};
}

std::expected<LiveSettings, CameraEngineError> convert_engine_live_settings(const WireLiveSettings& wire) {
    LiveSettings settings{
        .mirror = wire.mirror,
        .fit_mode = TRY(convert(fit_modes, wire.fit_mode, "live fit mode")),
        .resource_intensity = wire.resource_intensity,
        .auto_frame = wire.auto_frame,
        .face_target_percent = wire.face_target_percent,
        .max_zoom_enabled = wire.max_zoom_enabled,
        .max_zoom_tenths = wire.max_zoom_tenths,
        .manual_zoom_tenths = wire.manual_zoom_tenths,
        .pan_x_percent = wire.pan_x_percent,
        .pan_y_percent = wire.pan_y_percent,
        .background_mode = TRY(convert(background_modes, wire.background_mode, "background mode")),
        .background_blur_percent = wire.background_blur_percent,
        .background_person_margin_px = wire.background_person_margin_px,
        .denoise = wire.denoise,
        .denoise_strength_percent = wire.denoise_strength_percent,
        .auto_enhance = wire.auto_enhance,
        .auto_enhance_strength_percent = wire.auto_enhance_strength_percent,
        .gain_percent = wire.gain_percent,
        .brightness_percent = wire.brightness_percent,
        .contrast_percent = wire.contrast_percent,
        .shadows_percent = wire.shadows_percent,
        .saturation_percent = wire.saturation_percent,
        .warmth_percent = wire.warmth_percent,
        .tint_percent = wire.tint_percent,
        .sharpness_percent = wire.sharpness_percent,
        .vignette = wire.vignette,
        .vignette_strength_percent = wire.vignette_strength_percent,
        .vignette_style = TRY(convert(vignette_styles, wire.vignette_style, "vignette style")),
        .face_effect_id = normalise_effect_id(wire.face_effect_id, "face"),
        .camera_effect_id = normalise_effect_id(wire.camera_effect_id, "camera"),
        .face_effect_intensity = wire.face_effect_intensity,
        .camera_effect_intensity = wire.camera_effect_intensity,
        .effect_preset = wire.effect_preset,
    };
    TRY_VOID(check_live_settings(settings));
    return settings;
}

}  // namespace zelvo::camera
