// Deleting duplicates: the admission, the checks of each file with its fresh proof, the
// batches of the Trash and what each outcome of the system becomes, and the groups after.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "duplicates_fixtures.hpp"
#include "platform/trash.hpp"

namespace zelvo::duplicates {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// `count` copies of one content under the root, named c000, c001, ...
std::vector<std::string> copies(const Finder& finder, std::size_t count, const std::string& bytes = "copy") {
    // Three digits keep the names in creation order when sorted, up to a thousand files: c002
    // comes before c010. Tests rely on these exact names when they build a path such as c000 by
    // hand.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        const path file = finder.root() / fmt::format("c{:03}", i);
        write_file(file, bytes);
        paths.push_back(file.string());
    }
    return paths;
}

// The reasons come out in report order, one for each skipped file, so an ElementsAre on the result
// checks how many files were skipped as well as why.
std::vector<std::string> reasons(const DeletionReport& report) {
    std::vector<std::string> all;
    for (const auto& skipped : report.skipped) all.push_back(skipped.reason);
    return all;
}

TEST(DuplicateDeletion, SendsProvedFilesToTheTrashAndUpdatesTheGroups) {
    Finder finder;
    const auto three = copies(finder, 3, "three");
    write_file(finder.root() / "p1", "pair");
    write_file(finder.root() / "p2", "pair");
    const DuplicateScanStatus scanned = finder.scan();
    // Group 1 is the three files of 5 bytes and group 2 the two files of 4 bytes. One path of each
    // is requested, so both groups still have a file outside the request and it is admitted.
    ASSERT_EQ(scanned.groups.size(), 2u);
    const auto report = finder.scanner->delete_files(scanned.scan_id, {three[0], (finder.root() / "p1").string()});
    ASSERT_TRUE(report.has_value()) << report.error();
    // The fields are requested, deleted, freed bytes and skipped: 5 bytes of "three" and 4 of
    // "pair" make the 9.
    EXPECT_EQ(*report, (DeletionReport{2, 2, 9, {}}));
    EXPECT_EQ(finder.trash->trashed(), (std::vector<path>{three[0], finder.root() / "p1"}));
    EXPECT_FALSE(std::filesystem::exists(three[0]));
    const auto after = finder.scanner->status();
    // ASSERT rather than EXPECT, because the lines below index the first group and must not run on
    // an empty list.
    ASSERT_EQ(after->groups.size(), 1u);  // the pair is gone, the three are two
    EXPECT_EQ(after->groups[0].id, 1u);
    // Two files of 5 bytes are left and one must stay, so one file's size, 5, is what can still be
    // freed.
    EXPECT_EQ(after->groups[0].reclaimable_bytes, after->groups[0].file_size);
    EXPECT_EQ(after->reclaimable_total_bytes, 5u);
    EXPECT_EQ(after->phase, DuplicateScanPhase::Complete);
    EXPECT_EQ(after->scan_id, scanned.scan_id);
    // A deleted file's proof went with it.
    const auto again = finder.scanner->delete_files(scanned.scan_id, {three[0]});
    EXPECT_THAT(reasons(*again), ElementsAre(english_key("backend.duplicatesModule.doesNotBelongTo")));
}

TEST(DuplicateDeletion, RefusesCallsItCannotServe) {
    Finder finder;
    const auto files = copies(finder, 2);
    // One path over the limit of 200. It is the same path each time, so the limit counts the paths
    // as sent, before repeats are dropped.
    const std::vector<std::string> too_many(201, files[0]);
    // No scan has run yet, so scan id 1 matches nothing. Getting the complaint about the empty
    // list, and next the one about its length, shows that the request's size is checked before the
    // scan it names.
    EXPECT_THAT(finder.scanner->delete_files(1, {}),
                HoldsError(english_key("backend.duplicatesModule.noFilesWereSelected")));
    EXPECT_THAT(finder.scanner->delete_files(1, too_many),
                HoldsError(english_key("backend.duplicatesModule.maximumOfFilesPer", {{"mAXDELETEPERCALL", "200"}})));
    // A scanner that has never scanned reports id 0, so here the id agrees with the status and the
    // refusal comes from there being no finished scan to delete from.
    EXPECT_THAT(finder.scanner->delete_files(0, {files[0]}),
                HoldsError(english_key("backend.duplicatesModule.deletionIsOnlyPossible")));
    const DuplicateScanStatus scanned = finder.scan();
    EXPECT_THAT(finder.scanner->delete_files(scanned.scan_id + 1, {files[0]}),
                HoldsError(english_key("backend.duplicatesModule.scanHasBeenSuperseded")));
    // The call below has the right scan id, a path the scan grouped and a second copy left outside
    // the request, so the poisoned proofs are the one thing left that can refuse it. The refusal
    // is an error for the whole call, not a skipped file.
    finder.scanner->poison_proofs_for_test();
    EXPECT_THAT(finder.scanner->delete_files(scanned.scan_id, {files[0]}),
                HoldsError(english_key("backend.duplicatesModule.zelvoDuplicadosPrivateProof")));
}

