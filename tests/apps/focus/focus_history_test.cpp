// The session history on a real store: the filter, the totals, pending micro-tasks,
// deleting and clearing over the listed revision, and carry-forward with its checks in order.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_history.hpp"
#include "apps/focus/focus_preparations.hpp"
#include "apps/focus/focus_state.hpp"
#include "focus_fixture.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::focus {
namespace {

using testing::refusal;
using zelvo::testing::english;

// Listing, deleting, clearing and carrying forward are run against three stored sessions and one
// unreadable record. The records built here go into "sessions" during SetUp, which leaves that
// collection at revision 1. Deleting and clearing must name the current "sessions" revision, while
// carry-forward reads a session but writes to "preparations" and is checked against that
// collection's revision. Each successful write raises the revision by one, so the steps within a
// test depend on their order.
SessionRecord session(std::uint64_t id, std::int64_t started, std::uint32_t interruptions = 0,
                      std::optional<std::uint64_t> preparation = std::nullopt) {
    // Of the tasks, 5 is done while 3 and 7 are pending, which the carry-forward refusals rely on.
    // The worked time is about half the 64-bit range, so adding two sessions already passes the
    // maximum.
    return SessionRecord{.id = id,
                         .preparation_id = preparation,
                         .goal = "Sessão " + std::to_string(id),
                         .timer = Timer::start(TimerMode{Stopwatch{}}, Instant{}),
                         .started_wall_ms = started,
                         .worked_ms = std::numeric_limits<std::uint64_t>::max() / 2 + id,
                         .interruptions = interruptions,
                         .tasks = {{3, "três", false}, {5, "cinco", true}, {7, "sete", false}},
                         .materials = {{.id = 11, .label = "m", .path = "/nowhere/m"}},
                         .agenda_origin = AgendaOrigin{.event_id = "e", .event_revision = 1, .label = "E"},
                         .desktop_profile = DesktopProfileWish{.profile_id = "p", .label = "P", .applied = true}};
}

// GoogleTest builds a new object for each test, so each starts with its own temporary folder and
// revisions, untouched by another test's deletions.
class FocusHistoryTest : public ::testing::Test, protected testing::FocusFixture {
protected:
    void SetUp() override {
        std::vector<json::Value> values;
        for (const SessionRecord& record : {session(1, -50), session(2, 100, 1, 9), session(3, 200)})
            values.push_back(record.to_stored());
        // A string is no session record: it must stay out of lists and totals, yet survive
        // deleting and clearing.
        values.push_back(json::Value("ilegível"));
        store("sessions", std::move(values));
    }
    std::vector<std::uint64_t> listed(HistoryFilter filter) {
        const auto view = history(*state, filter);
        std::vector<std::uint64_t> ids;
        for (const SessionSummary& summary : view->sessions) ids.push_back(summary.id);
        return ids;
    }
};

TEST_F(FocusHistoryTest, FiltersAndTotals) {
    struct Case {
        HistoryFilter filter;
        std::vector<std::uint64_t> ids;
    };
    // Both time bounds are inclusive: session 2 starts at 100 and is found by from 100 as well as
    // to 100. A reversed range, 201 to 200, gives an empty list, not an error.
    const std::vector<Case> cases = {
        {{}, {1, 2, 3}},
        {{.from_ms = 100}, {2, 3}},
        {{.to_ms = 100}, {1, 2}},
        {{.from_ms = -50, .to_ms = -50}, {1}},
        {{.from_ms = 201, .to_ms = 200}, {}},
        {{.only_interrupted = true}, {2}},
        {{.preparation_id = 9}, {2}},
        {{.preparation_id = 8}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(listed(c.filter), c.ids);
    const auto all = history(*state, {});
    EXPECT_EQ(all->revision, 1U);
    EXPECT_EQ(all->totals.sessions, 3U);
    // The sum stops at the maximum instead of wrapping; sessions 1 and 2 alone would wrap round to
    // 1.
    EXPECT_EQ(all->totals.worked_ms, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(all->totals.interrupted_sessions, 1U);
    EXPECT_EQ(all->totals.tasks_done, 3U);
    EXPECT_EQ(all->totals.tasks_total, 9U);
}

TEST_F(FocusHistoryTest, DeletesAndClearsOverTheListedRevision) {
    EXPECT_EQ(*pending_tasks(*state, 2), (std::vector<MicroTask>{{3, "três", false}, {7, "sete", false}}));
    EXPECT_EQ(refusal(pending_tasks(*state, 4)), "This session is no longer in the history.");
    // The revision is checked before the id: session 4 is missing in both calls, but the stale
    // revision 0 is reported first.
    EXPECT_EQ(refusal(delete_session(*state, {.session_id = 4, .revision = 0})),
              "The history changed in another tab. Reload before deleting.");
    EXPECT_EQ(refusal(delete_session(*state, {.session_id = 4, .revision = 1})),
              "This session is no longer in the history.");
    EXPECT_EQ(*delete_session(*state, {.session_id = 2, .revision = 1}), 1U);
    EXPECT_EQ(refusal(clear_history(*state, 1)), "The history changed in another tab. Reload before deleting.");
    // Counts the sessions removed, 1 and 3; the unreadable record is not included.
    EXPECT_EQ(*clear_history(*state, 2), 2U);
    EXPECT_EQ(*clear_history(*state, 3), 0U);  // still written
    const auto read = state->store().load_collection("sessions");
    // SetUp wrote revision 1, the deletion 2, and the two clears 3 and 4; the refused calls wrote
    // nothing.
    EXPECT_EQ(read->revision, 4U);
    EXPECT_EQ(read->records, std::vector<json::Value>{json::Value("ilegível")});
}

TEST_F(FocusHistoryTest, CarriesForwardWithItsChecksInOrder) {
    const auto carry = [&](std::uint64_t id, std::uint64_t revision, CarryForwardChoice choice) {
        return carry_forward(*state, {.session_id = id, .revision = revision, .choice = std::move(choice)});
    };
    // Both the session and revision 9 are wrong here, and the missing session is reported first.
    EXPECT_EQ(refusal(carry(4, 9, {})), "This session is no longer in the history.");
    EXPECT_EQ(refusal(carry(2, 1, {})), "These preparations changed in another tab. Reload before saving.");
    EXPECT_EQ(refusal(carry(2, 0, {})), "Write the session goal.");
    // Task 5 is done and material 99 is unknown; the answer shows that tasks are checked before
    // materials.
    EXPECT_EQ(refusal(carry(2, 0, {.task_ids = {5}, .material_ids = {99}, .keep_goal = true})),
              "Essa microtarefa já está feita. Só as pendentes passam para a sessão seguinte.");
    EXPECT_EQ(refusal(carry(2, 0, {.task_ids = {6}, .keep_goal = true})),
              "This microtask no longer exists in the previous session.");
    EXPECT_EQ(refusal(carry(2, 0, {.material_ids = {12}, .keep_goal = true})),
              "This material was not associated with the previous session.");
    EXPECT_EQ(state->store().load_collection("preparations")->revision, 0U);

    // The repeated 7 is taken once, and tasks follow the session's order, not the request's: 7, 3,
    // 7 becomes "três" and "sete", renumbered 1 and 2. The material keeps its id, and the written
    // goal wins over keep_goal.
    const auto carried = carry(2, 0, {.task_ids = {7, 3, 7}, .material_ids = {11}, .keep_goal = true, .goal = "Novo"});
    ASSERT_TRUE(carried) << english(carried.error());
    EXPECT_EQ(carried->id, 1U);
    EXPECT_EQ(carried->goal, "Novo");
    EXPECT_EQ(carried->tasks, (std::vector<MicroTask>{{1, "três", false}, {2, "sete", false}}));
    EXPECT_EQ(carried->materials.at(0).id, 11U);
    EXPECT_EQ(carried->agenda_origin, std::nullopt);
    EXPECT_TRUE(carried->desktop_profile->applied);

    std::vector<json::Value> many;
    for (std::uint64_t id = 1; id <= 200; ++id) many.push_back(Preparation{.id = id, .goal = "p"}.to_stored());
    store("preparations", std::move(many));
    // The carry above made revision 1 and filling the collection 2. This request also has no goal
    // and names a finished task, so the limit is checked before both.
    EXPECT_EQ(refusal(carry(2, 2, {.task_ids = {5}})), "Zelvo saves a maximum of 200 preparations.");
}

}  // namespace
}  // namespace zelvo::apps::focus
