// Reminder labels, the timeline of one reminder through sweeps, snoozes and dismissals, the
// ledger's size, and the sweep through the agenda state.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_state_fixture.hpp"
#include "apps/agenda/agenda_reminders.hpp"
#include "apps/agenda/agenda_zones.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::AgendaStateTest;
using testing::refusal;

constexpr CivilDateTime meeting_start{2026, 3, 2, 10, 0};
// The event is kept in UTC, so the naive seconds of its wall-clock start are already its UTC
// instant and no zone offset has to be added.
const std::int64_t start_ms = naive_seconds(meeting_start) * 1000;  // in UTC
constexpr std::int64_t minute_ms = 60'000;

// The title stays as the fixture gives it, which is why the tests expect "Dentista". Id, zone and
// times are replaced so that keys and fire times can be worked out from start_ms.
Event with_reminders(std::vector<Reminder> reminders) {
    Event event = testing::single_event();
    event.id = "evt-r";
    event.zone = ZoneId::Utc;
    event.start = meeting_start;
    event.end = add_minutes(meeting_start, 30);
    event.reminders = std::move(reminders);
    return event;
}

// The window stays one day wide on each side of the start whatever now_ms is, so between sweeps
// just the lateness changes, not whether the occurrence is found.
SweepRequest sweep_at(std::int64_t now_ms) {
    return {.now_ms = now_ms, .window_start_utc_ms = start_ms - 86'400'000, .window_end_utc_ms = start_ms + 86'400'000};
}

TEST(AgendaReminders, LabelsNameTheOffset) {
    // 1440 and 2880 are whole days and read as days, 60 and 120 as hours. 1500 is exactly 25 hours
    // and still reads in minutes, like 90 and 1439, which are not whole hours.
    const std::pair<std::uint32_t, std::string> labels[] = {
        {0, "At the appointment time"}, {1, "1 minute before"},        {45, "45 minutes before"},
        {60, "1 hour before"},          {90, "90 minutes before"},     {120, "2 hours before"},
        {1440, "1 day before"},         {1500, "1500 minutes before"}, {2880, "2 days before"},
        {1439, "1439 minutes before"},
    };
    for (const auto& [minutes, label] : labels) EXPECT_EQ(reminder_label(minutes), label) << minutes;
}

// One reminder 15 minutes before, swept at several times on a fresh ledger each.
TEST(AgendaReminders, DueUpToTwoHoursLateThenMissed) {
    const Event event = with_reminders({{15}});
    // Fifteen minutes before 10:00, so 09:45 UTC.
    const std::int64_t fire = start_ms - 15 * minute_ms;
    struct Case {
        std::int64_t now;
        std::size_t due;
        std::size_t missed;
    };
    // Both edges are checked to the millisecond: the firing is due from its own instant, is still
    // due exactly two hours (7'200'000 ms) late, and one millisecond later counts as missed.
    const Case cases[] = {{fire - 1, 0, 0}, {fire, 1, 0}, {fire + 7'200'000, 1, 0}, {fire + 7'200'001, 0, 1}};
    for (const Case& c : cases) {
        // The ledger passed in is empty each time, since a record left by an earlier case would
        // keep the firing from being reported again.
        const SweepOutcome outcome = sweep_reminders(std::vector{event}, {}, sweep_at(c.now));
        EXPECT_EQ(outcome.sweep.due.size(), c.due) << c.now - fire;
        EXPECT_EQ(outcome.sweep.missed.size(), c.missed) << c.now - fire;
        EXPECT_EQ(outcome.wrote, c.due + c.missed > 0);
        // A missed firing is recorded just as a due one is, so it too leaves one entry.
        EXPECT_EQ(outcome.ledger.size(), c.due + c.missed);
    }
    const SweepOutcome due = sweep_reminders(std::vector{event}, {}, sweep_at(fire + 5));
    const DueReminder& reminder = due.sweep.due.at(0);
    EXPECT_EQ(reminder.key, (ReminderKey{"evt-r", start_ms, 15}));
    EXPECT_EQ(reminder.title, "Dentista");
    EXPECT_EQ(reminder.occurrence_local, "2026-03-02T10:00");
    EXPECT_EQ(reminder.fire_at_ms, fire);
    EXPECT_EQ(reminder.late_by_ms, 5);
    EXPECT_EQ(reminder.description, "15 minutes before");
    // The record carries the time of the sweep, fire + 5, not the time at which the reminder
    // should have fired.
    EXPECT_EQ(due.ledger.at(0), (DeliveryRecord{reminder.key, DeliveryState::Delivered, fire + 5, std::nullopt}));

    const SweepOutcome missed = sweep_reminders(std::vector{event}, {}, sweep_at(fire + 7'200'001));
    // The sentence names the start of the appointment, 10:00, not the fire time of 09:45.
    EXPECT_EQ(missed.sweep.missed.at(0).sentence,
              "This reminder was scheduled for 03/02/2026, 10:00 and Zelvo was not running at that time. It was not "
              "shown in time.");
    EXPECT_EQ(missed.ledger.at(0).state, DeliveryState::Missed);

    // Reported once: the next sweep over the same window reports nothing and writes nothing.
    const SweepOutcome again = sweep_reminders(std::vector{event}, due.ledger, sweep_at(fire + 10));
    EXPECT_TRUE(again.sweep.due.empty());
    EXPECT_FALSE(again.wrote);
}

