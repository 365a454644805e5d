// Meeting plans on an agenda state: descriptions and their checks, the limits, votes and the
// tally, the chosen date and its appointment, tasks and who may move them, expenses and
// settlements, and failed writes.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_meeting_fixture.hpp"
#include "apps/agenda/agenda_meetings.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::MeetingTest;
using testing::refusal;
using testing::titled;

// With a balance at this amount, one more cent no longer fits in 64 signed bits.
constexpr std::int64_t largest_cents = std::numeric_limits<std::int64_t>::max();
const std::string write_failed = "Could not save records. No previous changes were made.";

TEST_F(MeetingTest, SavingAMeetingChecksItsTextsFirstAndStoresThemTrimmed) {
    // 200 accented letters take 400 bytes in UTF-8 and still pass, while 201 plain letters are
    // refused, so the title limit of 200 counts characters and not bytes.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "é";
    // The objective is tried on both sides of its limit: 8001 characters are refused and 8000
    // pass.
    const struct {
        std::string title;
        std::optional<std::string> objective;
        std::string expected;
    } cases[] = {
        {"   ", std::nullopt, "Give the meeting a name before continuing."},
        {std::string(201, 'a'), std::nullopt, "The field «meeting name» is too long for Zelvo Agenda."},
        {"Jantar", std::string(8001, 'a'), "The field «objective» is too long for Zelvo Agenda."},
        {accented, std::string(8000, 'a'), "(ok)"},
    };
    for (const auto& c : cases) {
        // A stale revision: the texts are checked before it.
        MeetingInput input = titled(c.title);
        input.objective = c.objective;
        const auto saved = state.save_meeting({.revision = 99, .meeting = input, .now_ms = 5});
        // "(ok)" means that the texts pass. Revision 99 is still stale, so such a case ends in the
        // revision refusal instead of a save.
        if (c.expected != "(ok)") EXPECT_EQ(refusal(saved), c.expected);
        else EXPECT_EQ(refusal(saved), "The agenda has changed in another tab. Reload before saving.");
    }

    // A freshly opened agenda is at revision 1, and one successful save takes it to 2.
    const auto saved = state.save_meeting({.revision = 1,
                                           .meeting = {.id = std::nullopt,
                                                       .title = "  Jantar de anos ",
                                                       .objective = "  ",
                                                       .budget_cents = -5,
                                                       .currency = " straße",
                                                       .private_notes = " só nós "},
                                           .now_ms = 7});
    ASSERT_TRUE(saved.has_value()) << refusal(saved);
    EXPECT_EQ(saved->revision, 2u);
    const Meeting stored = meetings().at(0);
    EXPECT_TRUE(stored.id.starts_with("mee-"));
    EXPECT_EQ(stored.title, "Jantar de anos");
    // An optional text that holds only blanks is stored as absent, not as an empty string.
    EXPECT_EQ(stored.objective, std::nullopt);
    // The currency is turned to upper case but keeps its leading blank, unlike the title and the
    // notes. The ß becomes SS, so the text grows by one letter and a byte-by-byte conversion would
    // not give this result.
    EXPECT_EQ(stored.currency, " STRASSE");
    EXPECT_EQ(stored.private_notes, "só nós");
    // The budget is stored as given, with its sign.
    EXPECT_EQ(stored.budget_cents, -5);
    EXPECT_EQ(stored.created_at_ms, 7u);

    // Carrying the stored id makes this a change to the same meeting. The creation time must stay
    // at 7 while the update time moves to 9.
    MeetingInput change = titled("Outro", stored.id);
    change.currency = "eur";
    const auto changed = state.save_meeting({.revision = 2, .meeting = change, .now_ms = 9});
    ASSERT_TRUE(changed.has_value()) << refusal(changed);
    EXPECT_EQ(meetings().at(0).currency, "EUR");
    EXPECT_EQ(meetings().at(0).created_at_ms, 7u);
    EXPECT_EQ(meetings().at(0).updated_at_ms, 9u);
    // Two saves have succeeded, so revision 3 is current and the unknown id is the only reason
    // left to refuse.
    EXPECT_EQ(refusal(state.save_meeting({.revision = 3, .meeting = titled("X", "mee-x"), .now_ms = 9})),
              "This meeting no longer exists.");
}

