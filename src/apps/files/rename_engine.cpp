/*
 * Decides which renames of a batch may run, and carries out one rename at a time. Names computed
 * from the rules, or proposed directly, become rows; each row gets at most one issue, and two rows
 * that exchange names are expanded into three steps through a temporary name.
 * build_rename_plan_items turns the rows into plan items in the same order, which those three
 * steps depend on. RenameAction then takes an item through check, stage, verify and commit, with
 * the file identity from check deciding whether commit may go ahead.
 */
#include "apps/files/rename_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <unicode/uchar.h>

#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::size_t max_new_name_characters = 255;
constexpr std::size_t max_path_characters = 259;
// Keeps the ids of inserted swap rows away from the ordinary ones, which count from 1: row 3
// yields 3000001. This holds while a batch has no more than a million rows.
constexpr std::uint64_t swap_step_factor = 1000000;

// True for an empty text as well, which is how name_issue catches an empty name.
bool only_white_space(std::string_view text) {
    const std::u16string units = utf8_to_utf16_lossy(text);
    // U16_NEXT advances the index itself, by two units for a surrogate pair, so the loop header
    // has no increment.
    for (std::size_t i = 0; i < units.size();) {
        UChar32 c = 0;
        U16_NEXT(units.data(), i, units.size(), c);
        if (!u_isUWhiteSpace(c)) return false;
    }
    return true;
}

bool is_reserved(std::string_view name) {
    static const std::set<std::string, std::less<>> reserved = [] {
        std::set<std::string, std::less<>> names{"CON", "PRN", "AUX", "NUL"};
        for (char digit = '1'; digit <= '9'; ++digit) {
            names.insert(std::string("COM") + digit);
            names.insert(std::string("LPT") + digit);
        }
        return names;
    }();
    // Only the part before the first dot counts, in any case: "com1.tar.gz" is reserved through
    // "COM1", while ".con" has an empty first part and is not.
    return reserved.contains(unicode_upper(name.substr(0, name.find('.'))));
}

// The first rule that applies wins, so the order decides which reason is shown.
std::optional<RenameIssue> name_issue(const RenameRow& row) {
    using enum RenameIssue;
    const std::string_view after = row.after;
    // Compared byte for byte, so changing only the case, "a.txt" to "A.txt", is a real rename.
    if (after == row.before) return Unchanged;
    if (only_white_space(after)) return EmptyName;
    if (after.find_first_of("/\\:") != std::string_view::npos) return NotASingleName;
    // The length is given because the seventh character is a NUL, at which a plain literal would
    // end.
    if (after.find_first_of(std::string_view("<>\"|?*\0", 7)) != std::string_view::npos) return IllegalCharacter;
    if (after.ends_with('.') || after.ends_with(' ')) return TrailingDotOrSpace;
    if (is_reserved(after)) return ReservedName;
    if (character_count(after) > max_new_name_characters) return NameTooLong;
    if (character_count(utf8_lossy(row.destination.native())) > max_path_characters) return PathTooLong;
    return std::nullopt;
}

// Rows A and B that exchange names become A -> T, ..., B -> A's old name, T -> B's old name.
void expand_swaps(RenameCheck& check) {
    // Old names in lower case, leading to their row. Rows with an issue are left out, since a swap
    // needs both renames to run.
    std::map<std::string, std::size_t> by_before;
    for (std::size_t i = 0; i < check.rows.size(); ++i)
        if (!check.rows[i].issue) by_before.emplace(unicode_lower(check.rows[i].before), i);
    std::vector<bool> paired(check.rows.size(), false);
    // Collected during the scan and inserted afterwards: inserting at once would shift the
    // positions and invalidate the reference to the current row.
    std::vector<std::pair<std::size_t, RenameRow>> inserted;  // after position, row
    for (std::size_t a = 0; a < check.rows.size(); ++a) {
        RenameRow& first = check.rows[a];
        if (first.issue || paired[a]) continue;
        const auto found = by_before.find(unicode_lower(first.after));
        if (found == by_before.end()) continue;
        const std::size_t b = found->second;
        // A rename that changes only the case finds its own row, hence the test of b against a.
        // Otherwise the row found must want this row's old name in return.
        if (b == a || paired[b] || unicode_lower(check.rows[b].after) != unicode_lower(first.before)) continue;

        // The row id keeps the temporary names of one batch apart, and the process id those of
        // different running processes.
        const std::string temporary = ".zelvo-troca-" + std::to_string(::getpid()) + "-" + std::to_string(first.id);
        const std::filesystem::path temporary_path = first.source.parent_path() / temporary;
        // Built before the first row is redirected, as it takes over that row's final name. Rows 1
        // (a to b) and 2 (b to a) become 1 (a to T), 2 (b to a) and 1000001 (T to b).
        RenameRow last{temporary, first.after,  temporary_path, first.destination, first.id * swap_step_factor + 1,
                       true,      std::nullopt, first.bytes};
        first.after = temporary;
        first.destination = temporary_path;
        first.intermediate = true;
        // Placed after row b, because the wanted name is only free once b has moved away.
        inserted.emplace_back(b, std::move(last));
        paired[a] = paired[b] = true;
        ++check.cycles_expanded;
    }
    // From the highest position down, so that an insertion does not shift the positions still to
    // come.
    std::ranges::sort(inserted, std::greater<>(), [](const auto& entry) { return entry.first; });
    for (auto& [position, row] : inserted)
        check.rows.insert(check.rows.begin() + static_cast<std::ptrdiff_t>(position) + 1, std::move(row));
}

}  // namespace

