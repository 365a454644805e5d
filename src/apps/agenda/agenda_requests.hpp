/*
 * Defines what the agenda commands accept as plain structs, each followed by a constexpr
 * json_record overload that ties JSON key names to its members. In these tables field marks a
 * required key and with_default one that may be missing. The reader finds a table through the
 * json::For tag type, fills the struct and leaves questions of meaning to the command. Larger
 * requests nest smaller records, as SaveEventRequest does with EventInput. A new request needs its
 * struct, its table and an entry in agenda_request_types.inc, from which the readers are
 * instantiated.
 */
#pragma once
// The requests of the agenda commands, each read from the call's argument `request` before
// the command runs. Reading checks the shape, the JSON kinds, the integer widths and the
// enumeration names only; every check of meaning belongs to the command.
//
// The rules are those of agenda_records.hpp, with every object's keys (nested ones included)
// read in ascending byte order: of several faults the one whose key sorts first is named
// ("Revision" before "zzz"), and a missing field only when every present key read well.
// Optional fields read a missing key and null as none; flags and lists with a default refuse
// null. No request skips a key it does not declare.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/agenda/agenda_records.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::agenda {

// read_request_value<Request> (apps/shared/record_json.hpp) reads a plain value as Request,
// its keys in byte order; agenda_requests.cpp instantiates it for every request type.

// ---- appointments, zones and reminders ----

struct OpenRequest {
    // A plain string rather than a ZoneId, so a zone name the agenda does not know still reads
    // well and is left for the command to judge.
    std::optional<std::string> device_zone_name;
};

// The parameter has no name because only its type matters: overload resolution on the tag selects
// this table. Changing a quoted key changes what callers must send; renaming a member does not.
constexpr auto json_record(json::For<OpenRequest>) {
    return json::record("OpenRequest", with_default("deviceZoneName", &OpenRequest::device_zone_name))
        .with(json::ArrayForm::Accept);
}

struct SetZoneRequest {
    // The initial values here are no fallbacks. Both keys are declared with field, so a request
    // without them is refused and not read as revision 0 in UTC.
    std::uint64_t revision = 0;
    ZoneId zone = ZoneId::Utc;
};

constexpr auto json_record(json::For<SetZoneRequest>) {
    using json::field;
    return json::record("SetZoneRequest", field("revision", &SetZoneRequest::revision),
                        field("zone", &SetZoneRequest::zone))
        .with(json::ArrayForm::Accept);
}

// At most this many occurrences; a value out of range names the unsigned machine word.
struct OccurrenceLimit {
    // A type of its own instead of a bare std::uint64_t, so that the json_read overload below is
    // chosen for it.
    std::uint64_t value = 0;
    friend bool operator==(const OccurrenceLimit&, const OccurrenceLimit&) = default;
};

// Takes the whole unsigned 64-bit range, 0 included, and refuses negative numbers. A sensible
// maximum is not its concern.
[[nodiscard]] std::expected<OccurrenceLimit, json::ReadError> json_read(json::For<OccurrenceLimit>,
                                                                        const json::Node& node);

struct ViewRequest {
    std::int64_t window_start_utc_ms = 0;
    std::int64_t window_end_utc_ms = 0;
    // None and 0 are different values: none means the caller named no limit, 0 is a limit that was
    // sent.
    std::optional<OccurrenceLimit> limit;
};

constexpr auto json_record(json::For<ViewRequest>) {
    using json::field;
    // "windowEndUtcMs" sorts before "windowStartUtcMs", so if both are malformed the end is the
    // one named. An end that lies before the start still reads well.
    return json::record("ViewRequest", field("windowStartUtcMs", &ViewRequest::window_start_utc_ms),
                        field("windowEndUtcMs", &ViewRequest::window_end_utc_ms),
                        with_default("limit", &ViewRequest::limit))
        .with(json::ArrayForm::Accept);
}

// An appointment as the person edited it; no zone means the agenda's working zone.
struct EventInput {
    std::optional<std::string> id;  // none: a new appointment
    std::string title;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    // Both times are required even when all_day is true, and the reader does not compare them.
    CivilDateTime start;
    CivilDateTime end;
    bool all_day = false;
    std::optional<ZoneId> zone;
    std::optional<Recurrence> recurrence;
    // A missing key gives an empty list, the same as sending []; the command cannot tell the two
    // apart.
    std::vector<Reminder> reminders;
};

