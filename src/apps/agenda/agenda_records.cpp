#include "apps/agenda/agenda_records.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_adjacent.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::agenda {

namespace {

constexpr json::AdjacentTags<3> recurrence_end_tags{
    "RecurrenceEnd", {"until", "count", "openEnded"}, {"Until", "Count", "OpenEnded"}};
constexpr json::AdjacentTags<3> split_tags{"Split", {"equal", "weighted", "amounts"}, {"Equal", "Weighted", "Amounts"}};

}  // namespace

std::expected<RecurrenceEnd, json::ReadError> json_read(json::For<RecurrenceEnd>, const json::Node& node) {
    auto rule = json::read_adjacent<decltype(RecurrenceEnd::rule)>(node, recurrence_end_tags);
    if (!rule) return std::unexpected(std::move(rule).error());
    return RecurrenceEnd{std::move(*rule)};
}

json::Value json_write(json::For<RecurrenceEnd>, const RecurrenceEnd& end) {
    return json::write_adjacent(end.rule, recurrence_end_tags);
}

std::expected<Split, json::ReadError> json_read(json::For<Split>, const json::Node& node) {
    auto shares = json::read_adjacent<decltype(Split::shares)>(node, split_tags);
    if (!shares) return std::unexpected(std::move(shares).error());
    return Split{std::move(*shares)};
}

json::Value json_write(json::For<Split>, const Split& split) { return json::write_adjacent(split.shares, split_tags); }

template <class Record>
std::expected<Record, std::string> read_record_value(const json::Value& value) {
    auto record = json::read<Record>(value);
    if (!record) return std::unexpected(std::move(record).error().message);
    return std::move(*record);
}

template <class Record>
json::Value to_record_value(const Record& record) {
    json::Value value = json::to_value(record);
    json::sort_object_members(value);
    return value;
}

template std::expected<CivilDateTime, std::string> read_record_value(const json::Value&);
template std::expected<ZoneId, std::string> read_record_value(const json::Value&);
template std::expected<SeriesEditScope, std::string> read_record_value(const json::Value&);
template std::expected<Frequency, std::string> read_record_value(const json::Value&);
template std::expected<Weekday, std::string> read_record_value(const json::Value&);
template std::expected<RecurrenceEnd, std::string> read_record_value(const json::Value&);
template std::expected<Recurrence, std::string> read_record_value(const json::Value&);
template std::expected<Reminder, std::string> read_record_value(const json::Value&);
template std::expected<OccurrenceOverride, std::string> read_record_value(const json::Value&);
template std::expected<Event, std::string> read_record_value(const json::Value&);
template std::expected<Preferences, std::string> read_record_value(const json::Value&);
template std::expected<ReminderKey, std::string> read_record_value(const json::Value&);
template std::expected<DeliveryState, std::string> read_record_value(const json::Value&);
template std::expected<DeliveryRecord, std::string> read_record_value(const json::Value&);
template std::expected<Participant, std::string> read_record_value(const json::Value&);
template std::expected<DateOption, std::string> read_record_value(const json::Value&);
template std::expected<Availability, std::string> read_record_value(const json::Value&);
template std::expected<ResponseSource, std::string> read_record_value(const json::Value&);
template std::expected<Vote, std::string> read_record_value(const json::Value&);
template std::expected<TaskState, std::string> read_record_value(const json::Value&);
template std::expected<MeetingTask, std::string> read_record_value(const json::Value&);
template std::expected<Split, std::string> read_record_value(const json::Value&);
template std::expected<ExpenseRevision, std::string> read_record_value(const json::Value&);
template std::expected<Expense, std::string> read_record_value(const json::Value&);
template std::expected<SettlementDeclaration, std::string> read_record_value(const json::Value&);
template std::expected<Meeting, std::string> read_record_value(const json::Value&);

template json::Value to_record_value(const CivilDateTime&);
template json::Value to_record_value(const RecurrenceEnd&);
template json::Value to_record_value(const Recurrence&);
template json::Value to_record_value(const OccurrenceOverride&);
template json::Value to_record_value(const Event&);
template json::Value to_record_value(const Preferences&);
template json::Value to_record_value(const ReminderKey&);
template json::Value to_record_value(const DeliveryRecord&);
template json::Value to_record_value(const Participant&);
template json::Value to_record_value(const DateOption&);
template json::Value to_record_value(const Vote&);
template json::Value to_record_value(const MeetingTask&);
template json::Value to_record_value(const Split&);
template json::Value to_record_value(const ExpenseRevision&);
template json::Value to_record_value(const Expense&);
template json::Value to_record_value(const SettlementDeclaration&);
template json::Value to_record_value(const Meeting&);

}  // namespace zelvo::apps::agenda
