// The audio routing authority's place in the hub's start-up: one authority, built at its
// step, shared by the routing commands, the recording command and the reconciliation, and the
// system the routing commands work on.
#include <memory>
#include <utility>

#include <unistd.h>

#include "core/result.hpp"
#include "modules/audio_routing/audio_routing.hpp"
#include "modules/audio_routing/routing_authority_module.hpp"
#include "platform/environment.hpp"
#include "platform/process_identity.hpp"

#include "core/result.hpp"
#include "modules/audio_routing/output_endpoint_resolver.hpp"
#include "platform/audio_devices.hpp"

namespace zelvo::audio_routing {
namespace {

class AuthorityOutputResolver final : public OutputEndpointResolver {
public:
    explicit AuthorityOutputResolver(std::shared_ptr<const AudioRoutingAuthority> authority)
        : authority_(std::move(authority)) {}
    [[nodiscard]] std::expected<std::string, std::string> resolve_output_endpoint(
        std::string_view endpoint_key, std::uint64_t expected_revision) const override {
        return authority_->resolve_candidate(endpoint_key, expected_revision, platform::DataFlow::Render);
    }

private:
    std::shared_ptr<const AudioRoutingAuthority> authority_;
};

}  // namespace

namespace {

// The folder of the program itself: the staged helper lies under it.
std::expected<std::filesystem::path, std::string> program_folder() {
    auto image = platform::process_image_path(static_cast<std::uint32_t>(::getpid()));
    if (!image) return std::unexpected(image.error());
    return std::filesystem::path(*image).parent_path();
}

// The test tree lets a test stage its own helper elsewhere and pin it; no other build reads these.
RoutingHelperClient helper_client(const platform::Ports& ports) {
    RoutingHelperClient client{.launcher = ports.launcher, .resource_folder = program_folder()};
#ifdef ZELVO_AUDIO_ROUTING_TEST_HOOKS
    if (ports.environment) {
        if (auto root = ports.environment->get("ZELVO_AUDIO_ROUTING_RESOURCE_ROOT")) client.resource_folder = *root;
        if (auto pin = ports.environment->get("ZELVO_AUDIO_ROUTING_TEST_HELPER_SHA256")) client.pinned_digest = *pin;
    }
#endif
    return client;
}

std::expected<void, std::string> start_audio_routing(const hub::StartContext& start) {
    TRY_VOID(start_routing_authority(start, system_random()));
    const auto& ports = start.ports;
    if (!ports.audio_topology || !ports.bluetooth || !ports.launcher || !ports.sound_settings)
        return std::unexpected(
            std::string("the audio routing needs the audio topology, the Bluetooth inventory, "
                        "the process launcher and the sound settings"));
    return start.manage(std::make_shared<AudioRoutingSystem>(
        AudioRoutingSystem{ports.audio_topology, ports.bluetooth, ports.sound_settings, helper_client(ports)}));
}

}  // namespace

std::expected<void, std::string> start_routing_authority(const hub::StartContext& start, RandomSource& random) {
    auto authority = AudioRoutingAuthority::create(random);
    if (!authority)
        return std::unexpected("Windows could not create the inert Zelvo Audio routing authority: " +
                               authority.error());
    auto shared = std::make_shared<AudioRoutingAuthority>(std::move(*authority));
    TRY_VOID(start.manage(shared));
    return start.manage<OutputEndpointResolver>(std::make_shared<AuthorityOutputResolver>(shared));
}

constinit const hub::ModuleDescriptor audio_routing_descriptor{
    .name = "audio_routing",
    .start = start_audio_routing,
    .attach_commands = attach_audio_routing_commands,
};

}  // namespace zelvo::audio_routing
