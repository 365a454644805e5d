#pragma once
// The 33 live settings with their three text choices as enumerations, the range rules they
// obey wherever they come from, and the conversion of the engine's report of them.
#include <cstdint>
#include <expected>
#include <string>

#include "modules/camera/camera_engine_error.hpp"
#include "modules/camera/camera_engine_messages.hpp"

namespace zelvo::camera {

enum class FitModeInput : std::uint8_t { Cover, Contain };
enum class BackgroundModeInput : std::uint8_t { Off, Blur };
enum class VignetteStyleInput : std::uint8_t {
    Classic,
    Soft,
    Spotlight,
    Portrait,
    Cinema,
    Amber,
    Cool,
    Teal,
    Magenta,
    Frost,
};

struct LiveSettings {
    bool mirror = false;
    FitModeInput fit_mode = FitModeInput::Cover;
    std::uint32_t resource_intensity = 0;  // 30..100
    bool auto_frame = false;
    std::uint32_t face_target_percent = 0;  // 20..80
    bool max_zoom_enabled = false;
    std::uint32_t max_zoom_tenths = 0;     // 10..40
    std::uint32_t manual_zoom_tenths = 0;  // 10..40, at most max_zoom_tenths while auto frame and max zoom are on
    std::int32_t pan_x_percent = 0;        // -100..100, as every signed percent below
    std::int32_t pan_y_percent = 0;
    BackgroundModeInput background_mode = BackgroundModeInput::Off;
    std::uint32_t background_blur_percent = 0;      // 0..100, as every unsigned percent below
    std::uint32_t background_person_margin_px = 0;  // 0..50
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
    VignetteStyleInput vignette_style = VignetteStyleInput::Classic;
    std::string face_effect_id = "neutral";
    std::string camera_effect_id = "neutral";
    std::uint32_t face_effect_intensity = 70;
    std::uint32_t camera_effect_intensity = 70;
    std::string effect_preset;
    friend bool operator==(const LiveSettings&, const LiveSettings&) = default;
};

// In order: every number in its range (InvalidResponse "live settings"), the zoom rule
// ("manual zoom exceeds enabled limit"), the two effect ids, the effect preset.
[[nodiscard]] std::expected<void, CameraEngineError> check_live_settings(const LiveSettings& settings);

// The engine's report as live settings: the three texts become their enumerations ("live
// fit mode", "background mode", "vignette style" when unknown), effect ids outside their
// slot become "neutral", effectId and effectIntensityPercent are dropped; then
// check_live_settings.
[[nodiscard]] std::expected<LiveSettings, CameraEngineError> convert_engine_live_settings(const WireLiveSettings& wire);

}  // namespace zelvo::camera
