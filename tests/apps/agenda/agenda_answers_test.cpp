#include "apps/agenda/agenda_answers.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agenda_fixtures.hpp"
#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::agenda {
namespace {

AgendaOverview overview() {
    AgendaOverview overview;
    overview.revision = 18446744073709551615u;
    overview.working_zone = ZoneId::EuropeLisbon;
    overview.zone_sentence = "Fuso horário escolhido por si: Lisboa (Portugal continental).";
    overview.zones = {{ZoneId::Utc, "UTC (hora universal)", false},
                      {ZoneId::AmericaNewYork, "Nova Iorque (costa leste dos EUA)", true}};
    overview.event_count = 2;
    overview.undecodable_records = 1;
    return overview;
}

TEST(AgendaAnswers, TheOverviewWritesEveryKeyInItsOrder) {
    const std::string zones = R"j("zones":[{"zone":"UTC","name":"UTC","label":"UTC (hora universal)",)j"
                              R"("observesDaylightSaving":false},{"zone":"America/New_York","name":"America/New_York",)"
                              R"j("label":"Nova Iorque (costa leste dos EUA)","observesDaylightSaving":true}])j";
    const std::string policy = std::string(R"("reminderPolicy":")") + texts::reminder_policy() + "\"";
    AgendaOverview answer = overview();
    EXPECT_EQ(answer_text(answer),
              R"({"revision":18446744073709551615,"workingZone":"Europe/Lisbon",)"
              R"("zoneSentence":"Fuso horário escolhido por si: Lisboa (Portugal continental).",)" +
                  zones + R"(,"eventCount":2,"meetings":[],)" + policy +
                  R"(,"undecodableRecords":1,"zoneNotice":null})");
    // Without a chosen locale the sentence is the catalogue's Portuguese text, which other
    // languages translate.
    EXPECT_EQ(i18n::translate_source_text(texts::reminder_policy()),
              "Reminders appear while Zelvo is running, including when it is in the notification area. Zelvo does not "
              "install scheduled tasks in the system or send alerts to the phone.");

    answer.zone_notice = "O computador indica «Mars/Base».";
    answer.meetings = {{"mee-1", "Jantar", 2, 0, {"par-1", "par-2"}, std::nullopt, std::nullopt, true},
                       {"mee-2", "Feira", 0, 1, {}, "opt-1", "evt-1", false}};
    const json::Value value = answer_value(answer);
    EXPECT_EQ(json::write_compact(value["meetings"]).value(),
              R"([{"id":"mee-1","title":"Jantar","participantCount":2,"optionCount":0,"outstanding":["par-1","par-2"],)"
              R"("chosenOptionId":null,"scheduledEventId":null,"hasOpenSession":true},)"
              R"({"id":"mee-2","title":"Feira","participantCount":0,"optionCount":1,"outstanding":[],)"
              R"("chosenOptionId":"opt-1","scheduledEventId":"evt-1","hasOpenSession":false}])");
    EXPECT_EQ(value["zoneNotice"], "O computador indica «Mars/Base».");

    const LinksReceipt receipt{3, 1, answer};
    const std::string text = answer_text(receipt);
    const std::string_view head = R"({"added":3,"updated":1,"duplicates":0,"snapshot":{)";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(answer_value(receipt)["snapshot"], value);
}

OccurrenceView occurrence() {
    OccurrenceView view;
    view.event_id = "evt-1";
    view.uid = "u1";
    view.original_start = {1969, 12, 31, 19, 0};
    view.start = {1969, 12, 31, 19, 0};
    view.end = {1969, 12, 31, 20, 0};
    view.zone = ZoneId::AmericaNewYork;
    view.title = "Réveillon";
    view.start_utc_ms = -3600000;
    view.end_utc_ms = 0;
    view.offset_minutes = -300;
    return view;
}

TEST(AgendaAnswers, OccurrencesWriteAbsentValuesAsNull) {
    OccurrenceView view = occurrence();
    EXPECT_EQ(answer_text(view),
              R"({"eventId":"evt-1","uid":"u1","originalStart":{"year":1969,"month":12,"day":31,"hour":19,"minute":0},)"
              R"("start":{"year":1969,"month":12,"day":31,"hour":19,"minute":0},)"
              R"("end":{"year":1969,"month":12,"day":31,"hour":20,"minute":0},"zone":"America/New_York",)"
              R"("allDay":false,"title":"Réveillon","location":null,"notes":null,"recurrence":null,"reminders":[],)"
              R"("startUtcMs":-3600000,"endUtcMs":0,"offsetMinutes":-300,"resolution":"exact",)"
              R"("resolutionSentence":null,"isOverride":false,"isRecurring":false,"zoneRuleWarning":null})");

    view.recurrence = Recurrence{Frequency::Weekly, 1, {std::monostate{}}, {Weekday::Monday}};
    view.reminders = {{10}};
    view.resolution = TimeResolution::Nonexistent;
    view.resolution_sentence = "Nesse dia os relógios adiantaram.";
    const json::Value value = answer_value(view);
    EXPECT_EQ(json::write_compact(value["recurrence"]).value(),
              R"({"frequency":"weekly","interval":1,"end":{"kind":"openEnded"},"byWeekday":["monday"]})");
    EXPECT_EQ(value["reminders"], json::Value::parse(R"([{"minutesBefore":10}])"));
    EXPECT_EQ(value["resolution"], "nonexistent");

    AgendaView empty{7, ZoneId::Utc, {}, false, std::nullopt, {}};
    EXPECT_EQ(answer_text(empty),
              R"({"revision":7,"zone":"UTC","occurrences":[],"truncated":false,"truncationNote":null,"notes":[]})");
}

TEST(AgendaAnswers, TextsKeepSlashesAndLettersAndEscapeControls) {
    OccurrenceView view = occurrence();
    view.title = "a\"b\\c\td/ã\x01\x7f";
    EXPECT_NE(answer_text(view).find(R"("title":"a\"b\\c\td/ã\u0001)"
                                     "\x7f"
                                     R"(")"),
              std::string::npos);
}

Meeting bare_meeting() {
    Meeting meeting;
    meeting.id = "mee-1";
    meeting.title = "Jantar";
    meeting.created_at_ms = 1;
    meeting.updated_at_ms = 2;
    return meeting;
}

SettlementSummary settlement() {
    return SettlementSummary{{{"par-1", "EUR", -1250}, {"par-2", "EUR", 1250}},
                             {{"par-1", "par-2", "EUR", 1250, "Sugestão de acerto."}},
                             {"EUR"}};
}

TEST(AgendaAnswers, MeetingsInsideAnswersWriteTheirAbsentFieldsAsNull) {
    MeetingDetail detail;
    detail.meeting = bare_meeting();
    detail.meeting.tasks = {{"tsk-1", "pão", std::nullopt, std::nullopt, TaskState::Suggested, std::nullopt}};
    detail.outstanding = {};
    detail.settlement = settlement();
    const std::string settlement_text =
        R"({"balances":[{"participantId":"par-1","currency":"EUR","cents":-1250},)"
        R"({"participantId":"par-2","currency":"EUR","cents":1250}],)"
        R"("transfers":[{"fromParticipantId":"par-1","toParticipantId":"par-2","currency":"EUR","cents":1250,)"
        R"("note":"Sugestão de acerto."}],"currencies":["EUR"],"disclaimer":")" +
        texts::settlement_disclaimer() + "\"}";
    EXPECT_EQ(answer_text(detail),
              R"({"meeting":{"id":"mee-1","title":"Jantar","objective":null,"budgetCents":null,"currency":null,)"
              R"("participants":[],"dateOptions":[],"votes":[],)"
              R"("tasks":[{"id":"tsk-1","description":"pão","assigneeId":null,"quantity":null,"state":"suggested",)"
              R"("notes":null}],"expenses":[],"settlements":[],"chosenOptionId":null,"scheduledEventId":null,)"
              R"("privateNotes":null,"createdAtMs":1,"updatedAtMs":2},"tally":[],"outstanding":[],"settlement":)" +
                  settlement_text + R"(,"presence":[],"hasOpenSession":false,"consentSentence":")" +
                  texts::meeting_session_consent() + "\"}");

    const OptionTally open{"opt-1", {"par-1"}, {}, {}, {"par-2"}, "1 pode, 1 sem resposta."};
    const OptionTally nobody{"opt-2", {}, {}, {}, {}, "Ainda não há participantes neste encontro."};
    detail.tally = {open, nobody};
    const json::Value value = answer_value(detail);
    EXPECT_EQ(json::write_compact(value["tally"][0]).value(),
              R"({"optionId":"opt-1","available":["par-1"],"ifNeeded":[],"unavailable":[],"noResponse":["par-2"],)"
              R"("complete":false,"summary":"1 pode, 1 sem resposta."})");
    EXPECT_EQ(value["tally"][1]["complete"], true);

    ParticipantView phone;
    phone.meeting_id = "mee-1";
    phone.title = "Jantar";
    phone.options = {{"opt-1", {2026, 5, 1, 19, 0}, {2026, 5, 1, 23, 0}, ZoneId::Utc, std::nullopt}};
    phone.your_participant_id = "par-2";
    phone.settlement = settlement();
    EXPECT_EQ(answer_text(phone),
              R"({"meetingId":"mee-1","title":"Jantar","objective":null,)"
              R"("options":[{"id":"opt-1","start":{"year":2026,"month":5,"day":1,"hour":19,"minute":0},)"
              R"("end":{"year":2026,"month":5,"day":1,"hour":23,"minute":0},"zone":"UTC","notes":null}],)"
              R"("tally":[],"tasks":[],"yourParticipantId":"par-2","settlement":)" +
                  settlement_text + R"(,"chosenOptionId":null})");

    // The stored form of the same meeting still leaves them out; the handlers' own writing
    // (json::to_value) gives the answer's form.
    EXPECT_FALSE(to_record_value(detail.meeting).contains("objective"));
    EXPECT_EQ(json::to_value(detail), answer_value(detail));
    EXPECT_EQ(json::to_value(phone), answer_value(phone));
}

