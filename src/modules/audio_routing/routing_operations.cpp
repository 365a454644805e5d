// The jobs of the routing commands: the sequence of each command's work and the judging of
// what the routing helper answered. Candidates and revisions are the authority's; the texts of
// a refused change are the outcome's.
#include <utility>
#include <variant>

#include "core/result.hpp"
#include "modules/audio_routing/application_identity.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/routing_authority.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {

namespace {

// Beyond this many endpoints the Bluetooth inventory is not taken.
constexpr std::size_t bluetooth_endpoint_limit = 128;

using helper_outcome::Completed;
using helper_outcome::Failed;
using helper_outcome::Refused;

// The result of a completed run when it is of the kind the operation answers with.
template <class Result>
const Result* completed_as(const RoutingHelperOutcome& outcome) {
    const auto* completed = std::get_if<Completed>(&outcome);
    return completed != nullptr ? std::get_if<Result>(&completed->result) : nullptr;
}

// What a helper run that is not the expected result comes to: a failure text, or the outcome
// of a refused change.
std::expected<AudioRoutingOutcome, std::string> not_completed(const RoutingHelperOutcome& outcome,
                                                              std::uint64_t revision,
                                                              std::optional<std::string> desired_key, RoutingAsk asked,
                                                              std::string_view wrong_result) {
    if (const auto* failed = std::get_if<Failed>(&outcome)) return std::unexpected(failed->text);
    if (const auto* refused = std::get_if<Refused>(&outcome))
        return failed_change_outcome(revision, std::move(desired_key), refused->error, asked);
    return std::unexpected(std::string(wrong_result));
}

AudioRoutingOutcome outcome_of(std::uint64_t revision, bool confirmed, std::optional<std::string> desired,
                               std::optional<std::string> observed, std::string message) {
    return AudioRoutingOutcome{
        .revision = revision,
        .state = confirmed ? AudioRoutingOutcomeState::Applied : AudioRoutingOutcomeState::Rejected,
        .desired_endpoint_key = std::move(desired),
        .observed_endpoint_key = std::move(observed),
        .policy_applied = confirmed,
        .verified = confirmed,
        .message = std::move(message)};
}

// The probe's capabilities, or the message the snapshot's warning carries instead.
std::expected<PolicyCapabilities, std::string> probe_capabilities(const RoutingHelperOutcome& outcome) {
    if (const auto* probe = completed_as<CapabilityProbeResult>(outcome)) return probe->capabilities;
    if (const auto* refused = std::get_if<Refused>(&outcome))
        return std::unexpected(
            change_failure_message(refused->error.code, refused->error.rollback_failed, RoutingAsk::Probe));
    if (const auto* failed = std::get_if<Failed>(&outcome))
        return std::unexpected(
            bounded_display_text(failed->text, i18n::translate("backend.audioRouting.helperUnavailable")));
    return std::unexpected(i18n::translate("backend.audioRouting.unexpectedCapabilityResult"));
}

}  // namespace

std::expected<AudioRoutingSnapshot, std::string> AudioRoutingAuthority::refresh_snapshot(
    platform::AudioTopologyPort& port, const HelperRun& helper, const BluetoothRun& bluetooth) const {
    const auto held = TRY(lock_operation_coordinator());
    auto topology = read_audio_topology(port);
    if (!topology) return std::unexpected("could not read the audio topology: " + display_text(topology.error()));
    std::optional<BluetoothInventoryResult> inventory;
    if (topology->endpoints.size() <= bluetooth_endpoint_limit) {
        if (auto taken = bluetooth(topology->endpoints)) inventory = std::move(*taken);
    }
    const auto probe = probe_capabilities(helper(CapabilityProbe{}));
    auto snapshot =
        TRY(build_snapshot(*topology, routing_capabilities(probe ? std::optional(*probe) : std::nullopt), port));
    if (inventory) {
        apply_bluetooth_inventory(*this, snapshot, *inventory);
    } else {
        mark_bluetooth_inventory_unavailable(snapshot);
    }
    if (!probe) snapshot.warnings.push_back({"routing_helper_unavailable", probe.error()});
    return snapshot;
}

