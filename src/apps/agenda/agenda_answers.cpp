/*
 * Turns the agenda's answer records into JSON values and compact text. The text path builds the
 * value first, so both forms share the same tables and hooks. The template bodies are visible only
 * here, which is why the supported answers are instantiated at the end.
 */
#include "apps/agenda/agenda_answers.hpp"

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"

namespace zelvo::apps::agenda {

// Calls write_record with the table directly, because that is where the omission rule can be
// overridden for the whole record.
json::Value json_write(json::For<MeetingDetail>, const MeetingDetail& detail) {
    return json::write_record(detail, json_record(json::For<MeetingDetail>{}), json::Omissions::None);
}

json::Value json_write(json::For<ParticipantView>, const ParticipantView& view) {
    return json::write_record(view, json_record(json::For<ParticipantView>{}), json::Omissions::None);
}

template <class Answer>
json::Value answer_value(const Answer& answer) {
    return json::to_value(answer);
}

template <class Answer>
std::string answer_text(const Answer& answer) {
    const json::Value value = answer_value(answer);
    // Texts the agenda holds came in as valid UTF-8; should one not have, the answer still goes
    // out, with the bad bytes replaced.
    auto text = json::write_compact(value);
    return text ? std::move(*text) : json::write_lossy(value);
}

#define ZV_AGENDA_ANSWER(Answer)                              \
    template json::Value answer_value<Answer>(const Answer&); \
    template std::string answer_text<Answer>(const Answer&);

// An answer type absent from this list still compiles in callers that include the header, but
// fails at link time.
ZV_AGENDA_ANSWER(AgendaOverview)
ZV_AGENDA_ANSWER(OccurrenceView)
ZV_AGENDA_ANSWER(AgendaView)
ZV_AGENDA_ANSWER(LinksReceipt)
ZV_AGENDA_ANSWER(CalendarImportPreview)
ZV_AGENDA_ANSWER(MeetingDetail)
ZV_AGENDA_ANSWER(SettlementSummary)
ZV_AGENDA_ANSWER(SessionPresence)
ZV_AGENDA_ANSWER(MeetingSessionOffer)
ZV_AGENDA_ANSWER(ParticipantAdmission)
ZV_AGENDA_ANSWER(ParticipantView)
ZV_AGENDA_ANSWER(ReminderSweep)

#undef ZV_AGENDA_ANSWER

}  // namespace zelvo::apps::agenda