TEST(AgendaAnswers, SessionAnswersCarryTheirFixedSentences) {
    EXPECT_EQ(answer_text(SessionPresence{"par-1", false, std::nullopt, "Convite revogado"}),
              R"({"participantId":"par-1","connected":false,"lastSeenMs":null,"sentence":"Convite revogado"})");
    EXPECT_EQ(answer_text(SessionPresence{"par-1", true, 18446744073709551615u, "Ligado agora"}),
              R"({"participantId":"par-1","connected":true,"lastSeenMs":18446744073709551615,)"
              R"("sentence":"Ligado agora"})");
    EXPECT_EQ(answer_text(MeetingSessionOffer{"mee-1", "par-1", "ses-1", "zelvo://pair?x=1", "123456", "ab01", 120000}),
              R"({"meetingId":"mee-1","participantId":"par-1","sessionId":"ses-1","pairingPayload":"zelvo://pair?x=1",)"
              R"("code":"123456","certificateFingerprint":"ab01","expiresInMs":120000,"consentSentence":")" +
                  texts::meeting_session_consent() + R"(","trustSentence":")" + texts::session_trust() + "\"}");
    EXPECT_EQ(answer_text(ParticipantAdmission{"par-1", "tok", "Telemóvel da Ana"}),
              R"({"participantId":"par-1","token":"tok","displayName":"Telemóvel da Ana"})");
}

