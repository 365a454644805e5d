#pragma once
// The effect catalogue: two slots, each holding "neutral" or one id of its own list, and the
// names an older catalogue stored as effect ids, which are recognised only to be replaced.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "modules/camera/camera_engine_error.hpp"

namespace zelvo::camera {

inline constexpr std::string_view neutral_effect_id = "neutral";

// In catalogue order: face effects 01-25, camera effects 26-50.
extern const std::array<std::string_view, 25> face_effect_ids;
extern const std::array<std::string_view, 25> camera_effect_ids;
// Colour and background adjustments the older catalogue kept among the effects.
extern const std::array<std::string_view, 49> legacy_preset_names;
// The presets of the live setting effectPreset, besides the empty text (none).
extern const std::array<std::string_view, 3> effect_presets;

[[nodiscard]] std::string_view default_effect_id();

// "neutral" or an id of the slot's own list, compared byte for byte; an id of the other slot
// is refused: InvalidResponse "face effect id" / "camera effect id".
[[nodiscard]] std::expected<void, CameraEngineError> check_face_effect_id(std::string_view id);
[[nodiscard]] std::expected<void, CameraEngineError> check_camera_effect_id(std::string_view id);
// Empty, "leve", "comedia" or "colapso"; else InvalidResponse "effect preset".
[[nodiscard]] std::expected<void, CameraEngineError> check_effect_preset(std::string_view preset);

// The id when the slot accepts it ("camera" selects the camera list, any other slot name the
// face list), else "neutral". Replacing a legacy preset name writes one warning line to the
// standard error stream, whole, best effort; other unknown ids are replaced silently.
[[nodiscard]] std::string normalise_effect_id(std::string_view id, std::string_view slot);

}  // namespace zelvo::camera
