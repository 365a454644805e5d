#pragma once
// The audio routing authority: the one object through which the interface names audio
// endpoints and running applications. Every snapshot opens a new discovery revision and
// names what it saw by candidate keys, "<label>_<64 hex>", derived from a secret drawn once
// per process, the revision and the thing named; a later request names its targets by those
// keys and the revision it was shown, and the authority resolves them or refuses. It never
// hands out an endpoint id, a process id or a path, and changes nothing itself.
//
// A cheap value: copies share the state, the locks and the secret. Lock order: the operation
// coordinator first, then the state lock or the helper coordinator. The secret is never
// logged, serialised or shown.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "modules/audio_routing/application_identity.hpp"
#include "modules/audio_routing/application_rules.hpp"
#include "modules/audio_routing/routing_helper_outcome.hpp"
#include "modules/audio_routing/routing_outcome.hpp"
#include "modules/audio_routing/routing_requests.hpp"
#include "modules/audio_routing/routing_snapshot.hpp"

namespace zelvo::audio_routing {

struct AudioTopology;
struct TopologyEndpoint;

inline constexpr std::size_t authority_secret_size = 32;

// "endpoint_ref_" and the SHA-256 of the endpoint id: the same in every revision and run.
[[nodiscard]] std::string endpoint_reference(std::string_view endpoint_id);

// What a resolved application key stands for.
struct ResolvedApplication {
    ApplicationIdentity identity;
    std::uint64_t creation_time_100ns = 0;
    std::vector<std::string> observed_endpoint_keys;
    std::uint32_t process_id = 0;
    // The target output as (endpoint id, endpoint reference); none: follow the default again.
    std::optional<std::pair<std::string, std::string>> target;
};

enum class RuleBindingStatus : std::uint8_t { NoUniqueApplication, EndpointAbsent, OnTarget, OffTarget };

// One stored rule against the live candidates; its id, revision and state as stored.
struct RuleBinding {
    std::string rule_id;
    std::uint64_t revision = 0;
    RuleState state = RuleState::PendingEndpoint;
    RuleBindingStatus status = RuleBindingStatus::NoUniqueApplication;
    friend bool operator==(const RuleBinding&, const RuleBinding&) = default;
};

struct BoundRules {
    AudioRoutingSnapshot snapshot;
    std::vector<RuleBinding> bindings;  // by rule id bytes
};

class AudioRoutingAuthority {
public:
    struct Coordination {};
    using CoordinatorGuard = Poisonable<Coordination>::Guard;

    // Draws the secret: "Windows could not create the audio routing authority secret: <status>"
    // when the generator fails.
    [[nodiscard]] static std::expected<AudioRoutingAuthority, std::string> create(
        RandomSource& random = system_random());

    // "<label>_" and the SHA-256 of the secret, the revision (8 bytes little-endian), the
    // label and each part, each of those preceded by its length (8 bytes little-endian).
    [[nodiscard]] std::string derive_candidate_key(std::string_view label, std::uint64_t revision,
                                                   std::span<const std::string_view> parts) const;

    // Held for a whole routing operation, the helper's run included.
    [[nodiscard]] std::expected<CoordinatorGuard, std::string> lock_operation_coordinator() const;
    // Held by the routing helper client around each helper run.
    [[nodiscard]] Poisonable<Coordination>& helper_coordinator() const;

    // The endpoint id an endpoint key of the expected revision stands for.
    [[nodiscard]] std::expected<std::string, std::string> resolve_candidate(std::string_view endpoint_key,
                                                                            std::uint64_t expected_revision,
                                                                            platform::DataFlow direction) const;
    // The application an application key stands for, with the output endpoint key's target
    // when one is given.
    [[nodiscard]] std::expected<ResolvedApplication, std::string> resolve_application(
        std::string_view application_key, std::optional<std::string_view> endpoint_key,
        std::uint64_t expected_revision) const;
    // The key the current revision issued for an endpoint id (either direction), if any.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> observed_endpoint_key(
        std::optional<std::string_view> endpoint_id, std::uint64_t expected_revision) const;

    // Opens a new revision from a topology already read: names every endpoint, verifies the
    // process behind each session (through the port) and publishes the new tables. Holds the
    // state lock for its whole run; the caller holds the operation coordinator.
    [[nodiscard]] std::expected<AudioRoutingSnapshot, std::string> build_snapshot(
        const AudioTopology& topology, RoutingCapabilities capabilities, platform::AudioTopologyPort& port) const;

    // Reads the topology, builds a snapshot without a helper probe and binds each rule to the
    // live candidates.
    [[nodiscard]] std::expected<BoundRules, std::string> bind_application_rules(
        platform::AudioTopologyPort& port, const std::vector<ApplicationRoutingRule>& rules) const;

    // --- the jobs of the routing commands: each holds the operation coordinator for its whole
    // run, and the helper run inside takes the helper coordinator ---
    // One helper run for one operation (run_routing_helper_request with the hub's client).
    using HelperRun = std::function<RoutingHelperOutcome(RoutingOperation)>;
    // The Bluetooth inventory over the topology's endpoints, or why it failed.
    using BluetoothRun =
        std::function<std::expected<BluetoothInventoryResult, std::string>(std::span<const TopologyEndpoint>)>;

    // Reads the topology, takes the Bluetooth inventory (128 endpoints at most), probes the
    // helper and builds the snapshot of a new revision. A failed probe or inventory does not
    // fail the refresh.
    [[nodiscard]] std::expected<AudioRoutingSnapshot, std::string> refresh_snapshot(
        platform::AudioTopologyPort& port, const HelperRun& helper, const BluetoothRun& bluetooth) const;
    // A refused change is an outcome, not a failure; a failed helper run is the failure.
    [[nodiscard]] std::expected<AudioRoutingOutcome, std::string> set_default_output(
        const SetDefaultOutputRequest& request, const HelperRun& helper) const;
    [[nodiscard]] std::expected<AudioRoutingOutcome, std::string> set_application_output(
        const ApplicationOutputRequest& request, const HelperRun& helper) const;
    [[nodiscard]] std::expected<AudioRoutingOutcome, std::string> read_application_output(
        const ApplicationOutputRequest& request, const HelperRun& helper) const;

    // Test hooks: the revision counter, and a state lock whose holder failed.
    void set_revision_for_test(std::uint64_t revision) const;
    void poison_state_for_test() const;

private:
    struct Shared;
    explicit AudioRoutingAuthority(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace zelvo::audio_routing
