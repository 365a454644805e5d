#pragma once
// The live settings as the interface sends them: the start record (every setting, the
// physical camera, the output size and rates) and the patch of a live update, with the checks
// they pass before the runtime is asked for anything. Both checks are pure.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "modules/camera/live_patch.hpp"
#include "modules/camera/live_settings.hpp"

namespace zelvo::camera {

// The live settings with the start-only keys; the defaults are those of a start record that
// leaves the defaulted keys out.
struct StartZelvoCamInput : LiveSettings {
    StartZelvoCamInput() { manual_zoom_tenths = 10; }
    std::string camera_id;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t requested_fps = 0;
    std::uint32_t output_fps = 0;
    bool low_latency = false;
    bool preview_enabled = false;
    std::uint64_t expected_revision = 0;
};

// "camera-" and 24 lowercase hexadecimal digits; else the physical-camera text.
[[nodiscard]] std::expected<void, std::string> check_physical_camera_id(std::string_view id);

// The record unchanged, or the first failure as the user's text.
[[nodiscard]] std::expected<StartZelvoCamInput, std::string> validate_start_input(StartZelvoCamInput input);
[[nodiscard]] std::expected<ZelvoCamLivePatchInput, std::string> validate_live_patch(ZelvoCamLivePatchInput patch);

}  // namespace zelvo::camera
