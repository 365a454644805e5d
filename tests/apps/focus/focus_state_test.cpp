// The focus state on a real record store in a temporary folder: what start-up leaves, the
// lock and its poisoning, the request without fields, and the sessions collection (ids,
// lookups, saving in place, the 500 kept, values that do not read kept in their places,
// conflicts).
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_state.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "focus_fixture.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/json_values.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::focus {
namespace {

using zelvo::testing::english;
using zelvo::testing::parsed;
using zelvo::testing::TempDir;

SessionRecord session(std::uint64_t id, std::string goal = "Foco") {
    return SessionRecord{.id = id,
                         .goal = std::move(goal),
                         .timer = Timer::start(TimerMode{Stopwatch{}}, testing::ScriptedClock().now())};
}

std::vector<std::uint64_t> ids_of(const std::vector<SessionRecord>& records) {
    std::vector<std::uint64_t> ids;
    for (const SessionRecord& record : records) ids.push_back(record.id);
    return ids;
}

class FocusStateTest : public ::testing::Test {
protected:
    TempDir data;
    FocusState state{data.path(), nullptr, std::make_shared<platform::FakeEnvironment>(),
                     std::make_shared<testing::ScriptedClock>()};

    // Stores these values as the whole collection, as an earlier version might have.
    void store_values(std::vector<json::Value> values) {
        const auto read = state.store().load_collection("sessions");
        ASSERT_TRUE(read);
        ASSERT_TRUE(state.store().save_collection("sessions", read->revision, std::move(values)));
    }
    std::vector<json::Value> stored_values() {
        const auto read = state.store().load_collection("sessions");
        EXPECT_TRUE(read);
        return read ? read->records : std::vector<json::Value>{};
    }
};

TEST_F(FocusStateTest, StartsEmptyWithItsStoreAndLimits) {
    EXPECT_EQ(state.store().collections(), (std::vector<std::string>{"preparations", "sessions", "alerts"}));
    EXPECT_EQ(state.store().limits(), (StoreLimits{8'388'608, 20'000, 262'144}));
    EXPECT_EQ(state.store().root(), data / "apps" / "focus");
    EXPECT_FALSE(std::filesystem::exists(data / "apps"));
    {
        auto live = state.lock();
        ASSERT_TRUE(live);
        EXPECT_FALSE((*live)->active_session);
        EXPECT_FALSE((*live)->previous_view);
        EXPECT_TRUE((*live)->pending_alerts.empty());
        EXPECT_EQ((*live)->live_revision, 0U);
        EXPECT_TRUE((*live)->chosen_materials.empty());
    }
    EXPECT_EQ(state.take_material_id(), 1U);
    EXPECT_EQ(state.take_material_id(), 2U);
    state.poison_for_test();
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(english(state.lock().error()), "The Zelvo internal state became unavailable.");
}

TEST(FocusEmptyRequest, ReadsOnlyAnEmptyObjectOrArray) {
    const struct {
        const char* text;
        const char* refusal;  // empty: reads
    } cases[] = {
        {"{}", ""},
        {"[]", ""},
        {R"({"x":1})", "unknown field `x`, there are no fields"},
        {"[1]", "invalid length 1, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct EmptyRequest"},
        {"5", "invalid type: integer `5`, expected struct EmptyRequest"},
    };
    for (const auto& c : cases) {
        const auto request = json::read<EmptyRequest>(parsed(c.text));
        EXPECT_EQ(request ? std::string() : request.error().message, c.refusal) << c.text;
    }
}

TEST_F(FocusStateTest, NumbersLooksUpAndSavesSessionsInPlace) {
    EXPECT_EQ(state.next_session_id(), 1U);
    EXPECT_EQ(english(state.find_session_record(1).error()), "This session is no longer in the history.");
    ASSERT_TRUE(state.save_session_record(session(9)));
    EXPECT_EQ(state.read_sessions()->revision, 1U);
    ASSERT_TRUE(state.save_session_record(session(4, "first four")));
    ASSERT_TRUE(state.save_session_record(session(4, "second four")));  // replaced in place
    EXPECT_EQ(state.next_session_id(), 10U);
    // A record of an id not stored is appended, whatever its id.
    ASSERT_TRUE(state.save_session_record(session(2)));
    EXPECT_EQ(ids_of(state.read_sessions()->records), (std::vector<std::uint64_t>{9, 4, 2}));
    EXPECT_EQ(state.find_session_record(4)->goal, "second four");

    // Two records of one id: the first is found and replaced, the second stays.
    std::vector<json::Value> values = stored_values();
    values.push_back(session(4, "a later four").to_stored());
    store_values(values);
    EXPECT_EQ(state.find_session_record(4)->goal, "second four");
    ASSERT_TRUE(state.save_session_record(session(4, "third four")));
    const auto read = state.read_sessions();
    EXPECT_EQ(read->records[1].goal, "third four");
    EXPECT_EQ(read->records[3].goal, "a later four");

    // Past the largest id there is no next one: a held id would be that stored session's.
    ASSERT_TRUE(state.save_session_record(session(std::numeric_limits<std::uint64_t>::max())));
    EXPECT_EQ(english(state.next_session_id().error()),
              "No session was started: the history already holds a session with the largest possible number. "
              "Delete it from the history to start another.");
}

TEST_F(FocusStateTest, KeepsTheNewest500AndDropsTheOldest) {
    std::vector<SessionRecord> records;
    for (std::uint64_t id = 1; id <= 501; ++id) records.push_back(session(id));
    const auto written = state.write_sessions(*state.read_sessions(), records);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 500U);
    EXPECT_EQ(written->front().id, 2U);
    EXPECT_EQ(stored_values().size(), 500U);