TEST_F(MeetingTest, APersonNeedsANameAndADateOptionMayNotEndBeforeItStarts) {
    const std::string meeting = new_meeting();
    // Revision 99 is stale here and in the next request, yet the name is what gets refused, so the
    // name is checked before the revision. A name of blanks and a tab counts as empty.
    EXPECT_EQ(refusal(state.add_participant(
                  {.revision = 99, .meeting_id = meeting, .display_name = " \t ", .is_organiser = false, .now_ms = 1})),
              "Give the person a name before continuing.");
    EXPECT_EQ(refusal(state.add_participant({.revision = 99,
                                             .meeting_id = meeting,
                                             .display_name = std::string(201, 'a'),
                                             .is_organiser = false,
                                             .now_ms = 1})),
              "The field «name» is too long for Zelvo Agenda.");
    // The end lies one minute before the start. The same request is sent again below with only the
    // end corrected, which works because a refused command leaves the revision as it was.
    AddDateOptionRequest option{.revision = current_revision(),
                                .meeting_id = meeting,
                                .start = {2026, 3, 6, 20, 0},
                                .end = {2026, 3, 6, 19, 59},
                                .zone = std::nullopt,
                                .notes = " lá fora ",
                                .now_ms = 3};
    EXPECT_EQ(refusal(state.add_date_option(option)), "The end of the appointment cannot be before the start.");
    // An end equal to the start is the earliest one accepted.
    option.end = option.start;
    const auto added = state.add_date_option(option);
    ASSERT_TRUE(added.has_value()) << refusal(added);
    EXPECT_EQ(added->meeting.date_options.at(0).zone, ZoneId::Utc) << "the working zone";
    EXPECT_EQ(added->meeting.date_options.at(0).notes, "lá fora");
}

// One planted meeting at every limit, among 500 meetings.
TEST_F(MeetingTest, EveryListHasItsLimit) {
    // Holds each list exactly at its limit, so that a single addition to any of them must be
    // refused.
    Meeting full;
    full.id = "mee-full";
    full.title = "Cheio";
    full.participants.resize(16);
    full.date_options.resize(24);
    full.tasks.resize(200);
    full.expenses.resize(500);
    for (std::size_t i = 0; i < 16; ++i) full.participants[i].id = "p" + std::to_string(i);
    for (std::size_t i = 0; i < 24; ++i) full.date_options[i].id = "o" + std::to_string(i);
    for (std::size_t i = 0; i < 200; ++i) full.tasks[i].id = "t" + std::to_string(i);
    // Payer and sharer are the same participant in each expense, so the 500 expenses create no
    // debt between people. p0 is one of the participants planted above, which keeps the references
    // valid.
    for (std::size_t i = 0; i < 500; ++i) {
        full.expenses[i].id = "e" + std::to_string(i);
        full.expenses[i].payer_id = "p0";
        full.expenses[i].split = {std::vector<std::string>{"p0"}};
    }
    std::vector<zelvo::json::Value> planted{to_record_value(full)};
    Meeting empty;
    // Counting from 1 gives 499 empty meetings, which with the full one make the 500 that an
    // agenda may hold.
    for (int i = 1; i < 500; ++i) {
        empty.id = "mee-" + std::to_string(i);
        planted.push_back(to_record_value(empty));
    }
    plant("meetings", std::move(planted));
    // SetUp opened the agenda before these records existed, so it is opened again to work on them.
    open();

    // The meeting has no id and is therefore new; the limit concerns added meetings.
    EXPECT_EQ(refusal(state.save_meeting({.revision = 1, .meeting = titled("Mais"), .now_ms = 1})),
              "Zelvo Agenda stores a maximum of 500 meetings.");
    EXPECT_EQ(
        refusal(state.add_participant(
            {.revision = 1, .meeting_id = "mee-full", .display_name = "Ana", .is_organiser = false, .now_ms = 1})),
        "A meeting has a maximum of 16 participants.");
    EXPECT_EQ(refusal(state.add_date_option({.revision = 1,
                                             .meeting_id = "mee-full",
                                             .start = {2026, 1, 1, 9, 0},
                                             .end = {2026, 1, 1, 9, 0},
                                             .zone = std::nullopt,
                                             .notes = std::nullopt,
                                             .now_ms = 1})),
              "A meeting proposes a maximum of 24 dates.");
    EXPECT_EQ(refusal(state.save_task({.revision = 1,
                                       .meeting_id = "mee-full",
                                       .task_id = std::nullopt,
                                       .description = "Pão",
                                       .quantity = std::nullopt,
                                       .notes = std::nullopt,
                                       .now_ms = 1})),
              "A meeting has a maximum of 200 tasks.");
    // p0 belongs to the meeting and the amount is valid, so the number of expenses is the only
    // thing to refuse.
    EXPECT_EQ(refusal(expense("mee-full", "p0", 1, {{std::vector<std::string>{"p0"}}})),
              "A meeting has a maximum of 500 expenses.");
    // None of the five refused commands may have advanced the revision.
    EXPECT_EQ(current_revision(), 1u);
}

