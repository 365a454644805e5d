/*
 * Works out which appointment reminders to show and keeps the ledger of those already reported.
 * Both public queries go through find_firings, which expands each event over the request's window,
 * computes a fire time per reminder, looks up the ledger record with the same key and lets a
 * callback place the firing as due, missed or unlisted. sweep_reminders lists firings without a
 * record or with an expired snooze and records them; waiting_reminders lists firings that already
 * have a record and writes nothing. No state is held between calls, so the ledger returned by one
 * sweep has to be passed to the next, or the same firings are reported again.
 */
#include "apps/agenda/agenda_reminders.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <tuple>

#include "apps/agenda/agenda_occurrences.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {
namespace {

constexpr std::int64_t ms_per_minute = 60'000;
constexpr std::uint32_t minutes_per_hour = 60;
constexpr std::uint32_t minutes_per_day = 1440;

// Stops at the nearest limit instead of overflowing. A sum can only overflow when both operands
// have the same sign, so the sign of b tells which limit was crossed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

// Here the test on b is the other way round from saturating_add: taking away a positive b can only
// pass the minimum, taking away a negative one only the maximum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return difference;
}

// Keys ordered for lookups; the order itself means nothing.
using KeyOrder = std::tuple<std::int64_t, std::uint32_t, std::string_view>;
// The tuple views the key's event id without copying it, so the key must outlive the tuple and
// stay unmoved while a map or set holds it.
KeyOrder order_of(const ReminderKey& key) { return {key.occurrence_utc_ms, key.minutes_before, key.event_id}; }

// Keeps the most recently written records: oldest first, equal times in their order.
void prune(ReminderLedger& ledger) {
    if (ledger.size() <= max_ledger_records) return;
    // Sorting happens only above the limit; below it the ledger stays in the order of writing.
    // With 5003 records the three with the lowest at_ms are dropped, and among equal times the
    // earlier written go first.
    std::ranges::stable_sort(ledger, {}, &DeliveryRecord::at_ms);
    ledger.erase(ledger.begin(), ledger.end() - static_cast<std::ptrdiff_t>(max_ledger_records));
}

std::string count_text(std::string_view key, std::uint32_t count) {
    return render(Message::key(std::string(key), {{"count", std::to_string(count)}}));
}

struct Found {
    ReminderKey key;
    // Points into Firings::expansions, so a Found is usable only as long as the Firings that holds
    // it.
    const OccurrenceView* occurrence;
    std::int64_t fire_at_ms;
};

}  // namespace

// Singular forms are tested first, then whole hours below a day, then whole days; the rest is told
// in minutes. So 120 gives 2 hours and 2880 gives 2 days, while 90 stays 90 minutes and 1500,
// though 25 whole hours, stays 1500 minutes.
std::string reminder_label(std::uint32_t minutes_before) {
    const std::uint32_t m = minutes_before;
    if (m == 0) return render(Message::key("backend.agenda.model.atAppointmentTime"));
    if (m == 1) return render(Message::key("backend.text.agendaModel.n1MinutoAntes"));
    if (m == minutes_per_hour) return render(Message::key("backend.text.agendaModel.n1HoraAntes"));
    if (m == minutes_per_day) return render(Message::key("backend.text.agendaModel.n1DiaAntes"));
    if (m > minutes_per_hour && m < minutes_per_day && m % minutes_per_hour == 0)
        return count_text("backend.agenda.model.hoursBefore", m / minutes_per_hour);
    if (m > minutes_per_day && m % minutes_per_day == 0)
        return count_text("backend.agenda.model.daysBefore", m / minutes_per_day);
    return count_text("backend.agenda.model.minutesBefore", m);
}

void record_delivery(ReminderLedger& ledger, const ReminderKey& key, DeliveryState state, std::int64_t at_ms) {
    record_deliveries(ledger, std::span(&key, 1), state, at_ms);
}

