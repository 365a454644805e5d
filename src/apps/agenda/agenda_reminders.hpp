#pragma once
// Reminders while the hub runs: the labels of reminder offsets, the ledger that remembers
// which firings were reported (one record per key, at most 5000, the most recently written
// kept), the sweep that finds the reminders due now and those found too late, and the firings
// reported that wait for the person's answer.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_error.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_requests.hpp"

namespace zelvo::apps::agenda {

inline constexpr std::int64_t max_reminder_lateness_ms = 7'200'000;  // still due at exactly this
inline constexpr std::size_t max_ledger_records = 5000;
inline constexpr std::uint32_t max_snooze_minutes = 1440;
inline constexpr std::uint64_t sweep_occurrences_per_event = 1000;

// "At the appointment time", "45 minutes before", "2 hours before", "1 day before", ...
[[nodiscard]] std::string reminder_label(std::uint32_t minutes_before);

using ReminderLedger = std::vector<DeliveryRecord>;

// Writes one record for `key`, replacing any earlier one, then prunes.
void record_delivery(ReminderLedger& ledger, const ReminderKey& key, DeliveryState state, std::int64_t at_ms);
// The same for several keys written at one time, in their order, in one pass.
void record_deliveries(ReminderLedger& ledger, std::span<const ReminderKey> keys, DeliveryState state,
                       std::int64_t at_ms);
// Marks the firing delivered and due again `minutes` after `now_ms`; refuses minutes outside
// 1..1440 with the ledger untouched.
[[nodiscard]] std::expected<void, AgendaError> snooze_reminder(ReminderLedger& ledger, const ReminderKey& key,
                                                               std::int64_t now_ms, std::uint32_t minutes);

struct SweepOutcome {
    ReminderSweep sweep;
    ReminderLedger ledger;  // the ledger with the sweep's records written
    bool wrote = false;     // false: nothing due or missed, the ledger is unchanged
};

// The reminders of `events` due or missed at the request's time in its (checked) window.
[[nodiscard]] SweepOutcome sweep_reminders(std::span<const Event> events, const ReminderLedger& ledger,
                                           const SweepRequest& request);
// The firings of the window reported earlier and not answered since (neither snoozed nor
// dismissed): those reported due as due, those found too late as missed. Nothing is written.
[[nodiscard]] ReminderSweep waiting_reminders(std::span<const Event> events, const ReminderLedger& ledger,
                                              const SweepRequest& request);

}  // namespace zelvo::apps::agenda
