#pragma once
// The user's virtual camera configuration, HKEY_CURRENT_USER "Software\ZelvoCam\VirtualCamera":
// written by Start and Publish, read by a source that has no frames file to take its size from.
#include <cstdint>

#include "platform/com/com.hpp"
#include "platform/registry.hpp"

namespace zelvo::vcam {

struct CameraConfig {
    // 0 where the value is missing, not a DWORD or 0.
    std::uint32_t width = 0, height = 0, numerator = 0, denominator = 0;
};

[[nodiscard]] CameraConfig read_camera_config(platform::Registry& registry);
// HRESULT_FROM_WIN32 of a failure to create or open the key; the values' own results are
// not examined.
[[nodiscard]] platform::com::HRESULT write_camera_config(platform::Registry& registry, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t numerator,
                                                         std::uint32_t denominator);

}  // namespace zelvo::vcam
