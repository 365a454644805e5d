#pragma once
// What a module that records or plays on a chosen output asks of the routing authority: the
// endpoint id behind an endpoint key that a routing snapshot issued. The authority registers
// itself under this interface at its place in the start-up order.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelvo::audio_routing {

class OutputEndpointResolver {
public:
    virtual ~OutputEndpointResolver() = default;
    // The id of the output endpoint the key of `expected_revision` stands for; otherwise the
    // authority's text (an invalid key, a stale snapshot, a wrong direction, a key it never
    // issued, an unavailable authority).
    [[nodiscard]] virtual std::expected<std::string, std::string> resolve_output_endpoint(
        std::string_view endpoint_key, std::uint64_t expected_revision) const = 0;
};

}  // namespace zelvo::audio_routing
