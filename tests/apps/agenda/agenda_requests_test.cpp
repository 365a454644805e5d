/*
 * Checks how JSON texts become typed agenda requests, and with which words a malformed one is
 * refused. Most tests parse a text and hand it to read_request_value, through refusal when the
 * error text matters and through read when the values do. One table holds the refusals, and two
 * tests cover optional members and the alternative forms a value may take. Snapshots are compared
 * with what read_store_snapshot makes of the same text. The last tests go through a real
 * dispatcher, to see the frame put around a refusal, and through the strict parser that runs
 * before a reader.
 */
#include "apps/agenda/agenda_requests.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agenda_fixtures.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "support/no_events.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::parsed;
using testing::refusal_of;

// Each instantiation has the same signature whatever the request type, so the table below can keep
// them side by side as plain function pointers.
template <class Request>
std::string refusal(std::string_view text) {
    return refusal_of(read_request_value<Request>(parsed(text)));
}

// The check is an EXPECT because a function that returns a value cannot use ASSERT. After a
// refusal the caller gets a default-made request and its own checks still run, so one bad text can
// show up as several failures.
template <class Request>
Request read(std::string_view text) {
    auto request = read_request_value<Request>(parsed(text));
    EXPECT_TRUE(request.has_value()) << text << ": " << refusal_of(request);
    return request.value_or(Request{});
}

// The keys are listed in the order in which an array supplies them, so this is also the guide to
// the positional forms of EventInput below: `start` is the fifth element, at index 4.
constexpr std::string_view event_input_keys =
    "expected one of `id`, `title`, `location`, `notes`, `start`, `end`, `allDay`, `zone`, `recurrence`, "
    "`reminders`";
constexpr std::string_view add_participant_keys =
    "expected one of `revision`, `meetingId`, `displayName`, `isOrganiser`, `nowMs`";

// A SaveEventRequest around an event whose members are `members` beside its times and title.
std::string save_event(std::string_view members) {
    // The members have to begin with a comma, because they follow directly after the closing
    // bracket of `end`; an empty string gives the plain event. The two closing braces end the
    // event and then the request.
    return std::string(R"({"revision":1,"nowMs":2,"event":{"title":"t","start":[2026,1,1,9,0],)"
                       R"("end":[2026,1,1,10,0])") +
           std::string(members) + "}}";
}

