/*
 * Checks how agenda records pass between typed values and stored JSON text. One table pairs faulty
 * texts with the exact refusal; further tests cover unusual shapes that are accepted, defaults for
 * what is left out, the exact text written, and a round trip. Reading runs from text through
 * `parsed` to `read_record_value`, writing from `to_record_value` to `json::write_compact`. The
 * tests share no mutable state, so their order does not matter. Expected texts are compared in
 * full, so a change of wording, key order or default in the record code shows up here.
 */
#include "apps/agenda/agenda_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::parsed;
using testing::refusal_of;
using zelvo::testing::HoldsValue;

// Parses the text first and then reads it as `Record`, so what is compared is the record reader's
// message. As a template it gives a plain function for each record type, which the table below can
// hold by pointer.
template <class Record>
std::string stored_refusal(std::string_view text) {
    return refusal_of(read_record_value<Record>(parsed(text)));
}

template <class Record>
std::expected<Record, std::string> stored(std::string_view text) {
    return read_record_value<Record>(parsed(text));
}

// `value()` throws if the writer gives no text, so a failed write ends the test instead of being
// compared as an empty string.
std::string stored_text(const auto& record) { return json::write_compact(to_record_value(record)).value(); }

// This is member order, which is also the order of positions when an appointment is stored as an
// array. Written objects use the byte order of their keys instead, so the two lists differ.
constexpr std::string_view event_keys =
    "expected one of `id`, `uid`, `title`, `location`, `notes`, `start`, `end`, `allDay`, `zone`, `recurrence`, "
    "`exceptions`, `overrides`, `reminders`, `originLinkKey`, `originSentence`, `createdAtMs`, `updatedAtMs`";

// A stored single appointment, keys sorted as the record store hands them back; `extra` goes
// in front of its members.
std::string event_text(std::string_view extra = "") {
    // `extra` must end in a comma, as in `"color":"red",`, because it is joined directly to the
    // first member. The date-times are arrays, a short form that the reader accepts beside
    // objects.
    return std::string("{") + std::string(extra) +
           R"("allDay":false,"createdAtMs":1,"end":[2026,2,3,10,30],"id":"e","start":[2026,2,3,9,0],)"
           R"("title":"t","uid":"u","updatedAtMs":2,"zone":"UTC"})";
}

