#pragma once
// The rename engine: checks a batch of proposed names before anything is renamed, expands
// two items that exchange names into three steps through a temporary name, and carries out
// one confirmed rename at a time. Apart from the test for an unchanged name, names are
// compared by their full Unicode lower-case mapping.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "apps/files/rename_rules.hpp"
#include "apps/shared/plans.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::files {

inline constexpr std::size_t max_rename_items = 2000;

struct RenameItem {
    std::optional<std::int64_t> modified_ms;
    std::filesystem::path path;
    std::uint64_t bytes = 0;  // carried to the item's plan item
};

enum class RenameIssue : std::uint8_t {
    Unchanged,
    EmptyName,
    ReservedName,
    IllegalCharacter,
    TrailingDotOrSpace,
    NameTooLong,
    PathTooLong,
    CollidesWithinBatch,
    CollidesWithExisting,
    NotASingleName,
};
constexpr auto json_enum(json::For<RenameIssue>) {
    using enum RenameIssue;
    return json::enum_names<RenameIssue>({{Unchanged, "unchanged"},
                                          {EmptyName, "empty_name"},
                                          {ReservedName, "reserved_name"},
                                          {IllegalCharacter, "illegal_character"},
                                          {TrailingDotOrSpace, "trailing_dot_or_space"},
                                          {NameTooLong, "name_too_long"},
                                          {PathTooLong, "path_too_long"},
                                          {CollidesWithinBatch, "collides_within_batch"},
                                          {CollidesWithExisting, "collides_with_existing"},
                                          {NotASingleName, "not_a_single_name"}});
}
// The text a blocked rename item carries, in the active locale.
[[nodiscard]] std::string rename_issue_text(RenameIssue issue);

struct RenameRow {
    std::string before;
    std::string after;
    std::filesystem::path source;
    std::filesystem::path destination;
    std::uint64_t id = 0;  // 1-based batch position; a swap's last step is first id × 1,000,000 + 1
    bool intermediate = false;
    std::optional<RenameIssue> issue;
    std::uint64_t bytes = 0;  // never serialised
};
constexpr auto json_record(json::For<RenameRow>) {
    using json::field;
    using R = RenameRow;
    return json::record("RenameRow", field("id", &R::id), field("before", &R::before), field("after", &R::after),
                        field("issue", &R::issue), field("intermediate", &R::intermediate));
}

struct RenameCheck {
    std::vector<RenameRow> rows;  // in execution order
    std::uint64_t runnable = 0;
    std::uint64_t blocked = 0;
    std::uint64_t cycles_expanded = 0;
};
constexpr auto json_record(json::For<RenameCheck>) {
    using json::field;
    using C = RenameCheck;
    return json::record("RenameCheck", field("rows", &C::rows), field("runnable", &C::runnable),
                        field("blocked", &C::blocked), field("cyclesExpanded", &C::cycles_expanded));
}

// The lower-cased names of every entry of the batch's folder (empty when it cannot be listed).
using ExistingNames = std::set<std::string, std::less<>>;

// New names from the rules for the first 2000 items, then check_proposed_names.
[[nodiscard]] RenameCheck check_rename_batch(std::span<const RenameItem> items, std::span<const RenameRule> rules,
                                             const ExistingNames& existing);
// The batch check on names already proposed: proposed[i] is item i's new name (nothing for
// an item without a final name, which gets no row). Items past the proposals still count
// as current names of the batch.
[[nodiscard]] RenameCheck check_proposed_names(std::span<const RenameItem> items,
                                               std::span<const std::optional<std::string>> proposed,
                                               const ExistingNames& existing);

// One rename plan item per row, in row order; a row with an issue is blocked with its text.
[[nodiscard]] std::vector<PlanItem> build_rename_plan_items(const RenameCheck& check);

// Carries out one rename: the new name is written to the staging file and read back before
// the source is renamed with a rename that never replaces an existing entry.
// Renames (and an undo's moves back) reach both folders from their base folder among `roots`
// with no link followed, and rename the very file the check found, in one step that never
// replaces an existing name.
class RenameAction final : public PlanExecutor {
public:
    explicit RenameAction(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    std::vector<std::filesystem::path> roots_;
    std::optional<struct stat> checked_;  // the source as the item's check found it
};

}  // namespace zelvo::apps::files