// What waits for the person's answer after one reminder's firing was recorded in each way.
TEST(AgendaReminders, WaitingAreTheReportedFiringsNotYetAnswered) {
    const Event event = with_reminders({{15}});
    const ReminderKey key{"evt-r", start_ms, 15};
    const std::int64_t fire = start_ms - 15 * minute_ms;
    struct Case {
        const char* what;
        ReminderLedger ledger;
        std::size_t due;
        std::size_t missed;
    };
    // Nothing waits before a sweep has recorded the firing, even though its time passed three
    // minutes ago. After that the state picks the list, and a snooze still running or a dismissal
    // empties both. The last case differs by one millisecond in the occurrence, which makes it
    // another key.
    const Case cases[] = {
        {"not reported yet", {}, 0, 0},
        {"reported due", {{key, DeliveryState::Delivered, fire, std::nullopt}}, 1, 0},
        {"found too late", {{key, DeliveryState::Missed, fire, std::nullopt}}, 0, 1},
        {"snoozed", {{key, DeliveryState::Delivered, fire, fire + 10 * minute_ms}}, 0, 0},
        {"dismissed", {{key, DeliveryState::Dismissed, fire, std::nullopt}}, 0, 0},
        {"of another occurrence", {{{"evt-r", start_ms + 1, 15}, DeliveryState::Delivered, fire, std::nullopt}}, 0, 0},
    };
    for (const Case& c : cases) {
        const ReminderSweep waiting = waiting_reminders(std::vector{event}, c.ledger, sweep_at(fire + 3 * minute_ms));
        EXPECT_EQ(waiting.due.size(), c.due) << c.what;
        EXPECT_EQ(waiting.missed.size(), c.missed) << c.what;
    }
    const ReminderSweep due = waiting_reminders(std::vector{event}, cases[1].ledger, sweep_at(fire + 3 * minute_ms));
    EXPECT_EQ(due.due.at(0).key, key);
    // Lateness is measured from the fire time to the time of asking, so it grows while the
    // reminder waits.
    EXPECT_EQ(due.due.at(0).late_by_ms, 3 * minute_ms);
    EXPECT_EQ(due.due.at(0).description, "15 minutes before");
}

