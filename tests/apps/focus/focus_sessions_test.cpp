// The life of a focus session on a scripted clock and a real store: start, observe, pause,
// resume, micro-tasks, notes, finish, the live revision, recovery after a restart, and two
// starts at once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_history.hpp"
#include "apps/focus/focus_sessions.hpp"
#include "apps/focus/focus_state.hpp"
#include "core/json_write.hpp"
#include "focus_fixture.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::focus {
namespace {

using testing::refusal;
using zelvo::testing::english;
using zelvo::testing::english_key;

// Read once the test environment speaks English.
std::string stale() { return english_key("backend.focus.notice.sessionChanged"); }

// With no preparation in the request the goal text alone names the session, and a stopwatch has no
// target, so no test that uses this helper can see its timer run out by itself.
StartSessionRequest from_goal(std::string goal) {
    return StartSessionRequest{.goal = std::move(goal), .mode = TimerMode{Stopwatch{}}};
}

// The tests share the fixture's scripted clock and its store, so time passes just when a test
// moves the clock. The fixture is a protected base, which lets the test bodies reach its members.
class FocusSessionTest : public ::testing::Test, protected testing::FocusFixture {
protected:
    // Reads `state` afresh at each call, so the same expression reaches the new state after a test
    // replaces it. A reference kept from before the replacement would not.
    FocusState& focus() { return *state; }
    // Gives the history as the collection holds it, not the live view. A failed read marks the
    // test as failed and yields an empty list, so the caller can go on without a null check.
    std::vector<SessionRecord> stored() {
        auto read = state->read_sessions();
        EXPECT_TRUE(read);
        return read ? read->records : std::vector<SessionRecord>{};
    }
    // Counts writes of the whole collection. It is a different number from the live session's
    // revision, which a view carries and a change must name.
    std::uint64_t sessions_revision() { return state->read_sessions()->revision; }
    void store_preparation(const Preparation& preparation) { store("preparations", {preparation.to_stored()}); }
};

TEST_F(FocusSessionTest, StartsFromAPreparationOrAGoal) {
    // The task ids 4 and 9 leave gaps and one task is already done, so a start that renumbered the
    // tasks or cleared their marks would show below.
    store_preparation(
        Preparation{.id = 3,
                    .goal = "Relatório",
                    .tasks = {{.id = 4, .text = "Índice", .done = true}, {.id = 9, .text = "Fim"}},
                    .agenda_origin = AgendaOrigin{.event_id = "e1", .event_revision = 2, .label = "Reunião"}});
    // Three spaces are as good as no goal: the text is judged without its blanks.
    EXPECT_EQ(refusal(start_session(focus(), from_goal("   "))), "Write the session goal.");
    EXPECT_EQ(refusal(start_session(focus(), StartSessionRequest{.mode = TimerMode{Stopwatch{}}})),
              "Write the session goal.");
    // The request lacks a goal too, yet the answer names the preparation: an id that finds nothing
    // is reported before the goal is looked at.
    EXPECT_EQ(refusal(start_session(focus(), StartSessionRequest{.preparation_id = 8, .mode = TimerMode{Stopwatch{}}})),
              "This preparation no longer exists.");
    EXPECT_EQ(refusal(start_session(focus(), StartSessionRequest{.goal = "x", .mode = TimerMode{Countdown{0}}})),
              "Choose a duration for the countdown.");
    // None of the four refusals wrote a record, which is also why the first accepted start below
    // still gets id 1.
    EXPECT_TRUE(stored().empty());

    const auto view = start_session(
        focus(), StartSessionRequest{.preparation_id = 3, .goal = "outro", .mode = TimerMode{Stopwatch{}}});
    ASSERT_TRUE(view) << english(view.error());
    EXPECT_EQ(view->revision, 1U);
    EXPECT_TRUE(view->alerts.empty());
    EXPECT_EQ(view->session.id, 1U);
    EXPECT_EQ(view->session.goal, "Relatório");  // the preparation's goal wins
    EXPECT_EQ(view->session.tasks, (std::vector<MicroTask>{{4, "Índice", true}, {9, "Fim", false}}));
    EXPECT_EQ(view->session.agenda_origin->event_id, "e1");
    // The refused start leaves the live session's revision alone, so the finish that follows can
    // still name revision 1.
    EXPECT_EQ(refusal(start_session(focus(), from_goal("outra"))),
              "You already have a session running. Finish it before starting another.");
    ASSERT_TRUE(finish_session(focus(), {.revision = 1}));
    // The blanks around the goal count for nothing when it is checked, but they are stored as
    // typed.
    const auto spaced = start_session(focus(), from_goal(" dois "));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->session.goal, " dois ");
    // The finished session stays in the history, so its id 1 is taken and the next is 2.
    EXPECT_EQ(spaced->session.id, 2U);
    EXPECT_FALSE(spaced->session.preparation_id);
}