TEST(AgendaAnswers, RemindersAndImportPreviews) {
    EXPECT_EQ(answer_text(ReminderSweep{}), R"({"due":[],"missed":[],"policy":"while_zelvo_runs","policySentence":")" +
                                                texts::reminder_policy() + "\"}");
    const ReminderSweep sweep{
        {{{"evt-1", -60000, 10}, "Dentista", "2026-02-03 09:00", ZoneId::EuropeLisbon, 5, -2, "10 minutos antes"}},
        {{{"evt-2", 1, 0}, "Ginásio", "2026-02-03 07:00", 1, "Não foi mostrado a tempo."}}};
    const json::Value value = answer_value(sweep);
    EXPECT_EQ(json::write_compact(value["due"][0]).value(),
              R"({"key":{"eventId":"evt-1","occurrenceUtcMs":-60000,"minutesBefore":10},"title":"Dentista",)"
              R"("occurrenceLocal":"2026-02-03 09:00","zone":"Europe/Lisbon","fireAtMs":5,"lateByMs":-2,)"
              R"("description":"10 minutos antes"})");
    EXPECT_EQ(json::write_compact(value["missed"][0]).value(),
              R"({"key":{"eventId":"evt-2","occurrenceUtcMs":1,"minutesBefore":0},"title":"Ginásio",)"
              R"("occurrenceLocal":"2026-02-03 07:00","fireAtMs":1,"sentence":"Não foi mostrado a tempo."})");

    ImportCandidate candidate;
    candidate.uid = "u1";
    candidate.title = "Feira";
    candidate.start = {2026, 6, 1, 0, 0};
    candidate.end = {2026, 6, 2, 0, 0};
    candidate.all_day = true;
    candidate.exceptions = {{2026, 6, 8, 0, 0}};
    candidate.action = ImportAction::Update;
    candidate.warnings = {{"u1", "RRULE", "Regra simplificada."}};
    const CalendarImportPreview preview{{candidate}, {{std::nullopt, "VTIMEZONE", "Fuso desconhecido."}}, 2, true, 3};
    EXPECT_EQ(answer_text(preview),
              R"({"candidates":[{"uid":"u1","title":"Feira","start":{"year":2026,"month":6,"day":1,"hour":0,)"
              R"("minute":0},"end":{"year":2026,"month":6,"day":2,"hour":0,"minute":0},"zone":"UTC","allDay":true,)"
              R"("location":null,"notes":null,"recurrence":null,)"
              R"("exceptions":[{"year":2026,"month":6,"day":8,"hour":0,"minute":0}],"action":"update",)"
              R"("warnings":[{"uid":"u1","property":"RRULE","sentence":"Regra simplificada."}]}],)"
              R"("fileWarnings":[{"uid":null,"property":"VTIMEZONE","sentence":"Fuso desconhecido."}],)"
              R"("unreadableEvents":2,"truncated":true,"leftOutEvents":3})");
}

}  // namespace
}  // namespace zelvo::apps::agenda