// `keys` must not refer to records inside `ledger`, because the erase and the appends below move
// them while the set still views their event ids.
void record_deliveries(ReminderLedger& ledger, std::span<const ReminderKey> keys, DeliveryState state,
                       std::int64_t at_ms) {
    if (keys.empty()) return;
    // A key written twice keeps the place of its last write.
    std::set<KeyOrder> written;
    std::vector<const ReminderKey*> last_writes;
    // Going backwards, the first sight of a key is its last write. Keys A, B, A give last_writes
    // A, B, and the second reversed walk appends B, then A.
    for (const ReminderKey& key : std::views::reverse(keys))
        if (written.insert(order_of(key)).second) last_writes.push_back(&key);
    // Old records go before the new ones are added, which keeps one record per key and also drops
    // any snooze time the old record held.
    std::erase_if(ledger, [&written](const DeliveryRecord& record) { return written.contains(order_of(record.key)); });
    for (const ReminderKey* key : std::views::reverse(last_writes))
        ledger.push_back({.key = *key, .state = state, .at_ms = at_ms, .snoozed_until_ms = std::nullopt});
    prune(ledger);
}

std::expected<void, AgendaError> snooze_reminder(ReminderLedger& ledger, const ReminderKey& key, std::int64_t now_ms,
                                                 std::uint32_t minutes) {
    // The refusal text gives the limit in hours: 1440 / 60 = 24.
    if (minutes < 1 || minutes > max_snooze_minutes)
        return std::unexpected(
            AgendaError::text(AgendaError::Code::ReminderText,
                              Message::key("backend.agenda.reminders.youCanSnoozeReminder",
                                           {{"limit", std::to_string(max_snooze_minutes / minutes_per_hour)}})));
    record_delivery(ledger, key, DeliveryState::Delivered, now_ms);
    // Counted from now, not from the original fire time: 10 minutes add 600,000 ms to now_ms.
    ledger.back().snoozed_until_ms = saturating_add(now_ms, std::int64_t{minutes} * ms_per_minute);
    return {};
}

namespace {

enum class Kind { Due, Missed };

// Where a firing goes, and when it fired; none: it is not listed.
struct Placed {
    Kind kind;
    std::int64_t fire_at_ms;
};

// The record first written for a key, if any.
using FirstRecords = std::map<KeyOrder, const DeliveryRecord*>;

// The firings of the appointments' occurrences in the request's window that `place` lists,
// each list by fire time (equal times in the appointments' and occurrences' order).
struct Firings {
    std::vector<OccurrenceExpansion> expansions;  // the found firings point into these
    std::vector<Found> due;
    std::vector<Found> missed;
};

// `place` receives the key's record, or null if there is none, and the scheduled fire time; it
// returns the list and the fire time to show, or none to leave the firing out.
template <typename Place>
Firings find_firings(std::span<const Event> events, const ReminderLedger& ledger, const SweepRequest& request,
                     Place place) {
    FirstRecords first_records;
    // emplace leaves an existing entry alone, so if a ledger holds a key twice, the earlier record
    // counts.
    for (const DeliveryRecord& record : ledger) first_records.emplace(order_of(record.key), &record);
    Firings firings;
    // At most one expansion is added per event, so the vector never reallocates while pointers
    // into it are collected. Returning Firings by move keeps the same buffer, and the pointers
    // with it.
    firings.expansions.reserve(events.size());
    for (const Event& event : events) {
        if (event.reminders.empty()) continue;
        // The window goes to the expansion alone; fire times are not compared with it, so a
        // reminder may fire before the window starts.
        firings.expansions.push_back(expand_occurrences(event, request.window_start_utc_ms, request.window_end_utc_ms,
                                                        sweep_occurrences_per_event));
        for (const OccurrenceView& occurrence : firings.expansions.back().occurrences) {
            for (const Reminder& reminder : event.reminders) {
                // The key holds the occurrence's start, not the fire time. A snooze therefore
                // keeps the key, while an appointment moved to another time gets new keys and is
                // reported afresh.
                ReminderKey key{event.id, occurrence.start_utc_ms, reminder.minutes_before};
                const std::int64_t scheduled =
                    saturating_sub(occurrence.start_utc_ms, std::int64_t{reminder.minutes_before} * ms_per_minute);
                const auto found = first_records.find(order_of(key));
                const std::optional<Placed> placed =
                    place(found == first_records.end() ? nullptr : found->second, scheduled);
                if (!placed) continue;
                (placed->kind == Kind::Missed ? firings.missed : firings.due)
                    .push_back({std::move(key), &occurrence, placed->fire_at_ms});
            }
        }
    }
    std::ranges::stable_sort(firings.due, {}, &Found::fire_at_ms);
    std::ranges::stable_sort(firings.missed, {}, &Found::fire_at_ms);
    return firings;
}

// late_by_ms counts from the listed fire time, which is the snooze's end for a snoozed firing, and
// is 0 if that time is still ahead. The description comes from the key and so still names the
// original offset.
ReminderSweep sweep_of(const Firings& firings, std::int64_t now_ms) {
    ReminderSweep sweep;
    for (const Found& found : firings.due) {
        const OccurrenceView& occurrence = *found.occurrence;
        sweep.due.push_back({.key = found.key,
                             .title = occurrence.title,
                             .occurrence_local = civil_text(occurrence.start),
                             .zone = occurrence.zone,
                             .fire_at_ms = found.fire_at_ms,
                             .late_by_ms = std::max<std::int64_t>(0, saturating_sub(now_ms, found.fire_at_ms)),
                             .description = reminder_label(found.key.minutes_before)});
    }
    for (const Found& found : firings.missed) {
        const CivilDateTime& start = found.occurrence->start;
        sweep.missed.push_back({.key = found.key,
                                .title = found.occurrence->title,
                                .occurrence_local = civil_text(start),
                                .fire_at_ms = found.fire_at_ms,
                                .sentence = render(Message::key("backend.agenda.reminders.thisReminderWasScheduled",
                                                                {{"start", civil_in_locale(start)}}))});
    }
    return sweep;
}

std::vector<ReminderKey> keys_of(std::span<const Found> found) {
    std::vector<ReminderKey> keys;
    keys.reserve(found.size());
    for (const Found& each : found) keys.push_back(each.key);
    return keys;
}

}  // namespace