// The live revision moves by one with each accepted change: 1 at the start, 2 after the pause, 3
// after the resume, 4 after the notes. The finish then answers 0, as nothing is live any more.
TEST_F(FocusSessionTest, ChangesNeedTheLiveRevision) {
    ASSERT_TRUE(start_session(focus(), from_goal("Ler")));
    const std::uint64_t before = sessions_revision();
    const auto observed = observe_session(focus());
    // There are two levels to check: the outer one says whether the observation worked, the inner
    // one whether a session is live.
    ASSERT_TRUE(observed && *observed);
    EXPECT_EQ((*observed)->revision, 1U);
    EXPECT_EQ(sessions_revision(), before + 1);  // every view writes the record

    clock->awake(60'000);
    const auto paused = pause_session(focus(), 1);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->revision, 2U);
    EXPECT_EQ(paused->timer.state, TimerState::Paused);
    EXPECT_EQ(paused->session.interruptions, 1U);
    EXPECT_EQ(paused->session.worked_ms, 60'000U);
    // The session is already paused, so both complaints would fit. The old revision is reported
    // first, and the state is judged once the revision is the live one, as the next line shows.
    EXPECT_EQ(refusal(pause_session(focus(), 1)), stale());
    EXPECT_EQ(refusal(pause_session(focus(), 2)), "This session is not running.");
    ASSERT_TRUE(resume_session(focus(), 2));
    EXPECT_EQ(refusal(resume_session(focus(), 3)), "This session is not paused.");
    // A session started from a bare goal has no microtasks, so whatever id is sent finds none.
    EXPECT_EQ(refusal(set_task_done(focus(), {.revision = 3, .task_id = 5, .done = true})),
              "This microtask no longer exists in this session.");
    EXPECT_EQ((*observe_session(focus()))->revision, 3U);  // a refused change leaves it

    std::string at_limit;
    // This character takes four bytes in UTF-8, so the text is 4,000 characters but 16,000 bytes.
    // It is accepted below, which shows that the limit counts characters and not bytes.
    for (std::size_t i = 0; i < max_note_chars; ++i) at_limit += "\U0001F600";
    // Revision 99 is wrong as well, so this answer shows that the length is checked before the
    // revision.
    EXPECT_EQ(refusal(set_notes(focus(), {.revision = 99, .notes = at_limit + "\U0001F600", .next_step = ""})),
              "A note has a maximum of 4000 characters.");
    // The next step is held to the same limit as the notes, and answers with the same text.
    EXPECT_EQ(refusal(set_notes(focus(), {.revision = 3, .notes = "", .next_step = at_limit + "x"})),
              "A note has a maximum of 4000 characters.");
    const auto noted = set_notes(focus(), {.revision = 3, .notes = at_limit, .next_step = "depois"});
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->session.notes, at_limit);

    // The 4,000 character limit belongs to the change of notes. A finish takes 10,000 and stores
    // them whole, so closing a session does not fail for a long note.
    const std::string long_notes(10'000, 'n');
    const auto finished = finish_session(focus(), {.revision = 4, .notes = long_notes});
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->revision, 0U);
    EXPECT_EQ(finished->session.state, SessionState::Finished);
    EXPECT_EQ(finished->session.notes, long_notes);
    EXPECT_EQ(finished->session.next_step, "depois");  // kept when not given
    EXPECT_EQ(finished->timer.state, TimerState::Finished);
    // The comparison holds just for a successful answer without a session; an error would not
    // equal nullopt.
    EXPECT_EQ(observe_session(focus()), std::nullopt);
    // The revision 0 that the finish answered opens nothing: without a live session the refusal
    // says so, and does not speak of a changed one.
    EXPECT_EQ(refusal(pause_session(focus(), 0)), "There are no sessions running.");
    EXPECT_EQ(stored().back().state, SessionState::Finished);
}

