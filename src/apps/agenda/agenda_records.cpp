/*
 * Turns the agenda's two tagged values into and out of JSON and generates the record conversions
 * for the agenda's types. The tag tables drive both directions, so reading and writing a
 * repetition end or a split agree on the names by construction. Plain records need no functions
 * here, because their field tables in the header describe them. The instantiations at the end
 * build on both kinds: reading an Event reaches its Recurrence and from there the tagged end.
 */
#include "apps/agenda/agenda_records.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "apps/shared/record_json_definitions.hpp"
#include "core/json_adjacent.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::agenda {

namespace {

// The names stand in the order of the variant's alternatives in RecurrenceEnd::rule:
// CivilDateTime, std::uint32_t, std::monostate. Reordering one without the other would attach a
// name to the wrong payload. For example, {"kind":"count","value":5} selects index 1 and holds the
// number 5.
constexpr json::AdjacentTags<3> recurrence_end_tags{
    "RecurrenceEnd", {"until", "count", "openEnded"}, {"Until", "Count", "OpenEnded"}};
// Same pairing by position with Split::shares. It matters more here, since weights and amounts are
// both lists of [id, integer]: [["a",2],["b",1]] means weights 2 and 1 under "weighted" but 2 and
// 1 cents under "amounts", and only the kind tells them apart.
constexpr json::AdjacentTags<3> split_tags{"Split", {"equal", "weighted", "amounts"}, {"Equal", "Weighted", "Amounts"}};

}  // namespace

// Adds no range rule of its own; the limit of 1..1000 on a count belongs to is_usable, which is
// asked when a series is unfolded.
std::expected<RecurrenceEnd, json::ReadError> json_read(json::For<RecurrenceEnd>, const json::Node& node) {
    // Taking the type from the member keeps the reader in step with the struct when an alternative
    // changes; the tag table still has to be adjusted by hand.
    auto rule = json::read_adjacent<decltype(RecurrenceEnd::rule)>(node, recurrence_end_tags);
    // The reader's error is handed on unchanged, so a failed read never yields a half-filled
    // value.
    if (!rule) return std::unexpected(std::move(rule).error());
    return RecurrenceEnd{std::move(*rule)};
}

// The active alternative picks the kind, so the monostate case is what becomes "openEnded".
json::Value json_write(json::For<RecurrenceEnd>, const RecurrenceEnd& end) {
    return json::write_adjacent(end.rule, recurrence_end_tags);
}

// Works as the reader for RecurrenceEnd does. Totals, repeated participants and empty lists are
// not judged here, so code that divides an expense can't take them as settled by a successful
// read.
std::expected<Split, json::ReadError> json_read(json::For<Split>, const json::Node& node) {
    auto shares = json::read_adjacent<decltype(Split::shares)>(node, split_tags);
    if (!shares) return std::unexpected(std::move(shares).error());
    return Split{std::move(*shares)};
}

json::Value json_write(json::For<Split>, const Split& split) { return json::write_adjacent(split.shares, split_tags); }

}  // namespace zelvo::apps::agenda

