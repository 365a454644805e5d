#pragma once
// The answer of a routing change or read-back to the interface, and the texts for a change
// the routing helper refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "modules/audio_routing/routing_protocol.hpp"

namespace zelvo::audio_routing {

inline constexpr std::string_view routing_model_version = "zelvo-audio-routing/1.2";

enum class AudioRoutingOutcomeState : std::uint8_t { Applied, Rejected, RollbackFailed };

struct AudioRoutingOutcome {
    std::uint64_t revision = 0;  // the request's expected revision
    AudioRoutingOutcomeState state = AudioRoutingOutcomeState::Rejected;
    std::optional<std::string> desired_endpoint_key;
    std::optional<std::string> observed_endpoint_key;
    bool policy_applied = false;
    bool verified = false;
    std::string message;
    friend bool operator==(const AudioRoutingOutcome&, const AudioRoutingOutcome&) = default;
};

constexpr auto json_enum(json::For<AudioRoutingOutcomeState>) {
    return json::enum_names<AudioRoutingOutcomeState>({{AudioRoutingOutcomeState::Applied, "applied"},
                                                       {AudioRoutingOutcomeState::Rejected, "rejected"},
                                                       {AudioRoutingOutcomeState::RollbackFailed, "rollback_failed"}});
}

constexpr auto json_record(json::For<AudioRoutingOutcome>) {
    using json::field;
    return json::record("AudioRoutingOutcome",
                        json::computed<AudioRoutingOutcome>(
                            "modelVersion", [](const AudioRoutingOutcome&) { return routing_model_version; }),
                        field("revision", &AudioRoutingOutcome::revision), field("state", &AudioRoutingOutcome::state),
                        field("desiredEndpointKey", &AudioRoutingOutcome::desired_endpoint_key),
                        field("observedEndpointKey", &AudioRoutingOutcome::observed_endpoint_key),
                        field("policyApplied", &AudioRoutingOutcome::policy_applied),
                        field("verified", &AudioRoutingOutcome::verified),
                        field("message", &AudioRoutingOutcome::message));
}

// {modelVersion, revision, state, desiredEndpointKey, observedEndpointKey, policyApplied,
// verified, message}, in that order.
[[nodiscard]] json::Value serialize(const AudioRoutingOutcome& outcome);

// What the helper was asked when it refused: a missing policy means something else for each.
enum class RoutingAsk : std::uint8_t { Probe, DefaultOutput, ApplicationOutput };

// The user's text for a refused change: the translated rollback text when undoing failed too,
// otherwise a text chosen by the error code (compared exactly) and, for a missing policy, by
// what was asked.
[[nodiscard]] std::string change_failure_message(std::string_view code, bool rollback_failed, RoutingAsk asked);

// The outcome of a change the helper refused.
[[nodiscard]] AudioRoutingOutcome failed_change_outcome(std::uint64_t expected_revision,
                                                        std::optional<std::string> desired_endpoint_key,
                                                        const RoutingError& error, RoutingAsk asked);

}  // namespace zelvo::audio_routing