TEST_F(MeetingTest, AVoteReplacesOrClearsTheEarlierAnswerAndTheTallyCountsThem) {
    const std::string meeting = new_meeting();
    const std::string option = add_option(meeting);
    // With nobody in the meeting the summary is a sentence of its own instead of a row of zeros,
    // and nobody is listed as missing an answer.
    EXPECT_EQ(detail(meeting).tally.at(0).summary, "There are no participants in this meeting yet.");
    EXPECT_TRUE(detail(meeting).tally.at(0).no_response.empty());
    const std::string ana = add_person(meeting, "Ana");
    const std::string rui = add_person(meeting, "Rui");
    const std::string eva = add_person(meeting, "Eva");

    ASSERT_TRUE(vote(meeting, option, ana, Availability::Available).has_value());
    ASSERT_TRUE(vote(meeting, option, rui, Availability::Available).has_value());
    // Rui answers the same date twice. The second answer takes the place of the first, so three
    // calls leave two votes.
    ASSERT_TRUE(vote(meeting, option, rui, Availability::IfNeeded).has_value());
    MeetingDetail read = detail(meeting);
    EXPECT_EQ(read.meeting.votes.size(), 2u);
    // The votes carry no participant token, so they are recorded as entered by the organiser.
    EXPECT_EQ(read.meeting.votes.back().source, ResponseSource::OrganiserEntered);
    // Ana can, Rui can if necessary and Eva has not answered, which gives 1, 1, 0 and 1
    // outstanding. Rui's first answer is no longer counted.
    EXPECT_EQ(read.tally.at(0).summary, "1 can, 1 if necessary, 0 cannot, 1 have not responded yet.");
    EXPECT_EQ(read.outstanding, std::vector{eva});

    // Once everybody has answered, the summary drops its last part instead of reporting that 0
    // have not responded.
    ASSERT_TRUE(vote(meeting, option, eva, Availability::Unavailable).has_value());
    EXPECT_EQ(detail(meeting).tally.at(0).summary, "1 can, 1 if necessary, 1 cannot.");
    // NoResponse removes the stored vote instead of storing a fourth kind of answer: three votes
    // become two, and Ana is outstanding again.
    ASSERT_TRUE(vote(meeting, option, ana, Availability::NoResponse).has_value());
    read = detail(meeting);
    EXPECT_EQ(read.meeting.votes.size(), 2u);
    EXPECT_EQ(read.tally.at(0).no_response, std::vector{ana});
    EXPECT_EQ(read.outstanding, std::vector{ana});

    EXPECT_EQ(refusal(vote(meeting, option, "par-x", Availability::Available)),
              "This person is no longer part of this meeting.");
    EXPECT_EQ(refusal(vote(meeting, "opt-x", ana, Availability::Available)),
              "This date is no longer proposed for this meeting.");
    // Revision 1 was current before the meeting was created, and the person and the date are
    // valid, so only the stale revision can cause this refusal.
    EXPECT_EQ(refusal(vote(meeting, option, ana, Availability::Available, std::nullopt, 1)),
              "The agenda has changed in another tab. Reload before saving.");
}

