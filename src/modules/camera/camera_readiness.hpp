#pragma once
// Whether the virtual camera's COM class is registered on this machine and its registered
// server library is there: the precondition the interface checks before it offers to start
// the virtual camera. Only reads the machine-wide registration (64-bit view); never
// registers, repairs or loads anything, and never fails: a registry fault is an answer.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::platform {
class Registry;
class Environment;
}  // namespace zelvo::platform

namespace zelvo::camera {

inline constexpr std::string_view virtual_camera_clsid = "{6F2C9A41-3D7E-4B08-9C1E-2A5F7D3B6E10}";

enum class VirtualCameraRegistrationState { Registered, RegistrationBroken, NotRegistered, ProbeUnavailable };

struct VirtualCameraReadiness {
    VirtualCameraRegistrationState state = VirtualCameraRegistrationState::ProbeUnavailable;
    bool registration_present = false;
    bool binary_present = false;
    bool start_precondition_met = false;
};

// White space and NULs stripped from both ends, then one pair of surrounding double quotes
// and the white space inside them; nothing when no text remains.
[[nodiscard]] std::optional<std::string> normalize_registered_path(std::optional<std::string> text);

[[nodiscard]] VirtualCameraReadiness virtual_camera_readiness(const platform::Registry& registry,
                                                              const platform::Environment& environment);

constexpr auto json_enum(json::For<VirtualCameraRegistrationState>) {
    using S = VirtualCameraRegistrationState;
    return json::enum_names<S>({{S::Registered, "registered"},
                                {S::RegistrationBroken, "registrationBroken"},
                                {S::NotRegistered, "notRegistered"},
                                {S::ProbeUnavailable, "probeUnavailable"}});
}
constexpr auto json_record(json::For<VirtualCameraReadiness>) {
    using json::field;
    using R = VirtualCameraReadiness;
    return json::record("VirtualCameraReadiness", field("state", &R::state),
                        json::computed<R>("clsid", [](const R&) { return virtual_camera_clsid; }),
                        field("registrationPresent", &R::registration_present),
                        field("binaryPresent", &R::binary_present),
                        field("startPreconditionMet", &R::start_precondition_met));
}

}  // namespace zelvo::camera
