#pragma once
// The agenda's stored records: appointments ("events"), meetings ("meetings"), the reminder
// ledger ("reminder-ledger") and the preferences ("preferences"), with the values they share
// (civil date-times, zones, repetition, reminders, expenses and their splits).
//
// Reading, for records and requests alike: an object, or the array of the field values in
// declared order (fields that are optional or have a default may be left off its end; a short
// array names the index of the first missing required field, "invalid length 4, expected
// struct CivilDateTime with 5 elements"); any other value is "invalid type: ..., expected
// struct Event". An object's keys are read in the order they come (the record store hands
// back stored objects with their keys sorted; requests are sorted before reading, see
// agenda_requests.hpp), a key the record does not declare is refused with the list of its
// keys, and after the keys the first required field in declared order that did not appear is
// "missing field `x`". Optional fields read null as absent; lists and flags with a default
// refuse null. Enumerations are a name or the one-member object {"name": null}. Integers have
// their widths ("invalid value: integer `-1`, expected u64"). The two tagged values,
// RecurrenceEnd and Split, are {"kind", "value"} objects that skip any other key, or
// [kind, value] arrays.
//
// Writing for the store: a JSON value whose objects list their keys in ascending byte order,
// absent optional fields left out, lists always written.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "apps/shared/record_json.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::agenda {

using record_fields::omitted_when_absent;
using record_fields::with_default;

// ---- time values ----