TEST_F(MeetingTest, ChoosingADateMakesOneAppointmentAndMovesItLater) {
    const std::string meeting = new_meeting("Jantar");
    const std::string friday = add_option(meeting, {2026, 3, 6, 20, 0});
    const std::string saturday = add_option(meeting, {2026, 3, 7, 13, 0});
    // Reads the revision at each call, because each successful choice and the deletion below
    // advance it.
    const auto choose = [&](const std::string& option, bool create_event) {
        return state.choose_date({.revision = current_revision(),
                                  .meeting_id = meeting,
                                  .option_id = option,
                                  .create_event = create_event,
                                  .now_ms = ++now});
    };
    const auto chosen = choose(friday, true);
    ASSERT_TRUE(chosen.has_value()) << refusal(chosen);
    ASSERT_EQ(events().size(), 1u);
    const Event made = events().at(0);
    // The link runs both ways: the meeting holds the appointment's id, and the appointment's
    // origin key ends in the meeting's id.
    EXPECT_EQ(chosen->meeting.scheduled_event_id, made.id);
    EXPECT_EQ(made.uid, made.id + "@zelvo-agenda");
    EXPECT_EQ(made.origin_link_key, "com.zelvo.agenda:meeting:" + meeting);
    EXPECT_EQ(made.origin_sentence, "Meeting commitment set in the Combine area.");
    EXPECT_EQ(made.start, (CivilDateTime{2026, 3, 6, 20, 0}));

    // Without create_event only the choice changes. The meeting now points at Saturday while the
    // appointment stays on Friday evening, so the two can differ until a later choice asks for the
    // appointment.
    ASSERT_TRUE(choose(saturday, false).has_value());
    EXPECT_EQ(events().at(0).start, made.start) << "left where it was";
    EXPECT_EQ(meetings().at(0).chosen_option_id, saturday);
    // Choosing the option that is already chosen still has an effect: it moves the existing
    // appointment to Saturday at 13:00. The id stays the same and no second appointment appears.
    ASSERT_TRUE(choose(saturday, true).has_value());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events().at(0).id, made.id);
    EXPECT_EQ(events().at(0).start, (CivilDateTime{2026, 3, 7, 13, 0}));

    // With its appointment deleted, the meeting must be able to get another one. The next choice
    // creates a new appointment with a new id and does not fail on the old link.
    ASSERT_TRUE(state.delete_event({.revision = current_revision(),
                                    .event_id = made.id,
                                    .scope = std::nullopt,
                                    .original_start = std::nullopt,
                                    .now_ms = ++now}));
    const auto again = choose(friday, true);
    ASSERT_TRUE(again.has_value()) << refusal(again);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_NE(events().at(0).id, made.id);
    EXPECT_EQ(refusal(choose("opt-x", true)), "This date is no longer proposed for this meeting.");
}

TEST_F(MeetingTest, TooManyAppointmentsLeaveTheChoiceUnmade) {
    // Fills the agenda with appointments up to its limit. Meetings and date options do not count
    // towards it, so the steps below still succeed.
    plant_full_agenda();
    open();
    const std::string meeting = new_meeting();
    const std::string option = add_option(meeting);
    // Taken after the setup writes, so that any later difference could only come from the refused
    // choice.
    const std::uint64_t revision = current_revision();
    EXPECT_EQ(
        refusal(state.choose_date(
            {.revision = revision, .meeting_id = meeting, .option_id = option, .create_event = true, .now_ms = 1})),
        "Zelvo Agenda stores a maximum of 20000 appointments.");
    EXPECT_EQ(current_revision(), revision);
    // The choice and its appointment succeed or fail together. Both the state's answer and the
    // stored record are checked, since a choice kept in only one of them would be a half-made
    // change.
    EXPECT_EQ(detail(meeting).meeting.chosen_option_id, std::nullopt);
    EXPECT_EQ(meetings().at(0).chosen_option_id, std::nullopt);
}