std::string rename_issue_text(RenameIssue issue) {
    // Indexed by the numeric value of the issue, so the order must follow the enumerators of
    // RenameIssue. A value past the end makes at() throw.
    static constexpr std::array<std::string_view, 10> keys{
        "backend.files.rename.nameUnchanged",      "backend.files.rename.nameWouldBeEmpty",
        "backend.files.rename.reservedName",       "backend.files.rename.forbiddenCharacters",
        "backend.files.rename.trailingDotOrSpace", "backend.files.rename.nameTooLong",
        "backend.files.rename.pathTooLong",        "backend.files.rename.duplicateInBatch",
        "backend.files.rename.existsInFolder",     "backend.files.rename.ruleMadeAPath",
    };
    return i18n::translate(keys.at(static_cast<std::size_t>(issue)));
}

RenameCheck check_rename_batch(std::span<const RenameItem> items, std::span<const RenameRule> rules,
                               const ExistingNames& existing) {
    std::vector<std::optional<std::string>> proposed;
    // Items beyond the maximum get no proposal and so no row.
    const std::size_t considered = std::min(items.size(), max_rename_items);
    for (std::size_t i = 0; i < considered; ++i)
        proposed.push_back(compute_new_name(rules, i, items[i].path, items[i].modified_ms));
    return check_proposed_names(items, proposed, existing);
}

RenameCheck check_proposed_names(std::span<const RenameItem> items,
                                 std::span<const std::optional<std::string>> proposed, const ExistingNames& existing) {
    // Covers all items, also those that get no row. A name in the folder that belongs to one of
    // them does not count as taken, since that item may be moving away.
    ExistingNames batch_names;
    for (const RenameItem& item : items)
        if (!item.path.filename().empty()) batch_names.insert(unicode_lower(path_display_name(item.path)));

    RenameCheck check;
    std::map<std::string, std::size_t, std::less<>> counts;
    const std::size_t considered = std::min({items.size(), proposed.size(), max_rename_items});
    for (std::size_t i = 0; i < considered; ++i) {
        const RenameItem& item = items[i];
        // Such an item gets no row at all, so it counts neither as runnable nor as blocked.
        if (item.path.filename().empty() || !proposed[i]) continue;
        const std::filesystem::path destination = item.path.parent_path() / *proposed[i];
        // The id is the position in the given list from 1, not in the rows: if the second of three
        // items is skipped, the ids are 1 and 3.
        check.rows.push_back(RenameRow{path_display_name(item.path), *proposed[i], item.path, destination, i + 1, false,
                                       std::nullopt, item.bytes});
        ++counts[unicode_lower(*proposed[i])];
    }
    // A second pass, because the counts are complete only once every row has been added.
    for (RenameRow& row : check.rows) {
        row.issue = name_issue(row);
        if (row.issue) continue;
        const std::string after = unicode_lower(row.after);
        // Every row sharing a new name is stopped, not just the later one. Rows with an issue of
        // their own count too: if "a.txt" keeps its name and "b.txt" should become "A.txt", the
        // count is 2 and the second row collides.
        if (counts[after] >= 2) row.issue = RenameIssue::CollidesWithinBatch;
        else if (existing.contains(after) && after != unicode_lower(row.before) && !batch_names.contains(after))
            row.issue = RenameIssue::CollidesWithExisting;
    }
    // Must follow the issues, which it reads to skip blocked rows, and precede the totals, which
    // include the inserted rows: one swap counts as three runnable.
    expand_swaps(check);
    check.runnable =
        static_cast<std::uint64_t>(std::ranges::count_if(check.rows, [](const RenameRow& row) { return !row.issue; }));
    check.blocked = check.rows.size() - check.runnable;
    return check;
}

