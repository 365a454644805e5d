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

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return difference;
}

// Keys ordered for lookups; the order itself means nothing.
using KeyOrder = std::tuple<std::int64_t, std::uint32_t, std::string_view>;
KeyOrder order_of(const ReminderKey& key) { return {key.occurrence_utc_ms, key.minutes_before, key.event_id}; }

// Keeps the most recently written records: oldest first, equal times in their order.
void prune(ReminderLedger& ledger) {
    if (ledger.size() <= max_ledger_records) return;
    std::ranges::stable_sort(ledger, {}, &DeliveryRecord::at_ms);
    ledger.erase(ledger.begin(), ledger.end() - static_cast<std::ptrdiff_t>(max_ledger_records));
}

std::string count_text(std::string_view key, std::uint32_t count) {
    return render(Message::key(std::string(key), {{"count", std::to_string(count)}}));
}

struct Found {
    ReminderKey key;
    const OccurrenceView* occurrence;
    std::int64_t fire_at_ms;
};

}  // namespace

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

void record_deliveries(ReminderLedger& ledger, std::span<const ReminderKey> keys, DeliveryState state,
                       std::int64_t at_ms) {
    if (keys.empty()) return;
    // A key written twice keeps the place of its last write.
    std::set<KeyOrder> written;
    std::vector<const ReminderKey*> last_writes;
    for (const ReminderKey& key : std::views::reverse(keys))
        if (written.insert(order_of(key)).second) last_writes.push_back(&key);
    std::erase_if(ledger, [&written](const DeliveryRecord& record) { return written.contains(order_of(record.key)); });
    for (const ReminderKey* key : std::views::reverse(last_writes))
        ledger.push_back({.key = *key, .state = state, .at_ms = at_ms, .snoozed_until_ms = std::nullopt});
    prune(ledger);
}

std::expected<void, AgendaError> snooze_reminder(ReminderLedger& ledger, const ReminderKey& key, std::int64_t now_ms,
                                                 std::uint32_t minutes) {
    if (minutes < 1 || minutes > max_snooze_minutes)
        return std::unexpected(
            AgendaError::text(AgendaError::Code::ReminderText,
                              Message::key("backend.agenda.reminders.youCanSnoozeReminder",
                                           {{"limit", std::to_string(max_snooze_minutes / minutes_per_hour)}})));
    record_delivery(ledger, key, DeliveryState::Delivered, now_ms);
    ledger.back().snoozed_until_ms = saturating_add(now_ms, std::int64_t{minutes} * ms_per_minute);
    return {};
}

SweepOutcome sweep_reminders(std::span<const Event> events, const ReminderLedger& ledger, const SweepRequest& request) {
    std::map<KeyOrder, const DeliveryRecord*> first_records;
    for (const DeliveryRecord& record : ledger) first_records.emplace(order_of(record.key), &record);

    std::vector<OccurrenceExpansion> expansions;  // the found reminders point into these
    expansions.reserve(events.size());
    std::vector<Found> due;
    std::vector<Found> missed;
    for (const Event& event : events) {
        if (event.reminders.empty()) continue;
        expansions.push_back(expand_occurrences(event, request.window_start_utc_ms, request.window_end_utc_ms,
                                                sweep_occurrences_per_event));
        for (const OccurrenceView& occurrence : expansions.back().occurrences) {
            for (const Reminder& reminder : event.reminders) {
                ReminderKey key{event.id, occurrence.start_utc_ms, reminder.minutes_before};
                std::int64_t fire_at_ms =
                    saturating_sub(occurrence.start_utc_ms, std::int64_t{reminder.minutes_before} * ms_per_minute);
                if (const auto found = first_records.find(order_of(key)); found != first_records.end()) {
                    if (!found->second->snoozed_until_ms) continue;  // already handled
                    fire_at_ms = *found->second->snoozed_until_ms;
                }
                if (request.now_ms < fire_at_ms) continue;
                const bool late = saturating_sub(request.now_ms, fire_at_ms) > max_reminder_lateness_ms;
                (late ? missed : due).push_back({std::move(key), &occurrence, fire_at_ms});
            }
        }
    }
    std::ranges::stable_sort(due, {}, &Found::fire_at_ms);
    std::ranges::stable_sort(missed, {}, &Found::fire_at_ms);

    SweepOutcome outcome;
    for (const Found& found : due) {
        const OccurrenceView& occurrence = *found.occurrence;
        outcome.sweep.due.push_back({.key = found.key,
                                     .title = occurrence.title,
                                     .occurrence_local = civil_text(occurrence.start),
                                     .zone = occurrence.zone,
                                     .fire_at_ms = found.fire_at_ms,
                                     .late_by_ms = request.now_ms - found.fire_at_ms,
                                     .description = reminder_label(found.key.minutes_before)});
    }
    for (const Found& found : missed) {
        const CivilDateTime& start = found.occurrence->start;
        outcome.sweep.missed.push_back(
            {.key = found.key,
             .title = found.occurrence->title,
             .occurrence_local = civil_text(start),
             .fire_at_ms = found.fire_at_ms,
             .sentence = render(Message::key("backend.agenda.reminders.thisReminderWasScheduled",
                                             {{"start", civil_in_locale(start)}}))});
    }
    outcome.wrote = !due.empty() || !missed.empty();
    if (outcome.wrote) {
        outcome.ledger = ledger;
        std::vector<ReminderKey> keys;
        for (const Found& found : due) keys.push_back(found.key);
        record_deliveries(outcome.ledger, keys, DeliveryState::Delivered, request.now_ms);
        keys.clear();
        for (const Found& found : missed) keys.push_back(found.key);
        record_deliveries(outcome.ledger, keys, DeliveryState::Missed, request.now_ms);
    }
    return outcome;
}

}  // namespace zelvo::apps::agenda
