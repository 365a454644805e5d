// The undo history: reading stored entries, building and appending them, and the undo
// evaluation on real files.
#include "apps/files/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/files/files_records.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/plan_run.hpp"
#include "apps/shared/record_store.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "services/app_work/app_work.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using json::Value;

// Checks the undo history in three stages: reading and writing entries as JSON, appending them to
// a store, and deciding whether an entry can be undone, with an undo that really runs at the end.
// Many results are compared as the compact JSON made here, with a placeholder when a value cannot
// be written, so a mismatch shows the whole value. Entries built from outcomes go through
// append_history_entry into a record store. Entries over real files go through evaluate_undo, and
// undo_plan_items turns their moves into the items that run_items carries out.
std::string history_json(const Value& value) { return json::write_compact(value).value_or("<not writable>"); }

// Sets the modification time and leaves the access time alone, through UTIME_OMIT. The nanoseconds
// let a test place a file inside a chosen millisecond: 5'000'000 is 5 ms. The assertion returns
// from this helper only, so a failure marks the test but lets it go on.
void set_write_time(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// One stored text and what read_back makes of it, so accepted and refused forms share one table.
struct ReadCase {
    std::string name;
    std::string stored;
    std::string read;  // the entry written back, or the reader's message
};

// Writes the entry out again instead of comparing fields, so the defaults that the reader filled
// in show up in the text.
std::string read_back(const std::string& stored) {
    auto entry = json::read<HistoryEntry>(Value::parse(stored));
    return entry ? history_json(json::to_value(*entry)) : entry.error().message;
}

// An entry may be an object or an array in field order. An array needs its first seven elements,
// up to the labels; the moves, the note and the stopped count have defaults, so 7 to 10 elements
// are accepted while 6 and 11 are refused. A move is stricter as an array: it needs all 4
// elements, though its object form may leave modifiedMs out.
TEST(HistoryEntries, ReadStoredFormsLeniently) {
    // Serves as both input and expected output, so it has to keep the writer's exact key order.
    // Its negative atMs is valid, while a negative count is refused further down.
    const std::string full =
        R"({"id":4,"kind":"move","atMs":-5,"itemCount":2,"done":1,"failed":1,"labels":["a"],)"
        R"("moves":[{"from":"/x/a","to":"/y/a","bytes":3,"modifiedMs":null}],"irreversibilityNote":"","cancelled":0})";
    // The extremes, 2^64 - 1 for an id and -2^63 for a time, must come back digit for digit, so
    // the reader cannot pass integers through a double.
    const std::vector<ReadCase> cases{
        {"object with unknown keys and defaults",
         R"({"extra":[1],"id":1,"kind":"copy","atMs":7,"itemCount":3,"done":2,"failed":0,"labels":[]})",
         R"({"id":1,"kind":"copy","atMs":7,"itemCount":3,"done":2,"failed":0,"labels":[],"moves":[],"irreversibilityNote":"","cancelled":0})"},
        {"written form reads back the same", full, full},
        {"kind as a one-key object", R"([2,{"rename":null},0,0,0,0,[]])",
         R"({"id":2,"kind":"rename","atMs":0,"itemCount":0,"done":0,"failed":0,"labels":[],"moves":[],"irreversibilityNote":"","cancelled":0})"},
        {"array of 9 with a move of 4", R"([3,"move",1,1,1,0,["b"],[["/p/b","/q/b",0,12]],"n"])",
         R"({"id":3,"kind":"move","atMs":1,"itemCount":1,"done":1,"failed":0,"labels":["b"],)"
         R"("moves":[{"from":"/p/b","to":"/q/b","bytes":0,"modifiedMs":12}],"irreversibilityNote":"n","cancelled":0})"},
        {"move without modifiedMs", R"([3,"move",1,1,1,0,[],[{"from":"/p","to":"/q","bytes":1}]])",
         R"({"id":3,"kind":"move","atMs":1,"itemCount":1,"done":1,"failed":0,"labels":[],)"
         R"("moves":[{"from":"/p","to":"/q","bytes":1,"modifiedMs":null}],"irreversibilityNote":"","cancelled":0})"},
        {"array of 6", R"([3,"move",1,1,1,0])", "invalid length 6, expected struct HistoryEntry with 10 elements"},
        {"array of 10, the stopped count last", R"([3,"move",1,1,1,0,[],[],"",1])",
         R"({"id":3,"kind":"move","atMs":1,"itemCount":1,"done":1,"failed":0,"labels":[],"moves":[],)"
         R"("irreversibilityNote":"","cancelled":1})"},
        {"array of 11", R"([3,"move",1,1,1,0,[],[],"",1,2])", "invalid length 11, expected fewer elements in array"},
        {"move array of 3", R"([3,"move",1,1,1,0,[],[["/p","/q",1]]])",
         "invalid length 3, expected struct MoveRecord with 4 elements"},
        {"missing labels", R"({"id":1,"kind":"copy","atMs":7,"itemCount":3,"done":2,"failed":0})",
         "missing field `labels`"},
        {"unknown kind", R"([1,"delete",0,0,0,0,[]])",
         "unknown variant `delete`, expected one of `rename`, `copy`, `move`, `compress`, `extract`, `recycle`"},
        {"negative count", R"([1,"copy",0,-1,0,0,[]])", "invalid value: integer `-1`, expected u64"},
        {"fraction", R"([1,"copy",0,1.5,0,0,[]])", "invalid type: floating point `1.5`, expected u64"},
        {"largest id", R"([18446744073709551615,"copy",-9223372036854775808,0,0,0,[]])",
         R"({"id":18446744073709551615,"kind":"copy","atMs":-9223372036854775808,"itemCount":0,"done":0,"failed":0,)"
         R"("labels":[],"moves":[],"irreversibilityNote":"","cancelled":0})"},
        {"not a record", R"("entry")", "invalid type: string \"entry\", expected struct HistoryEntry"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(read_back(c.stored), c.read) << c.name;
}

// Items are numbered from 1 and pick their kind by i % 4, so the first is Failed, then come
// Skipped, Cancelled and Done. outcomes(1) is therefore a single failure, and outcomes(3) has
// nothing done.
std::vector<ItemOutcome> outcomes(std::size_t count) {
    std::vector<ItemOutcome> made;
    for (std::size_t i = 1; i <= count; ++i) {
        const OutcomeKind kinds[] = {OutcomeKind::Done, OutcomeKind::Failed, OutcomeKind::Skipped,
                                     OutcomeKind::Cancelled};
        made.push_back(ItemOutcome{i, "item" + std::to_string(i), kinds[i % 4], std::nullopt});
    }
    return made;
}

// Of 25 items 6 are done and 7 failed; the other 12, skipped or cancelled, count in item_count but
// in neither of those. The labels are cut to the first 20 in item order while the counts still
// cover all 25.
TEST(HistoryEntries, BuildCountsOutcomesKeepsTwentyLabelsAndMovesOnlyForRenamesAndMoves) {
    const std::vector<MoveRecord> moves{{"/a", "/b", 1, 2}};
    const HistoryEntry many = build_history_entry(9, HistoryKind::Move, 1234, outcomes(25), moves);
    EXPECT_EQ(many.item_count, 25U);
    EXPECT_EQ(many.done, 6U);    // 4, 8, ... 24
    EXPECT_EQ(many.failed, 7U);  // 1, 5, ... 25
    ASSERT_EQ(many.labels.size(), 20U);
    EXPECT_EQ(many.labels.back(), "item20");
    EXPECT_EQ(many.moves, moves);
    EXPECT_EQ(many.irreversibility_note, "");

    // Three outcomes give three labels: twenty is a ceiling, not a fixed length.
    EXPECT_EQ(build_history_entry(1, HistoryKind::Rename, 0, outcomes(3), moves).labels.size(), 3U);
    // Gets the same moves as the rename above, so the empty list comes from the kind. The note
    // kept in the entry is Portuguese text, separate from what the page shows.
    const HistoryEntry copy = build_history_entry(1, HistoryKind::Copy, 0, outcomes(3), moves);
    EXPECT_TRUE(copy.moves.empty());
    EXPECT_EQ(copy.irreversibility_note, "Uma cópia não se desfaz: podes apagar a cópia que criaste.");
}

// The page says why an entry cannot be undone in the person's language, and a compression that
// did not finish made no archive to delete.
TEST(HistoryEntries, ThePageSaysWhyAnEntryCannotBeUndoneAndThatAnUnfinishedCompressionMadeNothing) {
    // The two compressions differ only in their counts: with done at 1 there is an archive to
    // delete, with done at 0 there is none. A rename has an empty note, even with no moves
    // recorded as here.
    const struct {
        HistoryKind kind;
        std::uint64_t done;
        std::uint64_t cancelled;
        std::string note;
    } cases[] = {
        {HistoryKind::Compress, 1, 0, "A created archive cannot be undone: you can delete it."},
        {HistoryKind::Compress, 0, 1,
         "The compression did not finish: no archive was created, so there is nothing to delete."},
        {HistoryKind::Copy, 2, 1, "A copy cannot be undone: you can delete the copy you made."},
        {HistoryKind::Extract, 3, 0, "An extraction cannot be undone: you can delete the extracted files."},
        {HistoryKind::Rename, 1, 0, ""},
    };
    for (const auto& c : cases) {
        // irreversibility_note is left empty, so the text on the page cannot have come from the
        // entry. The item count is the sum of the other two, which keeps each entry consistent.
        const HistoryEntry entry{
            .id = 4, .kind = c.kind, .item_count = c.done + c.cancelled, .done = c.done, .cancelled = c.cancelled};
        const Value page = json::to_value(HistoryPageEntry{entry});
        EXPECT_EQ(page.at("irreversibilityNote").get<std::string>(), c.note) << json::name_of(c.kind);
    }
}

// Gives each test a store in a fresh folder and entries that differ only in their id, so a list of
// ids is enough to say what was kept and in which order.
class HistoryStore : public ::testing::Test {
protected:
    HistoryEntry entry(std::uint64_t id) { return build_history_entry(id, HistoryKind::Copy, 0, outcomes(1), {}); }
    // Reads through load_history and keeps the stored order, oldest first.
    std::vector<std::uint64_t> stored_ids() {
        std::vector<std::uint64_t> ids;
        const auto entries = load_history(store);
        for (const HistoryEntry& stored : entries.value()) ids.push_back(stored.id);
        return ids;
    }

    testing::TempDir data;
    // Built from the path of data, so it must stay declared after it.
    RecordStore store = files_record_store(data.path());
};

// The unreadable record and 199 good ones make 200. Appending 200 leaves ids 1 to 200 without the
// unreadable one; appending 201 then pushes out the oldest, which leaves 2 to 201.
TEST_F(HistoryStore, AppendKeepsTheNewest200AndDropsUnreadableRecords) {
    std::vector<Value> records{Value::parse(R"({"id":1000,"kind":"copy"})")};  // no labels: dropped
    for (std::uint64_t id = 1; id <= 199; ++id) records.push_back(json::to_value(entry(id)));
    ASSERT_THAT(store.save_collection("history", 0, records), testing::HasValue());

    ASSERT_THAT(append_history_entry(store, entry(200)), testing::HasValue());
    auto ids = stored_ids();
    ASSERT_EQ(ids.size(), 200U);
    EXPECT_EQ(ids.front(), 1U);
    EXPECT_EQ(ids.back(), 200U);
    ASSERT_THAT(append_history_entry(store, entry(201)), testing::HasValue());
    ids = stored_ids();
    ASSERT_EQ(ids.size(), 200U);
    EXPECT_EQ(ids.front(), 2U);
    EXPECT_EQ(ids.back(), 201U);
}

// The second append fails at its rename, and the file must then hold the same bytes as before, not
// just entries that read the same.
TEST_F(HistoryStore, AFailedAppendLeavesTheStoredHistoryAsItWas) {
    ASSERT_THAT(append_history_entry(store, entry(1)), testing::HasValue());
    const std::string before = testing::read_text(store.collection_path("history"));
    {
        // The inner block ends this scope before the file is read again, so the planted fault
        // belongs to the one append.
        const faults::Scope planted;
        faults::fail_next(faults::FsOp::Rename, EIO);
        const auto failed = append_history_entry(store, entry(2));
        ASSERT_FALSE(failed.has_value());
        EXPECT_TRUE(failed.error().is<StoreError::Io>()) << failed.error().describe();
    }
    EXPECT_EQ(testing::read_text(store.collection_path("history")), before);
    EXPECT_EQ(stored_ids(), std::vector<std::uint64_t>{1});
}

// No append may be refused and none may be lost. 12 threads with 4 entries each make 48, well
// under the 200 that are kept, so a missing id cannot be the work of the limit.
TEST_F(HistoryStore, AppendsThatRunTogetherAreAllKept) {
    // As batch threads that finish at once do, each with its own copy of the store.
    constexpr std::uint64_t threads = 12;
    constexpr std::uint64_t each = 4;
    std::atomic<std::uint64_t> ready{0};
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> runs;
    for (std::uint64_t t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it, and own gives each thread
        // its copy of the store.
        runs.emplace_back([&, t, own = store] {
            // Each thread counts itself in and spins until all 12 have done so. Without this the
            // first could finish its appends before the last had started, and nothing would
            // overlap.
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            // Ids are t * 4 + i + 1: thread 0 writes 1 to 4 and thread 11 writes 45 to 48, so no
            // two threads share an id.
            for (std::uint64_t i = 0; i < each; ++i)
                if (!append_history_entry(own, entry(t * each + i + 1))) failed.fetch_add(1);
        });
    }
    for (auto& run : runs) run.join();
    EXPECT_EQ(failed.load(), 0U);
    auto ids = stored_ids();
    // The threads interleave in no fixed order, so the ids are sorted before they are compared
    // with 1 to 48. A duplicate fails the comparison as well as a gap.
    std::ranges::sort(ids);
    std::vector<std::uint64_t> all(threads * each);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(ids, all);
}

// A rename or move entry over real files: each move from `from` to `to` done on disk.
class UndoEvaluationTest : public ::testing::Test {
protected:
    // Builds the state after a move: the target exists and `from` is never created. 1'700'000'000
    // s plus 5'000'000 ns is 1'700'000'000'005 ms, the recorded time, so the record fits the file
    // until a test changes something.
    MoveRecord moved(const std::string& name, const std::string& content) {
        const auto from = folder / ("old-" + name);
        const auto to = folder / name;
        testing::write_text(to, content);
        set_write_time(to, 1'700'000'000, 5'000'000);
        return MoveRecord{from.string(), to.string(), content.size(), 1'700'000'000'005};
    }
    // Leaves the counts at zero. evaluate_undo accepts that for a move or a rename, but answers
    // for a compression that it did not finish.
    static HistoryEntry entry_of(HistoryKind kind, std::vector<MoveRecord> moves) {
        return HistoryEntry{.id = 1, .kind = kind, .moves = std::move(moves)};
    }
    // Evaluates with the fixture's folder as the one chosen root; the test about other roots calls
    // evaluate_undo itself.
    std::string decision(const HistoryEntry& entry) const {
        const std::vector<std::filesystem::path> roots{folder.path()};
        return history_json(json::to_value(evaluate_undo(entry, roots)));
    }
    // Goes through the same writer as decision, so the two texts can be compared directly.
    static std::string refused(const std::string& reason) {
        return history_json(Value::object({{"decision", "refused"}, {"reason", reason}}));
    }

    testing::TempDir folder;
};

// The moved file itself stays as recorded throughout; only the roots or the way to reach it
// change. These refusals use the same text as a missing file.
TEST_F(UndoEvaluationTest, AMoveOutsideTheCurrentRootsOrReachedThroughALinkIsRefused) {
    testing::TempDir elsewhere;
    std::filesystem::create_directories(folder / "in" / "deep");
    testing::write_text(folder / "in" / "deep" / "a.txt", "aa");
    set_write_time(folder / "in" / "deep" / "a.txt", 1'700'000'000, 5'000'000);
    const MoveRecord move{(folder / "back" / "a.txt").string(), (folder / "in" / "deep" / "a.txt").string(), 2,
                          1'700'000'000'005};
    // The origin's folder exists but holds no a.txt, so the undo has a free place to return to.
    std::filesystem::create_directory(folder / "back");
    const HistoryEntry entry = entry_of(HistoryKind::Move, {move});
    const std::string gone = refused("«a.txt» is no longer where this operation left it.");
    const auto evaluated = [&](std::vector<std::filesystem::path> roots) {
        return history_json(json::to_value(evaluate_undo(entry, roots)));
    };
    EXPECT_EQ(evaluated({folder.path()}), decision(entry));
    // With the right root the entry is not refused as gone, so the refusals that follow come from
    // what each one changes.
    EXPECT_NE(evaluated({folder.path()}), gone);
    EXPECT_EQ(evaluated({elsewhere.path()}), gone);  // no longer a chosen folder
    EXPECT_EQ(evaluated({}), gone);

    // Each end's folder swapped for a link (here to the very folder it replaced).
    for (const std::string swapped : {"in", "back"}) {
        SCOPED_TRACE(swapped);
        std::filesystem::rename(folder / swapped, folder / (swapped + "-real"));
        // The link leads to the very same files, so a check of the final path alone would find
        // everything intact. The refusal has to come from noticing the link on the way.
        std::filesystem::create_directory_symlink(folder / (swapped + "-real"), folder / swapped);
        EXPECT_EQ(evaluated({folder.path()}), gone);
        // This removes the link, not the folder behind it. Putting the real folder back lets the
        // second round test a link at the origin's end alone.
        std::filesystem::remove(folder / swapped);
        std::filesystem::rename(folder / (swapped + "-real"), folder / swapped);
    }
}

// Each item runs its move backwards: the recorded `to` is the source and the recorded `from` the
// destination. Items keep the order of the moves, with ids from 1.
TEST_F(UndoEvaluationTest, IntactMovesArePossibleInTheirOrder) {
    const std::vector<MoveRecord> moves{moved("a.txt", "aa"), moved("b.txt", "b")};
    EXPECT_EQ(
        decision(entry_of(HistoryKind::Move, moves)),
        history_json(Value::object({{"decision", "possible"}, {"items", json::to_value(undo_plan_items(moves))}})));
    const auto plan = undo_plan_items(moves);
    ASSERT_EQ(plan.size(), 2U);
    EXPECT_EQ(
        history_json(json::to_value(plan[0])),
        R"({"id":1,"action":"rename","label":"a.txt","destinationLabel":"old-a.txt","bytes":2,"blockedReason":null})");
    // The full paths are not in the JSON above, so they are checked on the item itself.
    EXPECT_EQ(plan[1].source, std::filesystem::path(moves[1].to));
    EXPECT_EQ(plan[1].destination, std::filesystem::path(moves[1].from));
}

// Each step spoils one thing and evaluates just the records it needs, so the deleted b.txt cannot
// hide the later reasons.
TEST_F(UndoEvaluationTest, TheFirstMoveThatFailsRefuses) {
    MoveRecord first = moved("a.txt", "aa");
    MoveRecord second = moved("b.txt", "bb");
    MoveRecord third = moved("c.txt", "cc");

    // The second of three targets deleted: refused there, the first not named.
    std::filesystem::remove(second.to);
    EXPECT_EQ(decision(entry_of(HistoryKind::Move, {first, second, third})),
              refused("«b.txt» is no longer where this operation left it."));

    // Edited in place: same size, newer time.
    testing::write_text(first.to, "AA");
    EXPECT_EQ(decision(entry_of(HistoryKind::Rename, {first})), refused("«a.txt» was modified after this operation."));
    // 5'999'999 ns still falls in millisecond 5, so the times count as equal and the undo is
    // possible although the text is now AA. Size and time are compared, not content.
    set_write_time(first.to, 1'700'000'000, 5'999'999);  // the same millisecond again
    EXPECT_EQ(decision(entry_of(HistoryKind::Rename, {first})),
              history_json(Value::object(
                  {{"decision", "possible"}, {"items", json::to_value(undo_plan_items(std::vector{first}))}})));
    // Another size.
    MoveRecord other_size = first;
    // The file has 2 bytes and its time matches again, so the 3 in the record is the only
    // difference.
    other_size.bytes = 3;
    EXPECT_EQ(decision(entry_of(HistoryKind::Rename, {other_size})),
              refused("«a.txt» was modified after this operation."));

    // A recorded unknown time matches only a time that cannot be expressed.
    MoveRecord unknown_time = third;
    unknown_time.modified_ms.reset();
    EXPECT_EQ(decision(entry_of(HistoryKind::Move, {unknown_time})),
              refused("«c.txt» was modified after this operation."));

    // The origin re-created, even though the moved item is intact; a dangling link counts.
    testing::write_text(third.from, "new");
    EXPECT_EQ(decision(entry_of(HistoryKind::Move, {third})),
              refused("An item named «old-c.txt» already exists in its original place."));
    std::filesystem::remove(third.from);
    // The link's target does not exist, so a check that followed links would call the place free.
    std::filesystem::create_symlink(folder / "nowhere", third.from);
    EXPECT_EQ(decision(entry_of(HistoryKind::Move, {third})),
              refused("An item named «old-c.txt» already exists in its original place."));
}

// Every move has to fit the disk as it is now, not as it would be once other items had been
// undone.
TEST_F(UndoEvaluationTest, SwappedOrChainedRenamesAreNeverTakenBack) {
    // After a swap through a temporary name: a -> tmp, b -> a, tmp -> b.
    testing::write_text(folder / "a", "bb");
    testing::write_text(folder / "b", "a");
    const auto at = [&](const char* name) { return (folder / name).string(); };
    const auto time_of = [&](const char* name) { return read_file_identity(folder / name)->modified_ms; };
    // After the swap a holds 2 bytes and b holds 1. The file recorded at tmp now sits at b, so the
    // first record carries b's size and time; tmp itself is gone, which refuses the undo at the
    // first move.
    const std::vector<MoveRecord> swap{{at("a"), at("tmp"), 1, time_of("b")},
                                       {at("b"), at("a"), 2, time_of("a")},
                                       {at("tmp"), at("b"), 1, time_of("b")}};
    EXPECT_EQ(decision(entry_of(HistoryKind::Rename, swap)),
              refused("«tmp» is no longer where this operation left it."));
    // A chain: b -> c first, then a -> b.
    testing::write_text(folder / "c", "old b");
    // c is intact with its 5 bytes, so the first move passes the check of its target. Its origin b
    // is taken by the file that came from a, and that gives the refusal.
    const std::vector<MoveRecord> chain{{at("b"), at("c"), 5, time_of("c")}, {at("a"), at("b"), 1, time_of("b")}};
    EXPECT_EQ(decision(entry_of(HistoryKind::Rename, chain)),
              refused("An item named «b» already exists in its original place."));
}

// The one move is intact and would pass for a rename, so each refusal comes from the kind. A
// rename without moves has its own reason, since there is nothing to reverse.
TEST_F(UndoEvaluationTest, KindsThatCannotBeUndoneAndEmptyMovesAreRefused) {
    const MoveRecord intact = moved("a.txt", "aa");
    const std::vector<std::pair<HistoryKind, std::string>> cases{
        {HistoryKind::Copy, "A copy cannot be undone: you can delete the copy you made."},
        // Nothing done: the compression made no archive.
        {HistoryKind::Compress,
         "The compression did not finish: no archive was created, so there is nothing to delete."},
        {HistoryKind::Extract, "An extraction cannot be undone: you can delete the extracted files."},
        {HistoryKind::Recycle, "Zelvo does not undo a move to the Trash. You can restore the file from the Trash."},
    };
    for (const auto& [kind, reason] : cases)
        EXPECT_EQ(decision(entry_of(kind, {intact})), refused(reason)) << json::name_of(kind);
    EXPECT_EQ(decision(entry_of(HistoryKind::Rename, {})), refused("This operation did not save enough to be undone."));
}

TEST(UndoAction, RenamesOnOneDiskAndCarriesTheItemBackAcrossDisks) {
    testing::TempDir dir;
    const std::filesystem::path shm = "/dev/shm";
    // The two folders must lie on different storage, or the second case would be another plain
    // rename and show nothing about copying.
    if (!std::filesystem::is_directory(shm) ||
        app_work::storage_endpoint_for_path(shm) == app_work::storage_endpoint_for_path(dir.path()))
        GTEST_SKIP() << "no second file system (a tmpfs at /dev/shm) to undo across";
    // The process id keeps test runs that overlap apart. This folder is not a TempDir, so the test
    // removes it itself at the end.
    const std::filesystem::path other = shm / ("zelvo-undo-" + std::to_string(::getpid()));
    std::filesystem::create_directory(other);
    std::filesystem::create_directory(dir / "back");
    const struct {
        std::string name;
        std::filesystem::path back_to;
        bool same_file;  // renamed in place rather than copied
    } cases[] = {{"same disk", dir / "back", true}, {"other disk", other, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path moved = dir / (c.name + ".txt");
        testing::write_text(moved, c.name);
        // Taken before the run, because the moved path no longer exists afterwards.
        struct stat before {};
        ASSERT_EQ(::stat(moved.c_str(), &before), 0);
        const std::filesystem::path origin = c.back_to / (c.name + ".txt");
        // Both folders are roots, so the second case differs from the first only in the disk it
        // goes back to.
        UndoAction action(std::vector<std::filesystem::path>{dir.path(), other});
        // The record has 0 bytes and no time. evaluate_undo is not called here, and the run is
        // expected to succeed although neither fits the file.
        const auto report = run_items(undo_plan_items(std::vector{MoveRecord{origin.string(), moved.string(), 0, {}}}),
                                      action, c.back_to / "staging");
        ASSERT_EQ(report.items.size(), 1U);
        EXPECT_EQ(report.items[0].outcome, OutcomeKind::Done) << report.items[0].message.value_or("");
        EXPECT_EQ(testing::read_text(origin), c.name);
        EXPECT_FALSE(std::filesystem::exists(moved));
        struct stat after {};
        ASSERT_EQ(::stat(origin.c_str(), &after), 0);
        // A rename keeps inode and device, while a copy is a new file. Both are compared because
        // an inode number is unique only within one file system.
        EXPECT_EQ(after.st_ino == before.st_ino && after.st_dev == before.st_dev, c.same_file);
    }
    std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace zelvo::apps::files
