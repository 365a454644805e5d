/*
 * Feeds RuleBindingTracker sequences of discovery passes and single rule events, and checks the
 * counts, derived states and errors it gives back. The table test builds its passes with the two
 * helpers and runs each case on a fresh tracker, so an expectation depends on the passes before it
 * in the same case. The later tests check that an update with an older revision is refused and
 * leaves the entry as it was, and that events applied one after another end in the expected state.
 */
#include "modules/audio_reconciliation/rule_binding_tracker.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::audio_reconciliation {
namespace {

using Status = RuleBindingStatus;
using State = RuleState;

// Pairs the state a rule was stored with and the status a pass observed for it. The two are
// separate inputs: PolicyApplied with OnTarget derives ObservedOnTarget, while Unsupported with
// OnTarget stays Unsupported.
RuleBinding binding(std::string id, std::uint64_t revision, State stored, Status status) {
    return RuleBinding{std::move(id), revision, stored, status};
}

// One discovery pass fed to the tracker and what it must count.
struct Pass {
    // The whole list for the pass, not a change to the last one: a rule left out is dropped, as
    // "b" is in the last case.
    std::vector<RuleBinding> bindings;
    RuleBindingCounts counts;
    std::vector<std::optional<State>> derived;  // per entry, in the tracker's order
};

// Seven integers of one type, so a swapped pair still compiles; keep the order of the
// RuleBindingCounts members. In counts(6, 3, 2, 1, 2, 1, 0) the six loaded rules split into 3
// bound, 2 pending an application and 1 pending an endpoint, and the 3 bound into 2 on target and
// 1 diverged.
RuleBindingCounts counts(std::uint64_t loaded, std::uint64_t bound, std::uint64_t pending_app,
                         std::uint64_t pending_endpoint, std::uint64_t on_target, std::uint64_t diverged,
                         std::uint64_t transitions) {
    return {loaded, bound, pending_app, pending_endpoint, on_target, diverged, transitions};
}

// The columns follow the observed status, but a transition needs a changed derived state. The
// unsupported rule moves from on target to diverged in the columns with 0 transitions. In the last
// case "a" and "c" leave PendingApp, which makes 2, and the new "d" adds none.
TEST(RuleBindingTracker, CountsEachPassAndTheTransitionsOfKnownRules) {
    const struct {
        std::string_view name;
        std::vector<Pass> passes;  // the first is the baseline
    } cases[] = {
        {"an empty list counts nothing", {{{}, counts(0, 0, 0, 0, 0, 0, 0), {}}}},
        {"applied and on target, then diverged once",
         {{{binding("a", 1, State::PolicyApplied, Status::OnTarget)},
           counts(1, 1, 0, 0, 1, 0, 0),
           {State::ObservedOnTarget}},
          {{binding("a", 1, State::PolicyApplied, Status::OffTarget)}, counts(1, 1, 0, 0, 0, 1, 1), {State::Diverged}},
          {{binding("a", 1, State::PolicyApplied, Status::OffTarget)},
           counts(1, 1, 0, 0, 0, 1, 0),
           {State::Diverged}}}},
        {"an unsupported rule stays unsupported whatever is observed",
         {{{binding("u", 4, State::Unsupported, Status::OnTarget)}, counts(1, 1, 0, 0, 1, 0, 0), {State::Unsupported}},
          {{binding("u", 4, State::Unsupported, Status::OffTarget)},
           counts(1, 1, 0, 0, 0, 1, 0),
           {State::Unsupported}}}},
        {"every status is counted in its column",
         {{{binding("a", 1, State::PendingApp, Status::NoUniqueApplication),
            binding("b", 1, State::PendingEndpoint, Status::EndpointAbsent),
            binding("c", 1, State::ObservedOnTarget, Status::OnTarget),
            binding("d", 1, State::Diverged, Status::OffTarget), binding("e", 1, State::NeedsRestart, Status::OnTarget),
            binding("f", 1, State::RollbackFailed, Status::NoUniqueApplication)},
           counts(6, 3, 2, 1, 2, 1, 0),
           {State::PendingApp, State::PendingEndpoint, State::ObservedOnTarget, State::Diverged, State::NeedsRestart,
            State::RollbackFailed}}}},
        {"a pending rule follows what is observed",
         {{{binding("p", 2, State::PendingApp, Status::NoUniqueApplication)},
           counts(1, 0, 1, 0, 0, 0, 0),
           {State::PendingApp}},
          {{binding("p", 2, State::PendingApp, Status::EndpointAbsent)},
           counts(1, 0, 0, 1, 0, 0, 1),
           {State::PendingEndpoint}},
          {{binding("p", 2, State::PendingApp, Status::OnTarget)},
           counts(1, 1, 0, 0, 1, 0, 1),
           {State::ObservedOnTarget}}}},
        {"a rule that disappears and comes back is new again",
         {{{binding("a", 1, State::PolicyApplied, Status::OnTarget)},
           counts(1, 1, 0, 0, 1, 0, 0),
           {State::ObservedOnTarget}},
          {{}, counts(0, 0, 0, 0, 0, 0, 0), {}},
          {{binding("a", 1, State::PolicyApplied, Status::OffTarget)},
           counts(1, 1, 0, 0, 0, 1, 0),
           {State::Diverged}}}},
        {"a rule whose revision rose is registered again, without a transition",
         {{{binding("a", 1, State::NeedsRestart, Status::OnTarget)},
           counts(1, 1, 0, 0, 1, 0, 0),
           {State::NeedsRestart}},
          {{binding("a", 2, State::PolicyApplied, Status::OffTarget)},
           counts(1, 1, 0, 0, 0, 1, 0),
           {State::Diverged}}}},
        {"rules removed keep the order of the rest",
         {{{binding("a", 1, State::PendingApp, Status::NoUniqueApplication),
            binding("b", 1, State::PendingApp, Status::NoUniqueApplication),
            binding("c", 1, State::PendingApp, Status::NoUniqueApplication)},
           counts(3, 0, 3, 0, 0, 0, 0),
           {State::PendingApp, State::PendingApp, State::PendingApp}},
          {{binding("a", 1, State::PendingApp, Status::OnTarget), binding("c", 1, State::PendingApp, Status::OnTarget),
            binding("d", 1, State::PolicyApplied, Status::EndpointAbsent)},
           counts(3, 2, 0, 1, 2, 0, 2),
           {State::ObservedOnTarget, State::ObservedOnTarget, State::PendingEndpoint}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuleBindingTracker tracker;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            SCOPED_TRACE(i);
            const Pass& pass = c.passes[i];
            // False for the first pass of a case marks the baseline; later passes are compared
            // with what the tracker already holds.
            const auto counted = tracker.update(pass.bindings, i != 0);
            ASSERT_TRUE(counted.has_value());
            EXPECT_EQ(*counted, pass.counts);
            // Comparing whole vectors checks order as well as values: once "b" is gone, the
            // PendingEndpoint of the new "d" must come last.
            std::vector<std::optional<State>> derived;
            for (const auto& entry : tracker.entries()) derived.push_back(entry.derived);
            EXPECT_EQ(derived, pass.derived);
        }
    }
}

TEST(RuleBindingTracker, ARevisionThatWentBackFailsTheUpdate) {
    RuleBindingTracker tracker;
    ASSERT_TRUE(tracker.update(std::vector{binding("a", 5, State::PolicyApplied, Status::OnTarget)}, false));
    // The refused binding also carries OffTarget, so a partial write would show as revision 4 or
    // as Diverged in the checks below.
    EXPECT_EQ(tracker.update(std::vector{binding("a", 4, State::PolicyApplied, Status::OffTarget)}, true),
              std::unexpected(TrackerError::RevisionWentBack));
    // Asserted, not expected, because the next lines index the first entry.
    ASSERT_EQ(tracker.entries().size(), 1u);
    EXPECT_EQ(tracker.entries()[0].revision, 5u);
    EXPECT_EQ(tracker.entries()[0].derived, State::ObservedOnTarget);
}

TEST(RuleBindingTracker, EventsDeriveTheRuleState) {
    const struct {
        std::vector<RuleEvent> events;
        std::optional<State> derived;
    } cases[] = {
        {{RuleEvent::ApplicationActive}, State::PolicyApplied},
        {{RuleEvent::ObservedDiverged, RuleEvent::ApplicationActive}, State::Diverged},
        {{RuleEvent::ObservedOnTarget}, State::ObservedOnTarget},
        {{RuleEvent::ApplicationRollbackFailed, RuleEvent::ObservedOnTarget}, State::RollbackFailed},
        {{RuleEvent::ApplicationNeedsRestart, RuleEvent::ObservedEndpointAbsent}, State::NeedsRestart},
        {{RuleEvent::ApplicationActive, RuleEvent::Register}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        RuleBindingTracker tracker;
        std::optional<State> derived;
        for (RuleEvent event : cases[i].events) {
            auto applied = tracker.apply_event("r", event, 1);
            ASSERT_TRUE(applied.has_value());
            // Overwritten by each event, so the table states the result after the last one.
            // ObservedDiverged followed by ApplicationActive still ends in Diverged, and a failed
            // rollback outlasts a later on-target observation.
            derived = *applied;
        }
        EXPECT_EQ(derived, cases[i].derived);
    }
    RuleBindingTracker tracker;
    ASSERT_TRUE(tracker.apply_event("r", RuleEvent::Register, 3));
    // A repeated registration needs a higher revision, so 3 after 3 is refused. Passes given to
    // update differ: they may repeat a revision.
    EXPECT_EQ(tracker.apply_event("r", RuleEvent::Register, 3), std::unexpected(TrackerError::RevisionNotNewer));
}

}  // namespace
}  // namespace zelvo::audio_reconciliation