// Blocked rows become items with a reason instead of being dropped.
std::vector<PlanItem> build_rename_plan_items(const RenameCheck& check) {
    std::vector<PlanItem> items;
    for (const RenameRow& row : check.rows) {
        PlanItem item = PlanItem::create(row.id, PlanAction::Rename, row.source, row.destination);
        item.bytes = row.bytes;
        if (row.issue) item.blocked_reason = rename_issue_text(*row.issue);
        items.push_back(std::move(item));
    }
    return items;
}

// ---- carrying out one rename ----

namespace {

// Both ends of the rename reached inside the roots: the link or outside text, else gone.
struct RenameEnds {
    // Always holds a present entry when reach_ends succeeds.
    EntryInRoots from;
    // Its present entry is empty when the new name is free.
    EntryInRoots to;
};
std::expected<RenameEnds, std::string> reach_ends(std::span<const std::filesystem::path> roots, const PlanItem& item) {
    const auto unreachable = [](const BrowseError& error) {
        if (error.code == BrowseError::Code::Io) return text("backend.files.rename.itemIsNoLonger");
        return error.message();
    };
    auto from = reach_in_roots(roots, *item.source);
    if (!from) return std::unexpected(unreachable(from.error()));
    if (!from->now) return std::unexpected(text("backend.files.rename.itemIsNoLonger"));
    // Only a link at the source is refused here; whatever stands at the destination is left for
    // check to judge.
    if (S_ISLNK(from->now->st_mode)) return std::unexpected(BrowseError{BrowseError::Code::Link}.message());
    auto to = reach_in_roots(roots, *item.destination);
    if (!to) return std::unexpected(unreachable(to.error()));
    return RenameEnds{std::move(*from), std::move(*to)};
}

}  // namespace

std::expected<void, std::string> RenameAction::check(const PlanItem& item) {
    // An earlier item's identity must not survive, or commit could compare against the wrong file.
    checked_.reset();
    if (!item.source || !item.destination) return {};
    const RenameEnds ends = TRY(reach_ends(roots_, item));
    // An occupied destination is accepted only when the two paths differ in nothing but case, as a
    // file system that ignores case finds the source itself under the new name.
    if (ends.to.now &&
        unicode_lower(utf8_lossy(item.destination->native())) != unicode_lower(utf8_lossy(item.source->native())))
        return std::unexpected(text("backend.files.rename.fileWithThisName"));
    checked_ = ends.from.now;
    return {};
}

std::expected<void, std::string> RenameAction::stage(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(text("backend.files.rename.thisItemHasNo"));
    auto written = [&]() -> std::expected<void, std::error_code> {
        auto file = open_file(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (!file) return std::unexpected(file.error());
        // Writes the bare new file name, without its folder, as the bytes the path holds; verify
        // compares the same bytes.
        if (auto done = file_ops::write_all(file->get(), item.destination->filename().native()); !done) return done;
        return file_ops::close_file(*file);
    }();
    if (!written)
        return std::unexpected(text_with_error("backend.files.rename.couldNotPrepareRename", written.error()));
    return {};
}

std::expected<void, std::string> RenameAction::verify(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(text("backend.files.rename.thisItemHasNo"));
    const auto content = read_whole_file(temp);
    if (!content)
        return std::unexpected(text_with_error("backend.files.rename.couldNotRereadPreparation", content.error()));
    if (*content != item.destination->filename().native())
        return std::unexpected(text("backend.files.rename.renamePreparationDoesNot"));
    return {};
}

std::expected<void, std::string> RenameAction::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(text("backend.files.rename.thisItemHasNo2"));
    if (!item.destination) return std::unexpected(text("backend.files.rename.thisItemHasNo"));
    const RenameEnds ends = TRY(reach_ends(roots_, item));
    // Without an identity from check, or with another file at the source now, nothing is renamed.
    if (!checked_ || ends.from.now->st_dev != checked_->st_dev || ends.from.now->st_ino != checked_->st_ino)
        return std::unexpected(text("backend.files.rename.itemIsNoLonger"));
    // Works from the parent folders just reached, not from the full paths. A file that has taken
    // the new name since check makes the call fail instead of being overwritten.
    if (auto renamed =
            file_ops::rename_no_replace_at(ends.from.parent.get(), ends.from.name, ends.to.parent.get(), ends.to.name);
        !renamed)
        return std::unexpected(text_with_error("backend.files.rename.windowsRefusedRename", renamed.error()));
    (void)file_ops::remove_file(temp);  // the runner removes it too; a leftover changes nothing
    return {};
}

}  // namespace zelvo::apps::files
