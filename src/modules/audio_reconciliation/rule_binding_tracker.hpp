#pragma once
// Turns the rule bindings of one discovery into the reconciliation's rule counts, and keeps a
// derived state per rule across the discoveries of one monitoring run so that it can count how
// many known rules changed state. In memory only; one tracker per run.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/audio_routing/audio_routing.hpp"

namespace zelvo::audio_reconciliation {

using audio_routing::RuleBinding;
using audio_routing::RuleBindingStatus;
using audio_routing::RuleState;

enum class ApplicationSide : std::uint8_t { None, Active, NeedsRestart, Unsupported, RollbackFailed };
enum class ObservationState : std::uint8_t { None, ApplicationAbsent, EndpointAbsent, OnTarget, Diverged };

// What can happen to a rule: its registration at a revision, what the stored rule says of
// the application, and what the system shows.
enum class RuleEvent : std::uint8_t {
    Register,
    ApplicationActive,
    ApplicationNeedsRestart,
    ApplicationUnsupported,
    ApplicationRollbackFailed,
    ObservedApplicationAbsent,
    ObservedEndpointAbsent,
    ObservedOnTarget,
    ObservedDiverged,
};

struct RuleBindingEntry {
    std::string rule_id;
    std::optional<std::uint64_t> revision;  // unset until registered
    ApplicationSide application = ApplicationSide::None;
    ObservationState observation = ObservationState::None;
    std::optional<RuleState> derived;
};

struct RuleBindingCounts {
    std::uint64_t rules_loaded = 0;
    std::uint64_t rules_bound = 0;
    std::uint64_t rules_pending_application = 0;
    std::uint64_t rules_pending_endpoint = 0;
    std::uint64_t rules_observed_on_target = 0;
    std::uint64_t rules_diverged = 0;
    std::uint64_t transitions = 0;
    friend bool operator==(const RuleBindingCounts&, const RuleBindingCounts&) = default;
};

enum class TrackerError : std::uint8_t {
    RevisionWentBack,  // a binding's revision is below the one its rule was registered with
    RevisionNotNewer,  // a registration at a revision not above the entry's
};

class RuleBindingTracker {
public:
    // Counts one discovery's bindings (sorted by rule id). The first update of a run is the
    // baseline and counts no transitions. A revision that went back fails the update; the
    // entries stay as they were when it failed.
    [[nodiscard]] std::expected<RuleBindingCounts, TrackerError> update(std::span<const RuleBinding> bindings,
                                                                        bool count_transitions);
    // Applies one event to the rule's entry (created empty when missing): its derived state.
    [[nodiscard]] std::expected<std::optional<RuleState>, TrackerError> apply_event(std::string_view rule_id,
                                                                                    RuleEvent event,
                                                                                    std::uint64_t revision = 0);
    // Forgets every rule not listed, keeping the order of the rest.
    void retain_rules(std::span<const std::string_view> rule_ids);

    [[nodiscard]] const std::vector<RuleBindingEntry>& entries() const { return entries_; }

private:
    RuleBindingEntry& entry_of(std::string_view rule_id);
    std::vector<RuleBindingEntry> entries_;  // in insertion order, one per rule id
};

}  // namespace zelvo::audio_reconciliation
