/*
 * Sorts a folder's files by the user's rules on paper only: it works out where each file would go
 * and moves nothing. simulate_rules lists the folder and hands its files to evaluate_rules, which
 * picks the first matching rule for each and adds a fingerprint of the files and rules together.
 * The functions in between are pure, so the same input gives the same outcomes and fingerprint.
 * load_stored_rules reads the saved rules separately; a simulation uses those in its request.
 */
#include "apps/files/organise.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>

#include "apps/files/browse.hpp"
#include "apps/files/files_state.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::size_t fingerprint_bytes_kept = 12;

// The part after the last dot; none (empty) without a dot or when the only dot leads.
std::string_view extension_of(std::string_view name) {
    // "a.tar.gz" gives "gz", while ".bashrc" and "README" give nothing.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool extension_is(const ExtensionIs& condition, std::string_view name) {
    // Case and leading dots do not matter: the entry ".JPG" matches "photo.jpg". An entry that is
    // empty or all dots becomes empty and so matches names without an extension; testing for npos
    // keeps substr from throwing on it.
    const std::string extension = unicode_lower(extension_of(name));
    return std::ranges::any_of(condition.extensions, [&](const std::string& entry) {
        const std::size_t first = entry.find_first_not_of('.');
        const std::string_view bare =
            first == std::string::npos ? std::string_view() : std::string_view(entry).substr(first);
        return unicode_lower(bare) == extension;
    });
}

bool name_contains(const NameContains& condition, std::string_view name) {
    // Every name contains the empty text, so without this test a rule with a blank condition would
    // match all files.
    if (condition.text.empty()) return false;
    return unicode_lower(name).find(unicode_lower(condition.text)) != std::string::npos;
}

// The destination must be one plain name, as it is joined to the folder below: a separator or ".."
// could lead out of it.
std::optional<RuleIssue> destination_issue(const std::string& destination) {
    if (destination.empty() || destination.find_first_of("\\/:") != std::string::npos || destination == "." ||
        destination == "..")
        return RuleIssue::DestinationNotASingleName;
    // Only these whole names: COM2 or con.txt are left to the file system.
    constexpr std::array<std::string_view, 6> reserved = {"CON", "PRN", "AUX", "NUL", "COM1", "LPT1"};
    if (std::ranges::find(reserved, unicode_upper(destination)) != reserved.end())
        return RuleIssue::DestinationReserved;
    return std::nullopt;
}

void append_le(std::string& out, std::uint64_t value) {
    // Eight bytes, lowest first, on any machine: 258 becomes 02 01 and six zeros.
    for (int byte = 0; byte < 8; ++byte) out.push_back(static_cast<char>((value >> (8 * byte)) & 0xFF));
}

RuleOutcome evaluate_item(const RuleItem& item, std::uint64_t id, std::span<const OrganiseRule* const> active,
                          const std::filesystem::path& folder) {
    RuleOutcome outcome;
    outcome.id = id;
    outcome.name = item.name;
    outcome.path = item.path;
    const OrganiseRule* first = nullptr;
    std::size_t matches = 0;
    // The loop goes on after the first match only to count the others; the first in rule order
    // still decides.
    for (const OrganiseRule* rule : active) {
        if (!condition_matches(rule->condition, item)) continue;
        if (first == nullptr) first = rule;
        ++matches;
    }
    if (first == nullptr) {
        outcome.issue = RuleIssue::NoRuleMatched;
        return outcome;
    }
    outcome.rule_name = first->name;
    outcome.destination_folder = first->destination_folder;
    // The rule's name and destination are already filled in, so the outcome shows which rule is at
    // fault, but it has no target.
    if (auto issue = destination_issue(first->destination_folder)) {
        outcome.issue = issue;
        return outcome;
    }
    outcome.target = folder / first->destination_folder / item.name;
    // An overlap is a notice beside a valid target, so such a file still counts as matched.
    if (matches > 1) outcome.issue = RuleIssue::OverlappingRules;
    return outcome;
}

}  // namespace