TEST(DuplicateDeletion, TakesTwoHundredPathsAndSkipsRepeats) {
    Finder finder;
    const auto files = copies(finder, 3);
    const DuplicateScanStatus scanned = finder.scan();
    // The request becomes c000, c001, then c000 another 198 times: 198 + 1 + 1 = 200 paths,
    // exactly the limit. The first mention of each file is deleted and the 198 later ones are
    // skipped, while c002 stays out of the request so that the group keeps a file.
    std::vector<std::string> paths(198, files[0]);
    paths.insert(paths.begin() + 1, files[1]);
    paths.push_back(files[0]);
    const auto report = finder.scanner->delete_files(scanned.scan_id, paths);
    ASSERT_TRUE(report.has_value()) << report.error();
    // Repeats count as requested, so requested equals deleted plus skipped: 200 = 2 + 198.
    EXPECT_EQ(report->requested, 200u);
    EXPECT_EQ(report->deleted, 2u);
    EXPECT_EQ(report->skipped.size(), 198u);
    EXPECT_EQ(report->skipped.front(),
              (SkippedFile{files[0], english_key("backend.duplicatesModule.fileWasRepeatedIn")}));
}

TEST(DuplicateDeletion, SkipsEveryFileThatIsNotTheOneTheScanProved) {
    Finder finder;
    // Six copies, because the cases below disturb the first three. The untouched c003, c004 and
    // c005 keep the group from being left without a file, which would refuse the whole request
    // before any single reason could be seen.
    const auto files = copies(finder, 6, "proved");
    write_file(finder.root() / "system/p1", "protected");
    write_file(finder.root() / "system/p2", "protected");
    write_file(finder.root() / "s1", content(100 * 1024, 1));
    // The second file differs from the first in a single byte at offset 92160. The scan still
    // groups the two, as sample-only, so a group with that confirmation may hold files that are
    // not equal, and deletion must skip its files.
    write_file(finder.root() / "s2", content(100 * 1024, 1, 90 * 1024));
    const DuplicateScanStatus scanned = finder.scan();
    // Only the modification time moves, nine seconds back, while the bytes stay as they were. That
    // alone is enough for the file to count as changed.
    std::filesystem::last_write_time(files[0], std::filesystem::last_write_time(files[0]) - std::chrono::seconds(9));
    std::filesystem::remove(files[1]);
    // "grown!" has six bytes like "proved", so the file's size does not give the change away.
    write_file(files[2], "grown!");
    // Set after the scan, so that p1 already has a group when the deletion meets it. The protected
    // folder is therefore looked up again at deletion time and not only while scanning.
    finder.environment->set("SystemRoot", (finder.root() / "system").string());
    // The file c003 exists and was grouped, but paths are matched by exact case, so this spelling
    // belongs to no group.
    const std::string upper = (finder.root() / "C003").string();
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {files[0], english_key("backend.duplicatesModule.fileHasChangedSince")},
        {files[1], english_key("backend.text.duplicatesModule.oFicheiroOuA")},
        {files[2], english_key("backend.duplicatesModule.fileHasChangedSince")},
        {upper, english_key("backend.duplicatesModule.doesNotBelongTo")},
        {(finder.root() / "s1").string(), english_key("backend.duplicatesModule.thisFileIsOnly")},
        {(finder.root() / "nothing").string(), english_key("backend.duplicatesModule.doesNotBelongTo")},
        {(finder.root() / "system/p1").string(), english_key("backend.duplicatesModule.isInProtectedSystem")},
    };
    // Paths and expected skips are built from the same rows, so the comparison below also requires
    // the report to list skipped files in the order they were requested.
    std::vector<std::string> paths;
    std::vector<SkippedFile> expected;
    for (const auto& c : cases) {
        paths.push_back(c.path);
        expected.push_back({c.path, c.reason});
    }
    const auto report = finder.scanner->delete_files(scanned.scan_id, paths);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->deleted, 0u);
    EXPECT_EQ(report->skipped, expected);
    // When no file passes the checks the Trash is not called at all, not even with an empty batch.
    EXPECT_TRUE(finder.trash->batch_sizes().empty());
    // Refused files keep their place in their groups; after any deletion every group's
    // reclaimable is its size times its files but one, the sample-only group's too.
    const auto after = finder.scanner->status();
    ASSERT_EQ(after->groups.size(), 3u);
    // These two groups are unchanged, even though c001 is no longer on disk. Their spare copies
    // come to 5 × 6 = 30 bytes and 1 × 9 = 9 bytes, so the total checked at the end is 39.
    EXPECT_EQ(after->groups[0], scanned.groups[0]);
    EXPECT_EQ(after->groups[1], scanned.groups[1]);
    EXPECT_EQ(after->groups[2].confirmation, GroupConfirmation::SampleOnly);
    EXPECT_EQ(after->groups[2].files, scanned.groups[2].files);
    EXPECT_EQ(scanned.groups[2].reclaimable_bytes, 0u);
    EXPECT_EQ(after->groups[2].reclaimable_bytes, 100u * 1024);
    // The total is what a deletion can free: none of it is the sample-only group's.
    EXPECT_EQ(after->reclaimable_total_bytes, after->groups[0].reclaimable_bytes + after->groups[1].reclaimable_bytes);
}