// A wall-clock date and time without zone or seconds; readers check no calendar rule.
struct CivilDateTime {
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

constexpr auto json_record(json::For<CivilDateTime>) {
    using json::field;
    return json::record("CivilDateTime", field("year", &CivilDateTime::year), field("month", &CivilDateTime::month),
                        field("day", &CivilDateTime::day), field("hour", &CivilDateTime::hour),
                        field("minute", &CivilDateTime::minute))
        .with(json::ArrayForm::Accept);
}

enum class ZoneId : std::uint8_t { Utc, EuropeLisbon, EuropeBerlin, AmericaNewYork, AustraliaSydney, AsiaTokyo };

constexpr auto json_enum(json::For<ZoneId>) {
    return json::enum_names<ZoneId>({{ZoneId::Utc, "UTC"},
                                     {ZoneId::EuropeLisbon, "Europe/Lisbon"},
                                     {ZoneId::EuropeBerlin, "Europe/Berlin"},
                                     {ZoneId::AmericaNewYork, "America/New_York"},
                                     {ZoneId::AustraliaSydney, "Australia/Sydney"},
                                     {ZoneId::AsiaTokyo, "Asia/Tokyo"}});
}

// Which part of a repeating appointment an edit or a deletion applies to; only read.
enum class SeriesEditScope : std::uint8_t { ThisOccurrence, WholeSeries, WholeSeriesKeepingExceptions };

constexpr auto json_enum(json::For<SeriesEditScope>) {
    return json::enum_names<SeriesEditScope>(
        {{SeriesEditScope::ThisOccurrence, "this_occurrence"},
         {SeriesEditScope::WholeSeries, "whole_series"},
         {SeriesEditScope::WholeSeriesKeepingExceptions, "whole_series_keeping_exceptions"}});
}

// ---- appointments ----

enum class Frequency : std::uint8_t { Daily, Weekly, Monthly, Yearly };

constexpr auto json_enum(json::For<Frequency>) {
    return json::enum_names<Frequency>({{Frequency::Daily, "daily"},
                                        {Frequency::Weekly, "weekly"},
                                        {Frequency::Monthly, "monthly"},
                                        {Frequency::Yearly, "yearly"}});
}

enum class Weekday : std::uint8_t { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

constexpr auto json_enum(json::For<Weekday>) {
    return json::enum_names<Weekday>({{Weekday::Sunday, "sunday"},
                                      {Weekday::Monday, "monday"},
                                      {Weekday::Tuesday, "tuesday"},
                                      {Weekday::Wednesday, "wednesday"},
                                      {Weekday::Thursday, "thursday"},
                                      {Weekday::Friday, "friday"},
                                      {Weekday::Saturday, "saturday"}});
}

// How a repetition stops: at a civil time ("until"), after a number of occurrences ("count"),
// or never ("openEnded", written {"kind":"openEnded"} with no value).
struct RecurrenceEnd {
    std::variant<CivilDateTime, std::uint32_t, std::monostate> rule;
    friend bool operator==(const RecurrenceEnd&, const RecurrenceEnd&) = default;
};

[[nodiscard]] std::expected<RecurrenceEnd, json::ReadError> json_read(json::For<RecurrenceEnd>, const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<RecurrenceEnd>, const RecurrenceEnd& end);

struct Recurrence {
    Frequency frequency = Frequency::Daily;
    std::uint32_t interval = 0;
    RecurrenceEnd end;
    std::vector<Weekday> by_weekday;
    friend bool operator==(const Recurrence&, const Recurrence&) = default;
};

constexpr auto json_record(json::For<Recurrence>) {
    using json::field;
    return json::record("Recurrence", field("frequency", &Recurrence::frequency),
                        field("interval", &Recurrence::interval), field("end", &Recurrence::end),
                        with_default("byWeekday", &Recurrence::by_weekday))
        .with(json::ArrayForm::Accept);
}

struct Reminder {
    std::uint32_t minutes_before = 0;
    friend bool operator==(const Reminder&, const Reminder&) = default;
};

constexpr auto json_record(json::For<Reminder>) {
    return json::record("Reminder", json::field("minutesBefore", &Reminder::minutes_before))
        .with(json::ArrayForm::Accept);
}

// One occurrence of a series changed on its own; an absent field keeps the series' value.
struct OccurrenceOverride {
    CivilDateTime original_start;
    std::optional<CivilDateTime> start{};
    std::optional<CivilDateTime> end{};
    std::optional<std::string> title{};
    std::optional<std::string> location{};
    std::optional<std::string> notes{};
    friend bool operator==(const OccurrenceOverride&, const OccurrenceOverride&) = default;
};

constexpr auto json_record(json::For<OccurrenceOverride>) {
    using O = OccurrenceOverride;
    return json::record("OccurrenceOverride", json::field("originalStart", &O::original_start),
                        omitted_when_absent("start", &O::start), omitted_when_absent("end", &O::end),
                        omitted_when_absent("title", &O::title), omitted_when_absent("location", &O::location),
                        omitted_when_absent("notes", &O::notes))
        .with(json::ArrayForm::Accept);
}

// One appointment of the collection "events".
struct Event {
    std::string id;
    std::string uid;
    std::string title;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    CivilDateTime start;
    CivilDateTime end;
    bool all_day = false;
    ZoneId zone = ZoneId::Utc;
    std::optional<Recurrence> recurrence;
    std::vector<CivilDateTime> exceptions;  // series starts taken out
    std::vector<OccurrenceOverride> overrides;
    std::vector<Reminder> reminders;
    std::optional<std::string> origin_link_key;
    std::optional<std::string> origin_sentence;
    std::uint64_t created_at_ms = 0;
    std::uint64_t updated_at_ms = 0;
    friend bool operator==(const Event&, const Event&) = default;
};

constexpr auto json_record(json::For<Event>) {
    using json::field;
    return json::record("Event", field("id", &Event::id), field("uid", &Event::uid), field("title", &Event::title),
                        omitted_when_absent("location", &Event::location), omitted_when_absent("notes", &Event::notes),
                        field("start", &Event::start), field("end", &Event::end), field("allDay", &Event::all_day),
                        field("zone", &Event::zone), omitted_when_absent("recurrence", &Event::recurrence),
                        with_default("exceptions", &Event::exceptions), with_default("overrides", &Event::overrides),
                        with_default("reminders", &Event::reminders),
                        omitted_when_absent("originLinkKey", &Event::origin_link_key),
                        omitted_when_absent("originSentence", &Event::origin_sentence),
                        field("createdAtMs", &Event::created_at_ms), field("updatedAtMs", &Event::updated_at_ms))
        .with(json::ArrayForm::Accept);
}

// ---- preferences and the reminder ledger ----

struct Preferences {
    ZoneId working_zone = ZoneId::Utc;
    bool zone_chosen_by_person = false;  // false: taken from the computer's zone
    friend bool operator==(const Preferences&, const Preferences&) = default;
};

constexpr auto json_record(json::For<Preferences>) {
    return json::record("Preferences", json::field("workingZone", &Preferences::working_zone),
                        with_default("zoneChosenByPerson", &Preferences::zone_chosen_by_person))
        .with(json::ArrayForm::Accept);
}

// One reminder firing: which appointment, which occurrence, which of its reminders.
struct ReminderKey {
    std::string event_id;
    std::int64_t occurrence_utc_ms = 0;
    std::uint32_t minutes_before = 0;
    friend auto operator<=>(const ReminderKey&, const ReminderKey&) = default;
};

constexpr auto json_record(json::For<ReminderKey>) {
    using json::field;
    return json::record("ReminderKey", field("eventId", &ReminderKey::event_id),
                        field("occurrenceUtcMs", &ReminderKey::occurrence_utc_ms),
                        field("minutesBefore", &ReminderKey::minutes_before))
        .with(json::ArrayForm::Accept);
}

enum class DeliveryState : std::uint8_t { Delivered, Dismissed, Missed };

constexpr auto json_enum(json::For<DeliveryState>) {
    return json::enum_names<DeliveryState>({{DeliveryState::Delivered, "delivered"},
                                            {DeliveryState::Dismissed, "dismissed"},
                                            {DeliveryState::Missed, "missed"}});
}

// What became of one reminder firing; one per record of "reminder-ledger".
struct DeliveryRecord {
    ReminderKey key;
    DeliveryState state = DeliveryState::Delivered;
    std::int64_t at_ms = 0;
    std::optional<std::int64_t> snoozed_until_ms;
    friend bool operator==(const DeliveryRecord&, const DeliveryRecord&) = default;
};

constexpr auto json_record(json::For<DeliveryRecord>) {
    using json::field;
    return json::record("DeliveryRecord", field("key", &DeliveryRecord::key), field("state", &DeliveryRecord::state),
                        field("atMs", &DeliveryRecord::at_ms),
                        omitted_when_absent("snoozedUntilMs", &DeliveryRecord::snoozed_until_ms))
        .with(json::ArrayForm::Accept);
}

// ---- meetings ----

struct Participant {
    std::string id;
    std::string display_name;
    bool is_organiser = false;
    std::optional<std::string> session_token;
    friend bool operator==(const Participant&, const Participant&) = default;
};

constexpr auto json_record(json::For<Participant>) {
    using json::field;
    return json::record("Participant", field("id", &Participant::id), field("displayName", &Participant::display_name),
                        with_default("isOrganiser", &Participant::is_organiser),
                        omitted_when_absent("sessionToken", &Participant::session_token))
        .with(json::ArrayForm::Accept);
}

struct DateOption {
    std::string id;
    CivilDateTime start;
    CivilDateTime end;
    ZoneId zone = ZoneId::Utc;
    std::optional<std::string> notes;
    friend bool operator==(const DateOption&, const DateOption&) = default;
};

constexpr auto json_record(json::For<DateOption>) {
    using json::field;
    return json::record("DateOption", field("id", &DateOption::id), field("start", &DateOption::start),
                        field("end", &DateOption::end), field("zone", &DateOption::zone),
                        omitted_when_absent("notes", &DateOption::notes))
        .with(json::ArrayForm::Accept);
}

enum class Availability : std::uint8_t { Available, IfNeeded, Unavailable, NoResponse };

constexpr auto json_enum(json::For<Availability>) {
    return json::enum_names<Availability>({{Availability::Available, "available"},
                                           {Availability::IfNeeded, "if_needed"},
                                           {Availability::Unavailable, "unavailable"},
                                           {Availability::NoResponse, "no_response"}});
}

enum class ResponseSource : std::uint8_t { OrganiserEntered, ReceivedFromParticipant };

constexpr auto json_enum(json::For<ResponseSource>) {
    return json::enum_names<ResponseSource>({{ResponseSource::OrganiserEntered, "organiser_entered"},
                                             {ResponseSource::ReceivedFromParticipant, "received_from_participant"}});
}

struct Vote {
    std::string option_id;
    std::string participant_id;
    Availability availability = Availability::NoResponse;
    ResponseSource source = ResponseSource::OrganiserEntered;
    std::uint64_t recorded_at_ms = 0;
    friend bool operator==(const Vote&, const Vote&) = default;
};

constexpr auto json_record(json::For<Vote>) {
    using json::field;
    return json::record("Vote", field("optionId", &Vote::option_id), field("participantId", &Vote::participant_id),
                        field("availability", &Vote::availability), field("source", &Vote::source),
                        field("recordedAtMs", &Vote::recorded_at_ms))
        .with(json::ArrayForm::Accept);
}

enum class TaskState : std::uint8_t { Suggested, Assigned, Accepted, Done, Declined };

constexpr auto json_enum(json::For<TaskState>) {
    return json::enum_names<TaskState>({{TaskState::Suggested, "suggested"},
                                        {TaskState::Assigned, "assigned"},
                                        {TaskState::Accepted, "accepted"},
                                        {TaskState::Done, "done"},
                                        {TaskState::Declined, "declined"}});
}

struct MeetingTask {
    std::string id;
    std::string description;
    std::optional<std::string> assignee_id;
    std::optional<std::string> quantity;  // free text, not a number
    TaskState state = TaskState::Suggested;
    std::optional<std::string> notes;
    friend bool operator==(const MeetingTask&, const MeetingTask&) = default;
};

constexpr auto json_record(json::For<MeetingTask>) {
    using json::field;
    return json::record("MeetingTask", field("id", &MeetingTask::id), field("description", &MeetingTask::description),
                        omitted_when_absent("assigneeId", &MeetingTask::assignee_id),
                        omitted_when_absent("quantity", &MeetingTask::quantity), field("state", &MeetingTask::state),
                        omitted_when_absent("notes", &MeetingTask::notes))
        .with(json::ArrayForm::Accept);
}

// [participant id, weight] and [participant id, cents].
using WeightShare = std::pair<std::string, std::uint32_t>;
using AmountShare = std::pair<std::string, std::int64_t>;

// How an expense is shared: equally among the listed participants ("equal"), in proportion to
// weights ("weighted"), or by given amounts ("amounts"). Lists keep the order given.
struct Split {
    std::variant<std::vector<std::string>, std::vector<WeightShare>, std::vector<AmountShare>> shares;
    friend bool operator==(const Split&, const Split&) = default;
};

[[nodiscard]] std::expected<Split, json::ReadError> json_read(json::For<Split>, const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<Split>, const Split& split);

// An expense's state just before one change to it.
struct ExpenseRevision {
    std::uint64_t at_ms = 0;
    std::int64_t previous_amount_cents = 0;
    std::string previous_description;
    std::string by_participant_id;
    friend bool operator==(const ExpenseRevision&, const ExpenseRevision&) = default;
};

constexpr auto json_record(json::For<ExpenseRevision>) {
    using json::field;
    using R = ExpenseRevision;
    return json::record(
               "ExpenseRevision", field("atMs", &R::at_ms), field("previousAmountCents", &R::previous_amount_cents),
               field("previousDescription", &R::previous_description), field("byParticipantId", &R::by_participant_id))
        .with(json::ArrayForm::Accept);
}

struct Expense {
    std::string id;
    std::string description;
    std::string payer_id;
    std::string currency;
    std::int64_t amount_cents = 0;
    Split split;
    std::uint64_t recorded_at_ms = 0;
    std::vector<ExpenseRevision> revisions;  // oldest first
    friend bool operator==(const Expense&, const Expense&) = default;
};

constexpr auto json_record(json::For<Expense>) {
    using json::field;
    return json::record("Expense", field("id", &Expense::id), field("description", &Expense::description),
                        field("payerId", &Expense::payer_id), field("currency", &Expense::currency),
                        field("amountCents", &Expense::amount_cents), field("split", &Expense::split),
                        field("recordedAtMs", &Expense::recorded_at_ms), with_default("revisions", &Expense::revisions))
        .with(json::ArrayForm::Accept);
}

// A payment one participant declares to have made to another; nothing checks it.
struct SettlementDeclaration {
    std::string id;
    std::string from_participant_id;
    std::string to_participant_id;
    std::string currency;
    std::int64_t amount_cents = 0;
    std::uint64_t declared_at_ms = 0;
    std::string declaration_note;
    friend bool operator==(const SettlementDeclaration&, const SettlementDeclaration&) = default;
};

constexpr auto json_record(json::For<SettlementDeclaration>) {
    using json::field;
    using S = SettlementDeclaration;
    return json::record("SettlementDeclaration", field("id", &S::id),
                        field("fromParticipantId", &S::from_participant_id),
                        field("toParticipantId", &S::to_participant_id), field("currency", &S::currency),
                        field("amountCents", &S::amount_cents), field("declaredAtMs", &S::declared_at_ms),
                        field("declarationNote", &S::declaration_note))
        .with(json::ArrayForm::Accept);
}

// One meeting plan of the collection "meetings".
struct Meeting {
    std::string id;
    std::string title;
    std::optional<std::string> objective;
    std::optional<std::int64_t> budget_cents;
    std::optional<std::string> currency;
    std::vector<Participant> participants;
    std::vector<DateOption> date_options;
    std::vector<Vote> votes;
    std::vector<MeetingTask> tasks;
    std::vector<Expense> expenses;
    std::vector<SettlementDeclaration> settlements;
    std::optional<std::string> chosen_option_id;
    std::optional<std::string> scheduled_event_id;
    std::optional<std::string> private_notes;
    std::uint64_t created_at_ms = 0;
    std::uint64_t updated_at_ms = 0;
    friend bool operator==(const Meeting&, const Meeting&) = default;
};

constexpr auto json_record(json::For<Meeting>) {
    using json::field;
    return json::record("Meeting", field("id", &Meeting::id), field("title", &Meeting::title),
                        omitted_when_absent("objective", &Meeting::objective),
                        omitted_when_absent("budgetCents", &Meeting::budget_cents),
                        omitted_when_absent("currency", &Meeting::currency),
                        with_default("participants", &Meeting::participants),
                        with_default("dateOptions", &Meeting::date_options), with_default("votes", &Meeting::votes),
                        with_default("tasks", &Meeting::tasks), with_default("expenses", &Meeting::expenses),
                        with_default("settlements", &Meeting::settlements),
                        omitted_when_absent("chosenOptionId", &Meeting::chosen_option_id),
                        omitted_when_absent("scheduledEventId", &Meeting::scheduled_event_id),
                        omitted_when_absent("privateNotes", &Meeting::private_notes),
                        field("createdAtMs", &Meeting::created_at_ms), field("updatedAtMs", &Meeting::updated_at_ms))
        .with(json::ArrayForm::Accept);
}

// read_record_value and to_record_value (apps/shared/record_json.hpp) serve every record type
// above, RecurrenceEnd, Split and the enumerations; agenda_records.cpp instantiates them.

}  // namespace zelvo::apps::agenda
