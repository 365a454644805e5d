/*
 * Supplies the parts of the desktop answers that are kept out of the header: the writing of the
 * two tagged outcomes, and the rendered words for outcomes and reversal. Each outcome is a variant
 * whose index picks its `kind` from a name array, while the alternative's own table gives the
 * remaining keys. The arrays therefore have to follow the order of the variants' alternatives.
 */
#include "apps/desktop/desktop_views.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/json_forms.hpp"
#include "core/json_write.hpp"

namespace zelvo::desktop {

// The observed topology is written directly, not through TopologyView, so it carries no mode
// labels.
constexpr auto json_record(json::For<TopologyApplied>) {
    return json::record("TopologyApplied", json::field("observed", &TopologyApplied::observed));
}
constexpr auto json_record(json::For<TopologyAppliedDifferently>) {
    return json::record("TopologyAppliedDifferently", json::field("requested", &TopologyAppliedDifferently::requested),
                        json::field("observed", &TopologyAppliedDifferently::observed));
}
constexpr auto json_record(json::For<TopologyRefused>) {
    return json::record("TopologyRefused", json::field("reason", &TopologyRefused::reason));
}
constexpr auto json_record(json::For<TopologyUnsupported>) {
    return json::record("TopologyUnsupported", json::field("reason", &TopologyUnsupported::reason));
}

namespace {

// Indexed by LayoutLineOutcome's alternative: MonitorMissing is index 2 and so "monitorMissing".
// Reordering one side alone would mislabel outcomes.
constexpr std::array<std::string_view, 6> layout_line_kinds{"applied",       "appliedDifferently", "monitorMissing",
                                                            "windowMissing", "unsupported",        "protected"};
constexpr std::array<std::string_view, 4> topology_outcome_kinds{"applied", "appliedDifferently", "refused",
                                                                 "unsupported"};
// The catalogue keys of the outcomes' words, in the outcome's order.
constexpr std::array<std::string_view, 4> topology_outcome_labels{
    "backend.desktop.views.applied", "backend.desktop.views.appliedDifferently", "backend.desktop.views.refused",
    "backend.desktop.views.unsupported"};

}  // namespace

json::Value json_write(json::For<LayoutLineOutcome>, const LayoutLineOutcome& outcome) {
    return tagged_value(outcome, layout_line_kinds);
}

// Builds one ModeView from each mode, in the same order; an empty list stays empty.
std::vector<ModeView> mode_views(const std::vector<DisplayMode>& modes) { return {modes.begin(), modes.end()}; }

std::string reversal_notice(bool crash_survival) {
    return render(Message::key(crash_survival ? "backend.desktop.views.reversalSurvivesCrash"
                                              : "backend.desktop.views.reversalNeedsZelvo"));
}

std::string outcome_label(const TopologyApplyOutcome& outcome) {
    // TopologyRefused has index 2 and gets the refused key. at() throws on an index outside the
    // array instead of reading past it.
    return render(Message::key(std::string(topology_outcome_labels.at(outcome.index()))));
}

json::Value json_write(json::For<TopologyApplyOutcome>, const TopologyApplyOutcome& outcome) {
    return tagged_value(outcome, topology_outcome_kinds);
}

}  // namespace zelvo::desktop
