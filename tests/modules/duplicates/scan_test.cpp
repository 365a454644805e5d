// The scanner: its status, the roots it accepts, starting a scan, the scan itself on
// generated trees, stopping and collecting its thread, and the quick action.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json_write.hpp"
#include "duplicates_fixtures.hpp"
#include "modules/duplicates/scan_roots.hpp"
#include "support/unprivileged_user.hpp"

namespace zelvo::duplicates {
namespace {

using namespace testing;

// What the scan tests compare of a group. Names relative to the root keep the expected values free
// of the temporary folder's path, which differs from run to run.
struct Listed {
    GroupConfirmation confirmation;
    std::vector<std::string> names;  // below the root
    std::uint64_t reclaimable = 0;
    friend bool operator==(const Listed&, const Listed&) = default;
    // GoogleTest finds this by argument lookup and uses it when a comparison fails. Without it a
    // mismatch would be shown as raw bytes.
    friend void PrintTo(const Listed& listed, std::ostream* out) {
        *out << (listed.confirmation == GroupConfirmation::ByteIdentical ? "byteIdentical" : "sampleOnly") << " "
             << ::testing::PrintToString(listed.names) << " " << listed.reclaimable;
    }
};

// Groups and files keep the order the scanner gave them, so comparing the result checks the
// sorting as well as the contents.
std::vector<Listed> listed(const DuplicateScanStatus& status, const path& root) {
    std::vector<Listed> groups;
    for (const auto& group : status.groups) {
        Listed one{group.confirmation, {}, group.reclaimable_bytes};
        // lexically_relative works on the text alone and does not resolve links, so a file comes
        // out under its short name only if its path is spelled from this very root.
        for (const auto& file : group.files) one.names.push_back(path(file.path).lexically_relative(root).string());
        groups.push_back(std::move(one));
    }
    return groups;
}

TEST(ScanRoots, AcceptOneToEightExistingFoldersOutsideTheSystemFolders) {
    zelvo::testing::TempDir dir;
    std::vector<path> nine;
    for (int i = 0; i < 9; ++i) {
        nine.push_back(dir / std::to_string(i));
        std::filesystem::create_directories(nine.back());
    }
    write_file(dir / "file", "f");
    std::filesystem::create_directories(dir / "windows/system");
    std::filesystem::create_directory_symlink(dir / "0", dir / "link");
    // SystemRoot points into the temporary tree, so the rule for system folders can be tried on a
    // folder the test made itself. /usr/share is refused without being named in this environment.
    platform::FakeEnvironment environment{{"SystemRoot", (dir / "windows").string()}};
    const std::string unavailable = english_key("backend.duplicatesModule.oneOfSelectedFolders");
    const std::string system = english_key("backend.duplicatesModule.windowsSystemFoldersCannot");
    // Nine roots are refused and the first eight of the same folders accepted, which fixes the
    // limit at both sides. A relative path, a missing one and a plain file share one text, while
    // the system folders have their own although they exist.
    const struct {
        std::string name;
        std::vector<path> roots;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {"none", {}, english_key("backend.duplicatesModule.selectAtLeastOne")},
        {"nine", nine, english_key("backend.duplicatesModule.maximumOfFoldersPer", {{"mAXROOTS", "8"}})},
        {"eight", {nine.begin(), nine.begin() + 8}, ""},
        {"a link to a folder", {dir / "link"}, ""},
        {"relative", {"relative/folder"}, unavailable},
        {"missing", {dir / "missing"}, unavailable},
        {"a file", {dir / "file"}, unavailable},
        {"this system's", {"/usr/share"}, system},
        {"below SystemRoot", {dir / "windows/system"}, system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = validate_scan_roots(c.roots, environment);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.refusal);
    }
}

TEST(DuplicatesScanner, StatusBeforeAnyScan) {
    Finder finder;
    const auto status = finder.scanner->status();
    ASSERT_TRUE(status.has_value());
    // The whole text is compared, so the names and order of the fields and the null error are
    // fixed, not only the values.
    EXPECT_EQ(json::to_value(*status).dump(),
              R"({"phase":"idle","scanId":0,"roots":[],"filesSeen":0,"bytesSeen":0,"truncated":false,)"
              R"("groups":[],"reclaimableTotalBytes":0,"error":null})");
    finder.scanner->request_cancel();  // nothing runs: nothing changes
    EXPECT_EQ(finder.scanner->status(), status);
}

TEST(DuplicatesScanner, OneOperationHoldsTheSlotAtATime) {
    Finder finder;
    // The two loops try the four pairs of kinds: a deletion holds off a scan just as a second scan
    // does, and the other way round.
    for (const auto first : {ScanOperationKind::Scan, ScanOperationKind::Deletion}) {
        auto held = finder.scanner->acquire_operation(first);
        ASSERT_TRUE(held.has_value());
        for (const auto second : {ScanOperationKind::Scan, ScanOperationKind::Deletion})
            EXPECT_THAT(finder.scanner->acquire_operation(second),
                        HoldsError(english_key("backend.duplicatesModule.anotherZelvoDuplicadosOperation")));
        held->release();
        // The slot taken here belongs to a temporary that dies with the statement. The acquire at
        // the start of the next round would fail if its destructor did not give the slot back.
        EXPECT_TRUE(finder.scanner->acquire_operation(first).has_value());
    }
}

TEST(DuplicateScan, GroupsFilesOfEqualContent) {
    const std::size_t kib = 1024;
    // The calls to content with a third argument make a file of the same size and seed that
    // departs from this one at the given byte.
    const auto same = [](std::size_t size, unsigned seed) { return content(size, seed); };
    // Files pass through size, first block, sample and full digest, and each case differs at the
    // point one of these steps looks at or misses. A difference at byte 100 shows in the first 4
    // KiB, one at 5000 only in the sample. One in the middle of 200 KiB escapes head and tail, so
    // the full digest has to part c from the two copies. Files that agree in the sample but not in
    // the digest are listed as sampleOnly and reclaim 0.
    const struct {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        // Files below the minimum still count as seen but join no group: two of 1000 bytes under a
        // minimum of 1 MB give files_seen 2. A minimum of 0 lets even empty files in.
        std::uint64_t minimum_mb;
        std::vector<Listed> groups;
        std::uint64_t files_seen;
    } cases[] = {
        {"equal heads, other ends below 128 KiB",
         {{"a", same(100 * kib, 1)}, {"b", content(100 * kib, 1, 90 * kib)}},
         0,
         {{GroupConfirmation::SampleOnly, {"a", "b"}, 0}},
         2},
        {"two equal, a third other in the middle",
         {{"x/a", same(200 * kib, 2)}, {"b", same(200 * kib, 2)}, {"c", content(200 * kib, 2, 100 * kib)}},
         0,
         {{GroupConfirmation::ByteIdentical, {"b", "x/a"}, 200 * kib}},
         3},
        {"131072 bytes are sampled by their head",
         {{"a", same(131'072, 3)}, {"b", content(131'072, 3, 131'071)}},
         0,
         {{GroupConfirmation::SampleOnly, {"a", "b"}, 0}},
         2},
        {"131073 bytes add their tail", {{"a", same(131'073, 3)}, {"b", content(131'073, 3, 131'072)}}, 0, {}, 2},
        // Files of one size are told apart by their first 4 KiB, then by the sample.
        {"one size, other first blocks", {{"a", same(8 * kib, 7)}, {"b", content(8 * kib, 7, 100)}}, 0, {}, 2},
        {"equal first blocks, other heads", {{"a", same(100 * kib, 7)}, {"b", content(100 * kib, 7, 5000)}}, 0, {}, 2},
        {"equal heads, other tails above 128 KiB",
         {{"a", same(200 * kib, 8)}, {"b", content(200 * kib, 8, 190 * kib)}, {"c", same(200 * kib, 8)}},
         0,
         {{GroupConfirmation::ByteIdentical, {"a", "c"}, 200 * kib}},
         3},
        {"a size of its own beside a group",
         {{"a", same(300, 9)}, {"b", same(300, 9)}, {"c", same(301, 9)}},
         0,
         {{GroupConfirmation::ByteIdentical, {"a", "b"}, 300}},
         3},
        {"empty files with minimum 0",
         {{"e1", ""}, {"e2", ""}},
         0,
         {{GroupConfirmation::ByteIdentical, {"e1", "e2"}, 0}},
         2},
        {"below the minimum", {{"a", same(1000, 4)}, {"b", same(1000, 4)}}, 1, {}, 2},
        {"largest reclaimable first",
         {{"s1", same(20, 5)}, {"s2", same(20, 5)}, {"s3", same(20, 5)}, {"l1", same(100, 6)}, {"l2", same(100, 6)}},
         0,
         {{GroupConfirmation::ByteIdentical, {"l1", "l2"}, 100},
          {GroupConfirmation::ByteIdentical, {"s1", "s2", "s3"}, 40}},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new finder for each case gives it an empty root, so files of an earlier case cannot
        // join its groups.
        Finder finder;
        for (const auto& [name, bytes] : c.files) write_file(finder.root() / name, bytes);
        const DuplicateScanStatus status = finder.scan(c.minimum_mb);
        EXPECT_EQ(status.phase, DuplicateScanPhase::Complete) << status.error.value_or("");
        EXPECT_EQ(listed(status, finder.root()), c.groups);
        EXPECT_EQ(status.files_seen, c.files_seen);
        EXPECT_FALSE(status.truncated);
        std::uint64_t total = 0;
        // Ids count from 1 in the order shown, after sorting by what can be reclaimed: two files
        // of 100 bytes free 100 and come before three of 20, which free 2 * 20 = 40. The total
        // must be the sum over the groups listed.
        for (std::size_t i = 0; i < status.groups.size(); ++i) {
            EXPECT_EQ(status.groups[i].id, i + 1);
            total += status.groups[i].reclaimable_bytes;
        }
        EXPECT_EQ(status.reclaimable_total_bytes, total);
    }
}

// Nor does it count what is no regular file: a FIFO, whose open would wait for a writer.
// A root that is a link (a home's Documents kept on another disk) is walked where it leads, and
// its files are proved from there; a link into this system's folders is refused.
TEST(DuplicateScan, WalksARootThatIsALinkWhereItLeads) {
    Finder finder;
    write_file(finder.root() / "a", "same");
    write_file(finder.root() / "b", "same");
    const path link = finder.dir / "Documents";
    std::filesystem::create_directory_symlink(finder.root(), link);
    const auto started = finder.start({link});
    ASSERT_TRUE(started.has_value()) << started.error();
    const DuplicateScanStatus status = finder.finished();
    // The names are taken relative to the real root, not the link. They come out as plain a and b
    // only if the scanner reports the files where the link leads. One copy of four bytes can go,
    // hence 4.
    EXPECT_EQ(listed(status, finder.root()), (std::vector<Listed>{{GroupConfirmation::ByteIdentical, {"a", "b"}, 4}}));

    // The link itself lies in the temporary folder, which is allowed, so the refusal shows that
    // the check looks at the folder it leads to.
    std::filesystem::create_directory_symlink("/usr/share", finder.dir / "shared");
    const auto refused = finder.start({finder.dir / "shared"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), english_key("backend.duplicatesModule.windowsSystemFoldersCannot"));
}

TEST(DuplicateScan, FollowsNoLinkBelowARoot) {
    Finder finder;
    write_file(finder.root() / "a", "same");
    write_file(finder.root() / "b", "same");
    ASSERT_EQ(::mkfifo((finder.root() / "fifo").c_str(), 0600), 0);
    // This file holds the same bytes as a and b. If the walk followed the folder link, it would
    // turn up as a third member of the group.
    write_file(finder.dir / "outside/c", "same");
    std::filesystem::create_symlink(finder.root() / "a", finder.root() / "link-to-a");
    std::filesystem::create_directory_symlink(finder.dir / "outside", finder.root() / "link-to-outside");
    const DuplicateScanStatus status = finder.scan();
    EXPECT_EQ(listed(status, finder.root()), (std::vector<Listed>{{GroupConfirmation::ByteIdentical, {"a", "b"}, 4}}));
    // Only a and b count, with 2 * 4 = 8 bytes. The FIFO and both links add nothing to either
    // number.
    EXPECT_EQ(status.files_seen, 2u);
    EXPECT_EQ(status.bytes_seen, 8u);
}

// The sizes of the groups, each checked to list every file once, by device and inode.
std::vector<std::size_t> group_sizes_of_distinct_files(const DuplicateScanStatus& status) {
    std::vector<std::size_t> sizes;
    for (const auto& group : status.groups) {
        // An inode number is unique only within its device, so the pair is needed to tell files
        // apart.
        std::set<std::pair<dev_t, ino_t>> files;
        for (const auto& file : group.files) {
            struct stat seen {};
            EXPECT_EQ(::stat(file.path.c_str(), &seen), 0) << file.path;
            files.emplace(seen.st_dev, seen.st_ino);
        }
        // The set drops a file listed under two paths and then is smaller than the list. The check
        // does not end the function, so the caller still gets the sizes to compare.
        EXPECT_EQ(files.size(), group.files.size()) << ::testing::PrintToString(group.files);
        sizes.push_back(group.files.size());
    }
    return sizes;
}

// However often the walk reaches a file, it is one file: a root inside another (or given
// twice) is walked once, and a hard link is another name of a file, never a copy of it.
TEST(DuplicateScan, ListsEachFileOnceHoweverOftenTheWalkReachesIt) {
    // files_seen counts names the walk meets, while the groups count distinct files. A file with
    // one hard link is thus seen twice but forms no group, and with a copy beside it three names
    // are seen and two files grouped. The overlapping roots are given in both orders, since the
    // outer one may be met after the inner one has been walked.
    const struct {
        std::string name;
        std::vector<std::string> roots;  // below the finder's root, "." for the root itself
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<std::string, std::string>> hard_links;  // the link, its file
        std::vector<std::size_t> group_sizes;
        std::uint64_t files_seen;
    } cases[] = {
        {"a folder of a root picked too", {".", "2024"}, {{"2024/only", "one"}}, {}, {}, 1},
        {"a root given twice", {".", "."}, {{"only", "one"}}, {}, {}, 1},
        {"a root inside a later one", {"2024", "."}, {{"2024/a", "same"}, {"b", "same"}}, {}, {2}, 2},
        {"a hard link", {"."}, {{"a", "one"}}, {{"a-link", "a"}}, {}, 2},
        {"a hard link beside a copy", {"."}, {{"a", "same"}, {"copy", "same"}}, {{"a-link", "a"}}, {2}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        for (const auto& [name, bytes] : c.files) write_file(finder.root() / name, bytes);
        for (const auto& [link, file] : c.hard_links)
            std::filesystem::create_hard_link(finder.root() / file, finder.root() / link);
        std::vector<path> roots;
        // The root is passed without a "/." at its end, so that "." in the table stands for
        // exactly the path the finder uses.
        for (const auto& root : c.roots) roots.push_back(root == "." ? finder.root() : finder.root() / root);
        ASSERT_TRUE(finder.start(roots).has_value());
        const DuplicateScanStatus status = finder.finished();
        EXPECT_EQ(status.phase, DuplicateScanPhase::Complete) << status.error.value_or("");
        EXPECT_EQ(group_sizes_of_distinct_files(status), c.group_sizes);
        EXPECT_EQ(status.files_seen, c.files_seen);
    }
}

// Runs `body` on a thread of its own in a mount namespace of its own, which the scan threads
// it starts share and nothing else sees; the system's error when it grants no such namespace.
std::error_code in_private_mounts(const std::function<void()>& body) {
    std::error_code refused;
    // unshare moves just the calling thread into the new namespace, so a thread of its own keeps
    // the test's main thread on the mounts it had.
    std::thread([&] {
        // The order matters: the mounts are made private only after the thread has its own copy of
        // them. On systems that share mounts between namespaces, a mount made in the body would
        // otherwise show up outside. The short-circuit also leaves errno as the failing call set
        // it, and it is read on the same thread.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refused = std::error_code(errno, std::generic_category());
            return;
        }
        body();
    }).join();
    // The join has ended the thread before this is read, so the error needs no lock.
    return refused;
}

TEST(DuplicateScan, AFolderReachedAgainThroughABindMountIsTheSameFolder) {
    const struct {
        std::string name;
        std::vector<std::string> roots;  // below the finder's root
    } cases[] = {
        {"the mount inside the root", {"."}},
        {"the folder and its mount as roots", {"pics", "again"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        write_file(finder.root() / "pics/photo", "same");
        write_file(finder.root() / "pics/copy", "same");
        // A bind mount needs an existing folder to lie on.
        std::filesystem::create_directories(finder.root() / "again");
        std::vector<path> roots;
        for (const auto& root : c.roots) roots.push_back(root == "." ? finder.root() : finder.root() / root);
        // The scan has to be started inside this body, because threads take the namespace of the
        // thread that creates them. A failed ASSERT here leaves only the lambda, not the test.
        const auto refused = in_private_mounts([&] {
            ASSERT_EQ(
                ::mount((finder.root() / "pics").c_str(), (finder.root() / "again").c_str(), nullptr, MS_BIND, nullptr),
                0)
                << std::strerror(errno);
            ASSERT_TRUE(finder.start(roots).has_value());
            const DuplicateScanStatus status = finder.finished();
            EXPECT_EQ(status.phase, DuplicateScanPhase::Complete) << status.error.value_or("");
            // photo and copy are each reachable by two paths, so counting paths would give four. A
            // bind mount shows the same device and inode, which is how two files remain.
            EXPECT_EQ(group_sizes_of_distinct_files(status), (std::vector<std::size_t>{2}));
        });
        // Making a mount namespace takes a privilege the test run may lack. That says nothing
        // about the scanner, so the test is skipped instead of failed.
        if (refused) GTEST_SKIP() << "no mount namespace of its own for this test: " << refused.message();
    }
}

TEST(DuplicateScan, ListsAtMostAHundredFilesAGroup) {
    Finder finder;
    // The padding makes the order of the names the order of the numbers, so f099 is the hundredth
    // file and f100 the one left out. Without it "f100" would sort before "f11".
    for (int i = 0; i < 101; ++i) write_file(finder.root() / fmt::format("f{:03}", i), "copy");
    const DuplicateScanStatus status = finder.scan();
    ASSERT_EQ(status.groups.size(), 1u);
    EXPECT_EQ(status.groups[0].files.size(), 100u);
    EXPECT_EQ(status.groups[0].files.back().path, (finder.root() / "f099").string());
    // Counted over the listed files: 100 files with one kept give 99 * 4 = 396, not the 400 that
    // the 101 on disk would free.
    EXPECT_EQ(status.groups[0].reclaimable_bytes, 99u * 4);
    EXPECT_TRUE(status.truncated);
}

TEST(DuplicateScan, KeepsItsLimitsOnCandidatesAndGroups) {
    const struct {
        std::string name;
        ScanLimits limits;
        DuplicateScanPhase phase;
        std::size_t groups;
        bool truncated;
        std::optional<std::string> error;
    } cases[] = {
        {"one candidate too many",
         {.max_candidates = 5},
         DuplicateScanPhase::Failed,
         0,
         false,
         english_key("backend.duplicatesModule.analysisExceedsZelvoFile")},
        {"as many candidates as allowed", {.max_candidates = 6}, DuplicateScanPhase::Complete, 3, false, std::nullopt},
        {"two groups at most", {.max_groups = 2}, DuplicateScanPhase::Complete, 2, true, std::nullopt},
        {"files above the candidate size only counted",
         {.max_candidate_bytes = 1},
         DuplicateScanPhase::Complete,
         1,
         false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        finder.scanner->set_limits_for_test(c.limits);
        // The content is the first letter, repeated once less than the name is long: "a1" holds
        // "a" and "ccc1" holds "ccc". That gives three pairs of 1, 2 and 3 bytes, six candidates
        // in all.
        for (const char* name : {"a1", "a2", "bb1", "bb2", "ccc1", "ccc2"})
            write_file(finder.root() / name, std::string(std::strlen(name) - 1, name[0]));
        const DuplicateScanStatus status = finder.scan();
        EXPECT_EQ(status.phase, c.phase);
        EXPECT_EQ(status.groups.size(), c.groups);
        EXPECT_EQ(status.truncated, c.truncated);
        EXPECT_EQ(status.error, c.error);
        // A scan that fails on the candidate limit reports no files seen. Otherwise all six count,
        // even those above the candidate size, which leave just the pair of one byte to group
        // without marking the result as truncated.
        EXPECT_EQ(status.files_seen, c.phase == DuplicateScanPhase::Failed ? 0u : 6u);
    }
}

TEST(DuplicateScan, StopsProvingAtTheProofLimit) {
    Finder finder;
    finder.scanner->set_limits_for_test({.max_proofs = 3});
    // The four files have one size, so it is their content that parts them into two sample groups.
    // Proving both would take four proofs, one more than allowed.
    for (const char* name : {"a1", "a2", "b1", "b2"}) write_file(finder.root() / name, std::string(1, name[0]));
    const DuplicateScanStatus status = finder.scan();
    // Three proofs: the first sample group's two and one of the second, which makes no group.
    ASSERT_EQ(status.groups.size(), 1u);
    EXPECT_EQ(status.groups[0].files.size(), 2u);
    EXPECT_TRUE(status.truncated);
}

// Root reads a file of mode 000, so the scan runs as a user that cannot. Only files that
// share a size are read: one of a size of its own cannot be a copy.
TEST(DuplicateScan, AnUnreadableCandidateFailsTheScanWithTheSystemsText) {
    // The locked file is a candidate only in the first case, where its one byte matches the size
    // of a and b, so it has to be opened and the scan fails with nothing grouped. Its six bytes in
    // the second case match no other file, and the scan completes without reading it.
    const struct {
        std::string name;
        std::string locked;  // the unreadable file's content, beside "a" and "b" holding "x"
        DuplicateScanPhase phase;
        std::optional<std::string> error;
        std::vector<Listed> groups;
    } cases[] = {
        {"of the others' size", "x", DuplicateScanPhase::Failed, "Permission denied (os error 13)", {}},
        {"of a size of its own",
         "longer",
         DuplicateScanPhase::Complete,
         std::nullopt,
         {{GroupConfirmation::ByteIdentical, {"a", "b"}, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        write_file(finder.root() / "a", "x");
        write_file(finder.root() / "b", "x");
        write_file(finder.root() / "locked", c.locked);
        std::filesystem::permissions(finder.root() / "locked", std::filesystem::perms::none);
        // The temporary tree must be reachable for the other user before the switch. Otherwise the
        // scan could fail on the folders and not on the locked file.
        zelvo::testing::open_to_every_user(finder.dir.path());
        zelvo::testing::as_unprivileged_user([&] {
            const DuplicateScanStatus status = finder.scan();
            EXPECT_EQ(status.phase, c.phase);
            EXPECT_EQ(status.error, c.error);
            EXPECT_EQ(listed(status, finder.root()), c.groups);
        });
        std::filesystem::permissions(finder.root() / "locked", std::filesystem::perms::owner_all);
    }
}

// Proofs run a few hundred files at a time on several threads; the groups and the limits come
// out as one file after another would give them.
TEST(DuplicateScan, GroupsBeyondOneWaveOfProofs) {
    // 300 pairs need 600 proofs. With 401 allowed, 400 serve the first 200 pairs and the last one
    // proves a single file of the next pair, which makes no group. Both limits thus end at 200
    // groups, and both mark the result as truncated.
    const struct {
        std::string name;
        ScanLimits limits;
        std::size_t groups;
        bool truncated;
    } cases[] = {
        {"every group", {}, 300, false},
        {"the group limit in the second wave", {.max_groups = 200}, 200, true},
        {"the proof limit in the second wave", {.max_proofs = 401}, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        finder.scanner->set_limits_for_test(c.limits);
        // Pair n holds n + 1 bytes, so the largest pairs come first.
        for (std::size_t n = 0; n < 300; ++n)
            for (const char* copy : {"a", "b"})
                write_file(finder.root() / fmt::format("{:03}", n) / copy, content(n + 1, static_cast<unsigned>(n)));
        const DuplicateScanStatus status = finder.scan();
        EXPECT_EQ(status.phase, DuplicateScanPhase::Complete) << status.error.value_or("");
        ASSERT_EQ(status.groups.size(), c.groups);
        EXPECT_EQ(status.truncated, c.truncated);
        // Largest first; the sample groups are taken smallest size first, so the limits keep
        // the pairs of 1 to 200 bytes.
        for (std::size_t i = 0; i < status.groups.size(); ++i) {
            // With 200 groups the first holds files of 200 bytes and the last files of 1 byte. Had
            // the limits kept the larger pairs, the first would hold 300.
            EXPECT_EQ(status.groups[i].file_size, c.groups - i);
            EXPECT_EQ(status.groups[i].confirmation, GroupConfirmation::ByteIdentical);
            EXPECT_EQ(status.groups[i].files.size(), 2u);
        }
    }
}

TEST(DuplicateScan, ACancelWhileHashingEndsWithNoGroupsAndNoProofs) {
    Finder finder;
    for (const char* name : {"a", "b", "c"}) write_file(finder.root() / name, "same");
    // The cancel comes from within the hashing itself, after a chunk, so the walk is already over
    // and its counts are complete.
    finder.scanner->set_proof_hooks_for_test({.after_chunk = [&] { finder.scanner->request_cancel(); }});
    const DuplicateScanStatus status = finder.scan();
    EXPECT_EQ(status.phase, DuplicateScanPhase::Cancelled);
    EXPECT_TRUE(status.groups.empty());
    // A cancelled scan drops its groups but keeps what the walk counted: three files of four
    // bytes, 12 in all.
    EXPECT_EQ(status.files_seen, 3u);
    EXPECT_EQ(status.bytes_seen, 12u);
    // The id is the right one and the file exists, so the deletion is refused because the scan did
    // not complete.
    EXPECT_THAT(finder.scanner->delete_files(status.scan_id, {(finder.root() / "a").string()}),
                HoldsError(english_key("backend.duplicatesModule.deletionIsOnlyPossible")));
}

TEST(DuplicateScan, FailsWhenAnotherOwnerHoldsTheDisk) {
    Finder finder;
    const auto other = device_leases::LeaseOwner::create("com.zelvo.backup", "job").value();
    // The returned value is gone after this line, yet the lease has to stay with its owner for the
    // scan below to find the disk taken.
    ASSERT_TRUE(finder.leases->acquire_kinds({device_leases::ResourceKind::StorageIo}, other).has_value());
    const DuplicateScanStatus status = finder.scan();
    EXPECT_EQ(status.phase, DuplicateScanPhase::Failed);
    EXPECT_EQ(status.error, "Zelvo Backup is using the disk. To free it, stop what that tool is doing and try again.");
}

TEST(DuplicatesScanner, RefusesStartsItCannotServe) {
    Finder finder;
    std::filesystem::create_directories(finder.dir / "unpicked");
    // One above the largest minimum. The start with 8192 further down shows that the limit itself
    // is accepted.
    EXPECT_THAT(finder.start({finder.root()}, 8193),
                HoldsError(english_key("backend.duplicatesModule.minimumSizeMustBe")));
    ASSERT_TRUE(finder.scanner->replace_picked_roots({finder.root()}).has_value());
    // The folder exists and could be scanned. It is refused because it is not among the picked
    // ones.
    EXPECT_THAT(finder.scanner->start({(finder.dir / "unpicked").string()}, 0),
                HoldsError(english_key("backend.duplicatesModule.youCanOnlyAnalyze")));
    EXPECT_THAT(finder.scanner->start({}, 0), HoldsError(english_key("backend.duplicatesModule.selectAtLeastOne")));
    // The refused starts must leave no trace: the phase is still the one from before any scan.
    EXPECT_EQ(finder.scanner->status()->phase, DuplicateScanPhase::Idle);
    // The picked folder with a trailing separator is the same folder; 8192 MB is the largest minimum.
    const auto started = finder.scanner->start({finder.root().string() + "/"}, 8192);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(started->phase, DuplicateScanPhase::Walking);
    // The roots come back as the caller spelled them, with the separator, although they were
    // matched without regard to it.
    EXPECT_EQ(started->roots, (std::vector<std::string>{finder.root().string() + "/"}));
    const auto first_id = started->scan_id;
    EXPECT_EQ(finder.finished().phase, DuplicateScanPhase::Complete);
    // Each scan gets a higher id than the one before, so a deletion that names an earlier scan can
    // be told from one that names the latest.
    EXPECT_GT(finder.scan().scan_id, first_id);
}

// A gate that holds what reaches it until the test lets it go.
struct Gate {
    std::promise<void> reached;
    std::promise<void> release_promise;
    // Declared after release_promise because members are set up in this order and the constructor
    // takes this future from that promise.
    std::shared_future<void> released;
    std::atomic<bool> once{false};
    Gate() : released(release_promise.get_future().share()) {}
    void hold() {
        // Only the first arrival is held. Later ones pass straight through, since a promise can be
        // set once and a second set_value would throw. For the same reason release may be called
        // once for each gate.
        if (once.exchange(true)) return;
        reached.set_value();
        released.wait();
    }
    void release() { release_promise.set_value(); }
};

// A scan of two equal files, held at its first hashed chunk until the gate opens.
void start_held_scan(Finder& finder, Gate& gate) {
    write_file(finder.root() / "a", "same");
    write_file(finder.root() / "b", "same");
    auto reached = gate.reached.get_future();
    // The hook keeps a reference to the gate, so the gate has to outlive the scan.
    finder.scanner->set_proof_hooks_for_test({.after_chunk = [&gate] { gate.hold(); }});
    ASSERT_TRUE(finder.start({finder.root()}).has_value());
    // Returns once a chunk has been hashed and its thread waits at the gate, so callers can rely
    // on a scan that is running and cannot finish by itself.
    reached.wait();
}

TEST(DuplicatesScanner, TwoStartsAtOnce) {
    Finder finder;
    Gate gate;
    auto reached = gate.reached.get_future();
    finder.scanner->set_start_hook_for_test([&] { gate.hold(); });
    ASSERT_TRUE(finder.scanner->replace_picked_roots({finder.root()}).has_value());
    // The start blocks in its hook, so it needs another thread. A deferred task would not run
    // before get, and the wait below would not end.
    auto first = std::async(std::launch::async, [&] { return finder.scanner->start({finder.root().string()}, 0); });
    reached.wait();
    // A start still on its way has its own text, different from the one for a running operation.
    // The quick action finds no scan to cancel yet and answers that the state has changed.
    EXPECT_THAT(finder.scanner->start({finder.root().string()}, 0),
                HoldsError(english_key("backend.duplicatesModule.analysisIsAlreadyStarting")));
    EXPECT_THAT(finder.scanner->run_quick_action(cancel_scan_action, 0),
                HoldsValue(hub::ShellActionResult{false, english_key("backend.text.duplicatesModule.oEstadoDoZelvo")}));
    gate.release();
    // The rejected second start must not disturb the first, which goes on to a complete scan.
    EXPECT_TRUE(first.get().has_value());
    EXPECT_EQ(finder.finished().phase, DuplicateScanPhase::Complete);
}

TEST(DuplicatesScanner, ARunningScanHoldsOffStartsAndDeletions) {
    Finder finder;
    Gate gate;
    start_held_scan(finder, gate);
    const std::string busy = english_key("backend.duplicatesModule.anotherZelvoDuplicadosOperation");
    EXPECT_THAT(finder.scanner->start({finder.root().string()}, 0), HoldsError(busy));
    // Neither the id nor the path matters here: the slot is held by the scan, and that is the
    // answer given.
    EXPECT_THAT(finder.scanner->delete_files(1, {"x"}), HoldsError(busy));
    EXPECT_EQ(finder.scanner->status()->phase, DuplicateScanPhase::Hashing);
    gate.release();
    EXPECT_EQ(finder.finished().phase, DuplicateScanPhase::Complete);
}

// The exit's wait reads a manual clock that each pause moves on.
WorkerWait manual_wait(const std::shared_ptr<ManualClock>& clock) {
    // Each pause moves the clock by its own length and sleeps for none of it, so a long timeout
    // passes at once and to the exact millisecond.
    return {clock,
            [clock](std::chrono::milliseconds pause) { clock->advance_ms(static_cast<std::uint64_t>(pause.count())); }};
}

TEST(DuplicatesScanner, AnExitDuringALongHashTimesOutAndKeepsTheThread) {
    const auto clock = std::make_shared<ManualClock>();
    Finder finder(manual_wait(clock));
    Gate gate;
    start_held_scan(finder, gate);
    // The scan's thread is waiting in the gate and cannot act on the cancel, so the join has to
    // run into its timeout.
    finder.scanner->request_cancel();
    const auto started_at = clock->now_ms();
    EXPECT_THAT(finder.scanner->join_worker(),
                HoldsError(english_key("backend.duplicatesModule.zelvoDuplicadosWorkerDid", {{"timeout", "2000"}})));
    // The time is exact because nothing but the pauses moves this clock.
    EXPECT_EQ(clock->now_ms() - started_at, 2000u);
    gate.release();
    // The thread is still owned after the timeout, so a later join can collect it once the gate is
    // open. This wait runs in real time, as the thread needs a moment to end.
    EXPECT_TRUE(zelvo::testing::eventually([&] { return finder.scanner->join_worker().has_value(); }));
    // The cancel asked for before the timeout still holds: the scan ends as cancelled, not
    // complete.
    EXPECT_EQ(finder.scanner->status()->phase, DuplicateScanPhase::Cancelled);
}

TEST(DuplicatesScanner, TheQuickActionCancelsOnlyARunningScanAtTheCurrentRevision) {
    Finder finder;
    const std::string changed = english_key("backend.text.duplicatesModule.oEstadoDoZelvo");
    const std::string nothing = english_key("backend.duplicatesModule.noActiveDuplicateAnalysis");
    EXPECT_THAT(
        finder.scanner->run_quick_action("duplicates.other", 0),
        HoldsValue(hub::ShellActionResult{false, english_key("backend.duplicatesModule.unknownZelvoShortcutFor")}));
    // With no scan on record the answer is that nothing runs, although the revision is not in
    // doubt. Refusals like this are values with a false flag, not errors.
    EXPECT_THAT(finder.scanner->run_quick_action(cancel_scan_action, 0),
                HoldsValue(hub::ShellActionResult{false, nothing}));

    Gate gate;
    start_held_scan(finder, gate);
    const auto activity = finder.scanner->activity();
    ASSERT_TRUE(activity.has_value());
    EXPECT_TRUE(activity->has_ledger_entry);
    EXPECT_TRUE(activity->running);
    // A revision other than the current one means the caller saw another state, so the scan must
    // go on untouched. The next call, with the right revision, is the one that stops it.
    EXPECT_THAT(finder.scanner->run_quick_action(cancel_scan_action, activity->ledger_revision + 1),
                HoldsValue(hub::ShellActionResult{false, changed}));
    EXPECT_THAT(
        finder.scanner->run_quick_action(cancel_scan_action, activity->ledger_revision),
        HoldsValue(hub::ShellActionResult{true, english_key("backend.duplicatesModule.duplicateAnalysisIsStopping")}));
    gate.release();
    EXPECT_EQ(finder.finished().phase, DuplicateScanPhase::Cancelled);
    // The entry leaves the ledger with the end of the scan, so the cancel is no longer on offer.
    EXPECT_FALSE(finder.scanner->activity()->has_ledger_entry);

    // A ledger that cannot be read gives an error instead of a refusal, since nothing can be said
    // about what runs.
    finder.ledger->poison_for_test();
    EXPECT_THAT(finder.scanner->run_quick_action(cancel_scan_action, 0),
                HoldsError(std::string("the active-work ledger is unavailable because its state lock was poisoned")));
}

TEST(DuplicatesShortcuts, OfferTheCancelOnlyWhileAScanOfTheModuleRuns) {
    const hub::ShellQuickAction cancel{"duplicates.cancel_scan", true, true, false};
    // The cancel needs both the ledger entry and a running scan. An entry alone makes the module
    // active without the action, and a running scan without an entry gives neither. The revision
    // is passed on in each case.
    const struct {
        DuplicatesActivity activity;
        hub::ModuleActivity expected;
    } cases[] = {
        {{7, true, true}, {true, false, 7, {cancel}}},
        {{8, true, false}, {true, false, 8, {}}},  // a deletion
        {{9, false, true}, {false, false, 9, {}}},
        {{0, false, false}, {false, false, 0, {}}},
    };
    for (const auto& c : cases) {
        // The entry starts with another revision and an old action, so the test also shows that
        // both are replaced and nothing is appended.
        hub::ModuleActivity entry{false, false, 3, {{"old", true, false, false}}};
        apply_duplicates_quick_actions(c.activity, entry);
        EXPECT_EQ(entry, c.expected);
    }
}

TEST(DuplicatesScanner, APoisonedStateAnswersItsText) {
    Finder finder;
    finder.scanner->poison_state_for_test();
    const std::string unavailable = english_key("backend.duplicatesModule.zelvoDuplicadosStateBecame");
    EXPECT_THAT(finder.scanner->status(), HoldsError(unavailable));
    EXPECT_THAT(finder.start({finder.root()}), HoldsError(unavailable));
    // The slot does not depend on the poisoned state, and the start refused just above has not
    // kept it.
    EXPECT_TRUE(finder.scanner->acquire_operation(ScanOperationKind::Scan).has_value());
}

}  // namespace
}  // namespace zelvo::duplicates