constexpr auto json_record(json::For<EventInput>) {
    using json::field;
    // In byte order "allDay" comes first and "zone" last, whatever the order in this table. If
    // both "title" and "end" are malformed, "end" is named; a missing "title" is named only if the
    // keys that are present read well.
    return json::record("EventInput", with_default("id", &EventInput::id), field("title", &EventInput::title),
                        with_default("location", &EventInput::location), with_default("notes", &EventInput::notes),
                        field("start", &EventInput::start), field("end", &EventInput::end),
                        with_default("allDay", &EventInput::all_day), with_default("zone", &EventInput::zone),
                        with_default("recurrence", &EventInput::recurrence),
                        with_default("reminders", &EventInput::reminders))
        .with(json::ArrayForm::Accept);
}

struct SaveEventRequest {
    std::uint64_t revision = 0;
    // Whether this is a new appointment or a change shows in event.id, not in a field of the
    // request itself.
    EventInput event;
    // The reader does not tie scope to original_start: either may come without the other, and the
    // command has to deal with each combination.
    std::optional<SeriesEditScope> scope;
    std::optional<CivilDateTime> original_start;  // the occurrence's start in its series
    // Unsigned, so a time before 1970, which would be negative, is refused while reading.
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveEventRequest>) {
    using json::field;
    using R = SaveEventRequest;
    // "event" sorts before "revision", so a fault inside the nested appointment is named before a
    // malformed revision.
    return json::record("SaveEventRequest", field("revision", &R::revision), field("event", &R::event),
                        with_default("scope", &R::scope), with_default("originalStart", &R::original_start),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct DuplicateEventRequest {
    std::uint64_t revision = 0;
    // Only the id travels, not the appointment's content. An id that matches nothing still reads
    // well, since the reader has no access to the agenda's data.
    std::string event_id;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<DuplicateEventRequest>) {
    using json::field;
    using R = DuplicateEventRequest;
    return json::record("DuplicateEventRequest", field("revision", &R::revision), field("eventId", &R::event_id),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct DeleteEventRequest {
    std::uint64_t revision = 0;
    std::string event_id;
    // Left out, scope and original_start are none, as in SaveEventRequest. The reader cannot know
    // whether the appointment repeats, so it cannot demand them for a series.
    std::optional<SeriesEditScope> scope;
    std::optional<CivilDateTime> original_start;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<DeleteEventRequest>) {
    using json::field;
    using R = DeleteEventRequest;
    return json::record("DeleteEventRequest", field("revision", &R::revision), field("eventId", &R::event_id),
                        with_default("scope", &R::scope), with_default("originalStart", &R::original_start),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

// Signed nowMs here and in ReminderActionRequest, unlike the requests that change appointments.
struct SweepRequest {
    // Being signed, the three times fit the signed arithmetic of the reminder sweep without
    // conversion.
    std::int64_t now_ms = 0;
    std::int64_t window_start_utc_ms = 0;
    std::int64_t window_end_utc_ms = 0;
};

constexpr auto json_record(json::For<SweepRequest>) {
    using json::field;
    using R = SweepRequest;
    // The keys are read as nowMs, windowEndUtcMs, windowStartUtcMs. All three are required, so the
    // window has no default width.
    return json::record("SweepRequest", field("nowMs", &R::now_ms), field("windowStartUtcMs", &R::window_start_utc_ms),
                        field("windowEndUtcMs", &R::window_end_utc_ms))
        .with(json::ArrayForm::Accept);
}

struct ReminderActionRequest {
    // The same triple the ledger is searched by: event id, occurrence start and minutes before. It
    // must come back exactly as the sweep gave it, as a different start or offset names another
    // firing.
    ReminderKey key;
    std::int64_t now_ms = 0;
    // Only the 32-bit width is checked here: 0 and 1441 read well although snooze_reminder refuses
    // them, while 4294967296 fails in the reader.
    std::optional<std::uint32_t> snooze_minutes;  // none: answered without snoozing
};

constexpr auto json_record(json::For<ReminderActionRequest>) {
    using json::field;
    using R = ReminderActionRequest;
    return json::record("ReminderActionRequest", field("key", &R::key), field("nowMs", &R::now_ms),
                        with_default("snoozeMinutes", &R::snooze_minutes))
        .with(json::ArrayForm::Accept);
}

// ---- links, calendar files and snapshots ----

// The intent bus hands the agenda the same request and links (their tables stand beside them).
using apps::MaintenanceLinkInput;
using apps::ReceiveLinksRequest;

struct PreviewImportRequest {
    // The file is named by a token in a plain string; an empty or unknown token passes the reader.
    std::string file_token;
};

constexpr auto json_record(json::For<PreviewImportRequest>) {
    return json::record("PreviewImportRequest", json::field("fileToken", &PreviewImportRequest::file_token))
        .with(json::ArrayForm::Accept);
}

struct ConfirmImportRequest {
    std::uint64_t revision = 0;
    // The list is required but may be empty, and repeated uids are kept as sent. Unlike in
    // PlanExportRequest, leaving the key out does not mean everything.
    std::vector<std::string> uids;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<ConfirmImportRequest>) {
    using json::field;
    using R = ConfirmImportRequest;
    return json::record("ConfirmImportRequest", field("revision", &R::revision), field("uids", &R::uids),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct PlanExportRequest {
    std::uint64_t revision = 0;
    // An empty list is not none: [] asks for no appointment, while a missing key or null asks for
    // all of them.
    std::optional<std::vector<std::string>> event_ids;  // none: every appointment
    std::string destination_token;
    // Signed, unlike now_ms in ConfirmImportRequest, so code shared by import and export must not
    // assume one type.
    std::int64_t now_ms = 0;
};

constexpr auto json_record(json::For<PlanExportRequest>) {
    using json::field;
    using R = PlanExportRequest;
    // "destinationToken" is read first, then "eventIds", "nowMs" and "revision".
    return json::record("PlanExportRequest", field("revision", &R::revision), with_default("eventIds", &R::event_ids),
                        field("destinationToken", &R::destination_token), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct ConfirmExportRequest {
    // The plan is named by its id and revision alone. Neither the appointments nor the destination
    // are repeated, and sending "destinationToken" again is refused as an undeclared key.
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
};

constexpr auto json_record(json::For<ConfirmExportRequest>) {
    using json::field;
    return json::record("ConfirmExportRequest", field("planId", &ConfirmExportRequest::plan_id),
                        field("planRevision", &ConfirmExportRequest::plan_revision))
        .with(json::ArrayForm::Accept);
}

// The snapshot is read by the record store's snapshot reader, its failures passed on unchanged.
struct ImportSnapshotRequest {
    std::uint64_t revision = 0;
    StoreSnapshot snapshot;
};

constexpr auto json_record(json::For<ImportSnapshotRequest>) {
    using json::field;
    // "revision" sorts before "snapshot", so a malformed revision is named before any failure of
    // the snapshot reader.
    return json::record("ImportSnapshotRequest", field("revision", &ImportSnapshotRequest::revision),
                        field("snapshot", &ImportSnapshotRequest::snapshot))
        .with(json::ArrayForm::Accept);
}

struct SnapshotRequest {
    // With the key missing this is false, so the ledger is included unless the caller asks for its
    // removal.
    bool exclude_private = false;  // true leaves the reminder ledger out
};

constexpr auto json_record(json::For<SnapshotRequest>) {
    return json::record("SnapshotRequest", with_default("excludePrivate", &SnapshotRequest::exclude_private))
        .with(json::ArrayForm::Accept);
}

// ---- meetings ----
// `participantToken`, where optional: none when the organiser acts at this computer.

struct MeetingInput {
    std::optional<std::string> id;  // none: a new meeting
    // The one required key of a meeting. An empty string satisfies the reader.
    std::string title;
    std::optional<std::string> objective;
    // Signed and independent of currency for the reader: a negative budget, or a budget without a
    // currency, reads well and is left to the command.
    std::optional<std::int64_t> budget_cents;
    std::optional<std::string> currency;
    std::optional<std::string> private_notes;
};

constexpr auto json_record(json::For<MeetingInput>) {
    using M = MeetingInput;
    // For the optional keys a missing key and null give the same none, so the command cannot tell
    // "not sent" from "sent as null".
    return json::record("MeetingInput", with_default("id", &M::id), json::field("title", &M::title),
                        with_default("objective", &M::objective), with_default("budgetCents", &M::budget_cents),
                        with_default("currency", &M::currency), with_default("privateNotes", &M::private_notes))
        .with(json::ArrayForm::Accept);
}

struct SaveMeetingRequest {
    std::uint64_t revision = 0;
    // Read by MeetingInput's own table. As "meeting" sorts before "revision", a fault within the
    // meeting is named first.
    MeetingInput meeting;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveMeetingRequest>) {
    using json::field;
    using R = SaveMeetingRequest;
    return json::record("SaveMeetingRequest", field("revision", &R::revision), field("meeting", &R::meeting),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

// Shows a meeting, or closes its phone session.
struct MeetingRequest {
    // There is no revision here, and sending one is refused as an undeclared key.
    std::string meeting_id;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<MeetingRequest>) {
    using json::field;
    return json::record("MeetingRequest", field("meetingId", &MeetingRequest::meeting_id),
                        field("nowMs", &MeetingRequest::now_ms))
        .with(json::ArrayForm::Accept);
}

struct AddParticipantRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string display_name;
    // A participant is an ordinary one unless the caller says otherwise. Whether the meeting
    // already has an organiser is not checked while reading.
    bool is_organiser = false;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<AddParticipantRequest>) {
    using json::field;
    using R = AddParticipantRequest;
    // "displayName" comes first in byte order and "revision" last, so a malformed name hides a
    // malformed revision until it is corrected.
    return json::record("AddParticipantRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("displayName", &R::display_name), with_default("isOrganiser", &R::is_organiser),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct AddDateOptionRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    // Civil times without a zone of their own; the zone member says how to read them.
    CivilDateTime start;
    CivilDateTime end;
    std::optional<ZoneId> zone;  // none: the agenda's working zone
    std::optional<std::string> notes;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<AddDateOptionRequest>) {
    using json::field;
    using R = AddDateOptionRequest;
    // "end" sorts before "start", and "notes" before "nowMs" because t precedes w.
    return json::record("AddDateOptionRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("start", &R::start), field("end", &R::end), with_default("zone", &R::zone),
                        with_default("notes", &R::notes), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct RecordVoteRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string option_id;
    std::string participant_id;
    // NoResponse is only the member's starting value. The key is required, so a vote that leaves
    // it out is refused and not recorded as no response.
    Availability availability = Availability::NoResponse;
    // The reader does not compare the token with participant_id; whether the two belong together
    // is a check of meaning.
    std::optional<std::string> participant_token;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<RecordVoteRequest>) {
    using json::field;
    using R = RecordVoteRequest;
    // "availability" is the first key read, so an unknown name there is reported ahead of faults
    // in the ids or the revision.
    return json::record("RecordVoteRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("optionId", &R::option_id), field("participantId", &R::participant_id),
                        field("availability", &R::availability),
                        with_default("participantToken", &R::participant_token), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct ChooseDateRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string option_id;
    // Choosing a date creates no appointment unless this is sent as true; a missing key reads as
    // false.
    bool create_event = false;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<ChooseDateRequest>) {
    using json::field;
    using R = ChooseDateRequest;
    return json::record("ChooseDateRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("optionId", &R::option_id), with_default("createEvent", &R::create_event),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct SaveTaskRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    // None and an empty string differ: "" reads as a given id, not as a request for a new task.
    std::optional<std::string> task_id;  // none: a new task
    std::string description;
    // Free text, not a number: a JSON number such as 3 is refused, while the string "3" is
    // accepted.
    std::optional<std::string> quantity;
    std::optional<std::string> notes;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveTaskRequest>) {
    using json::field;
    using R = SaveTaskRequest;
    return json::record("SaveTaskRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        with_default("taskId", &R::task_id), field("description", &R::description),
                        with_default("quantity", &R::quantity), with_default("notes", &R::notes),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct AssignTaskRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string task_id;
    // Removing an assignee needs no request of its own: leaving the key out or sending null does
    // it. A caller that forgets the key therefore asks for nobody, without an error.
    std::optional<std::string> assignee_id;  // none: nobody
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<AssignTaskRequest>) {
    using json::field;
    using R = AssignTaskRequest;
    return json::record("AssignTaskRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("taskId", &R::task_id), with_default("assigneeId", &R::assignee_id),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct TaskStateRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string task_id;
    // The state must be sent; Suggested is a starting value and never stands in for a missing key.
    // Whether the task may pass to that state is not judged here.
    TaskState state = TaskState::Suggested;
    std::optional<std::string> participant_token;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<TaskStateRequest>) {
    using json::field;
    using R = TaskStateRequest;
    // "state" sorts after "revision" and before "taskId", so a malformed revision is named before
    // an unknown state name.
    return json::record("TaskStateRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("taskId", &R::task_id), field("state", &R::state),
                        with_default("participantToken", &R::participant_token), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct SaveExpenseRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::optional<std::string> expense_id;  // none: a new expense
    std::string description;
    std::string payer_id;
    std::string currency;
    // A whole number of cents: 12.50 is sent as 1250. The type is signed, so zero and negative
    // amounts pass the reader.
    std::int64_t amount_cents = 0;
    // Required, with no even split assumed when it is missing. Whether the shares fit amount_cents
    // is not checked by this table.
    Split split;
    std::optional<std::string> participant_token;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveExpenseRequest>) {
    using json::field;
    using R = SaveExpenseRequest;
    // "amountCents", "currency" and "description" are read before the ids, and "split" comes last,
    // so a faulty split is named only when the other keys present read well.
    return json::record("SaveExpenseRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        with_default("expenseId", &R::expense_id), field("description", &R::description),
                        field("payerId", &R::payer_id), field("currency", &R::currency),
                        field("amountCents", &R::amount_cents), field("split", &R::split),
                        with_default("participantToken", &R::participant_token), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct DeclareSettlementRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    // The two ids give the direction of the payment, so swapping them reverses it. The reader
    // accepts the same id in both places.
    std::string from_participant_id;
    std::string to_participant_id;
    std::string currency;
    std::int64_t amount_cents = 0;
    std::optional<std::string> participant_token;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<DeclareSettlementRequest>) {
    using json::field;
    using R = DeclareSettlementRequest;
    // Reading starts with "amountCents" and ends with "toParticipantId", so of two malformed
    // participant ids the payer's is named.
    return json::record("DeclareSettlementRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("fromParticipantId", &R::from_participant_id),
                        field("toParticipantId", &R::to_participant_id), field("currency", &R::currency),
                        field("amountCents", &R::amount_cents), with_default("participantToken", &R::participant_token),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct OpenSessionRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string participant_id;              // invited to join from a phone
    // The key is required, so a caller without names must send []; leaving it out is a fault.
    std::vector<std::string> subject_names;  // for the session certificate, handed on unchanged
};

constexpr auto json_record(json::For<OpenSessionRequest>) {
    using json::field;
    using R = OpenSessionRequest;
    // No time is declared here, so a "nowMs" added by habit from the other meeting requests is
    // refused.
    return json::record("OpenSessionRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("participantId", &R::participant_id), field("subjectNames", &R::subject_names))
        .with(json::ArrayForm::Accept);
}

struct AdmitRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    std::string participant_id;
    // A string, so leading zeros survive: "0042" stays four characters, and a JSON number is
    // refused.
    std::string code;  // as the joining phone presented it
    std::string display_name;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<AdmitRequest>) {
    using json::field;
    using R = AdmitRequest;
    // "code" is read first. A "participantToken" is not declared and would be refused.
    return json::record("AdmitRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("participantId", &R::participant_id), field("code", &R::code),
                        field("displayName", &R::display_name), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct RevokeRequest {
    std::uint64_t revision = 0;
    std::string meeting_id;
    // The participant is named by id, not by token, and the reader does not check that the id
    // belongs to the meeting.
    std::string participant_id;
};

constexpr auto json_record(json::For<RevokeRequest>) {
    using json::field;
    using R = RevokeRequest;
    return json::record("RevokeRequest", field("revision", &R::revision), field("meetingId", &R::meeting_id),
                        field("participantId", &R::participant_id))
        .with(json::ArrayForm::Accept);
}

// What a participant's phone asks for; here the token is required.
struct ParticipantViewRequest {
    std::string meeting_id;
    // Not optional, so both a missing key and null are refused, where RecordVoteRequest would read
    // them as none.
    std::string participant_token;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<ParticipantViewRequest>) {
    using json::field;
    using R = ParticipantViewRequest;
    // No revision is declared, so a phone need not know one and is refused if it sends it.
    return json::record("ParticipantViewRequest", field("meetingId", &R::meeting_id),
                        field("participantToken", &R::participant_token), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps::agenda
