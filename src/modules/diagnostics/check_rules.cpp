/*
 * Judges a reply that holds one check by running the rules in a fixed order; the first rule that
 * fails decides which refusal text is returned. Both frames call ledger_holds first, because it
 * proves that the list has exactly one check before front() is read. Completeness, outcome and
 * count tests follow as the rules ask. The aggregate frame then either settles a could-not-check
 * reply itself or passes empty slots to the validator's callback, which fills them and reads them
 * back as text or counts.
 */
#include "modules/diagnostics/check_rules.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <limits>

#include "core/text.hpp"

namespace zelvo::diagnostics {

namespace {

// Counted in bytes, so text with multi-byte characters reaches the limit before 1024 characters.
constexpr std::size_t bounded_text_bytes = 1024;
constexpr std::size_t max_evidence_items = 6;
constexpr std::string_view completeness_label = "Completude da leitura";

struct LedgerPattern {
    std::string_view outcome;
    std::uint32_t completed, healthy, needs_attention, could_not_check;
};
// A check that could not run does not count as completed, so its row has 0 completed and 1 in the
// last column.
constexpr LedgerPattern ledger_patterns[] = {
    {"healthy", 1, 1, 0, 0},
    {"attention", 1, 0, 1, 0},
    {"could_not_check", 0, 0, 0, 1},
};

}  // namespace

bool is_non_blank(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

bool is_bounded(std::string_view text) { return text.size() <= bounded_text_bytes && is_non_blank(text); }

bool is_timestamp_form(std::string_view text) {
    return text.size() >= 20 && text.size() <= 40 && text.find('T') != std::string_view::npos && text.ends_with('Z');
}

bool observed_when_captured(std::string_view observed, const std::optional<std::string>& captured) {
    // The presence test must come first, since an absent capture time cannot be dereferenced;
    // absence refuses the check.
    return captured && observed == *captured && is_timestamp_form(observed);
}

bool ledger_holds(const PcEssentialCheckup& essentials, Ledger ledger) {
    if (essentials.total_checks != 1 || essentials.checks.size() != 1) return false;
    // The healthy, attention and completed counts are not looked at in this mode.
    if (ledger == Ledger::SingleEntry) return true;
    const std::uint64_t completed = essentials.completed_checks;
    // Widened before adding: in 32 bits, 4294967295 + 2 would wrap to 1 and pass as a single
    // check.
    return completed + std::uint64_t{essentials.could_not_check} == 1 &&
           completed == std::uint64_t{essentials.healthy} + std::uint64_t{essentials.needs_attention};
}

bool check_is_complete(const PcEssentialCheck& check, std::string_view id, std::string_view area,
                       const std::optional<std::string>& captured, bool count_evidence) {
    if (check.id != id || check.area != area || !observed_when_captured(check.observed_at_utc, captured)) return false;
    if (!is_bounded(check.title) || !is_bounded(check.summary) || !is_bounded(check.limitation) ||
        !is_bounded(check.recommended_action))
        return false;
    // The aggregate frame passes false because it sets its own item count: one for
    // could_not_check, otherwise one per label.
    return !count_evidence || (!check.evidence.empty() && check.evidence.size() <= max_evidence_items);
}

bool outcome_allowed(const PcEssentialCheck& check, std::span<const OutcomeRow> table) {
    // Severity and confidence must fit the same row as the outcome; an outcome may have several
    // rows, and an empty table allows nothing.
    return std::ranges::any_of(table, [&](const OutcomeRow& row) {
        if (check.outcome != row.outcome || !is_one_of(check.severity, row.severities)) return false;
        return row.confidences.empty() ? check.confidence != "unknown" : is_one_of(check.confidence, row.confidences);
    });
}

bool counts_agree(const PcEssentialCheckup& essentials, std::string_view outcome) {
    const auto* pattern = std::ranges::find(ledger_patterns, outcome, &LedgerPattern::outcome);
    // An outcome without a pattern gives the end position, which must be ruled out before the row
    // is read.
    return pattern != std::ranges::end(ledger_patterns) && essentials.completed_checks == pattern->completed &&
           essentials.healthy == pattern->healthy && essentials.needs_attention == pattern->needs_attention &&
           essentials.could_not_check == pattern->could_not_check;
}

Verdict validate_evidence_check(const PcEssentialCheckup& essentials, const std::optional<std::string>& captured,
                                const EvidenceRules& rules) {
    const EvidenceTexts& texts = rules.texts;
    if (!ledger_holds(essentials, rules.ledger)) return refuse(texts.ledger);
    const PcEssentialCheck& check = essentials.checks.front();
    if (!check_is_complete(check, rules.check_id, rules.area, captured, true)) return refuse(texts.completeness);
    // An empty text doubles as the switch that turns the rule off, so a table given without its
    // text is ignored.
    if (!texts.outcome.empty() && !outcome_allowed(check, rules.outcomes)) return refuse(texts.outcome);
    for (const PcEssentialEvidence& item : check.evidence) {
        if (!is_bounded(item.label) || !is_bounded(item.value) || !is_bounded(item.source))
            return refuse(texts.evidence);
        // Only membership is tested: a repeated label passes, and listed labels may be missing.
        if (!rules.labels.empty() && !is_one_of(item.label, rules.labels)) return refuse(texts.label);
    }
    if (!texts.counts.empty() && !counts_agree(essentials, check.outcome)) return refuse(texts.counts);
    return {};
}

Verdict validate_aggregate_check(const PcEssentialCheckup& essentials, const std::optional<std::string>& captured,
                                 const AggregateRules& rules, AggregateItems items) {
    const AggregateTexts& texts = rules.texts;
    if (!ledger_holds(essentials, Ledger::Balanced)) return refuse(texts.ledger);
    const PcEssentialCheck& check = essentials.checks.front();
    if (!check_is_complete(check, rules.check_id, rules.area, captured, false)) return refuse(texts.completeness);
    if (!outcome_allowed(check, rules.outcomes)) return refuse(texts.outcome);
    if (!counts_agree(essentials, check.outcome)) return refuse(texts.counts);
    // Settled here, so the callback only ever sees the other allowed outcomes.
    if (check.outcome == "could_not_check") {
        const bool one_unknown = check.evidence.size() == 1 && check.evidence[0].label == completeness_label &&
                                 check.evidence[0].value == "Unknown" && is_bounded(check.evidence[0].source);
        if (!one_unknown) return refuse(texts.unknown_evidence);
        return {};
    }
    // With equal numbers, known labels and no repeats together mean that every slot is filled;
    // with 3 labels, one repeat among 3 items leaves a slot empty.
    if (check.evidence.size() != rules.labels.size()) return refuse(texts.item_count);
    // The slots hold views, not copies, so the check's strings must outlive them.
    Slots slots(rules.labels);
    return items(check, slots);
}

std::optional<std::size_t> Slots::index_of(std::string_view label) const {
    const auto found = std::ranges::find(labels_, label);
    if (found == labels_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - labels_.begin());
}

std::string_view Slots::text(std::string_view label) const {
    const auto index = index_of(label);
    // The caller must have filled this label's slot, because the next line dereferences both
    // optionals.
    assert(index && values_[*index]);
    return *values_[*index];
}

std::uint64_t Slots::count(std::string_view label) const {
    const auto value = decimal_count(text(label));
    assert(value);
    return *value;
}

bool is_digits(std::string_view text) {
    // The empty test is needed because all_of is true for an empty range.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> digit_count(std::string_view text) {
    // from_chars alone would stop at the first non-digit and still succeed on "12a".
    if (!is_digits(text)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "4294967296" is all digits but ends here with a range error; "007" passes as 7.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> decimal_count(std::string_view text) {
    // Only one sign is removed: "+12" gives 12, while "+" and "++12" are refused by the digit
    // test.
    if (text.starts_with('+')) text.remove_prefix(1);
    return digit_count(text);
}

bool is_one_of(std::string_view text, std::span<const std::string_view> values) {
    return std::ranges::find(values, text) != values.end();
}

}  // namespace zelvo::diagnostics
