// The virtual camera readiness command: answered on the calling thread, without state.
#include "modules/camera/camera_readiness.hpp"

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/camera/camera.hpp"
#include "modules/camera/camera_contract.hpp"
#include "platform/environment.hpp"
#include "platform/registry.hpp"

namespace zelvo::camera {
namespace {

// The names pair with the types by position: "registry" stands for platform::Registry,
// "environment" for platform::Environment, so the two lists must be reordered together.
constexpr auto on_platform = hub::bind<platform::Registry, platform::Environment>({"registry", "environment"});

void attach_readiness_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the virtual camera readiness check is unavailable"); });
    // The handler takes its references in the order on_platform binds them and keeps nothing
    // between calls.
    on_platform.attach<camera_contract, "get_zelvocam_virtual_camera_readiness">(
        module,
        [](platform::Registry& registry, platform::Environment& environment) -> hub::Outcome<VirtualCameraReadiness> {
            return virtual_camera_readiness(registry, environment);
        });
}

}  // namespace

// constinit demands a compile-time initialiser, so the descriptor is ready before dynamic
// initialisation in other translation units could read it.
constinit const hub::ModuleDescriptor zelvocam_readiness_descriptor{
    .name = "zelvocam_readiness",
    .attach_commands = attach_readiness_commands,
};

}  // namespace zelvo::camera