// Reading stops at the first fault, and an object's keys are read in byte order, not as written.
// `event` therefore comes before `nowMs`: with an empty event and nowMs -1 the missing title is
// named, and the negative number is named only once the event is sound. Capitals sort before small
// letters, so `Revision` is refused before `zzz`. Missing fields are looked for after the present
// keys, so an unknown key wins over an absent title.
TEST(AgendaRequests, RefuseWithTheReaderTexts) {
    // An absent member and a null one are different things. `allDay`, `reminders`, `byWeekday`,
    // `isOrganiser` and `excludePrivate` may be left out, but null is refused because their type
    // has no empty value. Required members such as `subjectNames` are refused in both cases, with
    // "missing field" for the first and "invalid type: null" for the second. Only members of an
    // optional type take null as none.
    const struct {
        // Points to the instantiation for the request type that the case is about.
        std::string (*refusal)(std::string_view);
        // Objects may also be written as arrays in field order. When an array is too short, the
        // length in the message is the index of the first required element that is not there, not
        // the size of the array: `[null,"t"]` has two elements, location and notes may be absent,
        // and `start` at index 4 is what is lacking, so it says 4. In the same way six or seven
        // elements of DeclareSettlementRequest both give 7, as the token at index 6 may be absent
        // and `nowMs` at index 7 may not. Surplus elements are refused too.
        std::string text;
        // A number of the wrong kind is an "invalid type", as 5.0 is for a u64 although it is
        // whole, while an integer out of range is an "invalid value". The large integers each lie
        // one above the top of their type: 18446744073709551616 is 2^64 for u64,
        // 9223372036854775808 is 2^63 for i64 and 4294967296 is 2^32 for u32. The allowed names
        // are joined by "or" when there are two and listed after "one of" when there are more.
        std::string error;
    } cases[] = {
        // the kinds of each request, its values and its keys
        {refusal<OpenRequest>, R"({"deviceZoneName":5})", "invalid type: integer `5`, expected a string"},
        {refusal<OpenRequest>, R"(["Europe/Paris",1])", "invalid length 2, expected fewer elements in array"},
        {refusal<OpenRequest>, R"("Europe/Paris")",
         "invalid type: string \"Europe/Paris\", expected struct OpenRequest"},
        {refusal<SetZoneRequest>, R"({"revision":1,"zone":"UTC","extra":0})",
         "unknown field `extra`, expected `revision` or `zone`"},
        {refusal<SetZoneRequest>, R"({"zone":"Mars"})",  // the present key is read before missing ones are named
         "unknown variant `Mars`, expected one of `UTC`, `Europe/Lisbon`, `Europe/Berlin`, `America/New_York`, "
         "`Australia/Sydney`, `Asia/Tokyo`"},
        {refusal<SetZoneRequest>, R"({"revision":1,"zone":null})", "invalid type: null, expected string or map"},
        {refusal<SetZoneRequest>, R"({"revision":1,"zone":{"UTC":1}})", "invalid type: integer `1`, expected unit"},
        {refusal<SetZoneRequest>, R"({"revision":1,"zone":{}})", "invalid value: map, expected map with a single key"},
        {refusal<SetZoneRequest>, R"([1,"UTC",0])", "invalid length 3, expected fewer elements in array"},
        {refusal<SetZoneRequest>, R"({"revision":5.0,"zone":"UTC"})",
         "invalid type: floating point `5.0`, expected u64"},
        {refusal<SetZoneRequest>, R"({"revision":-1,"zone":"UTC"})", "invalid value: integer `-1`, expected u64"},
        {refusal<SetZoneRequest>, R"({"revision":"1","zone":"UTC"})", "invalid type: string \"1\", expected u64"},
        {refusal<SetZoneRequest>, R"({"revision":18446744073709551616,"zone":"UTC"})",
         "invalid value: integer `18446744073709551616`, expected u64"},
        {refusal<ViewRequest>, R"({"windowStartUtcMs":0})", "missing field `windowEndUtcMs`"},
        {refusal<ViewRequest>, R"({"windowStartUtcMs":0,"windowEndUtcMs":1,"limit":-3})",
         "invalid value: integer `-3`, expected usize"},
        {refusal<ViewRequest>, "[0,1,5,6]", "invalid length 4, expected fewer elements in array"},
        {refusal<ViewRequest>, "[0]", "invalid length 1, expected struct ViewRequest with 3 elements"},
        {refusal<ViewRequest>, "7", "invalid type: integer `7`, expected struct ViewRequest"},
        {refusal<ViewRequest>, "null", "invalid type: null, expected struct ViewRequest"},
        {refusal<SaveEventRequest>, R"({"revision":1,"nowMs":2,"event":{"zzz":1,"start":[2026,1,1,9,0]}})",
         "unknown field `zzz`, " + std::string(event_input_keys)},
        {refusal<SaveEventRequest>, R"({"revision":1,"nowMs":2,"event":{"start":[2026,1,1,9,0]}})",
         "missing field `title`"},
        {refusal<SaveEventRequest>, R"({"revision":1,"nowMs":-1,"event":{}})",  // "event" sorts before "nowMs"
         "missing field `title`"},
        {refusal<SaveEventRequest>, save_event(R"(,"allDay":null)"), "invalid type: null, expected a boolean"},
        {refusal<SaveEventRequest>, save_event(R"(,"reminders":null)"), "invalid type: null, expected a sequence"},
        {refusal<SaveEventRequest>, save_event(R"(,"reminders":[null])"),
         "invalid type: null, expected struct Reminder"},
        {refusal<SaveEventRequest>,
         save_event(R"(,"recurrence":{"frequency":"weekly","interval":1,)"
                    R"("end":{"kind":"openEnded"},"byWeekday":null})"),
         "invalid type: null, expected a sequence"},
        {refusal<SaveEventRequest>,
         save_event(R"(,"recurrence":{"frequency":"weekly","interval":1,)"
                    R"("end":{"kind":"openEnded","value":3}})"),
         "invalid type: integer `3`, expected unit variant RecurrenceEnd::OpenEnded"},
        {refusal<SaveEventRequest>, save_event(R"(,"recurrence":["weekly",1,["openEnded"]])"),
         "invalid length 1, expected adjacently tagged enum RecurrenceEnd"},
        {refusal<SaveEventRequest>, save_event(R"(,"recurrence":["weekly",1,["count",3,0]])"),
         "invalid length 3, expected fewer elements in array"},
        {refusal<SaveEventRequest>,
         save_event(R"(,"recurrence":{"frequency":"weekly","interval":1,)"
                    R"("end":{"kind":"Count","value":3}})"),
         "unknown variant `Count`, expected one of `until`, `count`, `openEnded`"},
        {refusal<SaveEventRequest>,
         save_event(R"(,"recurrence":{"frequency":"weekly","interval":1,"note":1,)"
                    R"("end":{"kind":"count","value":3}})"),
         "unknown field `note`, expected one of `frequency`, `interval`, `end`, `byWeekday`"},
        {refusal<SaveEventRequest>, R"({"revision":1,"scope":"series"})",
         "unknown variant `series`, expected one of `this_occurrence`, `whole_series`, "
         "`whole_series_keeping_exceptions`"},
        {refusal<SaveEventRequest>,
         R"({"revision":1,"event":{"title":"t","start":[2026,1,1,9,0],)"
         R"("end":[2026,1,1,10,0]},"nowMs":-1})",
         "invalid value: integer `-1`, expected u64"},
        {refusal<EventInput>, R"({"start":1,"title":"t","end":1})",  // sorted, `end` comes first
         "invalid type: integer `1`, expected struct CivilDateTime"},
        {refusal<EventInput>, R"({"title":"t","zone":"UTC"})", "missing field `start`"},
        {refusal<EventInput>, R"([null,"t",null])", "invalid length 4, expected struct EventInput with 10 elements"},
        {refusal<EventInput>, R"([null,"t",null,null])",
         "invalid length 4, expected struct EventInput with 10 elements"},
        {refusal<EventInput>, R"([null,"t"])", "invalid length 4, expected struct EventInput with 10 elements"},
        {refusal<SweepRequest>, R"({"nowMs":9223372036854775808,"windowStartUtcMs":0,"windowEndUtcMs":1})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {refusal<ReminderActionRequest>, R"({"key":["e",1,5],"nowMs":1,"snoozeMinutes":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {refusal<ReminderActionRequest>, R"({"key":{"eventId":"e"},"nowMs":1})", "missing field `occurrenceUtcMs`"},
        // links, calendar files and snapshots
        {refusal<ReceiveLinksRequest>,
         R"({"revision":1,"nowMs":1,"links":[["k","house","t","i","r","2026-01-01","s"],)"
         R"({"linkKey":"k","originApp":"house","taskName":"t","itemName":"i","ruleDescription":"r",)"
         R"("originSentence":"s"}]})",
         "missing field `nextDue`"},
        {refusal<ReceiveLinksRequest>,
         R"({"revision":1,"nowMs":1,"links":[["k","house","t","i","r","2026-01-01","s"],)"
         R"({"linkKey":"k","notes":"x"}]})",
         "unknown field `notes`, expected one of `linkKey`, `originApp`, `taskName`, `itemName`, `ruleDescription`, "
         "`nextDue`, `originSentence`"},
        {refusal<ReceiveLinksRequest>, R"({"revision":1,"nowMs":1,"links":null})",
         "invalid type: null, expected a sequence"},
        {refusal<PreviewImportRequest>, R"({"fileToken":12})", "invalid type: integer `12`, expected a string"},
        {refusal<ConfirmImportRequest>, R"({"revision":3,"uids":null,"nowMs":1})",
         "invalid type: null, expected a sequence"},
        {refusal<ConfirmImportRequest>, R"({"revision":3,"uids":[],"nowMs":-5})",
         "invalid value: integer `-5`, expected u64"},
        {refusal<PlanExportRequest>, R"({"revision":3})", "missing field `destinationToken`"},
        {refusal<PlanExportRequest>, R"([3,"t",1])", "invalid type: string \"t\", expected a sequence"},
        {refusal<ConfirmExportRequest>, R"({"planId":1})", "missing field `planRevision`"},
        {refusal<SnapshotRequest>, R"({"excludePrivate":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {refusal<SnapshotRequest>, R"({"excludePrivate":null})", "invalid type: null, expected a boolean"},
        {refusal<SnapshotRequest>, "[null]", "invalid type: null, expected a boolean"},
        {refusal<SnapshotRequest>, "[true,false]", "invalid length 2, expected fewer elements in array"},
        {refusal<ImportSnapshotRequest>, R"({"revision":1,"snapshot":null})",
         "invalid type: null, expected struct StoreSnapshot"},
        // meetings
        {refusal<SaveMeetingRequest>, R"({"revision":1,"nowMs":1,"meeting":{}})", "missing field `title`"},
        {refusal<SaveMeetingRequest>, R"({"revision":1,"nowMs":1,"meeting":{"title":null}})",
         "invalid type: null, expected a string"},
        {refusal<SaveMeetingRequest>, R"({"revision":1,"nowMs":1,"meeting":["t"]})",
         "invalid length 1, expected struct MeetingInput with 6 elements"},
        {refusal<SaveMeetingRequest>, R"({"revision":1,"nowMs":1,"meeting":{"title":"t","budgetCents":12.5}})",
         "invalid type: floating point `12.5`, expected i64"},
        {refusal<SaveMeetingRequest>,
         R"({"revision":1,"nowMs":1,"meeting":{"title":"t","budgetCents":9223372036854775808}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {refusal<SaveMeetingRequest>, R"({"revision":1,"meeting":{"title":"t"},"nowMs":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64"},
        {refusal<AddParticipantRequest>,
         R"({"revision":1,"meetingId":"m","displayName":"Ana","nowMs":1,"participantToken":"x"})",
         "unknown field `participantToken`, " + std::string(add_participant_keys)},
        {refusal<AddParticipantRequest>, R"({"zzz":1,"Revision":1,"displayName":"Ana"})",  // upper case sorts first
         "unknown field `Revision`, " + std::string(add_participant_keys)},
        {refusal<AddParticipantRequest>, R"({"revision":1,"displayName":"Ana"})", "missing field `meetingId`"},
        {refusal<AddParticipantRequest>, R"({"isOrganiser":null})", "invalid type: null, expected a boolean"},
        {refusal<AddParticipantRequest>, R"({"isOrganiser":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {refusal<AddParticipantRequest>, R"([3,"m1","Ana",null,5])", "invalid type: null, expected a boolean"},
        {refusal<AddParticipantRequest>, R"([3,"m1","Ana"])",
         "invalid length 4, expected struct AddParticipantRequest with 5 elements"},
        {refusal<AddDateOptionRequest>, R"({"zone":"Mars"})",
         "unknown variant `Mars`, expected one of `UTC`, `Europe/Lisbon`, `Europe/Berlin`, `America/New_York`, "
         "`Australia/Sydney`, `Asia/Tokyo`"},
        {refusal<RecordVoteRequest>, R"({"availability":"maybe"})",
         "unknown variant `maybe`, expected one of `available`, `if_needed`, `unavailable`, `no_response`"},
        {refusal<ChooseDateRequest>, R"({"createEvent":null})", "invalid type: null, expected a boolean"},
        {refusal<SaveTaskRequest>, R"({"quantity":2})", "invalid type: integer `2`, expected a string"},
        {refusal<TaskStateRequest>, R"({"state":"started"})",
         "unknown variant `started`, expected one of `suggested`, `assigned`, `accepted`, `done`, `declined`"},
        {refusal<SaveExpenseRequest>, R"({"amountCents":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {refusal<SaveExpenseRequest>, R"({"amountCents":12.5})", "invalid type: floating point `12.5`, expected i64"},
        {refusal<SaveExpenseRequest>, R"({"currency":null})", "invalid type: null, expected a string"},
        {refusal<SaveExpenseRequest>, R"({"split":["amounts"]})",
         "invalid length 1, expected adjacently tagged enum Split"},
        {refusal<SaveExpenseRequest>, R"({"split":{"value":[]}})", "missing field `kind`"},
        {refusal<SaveExpenseRequest>, R"({"split":{"kind":"weighted","value":[{"p1":1,"x":2}]}})",
         "invalid type: map, expected a tuple of size 2"},
        {refusal<SaveExpenseRequest>, R"({"split":{"kind":"weighted","value":[["p1",-2]]}})",
         "invalid value: integer `-2`, expected u32"},
        {refusal<SaveExpenseRequest>, R"({"split":null})", "invalid type: null, expected adjacently tagged enum Split"},
        {refusal<DeclareSettlementRequest>, R"([1,"m","a","b","EUR",100])",
         "invalid length 7, expected struct DeclareSettlementRequest with 8 elements"},
        {refusal<DeclareSettlementRequest>, R"([1,"m","a","b","EUR",100,null])",
         "invalid length 7, expected struct DeclareSettlementRequest with 8 elements"},
        {refusal<DeclareSettlementRequest>, R"([1,"m","a","b","EUR",100,null,5,6])",
         "invalid length 9, expected fewer elements in array"},
        {refusal<MeetingRequest>, R"({"meetingId":"m","nowMs":1,"revision":1})",
         "unknown field `revision`, expected `meetingId` or `nowMs`"},
        {refusal<RevokeRequest>, R"({"revision":1,"meetingId":"m","participantId":"p","nowMs":1})",
         "unknown field `nowMs`, expected one of `revision`, `meetingId`, `participantId`"},
        {refusal<OpenSessionRequest>, R"({"nowMs":1})",
         "unknown field `nowMs`, expected one of `revision`, `meetingId`, `participantId`, `subjectNames`"},
        {refusal<OpenSessionRequest>, R"({"revision":1,"meetingId":"m","participantId":"p"})",
         "missing field `subjectNames`"},
        {refusal<OpenSessionRequest>, R"({"subjectNames":"zelvo.local"})",
         "invalid type: string \"zelvo.local\", expected a sequence"},
        {refusal<OpenSessionRequest>, R"({"subjectNames":["a",1]})", "invalid type: integer `1`, expected a string"},
        {refusal<AdmitRequest>, R"({"code":123456})", "invalid type: integer `123456`, expected a string"},
        {refusal<ParticipantViewRequest>, R"({"meetingId":"m","nowMs":1})", "missing field `participantToken`"},
        {refusal<ParticipantViewRequest>, R"({"meetingId":"m","nowMs":1,"participantToken":null})",
         "invalid type: null, expected a string"},
    };
    // Enum values have their own rules in the table. A plain variant is a string or a map with
    // that one key and null, so `{}` and `{"UTC":1}` fail in different ways. A tagged one has
    // `kind` and `value`, or an array of exactly these two: `["openEnded"]` is too short and
    // `["count",3,0]` too long. Names match by case, so `Count` is unknown.
    for (const auto& c : cases) {
        // The JSON text is put into the failure message, as the table's cases all fail at the same
        // check.
        SCOPED_TRACE(c.text);
        // Whole texts are compared, so a change in wording, in the order of listed fields or in
        // which fault comes first shows up here.
        EXPECT_EQ(c.refusal(c.text), c.error);
    }
}

// None can be written in three ways, by leaving the key out, by giving null, or by ending the
// array early, and each has to give the same result.
TEST(AgendaRequests, AbsentAndNullOptionalsReadAsNone) {
    EXPECT_EQ(read<OpenRequest>("{}").device_zone_name, std::nullopt);
    EXPECT_EQ(read<OpenRequest>(R"({"deviceZoneName":null})").device_zone_name, std::nullopt);
    EXPECT_EQ(read<OpenRequest>("[]").device_zone_name, std::nullopt);
    EXPECT_EQ(read<OpenRequest>(R"(["Europe/Paris"])").device_zone_name, "Europe/Paris");
    // A flag left out reads as false. Null is no third way to write this, since the table above
    // has it refused.
    EXPECT_FALSE(read<SnapshotRequest>("{}").exclude_private);
    EXPECT_FALSE(read<SnapshotRequest>("[]").exclude_private);
    EXPECT_TRUE(read<SnapshotRequest>("[true]").exclude_private);

    EXPECT_EQ(read<ViewRequest>("[0,1]").limit, std::nullopt);
    EXPECT_EQ(read<ViewRequest>(R"({"windowStartUtcMs":0,"windowEndUtcMs":1,"limit":null})").limit, std::nullopt);
    // A limit of zero is kept as a value of its own and does not turn into none.
    EXPECT_EQ(read<ViewRequest>(R"({"windowStartUtcMs":0,"windowEndUtcMs":1,"limit":0})").limit, OccurrenceLimit{0});
    EXPECT_EQ(read<ViewRequest>("[0,1,5000]").limit, OccurrenceLimit{5000});

    // The smallest event the reader takes has a title, a start and an end, and the rest comes from
    // defaults.
    const SaveEventRequest plain = read<SaveEventRequest>(save_event(""));
    EXPECT_FALSE(plain.event.all_day);
    EXPECT_TRUE(plain.event.reminders.empty());
    EXPECT_EQ(plain.event.recurrence, std::nullopt);
    EXPECT_EQ(plain.event.zone, std::nullopt);
    EXPECT_EQ(plain.scope, std::nullopt);
    // Null is accepted here because the recurrence is optional, whereas the table shows it refused
    // for the list of reminders.
    EXPECT_EQ(read<SaveEventRequest>(save_event(R"(,"recurrence":null)")).event.recurrence, std::nullopt);

    const AddDateOptionRequest option = read<AddDateOptionRequest>(
        R"({"revision":1,"meetingId":"m","start":[2026,1,1,9,0],"end":[2026,1,1,10,0],"zone":null,"nowMs":1})");
    EXPECT_EQ(option.zone, std::nullopt);
    EXPECT_EQ(option.notes, std::nullopt);

    // The title has to be present but may be empty as far as the reader is concerned, so an empty
    // title and a missing one part ways here.
    const MeetingInput meeting = read<SaveMeetingRequest>(R"({"revision":1,"meeting":{"title":""},"nowMs":1})").meeting;
    EXPECT_EQ(meeting.title, "");
    EXPECT_EQ(meeting.id, std::nullopt);
    EXPECT_EQ(meeting.objective, std::nullopt);
    EXPECT_EQ(meeting.budget_cents, std::nullopt);
    EXPECT_EQ(meeting.currency, std::nullopt);
    EXPECT_EQ(meeting.private_notes, std::nullopt);
    // Two elements are enough for the six of MeetingInput, as the four after the title are
    // optional.
    EXPECT_EQ(read<SaveMeetingRequest>(R"({"revision":1,"meeting":[null,"t"],"nowMs":1})").meeting.title, "t");
    EXPECT_EQ(read<SaveMeetingRequest>(R"({"revision":1,"meeting":{"title":"t","budgetCents":null},"nowMs":1})")
                  .meeting.budget_cents,
              std::nullopt);

    // The token stands at the sixth place, before `nowMs`, so an array has to fill it with null to
    // reach the required last element.
    EXPECT_EQ(read<RecordVoteRequest>(R"([1,"m","o","p","available",null,1])").participant_token, std::nullopt);
    EXPECT_EQ(read<RecordVoteRequest>(
                  R"({"revision":1,"meetingId":"m","optionId":"o","participantId":"p","availability":"available",)"
                  R"("participantToken":"","nowMs":1})")
                  .participant_token,
              "");  // present and empty
    // The reader checks form, not sums. An amount of -250 with a single share of -500 is neither
    // positive nor adds up, and it is still read as written.
    const SaveExpenseRequest expense = read<SaveExpenseRequest>(
        R"({"revision":1,"meetingId":"m","description":"d","payerId":"p","currency":"EUR","amountCents":-250,)"
        R"("split":["amounts",[["p1",-500]]],"nowMs":1})");
    EXPECT_EQ(expense.expense_id, std::nullopt);
    EXPECT_EQ(expense.participant_token, std::nullopt);
    EXPECT_EQ(expense.amount_cents, -250);
    EXPECT_EQ(expense.split, (Split{std::vector<AmountShare>{{"p1", -500}}}));
    EXPECT_EQ(read<DeclareSettlementRequest>(R"([1,"m","a","b","EUR",100,null,5])").participant_token, std::nullopt);
    // An empty list satisfies the required field, while leaving the key out is refused in the
    // table.
    EXPECT_TRUE(read<OpenSessionRequest>(R"({"revision":1,"meetingId":"m","participantId":"p","subjectNames":[]})")
                    .subject_names.empty());
}

TEST(AgendaRequests, ReadEveryFormOfTheirValues) {
    // Each part uses a less usual form: the zone is a map from its variant to null, one reminder
    // is an object and the other a one-element array, and the recurrence is an array without
    // weekdays whose end is a pair with null as its value.
    const SaveEventRequest rich = read<SaveEventRequest>(
        save_event(R"(,"allDay":true,"zone":{"Asia/Tokyo":null},"reminders":[{"minutesBefore":10},[30]],)"
                   R"("recurrence":["weekly",1,["openEnded",null]])"));
    EXPECT_TRUE(rich.event.all_day);
    EXPECT_EQ(rich.event.zone, ZoneId::AsiaTokyo);
    EXPECT_EQ(rich.event.reminders, (std::vector<Reminder>{{10}, {30}}));
    EXPECT_EQ(rich.event.recurrence, (Recurrence{Frequency::Weekly, 1, {std::monostate{}}, {}}));
    // An extra key inside the tagged `end` is passed over, so the count of 3 is read despite
    // `note`. The same key one level up, beside `frequency`, is refused in the table.
    EXPECT_EQ(read<SaveEventRequest>(save_event(R"(,"recurrence":{"frequency":"weekly","interval":1,)"
                                                R"("end":{"kind":"count","value":3,"note":1}})"))
                  .event.recurrence,
              (Recurrence{Frequency::Weekly, 1, {std::uint32_t{3}}, {}}));

    EXPECT_EQ(read<DeleteEventRequest>(R"({"revision":1,"eventId":"e","scope":"whole_series","nowMs":1})").scope,
              SeriesEditScope::WholeSeries);
    // The map form gives the same scope as the bare string above.
    EXPECT_EQ(read<DeleteEventRequest>(R"({"revision":1,"eventId":"e","scope":{"whole_series":null},"nowMs":1})").scope,
              SeriesEditScope::WholeSeries);
    // The last element is 2^64 - 1, the largest a u64 can hold, and it has to arrive without
    // passing through a signed or floating type. The null before the date stands for an absent
    // scope.
    EXPECT_EQ(read<SaveEventRequest>(R"([1,{"title":"t","start":[2026,1,1,9,0],"end":[2026,1,1,10,0]},null,)"
                                     R"([2026,1,1,9,0],18446744073709551615])")
                  .now_ms,
              18446744073709551615u);
    // Times are signed in this request, so instants before 1970 can be read, whereas a negative
    // `nowMs` is refused for SaveEventRequest.
    EXPECT_EQ(read<SweepRequest>(R"({"nowMs":-1,"windowStartUtcMs":-5,"windowEndUtcMs":5})").now_ms, -1);
    EXPECT_EQ(read<PlanExportRequest>(R"({"revision":1,"destinationToken":"d","nowMs":-5})").now_ms, -5);
    // No list of events reads as none, which stays distinct from an empty list.
    EXPECT_EQ(read<PlanExportRequest>(R"({"revision":1,"destinationToken":"d","nowMs":1})").event_ids, std::nullopt);
    // The key is itself an array of event, occurrence and minutes before, nested in the array of
    // the request, and the snooze after `nowMs` is left out.
    EXPECT_EQ(read<ReminderActionRequest>(R"([["e",-1,5],-7])").key, (ReminderKey{"e", -1, 5}));
    // None matters here, because answer_reminder takes an answer without minutes as a dismissal.
    EXPECT_EQ(read<ReminderActionRequest>(R"({"key":["e",1,5],"nowMs":1,"snoozeMinutes":null})").snooze_minutes,
              std::nullopt);
    EXPECT_TRUE(read<ReceiveLinksRequest>(R"({"revision":3,"links":[],"nowMs":1})").links.empty());
    EXPECT_EQ(read<ReceiveLinksRequest>(R"([3,[["k","house","t","i","r","soon","s"]],1])").links.at(0).next_due,
              "soon");  // the date's form is the command's check
    EXPECT_TRUE(read<ConfirmImportRequest>(R"({"revision":3,"uids":[],"nowMs":1})").uids.empty());
    // The flag is the fourth element, just before `nowMs`.
    EXPECT_TRUE(read<AddParticipantRequest>(R"([3,"m1","Ana",true,5])").is_organiser);
    EXPECT_EQ(read<RecordVoteRequest>(R"({"availability":{"if_needed":null},"meetingId":"m","nowMs":1,"optionId":"o",)"
                                      R"("participantId":"p","revision":1})")
                  .availability,
              Availability::IfNeeded);
}

TEST(AgendaRequests, TheSnapshotIsTheStoreReadersToJudge) {
    // An empty list of collections is enough for a snapshot that can be read.
    const std::string snapshot =
        R"({"schemaVersion":1,"appId":"agenda","collections":[],"excludedCollections":["reminder-ledger"]})";
    const ImportSnapshotRequest request = read<ImportSnapshotRequest>(R"({"revision":4,"snapshot":)" + snapshot + "}");
    EXPECT_EQ(request.revision, 4u);
    // The expected value comes from the store's own reader, so this test holds the two readers
    // together and need not spell out the fields of a snapshot.
    EXPECT_EQ(request.snapshot, read_store_snapshot(parsed(snapshot)).value());

    // This text has more than one fault: `schemaVersion` is absent and `collections` is an object
    // instead of a list. The test does not say which is named, only that both readers name the
    // same one.
    const std::string broken = R"({"appId":"agenda","collections":{}})";
    EXPECT_EQ(refusal<ImportSnapshotRequest>(R"({"revision":4,"snapshot":)" + broken + "}"),
              read_store_snapshot(parsed(broken)).error().message);
}

// A call of `command` with the given arguments, answered by a handler that reads its request
// as ViewRequest; the settlement's body.
std::string view_call(const json::Value& arguments) {
    // Each call gets a hub of its own, so no registration or state carries over from one
    // expectation to the next.
    zelvo::testing::NoEvents events;
    hub::StateRegistry states;
    hub::CommandRegistry commands;
    hub::Runtime runtime(1, 1);
    const hub::AppHandle app(states, runtime, events);
    commands.module([] { return std::string("internal"); })
        .attach("zelvo_agenda_view", [](hub::Call& call) -> hub::Reply {
            // Sorted order makes the hub read the keys as the direct reader tests above do. With
            // it `Limit` is met before `zzz`, whichever was written first.
            auto request = call.request<ViewRequest>(hub::KeyOrder::Sorted);
            if (!request) return std::unexpected(request.error());
            // The answer is the window's end alone, which lets a caller see from the body that the
            // request was read and not just accepted.
            return json::Value(request->window_end_utc_ms);
        });
    // The answer callback below writes into this local by reference, so it must not run after the
    // function has returned.
    std::string body;
    const bool routed = commands.dispatch(hub::Invocation{"zelvo_agenda_view",
                                                          std::make_shared<const json::Value>(arguments),
                                                          {},
                                                          hub::AnswerChannel([&](hub::Settlement settlement) {
                                                              // A body held as anything but a string makes
                                                              // std::get throw, so another kind of answer cannot
                                                              // pass for an empty text.
                                                              body = std::get<std::string>(settlement.body);
                                                          })},
                                          app);
    // The runtime is stopped before the body is returned, while the objects that the handler and
    // the callback refer to are still alive.
    runtime.shut_down();
    EXPECT_TRUE(routed);
    return body;
}

TEST(AgendaRequests, RefusalsReachTheInterfaceInTheInvalidArgsFrame) {
    // The frame is a JSON string, so the expected text is dumped as well to gain the same quotes
    // and escapes.
    EXPECT_EQ(
        view_call(parsed(R"({"request":{"windowStartUtcMs":0}})")),
        json::Value("invalid args `request` for command `zelvo_agenda_view`: missing field `windowEndUtcMs`").dump());
    // Without a `request` key the frame names the command twice, once in its own words and once in
    // the reason inside it.
    EXPECT_EQ(view_call(parsed("{}")), json::Value("invalid args `request` for command `zelvo_agenda_view`: command "
                                                   "zelvo_agenda_view missing required key request")
                                           .dump());
    // A key that is there but null is not a missing key: it goes on to the reader, which refuses
    // the type.
    EXPECT_EQ(view_call(parsed(R"({"request":null})")),
              json::Value("invalid args `request` for command `zelvo_agenda_view`: invalid type: null, expected struct "
                          "ViewRequest")
                  .dump());
    EXPECT_EQ(view_call(parsed(R"({"request":{"zzz":1,"Limit":2}})")),  // read in byte order
              json::Value("invalid args `request` for command `zelvo_agenda_view`: unknown field `Limit`, expected one "
                          "of `windowStartUtcMs`, `windowEndUtcMs`, `limit`")
                  .dump());
    // A request in array form also passes through the hub, and 9, its second element, is the
    // window's end that the handler returns.
    EXPECT_EQ(view_call(parsed(R"({"request":[0,9]})")), "9");
}

// The hub parses every call strictly: a text that repeats a key never reaches a reader.
TEST(AgendaRequests, RepeatedKeysAreRefusedBeforeReading) {
    // The two revisions differ, 4 and 5, and neither is picked over the other: the whole text is
    // refused.
    const auto document = json::parse(R"({"revision":4,"revision":5,"zone":"UTC"})");
    // This has to stop the test, because asking for the error of a result that holds a value is
    // undefined.
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().message, "duplicate field `revision`");
}

}  // namespace
}  // namespace zelvo::apps::agenda