// Two work periods of a minute with breaks of half a minute, observed as the page does: the
// worked time holds still through each break, the plan ends after its last break, and what
// the session stores and the history totals is the two minutes of work.
TEST_F(FocusSessionTest, AnIntervalSessionStoresAndTotalsOnlyItsWorkPeriods) {
    ASSERT_TRUE(start_session(
        focus(), StartSessionRequest{.goal = "Duas voltas", .mode = TimerMode{Interval{60'000, 30'000, 2}}}));
    // The first field is the time since the moment before. The others are what must hold at that
    // point, with the worked time counted from the start.
    struct Moment {
        std::uint64_t later_ms;
        Phase phase;
        TimerState state;
        std::uint64_t worked_ms;
    };
    // The plan's edges lie at 60, 90, 150 and 180 s. The third step stands at 85 s, still in the
    // first break with 60,000 worked. The fourth stands at 95 s, 5 s into the second period, so
    // 65,000. The eighth stands at 185 s, past the end, with 120,000 worked.
    const std::vector<Moment> moments = {
        {45'000, Phase::Work, TimerState::Running, 45'000},    {20'000, Phase::Break, TimerState::Running, 60'000},
        {20'000, Phase::Break, TimerState::Running, 60'000},   {10'000, Phase::Work, TimerState::Running, 65'000},
        {50'000, Phase::Work, TimerState::Running, 115'000},   {10'000, Phase::Break, TimerState::Running, 120'000},
        {20'000, Phase::Break, TimerState::Running, 120'000},  {10'000, Phase::Break, TimerState::Finished, 120'000},
        {60'000, Phase::Break, TimerState::Finished, 120'000},
    };
    std::uint64_t at = 0;
    for (const Moment& moment : moments) {
        clock->awake(moment.later_ms);
        at += moment.later_ms;
        const auto view = observe_session(focus());
        ASSERT_TRUE(view && *view) << at;
        EXPECT_EQ((*view)->timer.phase, moment.phase) << at;
        EXPECT_EQ((*view)->timer.state, moment.state) << at;
        EXPECT_EQ((*view)->timer.worked_ms, moment.worked_ms) << at;
        // Each observation also writes the record, so the stored time must follow the view step by
        // step.
        EXPECT_EQ(stored().back().worked_ms, moment.worked_ms) << at;
    }
    // The plan has run out, but its session stays live until it is finished, and the finish still
    // needs the live revision.
    const auto finished = finish_session(focus(), {.revision = (*observe_session(focus()))->revision});
    ASSERT_TRUE(finished) << english(finished.error());
    EXPECT_EQ(finished->session.worked_ms, 120'000U);
    const auto listed = history(focus(), HistoryFilter{});
    ASSERT_TRUE(listed) << english(listed.error());
    EXPECT_EQ(listed->totals.worked_ms, 120'000U);
}

TEST_F(FocusSessionTest, ARestartBringsTheRunningSessionBackAwaitingResume) {
    ASSERT_TRUE(start_session(focus(), from_goal("Escrever")));
    clock->awake(90'000);
    // This view writes the 90,000 ms to the record, and that is what the recovery can find again.
    ASSERT_TRUE(observe_session(focus()));
    clock->awake(30'000);  // not seen by any view before the hub closed

    // A new state on the same store stands for the restart: it has the records but holds no live
    // session in memory.
    state = fresh_state();
    // The stored session does not come back by itself; until the recovery is asked for, there is
    // nothing to observe or resume.
    EXPECT_EQ(observe_session(focus()), std::nullopt);
    EXPECT_EQ(refusal(resume_session(focus(), 1)), "There are no sessions running.");
    const auto recovered = recover_session(focus());
    ASSERT_TRUE(recovered && recovered->recovered);
    EXPECT_EQ(recovered->recovered->timer_state, TimerState::AwaitingResume);
    // The test made no pause, so this one interruption is the restart itself.
    EXPECT_EQ(recovered->recovered->interruptions, 1U);
    // 120 s went by, but just the 90 s of the last written view count; the 30 s after it are given
    // up.
    EXPECT_EQ(recovered->recovered->worked_ms, 90'000U);
    EXPECT_EQ(nlohmann::json::parse(*json::write_compact(json::to_value(*recovered)))["notice"],
              english_key("backend.focus.notice.recovered"));
    // The first view keeps the worked time already recorded.
    const auto view = observe_session(focus());
    ASSERT_TRUE(view && *view);
    EXPECT_EQ((*view)->session.worked_ms, 90'000U);
    // A recovered session begins again at revision 1, whatever it had before the restart. The
    // resume moves it to 2, which the finish below names.
    const auto resumed = resume_session(focus(), 1);
    ASSERT_TRUE(resumed);
    clock->awake(10'000);
    // The 90,000 ms from before the restart plus the 10,000 since the resume.
    EXPECT_EQ((*observe_session(focus()))->session.worked_ms, 100'000U);
    EXPECT_FALSE(recover_session(focus())->recovered);  // one is live
    ASSERT_TRUE(finish_session(focus(), {.revision = 2}));
    EXPECT_FALSE(recover_session(focus())->recovered);
}

TEST_F(FocusSessionTest, AStartAfterTheLargestIdIsRefusedAndLeavesTheHistoryAlone) {
    ASSERT_TRUE(start_session(focus(), from_goal("uma hora")));
    ASSERT_TRUE(finish_session(focus(), {.revision = 1}));
    // A record that a real session left serves as the model, so the id is its one unusual value.
    SessionRecord record = stored().front();
    record.id = std::numeric_limits<std::uint64_t>::max();
    store("sessions", {record.to_stored()});

    // One past the largest id would wrap round to 0 in an unsigned number, so the start must
    // refuse instead of counting on.
    EXPECT_EQ(refusal(start_session(focus(), from_goal("outra"))),
              "No session was started: the history already holds a session with the largest possible number. "
              "Delete it from the history to start another.");
    EXPECT_EQ(stored(), std::vector<SessionRecord>{record});
    // value() throws on an error, so a failed observation cannot pass here for one without a
    // session.
    EXPECT_FALSE(observe_session(focus()).value());
}

// A session is live only once it is stored: a start whose first write fails (here a record
// past the store's size limit) leaves nothing live, nothing stored and the next start free.
TEST_F(FocusSessionTest, AStartWhoseFirstWriteFailsLeavesNothingLiveOrStored) {
    // The goal has no length limit of its own at the start; the refusal comes from the store, once
    // the session is ready to be written.
    EXPECT_EQ(refusal(start_session(focus(), from_goal(std::string(300'000, 'g')))),
              "One of the records is too large.");
    EXPECT_EQ(observe_session(focus()), std::nullopt);
    EXPECT_TRUE(stored().empty());
    // A session left live by the failed start would turn this one away.
    EXPECT_TRUE(start_session(focus(), from_goal("a seguir")));
}

// The state keeps the history it last read or wrote; whatever another writer stores between a
// start and a finish (a store of the same folder, or another program rewriting the file, with
// or without a new revision) stays in the history the finish writes.
TEST_F(FocusSessionTest, AFinishKeepsWhatAnotherWriterStoredMeanwhile) {
    const SessionRecord outside{.id = 40,
                                .goal = "de outro lado",
                                .state = SessionState::Finished,
                                .timer = Timer::start(TimerMode{Stopwatch{}}, clock->now())};
    // The cases that stand for another program rewrite this file directly, past the store and its
    // revision check.
    const std::filesystem::path file = state->store().collection_path("sessions");
    struct Case {
        std::string_view writer;
        std::function<void(std::vector<json::Value>)> write;
    };
    // The returned function keeps its own copy of `revisions_on`, which is gone once the outer
    // call returns. It refers to `file`, which outlives all the cases.
    const auto another_program = [&file](std::uint64_t revisions_on) {
        return [&file, revisions_on](std::vector<json::Value> values) {
            nlohmann::json envelope = nlohmann::json::parse(zelvo::testing::read_text(file));
            // With 0 added the revision stays as it was, so comparing revisions would not reveal
            // that the records have changed.
            envelope["revision"] = envelope["revision"].get<std::uint64_t>() + revisions_on;
            envelope["records"] = std::move(values);
            zelvo::testing::write_text(file, envelope.dump());
        };
    };
    const std::array<Case, 3> cases{{
        {"a store of the same folder",
         [this](std::vector<json::Value> values) { store("sessions", std::move(values)); }},
        {"another program", another_program(7)},
        {"another program keeping the revision", another_program(0)},
    }};
    // The cases run on one history, which grows by two records a round. The checks therefore look
    // at its first and last places and not at its exact size.
    for (const Case& c : cases) {
        const auto started = start_session(focus(), from_goal("Escrever"));
        ASSERT_TRUE(started) << c.writer;
        std::vector<json::Value> values = state->store().load_collection("sessions")->records;
        SessionRecord added = outside;
        // Adding the started id keeps the ids apart between rounds. As the next id is one past the
        // largest stored, the sessions get 1, 42 and 83 and the added records 41, 82 and 123.
        added.id += started->session.id;
        // Put in front, the record moves the live session one place on, so a finish that wrote to
        // the remembered place would overwrite the wrong record.
        values.insert(values.begin(), added.to_stored());
        c.write(std::move(values));

        ASSERT_TRUE(finish_session(focus(), {.revision = started->revision})) << c.writer;
        // A new state has no history in memory, so this is what the file really holds. The next
        // check compares it with what the running state believes.
        const std::vector<SessionRecord> after = fresh_state()->read_sessions()->records;
        EXPECT_EQ(stored(), after) << c.writer;
        ASSERT_GE(after.size(), 2U) << c.writer;
        EXPECT_EQ(after.front(), added) << c.writer;
        EXPECT_EQ(after.back().id, started->session.id) << c.writer;
        EXPECT_EQ(after.back().state, SessionState::Finished) << c.writer;
    }
}

TEST_F(FocusSessionTest, TwoStartsAtOnceLeaveOneLiveSession) {
    // One round may happen to run the starts one after the other; repeating it gives the two a
    // chance to meet at different points.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> starts;
        for (int i = 0; i < 2; ++i)
            starts.emplace_back([this, i] { (void)start_session(focus(), from_goal("corrida " + std::to_string(i))); });
        for (std::thread& start : starts) start.join();
        // The next view writes the one live session again, whatever the race left stored.
        const auto view = observe_session(focus());
        ASSERT_TRUE(view && *view) << "round " << round;
        std::size_t live = 0;
        // Counts in the store and not in the view, since a record left live by the start that lost
        // would show just here.
        for (const SessionRecord& record : stored()) live += record.state == SessionState::Live ? 1 : 0;
        ASSERT_EQ(live, 1U) << "round " << round;
        // Frees the state for the next round, whose two starts would otherwise both be refused.
        ASSERT_TRUE(finish_session(focus(), {.revision = (*view)->revision}));
    }
}

// The start that installs its session answers that session, though the start that lost writes
// the collection (taking its own record back) just as the winner writes its first view.
TEST_F(FocusSessionTest, OfTwoStartsAtOnceTheOneThatWonAnswersItsSession) {
    for (int round = 0; round < 50; ++round) {
        // Both places begin as errors, so an answer that was not written cannot pass for a win.
        std::array<std::expected<SessionView, Message>, 2> answers{std::unexpected(Message::fixed("")),
                                                                   std::unexpected(Message::fixed(""))};
        std::vector<std::thread> starts;
        // Each thread writes its own element and the array is read after the joins, so the answers
        // need no lock.
        for (std::size_t i = 0; i < answers.size(); ++i)
            starts.emplace_back([this, &answers, i] { answers[i] = start_session(focus(), from_goal("corrida")); });
        for (std::thread& start : starts) start.join();
        const auto won = std::ranges::find_if(answers, [](const auto& answer) { return answer.has_value(); });
        // The message is built just when the check fails, and then both answers hold errors, so
        // reading them is allowed.
        ASSERT_NE(won, answers.end()) << "round " << round << ": " << english(answers[0].error()) << " / "
                                      << english(answers[1].error());
        // The other was refused: at its installation, or at its own first write.
        ASSERT_FALSE(answers[won == answers.begin() ? 1 : 0]) << "round " << round;
        EXPECT_EQ((*won)->revision, 1U);
        ASSERT_TRUE(finish_session(focus(), {.revision = (*won)->revision})) << "round " << round;
    }
}

}  // namespace
}  // namespace zelvo::apps::focus
