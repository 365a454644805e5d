/*
 * Issues and resolves the keyed names by which callers refer to audio endpoints and running
 * applications. Key derivation hashes the process secret with a revision and the named parts. The
 * lookups check a key's text, take the state lock, compare the revision and then search the issued
 * tables, so a key shown under one revision is refused under the next. Rule binding holds the
 * operation coordinator instead, builds a fresh snapshot and matches every rule against the tables
 * it left behind. Copies of the authority work on one Shared block, and failures come back as
 * texts.
 */
#include "modules/audio_routing/routing_authority.hpp"

#include <algorithm>
#include <array>
#include <ranges>

#include <fmt/format.h>

#include "core/encoding.hpp"
#include "core/result.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/authority_state.hpp"

namespace zelvo::audio_routing {
namespace {

// A derived key is its label, an underscore and 64 hex digits, so 80 leaves room for a label of 15
// bytes. Keys with a longer label would be refused by check_key_text.
constexpr std::size_t max_key_length = 80;

// Shifting fixes the byte order whatever the host's own is: 258 becomes 02 01 followed by six zero
// bytes.
void append_le64(crypto::Sha256& hash, std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    hash.update(bytes);
}

// The length in front keeps the part boundaries in the hash: without it the parts "ab", "c" and
// "a", "bc" would feed the same bytes and give the same key.
void append_sized(crypto::Sha256& hash, std::string_view text) {
    append_le64(hash, text.size());
    hash.update(bytes_of(text));
}

// 1 to 80 bytes of a-z, 0-9, "_" and "-"; checked before any lock is taken.
std::expected<void, std::string> check_key_text(std::string_view key) {
    // all_of holds for an empty range, so emptiness needs its own test.
    const bool valid = !key.empty() && key.size() <= max_key_length && std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (!valid) return std::unexpected("the audio candidate key was invalid");
    return {};
}

// Revision 0 is refused even when the state itself stands at 0, so a request without a real
// revision cannot match by accident.
std::expected<void, std::string> check_revision(const AuthorityState& state, std::uint64_t expected_revision) {
    if (expected_revision == 0 || expected_revision != state.revision)
        return std::unexpected("the audio discovery snapshot is stale; refresh and try again");
    return {};
}

// A poisoned lock becomes an error text instead of access to tables a failed holder may have left
// half written. The guard is moved out, so the lock stays held until the caller drops it.
std::expected<Poisonable<AuthorityState>::Guard, std::string> lock_state(Poisonable<AuthorityState>& state) {
    auto guard = state.lock();
    if (!guard) return std::unexpected(std::string(authority_unavailable));
    return std::move(*guard);
}

// Compares a stored rule with the current tables; the caller must hold the state lock, since match
// and endpoint point into them.
RuleBindingStatus bind_rule(const AuthorityState& state, const ApplicationRoutingRule& rule) {
    const IssuedApplicationCandidate* match = nullptr;
    std::size_t matches = 0;
    for (const auto& [key, application] : state.applications) {
        if (!identities_match(application.identity, rule.identity)) continue;
        match = &application;
        ++matches;
    }
    // Zero matches and several are treated alike: with two running applications of the same
    // identity it is unclear which one the rule means.
    if (matches != 1) return RuleBindingStatus::NoUniqueApplication;
    const auto endpoint = std::ranges::find_if(state.endpoints, [&](const auto& entry) {
        return entry.second.direction == platform::DataFlow::Render &&
               entry.second.endpoint_reference == rule.endpoint.opaque_id;
    });
    if (endpoint == state.endpoints.end()) return RuleBindingStatus::EndpointAbsent;
    const auto& observed = match->observed_endpoint_keys;
    // On target means heard on the rule's endpoint and nowhere else. An application observed on
    // both the target and a second endpoint is off target, as is one with no observed endpoint.
    if (observed.size() == 1 && observed.front() == endpoint->first) return RuleBindingStatus::OnTarget;
    return RuleBindingStatus::OffTarget;
}

}  // namespace

// Rules are matched by this reference, so changing the prefix or the hash would leave stored rules
// without their endpoint. The zero byte, which ends the prefix, has to be pushed by itself because
// appending a literal stops at it.
std::string endpoint_reference(std::string_view endpoint_id) {
    std::string input = "zelvo-audio-endpoint-ref/1";
    input.push_back('\0');
    input += endpoint_id;
    return "endpoint_ref_" + hex_lower(crypto::sha256(bytes_of(input)));
}

std::expected<AudioRoutingAuthority, std::string> AudioRoutingAuthority::create(RandomSource& random) {
    crypto::SecretBytes secret(authority_secret_size);
    if (auto filled = random.fill(secret.bytes()); !filled) {
        // Failures are negative statuses, as the system's generator reports them.
        return std::unexpected(fmt::format("Windows could not create the audio routing authority secret: {}",
                                           -static_cast<long long>(filled.error().code)));
    }
    return AudioRoutingAuthority(std::make_shared<Shared>(std::move(secret)));
}

// The secret and the revision have fixed sizes and go in without a length; the label and the parts
// vary and carry one. The revision makes the same endpoint get a different key in each snapshot.
std::string AudioRoutingAuthority::derive_candidate_key(std::string_view label, std::uint64_t revision,
                                                        std::span<const std::string_view> parts) const {
    crypto::Sha256 hash;
    hash.update(shared_->secret.bytes());
    append_le64(hash, revision);
    append_sized(hash, label);
    for (std::string_view part : parts) append_sized(hash, part);
    return std::string(label) + "_" + hex_lower(hash.finish());
}

std::expected<AudioRoutingAuthority::CoordinatorGuard, std::string> AudioRoutingAuthority::lock_operation_coordinator()
    const {
    auto guard = shared_->operation_coordinator.lock();
    if (!guard) return std::unexpected("the audio routing operation coordinator was unavailable");
    return std::move(*guard);
}

Poisonable<AudioRoutingAuthority::Coordination>& AudioRoutingAuthority::helper_coordinator() const {
    return shared_->helper_coordinator;
}

std::expected<std::string, std::string> AudioRoutingAuthority::resolve_candidate(std::string_view endpoint_key,
                                                                                 std::uint64_t expected_revision,
                                                                                 platform::DataFlow direction) const {
    TRY_VOID(check_key_text(endpoint_key));
    const auto state = TRY(lock_state(shared_->state));
    TRY_VOID(check_revision(*state, expected_revision));
    const auto found = state->endpoints.find(std::string(endpoint_key));
    if (found == state->endpoints.end()) return std::unexpected("the audio endpoint candidate was not issued by Zelvo");
    if (found->second.direction != direction)
        return std::unexpected("the audio endpoint candidate has the wrong direction");
    // Returned as a copy, since the entry may be replaced once the state lock is released.
    return found->second.endpoint_id;
}

std::expected<ResolvedApplication, std::string> AudioRoutingAuthority::resolve_application(
    std::string_view application_key, std::optional<std::string_view> endpoint_key,
    std::uint64_t expected_revision) const {
    TRY_VOID(check_key_text(application_key));
    // Both keys are checked before the lock, so malformed input does not wait for a snapshot being
    // built.
    if (endpoint_key) TRY_VOID(check_key_text(*endpoint_key));
    const auto state = TRY(lock_state(shared_->state));
    TRY_VOID(check_revision(*state, expected_revision));
    const auto application = state->applications.find(std::string(application_key));
    if (application == state->applications.end())
        return std::unexpected("the application candidate was not issued by Zelvo");
    const auto& issued = application->second;
    // Copies everything out under the lock and leaves the target empty, which stands when no
    // endpoint key was given.
    ResolvedApplication resolved{issued.identity, issued.creation_time_100ns, issued.observed_endpoint_keys,
                                 issued.process_id, std::nullopt};
    if (endpoint_key) {
        const auto endpoint = state->endpoints.find(std::string(*endpoint_key));
        if (endpoint == state->endpoints.end())
            return std::unexpected("the audio endpoint candidate was not issued by Zelvo");
        if (endpoint->second.direction != platform::DataFlow::Render)
            return std::unexpected("the audio endpoint candidate is not an output");
        resolved.target = {endpoint->second.endpoint_id, endpoint->second.endpoint_reference};
    }
    return resolved;
}

std::expected<std::optional<std::string>, std::string> AudioRoutingAuthority::observed_endpoint_key(
    std::optional<std::string_view> endpoint_id, std::uint64_t expected_revision) const {
    const auto state = TRY(lock_state(shared_->state));
    TRY_VOID(check_revision(*state, expected_revision));
    // The revision is compared first, so a stale caller gets an error even without an id. A
    // missing id and an id not in the tables both give an empty result, not a failure.
    if (!endpoint_id) return std::nullopt;
    for (const auto& [key, endpoint] : state->endpoints) {
        if (endpoint.endpoint_id == *endpoint_id) return key;
    }
    return std::nullopt;
}

std::expected<BoundRules, std::string> AudioRoutingAuthority::bind_application_rules(
    platform::AudioTopologyPort& port, const std::vector<ApplicationRoutingRule>& rules) const {
    const auto operation = TRY(lock_operation_coordinator());
    auto topology = read_audio_topology(port);
    if (!topology) return std::unexpected("could not read the audio topology: " + display_text(topology.error()));
    // build_snapshot takes the state lock itself, so it must run before the lock below is taken.
    BoundRules bound{TRY(build_snapshot(*topology, routing_capabilities(std::nullopt), port)), {}};
    const auto state = TRY(lock_state(shared_->state));
    // The lock was free between the build and this point; a differing revision means the tables no
    // longer belong to the snapshot being returned.
    if (state->revision != bound.snapshot.revision)
        return std::unexpected("the audio discovery snapshot changed before rule binding");
    for (const auto& rule : rules)
        bound.bindings.push_back({rule.rule_id, rule.revision, rule.state, bind_rule(*state, rule)});
    // Stable, so rules that share an id keep the order in which they were passed.
    std::ranges::stable_sort(bound.bindings, {}, &RuleBinding::rule_id);
    return bound;
}

void AudioRoutingAuthority::set_revision_for_test(std::uint64_t revision) const {
    shared_->state.lock_ignoring_poison()->revision = revision;
}

void AudioRoutingAuthority::poison_state_for_test() const { shared_->state.poison_for_test(); }

}  // namespace zelvo::audio_routing
