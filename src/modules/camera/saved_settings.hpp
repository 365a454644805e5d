#pragma once
// The camera tab's saved choices ("com.zelvo.cam" in the module settings store) as a start
// record with the fixed output format, for a start without the interface (the quick action).
// Pure: reads the value it is given and nothing else.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "modules/camera/live_input.hpp"

namespace zelvo::camera {

using SavedValue = nlohmann::ordered_json;

// The output format of a start from saved settings.
inline constexpr std::uint32_t saved_start_width = 1280;
inline constexpr std::uint32_t saved_start_height = 720;
inline constexpr std::uint32_t saved_start_fps = 30;

// The readers of one value form. `value` is null when the key is absent (the default is then
// taken); `label` is the message key naming the setting in the failure text.
[[nodiscard]] std::expected<bool, std::string> read_saved_switch(const SavedValue* value, bool fallback,
                                                                 std::string_view label);
[[nodiscard]] std::expected<std::uint32_t, std::string> read_saved_bounded(const SavedValue* value,
                                                                           std::uint32_t fallback, std::uint32_t low,
                                                                           std::uint32_t high, std::string_view label);
[[nodiscard]] std::expected<std::int32_t, std::string> read_saved_signed_percent(const SavedValue* value,
                                                                                 std::string_view label);
// A factor from 1 to 4, as tenths rounded half away from zero.
[[nodiscard]] std::expected<std::uint32_t, std::string> read_saved_zoom(const SavedValue* value, double fallback,
                                                                        std::string_view label);
[[nodiscard]] std::expected<std::string, std::string> read_saved_text(const SavedValue* value,
                                                                      std::string_view fallback,
                                                                      std::string_view label);
[[nodiscard]] std::expected<std::string, std::string> read_saved_effect_preset(const SavedValue* value);

[[nodiscard]] std::expected<StartZelvoCamInput, std::string> read_saved_camera_settings(
    const SavedValue& settings, std::uint64_t expected_revision);

}  // namespace zelvo::camera
