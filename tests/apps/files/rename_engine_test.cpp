// The rename engine: verdicts of a batch, swaps through a temporary name, and renames
// carried out through the plan runner.
#include "apps/files/rename_engine.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/files/plan_run.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zelvo::testing::english_key;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;
using I = RenameIssue;

// The batch tests below only pass this path on and create nothing there. Its length matters,
// though: the limits tried by the path tests are worked out from the 8 characters of "/data/f/",
// so another folder here would shift them.
const std::filesystem::path rename_folder = "/data/f";

// Builds the items as if a listing had found them, without touching the disk. The first member
// stays empty, and the byte size is the length of the name, so "a.txt" counts as 5 bytes; the swap
// test reads that 5 back from the plan.
std::vector<RenameItem> items_named(const std::vector<std::string>& names,
                                    const std::filesystem::path& in = rename_folder) {
    std::vector<RenameItem> items;
    for (const auto& name : names) items.push_back(RenameItem{std::nullopt, in / name, name.size()});
    return items;
}

// One batch and the verdict wanted for each row, in row order; an empty optional means that the
// row may run. `existing` holds the names already in the folder and is left empty where a clash
// with them plays no part.
struct BatchCase {
    std::string_view name;
    std::vector<std::string> current;
    std::vector<std::string> proposed;
    std::vector<std::optional<RenameIssue>> expected;
    ExistingNames existing = {};
};
// GoogleTest finds this overload by argument lookup and prints the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

class BatchVerdicts : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchVerdicts, FirstIssueOfEachRow) {
    const BatchCase& c = GetParam();
    // The check takes optional names, so the plain strings of the case are wrapped first; each row
    // here does have a proposal.
    std::vector<std::optional<std::string>> proposed(c.proposed.begin(), c.proposed.end());
    const RenameCheck check = check_proposed_names(items_named(c.current), proposed, c.existing);
    std::vector<std::optional<RenameIssue>> issues;
    for (const auto& row : check.rows) issues.push_back(row.issue);
    EXPECT_THAT(issues, ElementsAreArray(c.expected));
    // Holds for each case of the table, the three-name cycle included: its rows come back without
    // an issue and without an added step. The expansion of a two-name swap has its own test below.
    EXPECT_EQ(check.cycles_expanded, 0u);
    // Each row counts either as runnable or as blocked, so the two sums must cover the rows
    // exactly.
    EXPECT_EQ(check.runnable + check.blocked, check.rows.size());
}

const std::string ok = "ok.txt";
constexpr std::nullopt_t none = std::nullopt;

// Reserved names are matched without regard to case on the part before the first dot:
// "Con.backup.txt" is refused, while "CON .txt" passes because the space belongs to that part, and
// COM0 and COM10 pass too. The NUL case needs an explicit length of 3, or the string would end
// after "x". In the length case, 254 letters and one accented letter are 255 characters but 256
// bytes; the verdict PathTooLong instead of NameTooLong shows that characters are counted. In the
// chain, "b" exists but moves to "c" in the same batch, so taking its name is no clash.
INSTANTIATE_TEST_SUITE_P(
    Names, BatchVerdicts,
    ::testing::Values(
        BatchCase{"unchanged", {"a.txt"}, {"a.txt"}, {I::Unchanged}},
        BatchCase{"case only", {"Report.txt"}, {"report.txt"}, {none}, {"report.txt"}},
        BatchCase{"spaces only", {"a", "b"}, {"   ", ""}, {I::EmptyName, I::EmptyName}},
        BatchCase{"characters",
                  {"a", "b", "c", "d", "e"},
                  {"x/y", "x?y", "x:y", "x\\y", std::string("x\0y", 3)},
                  {I::NotASingleName, I::IllegalCharacter, I::NotASingleName, I::NotASingleName, I::IllegalCharacter}},
        BatchCase{
            "trailing", {"a", "b", "c"}, {"x.", "x ", " x"}, {I::TrailingDotOrSpace, I::TrailingDotOrSpace, none}},
        BatchCase{"reserved",
                  {"a", "b", "c", "d", "e", "f", "g", "h"},
                  {"con.txt", "Con.backup.txt", "LPT9", "COM0.txt", "console.txt", "CON .txt", "COM10", "nul"},
                  {I::ReservedName, I::ReservedName, I::ReservedName, none, none, none, none, I::ReservedName}},
        BatchCase{"name length",
                  {"a", "b", "c"},
                  {std::string(255, 'x'), std::string(256, 'y'), std::string(254, 'z') + "\u00e9"},
                  // 255 characters pass the name test and stop at the path test
                  {I::PathTooLong, I::NameTooLong, I::PathTooLong}},
        BatchCase{"same name twice",
                  {"a", "b", "c"},
                  {"photo.jpg", "PHOTO.jpg", ok},
                  {I::CollidesWithinBatch, I::CollidesWithinBatch, none}},
        BatchCase{"existing", {"a", "b"}, {"Taken.txt", "a"}, {I::CollidesWithExisting, none}, {"taken.txt", "a", "b"}},
        BatchCase{"chain", {"a", "b"}, {"b", "c"}, {none, none}, {"a", "b"}},
        BatchCase{"cycle of three", {"a", "b", "c"}, {"b", "c", "a"}, {none, none, none}, {"a", "b", "c"}}));