// Who may move a task to which state: the organiser at this computer, the task's assignee on a
// phone, and another participant on a phone.
TEST(MeetingTasks, MovesFollowTheTableAndTheAssigneeCheckComesFirst) {
    // check_task_move needs only the task, the wanted state and the actor, so this test runs
    // without the fixture or an opened agenda.
    MeetingTask assigned;
    assigned.assignee_id = "ana";
    assigned.state = TaskState::Assigned;
    const MeetingTask unassigned;
    // An absent actor stands for the organiser; a participant on a phone is named by id.
    const std::optional<std::string> organiser;
    const std::optional<std::string> ana = "ana";
    const std::optional<std::string> rui = "rui";
    const std::string assignee_only = "Only the person the task was assigned to can accept, decline or complete it.";
    const auto not_allowed = [](std::string label) {
        return "You cannot mark this task as «" + label + "» from here.";
    };
    // The first two rows differ only under Done: the organiser may complete a task that nobody
    // holds, but not one that is assigned. In the last two rows even Suggested and Assigned give
    // the assignee text, because that check comes before the table. An unassigned task has no
    // assignee to match, so a participant on a phone cannot move it at all.
    const struct {
        const MeetingTask& task;
        const std::optional<std::string>& actor;
        std::string cells[5];  // suggested, assigned, accepted, done, declined
    } rows[] = {
        {assigned, organiser, {"(ok)", "(ok)", not_allowed("Accepted"), not_allowed("Done"), not_allowed("Declined")}},
        {unassigned, organiser, {"(ok)", "(ok)", not_allowed("Accepted"), "(ok)", not_allowed("Declined")}},
        {assigned, ana, {not_allowed("Suggested"), not_allowed("Assigned"), "(ok)", "(ok)", "(ok)"}},
        {assigned, rui, {assignee_only, assignee_only, assignee_only, assignee_only, assignee_only}},
        {unassigned, ana, {assignee_only, assignee_only, assignee_only, assignee_only, assignee_only}},
    };
    // Must keep the order of the cells in each row, since both are read with the same index.
    const TaskState states[] = {TaskState::Suggested, TaskState::Assigned, TaskState::Accepted, TaskState::Done,
                                TaskState::Declined};
    for (std::size_t r = 0; r < std::size(rows); ++r)
        for (std::size_t s = 0; s < 5; ++s) {
            const auto moved = check_task_move(rows[r].task, states[s], rows[r].actor);
            // An allowed move is shown as "(ok)" and a refused one as its rendered message, so one
            // comparison covers both outcomes.
            EXPECT_EQ(moved ? "(ok)" : render(moved.error().message()), rows[r].cells[s])
                << "row " << r << " state " << s;
        }
}

