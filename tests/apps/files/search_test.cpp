// Searches: the walk's criteria, limits, links and unreadable folders on trees made here,
// and searches started, polled, cancelled and closed through the files state.
#include "apps/files/search.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;
using zelvo::testing::english_key;

constexpr std::string_view no_criterion =
    "Select at least one criterion. Zelvo does not scan everything without a filter.";
constexpr std::string_view no_search = "This search no longer exists.";

// Creates a file of an exact size and modification time. The time is in seconds, while the
// criteria use milliseconds, so 2000 here matches 2,000,000 there. UTIME_OMIT leaves the access
// time alone. A failed ASSERT leaves only this function, not the test that called it.
void write_file(const fs::path& path, std::size_t bytes, std::int64_t modified_s) {
    testing::write_text(path, std::string(bytes, 'x'));
    const timespec times[2] = {{0, UTIME_OMIT}, {modified_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A folder is read in no fixed order, so names are sorted before they are compared. The order is
// by byte, which puts capitals first: "B.JPG", "Photo.jpeg", "a.jpg".
std::vector<std::string> sorted_names(const SearchOutcome& outcome) {
    std::vector<std::string> names;
    for (const auto& hit : outcome.hits) names.push_back(hit.name);
    std::ranges::sort(names);
    return names;
}

// Runs one walk on the calling thread and checks that the live counters end at the same figures as
// the outcome, so each test using it covers that too. The cancel flag is fixed before the walk: it
// is set from the start or not at all.
SearchOutcome search(std::span<const fs::path> roots, const SearchCriteria& criteria, bool cancelled = false) {
    const std::atomic<bool> cancel{cancelled};
    SearchCounters counters;
    SearchOutcome outcome = run_search(roots, criteria, cancel, counters);
    EXPECT_EQ(counters.visited.load(), outcome.visited);
    EXPECT_EQ(counters.matched.load(), outcome.hits.size());
    EXPECT_EQ(counters.unreadable.load(), outcome.unreadable);
    return outcome;
}

// root: a.jpg, B.JPG, notes.txt (1969), sub/x.txt, sub/deep/Photo.jpeg, and a link to sub.
class SearchTree : public ::testing::Test {
protected:
    // Sizes of 99, 100 and 101 bytes lie on both sides of the 100-byte limits used below, and
    // notes.txt dates from before 1970 to try negative times. The link to `sub` would show x.txt
    // and Photo.jpeg twice if the walk followed it.
    SearchTree() {
        write_file(root / "a.jpg", 100, 3000);
        write_file(root / "B.JPG", 99, 1000);
        write_file(root / "notes.txt", 101, -86400);
        fs::create_directories(root / "sub" / "deep");
        write_file(root / "sub" / "x.txt", 5, 2000);
        write_file(root / "sub" / "deep" / "Photo.jpeg", 100, 2500);
        fs::create_directory_symlink(root / "sub", root / "link");
    }

    testing::TempDir root;
    // Copies the path out of `root`, so it has to be declared after it.
    std::vector<fs::path> roots{root.path()};
};

TEST_F(SearchTree, CriteriaFilterTheFilesOfTheWholeTree) {
    struct Case {
        std::string label;
        SearchCriteria criteria;
        std::vector<std::string> names;
        SearchStopReason reason = SearchStopReason::Complete;
    };
    // Limits include their own value: the window from 2,000,000 to 2,500,000 ms keeps x.txt at
    // exactly 2000 s and Photo.jpeg at 2500 s. Extensions lose their leading dots and their case,
    // but "jpg" does not cover "jpeg". Given together, the criteria must all hold: "a", "jpg" and
    // 100 bytes leave a.jpg alone.
    const std::vector<Case> cases = {
        {"name ignoring case", {.name_contains = "PHOTO"}, {"Photo.jpeg"}},
        {"extensions, dots and case", {.extensions = {".JPG", "..jpeg"}}, {"B.JPG", "Photo.jpeg", "a.jpg"}},
        {"exactly 100 bytes", {.min_bytes = 100, .max_bytes = 100}, {"Photo.jpeg", "a.jpg"}},
        {"before 1970", {.modified_before_ms = -1}, {"notes.txt"}},
        {"a window of time",
         {.modified_after_ms = 2'000'000, .modified_before_ms = 2'500'000},
         {"Photo.jpeg", "x.txt"}},
        {"every test at once", {.name_contains = "a", .extensions = {"jpg"}, .min_bytes = 100}, {"a.jpg"}},
        {"nothing matches", {.name_contains = "zzz"}, {}},
        {"a limit of 0 keeps one hit", {.extensions = {"txt"}, .max_results = 0}, {}, SearchStopReason::ResultLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SearchOutcome outcome = search(roots, c.criteria);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.complete, c.reason == SearchStopReason::Complete);
        EXPECT_EQ(outcome.roots_covered, 1U);
        // Which of the two .txt files comes first depends on the order of the folder, so only the
        // ending is checked. The walk stops early here, and the visit counts below would not
        // apply.
        if (c.reason == SearchStopReason::ResultLimit) {
            ASSERT_EQ(outcome.hits.size(), 1U);
            EXPECT_THAT(outcome.hits[0].name, ::testing::EndsWith(".txt"));
            continue;
        }
        EXPECT_EQ(sorted_names(outcome), c.names);
        // The root, five files, two folders and the link; the link's target is not entered again.
        EXPECT_EQ(outcome.visited, 9U);
        EXPECT_EQ(outcome.links_not_followed, 1U);
        EXPECT_EQ(outcome.unreadable, 0U);
    }
}

// The wish is held between 1 and 5000: 0 becomes 1, 20000 becomes 5000, and no wish means 5000.
TEST(SearchLimits, TheHitLimitIsFiveThousandAtMostAndOneAtLeast) {
    const std::vector<std::pair<std::optional<std::size_t>, std::size_t>> cases = {
        {std::nullopt, 5000}, {0, 1}, {1, 1}, {4999, 4999}, {5000, 5000}, {20000, 5000}};
    for (const auto& [asked, limit] : cases) EXPECT_EQ(search_hit_limit({.max_results = asked}), limit) << *asked;
}

// A number counts as a criterion as soon as it is set, even a maximum of 0 bytes. An empty name
// does not count, while a list with one empty extension does.
TEST(SearchLimits, ALimitAloneOrAnEmptyNameIsNoCriterion) {
    EXPECT_FALSE(has_search_criterion({}));
    EXPECT_FALSE(has_search_criterion({.max_results = 10}));
    EXPECT_FALSE(has_search_criterion({.name_contains = ""}));
    EXPECT_TRUE(has_search_criterion({.name_contains = "a"}));
    EXPECT_TRUE(has_search_criterion({.extensions = {""}}));
    EXPECT_TRUE(has_search_criterion({.max_bytes = 0}));
    EXPECT_TRUE(has_search_criterion({.modified_after_ms = -5}));
}

TEST_F(SearchTree, HitsCarryTheirTrailBelowTheRootAndNoPath) {
    // notes.txt has 101 bytes and falls out; x.txt with 5 and Photo.jpeg with exactly 100 remain.
    const SearchOutcome outcome = search(roots, {.extensions = {"jpeg", "txt"}, .max_bytes = 100});
    ASSERT_EQ(outcome.hits.size(), 2U);
    // The hit is looked up by name because its place in the list depends on the order of the
    // folder. For the same reason its id is put into the expected JSON instead of a fixed number.
    const auto deep = std::ranges::find(outcome.hits, "Photo.jpeg", &SearchHit::name);
    ASSERT_NE(deep, outcome.hits.end());
    EXPECT_EQ(deep->path, root / "sub" / "deep" / "Photo.jpeg");
    const SearchOutcome top = search(roots, {.name_contains = "notes"});
    ASSERT_EQ(top.hits.size(), 1U);
    // A file directly in the root has an empty trail; the name of the root is not part of it.
    EXPECT_THAT(top.hits[0].folder_trail, ElementsAre());
    // The JSON shows the folders below the root but not the full path, which stays in the hit
    // itself. Doubled braces are how fmt writes a single one.
    EXPECT_EQ(json::write_compact(json::to_value(*deep)).value(),
              fmt::format(R"({{"id":{},"name":"Photo.jpeg","folderTrail":["sub","deep"],"bytes":100,)"
                          R"("modifiedMs":2500000,"kind":"file"}})",
                          deep->id));
    EXPECT_EQ(outcome.hits[0].id, 1U);
    EXPECT_EQ(outcome.hits[1].id, 2U);
}

// The planted results are used up in the order of the opens: the root comes first and `sub`
// second. The link takes none, since it is not followed. Everything below `sub` is lost to the
// search, yet the walk still counts as complete.
TEST_F(SearchTree, AFolderThatCannotBeOpenedIsCountedAndTheWalkGoesOn) {
    faults::Scope planted;
    faults::pass_next(faults::FsOp::Open);          // the root
    faults::fail_next(faults::FsOp::Open, EACCES);  // "sub"
    const SearchOutcome outcome = search(roots, {.extensions = {"jpg", "jpeg", "txt"}});
    EXPECT_EQ(outcome.unreadable, 1U);
    EXPECT_EQ(sorted_names(outcome), (std::vector<std::string>{"B.JPG", "a.jpg", "notes.txt"}));
    EXPECT_EQ(outcome.visited, 6U);  // the root, three files, the folder and the link
    EXPECT_TRUE(outcome.complete);
}

// A link given as a root is a choice by the caller and is entered, unlike a link met on the way.
// Its hits keep the path through the link, and those of the first root come before those of the
// second.
TEST_F(SearchTree, ARootThatIsALinkIsEnteredAndEveryRootIsWalkedInOrder) {
    testing::TempDir other;
    write_file(other / "late.txt", 1, 0);
    const std::vector<fs::path> two{root / "link", other.path()};
    const SearchOutcome outcome = search(two, {.extensions = {"txt"}});
    ASSERT_EQ(outcome.hits.size(), 2U);
    EXPECT_EQ(outcome.hits[0].path, root / "link" / "x.txt");
    EXPECT_EQ(outcome.hits[1].path, other / "late.txt");
    EXPECT_EQ(outcome.roots_covered, 2U);
    EXPECT_EQ(outcome.links_not_followed, 0U);

    // A root that does not exist adds one to the unreadable count, and the walk goes on with the
    // next root.
    const SearchOutcome missing = search(std::vector{root / "gone", other.path()}, {.extensions = {"txt"}});
    EXPECT_EQ(missing.unreadable, 1U);
    EXPECT_EQ(sorted_names(missing), (std::vector<std::string>{"late.txt"}));
}

TEST_F(SearchTree, ACancelledSearchStopsBeforeItsFirstItem) {
    const SearchOutcome outcome = search(roots, {.name_contains = "a"}, true);
    EXPECT_EQ(outcome.reason, SearchStopReason::Cancelled);
    // Not even the root is counted, so the flag is looked at before the first visit.
    EXPECT_EQ(outcome.visited, 0U);
    EXPECT_TRUE(outcome.hits.empty());
    EXPECT_FALSE(outcome.complete);
}

TEST_F(SearchTree, AFolderBelowTheDepthBoundIsCountedUnreadableAndNotEntered) {
    // Folders d/d/... one level deeper than the walk enters, a file at the deepest level it
    // reads and one in the folder beyond it.
    fs::path folder = root.path();
    // Makes one folder more than the bound allows. After the loop `folder` is the one beyond the
    // bound, and its parent is the deepest one that is still read.
    for (std::size_t level = 1; level <= max_search_depth + 1; ++level) {
        folder /= "d";
        ASSERT_TRUE(fs::create_directory(folder)) << level;
        if (level == max_search_depth) write_file(folder / "reached.txt", 1, 0);
    }
    write_file(folder / "beyond.txt", 1, 0);

    const SearchOutcome outcome = search(roots, {.extensions = {"txt"}});
    EXPECT_EQ(sorted_names(outcome), (std::vector<std::string>{"notes.txt", "reached.txt", "x.txt"}));
    const auto deep = std::ranges::find(outcome.hits, std::string("reached.txt"), &SearchHit::name);
    ASSERT_NE(deep, outcome.hits.end());
    // One "d" for each level down to the bound, which shows that the file was found at the deepest
    // allowed place.
    EXPECT_EQ(deep->folder_trail, std::vector<std::string>(max_search_depth, "d"));
    EXPECT_EQ(deep->path, folder.parent_path() / "reached.txt");
    EXPECT_EQ(outcome.unreadable, 1U);  // the folder beyond the bound
    // Leaving out a folder that lies too deep does not count as stopping early.
    EXPECT_TRUE(outcome.complete);
}

// `count` empty files f000000, f000001, ... in `folder`.
void fill_flat(const fs::path& folder, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        // Six padded digits give all names the same length, so a search text such as "f00" picks
        // out a known share of them.
        const fs::path name = folder / fmt::format("f{:06}", i);
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        // Stops at the first failure, before an invalid descriptor would be closed.
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
}

// A folder of 200,001 empty files: more items than a search visits.
class LargeTree : public ::testing::Test {
protected:
    testing::TempDir tree;
    // A fatal failure during SetUp keeps the test body from running on a half-filled folder. With
    // one file more than the limit, plus the folder itself, the walk cannot end before it reaches
    // the limit.
    void SetUp() override { fill_flat(tree.path(), max_search_visits + 1); }
};

// A folder of 20,000 empty files: a search of it runs long enough to be stopped.
class BusyTree : public ::testing::Test {
protected:
    testing::TempDir tree;
    // Far fewer files than the visit limit, so a search here ends by cancellation or by itself,
    // not through that limit.
    void SetUp() override { fill_flat(tree.path(), 20'000); }
};

TEST_F(LargeTree, TheWalkStopsAtTheVisitLimit) {
    const std::vector roots{tree.path()};
    // Nothing matches this text, so the hit limit cannot end the walk first.
    const SearchOutcome outcome = search(roots, {.name_contains = "none of these"});
    EXPECT_EQ(outcome.reason, SearchStopReason::VisitLimit);
    EXPECT_EQ(outcome.visited, max_search_visits);
    EXPECT_TRUE(outcome.hits.empty());
    // The status passed in is empty, so the message has to come from the outcome.
    EXPECT_EQ(search_results_of({}, outcome).stop_message, english_key("backend.files.search.stopVisitLimit"));
}

// ---- Through the files state ----

class SearchState {
public:
    explicit SearchState(const fs::path& root) { EXPECT_TRUE(state->choose_roots(handles, {root}).has_value()); }
    // After the choice made in the constructor the current revision is 2, hence the default. A
    // start that names 1 is refused as outdated.
    std::expected<SearchStatus, std::string> start(SearchCriteria criteria, std::uint64_t revision = 2) {
        return state->start_search(handles, StartSearchRequest{revision, std::move(criteria)});
    }
    // The status once the search has stored its outcome.
    SearchStatus ended(std::uint64_t id) {
        // Reads the status every millisecond for up to 60 seconds and stops at the first one that
        // is no longer running, or at an error, so an unknown id does not use up the whole wait.
        const auto status = testing::read_until([&] { return state->search_status(id); },
                                                [](const auto& read) { return !read || !read->running; },
                                                std::chrono::seconds(60), std::chrono::milliseconds(1));
        // For an error, `value()` throws and so fails the test at once.
        if (!status || !status->running) return status.value();
        ADD_FAILURE() << "the search did not end";
        return {};
    }

    // Members are built in the order written: the handles and the state both use the clock, and
    // the state also needs the port and the data folder, so these come first.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    HandleStore handles{clock};
    std::shared_ptr<app_work::LedgerWorkPort> port =
        app_work::LedgerWorkPort::create(active_work::ActiveWorkLedger::create());
    testing::TempDir data;
    std::shared_ptr<FilesState> state =
        FilesState::create(data.path(), port, std::make_shared<platform::FakeEnvironment>(), clock);
};

// A search keeps the roots it was started with. Another folder is chosen straight after the start,
// perhaps while the walk is running, and the figures are still those of the first tree: 9 items
// visited and 2 hits.
TEST_F(SearchTree, ASearchRunsToItsEndOnItsOwnRootsWhateverIsChosenLater) {
    SearchState files(root.path());
    const auto started = files.start({.extensions = {"txt"}});
    ASSERT_THAT(started, testing::HasValue());
    EXPECT_EQ(started->search_id, 1U);
    testing::TempDir other;
    ASSERT_TRUE(files.state->choose_roots(files.handles, {other.path()}).has_value());

    const SearchStatus status = files.ended(1);
    EXPECT_EQ(status, (SearchStatus{1, false, 9, 2, 0, false}));
    EXPECT_THAT(files.state->cancel_search(1), testing::HoldsValue(status));  // an ended search stays as it ended
    // The work entry is closed a little after the outcome can be read, so the count is polled
    // instead of being checked once.
    EXPECT_TRUE(testing::eventually([&] { return files.port->open_count() == 0U; }));  // closed after the outcome
    const auto outcome = files.state->search_results(1);
    // Two layers are tested: the outer one says that the id is known, the inner one that the
    // outcome has been stored.
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ((*outcome)->roots_covered, 1U);
    EXPECT_EQ(sorted_names(**outcome), (std::vector<std::string>{"notes.txt", "x.txt"}));
    const SearchResults results = search_results_of(status, *outcome);
    EXPECT_EQ(results.stop_message, english_key("backend.files.search.stopComplete"));
    EXPECT_TRUE(results.complete);
}

TEST_F(SearchTree, RefusedStartsAnswerTheirTextAndStartNothing) {
    SearchState files(root.path());
    const std::vector<std::tuple<std::string, SearchCriteria, std::uint64_t, std::string>> cases = {
        {"outdated revision",
         {.name_contains = "a"},
         1,
         "The selection has changed. Review the list before continuing."},
        {"a limit alone", {.max_results = 3}, 2, std::string(no_criterion)},
        {"an empty name alone", {.name_contains = ""}, 2, std::string(no_criterion)},
    };
    for (const auto& [label, criteria, revision, text] : cases)
        EXPECT_THAT(files.start(criteria, revision), testing::HoldsError(text)) << label;
    // A refused start must leave no job behind, or it would take up room in the table.
    EXPECT_TRUE(files.state->lock().value()->searches.empty());
    // Id 1 is the one that a first successful start would have received, so asking for it shows
    // that the refused starts registered nothing.
    for (const std::uint64_t id : {0, 1, 7})
        EXPECT_THAT(files.state->search_status(id), testing::HoldsError(std::string(no_search))) << id;
    EXPECT_THAT(files.state->cancel_search(1), testing::HoldsError(std::string(no_search)));
    EXPECT_THAT(files.state->search_results(1), testing::HoldsError(std::string(no_search)));

    SearchState unchosen(root.path());
    // Takes the roots away directly to get the state of a user who has not chosen yet. The lock is
    // a temporary and is released at the end of this statement, before the start needs the state.
    unchosen.state->lock().value()->roots.reset();
    EXPECT_THAT(unchosen.start({.name_contains = "a"}),
                testing::HoldsError(std::string("You have not yet selected folders for Zelvo Files to work with.")));
}

// A job placed in the table under the next id, as the state would hold it: ended without
// hits, or running.
std::shared_ptr<SearchJob> placed_job(FilesState& state, bool ended) {
    const std::uint64_t id = state.take_search_id();
    auto job = std::make_shared<SearchJob>(id);
    // A stored outcome is what marks a job as ended; without one it counts as running.
    if (ended) **job->outcome.lock() = SearchOutcome{};
    // Using the id as the time of last use makes jobs placed later count as more recent.
    job->last_used.store(id);
    auto data = state.lock().value();
    // Raises the shared tick to at least this id. Otherwise a later query could be given a lower
    // tick than a placed job and look older than it is.
    data->search_use_tick = std::max(data->search_use_tick, id);
    data->searches.emplace(id, job);
    return job;
}

// Fills the table to its bound with ended jobs, then asks for 1, which makes it recent again. One
// real start then needs room, and job 2 has to go while 1, 3 and the new one stay.
TEST_F(SearchTree, EndedSearchesBeyondTheTableBoundGoLeastRecentlyAskedFirst) {
    SearchState files(root.path());
    const std::uint64_t placed = kept_search_bounds.max_count;
    for (std::uint64_t id = 1; id <= placed; ++id) ASSERT_EQ(placed_job(*files.state, true)->id, id);
    ASSERT_THAT(files.state->search_status(1), testing::HasValue());  // asked again: 2 is now the least recent
    ASSERT_THAT(files.start({.name_contains = "a"}), testing::HasValue());
    EXPECT_THAT(files.state->search_status(2), testing::HoldsError(std::string(no_search)));
    EXPECT_THAT(files.state->search_results(2), testing::HoldsError(std::string(no_search)));
    for (const std::uint64_t kept : {std::uint64_t{1}, std::uint64_t{3}, placed + 1})
        EXPECT_THAT(files.state->search_status(kept), testing::HasValue()) << kept;
    // One went and one came, so the table is exactly at its bound again.
    EXPECT_EQ(files.state->lock().value()->searches.size(), placed);
    // Waits for the real search, so that it does not outlive the tree it is walking.
    files.ended(placed + 1);
}

// Placed jobs never end by themselves, which keeps the number of running searches exact without
// any timing. The expected text spells out 4 and has to go along with max_running_searches.
TEST_F(SearchTree, OneMoreSearchThanMayRunAtOnceIsRefused) {
    SearchState files(root.path());
    std::vector<std::shared_ptr<SearchJob>> running;
    for (std::uint64_t id = 1; id <= max_running_searches; ++id) running.push_back(placed_job(*files.state, false));
    EXPECT_THAT(files.start({.name_contains = "a"}),
                testing::HoldsError(std::string("4 searches are already running. Wait for one to end, or stop one, "
                                                "and search again.")));
    EXPECT_EQ(files.state->lock().value()->searches.size(), max_running_searches);  // running ones are never dropped
    **running.front()->outcome.lock() = SearchOutcome{};                            // one ends
    const auto started = files.start({.name_contains = "a"});
    ASSERT_THAT(started, testing::HasValue());
    files.ended(started->search_id);
}

TEST_F(BusyTree, CancellingStopsARunningSearchWithTheHitsFoundSoFar) {
    SearchState files(tree.path());
    // "f00" matches f000000 to f009999, which is 10,000 files and more than the 5000 hits a search
    // may keep. The cancellation therefore has to arrive before the hit limit ends the walk.
    ASSERT_THAT(files.start({.name_contains = "f00"}), testing::HasValue());  // half of the files
    const auto cancelling = files.state->cancel_search(1);
    ASSERT_THAT(cancelling, testing::HasValue());
    // The walk runs on its own and may already have ended by the time the answer is made. Both
    // flags are then false; otherwise both are true.
    EXPECT_EQ(cancelling->cancelling, cancelling->running);

    const SearchStatus status = files.ended(1);
    // Cancelling describes a search on its way to stopping, so the flag is clear again once it has
    // ended.
    EXPECT_FALSE(status.cancelling);
    const auto outcome = files.state->search_results(1).value();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->reason, SearchStopReason::Cancelled);
    EXPECT_LT(outcome->hits.size(), max_search_hits);
    // Hits found before the stop are kept, and the status reports the same number.
    EXPECT_EQ(outcome->hits.size(), status.matched);
    EXPECT_EQ(search_results_of(status, outcome).stop_message, english_key("backend.files.search.stopCancelled"));
}

// Closing refuses new searches but still answers for old ones: status and results of search 1 can
// be read afterwards, and its stop reason shows that closing cancelled it.
TEST_F(BusyTree, ClosingCancelsRunningSearchesAndRefusesNewOnes) {
    SearchState files(tree.path());
    ASSERT_THAT(files.start({.name_contains = "none of these"}), testing::HasValue());
    ASSERT_THAT(files.state->close(), testing::HasValue());
    EXPECT_THAT(files.start({.name_contains = "f"}),
                testing::HoldsError(std::string("Zelvo Files is closing and no longer accepts searches.")));
    const SearchStatus status = files.ended(1);
    EXPECT_LT(status.visited, max_search_visits);
    EXPECT_EQ(files.state->search_results(1).value()->reason, SearchStopReason::Cancelled);
    EXPECT_TRUE(testing::eventually([&] { return files.port->open_count() == 0U; }));  // closed after the outcome
}

}  // namespace
}  // namespace zelvo::apps::files