// Every group keeps a file of its own: a request that would leave one with none outside it
// (a file still in its place, and not another name of a requested one) is refused whole.
TEST(DuplicateDeletion, RefusesARequestThatWouldLeaveAGroupWithoutAFile) {
    const auto remove_p2 = [](const Finder& finder) { std::filesystem::remove(finder.root() / "p2"); };
    // The path p2 exists again and reads the same bytes, but it is the same file as p1. A check
    // that only looked for an existing path with equal content would wrongly count it as the
    // group's remaining file.
    const auto p2_names_p1 = [](const Finder& finder) {
        std::filesystem::remove(finder.root() / "p2");
        std::filesystem::create_hard_link(finder.root() / "p1", finder.root() / "p2");
    };
    const struct {
        std::string name;
        // An empty function means nothing happens between the scan and the deletion; the loop
        // tests for that, since calling an empty std::function throws.
        std::function<void(const Finder&)> since_the_scan;
        std::vector<std::string> request;            // below the root
        std::optional<std::uint64_t> refused_group;  // none: accepted
    } cases[] = {
        {"every file of a group", {}, {"c000", "c001", "c002"}, 1},
        {"the pair whole beside one of the three", {}, {"c000", "p1", "p2", "p1"}, 2},
        {"all but one of each group", {}, {"c000", "c001", "p1"}, std::nullopt},
        {"the pair's other file gone", remove_p2, {"p1"}, 2},
        {"the pair's other file now another name of this one", p2_names_p1, {"p1"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own tree, scanner and Trash, because the accepted case deletes files
        // and two others alter p2 after the scan.
        Finder finder;
        copies(finder, 3, "three");
        write_file(finder.root() / "p1", "pair");
        write_file(finder.root() / "p2", "pair");
        const DuplicateScanStatus scanned = finder.scan();
        ASSERT_EQ(scanned.groups.size(), 2u);
        if (c.since_the_scan) c.since_the_scan(finder);
        std::vector<std::string> request;
        for (const auto& name : c.request) request.push_back((finder.root() / name).string());
        const auto report = finder.scanner->delete_files(scanned.scan_id, request);
        if (!c.refused_group) {
            ASSERT_TRUE(report.has_value()) << report.error();
            // The accepted request leaves c002 and p2, one file for each group, so all three
            // requested files go.
            EXPECT_EQ(report->deleted, request.size());
            continue;
        }
        EXPECT_THAT(report, HoldsError(english_key("backend.duplicatesModule.groupWouldKeepNoFile",
                                                   {{"group", std::to_string(*c.refused_group)}})));
        // In the case of c000 beside the whole pair, group 1 would have kept two files, yet its
        // c000 is not sent either: one group at fault stops the request before any batch.
        EXPECT_TRUE(finder.trash->batch_sizes().empty());
        EXPECT_EQ(finder.scanner->status()->groups, scanned.groups);
    }
}

TEST(DuplicateDeletion, EveryOutcomeOfTheTrashBecomesAReason) {
    using platform::SimTrashScript;
    using platform::TrashFailure;
    using platform::TrashStep;
    const auto denied = std::make_error_code(std::errc::permission_denied);
    // The reason carries the system's message followed by the error number; 13 is the number of
    // permission_denied on Linux.
    const std::string denied_text = "Permission denied (os error 13)";
    const auto fail_at = [&](TrashStep step) { return SimTrashScript{.failure = TrashFailure{step, denied}}; };
    // The messages do not share one placeholder name for the system's text: some use "error",
    // others "detail" or "init". The name must match the one in the message, so each case passes
    // its own.
    const auto with_error = [&](std::string key, std::string name) {
        return english_key("backend.duplicatesModule." + key, {{std::move(name), denied_text}});
    };
    const struct {
        std::string name;
        SimTrashScript script;
        std::string reason;  // empty: deleted
    } cases[] = {
        {"one report in the Trash", {}, ""},
        {"no report", {.reports_per_item = 0}, english_key("backend.duplicatesModule.windowsDidNotProvide")},
        {"two reports", {.reports_per_item = 2}, english_key("backend.duplicatesModule.windowsDidNotProvide")},
        {"more than 400 reports",
         {.extra_reports = 400},
         english_key("backend.duplicatesModule.progressSinkExceededObservation")},
        {"aborted", {.aborted = true}, english_key("backend.duplicatesModule.windowsOperationWasAborted")},
        {"the operation failed", {.operation_failure = denied}, with_error("windowsRefusedOperation2", "error")},
        {"the item refused", {.item_failure = denied}, with_error("windowsRefusedOperation", "detail")},
        {"deleted outside the Trash",
         {.deleted_outside_trash = true},
         english_key("backend.duplicatesModule.windowsConfirmedDeletionWithout")},
        {"prepare", fail_at(TrashStep::Prepare), with_error("couldNotInitializeCom", "init")},
        {"start", fail_at(TrashStep::Start), with_error("couldNotCreateIfileoperation", "error")},
        {"configure", fail_at(TrashStep::Configure), with_error("couldNotConfigureShell", "error")},
        {"make an item", fail_at(TrashStep::MakeItem), with_error("couldNotCreateShell", "error")},
        {"identify an item", fail_at(TrashStep::IdentifyItem),
         english_key("backend.duplicatesModule.couldNotObtainIunknown")},
        {"enqueue", fail_at(TrashStep::Enqueue), with_error("couldNotEnqueueShell", "error")},
        {"query aborted, the item refused",
         {.failure = TrashFailure{TrashStep::QueryAborted, denied}, .item_failure = denied},
         with_error("couldNotQueryShell", "error")},
    };
    // The last case scripts two failures at once, one of the batch and one of the item. The
    // batch's reason is the one expected, so for a file that was not taken it wins over the item's
    // own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        const auto files = copies(finder, 3);
        const DuplicateScanStatus scanned = finder.scan();
        finder.trash->script_next(c.script);
        // Two other copies stay outside the request, so it is always admitted and the scripted
        // outcome alone decides. Whatever the Trash does, the call returns a report, and a failure
        // shows up as a skipped file.
        const auto report = finder.scanner->delete_files(scanned.scan_id, {files[0]});
        ASSERT_TRUE(report.has_value()) << report.error();
        if (c.reason.empty()) {
            EXPECT_EQ(report->deleted, 1u);
            EXPECT_TRUE(report->skipped.empty());
            continue;
        }
        EXPECT_EQ(report->deleted, 0u);
        EXPECT_EQ(report->freed_bytes, 0u);
        EXPECT_THAT(report->skipped, ElementsAre(SkippedFile{files[0], c.reason}));
        // An unconfirmed file stays in its group with its proof.
        EXPECT_EQ(finder.scanner->status()->groups, scanned.groups);
    }
}

// A batch that fails as a whole once its files were sent: the files the Trash reported it took,
// and that left their place, are deleted.
TEST(DuplicateDeletion, ABatchThatFailsAfterSendingReportsTheFilesTheTrashTook) {
    Finder finder;
    const auto files = copies(finder, 3);
    const DuplicateScanStatus scanned = finder.scan();
    // The step that fails is the question asked after the items were carried out. No item failure
    // is scripted, unlike the last case of the table in the test before, so both files were taken
    // and must not be reported as skipped.
    finder.trash->script_next({.failure = platform::TrashFailure{platform::TrashStep::QueryAborted,
                                                                 std::make_error_code(std::errc::io_error)}});
    const auto report = finder.scanner->delete_files(scanned.scan_id, {files[0], files[1]});
    ASSERT_TRUE(report.has_value()) << report.error();
    // Two files of four bytes ("copy") give the 8 freed bytes.
    EXPECT_EQ(*report, (DeletionReport{2, 2, 8, {}}));
    EXPECT_EQ(finder.trash->trashed(), (std::vector<path>{files[0], files[1]}));
    // One copy is left, and a group of one file is no longer a group of duplicates.
    EXPECT_TRUE(finder.scanner->status()->groups.empty());
}

// 120 files: 99 of the hundred copies and 21 of the 22 others, each group keeping one.
TEST(DuplicateDeletion, SendsBatchesOfFiftyAndAFailedBatchSkipsOnlyItsOwn) {
    Finder finder;
    const auto files = copies(finder, 100);
    for (int i = 0; i < 22; ++i) write_file(finder.root() / fmt::format("d{:02}", i), "other");
    const DuplicateScanStatus scanned = finder.scan();
    ASSERT_EQ(scanned.groups.size(), 2u);
    // Leaves out c000, the file the first group keeps; the loop below likewise stops at d20 and
    // leaves out d21.
    std::vector<std::string> paths(files.begin() + 1, files.end());
    for (int i = 0; i < 21; ++i) paths.push_back((finder.root() / fmt::format("d{:02}", i)).string());
    // The script covers the next batch only, which is c001 to c050. The second batch holds c051 to
    // c099 and d00, so batches are cut by count and may mix groups, and the third holds d01 to
    // d20.
    finder.trash->script_next({.failure = platform::TrashFailure{platform::TrashStep::MakeItem,
                                                                 std::make_error_code(std::errc::invalid_argument)}});
    const auto report = finder.scanner->delete_files(scanned.scan_id, paths);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(finder.trash->batch_sizes(), (std::vector<std::size_t>{50, 50, 20}));
    // 49 of the first group, from the second batch, and all 21 of the other group.
    EXPECT_EQ(report->deleted, 70u);
    ASSERT_EQ(report->skipped.size(), 50u);
    EXPECT_EQ(report->skipped.front().path, files[1]);
    EXPECT_THAT(report->skipped.front().reason, HasSubstr("Invalid argument"));
    // The others are down to one, so their group is gone; 51 of the hundred are left.
    const auto after = finder.scanner->status();
    ASSERT_EQ(after->groups.size(), 1u);
    EXPECT_EQ(after->groups[0].files.size(), 51u);
    EXPECT_EQ(after->groups[0].reclaimable_bytes, 50u * 4);
}

// Returns what the command printed, or an empty string if it could not be started. The exit status
// is dropped, so callers have to judge by the text.
std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// GIO reads the user's data folder once per process: this is the only test here that reaches it.
TEST(DuplicateDeletion, DuplicatesLandInTheDesktopsTrash) {
    zelvo::testing::TempDir home;
    // The programs later tests start inherit the environment: it goes back as it was.
    struct Restored {
        // An optional keeps "not set" apart from "set to nothing", and holds a copy because the
        // pointer getenv returns may stop being valid once setenv runs.
        std::optional<std::string> before;
        // A destructor, so the variable is also put back when a failed ASSERT returns from the
        // test early.
        ~Restored() {
            before ? (void)::setenv("XDG_DATA_HOME", before->c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME");
        }
    } restored{std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt};
    // This has to come before the first use of the desktop's Trash, since a data folder read
    // earlier would stay in force for the whole process.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1), 0);
    std::filesystem::create_directories(home / "data");
    Finder finder;
    // Replaces the scanner made with the scripted Trash, keeping the same leases, ledger and
    // environment. Finder's scan goes through this pointer, so the scan below runs on the new one,
    // and finder.trash plays no further part.
    finder.scanner = std::make_unique<DuplicatesScanner>(finder.leases, finder.ledger, finder.environment,
                                                         platform::make_freedesktop_trash());
    const auto files = copies(finder, 2, "to the trash");
    const DuplicateScanStatus scanned = finder.scan();
    const auto report = finder.scanner->delete_files(scanned.scan_id, {files[1]});
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(*report, (DeletionReport{1, 1, 12, {}}));
    EXPECT_FALSE(std::filesystem::exists(files[1]));
    // The desktop's Trash keeps the file itself under files and a record of where it came from
    // under info, both with the file's own name here.
    EXPECT_TRUE(std::filesystem::exists(home / "data/Trash/files/c001"));
    std::ifstream info(home / "data/Trash/info/c001.trashinfo");
    const std::string written((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    EXPECT_THAT(written, HasSubstr("Path=" + files[1]));
    // A separate program reads the same folder, which shows that the entry can be used outside
    // this process. Its error output is merged in, so a failing command shows its message in the
    // test's output.
    EXPECT_THAT(command_output("XDG_DATA_HOME=" + (home / "data").string() + " trash-list 2>&1"), HasSubstr(files[1]));
    EXPECT_TRUE(finder.scanner->status()->groups.empty());
}

}  // namespace
}  // namespace zelvo::duplicates