TEST_F(MeetingTest, TasksAreSavedAssignedAndMovedInPlace) {
    const std::string meeting = new_meeting();
    const std::string ana = add_person(meeting, "Ana");
    // The blanks around the texts must be trimmed, and notes of blanks only must become absent.
    // The request is kept and reused for the edits at the end of the test.
    SaveTaskRequest task{.revision = current_revision(),
                         .meeting_id = meeting,
                         .task_id = std::nullopt,
                         .description = " Pão ",
                         .quantity = " 2 ",
                         .notes = "  ",
                         .now_ms = 5};
    const auto saved = state.save_task(task);
    ASSERT_TRUE(saved.has_value()) << refusal(saved);
    const MeetingTask made = saved->meeting.tasks.at(0);
    EXPECT_EQ(made.description, "Pão");
    EXPECT_EQ(made.quantity, "2");
    EXPECT_EQ(made.notes, std::nullopt);
    EXPECT_EQ(made.assignee_id, std::nullopt);
    EXPECT_EQ(made.state, TaskState::Suggested);

    // Passing no person takes the assignment away.
    const auto assign = [&](std::optional<std::string> who) {
        return state.assign_task({.revision = current_revision(),
                                  .meeting_id = meeting,
                                  .task_id = made.id,
                                  .assignee_id = std::move(who),
                                  .now_ms = ++now});
    };
    // Without a participant token the move is judged as the organiser's.
    const auto set = [&](TaskState wanted) {
        return state.set_task_state({.revision = current_revision(),
                                     .meeting_id = meeting,
                                     .task_id = made.id,
                                     .state = wanted,
                                     .participant_token = std::nullopt,
                                     .now_ms = ++now});
    };
    // Allowed because the task has no assignee yet; the same move is refused once Ana holds it.
    ASSERT_TRUE(set(TaskState::Done).has_value()) << "without an assignee";
    // Assigning sets the state to Assigned whatever it was before, so a finished task is open
    // again for its new assignee.
    ASSERT_TRUE(assign(ana).has_value());
    EXPECT_EQ(meetings().at(0).tasks.at(0).state, TaskState::Assigned) << "reassigning a done task";
    EXPECT_EQ(refusal(set(TaskState::Done)), "You cannot mark this task as «Done» from here.");
    EXPECT_EQ(refusal(assign("par-x")), "This person is no longer part of this meeting.");
    // Removing the assignee also takes the state back to Suggested, so no task stays Assigned with
    // nobody to do it.
    ASSERT_TRUE(assign(std::nullopt).has_value());
    EXPECT_EQ(meetings().at(0).tasks.at(0).state, TaskState::Suggested);
    EXPECT_EQ(meetings().at(0).tasks.at(0).assignee_id, std::nullopt);

    // With an id the request edits the task in place. Its revision has to be refreshed, because
    // the assignments and moves in between have advanced it.
    task.task_id = made.id;
    task.description = "";
    task.revision = current_revision();
    ASSERT_TRUE(state.save_task(task).has_value()) << "an empty description is accepted";
    task.task_id = "tsk-x";
    task.revision = current_revision();
    EXPECT_EQ(refusal(state.save_task(task)), "This task no longer exists in this meeting.");
}

TEST_F(MeetingTest, ExpensesAreCheckedInOrderAndCorrectionsKeepTheirHistory) {
    const std::string meeting = new_meeting();
    const std::string ana = add_person(meeting, "Ana");
    const std::string rui = add_person(meeting, "Rui");
    const Split both{std::vector<std::string>{ana, rui}};
    // The payer is checked for membership, and so is each person who shares the cost.
    EXPECT_EQ(refusal(expense(meeting, "par-x", 100, both)), "This person is no longer part of this meeting.");
    EXPECT_EQ(refusal(expense(meeting, ana, 100, {std::vector<std::string>{ana, "par-x"}})),
              "This person is no longer part of this meeting.");
    // This request has both a negative amount and nobody to share it. The refusal names the
    // amount, so the amount is checked first.
    EXPECT_EQ(refusal(expense(meeting, ana, -1, {std::vector<std::string>{}})),
              "An expense amount cannot be negative.");

    // Ana pays for herself and Rui, so Rui owes her and a single transfer settles the meeting.
    const auto added = expense(meeting, ana, 90, both);
    ASSERT_TRUE(added.has_value()) << refusal(added);
    const std::string id = added->meeting.expenses.at(0).id;
    EXPECT_TRUE(id.starts_with("exp-"));
    EXPECT_EQ(added->settlement.transfers.size(), 1u);

    // Corrections: no membership check, same values still recorded, "organiser" without one.
    ASSERT_TRUE(expense(meeting, rui, 90, {std::vector<std::string>{ana, "par-gone"}}, id).has_value());
    ASSERT_TRUE(expense(meeting, rui, 90, {std::vector<std::string>{ana, "par-gone"}}, id).has_value());
    // Joins after two corrections, so the history shows both cases: the earlier entries carry the
    // plain word "organiser" and the third carries this participant's id.
    const std::string organiser = add_person(meeting, "Eu", true);
    ASSERT_TRUE(expense(meeting, rui, 120, both, id).has_value());
    const Expense corrected = meetings().at(0).expenses.at(0);
    // Each correction named Rui as payer, yet Ana remains.
    EXPECT_EQ(corrected.payer_id, ana) << "the payer never changes";
    EXPECT_EQ(corrected.amount_cents, 120);
    // Adding the expense makes no history entry; the three entries come from the three
    // corrections. The last one changed 90 to 120 and therefore keeps 90 as the previous amount.
    ASSERT_EQ(corrected.revisions.size(), 3u);
    EXPECT_EQ(corrected.revisions[0].by_participant_id, "organiser");
    EXPECT_EQ(corrected.revisions[2].by_participant_id, organiser);
    EXPECT_EQ(corrected.revisions[2].previous_amount_cents, 90);
    EXPECT_EQ(refusal(expense(meeting, ana, 1, both, "exp-x")), "This expense no longer exists in this meeting.");

    const auto settled = settle(meeting, rui, rui, 10);
    ASSERT_TRUE(settled.has_value()) << refusal(settled);
    EXPECT_EQ(settled->meeting.settlements.at(0).declaration_note,
              "Declaração manual de quem pagou. O Zelvo não movimenta dinheiro, não contacta bancos e não confirma "
              "pagamentos.");
    // size counts bytes: the note has 111 characters, and its ç and four ã take two bytes each in
    // UTF-8, which gives 116.
    EXPECT_EQ(settled->meeting.settlements.at(0).declaration_note.size(), 116u);
    EXPECT_EQ(refusal(settle(meeting, rui, "par-x", 10)), "This person is no longer part of this meeting.");
}