TEST(AgendaReminders, ASnoozeMovesTheFireTime) {
    const Event event = with_reminders({{0}});
    const ReminderKey key{"evt-r", start_ms, 0};
    ReminderLedger ledger = sweep_reminders(std::vector{event}, {}, sweep_at(start_ms)).ledger;
    ASSERT_TRUE(snooze_reminder(ledger, key, start_ms, 10).has_value());
    const std::int64_t until = start_ms + 10 * minute_ms;
    // A snooze keeps the record and its Delivered state and just sets the time until which it is
    // quiet.
    EXPECT_EQ(ledger, (ReminderLedger{{key, DeliveryState::Delivered, start_ms, until}}));

    EXPECT_FALSE(sweep_reminders(std::vector{event}, ledger, sweep_at(until - 1)).wrote);
    const SweepOutcome again = sweep_reminders(std::vector{event}, ledger, sweep_at(until));
    ASSERT_EQ(again.sweep.due.size(), 1u);
    EXPECT_EQ(again.sweep.due[0].fire_at_ms, until);
    EXPECT_EQ(again.ledger.at(0).snoozed_until_ms, std::nullopt);  // reported again: the snooze ends
    // The two hours of grace start again at the end of the snooze. The sweep above returned its
    // changes in its own outcome, so the ledger here still holds the snooze.
    EXPECT_EQ(sweep_reminders(std::vector{event}, ledger, sweep_at(until + 7'200'001)).sweep.missed.size(), 1u);

    for (const std::uint32_t refused : {0u, 1441u}) {
        // Each refused length, one minute outside the range of 1 to 1440, works on a copy, so the
        // comparison shows that a refusal leaves the ledger as it was.
        ReminderLedger unchanged = ledger;
        EXPECT_EQ(testing::text_of(snooze_reminder(unchanged, key, start_ms, refused).error()),
                  "You can snooze a reminder between 1 minute and 24 hours.");
        EXPECT_EQ(unchanged, ledger);
    }
    // A dismissal before the fire time keeps it from ever firing.
    ReminderLedger dismissed;
    record_delivery(dismissed, key, DeliveryState::Dismissed, start_ms - 3 * 3'600'000);
    EXPECT_FALSE(sweep_reminders(std::vector{event}, dismissed, sweep_at(start_ms)).wrote);
}

TEST(AgendaReminders, OrderedByFireTimeAndCappedPerAppointment) {
    // Swept at 10:00, the 60-minute reminder fired at 09:00 and the two others at 09:55, and all
    // are within the two hours.
    Event event = with_reminders({{5}, {60}, {5}});
    const SweepOutcome outcome = sweep_reminders(std::vector{event}, {}, sweep_at(start_ms));
    std::vector<std::uint32_t> order;
    for (const DueReminder& due : outcome.sweep.due) order.push_back(due.key.minutes_before);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{60, 5, 5}));
    // Both 5-minute reminders are reported, but they share event, occurrence and offset, and so
    // one key and one record.
    EXPECT_EQ(outcome.ledger.size(), 2u);  // one record per key

    Event often = with_reminders({{0}});
    often.recurrence = Recurrence{Frequency::Daily, 1, {std::monostate{}}, {}};
    // About 2000 daily starts fall in this window, nearly all more than two hours old, so without
    // the cap the missed list would be about twice as long.
    const std::int64_t late = start_ms + 2000LL * 86'400'000;
    const SweepOutcome capped = sweep_reminders(
        std::vector{often}, {}, {.now_ms = late, .window_start_utc_ms = start_ms, .window_end_utc_ms = late});
    EXPECT_EQ(capped.sweep.missed.size(), 1000u);
    EXPECT_TRUE(sweep_reminders(std::vector{testing::single_event()}, {}, sweep_at(start_ms)).sweep.due.empty());
}

TEST(AgendaReminders, TheLedgerKeepsTheMostRecentlyWritten) {
    ReminderLedger ledger;
    // Record 0 is written at 10 and the others at 5, 6 or 7 by i % 3, so the oldest, at 5, are 3,
    // 6, 9 and so on.
    for (std::int64_t i = 0; i < 5000; ++i)
        record_delivery(ledger, {"e", i, 0}, DeliveryState::Delivered, i == 0 ? 10 : 5 + (i % 3));
    ASSERT_EQ(ledger.size(), 5000u);
    EXPECT_EQ(ledger.front().key.occurrence_utc_ms, 0);                  // appended order while within the size
    record_delivery(ledger, {"e", 0, 0}, DeliveryState::Dismissed, 11);  // replaces, no pruning
    EXPECT_EQ(ledger.size(), 5000u);
    // The replaced record moves from the front to the end.
    EXPECT_EQ(ledger.back().state, DeliveryState::Dismissed);

    record_delivery(ledger, {"e", 9000, 0}, DeliveryState::Delivered, 12);  // the 5001st
    ASSERT_EQ(ledger.size(), 5000u);
    // Passing 5000 sorts the ledger by time and drops the oldest. Records with equal times keep
    // their order, so 3 goes first and 6 becomes the front.
    EXPECT_EQ(ledger.front().key.occurrence_utc_ms, 6);  // the first of the next-oldest (at 5)
    EXPECT_TRUE(std::ranges::is_sorted(ledger, {}, &DeliveryRecord::at_ms));
    EXPECT_EQ(ledger.back().key.occurrence_utc_ms, 9000);
    EXPECT_EQ(std::ranges::count(ledger, 3, [](const DeliveryRecord& r) { return r.key.occurrence_utc_ms; }), 0);
}