TEST(RenameBatch, PathLengthCountsCharacters) {
    // "/data/f/" is 8 characters; names of 251 and 252 make paths of 259 and 260.
    const auto items = items_named({"a", "b", "c"});
    // The third name has 250 letters and one accented letter: 251 characters in 252 bytes. Its
    // path is 259 characters or 260 bytes long, so it passes only if characters are counted.
    const std::vector<std::optional<std::string>> proposed{std::string(251, 'x'), std::string(252, 'y'),
                                                           std::string(250, 'z') + "\u00e9"};
    const auto check = check_proposed_names(items, proposed, {});
    EXPECT_EQ(check.rows[0].issue, std::nullopt);
    EXPECT_EQ(check.rows[1].issue, I::PathTooLong);
    EXPECT_EQ(check.rows[2].issue, std::nullopt);
}

TEST(RenameBatch, ExpandsASwapThroughATemporaryName) {
    const auto items = items_named({"a.txt", "x.txt", "b.txt"});
    const std::vector<std::optional<std::string>> proposed{"b.txt", "x.txt", "A.txt"};
    const RenameCheck check = check_proposed_names(items, proposed, {"a.txt", "b.txt", "x.txt"});
    // The process id is part of the temporary name, so the expected text has to be put together at
    // run time.
    const std::string temporary = ".zelvo-troca-" + std::to_string(::getpid()) + "-1";
    ASSERT_EQ(check.rows.size(), 4u);
    // Comparing the whole text fixes the member names, their order and the null for a missing
    // issue. A failed write becomes an empty string and shows up as a mismatch. The unchanged
    // x.txt is the one blocked row; the three steps of the swap are runnable.
    EXPECT_EQ(
        json::write_compact(json::to_value(check)).value_or(""),
        R"({"rows":[{"id":1,"before":"a.txt","after":")" + temporary +
            R"(","issue":null,"intermediate":true},)"
            R"({"id":2,"before":"x.txt","after":"x.txt","issue":"unchanged","intermediate":false},)"
            R"({"id":3,"before":"b.txt","after":"A.txt","issue":null,"intermediate":false},)"
            R"({"id":1000001,"before":")" +
            temporary +
            R"(","after":"b.txt","issue":null,"intermediate":true}],"runnable":3,"blocked":1,"cyclesExpanded":1})");
    EXPECT_EQ(check.rows[0].destination, rename_folder / temporary);
    // Source here and destination of the first row must be the same path, or the last step would
    // look for a file that the first step never made.
    EXPECT_EQ(check.rows[3].source, rename_folder / temporary);
    EXPECT_EQ(check.rows[3].destination, rename_folder / "b.txt");

    // Blocked rows stay in the plan and carry their reason, so a row and its plan item share an
    // index.
    const auto plan = build_rename_plan_items(check);
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[1].blocked_reason, "The name stays the same. This item will not be handled.");
    EXPECT_EQ(plan[3].id, 1000001u);
    EXPECT_EQ(plan[3].bytes, 5u);  // the size of the item that takes the temporary name
}

TEST(RenameBatch, ConsidersTheFirst2000ItemsAndTheNamesOfAll) {
    std::vector<std::string> names;
    // Names f0 to f2000 are 2001 items, one more than the check gives rows for.
    for (int i = 0; i < 2001; ++i) names.push_back("f" + std::to_string(i));
    const auto items = items_named(names);
    // With `false` only the first match is replaced. The rule turns f1 into the name of the item
    // that falls outside the rows.
    const std::vector<RenameRule> rules{RenameRule{Replace{"f1", "f2000", false}}};
    const RenameCheck check = check_rename_batch(items, rules, {"f2000"});
    ASSERT_EQ(check.rows.size(), 2000u);
    EXPECT_EQ(check.rows[1].after, "f2000");
    // f2000 is the 2001st item's name: expected to move away, so not a clash with it.
    EXPECT_EQ(check.rows[1].issue, std::nullopt);
    // "f10" starts with "f1", which becomes "f2000", and the remaining "0" follows it.
    EXPECT_EQ(check.rows[10].after, "f20000");
}

// ---- renames through the runner ----

struct Folder {
    TempDir dir;
    // Initialised from `dir`, so it has to be declared after it.
    std::filesystem::path files = dir / "files";
    Folder() { std::filesystem::create_directory(files); }

