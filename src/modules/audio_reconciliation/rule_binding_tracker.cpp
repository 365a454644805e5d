/*
 * Counts what one discovery says about the rules and remembers a derived state per rule between
 * discoveries. An update first drops the entries of rules no longer listed, then takes the
 * bindings in turn: a new or raised revision is registered and seeded from the stored state, and
 * the fresh observation is applied after that. The events go through apply_event, which keeps the
 * application side and the observation side apart and derives the state from both. The shared
 * state is entries_, searched linearly by rule id.
 */
#include "modules/audio_reconciliation/rule_binding_tracker.hpp"

#include <algorithm>

#include "core/saturating.hpp"

namespace zelvo::audio_reconciliation {
namespace {

// A side that the stored rule fixes (restart, unsupported, rollback failed) wins; otherwise
// what the system shows decides, and an active application not yet observed is applied.
std::optional<RuleState> derive(ApplicationSide application, ObservationState observation) {
    // Example: a rule stored as unsupported that is seen on target stays Unsupported, so update
    // still counts it as on target but sees no change of state.
    switch (application) {
        case ApplicationSide::NeedsRestart: return RuleState::NeedsRestart;
        case ApplicationSide::Unsupported: return RuleState::Unsupported;
        case ApplicationSide::RollbackFailed: return RuleState::RollbackFailed;
        case ApplicationSide::None:
        case ApplicationSide::Active: break;
    }
    switch (observation) {
        case ObservationState::None:
            return application == ApplicationSide::Active ? std::optional(RuleState::PolicyApplied) : std::nullopt;
        case ObservationState::ApplicationAbsent: return RuleState::PendingApp;
        case ObservationState::EndpointAbsent: return RuleState::PendingEndpoint;
        case ObservationState::OnTarget: return RuleState::ObservedOnTarget;
        case ObservationState::Diverged: return RuleState::Diverged;
    }
    return std::nullopt;
}

// The application event a stored rule state gives; none for the two pending states.
std::optional<RuleEvent> application_event(RuleState stored) {
    switch (stored) {
        case RuleState::PendingApp:
        case RuleState::PendingEndpoint: return std::nullopt;
        case RuleState::NeedsRestart: return RuleEvent::ApplicationNeedsRestart;
        case RuleState::Unsupported: return RuleEvent::ApplicationUnsupported;
        case RuleState::RollbackFailed: return RuleEvent::ApplicationRollbackFailed;
        // These three differ in what was observed, not in the application, so they fall together
        // as active. A rule stored as Diverged but now on target therefore derives
        // ObservedOnTarget.
        case RuleState::PolicyApplied:
        case RuleState::ObservedOnTarget:
        case RuleState::Diverged: return RuleEvent::ApplicationActive;
    }
    return std::nullopt;
}

}  // namespace

// Finds the entry or appends an empty one with no revision. The reference points into the vector,
// so it must not be kept across a call that can add or erase entries.
RuleBindingEntry& RuleBindingTracker::entry_of(std::string_view rule_id) {
    const auto found = std::ranges::find(entries_, rule_id, &RuleBindingEntry::rule_id);
    if (found != entries_.end()) return *found;
    RuleBindingEntry& entry = entries_.emplace_back();
    entry.rule_id = rule_id;
    return entry;
}

std::expected<std::optional<RuleState>, TrackerError> RuleBindingTracker::apply_event(std::string_view rule_id,
                                                                                      RuleEvent event,
                                                                                      std::uint64_t revision) {
    RuleBindingEntry& entry = entry_of(rule_id);
    switch (event) {
        case RuleEvent::Register:
            // An equal revision is refused too: with 5 registered, 5 fails and 6 passes. An entry
            // without a revision takes any number, 0 included.
            if (entry.revision && *entry.revision >= revision) return std::unexpected(TrackerError::RevisionNotNewer);
            entry.revision = revision;
            // Both sides are cleared so that nothing seen or stored under the older revision
            // shapes the new state.
            entry.application = ApplicationSide::None;
            entry.observation = ObservationState::None;
            entry.derived = std::nullopt;
            return entry.derived;
        case RuleEvent::ApplicationActive: entry.application = ApplicationSide::Active; break;
        case RuleEvent::ApplicationNeedsRestart: entry.application = ApplicationSide::NeedsRestart; break;
        case RuleEvent::ApplicationUnsupported: entry.application = ApplicationSide::Unsupported; break;
        case RuleEvent::ApplicationRollbackFailed: entry.application = ApplicationSide::RollbackFailed; break;
        case RuleEvent::ObservedApplicationAbsent: entry.observation = ObservationState::ApplicationAbsent; break;
        case RuleEvent::ObservedEndpointAbsent: entry.observation = ObservationState::EndpointAbsent; break;
        case RuleEvent::ObservedOnTarget: entry.observation = ObservationState::OnTarget; break;
        case RuleEvent::ObservedDiverged: entry.observation = ObservationState::Diverged; break;
    }
    entry.derived = derive(entry.application, entry.observation);
    return entry.derived;
}

void RuleBindingTracker::retain_rules(std::span<const std::string_view> rule_ids) {
    // Ids are compared by content and the views are not kept. An empty list erases everything, and
    // a rule that later returns starts as unknown.
    std::erase_if(entries_, [&](const RuleBindingEntry& entry) {
        return std::ranges::find(rule_ids, std::string_view(entry.rule_id)) == rule_ids.end();
    });
}

std::expected<RuleBindingCounts, TrackerError> RuleBindingTracker::update(std::span<const RuleBinding> bindings,
                                                                          bool count_transitions) {
    std::vector<std::string_view> ids;
    ids.reserve(bindings.size());
    for (const RuleBinding& binding : bindings) ids.push_back(binding.rule_id);
    retain_rules(ids);

    RuleBindingCounts counts;
    for (const RuleBinding& binding : bindings) {
        const auto found = std::ranges::find(entries_, binding.rule_id, &RuleBindingEntry::rule_id);
        const bool known = found != entries_.end() && found->revision == binding.revision;
        // This must come before registration: once past it, a rule that is not known has no
        // revision on record or a lower one, so Register cannot fail and its result can be
        // dropped. The iterator is not used after this point, since apply_event may grow the
        // vector.
        if (found != entries_.end() && found->revision && *found->revision > binding.revision)
            return std::unexpected(TrackerError::RevisionWentBack);
        if (!known) {
            // New to the run, or its revision rose: the stored state counts again.
            (void)apply_event(binding.rule_id, RuleEvent::Register, binding.revision);
            if (auto event = application_event(binding.state)) (void)apply_event(binding.rule_id, *event);
        }
        const std::optional<RuleState> before = entry_of(binding.rule_id).derived;
        // The starting value serves NoUniqueApplication, whose case sets only its counter.
        RuleEvent observed = RuleEvent::ObservedApplicationAbsent;
        switch (binding.status) {
            case RuleBindingStatus::EndpointAbsent:
                observed = RuleEvent::ObservedEndpointAbsent;
                counts.rules_pending_endpoint = saturating_add(counts.rules_pending_endpoint, 1);
                break;
            case RuleBindingStatus::OnTarget:
                observed = RuleEvent::ObservedOnTarget;
                // Bound means on target or off target: three on, one off and one without its
                // endpoint give 4 bound, 3 on target, 1 diverged and 1 pending endpoint.
                counts.rules_bound = saturating_add(counts.rules_bound, 1);
                counts.rules_observed_on_target = saturating_add(counts.rules_observed_on_target, 1);
                break;
            case RuleBindingStatus::OffTarget:
                observed = RuleEvent::ObservedDiverged;
                counts.rules_bound = saturating_add(counts.rules_bound, 1);
                counts.rules_diverged = saturating_add(counts.rules_diverged, 1);
                break;
            case RuleBindingStatus::NoUniqueApplication:
                counts.rules_pending_application = saturating_add(counts.rules_pending_application, 1);
                break;
        }
        const std::optional<RuleState> after = *apply_event(binding.rule_id, observed);  // never a registration
        // A rule registered in this very update has no earlier observation to compare with, so a
        // raised revision is not a transition even if the state differs.
        if (count_transitions && known && after != before) counts.transitions = saturating_add(counts.transitions, 1);
    }
    counts.rules_loaded = bindings.size();
    return counts;
}

}  // namespace zelvo::audio_reconciliation