TEST_F(MeetingTest, AnAmountThatWouldOverflowABalanceIsRefusedBeforeAnythingChanges) {
    const std::string meeting = new_meeting();
    const std::string ana = add_person(meeting, "Ana");
    const std::string rui = add_person(meeting, "Rui");
    // Rui alone shares an expense that Ana paid, so the whole amount is owed to her and the
    // balances stand at the edge of the range.
    ASSERT_TRUE(expense(meeting, ana, largest_cents, {std::vector<std::string>{rui}}).has_value());
    const std::uint64_t revision = current_revision();
    const std::string too_far =
        "This amount would take a balance of this meeting beyond what Zelvo can count. Check the amount.";
    // One more cent owed to Ana would take her balance past the largest 64-bit value.
    EXPECT_EQ(refusal(expense(meeting, ana, 1, {std::vector<std::string>{rui}})), too_far);
    // A negative settlement works backwards and adds to the debt. With debts counted as negative,
    // Rui would land one below the smallest 64-bit value and Ana two above the largest.
    EXPECT_EQ(refusal(settle(meeting, rui, ana, -2)), too_far);
    // The refusals must come before any change, so the revision, the single expense and the empty
    // list of settlements all stay as they were.
    EXPECT_EQ(current_revision(), revision);
    EXPECT_EQ(meetings().at(0).expenses.size(), 1u);
    EXPECT_TRUE(meetings().at(0).settlements.empty());
    // Paying back the exact amount brings both balances to zero without leaving the range, so no
    // transfer remains.
    const auto paid_back = settle(meeting, rui, ana, largest_cents);
    ASSERT_TRUE(paid_back.has_value()) << refusal(paid_back);
    EXPECT_TRUE(paid_back->settlement.transfers.empty());
}

TEST_F(MeetingTest, AFailedWriteLeavesTheMeetingAsStored) {
    const std::string meeting = new_meeting();
    // Set after the meeting is created, so that the failure hits the write of the participant and
    // not the setup.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_EQ(refusal(state.add_participant({.revision = current_revision(),
                                             .meeting_id = meeting,
                                             .display_name = "Ana",
                                             .is_organiser = false,
                                             .now_ms = 1})),
              write_failed);
    // The state's own view must not show Ana either, although the request had passed its checks
    // before the write failed.
    EXPECT_TRUE(detail(meeting).meeting.participants.empty());
    // The next write succeeds and stores one participant. If Ana had lingered in memory, she would
    // have been written along with Rui and the count would be 2.
    add_person(meeting, "Rui");
    EXPECT_EQ(meetings().at(0).participants.size(), 1u);
}

}  // namespace
}  // namespace zelvo::apps::agenda
