#pragma once
// The camera's part of the set-up step: camera safe mode and the camera runtime, built once the
// application runs and registered as managed states (and under the interfaces the shell
// snapshot, the quick actions and the stop for exit ask through).
#include <expected>
#include <string>
#include <string_view>

namespace zelvo::hub {
class AppHandle;
}  // namespace zelvo::hub

namespace zelvo::camera {

// Names a resource folder other than the one beside the program (the tests' engine).
inline constexpr std::string_view resource_root_variable = "ZELVOCAM_RESOURCE_ROOT";
// Test tree only: the digest that pins the tests' engine in place of the build's.
inline constexpr std::string_view test_digest_variable = "ZELVOCAM_TEST_ENGINE_SHA256";

[[nodiscard]] std::expected<void, std::string> set_up_camera(const hub::AppHandle& app);

}  // namespace zelvo::camera
