// The audio routing authority's place in the hub's start-up: one authority, built at its
// step, shared by the routing commands, the recording command and the reconciliation.
#include <memory>
#include <utility>

#include "modules/audio_routing/routing_authority_module.hpp"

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

std::expected<void, std::string> start_routing_authority(const shell::StartContext& start, RandomSource& random) {
    auto authority = AudioRoutingAuthority::create(random);
    if (!authority)
        return std::unexpected("Windows could not create the inert Zelvo Audio routing authority: " + authority.error());
    auto shared = std::make_shared<AudioRoutingAuthority>(std::move(*authority));
    TRY_VOID(start.manage(shared));
    return start.manage<OutputEndpointResolver>(std::make_shared<AuthorityOutputResolver>(shared));
}

namespace {
std::expected<void, std::string> start_audio_routing(const shell::StartContext& start) {
    return start_routing_authority(start, system_random());
}
}  // namespace

constinit const shell::ModuleDescriptor audio_routing_descriptor{"audio_routing", start_audio_routing};

}  // namespace zelvo::audio_routing