    // Takes the whole way from names to result: it lists the folder, checks the proposals against
    // that listing, builds the plan and runs it. `from` and `to` are matched by position. A source
    // that does not exist is accepted here and only fails when the plan runs.
    PlanRunReport rename(const std::vector<std::string>& from, const std::vector<std::string>& to) {
        std::vector<std::optional<std::string>> proposed(to.begin(), to.end());
        ExistingNames existing;
        for (const auto& entry : std::filesystem::directory_iterator(files))
            existing.insert(entry.path().filename().string());
        RenameAction action({dir.path()});
        return run_items(build_rename_plan_items(check_proposed_names(items_named(from, files), proposed, existing)),
                         action, dir / "staging");
    }
};

TEST(RenameRun, SwapsCaseOnlyRenamesAndNeverReplaces) {
    Folder f;
    write_text(f.files / "a.txt", "A");
    write_text(f.files / "b.txt", "B");
    write_text(f.files / "Report.txt", "R");
    write_text(f.files / "c.txt", "C");
    std::vector<std::string> from{"a.txt", "b.txt", "Report.txt", "c.txt"};
    std::vector<std::string> to{"b.txt", "a.txt", "report.txt", "d.txt"};
    std::vector<std::optional<std::string>> proposed(to.begin(), to.end());
    // The existing names are passed as empty, so the check cannot know what is on disk; the swap
    // is still recognised from the batch alone.
    auto plan = build_rename_plan_items(check_proposed_names(items_named(from, f.files), proposed, {}));
    // Written after the plan was made, so only the run itself can notice that the target is now
    // taken.
    write_text(f.files / "d.txt", "appeared after the preview");
    RenameAction action({f.dir.path()});
    const auto report = run_items(plan, action, f.dir / "staging");
    // Four items give five outcomes, because the swap takes three steps: a.txt aside, b.txt to
    // a.txt, the temporary name to b.txt. Report.txt follows, and c.txt comes last and is skipped.
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done, OutcomeKind::Done, OutcomeKind::Done,
                                                   OutcomeKind::Done, OutcomeKind::Skipped));
    EXPECT_EQ(report.items[4].message, english_key("backend.files.rename.fileWithThisName"));
    EXPECT_EQ(read_text(f.files / "a.txt"), "B");
    EXPECT_EQ(read_text(f.files / "b.txt"), "A");
    EXPECT_EQ(read_text(f.files / "report.txt"), "R");
    // This needs a file system that tells case apart; on one that ignores case the old spelling
    // would still find the renamed file.
    EXPECT_FALSE(std::filesystem::exists(f.files / "Report.txt"));
    EXPECT_EQ(read_text(f.files / "d.txt"), "appeared after the preview");
    EXPECT_EQ(read_text(f.files / "c.txt"), "C");
    // Whatever the run prepares in staging must be gone at the end, for the skipped item as well.
    EXPECT_TRUE(std::filesystem::is_empty(f.dir / "staging"));
}

TEST(RenameRun, FailuresLeaveTheSourceInPlace) {
    Folder f;
    write_text(f.files / "a.txt", "A");
    {
        // The inner block ends this scope before the later renames run.
        faults::Scope planted;
        // Planting the error gives a refusal without changing permissions, which would not stop a
        // test run as root.
        faults::fail_next(faults::FsOp::Rename, EACCES);
        const auto report = f.rename({"a.txt"}, {"z.txt"});
        EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
        // Only the opening is compared, which leaves the text after the colon open.
        EXPECT_THAT(report.items[0].message.value_or(""), ::testing::StartsWith("The system refused to rename:"));
    }
    EXPECT_EQ(read_text(f.files / "a.txt"), "A");
    const auto gone = f.rename({"missing.txt"}, {"z.txt"});
    EXPECT_EQ(gone.items.at(0).message, english_key("backend.files.rename.itemIsNoLonger"));

    RenameAction action({f.dir.path()});
    // Calling the steps directly reaches a state that the check above does not produce: a rename
    // without a destination, which `stage` has to refuse with its own message.
    const PlanItem no_destination = PlanItem::create(1, PlanAction::Rename, f.files / "a.txt");
    EXPECT_TRUE(action.check(no_destination).has_value());
    EXPECT_EQ(failure_of(action.stage(no_destination, f.dir / "t")), english_key("backend.files.rename.thisItemHasNo"));
    const PlanItem planned = PlanItem::create(1, PlanAction::Rename, f.files / "a.txt", f.files / "b.txt");
    // The prepared file is written by hand with a name other than the planned b.txt, and `verify`
    // must refuse it before anything is renamed.
    write_text(f.dir / "t", "other.txt");
    EXPECT_EQ(failure_of(action.verify(planned, f.dir / "t")),
              english_key("backend.files.rename.renamePreparationDoesNot"));
}

}  // namespace
}  // namespace zelvo::apps::files