    // A save into the full history stores the session and the removal of the oldest as changes.
    const std::string file = zelvo::testing::read_text(state.store().collection_path("sessions"));
    ASSERT_TRUE(state.save_session_record(session(600)));
    const auto read = state.read_sessions();
    EXPECT_EQ(read->records.size(), 500U);
    EXPECT_EQ(read->records.front().id, 3U);
    EXPECT_EQ(read->records.back().id, 600U);
    EXPECT_EQ(zelvo::testing::read_text(state.store().collection_path("sessions")), file);

    // When the removal fails the session is stored all the same, and the next save removes what
    // is over the limit.
    {
        const faults::Scope planted;
        faults::pass_next(faults::FsOp::Fsync);
        faults::fail_next(faults::FsOp::Fsync, EIO);
        ASSERT_TRUE(state.save_session_record(session(601)));
    }
    EXPECT_EQ(stored_values().size(), 501U);
    EXPECT_EQ(state.read_sessions()->records.back().id, 601U);
    ASSERT_TRUE(state.save_session_record(session(602)));
    const std::vector<std::uint64_t> ids = ids_of(state.read_sessions()->records);
    ASSERT_EQ(ids.size(), 500U);
    EXPECT_EQ(ids.front(), 5U);
    EXPECT_EQ(std::vector(ids.end() - 3, ids.end()), (std::vector<std::uint64_t>{600, 601, 602}));
    EXPECT_EQ(stored_values().size(), 500U);
}

TEST_F(FocusStateTest, KeepsValuesThatDoNotReadInTheirPlaces) {
    json::Value unreadable = session(99).to_stored();
    unreadable["color"] = "red";            // a key of a later version, say
    json::sort_object_members(unreadable);  // as the store hands it back
    store_values({session(1).to_stored(), unreadable, session(2).to_stored()});

    // Not found, not counted for the next id, but written back where it stood.
    EXPECT_EQ(english(state.find_session_record(99).error()), "This session is no longer in the history.");
    EXPECT_EQ(state.next_session_id(), 3U);
    ASSERT_TRUE(state.save_session_record(session(1, "changed")));
    ASSERT_TRUE(state.save_session_record(session(3)));
    std::vector<json::Value> values = stored_values();
    ASSERT_EQ(values.size(), 4U);
    EXPECT_EQ(values[1], unreadable);
    EXPECT_EQ(values[0]["goal"], "changed");
    EXPECT_EQ(values[3]["id"], 3);

    // It counts towards the 500: the oldest places go first, whatever they hold.
    std::vector<SessionRecord> records = state.read_sessions()->records;
    for (std::uint64_t id = 10; records.size() < 500; ++id) records.push_back(session(id));
    const auto written = state.write_sessions(*state.read_sessions(), records);
    ASSERT_TRUE(written);
    values = stored_values();
    ASSERT_EQ(values.size(), 500U);
    EXPECT_EQ(values[0], unreadable);
    EXPECT_EQ(written->size(), 499U);
    EXPECT_EQ(written->front().id, 2U);
}

TEST_F(FocusStateTest, ASessionSavedWithinTheLimitIsStoredAsThatChangeAlone) {
    ASSERT_TRUE(state.save_session_record(session(1, "first")));
    const std::string file = zelvo::testing::read_text(state.store().collection_path("sessions"));
    ASSERT_TRUE(state.save_session_record(session(2, "second")));
    ASSERT_TRUE(state.save_session_record(session(1, "first, finished")));
    EXPECT_EQ(zelvo::testing::read_text(state.store().collection_path("sessions")), file);
    const std::vector<json::Value> values = stored_values();
    ASSERT_EQ(values.size(), 2U);
    EXPECT_EQ(values[0]["goal"], "first, finished");
    EXPECT_EQ(values[1]["goal"], "second");
    EXPECT_EQ(ids_of(state.read_sessions()->records), (std::vector<std::uint64_t>{1, 2}));
}

// A save that fails (here its flush) leaves the history as it was, also for this state: the
// next save writes the sessions as they are stored, not the change or the session that failed.
TEST_F(FocusStateTest, ASaveThatFailsLeavesNothingForTheNextSaveToWrite) {
    const faults::Scope planted;
    ASSERT_TRUE(state.save_session_record(session(1, "first")));
    ASSERT_TRUE(state.save_session_record(session(2, "second")));
    const std::vector<json::Value> before = stored_values();
    for (const SessionRecord& failed : {session(1, "changed"), session(3, "new")}) {
        faults::fail_next(faults::FsOp::Fsync, EIO);
        EXPECT_FALSE(state.save_session_record(failed)) << failed.goal;
        EXPECT_EQ(stored_values(), before) << failed.goal;
    }
    ASSERT_TRUE(state.save_session_record(session(2, "second again")));
    const std::vector<json::Value> after = stored_values();
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1]["goal"], "second again");
    EXPECT_EQ(ids_of(state.read_sessions()->records), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(FocusStateTest, RefusesAWriteOverAnOlderRevision) {
    const StoredSessions before = *state.read_sessions();
    ASSERT_TRUE(state.save_session_record(session(1)));
    const std::vector<json::Value> values = stored_values();
    const auto refused = state.write_sessions(before, {session(5)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(english(refused.error().message()), "This data was changed in another tab. Reload before saving.");
    EXPECT_EQ(stored_values(), values);
}

}  // namespace
}  // namespace zelvo::apps::focus
