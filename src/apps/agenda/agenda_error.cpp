/*
 * Turns an AgendaError into the message the person reads. Codes with a catalogue entry are looked
 * up when `message` is called, while the others hand back the text that was already rendered into
 * `detail` when the error was made.
 */
#include "apps/agenda/agenda_error.hpp"

namespace zelvo::apps::agenda {

// Rendered at once by `text`, so it keeps the locale of the moment the error was made.
AgendaError AgendaError::internal_state() {
    return text(Code::StoreText, Message::key("backend.agenda.commands.internalStateOfZelvo"));
}

Message AgendaError::message() const {
    // There is no default case, so a code missing from the list would leave the switch and show
    // its `detail` as it stands.
    switch (code) {
        case Code::NotOpened: return Message::key("backend.agenda.commands.agendaHasNotBeen");
        case Code::RevisionChanged: return Message::key("backend.agenda.commands.agendaHasChangedIn");
        case Code::EventNotFound: return Message::key("backend.agenda.commands.thisAppointmentNoLonger");
        case Code::OccurrenceNotFound: return Message::key("backend.agenda.commands.thisOccurrenceIsNo");
        case Code::TitleRequired: return Message::key("backend.agenda.commands.giveAppointmentNameBefore");
        case Code::EndBeforeStart: return Message::key("backend.agenda.commands.endOfAppointmentCannot");
        case Code::FieldTooLong:
            // Here `detail` is a catalogue key and not a text, so it is rendered first and then
            // placed in the sentence.
            return Message::key("backend.agenda.commands.fieldIsTooLong", {{"field", render(Message::key(detail))}});
        case Code::TooManyEvents:
            return Message::key("backend.agenda.commands.zelvoAgendaStoresMaximum",
                                {{"mAXEVENTS", std::to_string(max_events)}});
        case Code::TooManyReminders:
            return Message::key("backend.agenda.commands.eachAppointmentHasMaximum",
                                {{"mAXREMINDERSPEREVENT", std::to_string(max_reminders_per_event)}});
        case Code::InvalidRecurrence: return Message::key("backend.agenda.commands.thisRepetitionIsInvalid");
        case Code::PeriodTooLong: return Message::key("backend.agenda.commands.requestedPeriodIsToo");
        case Code::NoOpenSession: return Message::key("backend.agenda.commands.thisMeetingDoesNot");
        case Code::DiskOperationFailed: return Message::key("backend.agenda.commands.couldNotCompleteDisk");
        case Code::TimeText:
        case Code::HandlesText:
        case Code::StoreText:
        case Code::ReminderText:
        case Code::MeetingText:
        case Code::CalendarText:
        case Code::PickerText:
        case Code::PlanText:
        case Code::WorkText: break;
    }
    // Reached by the codes that only break.
    return Message::fixed(detail);
}

}  // namespace zelvo::apps::agenda
