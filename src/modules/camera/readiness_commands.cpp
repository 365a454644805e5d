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

void register_readiness_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the virtual camera readiness check is unavailable"); });
    hub::attach<camera_contract, "get_zelvocam_virtual_camera_readiness">(
        module, [](hub::Call& call) -> hub::Outcome<VirtualCameraReadiness> {
            const auto registry = TRY(call.state<platform::Registry>("registry"));
            const auto environment = TRY(call.state<platform::Environment>("environment"));
            return virtual_camera_readiness(*registry, *environment);
        });
}

}  // namespace

constinit const hub::ModuleDescriptor zelvocam_readiness_descriptor{
    .name = "zelvocam_readiness",
    .attach_commands = register_readiness_commands,
};

}  // namespace zelvo::camera
