#pragma once
// The building blocks of the engine reply's check validators: text tests, the ledger, the
// completeness of the one check, outcome tables, count agreement, and the two frames the
// per-check validators are made of (free evidence with an optional label list, and fixed
// aggregates read into slots). Every failure is one fixed English text of the validator.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/diagnostics/engine_response.hpp"

namespace zelvo::diagnostics {

// Success, or the one text that refuses the reply.
using Verdict = std::expected<void, std::string>;

[[nodiscard]] inline std::unexpected<std::string> refuse(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Not empty once Unicode white space is trimmed from both ends.
[[nodiscard]] bool is_non_blank(std::string_view text);
// Non-blank and at most 1024 bytes as it stands.
[[nodiscard]] bool is_bounded(std::string_view text);
// 20 to 40 bytes long, holding a "T" and ending with "Z"; nothing else of the time is read.
[[nodiscard]] bool is_timestamp_form(std::string_view text);
// The check's observation time repeats the reply's capture time byte for byte and is in the
// timestamp form.
[[nodiscard]] bool observed_when_captured(std::string_view observed, const std::optional<std::string>& captured);

enum class Ledger { SingleEntry, Balanced };
// Whether the ledger holds one check (and, balanced, its counts add up); sums in 64 bits.
[[nodiscard]] bool ledger_holds(const PcEssentialCheckup& essentials, Ledger ledger);
// The one check names the validator's id and area, was observed when the reply was
// captured, and has bounded title, summary, limitation and recommended action; with
// `count_evidence`, also 1 to 6 evidence items.
[[nodiscard]] bool check_is_complete(const PcEssentialCheck& check, std::string_view id, std::string_view area,
                                     const std::optional<std::string>& captured, bool count_evidence);

// One allowed outcome with the severities and confidences it may carry; no confidences
// means any confidence but "unknown".
struct OutcomeRow {
    std::string_view outcome = {};
    std::span<const std::string_view> severities;
    std::span<const std::string_view> confidences = {};
};
// The severity and confidence words the outcome tables are made of.
namespace words {
inline constexpr std::string_view healthy[] = {"healthy"};
inline constexpr std::string_view low[] = {"low"};
inline constexpr std::string_view medium[] = {"medium"};
inline constexpr std::string_view high[] = {"high"};
inline constexpr std::string_view information[] = {"information"};
inline constexpr std::string_view low_medium_high[] = {"low", "medium", "high"};
inline constexpr std::string_view confirmed[] = {"confirmed"};
inline constexpr std::string_view unknown[] = {"unknown"};
}  // namespace words

// The could-not-check row every table has: severity "information", confidence "unknown".
inline constexpr OutcomeRow could_not_check_row{"could_not_check", words::information, words::unknown};
[[nodiscard]] bool outcome_allowed(const PcEssentialCheck& check, std::span<const OutcomeRow> table);
// The ledger's counts are those of the check's outcome.
[[nodiscard]] bool counts_agree(const PcEssentialCheckup& essentials, std::string_view outcome);

// A validator whose evidence is free bounded text, optionally from a list of labels.
struct EvidenceTexts {
    std::string_view ledger = {};
    std::string_view completeness = {};
    std::string_view outcome = {};   // empty: outcome, severity and confidence not examined
    std::string_view evidence = {};  // an item's label, value or source not bounded
    std::string_view label = {};     // an item's label outside the list
    std::string_view counts = {};    // empty: no count agreement
};
struct EvidenceRules {
    std::string_view check_id = {};
    std::string_view area = {};
    Ledger ledger = Ledger::Balanced;
    std::span<const OutcomeRow> outcomes = {};      // used when texts.outcome is set
    std::span<const std::string_view> labels = {};  // empty: any label
    EvidenceTexts texts = {};
};
[[nodiscard]] Verdict validate_evidence_check(const PcEssentialCheckup& essentials,
                                              const std::optional<std::string>& captured, const EvidenceRules& rules);

// A validator whose evidence is a fixed set of aggregates.
struct AggregateTexts {
    std::string_view ledger = {};
    std::string_view completeness = {};
    std::string_view outcome = {};
    std::string_view counts = {};
    std::string_view unknown_evidence = {};  // the could-not-check item
    std::string_view item_count = {};
};
struct AggregateRules {
    std::string_view check_id = {};
    std::string_view area = {};
    std::span<const OutcomeRow> outcomes = {};
    std::span<const std::string_view> labels = {};  // one slot each; as many items as labels
    AggregateTexts texts = {};
};

// The aggregates of one check, one slot per label, each empty until its label is seen.
class Slots {
public:
    explicit Slots(std::span<const std::string_view> labels) : labels_(labels), values_(labels.size()) {}
    [[nodiscard]] std::optional<std::size_t> index_of(std::string_view label) const;
    [[nodiscard]] bool filled(std::size_t index) const { return values_[index].has_value(); }
    void fill(std::size_t index, std::string_view value) { values_[index] = value; }
    // Once every slot is filled: the value under a label of the set, and that value as a
    // count (digits with an optional leading "+", already checked).
    [[nodiscard]] std::string_view text(std::string_view label) const;
    [[nodiscard]] std::uint64_t count(std::string_view label) const;

private:
    std::span<const std::string_view> labels_;
    std::vector<std::optional<std::string_view>> values_;
};

// Reads the items of a "healthy" or "attention" check into slots and holds them to the
// outcome; the validator's own item tests and agreement rule.
using AggregateItems = Verdict (*)(const PcEssentialCheck& check, Slots& slots);
[[nodiscard]] Verdict validate_aggregate_check(const PcEssentialCheckup& essentials,
                                               const std::optional<std::string>& captured, const AggregateRules& rules,
                                               AggregateItems items);

// One or more ASCII digits and nothing else.
[[nodiscard]] bool is_digits(std::string_view text);
// Digits that fit in 32 bits.
[[nodiscard]] std::optional<std::uint32_t> digit_count(std::string_view text);
// The plain unsigned decimal form: an optional "+", then digits, at most 4294967295.
[[nodiscard]] std::optional<std::uint32_t> decimal_count(std::string_view text);
[[nodiscard]] bool is_one_of(std::string_view text, std::span<const std::string_view> values);

}  // namespace zelvo::diagnostics
