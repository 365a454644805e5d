#pragma once
// A change of some live settings: each of the 33 present or absent.
#include <cstdint>
#include <optional>
#include <string>

#include "modules/camera/live_settings.hpp"

namespace zelvo::camera {

struct ZelvoCamLivePatchInput {
    std::optional<bool> mirror;
    std::optional<FitModeInput> fit_mode;
    std::optional<std::uint32_t> resource_intensity;
    std::optional<bool> auto_frame;
    std::optional<std::uint32_t> face_target_percent;
    std::optional<bool> max_zoom_enabled;
    std::optional<std::uint32_t> max_zoom_tenths;
    std::optional<std::uint32_t> manual_zoom_tenths;
    std::optional<std::int32_t> pan_x_percent;
    std::optional<std::int32_t> pan_y_percent;
    std::optional<BackgroundModeInput> background_mode;
    std::optional<std::uint32_t> background_blur_percent;
    std::optional<std::uint32_t> background_person_margin_px;
    std::optional<bool> denoise;
    std::optional<std::uint32_t> denoise_strength_percent;
    std::optional<bool> auto_enhance;
    std::optional<std::uint32_t> auto_enhance_strength_percent;
    std::optional<std::int32_t> gain_percent;
    std::optional<std::int32_t> brightness_percent;
    std::optional<std::int32_t> contrast_percent;
    std::optional<std::int32_t> shadows_percent;
    std::optional<std::int32_t> saturation_percent;
    std::optional<std::int32_t> warmth_percent;
    std::optional<std::int32_t> tint_percent;
    std::optional<std::int32_t> sharpness_percent;
    std::optional<bool> vignette;
    std::optional<std::uint32_t> vignette_strength_percent;
    std::optional<VignetteStyleInput> vignette_style;
    std::optional<std::string> face_effect_id;
    std::optional<std::string> camera_effect_id;
    std::optional<std::uint32_t> face_effect_intensity;
    std::optional<std::uint32_t> camera_effect_intensity;
    std::optional<std::string> effect_preset;
};

}  // namespace zelvo::camera
