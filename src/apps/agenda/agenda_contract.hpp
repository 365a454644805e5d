/*
 * Pairs every agenda command name with the request type it reads and the answer type it gives, all
 * at compile time. The agenda's command registration passes the resulting tuple as a template
 * argument beside a command's name, so a command needs an entry here before it can be attached
 * there. Beside the tuple stand overloads that give hand-written TypeScript for three types, each
 * selected by its `json::For` tag. Those texts are plain strings that the compiler cannot compare
 * with the JSON really read or written, so a changed form has to be changed in both places.
 */
#pragma once
// The agenda commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp): each takes its record under `request`; the two pickers take nothing.
//
// The end of a repetition and the occurrence limit are read or written by hooks of their own:
// tables describe records and enumerations only, so their forms are stated here.
#include <cstddef>
#include <string_view>
#include <tuple>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_requests.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::agenda {

// A union told apart by `kind`. An end after five occurrences is { kind: 'count', value: 5 },
// while for 'openEnded' the value may be null or left out. The text opens with a line break and a
// bar so that each alternative stands on its own line.
constexpr json::TypeScript json_typescript(json::For<RecurrenceEnd>) {
    return {"RecurrenceEnd",
            "\n  | { kind: 'until'; value: CivilDateTime }\n  | { kind: 'count'; value: number }\n"
            "  | { kind: 'openEnded'; value?: null }"};
}
// The text above mentions CivilDateTime only inside a string, so the dependency is stated here as
// a type. A further named type in that text has to be added to this tuple.
constexpr auto json_typescript_uses(json::For<RecurrenceEnd>) { return std::tuple<json::For<CivilDateTime>>{}; }

// An equal split lists participant ids; the other two list pairs of an id and a number, a weight
// or an amount in cents. Weights of two to one read { kind: 'weighted', value: [['a', 2], ['b',
// 1]] }. No other named type appears, so there is no companion list of uses.
constexpr json::TypeScript json_typescript(json::For<Split>) {
    return {"Split",
            "\n  | { kind: 'equal'; value: string[] }\n  | { kind: 'weighted'; value: [string, number][] }\n"
            "  | { kind: 'amounts'; value: [string, number][] }"};
}

// Written as a bare number, with no object around it.
constexpr json::TypeScript json_typescript(json::For<OccurrenceLimit>) { return {"OccurrenceLimit", "number"}; }

namespace contract {
// Wraps the record type in `InRequest`, so an entry names only the record itself. The pickers call
// `hub::command` directly with `void` because they have no record to wrap.
template <class Request, class Answer>
constexpr auto agenda_command(std::string_view name) {
    return hub::command<hub::InRequest<Request>, Answer>(name);
}

// Entries are told apart by name and not by type: MeetingRequest serves both the meeting's detail
// and the closing of its session. Revoking a participant and closing a session answer
// `std::nullptr_t`, having no record to give back. Being `inline`, the tuple is one object in
// every source that includes it.
inline constexpr auto agenda_contract = std::tuple{
    agenda_command<OpenRequest, AgendaOverview>("zelvo_agenda_open"),
    agenda_command<SetZoneRequest, AgendaOverview>("zelvo_agenda_set_zone"),
    agenda_command<ViewRequest, AgendaView>("zelvo_agenda_view"),
    agenda_command<SaveEventRequest, AgendaOverview>("zelvo_agenda_save_event"),
    agenda_command<DuplicateEventRequest, AgendaOverview>("zelvo_agenda_duplicate_event"),
    agenda_command<DeleteEventRequest, AgendaOverview>("zelvo_agenda_delete_event"),
    agenda_command<ReceiveLinksRequest, LinksReceipt>("zelvo_agenda_receive_house_links"),
    agenda_command<SweepRequest, ReminderSweep>("zelvo_agenda_sweep_reminders"),
    agenda_command<ReminderActionRequest, ReminderSweep>("zelvo_agenda_answer_reminder"),
    agenda_command<SnapshotRequest, StoreSnapshot>("zelvo_agenda_export_snapshot"),
    agenda_command<ImportSnapshotRequest, AgendaOverview>("zelvo_agenda_import_snapshot"),
    agenda_command<SaveMeetingRequest, AgendaOverview>("zelvo_agenda_save_meeting"),
    agenda_command<MeetingRequest, MeetingDetail>("zelvo_agenda_meeting_detail"),
    agenda_command<AddParticipantRequest, MeetingDetail>("zelvo_agenda_add_participant"),
    agenda_command<AddDateOptionRequest, MeetingDetail>("zelvo_agenda_add_date_option"),
    agenda_command<RecordVoteRequest, MeetingDetail>("zelvo_agenda_record_vote"),
    agenda_command<ChooseDateRequest, MeetingDetail>("zelvo_agenda_choose_date"),
    agenda_command<SaveTaskRequest, MeetingDetail>("zelvo_agenda_save_task"),
    agenda_command<AssignTaskRequest, MeetingDetail>("zelvo_agenda_assign_task"),
    agenda_command<TaskStateRequest, MeetingDetail>("zelvo_agenda_set_task_state"),
    agenda_command<SaveExpenseRequest, MeetingDetail>("zelvo_agenda_save_expense"),
    agenda_command<DeclareSettlementRequest, MeetingDetail>("zelvo_agenda_declare_settlement"),
    agenda_command<OpenSessionRequest, MeetingSessionOffer>("zelvo_agenda_open_meeting_session"),
    agenda_command<AdmitRequest, ParticipantAdmission>("zelvo_agenda_admit_participant"),
    agenda_command<RevokeRequest, std::nullptr_t>("zelvo_agenda_revoke_participant"),
    agenda_command<MeetingRequest, std::nullptr_t>("zelvo_agenda_close_meeting_session"),
    agenda_command<ParticipantViewRequest, ParticipantView>("zelvo_agenda_participant_view"),
    hub::command<void, PickedItems>("zelvo_agenda_pick_calendar_file"),
    hub::command<void, PickedItems>("zelvo_agenda_pick_export_folder"),
    agenda_command<PreviewImportRequest, CalendarImportPreview>("zelvo_agenda_preview_import"),
    agenda_command<ConfirmImportRequest, AgendaOverview>("zelvo_agenda_confirm_import"),
    agenda_command<PlanExportRequest, Plan>("zelvo_agenda_plan_export"),
    agenda_command<ConfirmExportRequest, PlanRunReport>("zelvo_agenda_confirm_export"),
};
}  // namespace contract

using contract::agenda_contract;

}  // namespace zelvo::apps::agenda