TEST_F(AgendaStateTest, SweepsRecordWithoutMovingTheRevisionAndAFailedSaveReportsAgain) {
    plant("events", {to_record_value(with_reminders({{15}}))});
    open();
    // Ten minutes before the start is five minutes after the fire time, so the reminder is due.
    const std::int64_t now = start_ms - 10 * minute_ms;
    // An empty window gets the same refusal as one that is too long.
    EXPECT_EQ(refusal(state.sweep_reminders({.now_ms = now, .window_start_utc_ms = 5, .window_end_utc_ms = 5})),
              "The requested period is too long. Choose a shorter interval.");
    // 95'040'000'000 ms is exactly 1100 days, and this window is one millisecond longer.
    EXPECT_EQ(
        refusal(state.sweep_reminders({.now_ms = now, .window_start_utc_ms = 0, .window_end_utc_ms = 95'040'000'001})),
        "The requested period is too long. Choose a shorter interval.");

    // The fault hits one write only, so the same sweep repeated right after can succeed.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_EQ(refusal(state.sweep_reminders(sweep_at(now))), "Could not save records. No previous changes were made.");
    const auto swept = state.sweep_reminders(sweep_at(now));  // not lost with the failed save
    ASSERT_TRUE(swept.has_value()) << refusal(swept);
    EXPECT_EQ(swept->due.size(), 1u);
    EXPECT_EQ(stored("reminder-ledger").size(), 1u);
    // Reported once, it stays listed until answered, with nothing written again; and after the
    // agenda is loaded again, as at the next start.
    const auto waiting = stored("reminder-ledger");
    // Unlike the free sweep_reminders, which reports a firing once, the sweep through the state
    // also lists what still waits for an answer.
    EXPECT_EQ(state.sweep_reminders(sweep_at(now + minute_ms))->due.size(), 1u);
    open();
    const auto reloaded = state.sweep_reminders(sweep_at(now + 2 * minute_ms));
    ASSERT_TRUE(reloaded.has_value()) << refusal(reloaded);
    ASSERT_EQ(reloaded->due.size(), 1u);
    EXPECT_EQ(reloaded->due[0].title, swept->due[0].title);
    // Five minutes late at now, plus the two that have passed since.
    EXPECT_EQ(reloaded->due[0].late_by_ms, 7 * minute_ms);
    EXPECT_EQ(stored("reminder-ledger"), waiting);
    EXPECT_EQ(current_revision(), 1u);

    const ReminderKey key = swept->due[0].key;
    EXPECT_EQ(refusal(state.answer_reminder({.key = key, .now_ms = now, .snooze_minutes = 1441})),
              "You can snooze a reminder between 1 minute and 24 hours.");
    // The answer returns what still waits, which is nothing once the only reminder is snoozed.
    const auto snoozed = state.answer_reminder({.key = key, .now_ms = now, .snooze_minutes = 5});
    ASSERT_TRUE(snoozed.has_value()) << refusal(snoozed);
    EXPECT_TRUE(snoozed->due.empty() && snoozed->missed.empty());
    EXPECT_TRUE(state.sweep_reminders(sweep_at(now + 5 * minute_ms - 1))->due.empty());
    EXPECT_EQ(state.sweep_reminders(sweep_at(now + 5 * minute_ms))->due.size(), 1u);
    // An answer without snooze minutes is a dismissal.
    ASSERT_TRUE(state.answer_reminder({.key = key, .now_ms = now, .snooze_minutes = std::nullopt}));
    EXPECT_EQ(read_record_value<DeliveryRecord>(stored("reminder-ledger").at(0))->state, DeliveryState::Dismissed);
    EXPECT_TRUE(state.sweep_reminders(sweep_at(now + 6 * minute_ms))->due.empty());
    // Answers, like sweeps, change the ledger but leave the revision where it was.
    EXPECT_EQ(current_revision(), 1u);
}

}  // namespace
}  // namespace zelvo::apps::agenda