std::expected<AudioRoutingOutcome, std::string> AudioRoutingAuthority::set_default_output(
    const SetDefaultOutputRequest& request, const HelperRun& helper) const {
    const auto held = TRY(lock_operation_coordinator());
    const std::string endpoint_id =
        TRY(resolve_candidate(request.endpoint_key, request.expected_revision, platform::DataFlow::Render));
    const auto answer = helper(SetDefaultOutput{endpoint_id, request.roles});
    const auto* changed = completed_as<DefaultOutputChanged>(answer);
    if (changed == nullptr)
        return not_completed(answer, request.expected_revision, request.endpoint_key, RoutingAsk::DefaultOutput,
                             "the audio routing helper returned the wrong result for a default-output request");
    auto observed = TRY(observed_endpoint_key(changed->endpoint_id, request.expected_revision));
    const bool confirmed = changed->verified && changed->endpoint_id == endpoint_id && observed == request.endpoint_key;
    return outcome_of(request.expected_revision, confirmed, request.endpoint_key, std::move(observed),
                      i18n::translate(confirmed ? "backend.audioRouting.windowsConfirmedSelectedDefault"
                                                : "backend.audioRouting.windowsDidNotConfirm"));
}

std::expected<AudioRoutingOutcome, std::string> AudioRoutingAuthority::set_application_output(
    const ApplicationOutputRequest& request, const HelperRun& helper) const {
    const auto held = TRY(lock_operation_coordinator());
    const auto resolved = TRY(resolve_application(
        request.application_key,
        request.endpoint_key ? std::optional<std::string_view>(*request.endpoint_key) : std::nullopt,
        request.expected_revision));
    std::optional<std::string> target_id;
    if (resolved.target) target_id = resolved.target->first;
    const ProcessIdentity application{resolved.process_id, resolved.creation_time_100ns};
    const auto answer = helper(SetApplicationOutput{application, target_id});
    const auto* changed = completed_as<ApplicationOutputChanged>(answer);
    if (changed == nullptr)
        return not_completed(answer, request.expected_revision, request.endpoint_key, RoutingAsk::ApplicationOutput,
                             "the audio routing helper returned the wrong result for an application mutation");
    auto observed = TRY(observed_endpoint_key(changed->endpoint_id, request.expected_revision));
    const bool confirmed = changed->verified && changed->endpoint_id == target_id && observed == request.endpoint_key;
    const char* message = !confirmed              ? "backend.audioRouting.windowsDidNotConfirm2"
                          : !changed->endpoint_id ? "backend.audioRouting.windowsConfirmedThatApplication"
                                                  : "backend.audioRouting.windowsConfirmedSelectedOutput";
    AudioRoutingOutcome outcome = outcome_of(request.expected_revision, confirmed, request.endpoint_key,
                                             std::move(observed), i18n::translate(message));
    outcome.policy_applied = confirmed && changed->endpoint_id.has_value();
    return outcome;
}

std::expected<AudioRoutingOutcome, std::string> AudioRoutingAuthority::read_application_output(
    const ApplicationOutputRequest& request, const HelperRun& helper) const {
    const auto held = TRY(lock_operation_coordinator());
    if (request.endpoint_key)
        return std::unexpected(std::string("a read-back request cannot contain a desired endpoint"));
    const auto resolved = TRY(resolve_application(request.application_key, std::nullopt, request.expected_revision));
    const auto answer =
        helper(GetApplicationOutput{ProcessIdentity{resolved.process_id, resolved.creation_time_100ns}});
    const auto* observed_route = completed_as<ApplicationOutputObserved>(answer);
    if (observed_route == nullptr)
        return not_completed(answer, request.expected_revision, std::nullopt, RoutingAsk::ApplicationOutput,
                             "the audio routing helper returned the wrong result for an application read-back");
    auto observed = TRY(observed_endpoint_key(observed_route->endpoint_id, request.expected_revision));
    const bool reported_verified = observed_route->verified;
    if (!observed_route->endpoint_id) {
        AudioRoutingOutcome outcome =
            outcome_of(request.expected_revision, reported_verified, std::nullopt, std::nullopt,
                       i18n::translate("backend.audioRouting.applicationFollowsWindowsDefault"));
        outcome.policy_applied = false;
        return outcome;
    }
    const bool confirmed = reported_verified && observed.has_value();
    AudioRoutingOutcome outcome =
        outcome_of(request.expected_revision, confirmed, std::nullopt, std::move(observed),
                   i18n::translate(confirmed ? "backend.audioRouting.windowsConfirmedThisApplication"
                                             : "backend.audioRouting.policyPointsToOutput"));
    outcome.policy_applied = reported_verified;
    return outcome;
}

}  // namespace zelvo::audio_routing
