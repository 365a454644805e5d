#pragma once
// The indicator's windows on the hub's window host, with the platform's capture exclusion:
// the window is the host's side window "camera-safe-indicator", its id the native handle.
#include <memory>

#include "modules/camera/camera_safe_mode.hpp"

namespace zelvo::hub {
class Host;
}  // namespace zelvo::hub

namespace zelvo::shell {}
namespace zelvo::platform {
class CaptureExclusion;
}

namespace zelvo::camera {

// `host` may be null (a hub without one): then there is no main window to place it by.
[[nodiscard]] std::shared_ptr<IndicatorWindows> host_indicator_windows(
    hub::Host* host, std::shared_ptr<platform::CaptureExclusion> exclusion);

}  // namespace zelvo::camera