bool condition_matches(const RuleCondition& condition, const RuleItem& item) {
    return std::visit(
        [&item](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // The limits themselves do not match: a file of exactly 100 bytes is not larger than
            // 100. A file without a modification time matches neither date condition.
            if constexpr (std::is_same_v<C, ExtensionIs>) return extension_is(c, item.name);
            else if constexpr (std::is_same_v<C, NameContains>) return name_contains(c, item.name);
            else if constexpr (std::is_same_v<C, LargerThan>) return item.bytes > c.bytes;
            else if constexpr (std::is_same_v<C, ModifiedBefore>)
                return item.modified_ms.has_value() && *item.modified_ms < c.milliseconds;
            else return item.modified_ms.has_value() && *item.modified_ms > c.milliseconds;
        },
        condition.value);
}

RuleSimulation evaluate_rules(std::span<const RuleItem> items, std::span<const OrganiseRule> rules,
                              const std::filesystem::path& folder) {
    std::vector<const OrganiseRule*> active;
    // The cap is applied before disabled rules are left out, so a disabled rule among the first
    // max_active_rules still takes a place. The min is needed because first() must not ask for
    // more than the span holds.
    for (const OrganiseRule& rule : rules.first(std::min(rules.size(), max_active_rules)))
        if (rule.enabled) active.push_back(&rule);
    RuleSimulation simulation;
    simulation.outcomes.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Ids start at 1 and follow the order of `items`.
        simulation.outcomes.push_back(evaluate_item(items[i], i + 1, active, folder));
        if (simulation.outcomes.back().target) ++simulation.matched;
    }
    simulation.untouched = items.size() - simulation.matched;
    // Takes the full rule list, not `active`, so switching a rule on or off changes the
    // fingerprint.
    simulation.set_fingerprint = set_fingerprint(items, rules);
    return simulation;
}

std::string fingerprint_bytes(std::span<const RuleItem> items, std::span<const OrganiseRule> rules) {
    std::string bytes;
    for (const RuleItem& item : items) {
        // The order of items and rules counts, the case of a path does not. A rule's name is left
        // out, so renaming a rule keeps the fingerprint.
        bytes += unicode_lower(utf8_lossy(item.path.native()));
        append_le(bytes, item.bytes);
        append_le(bytes, item.modified_ms ? std::bit_cast<std::uint64_t>(*item.modified_ms) : 0);
    }
    for (const OrganiseRule& rule : rules) {
        append_le(bytes, rule.id);
        bytes += rule.destination_folder;
        bytes.push_back(rule.enabled ? '\1' : '\0');
        bytes += json::write_lossy(json::to_value(rule.condition));
    }
    return bytes;
}

std::string set_fingerprint(std::span<const RuleItem> items, std::span<const OrganiseRule> rules) {
    const std::string bytes = fingerprint_bytes(items, rules);
    const crypto::Sha256Digest digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // 12 bytes give 24 hex digits.
    return hex_lower(std::span(digest).first(fingerprint_bytes_kept));
}

std::expected<StoredRules, std::string> load_stored_rules(const FilesState& files) {
    auto envelope = files.store().load_collection("rules");
    if (!envelope) return std::unexpected(render(envelope.error().message()));
    StoredRules stored{.revision = envelope->revision, .rules = {}};
    for (const json::Value& record : envelope->records) {
        // Counts the rules read so far, so a record that does not parse is skipped without using
        // up a place.
        if (stored.rules.size() == max_active_rules) break;
        if (auto rule = json::read<OrganiseRule>(record)) stored.rules.push_back(std::move(*rule));
    }
    return stored;
}

std::expected<RuleSimulation, std::string> simulate_rules(const HandleStore& handles, FilesState& files,
                                                          const SimulateRulesRequest& request) {
    // A selection that has moved on is refused before the folder token is resolved or the disk is
    // read.
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto roots = TRY(files.roots());
    const auto folder = TRY(resolve_folder(handles, roots, request.folder_token));
    auto listing = list_directory(roots, folder, BrowseOptions{}, files.environment());
    if (!listing) return std::unexpected(listing.error().message());
    std::vector<RuleItem> items;
    for (FolderEntry& entry : listing->entries) {
        if (entry.kind != EntryKind::File) continue;
        // The path comes first because initializers run in order and the next one moves the name
        // away.
        items.push_back(RuleItem{.path = folder / entry.name,
                                 .name = std::move(entry.name),
                                 .bytes = entry.bytes,
                                 .modified_ms = entry.modified_ms});
    }
    return evaluate_rules(items, request.rules, folder);
}

}  // namespace zelvo::apps::files