SweepOutcome sweep_reminders(std::span<const Event> events, const ReminderLedger& ledger, const SweepRequest& request) {
    const Firings firings = find_firings(
        events, ledger, request, [&](const DeliveryRecord* record, std::int64_t fire_at_ms) -> std::optional<Placed> {
            if (record) {
                if (!record->snoozed_until_ms) return std::nullopt;  // already handled
                // An expired snooze replaces the scheduled time, so lateness is measured from the
                // snooze's end.
                fire_at_ms = *record->snoozed_until_ms;
            }
            if (request.now_ms < fire_at_ms) return std::nullopt;  // not yet due
            // At exactly 7,200,000 ms late the reminder is still due; one millisecond more makes
            // it missed.
            const bool late = saturating_sub(request.now_ms, fire_at_ms) > max_reminder_lateness_ms;
            return Placed{late ? Kind::Missed : Kind::Due, fire_at_ms};
        });
    SweepOutcome outcome{.sweep = sweep_of(firings, request.now_ms), .ledger = {}, .wrote = false};
    outcome.wrote = !firings.due.empty() || !firings.missed.empty();
    // The ledger is copied only when there is something to write. Otherwise outcome.ledger stays
    // empty, so a caller may take it over only if wrote is true.
    if (outcome.wrote) {
        outcome.ledger = ledger;
        record_deliveries(outcome.ledger, keys_of(firings.due), DeliveryState::Delivered, request.now_ms);
        record_deliveries(outcome.ledger, keys_of(firings.missed), DeliveryState::Missed, request.now_ms);
    }
    return outcome;
}

ReminderSweep waiting_reminders(std::span<const Event> events, const ReminderLedger& ledger,
                                const SweepRequest& request) {
    const Firings firings = find_firings(
        events, ledger, request, [](const DeliveryRecord* record, std::int64_t fire_at_ms) -> std::optional<Placed> {
            // A snoozed firing is left to sweep_reminders, which reports it again once the snooze
            // ends and writes a record without a snooze; from then on it is listed here.
            if (!record || record->snoozed_until_ms || record->state == DeliveryState::Dismissed) return std::nullopt;
            // The list follows the recorded state, not the present lateness, so a reminder
            // reported in time stays due however long it waits. The fire time shown is the
            // scheduled one, even after a snooze.
            return Placed{record->state == DeliveryState::Missed ? Kind::Missed : Kind::Due, fire_at_ms};
        });
    return sweep_of(firings, request.now_ms);
}

}  // namespace zelvo::apps::agenda