namespace zelvo::apps {

// These instantiations sit in zelvo::apps because the language requires them in a namespace
// enclosing the template, here the one that declares it. Failures arrive as text at this level,
// not as the json::ReadError used above. A new record type that callers read by itself needs its
// own line.
template std::expected<agenda::CivilDateTime, std::string> read_record_value<agenda::CivilDateTime>(const json::Value&);
template std::expected<agenda::ZoneId, std::string> read_record_value<agenda::ZoneId>(const json::Value&);
template std::expected<agenda::SeriesEditScope, std::string> read_record_value<agenda::SeriesEditScope>(
    const json::Value&);
template std::expected<agenda::Frequency, std::string> read_record_value<agenda::Frequency>(const json::Value&);
template std::expected<agenda::Weekday, std::string> read_record_value<agenda::Weekday>(const json::Value&);
template std::expected<agenda::RecurrenceEnd, std::string> read_record_value<agenda::RecurrenceEnd>(const json::Value&);
template std::expected<agenda::Recurrence, std::string> read_record_value<agenda::Recurrence>(const json::Value&);
template std::expected<agenda::Reminder, std::string> read_record_value<agenda::Reminder>(const json::Value&);
template std::expected<agenda::OccurrenceOverride, std::string> read_record_value<agenda::OccurrenceOverride>(
    const json::Value&);
template std::expected<agenda::Event, std::string> read_record_value<agenda::Event>(const json::Value&);
template std::expected<agenda::Preferences, std::string> read_record_value<agenda::Preferences>(const json::Value&);
template std::expected<agenda::ReminderKey, std::string> read_record_value<agenda::ReminderKey>(const json::Value&);
template std::expected<agenda::DeliveryState, std::string> read_record_value<agenda::DeliveryState>(const json::Value&);
template std::expected<agenda::DeliveryRecord, std::string> read_record_value<agenda::DeliveryRecord>(
    const json::Value&);
template std::expected<agenda::Participant, std::string> read_record_value<agenda::Participant>(const json::Value&);
template std::expected<agenda::DateOption, std::string> read_record_value<agenda::DateOption>(const json::Value&);
template std::expected<agenda::Availability, std::string> read_record_value<agenda::Availability>(const json::Value&);
template std::expected<agenda::ResponseSource, std::string> read_record_value<agenda::ResponseSource>(
    const json::Value&);
template std::expected<agenda::Vote, std::string> read_record_value<agenda::Vote>(const json::Value&);
template std::expected<agenda::TaskState, std::string> read_record_value<agenda::TaskState>(const json::Value&);
template std::expected<agenda::MeetingTask, std::string> read_record_value<agenda::MeetingTask>(const json::Value&);
template std::expected<agenda::Split, std::string> read_record_value<agenda::Split>(const json::Value&);
template std::expected<agenda::ExpenseRevision, std::string> read_record_value<agenda::ExpenseRevision>(
    const json::Value&);
template std::expected<agenda::Expense, std::string> read_record_value<agenda::Expense>(const json::Value&);
template std::expected<agenda::SettlementDeclaration, std::string> read_record_value<agenda::SettlementDeclaration>(
    const json::Value&);
template std::expected<agenda::Meeting, std::string> read_record_value<agenda::Meeting>(const json::Value&);

// The written set is smaller than the read set: the enumerations and Reminder have no line here,
// though records such as Event contain them as fields.
template json::Value to_record_value<agenda::CivilDateTime>(const agenda::CivilDateTime&);
template json::Value to_record_value<agenda::RecurrenceEnd>(const agenda::RecurrenceEnd&);
template json::Value to_record_value<agenda::Recurrence>(const agenda::Recurrence&);
template json::Value to_record_value<agenda::OccurrenceOverride>(const agenda::OccurrenceOverride&);
template json::Value to_record_value<agenda::Event>(const agenda::Event&);
template json::Value to_record_value<agenda::Preferences>(const agenda::Preferences&);
template json::Value to_record_value<agenda::ReminderKey>(const agenda::ReminderKey&);
template json::Value to_record_value<agenda::DeliveryRecord>(const agenda::DeliveryRecord&);
template json::Value to_record_value<agenda::Participant>(const agenda::Participant&);
template json::Value to_record_value<agenda::DateOption>(const agenda::DateOption&);
template json::Value to_record_value<agenda::Vote>(const agenda::Vote&);
template json::Value to_record_value<agenda::MeetingTask>(const agenda::MeetingTask&);
template json::Value to_record_value<agenda::Split>(const agenda::Split&);
template json::Value to_record_value<agenda::ExpenseRevision>(const agenda::ExpenseRevision&);
template json::Value to_record_value<agenda::Expense>(const agenda::Expense&);
template json::Value to_record_value<agenda::SettlementDeclaration>(const agenda::SettlementDeclaration&);
template json::Value to_record_value<agenda::Meeting>(const agenda::Meeting&);

}  // namespace zelvo::apps
