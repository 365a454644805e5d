#pragma once
// The virtual camera library's public face: what its exported C functions do
// (vcam/vcam.cpp exports them under their own names). The camera engine calls
// protocol_version and probe, creates and publishes into a frames file, then start,
// publish and unpublish any number of times, and stop; the calls are serialised by the
// caller. Every result is an HRESULT; every state change and failure is logged.
#include <cstdint>
#include <string_view>

#include "modules/vcam/activation.hpp"
#include "modules/vcam/frames.hpp"
#include "platform/registry.hpp"

namespace zelvo::vcam {

[[nodiscard]] std::uint32_t protocol_version_export();
// Creating the class in process: a failure when it is not registered.
[[nodiscard]] HRESULT probe();
// Start and publish write the user's camera configuration into `registry`.
// S_OK; S_FALSE when a camera is already started; E_INVALIDARG; E_ACCESSDENIED; or the
// failing step's HRESULT, after its undo steps.
[[nodiscard]] HRESULT start(platform::Registry& registry, const char16_t* path, std::uint32_t width,
                            std::uint32_t height, std::uint32_t numerator, std::uint32_t denominator);
// E_UNEXPECTED without a started camera (the configuration is written all the same).
[[nodiscard]] HRESULT publish(platform::Registry& registry, const char16_t* path, std::uint32_t width,
                              std::uint32_t height, std::uint32_t numerator, std::uint32_t denominator);
[[nodiscard]] HRESULT unpublish();
[[nodiscard]] HRESULT stop();
[[nodiscard]] std::int32_t validate_frames_path_for_test(const char16_t* path);

}  // namespace zelvo::vcam