// The first fault met while going through the members decides the message, and missing fields are
// looked for after that. So `{"allDay":false,"createdAtMs":-1}` is refused for the `-1` though
// other required fields are absent, and a stray key wins over absent ones. When several are
// missing, the first in member order is named: an `until` holding just a year lacks `month`.
TEST(AgendaStoredRecords, RefuseWithTheReaderTexts) {
    // An absent member and a null one are different things. Optionals take either, but lists and
    // flags refuse null: `"exceptions":null` and `"zoneChosenByPerson":null` fail, while leaving
    // them out gives an empty list and false. An appointment's `allDay` has no default and must be
    // present.
    const struct {
        std::string (*refusal)(std::string_view);
        // Records may come as objects or as arrays in member order. An array may stop early once
        // the remaining members have defaults: 16 elements are too few for an appointment, whose
        // last member `updatedAtMs` is required, and `["p"]` is too few for a participant, while
        // `["p","Ana"]` is accepted further down. An array that is too long gets a message of its
        // own, without the record's name.
        std::string text;
        // Numbers are checked against the member's type. 4294967296 is 2^32, one above the largest
        // u32; 2147483648, 9223372036854775808 and 18446744073709551616 are one above the largest
        // i32, i64 and u64. A literal with a fraction or exponent counts as floating point even if
        // its value is whole, so `5.0` is refused, and `1.5e12` appears written out in its
        // message.
        std::string error;
    } cases[] = {
        // civil date-times and zones
        {stored_refusal<CivilDateTime>, R"({"day":3,"hour":9,"month":2,"year":2026})", "missing field `minute`"},
        {stored_refusal<CivilDateTime>, R"({"day":3,"hour":9,"minute":0,"month":2,"second":0,"year":2026})",
         "unknown field `second`, expected one of `year`, `month`, `day`, `hour`, `minute`"},
        {stored_refusal<CivilDateTime>, R"({"day":3,"zzz":0})",  // a stray key before the missing fields
         "unknown field `zzz`, expected one of `year`, `month`, `day`, `hour`, `minute`"},
        {stored_refusal<CivilDateTime>, R"({"day":1,"hour":0,"minute":0,"month":-1,"year":2026})",
         "invalid value: integer `-1`, expected u32"},
        {stored_refusal<CivilDateTime>, R"({"day":1,"hour":0,"minute":4294967296,"month":1,"year":2026})",
         "invalid value: integer `4294967296`, expected u32"},
        {stored_refusal<CivilDateTime>, R"({"day":1,"hour":0,"minute":5.0,"month":1,"year":2026})",
         "invalid type: floating point `5.0`, expected u32"},
        {stored_refusal<CivilDateTime>, R"({"day":1,"hour":0,"minute":0,"month":1,"year":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {stored_refusal<CivilDateTime>, "[2026,2,3,9]",
         "invalid length 4, expected struct CivilDateTime with 5 elements"},
        {stored_refusal<CivilDateTime>, "[2026,2,3,9,0,0]", "invalid length 6, expected fewer elements in array"},
        {stored_refusal<CivilDateTime>, R"("2026-02-03T09:00")",
         "invalid type: string \"2026-02-03T09:00\", expected struct CivilDateTime"},
        {stored_refusal<ZoneId>, R"("utc")",
         "unknown variant `utc`, expected one of `UTC`, `Europe/Lisbon`, `Europe/Berlin`, `America/New_York`, "
         "`Australia/Sydney`, `Asia/Tokyo`"},
        {stored_refusal<ZoneId>, "{}", "invalid value: map, expected map with a single key"},
        {stored_refusal<ZoneId>, R"({"Asia/Tokyo":null,"UTC":null})",
         "invalid value: map, expected map with a single key"},
        {stored_refusal<ZoneId>, "3", "invalid type: integer `3`, expected string or map"},
        {stored_refusal<ZoneId>, R"({"UTC":1})", "invalid type: integer `1`, expected unit"},
        {stored_refusal<SeriesEditScope>, R"("series")",
         "unknown variant `series`, expected one of `this_occurrence`, `whole_series`, "
         "`whole_series_keeping_exceptions`"},
        // appointments
        {stored_refusal<Event>,
         R"({"createdAtMs":1,"end":[2026,2,3,10,30],"id":"e","start":[2026,2,3,9,0],)"
         R"("title":"t","uid":"u","updatedAtMs":2,"zone":"UTC"})",
         "missing field `allDay`"},
        {stored_refusal<Event>, event_text(R"("color":"red",)"), "unknown field `color`, " + std::string(event_keys)},
        {stored_refusal<Event>, R"({"allDay":false,"createdAtMs":-1})", "invalid value: integer `-1`, expected u64"},
        {stored_refusal<Event>, R"({"allDay":false,"createdAtMs":1.5e12})",
         "invalid type: floating point `1500000000000.0`, expected u64"},
        {stored_refusal<Event>, R"({"allDay":false,"createdAtMs":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64"},
        {stored_refusal<Event>, R"({"allDay":null})", "invalid type: null, expected a boolean"},
        {stored_refusal<Event>, R"({"allDay":false,"createdAtMs":1,"end":[2026,2,3,10,30],"exceptions":null})",
         "invalid type: null, expected a sequence"},
        {stored_refusal<Event>,
         R"(["e","u","t",null,null,[2026,2,3,9,0],[2026,2,3,10,30],false,"UTC",null,[],[],[],)"
         R"(null,null,1])",
         "invalid length 16, expected struct Event with 17 elements"},
        {stored_refusal<Event>, "null", "invalid type: null, expected struct Event"},
        {stored_refusal<Recurrence>, R"({"byWeekday":["Monday"]})",
         "unknown variant `Monday`, expected one of `sunday`, `monday`, `tuesday`, `wednesday`, `thursday`, "
         "`friday`, `saturday`"},
        {stored_refusal<Recurrence>, R"({"byWeekday":null})", "invalid type: null, expected a sequence"},
        {stored_refusal<Recurrence>, R"({"byWeekday":[1]})", "invalid type: integer `1`, expected string or map"},
        {stored_refusal<Recurrence>, R"({"byWeekday":[{"monday":0}]})", "invalid type: integer `0`, expected unit"},
        {stored_refusal<Recurrence>, R"({"end":{"kind":"count","value":1},"frequency":"weekly","interval":1,"x":1})",
         "unknown field `x`, expected one of `frequency`, `interval`, `end`, `byWeekday`"},
        {stored_refusal<Recurrence>, R"({"end":{"kind":"count","value":1},"frequency":"weekly"})",
         "missing field `interval`"},
        {stored_refusal<Recurrence>, R"({"end":{"kind":"count","value":1},"frequency":"weekly","interval":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {stored_refusal<Recurrence>, R"({"end":null})",
         "invalid type: null, expected adjacently tagged enum RecurrenceEnd"},
        {stored_refusal<Recurrence>, R"(["weekly"])", "invalid length 1, expected struct Recurrence with 4 elements"},
        {stored_refusal<RecurrenceEnd>, R"({"kind":"openEnded","value":3})",
         "invalid type: integer `3`, expected unit variant RecurrenceEnd::OpenEnded"},
        {stored_refusal<RecurrenceEnd>, R"({"kind":"openEnded","value":0})",
         "invalid type: integer `0`, expected unit variant RecurrenceEnd::OpenEnded"},
        {stored_refusal<RecurrenceEnd>, R"({"kind":"until"})", "missing field `value`"},
        {stored_refusal<RecurrenceEnd>, R"({"kind":"count"})", "missing field `value`"},
        {stored_refusal<RecurrenceEnd>, R"({"value":3})", "missing field `kind`"},
        {stored_refusal<RecurrenceEnd>, R"({"kind":"Count","value":3})",
         "unknown variant `Count`, expected one of `until`, `count`, `openEnded`"},
        {stored_refusal<RecurrenceEnd>, R"({"kind":"until","value":{"year":2026}})", "missing field `month`"},
        {stored_refusal<RecurrenceEnd>, R"(["openEnded"])",
         "invalid length 1, expected adjacently tagged enum RecurrenceEnd"},
        {stored_refusal<RecurrenceEnd>, "[]", "invalid length 0, expected adjacently tagged enum RecurrenceEnd"},
        {stored_refusal<RecurrenceEnd>, R"(["count",3,0])", "invalid length 3, expected fewer elements in array"},
        {stored_refusal<RecurrenceEnd>, R"([{"count":null},3])", "invalid type: map, expected variant identifier"},
        {stored_refusal<RecurrenceEnd>, R"(["never",null])",
         "unknown variant `never`, expected one of `until`, `count`, `openEnded`"},
        {stored_refusal<RecurrenceEnd>, R"(["openEnded",3])",
         "invalid type: integer `3`, expected unit variant RecurrenceEnd::OpenEnded"},
        {stored_refusal<Reminder>, R"({"minutesBefore":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {stored_refusal<Reminder>, R"({"minutes":5})", "unknown field `minutes`, expected `minutesBefore`"},
        {stored_refusal<Reminder>, "{}", "missing field `minutesBefore`"},
        {stored_refusal<Reminder>, "[]", "invalid length 0, expected struct Reminder with 1 element"},
        {stored_refusal<OccurrenceOverride>, R"({"title":"x"})", "missing field `originalStart`"},
        {stored_refusal<OccurrenceOverride>, R"({"allDay":true})",
         "unknown field `allDay`, expected one of `originalStart`, `start`, `end`, `title`, `location`, `notes`"},
        // preferences and the reminder ledger
        {stored_refusal<Preferences>, R"({"zoneChosenByPerson":true})", "missing field `workingZone`"},
        {stored_refusal<Preferences>, R"({"workingZone":"UTC","zoneChosenByPerson":null})",
         "invalid type: null, expected a boolean"},
        {stored_refusal<Preferences>, R"({"theme":"dark","workingZone":"UTC"})",
         "unknown field `theme`, expected `workingZone` or `zoneChosenByPerson`"},
        {stored_refusal<Preferences>, R"({"workingZone":"europe/lisbon"})",
         "unknown variant `europe/lisbon`, expected one of `UTC`, `Europe/Lisbon`, `Europe/Berlin`, "
         "`America/New_York`, `Australia/Sydney`, `Asia/Tokyo`"},
        {stored_refusal<ReminderKey>, R"({"eventId":"e","minutesBefore":5,"occurrenceUtcMs":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {stored_refusal<ReminderKey>, R"(["e",1])", "invalid length 2, expected struct ReminderKey with 3 elements"},
        {stored_refusal<DeliveryRecord>, R"({"atMs":1,"key":["e",1,5],"state":"snoozed"})",
         "unknown variant `snoozed`, expected one of `delivered`, `dismissed`, `missed`"},
        {stored_refusal<DeliveryRecord>, R"({"atMs":1,"key":["e",1,5]})", "missing field `state`"},
        {stored_refusal<DeliveryRecord>, R"({"atMs":1,"key":["e",1,5],"snoozedUntilMs":"soon","state":"missed"})",
         "invalid type: string \"soon\", expected i64"},
        // meetings
        {stored_refusal<Meeting>, R"({"participants":null})", "invalid type: null, expected a sequence"},
        {stored_refusal<Meeting>, R"({"budgetCents":12.5})", "invalid type: floating point `12.5`, expected i64"},
        {stored_refusal<Meeting>, R"({"budgetCents":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {stored_refusal<Meeting>, R"({"createdAtMs":1,"id":"m","title":"t"})", "missing field `updatedAtMs`"},
        {stored_refusal<Meeting>,
         R"({"createdAtMs":1,"id":"m","title":"t","updatedAtMs":2,)"
         R"("votes":[{"availability":"available","optionId":"o","recordedAtMs":1,"source":"organiser_entered"},)"
         R"(["o","p","available","organiser_entered",1]]})",
         "missing field `participantId`"},
        {stored_refusal<Meeting>, R"({"agenda":1})",
         "unknown field `agenda`, expected one of `id`, `title`, `objective`, `budgetCents`, `currency`, "
         "`participants`, `dateOptions`, `votes`, `tasks`, `expenses`, `settlements`, `chosenOptionId`, "
         "`scheduledEventId`, `privateNotes`, `createdAtMs`, `updatedAtMs`"},
        {stored_refusal<Participant>, R"({"displayName":"Ana","id":"p","isOrganiser":null})",
         "invalid type: null, expected a boolean"},
        {stored_refusal<Participant>, R"(["p"])", "invalid length 1, expected struct Participant with 4 elements"},
        {stored_refusal<MeetingTask>, R"({"description":"pão","id":"t","quantity":2,"state":"done"})",
         "invalid type: integer `2`, expected a string"},
        {stored_refusal<MeetingTask>, R"(["t","pão",null,"2"])",
         "invalid length 4, expected struct MeetingTask with 6 elements"},
        {stored_refusal<Vote>, R"({"availability":"maybe"})",
         "unknown variant `maybe`, expected one of `available`, `if_needed`, `unavailable`, `no_response`"},
        {stored_refusal<Vote>, R"({"availability":"available","optionId":"o","participantId":"p","recordedAtMs":-1})",
         "invalid value: integer `-1`, expected u64"},
        {stored_refusal<Vote>, R"({"availability":"available","optionId":"o","participantId":"p","recordedAtMs":1})",
         "missing field `source`"},
        {stored_refusal<Vote>, R"({"source":"phone"})",
         "unknown variant `phone`, expected `organiser_entered` or `received_from_participant`"},
        {stored_refusal<DateOption>, R"({"colour":"red"})",
         "unknown field `colour`, expected one of `id`, `start`, `end`, `zone`, `notes`"},
        {stored_refusal<DateOption>, R"(["o",[2026,1,1,9,0],[2026,1,1,10,0]])",
         "invalid length 3, expected struct DateOption with 5 elements"},
        // expenses and settlements
        {stored_refusal<Expense>, R"({"note":"x"})",
         "unknown field `note`, expected one of `id`, `description`, `payerId`, `currency`, `amountCents`, `split`, "
         "`recordedAtMs`, `revisions`"},
        {stored_refusal<Expense>, R"({"amountCents":1.0})", "invalid type: floating point `1.0`, expected i64"},
        {stored_refusal<Expense>, R"({"amountCents":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {stored_refusal<Split>, R"({"kind":"Equal","value":[]})",
         "unknown variant `Equal`, expected one of `equal`, `weighted`, `amounts`"},
        {stored_refusal<Split>, R"({"kind":"equal"})", "missing field `value`"},
        {stored_refusal<Split>, R"({"value":[]})", "missing field `kind`"},
        {stored_refusal<Split>, R"({"kind":"equal","value":{"p1":1}})", "invalid type: map, expected a sequence"},
        {stored_refusal<Split>, R"({"kind":"equal","value":[1]})", "invalid type: integer `1`, expected a string"},
        {stored_refusal<Split>, R"({"kind":"weighted","value":[["p1",4294967296]]})",
         "invalid value: integer `4294967296`, expected u32"},
        {stored_refusal<Split>, R"({"kind":"weighted","value":[["p1",-2]]})",
         "invalid value: integer `-2`, expected u32"},
        {stored_refusal<Split>, R"({"kind":"weighted","value":[["p1",1,2]]})",
         "invalid length 3, expected fewer elements in array"},
        {stored_refusal<Split>, R"({"kind":"weighted","value":[["p1"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {stored_refusal<Split>, R"({"kind":"weighted","value":[{"id":"p1","weight":1}]})",
         "invalid type: map, expected a tuple of size 2"},
        {stored_refusal<Split>, R"({"kind":"amounts","value":[["p1",1.5]]})",
         "invalid type: floating point `1.5`, expected i64"},
        {stored_refusal<Split>, R"(["amounts"])", "invalid length 1, expected adjacently tagged enum Split"},
        {stored_refusal<SettlementDeclaration>,
         R"({"amountCents":1,"currency":"EUR","declaredAtMs":1,"fromParticipantId":"a","id":"s","toParticipantId":"b"})",
         "missing field `declarationNote`"},
        {stored_refusal<SettlementDeclaration>, R"({"declarationNote":null})", "invalid type: null, expected a string"},
        {stored_refusal<ExpenseRevision>, R"(["1"])", "invalid type: string \"1\", expected u64"},
    };
    // `EXPECT_EQ` lets the loop go on after a failed row, and the trace adds the stored text,
    // since the rows carry no names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.refusal(c.text), c.error);
    }
}

TEST(AgendaStoredRecords, ReadTheShapesThatCarryNoCheckOfMeaning) {
    // Calendar validity is the agenda's test, not the reader's.
    EXPECT_THAT(stored<CivilDateTime>(R"({"day":31,"hour":9,"minute":75,"month":13,"year":-5})"),
                HoldsValue(CivilDateTime{-5, 13, 31, 9, 75}));
    EXPECT_THAT(stored<CivilDateTime>("[2026,2,3,9,0]"), HoldsValue(CivilDateTime{2026, 2, 3, 9, 0}));
    // An enumerator without data may be stored as its name or as a map from the name to null.
    // Exactly one key is required, and a value other than null is refused, as `{"UTC":1}` is in
    // the table above.
    EXPECT_THAT(stored<ZoneId>(R"({"UTC":null})"), HoldsValue(ZoneId::Utc));
    EXPECT_THAT(stored<Weekday>(R"({"monday":null})"), HoldsValue(Weekday::Monday));
    EXPECT_THAT(stored<Reminder>(R"({"minutesBefore":4294967295})"), HoldsValue(Reminder{4294967295u}));
    EXPECT_THAT(stored<Reminder>("[30]"), HoldsValue(Reminder{30}));

    // Unlike a record, this tagged value ignores keys it does not know: `note` is skipped here,
    // where an unknown key in a `Recurrence` is refused. The `openEnded` kind may leave `value`
    // out or give null; a count or an until needs it.
    const struct {
        std::string_view text;
        // Under `kind`, the tag may be a map with a null value, as in `{"count":null}`. As the
        // first element of an array the same map is refused with "expected variant identifier", so
        // the two forms must not be treated alike.
        RecurrenceEnd end;
    } ends[] = {
        {R"({"kind":"openEnded"})", {std::monostate{}}},
        {R"({"kind":"openEnded","value":null})", {std::monostate{}}},
        {R"({"kind":"count","note":"x","value":3})", {std::uint32_t{3}}},
        {R"({"kind":{"count":null},"value":0})", {std::uint32_t{0}}},
        {R"({"kind":"until","value":[2026,12,31,23,59]})", {CivilDateTime{2026, 12, 31, 23, 59}}},
        {R"(["count",3])", {std::uint32_t{3}}},
        {R"(["openEnded",null])", {std::monostate{}}},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(stored<RecurrenceEnd>(c.text), HoldsValue(c.end));
    }

    // Interval 0 is read as it stands, just like a count of 0 above. Whether such a rule repeats
    // is settled when it is unfolded, not here.
    const Recurrence weekly{Frequency::Weekly, 0, {std::monostate{}}, {}};
    EXPECT_THAT(stored<Recurrence>(R"({"end":{"kind":"openEnded"},"frequency":"weekly","interval":0})"),
                HoldsValue(weekly));
    // Three of four positions: the missing last one is `byWeekday`, read as an empty list.
    EXPECT_THAT(stored<Recurrence>(R"(["weekly",0,["openEnded",null]])"), HoldsValue(weekly));
    EXPECT_THAT(stored<OccurrenceOverride>(R"({"originalStart":[2026,1,1,9,0]})"),
                HoldsValue(OccurrenceOverride{{2026, 1, 1, 9, 0}, {}, {}, {}, {}, {}}));
    // The outer array is the override and the inner one its `originalStart`. With one pair of
    // brackets less, the number 2026 would be read as the date-time.
    EXPECT_THAT(stored<OccurrenceOverride>("[[2026,1,1,9,0]]"),
                HoldsValue(OccurrenceOverride{{2026, 1, 1, 9, 0}, {}, {}, {}, {}, {}}));
}

TEST(AgendaStoredRecords, MissingListsFlagsAndOptionalsTakeTheirDefaults) {
    // Two different texts must give this one value: first the writer's own, with its empty lists
    // and its dates as objects, then a shorter one with dates as arrays. The null `location` and
    // the absent `notes` both end as an empty optional.
    const Event single = testing::single_event();
    std::string text = stored_text(single);
    EXPECT_THAT(stored<Event>(text), HoldsValue(single));
    // Without the three lists, and with an optional given as null.
    text = R"({"allDay":false,"createdAtMs":1,"end":[2026,2,3,10,30],"id":"evt-0123456789abcdef-1",)"
           R"("location":null,"start":[2026,2,3,9,0],"title":"Dentista","uid":"u1","updatedAtMs":2,)"
           R"("zone":"Europe/Lisbon"})";
    EXPECT_THAT(stored<Event>(text), HoldsValue(single));

    EXPECT_THAT(stored<Preferences>(R"({"workingZone":"Europe/Berlin"})"),
                HoldsValue(Preferences{ZoneId::EuropeBerlin, false}));
    EXPECT_THAT(stored<Preferences>(R"(["Europe/Lisbon"])"), HoldsValue(Preferences{ZoneId::EuropeLisbon, false}));
    // The time is signed, so an occurrence before 1970 is valid: -86400000 ms is one day before
    // the epoch. The sorted object puts `minutesBefore` ahead of `occurrenceUtcMs`, but in the
    // value and in an array the time comes second.
    EXPECT_THAT(stored<ReminderKey>(R"({"eventId":"e","minutesBefore":5,"occurrenceUtcMs":-86400000})"),
                HoldsValue(ReminderKey{"e", -86400000, 5}));
    // This entry is expected from two texts, one with `snoozedUntilMs` as null, the other with the
    // fourth position left out. In the second the key is an array too, `["e",1,5]` for event, time
    // and minutes.
    const DeliveryRecord unsnoozed{{"e", 1, 5}, DeliveryState::Missed, 7, std::nullopt};
    EXPECT_THAT(stored<DeliveryRecord>(R"({"atMs":7,"key":{"eventId":"e","minutesBefore":5,"occurrenceUtcMs":1},)"
                                       R"("snoozedUntilMs":null,"state":"missed"})"),
                HoldsValue(unsnoozed));
    EXPECT_THAT(stored<DeliveryRecord>(R"([["e",1,5],"missed",7])"), HoldsValue(unsnoozed));

    // Four members are required: the id, the title and the two times. The id is an empty string in
    // the text, which counts as present and equals the one left unset here.
    Meeting bare;
    bare.title = "Jantar";
    bare.created_at_ms = 1;
    bare.updated_at_ms = 2;
    EXPECT_THAT(stored<Meeting>(R"({"createdAtMs":1,"id":"","title":"Jantar","updatedAtMs":2})"), HoldsValue(bare));
    // A negative budget passes, as the reader checks the type and not the sign.
    bare.budget_cents = -2500;
    EXPECT_THAT(stored<Meeting>(R"({"budgetCents":-2500,"createdAtMs":1,"id":"","title":"Jantar","updatedAtMs":2})"),
                HoldsValue(bare));
    EXPECT_THAT(stored<Participant>(R"(["p","Ana"])"), HoldsValue(Participant{"p", "Ana", false, std::nullopt}));
    // The amount is negative and the closing note is empty. The note is required, but an empty
    // string satisfies that, while null or absence does not.
    EXPECT_THAT(stored<SettlementDeclaration>(R"(["s","a","b","EUR",-5,1,""])"),
                HoldsValue(SettlementDeclaration{"s", "a", "b", "EUR", -5, 1, ""}));
    // Seven of eight positions, with `revisions` left out. The split is nested: a pair of tag and
    // value, in it the list of shares, and in that a pair of id and amount.
    EXPECT_THAT(
        stored<Expense>(R"(["x","Pão","p1","EUR",-150,["amounts",[["p1",-200]]],3])"),
        HoldsValue(Expense{"x", "Pão", "p1", "EUR", -150, Split{std::vector<AmountShare>{{"p1", -200}}}, 3, {}}));
    // An equal split over nobody is accepted, and `note` is skipped, because a split is a tagged
    // value and not a record with a fixed set of keys.
    EXPECT_THAT(stored<Split>(R"({"kind":"equal","note":1,"value":[]})"),
                HoldsValue(Split{std::vector<std::string>{}}));
}

TEST(AgendaStoredRecords, WrittenValuesListKeysInByteOrderAndLeaveAbsentOptionalsOut) {
    // Empty lists and false flags are written out, absent optionals are not: this text has no
    // `location`, `notes`, `recurrence` or origin keys. Date-times go out as objects, though
    // arrays are also read.
    EXPECT_EQ(stored_text(testing::single_event()),
              R"({"allDay":false,"createdAtMs":1,"end":{"day":3,"hour":10,"minute":30,"month":2,"year":2026},)"
              R"("exceptions":[],"id":"evt-0123456789abcdef-1","overrides":[],"reminders":[],)"
              R"("start":{"day":3,"hour":9,"minute":0,"month":2,"year":2026},"title":"Dentista","uid":"u1",)"
              R"("updatedAtMs":2,"zone":"Europe/Lisbon"})");
    // An open end is written without a `value` key, though the reader would also take a null one.
    EXPECT_EQ(stored_text(Recurrence{Frequency::Weekly, 1, {std::monostate{}}, {}}),
              R"({"byWeekday":[],"end":{"kind":"openEnded"},"frequency":"weekly","interval":1})");
    EXPECT_EQ(stored_text(Preferences{ZoneId::EuropeBerlin, false}),
              R"({"workingZone":"Europe/Berlin","zoneChosenByPerson":false})");
    // Written first without a snooze time, when its key must be absent, then with 7.
    // `snoozedUntilMs` goes in front of `state` because `n` sorts before `t`.
    DeliveryRecord ledger{{"e", -1, 10}, DeliveryState::Dismissed, 5, std::nullopt};
    EXPECT_EQ(stored_text(ledger),
              R"({"atMs":5,"key":{"eventId":"e","minutesBefore":10,"occurrenceUtcMs":-1},"state":"dismissed"})");
    ledger.snoozed_until_ms = 7;
    EXPECT_EQ(stored_text(ledger), R"({"atMs":5,"key":{"eventId":"e","minutesBefore":10,"occurrenceUtcMs":-1},)"
                                   R"("snoozedUntilMs":7,"state":"dismissed"})");
    // Times left at their default are written as 0, because they are plain numbers and required on
    // reading. The unset budget and currency leave no key behind.
    Meeting bare;
    bare.id = "m";
    bare.title = "t";
    EXPECT_EQ(stored_text(bare), R"({"createdAtMs":0,"dateOptions":[],"expenses":[],"id":"m","participants":[],)"
                                 R"("settlements":[],"tasks":[],"title":"t","updatedAtMs":0,"votes":[]})");
    EXPECT_EQ(stored_text(Expense{"x", "Pão", "p1", "EUR", 1250, Split{std::vector<WeightShare>{{"p1", 2}}}, 3, {}}),
              R"({"amountCents":1250,"currency":"EUR","description":"Pão","id":"x","payerId":"p1",)"
              R"("recordedAtMs":3,"revisions":[],"split":{"kind":"weighted","value":[["p1",2]]}})");
}

// Every field set, so that each one has to survive the way to the store and back.
Meeting full_meeting() {
    Meeting meeting;
    meeting.id = "mee-1";
    meeting.title = "Jantar \"anual\"";
    meeting.objective = "festa";
    meeting.budget_cents = -1;
    meeting.currency = "EUR";
    meeting.participants = {{"par-1", "Ana", true, "token"}, {"par-2", "Rui", false, std::nullopt}};
    meeting.date_options = {{"opt-1", {2026, 5, 1, 19, 0}, {2026, 5, 1, 23, 0}, ZoneId::AsiaTokyo, "no terraço"}};
    meeting.votes = {{"opt-1", "par-2", Availability::IfNeeded, ResponseSource::ReceivedFromParticipant, 9}};
    meeting.tasks = {{"tsk-1", "pão", "par-1", "2 kg", TaskState::Accepted, "integral"},
                     {"tsk-2", "vinho", std::nullopt, std::nullopt, TaskState::Suggested, std::nullopt}};
    // Two kinds of split are covered, amounts and equal shares; `weighted` is checked in the
    // writing test above. The shares of the first add up to its 5000, but the reader does not ask
    // for that: it took -200 against a total of -150 above.
    meeting.expenses = {
        {"exp-1",
         "jantar",
         "par-1",
         "EUR",
         5000,
         Split{std::vector<AmountShare>{{"par-1", 2500}, {"par-2", 2500}}},
         10,
         {{11, 4000, "pré-reserva", "organiser"}}},
        {"exp-2", "táxi", "par-2", "EUR", 900, Split{std::vector<std::string>{"par-1", "par-2"}}, 12, {}}};
    meeting.settlements = {{"set-1", "par-2", "par-1", "EUR", 1600, 13, "nota"}};
    meeting.chosen_option_id = "opt-1";
    meeting.scheduled_event_id = "evt-1";
    meeting.private_notes = "só eu";
    meeting.created_at_ms = 1;
    // 2^64 - 1, the largest value of the type. A path through `double` would round it, since whole
    // numbers are exact there only up to 2^53, so equality after the trip shows that integers stay
    // integers.
    meeting.updated_at_ms = 18446744073709551615u;
    return meeting;
}

Event full_event() {
    Event event = testing::single_event();
    event.location = "Rua \\ 1";
    // Set but empty. It must come back as an empty string and not as an absent optional, so the
    // writer may not drop it.
    event.notes = "";
    event.all_day = true;
    // A monthly rule with weekdays is stored and read like any other, though unfolding shows it
    // once. The weekdays must keep the order given, Sunday before Saturday.
    event.recurrence =
        Recurrence{Frequency::Monthly, 2, {CivilDateTime{2027, 1, 1, 0, 0}}, {Weekday::Sunday, Weekday::Saturday}};
    event.exceptions = {{2026, 4, 3, 9, 0}};
    // The first override sets all its optionals, the second just the required original start. The
    // five empty ones must stay absent, since a value there would replace what the series gives.
    event.overrides = {
        {{2026, 3, 3, 9, 0}, CivilDateTime{2026, 3, 4, 9, 0}, CivilDateTime{2026, 3, 4, 10, 0}, "novo", "outro", "n"},
        {{2026, 5, 3, 9, 0}, {}, {}, {}, {}, {}}};
    // Both ends of the u32 range. Zero must not be taken for a missing value.
    event.reminders = {{0}, {4294967295u}};
    event.origin_link_key = "house:1";
    event.origin_sentence = "Veio do inventário.";
    return event;
}

TEST(AgendaStoredRecords, RoundTripThroughTheStoredText) {
    const Event event = full_event();
    EXPECT_THAT(stored<Event>(stored_text(event)), HoldsValue(event));
    const Meeting meeting = full_meeting();
    EXPECT_THAT(stored<Meeting>(stored_text(meeting)), HoldsValue(meeting));
    // The smallest i64 is written as a subtraction because `-9223372036854775808` is a minus
    // applied to a literal that does not fit the type. Zero minutes and a set snooze time are
    // carried along.
    const DeliveryRecord ledger{{"e", -9223372036854775807 - 1, 0}, DeliveryState::Delivered, 1, 2};
    EXPECT_THAT(stored<DeliveryRecord>(stored_text(ledger)), HoldsValue(ledger));
}

}  // namespace
}  // namespace zelvo::apps::agenda
