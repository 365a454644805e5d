#pragma once
// Organise rules: matching a rule's condition against a file, evaluating a rule list against
// the plain files of one folder (first 64 rules, enabled ones, first match, the checks on the
// destination subfolder), and the fingerprint that later proves the files and rules are the
// ones evaluated. Evaluation reads no file and never fails: a bad rule only shows in the
// outcomes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/files/files_records.hpp"
#include "apps/files/files_requests.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps {
class HandleStore;
}  // namespace zelvo::apps

namespace zelvo::apps::files {

class FilesState;

// Rules beyond this position never apply; a watch takes at most this many.
inline constexpr std::size_t max_active_rules = 64;

// One file to evaluate.
struct RuleItem {
    std::filesystem::path path;
    std::string name;
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> modified_ms;  // absent when it cannot be read
};

enum class RuleIssue { DestinationNotASingleName, DestinationReserved, NoRuleMatched, OverlappingRules };
constexpr auto json_enum(json::For<RuleIssue>) {
    using enum RuleIssue;
    return json::enum_names<RuleIssue>({{DestinationNotASingleName, "destination_not_a_single_name"},
                                        {DestinationReserved, "destination_reserved"},
                                        {NoRuleMatched, "no_rule_matched"},
                                        {OverlappingRules, "overlapping_rules"}});
}

struct RuleOutcome {
    std::uint64_t id = 0;  // the item's position, from 1
    std::string name;
    std::filesystem::path path;                     // never answered
    std::optional<std::string> rule_name;           // of the first matching rule
    std::optional<std::string> destination_folder;  // of the first matching rule
    std::optional<std::filesystem::path> target;    // folder / destination / name, when accepted; never answered
    std::optional<RuleIssue> issue;
    friend bool operator==(const RuleOutcome&, const RuleOutcome&) = default;
};
constexpr auto json_record(json::For<RuleOutcome>) {
    using json::field;
    using O = RuleOutcome;
    return json::record("RuleOutcome", field("id", &O::id), field("name", &O::name), field("ruleName", &O::rule_name),
                        field("destinationFolder", &O::destination_folder), field("issue", &O::issue));
}

struct RuleSimulation {
    std::vector<RuleOutcome> outcomes;
    std::uint64_t matched = 0;    // outcomes with a target
    std::uint64_t untouched = 0;  // the other items
    std::string set_fingerprint;  // 24 lowercase hexadecimal digits
    friend bool operator==(const RuleSimulation&, const RuleSimulation&) = default;
};
constexpr auto json_record(json::For<RuleSimulation>) {
    using json::computed;
    using json::field;
    using S = RuleSimulation;
    return json::record("RuleSimulation", field("outcomes", &S::outcomes), field("matched", &S::matched),
                        field("untouched", &S::untouched), field("setFingerprint", &S::set_fingerprint),
                        computed<S>("simulatedOnly", [](const S&) { return true; }));
}

// Whether the condition holds for the item. Names and extensions are compared by their full
// Unicode lower-case forms; sizes and times strictly; an unknown time matches no time rule.
[[nodiscard]] bool condition_matches(const RuleCondition& condition, const RuleItem& item);

// One outcome per item, in order, against the enabled rules among the first 64.
[[nodiscard]] RuleSimulation evaluate_rules(std::span<const RuleItem> items, std::span<const OrganiseRule> rules,
                                            const std::filesystem::path& folder);

// The first 12 bytes, as hexadecimal, of the SHA-256 of every item (lower-cased path, size,
// time) and every rule (id, destination, enabled flag, condition as compact JSON), disabled
// rules and rules past the 64th included; rule names are left out.
[[nodiscard]] std::string set_fingerprint(std::span<const RuleItem> items, std::span<const OrganiseRule> rules);

// The bytes set_fingerprint hashes.
[[nodiscard]] std::string fingerprint_bytes(std::span<const RuleItem> items, std::span<const OrganiseRule> rules);

struct StoredRules {
    std::uint64_t revision = 0;
    std::vector<OrganiseRule> rules;  // at most 64; records that do not read are skipped
};
// The `rules` collection; the record store's text on failure.
[[nodiscard]] std::expected<StoredRules, std::string> load_stored_rules(const FilesState& files);

// The rules evaluated against the plain files of the request's folder as listed now (name
// order, the listing's first 5000 entries); moves nothing.
[[nodiscard]] std::expected<RuleSimulation, std::string> simulate_rules(const HandleStore& handles, FilesState& files,
                                                                        const SimulateRulesRequest& request);

}  // namespace zelvo::apps::files
