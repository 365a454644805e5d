/*
 * Defines the records the agenda commands answer with and, beside each, the constexpr table that
 * maps its members to JSON keys. A command fills a record and passes it to answer_value or
 * answer_text; the table decides which keys go out and under which names. Some keys have no member
 * behind them: they are derived from the record or rendered as a sentence while the answer is
 * written. Records nest, so OptionTally and SettlementSummary have one shape in both MeetingDetail
 * and ParticipantView.
 */
#pragma once
// What the agenda commands answer: compact JSON with every key in the order of the tables
// below, an absent value written as null, integers only. The records of agenda_records.hpp
// that leave absent fields out when stored write null inside MeetingDetail and
// ParticipantView, whose hooks write them so wherever they are turned into values. Texts are written as UTF-8 with only
// quotes, backslashes and control characters escaped ("\t", "\u0001"). The fixed Portuguese
// sentences some answers carry are written by the tables, not held by the values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agenda/agenda_records.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {

// An answer as the value the hub sends (json::to_value gives the same), and as its text.
template <class Answer>
[[nodiscard]] json::Value answer_value(const Answer& answer);
// A new answer type needs its struct, its json_record table and a line in the instantiation list
// of agenda_answers.cpp, since both templates are only declared here.
template <class Answer>
[[nodiscard]] std::string answer_text(const Answer& answer);

namespace texts {
// When reminders reach the person, in the active locale.
inline std::string reminder_policy() {
    // Rendered anew on each call and not cached here, so an answer written after a locale change
    // carries the new language.
    return render(Message::key("backend.text.agendaReminders.osAvisosAparecemEnquanto"));
}
// What a device that joins a meeting may do, and how to trust its session, in the active locale.
inline std::string meeting_session_consent() {
    // Shared by MeetingDetail and MeetingSessionOffer, so the consent text reads the same in both;
    // changing the key changes both answers.
    return render(Message::key("backend.text.sharedTransport.esteDispositivoVaiPoder3"));
}
inline std::string session_trust() { return render(Message::key("backend.agenda.sessions.trustSentence")); }
// What the suggested settlements are not, in the active locale.
inline std::string settlement_disclaimer() {
    return render(Message::key("backend.agenda.expenses.settlementDisclaimer"));
}
}  // namespace texts

// ---- the overview ----

// One zone the agenda offers; its name is the zone's own.
struct ZoneInfo {
    // Like the other zone members in these records, this starts as Utc, so a forgotten assignment
    // shows up as a plausible UTC answer and not as an error.
    ZoneId zone = ZoneId::Utc;
    std::string label;  // in the reference language
    bool observes_daylight_saving = false;
};

// The key "name" is computed from the zone on writing. Having no member for it means the name and
// the zone cannot disagree.
constexpr auto json_record(json::For<ZoneInfo>) {
    using json::field;
    // Members are reached through pointers and the lambda captures nothing, so the table holds no
    // record and can be built at compile time. The keys are separate literals: renaming a member
    // leaves the JSON unchanged, while editing a literal changes what readers receive.
    return json::record("ZoneInfo", field("zone", &ZoneInfo::zone),
                        json::computed<ZoneInfo>("name", [](const ZoneInfo& info) { return json::name_of(info.zone); }),
                        field("label", &ZoneInfo::label),
                        field("observesDaylightSaving", &ZoneInfo::observes_daylight_saving));
}

// A short form of a meeting for the overview. It carries counts of participants and options, but
// names the participants who still owe a vote, so a reader can show who is missing without asking
// for the MeetingDetail.
struct MeetingSummary {
    std::string id;
    std::string title;
    std::uint64_t participant_count = 0;
    std::uint64_t option_count = 0;
    std::vector<std::string> outstanding;  // participants without any vote, in participant order
    // This and scheduled_event_id are independent optionals; the table writes each as it stands
    // and does not check that a scheduled meeting also has a chosen option.
    std::optional<std::string> chosen_option_id;
    std::optional<std::string> scheduled_event_id;
    bool has_open_session = false;
};

constexpr auto json_record(json::For<MeetingSummary>) {
    using json::field;
    using S = MeetingSummary;
    return json::record("MeetingSummary", field("id", &S::id), field("title", &S::title),
                        field("participantCount", &S::participant_count), field("optionCount", &S::option_count),
                        field("outstanding", &S::outstanding), field("chosenOptionId", &S::chosen_option_id),
                        field("scheduledEventId", &S::scheduled_event_id),
                        field("hasOpenSession", &S::has_open_session));
}

// Answered on its own and also nested as the snapshot of a LinksReceipt, so a key added here
// appears in both answers.
struct AgendaOverview {
    std::uint64_t revision = 0;
    ZoneId working_zone = ZoneId::Utc;
    std::string zone_sentence;
    std::vector<ZoneInfo> zones;
    std::uint64_t event_count = 0;
    std::vector<MeetingSummary> meetings;
    std::uint64_t undecodable_records = 0;
    std::optional<std::string> zone_notice;  // about a computer zone the agenda does not offer
};

constexpr auto json_record(json::For<AgendaOverview>) {
    using json::field;
    using O = AgendaOverview;
    // The reminder policy ignores the record and is written even when there are no events or
    // meetings.
    return json::record("AgendaOverview", field("revision", &O::revision), field("workingZone", &O::working_zone),
                        field("zoneSentence", &O::zone_sentence), field("zones", &O::zones),
                        field("eventCount", &O::event_count), field("meetings", &O::meetings),
                        json::computed<O>("reminderPolicy", [](const O&) { return texts::reminder_policy(); }),
                        field("undecodableRecords", &O::undecodable_records), field("zoneNotice", &O::zone_notice));
}

// ---- occurrences ----

// How a civil time was placed on the time line: it existed once, fell in a forward clock
// change, or happened twice.
enum class TimeResolution : std::uint8_t { Exact, Nonexistent, Ambiguous };

// These strings are what readers match on. When clocks jump from 01:00 to 02:00, a civil time of
// 01:30 is "nonexistent"; when they go back from 02:00 to 01:00, 01:30 is "ambiguous".
constexpr auto json_enum(json::For<TimeResolution>) {
    return json::enum_names<TimeResolution>({{TimeResolution::Exact, "exact"},
                                             {TimeResolution::Nonexistent, "nonexistent"},
                                             {TimeResolution::Ambiguous, "ambiguous"}});
}

// One occurrence, with its series' details repeated so that it can be shown alone. If a 09:00
// occurrence is moved to 10:30, original_start stays at 09:00 and start becomes 10:30; code that
// refers back to the occurrence must therefore use original_start.
struct OccurrenceView {
    std::string event_id;
    std::string uid;
    CivilDateTime original_start;  // its start in the series, which identifies it
    CivilDateTime start;           // after any override, as placed on the time line
    CivilDateTime end;
    ZoneId zone = ZoneId::Utc;
    bool all_day = false;
    std::string title;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<Recurrence> recurrence;
    std::vector<Reminder> reminders;
    // The instants are stored beside the civil times and are not recomputed when written. Whoever
    // changes start, end or zone must also refresh these two and offset_minutes.
    std::int64_t start_utc_ms = 0;
    std::int64_t end_utc_ms = 0;
    std::int32_t offset_minutes = 0;  // the zone's offset at `start`
    TimeResolution resolution = TimeResolution::Exact;
    // Held apart from resolution, and the table derives neither from the other, so the code that
    // fills the record has to keep the sentence and the enum in agreement.
    std::optional<std::string> resolution_sentence;
    bool is_override = false;
    bool is_recurring = false;
    std::optional<std::string> zone_rule_warning;
};

constexpr auto json_record(json::For<OccurrenceView>) {
    using json::field;
    using V = OccurrenceView;
    // Both civil starts, the UTC instants and the offset go out, which lets a reader order
    // occurrences by instant and show local times without zone rules of its own.
    return json::record("OccurrenceView", field("eventId", &V::event_id), field("uid", &V::uid),
                        field("originalStart", &V::original_start), field("start", &V::start), field("end", &V::end),
                        field("zone", &V::zone), field("allDay", &V::all_day), field("title", &V::title),
                        field("location", &V::location), field("notes", &V::notes), field("recurrence", &V::recurrence),
                        field("reminders", &V::reminders), field("startUtcMs", &V::start_utc_ms),
                        field("endUtcMs", &V::end_utc_ms), field("offsetMinutes", &V::offset_minutes),
                        field("resolution", &V::resolution), field("resolutionSentence", &V::resolution_sentence),
                        field("isOverride", &V::is_override), field("isRecurring", &V::is_recurring),
                        field("zoneRuleWarning", &V::zone_rule_warning));
}

// The view has a zone of its own besides the one in each occurrence, so the two may differ and a
// reader must not take one for the other.
struct AgendaView {
    std::uint64_t revision = 0;
    ZoneId zone = ZoneId::Utc;
    std::vector<OccurrenceView> occurrences;
    // A plain flag with no link to truncation_note: the table writes both as held, so they have to
    // be set together.
    bool truncated = false;
    std::optional<std::string> truncation_note;
    std::vector<std::string> notes;  // distinct sentences and warnings, in the order first met
};

constexpr auto json_record(json::For<AgendaView>) {
    using json::field;
    return json::record("AgendaView", field("revision", &AgendaView::revision), field("zone", &AgendaView::zone),
                        field("occurrences", &AgendaView::occurrences), field("truncated", &AgendaView::truncated),
                        field("truncationNote", &AgendaView::truncation_note), field("notes", &AgendaView::notes));
}

// ---- links and calendar import ----

struct LinksReceipt {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    AgendaOverview snapshot;  // after the change
};

// The key "duplicates" stays present as a number although nothing is counted: two links added and
// one updated give added 2, updated 1, duplicates 0.
constexpr auto json_record(json::For<LinksReceipt>) {
    using json::field;
    // Receiving links counts none as a duplicate.
    return json::record(
        "LinksReceipt", field("added", &LinksReceipt::added), field("updated", &LinksReceipt::updated),
        json::computed<LinksReceipt>("duplicates", [](const LinksReceipt&) { return std::uint64_t{0}; }),
        field("snapshot", &LinksReceipt::snapshot));
}

enum class ImportAction : std::uint8_t { Add, Update };

// A new action needs an entry here as well as in the enum, because the written name comes from
// this list and not from the enumerator.
constexpr auto json_enum(json::For<ImportAction>) {
    return json::enum_names<ImportAction>({{ImportAction::Add, "add"}, {ImportAction::Update, "update"}});
}

// Serves two places: the warnings of a single ImportCandidate and the file_warnings of the whole
// preview, where an absent uid is written as null.
struct ImportWarning {
    std::optional<std::string> uid;  // none: about the file as a whole
    std::string property;
    std::string sentence;
};

constexpr auto json_record(json::For<ImportWarning>) {
    using json::field;
    return json::record("ImportWarning", field("uid", &ImportWarning::uid), field("property", &ImportWarning::property),
                        field("sentence", &ImportWarning::sentence));
}

// Describes what an import would do with one event.
struct ImportCandidate {
    std::string uid;
    std::string title;
    CivilDateTime start;
    CivilDateTime end;
    ZoneId zone = ZoneId::Utc;
    bool all_day = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<Recurrence> recurrence;
    std::vector<CivilDateTime> exceptions;
    // Starts as Add, so code that finds the event already in the agenda has to set Update
    // explicitly.
    ImportAction action = ImportAction::Add;
    std::vector<ImportWarning> warnings;
};

constexpr auto json_record(json::For<ImportCandidate>) {
    using json::field;
    using C = ImportCandidate;
    return json::record("ImportCandidate", field("uid", &C::uid), field("title", &C::title), field("start", &C::start),
                        field("end", &C::end), field("zone", &C::zone), field("allDay", &C::all_day),
                        field("location", &C::location), field("notes", &C::notes), field("recurrence", &C::recurrence),
                        field("exceptions", &C::exceptions), field("action", &C::action),
                        field("warnings", &C::warnings));
}

// Counts two kinds of events that are not among the candidates: those that could not be read, and
// those past the cap, which were not tried. Keeping the counts apart lets a reader tell damaged
// data from a file that is merely long.
struct CalendarImportPreview {
    std::vector<ImportCandidate> candidates;
    std::vector<ImportWarning> file_warnings;
    std::uint64_t unreadable_events = 0;
    // Not derived from left_out_events when written, so the two have to be set consistently.
    bool truncated = false;
    // The events past the candidates' cap, left out of the preview (counted, not read).
    std::uint64_t left_out_events = 0;
};

constexpr auto json_record(json::For<CalendarImportPreview>) {
    using json::field;
    using P = CalendarImportPreview;
    return json::record("CalendarImportPreview", field("candidates", &P::candidates),
                        field("fileWarnings", &P::file_warnings), field("unreadableEvents", &P::unreadable_events),
                        field("truncated", &P::truncated), field("leftOutEvents", &P::left_out_events));
}

// ---- meetings ----

struct OptionTally {
    std::string option_id;
    std::vector<std::string> available;
    std::vector<std::string> if_needed;
    std::vector<std::string> unavailable;
    std::vector<std::string> no_response;
    std::string summary;  // translated before writing
};

// "complete" looks only at no_response. With "p3" still listed there it is false, whatever the
// other lists hold; with all four lists empty it is true, so a meeting without participants counts
// as complete.
constexpr auto json_record(json::For<OptionTally>) {
    using json::field;
    using T = OptionTally;
    return json::record("OptionTally", field("optionId", &T::option_id), field("available", &T::available),
                        field("ifNeeded", &T::if_needed), field("unavailable", &T::unavailable),
                        field("noResponse", &T::no_response),
                        json::computed<T>("complete", [](const T& tally) { return tally.no_response.empty(); }),
                        field("summary", &T::summary));
}

// Positive cents: the participant should receive; negative: should pay.
struct ParticipantBalance {
    std::string participant_id;
    std::string currency;
    // Whole cents keep the sums exact. One record holds one currency, so a participant with
    // balances in two currencies needs two records.
    std::int64_t cents = 0;
};

constexpr auto json_record(json::For<ParticipantBalance>) {
    using json::field;
    return json::record("ParticipantBalance", field("participantId", &ParticipantBalance::participant_id),
                        field("currency", &ParticipantBalance::currency), field("cents", &ParticipantBalance::cents));
}

// Direction is given by the two ids and not by a sign. Balances of -1250 for A and +1250 for B are
// settled by one transfer from A to B of 1250 cents.
struct SuggestedTransfer {
    std::string from_participant_id;
    std::string to_participant_id;
    std::string currency;
    std::int64_t cents = 0;
    std::string note;  // translated before writing
};

constexpr auto json_record(json::For<SuggestedTransfer>) {
    using json::field;
    using T = SuggestedTransfer;
    return json::record("SuggestedTransfer", field("fromParticipantId", &T::from_participant_id),
                        field("toParticipantId", &T::to_participant_id), field("currency", &T::currency),
                        field("cents", &T::cents), field("note", &T::note));
}

// Used as an answer of its own and inside MeetingDetail and ParticipantView. The currencies are a
// separate list that is not derived from the balances here.
struct SettlementSummary {
    std::vector<ParticipantBalance> balances;
    std::vector<SuggestedTransfer> transfers;
    std::vector<std::string> currencies;
};

// Because the disclaimer belongs to this table, it accompanies the settlement wherever the record
// is nested, even when there are no transfers.
constexpr auto json_record(json::For<SettlementSummary>) {
    using json::field;
    using S = SettlementSummary;
    return json::record("SettlementSummary", field("balances", &S::balances), field("transfers", &S::transfers),
                        field("currencies", &S::currencies),
                        json::computed<S>("disclaimer", [](const S&) { return texts::settlement_disclaimer(); }));
}

struct SessionPresence {
    std::string participant_id;
    bool connected = false;
    // Optional so that "never seen" is written as null and cannot be mistaken for a time of 0.
    std::optional<std::uint64_t> last_seen_ms;  // none: never seen
    std::string sentence;
};

constexpr auto json_record(json::For<SessionPresence>) {
    using json::field;
    using P = SessionPresence;
    return json::record("SessionPresence", field("participantId", &P::participant_id),
                        field("connected", &P::connected), field("lastSeenMs", &P::last_seen_ms),
                        field("sentence", &P::sentence));
}

struct MeetingDetail {
    // Written in full, so this record must not be sent to a participant's phone; ParticipantView
    // is the reduced form for that.
    Meeting meeting;  // whole, private notes included
    std::vector<OptionTally> tally;
    std::vector<std::string> outstanding;
    SettlementSummary settlement;
    std::vector<SessionPresence> presence;  // empty without an open session
    bool has_open_session = false;
};

// The consent sentence does not depend on has_open_session: it is written before a session exists
// too, so its presence says nothing about the session's state.
constexpr auto json_record(json::For<MeetingDetail>) {
    using json::field;
    using D = MeetingDetail;
    return json::record(
        "MeetingDetail", field("meeting", &D::meeting), field("tally", &D::tally),
        field("outstanding", &D::outstanding), field("settlement", &D::settlement), field("presence", &D::presence),
        field("hasOpenSession", &D::has_open_session),
        json::computed<D>("consentSentence", [](const D&) { return texts::meeting_session_consent(); }));
}
// Declared next to the type so that code converting a MeetingDetail also sees the hook; the
// json::For tag selects it by type.
[[nodiscard]] json::Value json_write(json::For<MeetingDetail>, const MeetingDetail& detail);

struct MeetingSessionOffer {
    std::string meeting_id;
    std::string participant_id;
    std::string session_id;
    std::string pairing_payload;
    std::string code;
    std::string certificate_fingerprint;  // lowercase hexadecimal
    std::uint64_t expires_in_ms = 0;
};

// Both sentences are added while writing, so code that builds an offer cannot forget or alter
// them.
constexpr auto json_record(json::For<MeetingSessionOffer>) {
    using json::field;
    using O = MeetingSessionOffer;
    return json::record(
        "MeetingSessionOffer", field("meetingId", &O::meeting_id), field("participantId", &O::participant_id),
        field("sessionId", &O::session_id), field("pairingPayload", &O::pairing_payload), field("code", &O::code),
        field("certificateFingerprint", &O::certificate_fingerprint), field("expiresInMs", &O::expires_in_ms),
        json::computed<O>("consentSentence", [](const O&) { return texts::meeting_session_consent(); }),
        json::computed<O>("trustSentence", [](const O&) { return texts::session_trust(); }));
}

struct ParticipantAdmission {
    std::string participant_id;
    // Written to the JSON unmasked, so the answer's text has to be guarded like the credential
    // itself and kept out of logs.
    std::string token;  // the admitted phone's credential
    std::string display_name;
};

constexpr auto json_record(json::For<ParticipantAdmission>) {
    using json::field;
    using A = ParticipantAdmission;
    return json::record("ParticipantAdmission", field("participantId", &A::participant_id), field("token", &A::token),
                        field("displayName", &A::display_name));
}

// What a participant's phone sees: no private notes, budget, participants, votes or expenses.
struct ParticipantView {
    std::string meeting_id;
    std::string title;
    std::optional<std::string> objective;
    std::vector<DateOption> options;
    std::vector<OptionTally> tally;
    std::vector<MeetingTask> tasks;
    std::string your_participant_id;
    SettlementSummary settlement;
    std::optional<std::string> chosen_option_id;
};

// A top-level member reaches the phone only if it is listed here. Nested records are written by
// their own tables, so a field added to the table of OptionTally or SettlementSummary goes to the
// phone too; check that before extending them.
constexpr auto json_record(json::For<ParticipantView>) {
    using json::field;
    using V = ParticipantView;
    return json::record("ParticipantView", field("meetingId", &V::meeting_id), field("title", &V::title),
                        field("objective", &V::objective), field("options", &V::options), field("tally", &V::tally),
                        field("tasks", &V::tasks), field("yourParticipantId", &V::your_participant_id),
                        field("settlement", &V::settlement), field("chosenOptionId", &V::chosen_option_id));
}
// Without this hook an absent field in a nested stored record would be left out, and the phone
// would have to treat a missing key and null alike.
[[nodiscard]] json::Value json_write(json::For<ParticipantView>, const ParticipantView& view);

// ---- reminders ----

struct DueReminder {
    ReminderKey key;
    std::string title;
    std::string occurrence_local;
    ZoneId zone = ZoneId::Utc;
    std::int64_t fire_at_ms = 0;
    // Kept beside fire_at_ms, so a reader can show the delay without comparing clocks.
    std::int64_t late_by_ms = 0;
    std::string description;  // the label of the reminder's offset
};

constexpr auto json_record(json::For<DueReminder>) {
    using json::field;
    using R = DueReminder;
    return json::record("DueReminder", field("key", &R::key), field("title", &R::title),
                        field("occurrenceLocal", &R::occurrence_local), field("zone", &R::zone),
                        field("fireAtMs", &R::fire_at_ms), field("lateByMs", &R::late_by_ms),
                        field("description", &R::description));
}

// Carries a finished sentence where DueReminder has the zone, the delay and the offset's label, so
// a reader shows it as it is.
struct MissedReminder {
    ReminderKey key;
    std::string title;
    std::string occurrence_local;
    std::int64_t fire_at_ms = 0;
    std::string sentence;  // translated before writing
};

constexpr auto json_record(json::For<MissedReminder>) {
    using json::field;
    using R = MissedReminder;
    return json::record("MissedReminder", field("key", &R::key), field("title", &R::title),
                        field("occurrenceLocal", &R::occurrence_local), field("fireAtMs", &R::fire_at_ms),
                        field("sentence", &R::sentence));
}

// The agenda has one reminder policy: reminders appear while the hub runs.
struct ReminderSweep {
    // Due and missed reminders are separate lists of different types; an empty sweep still writes
    // both keys as well as the policy.
    std::vector<DueReminder> due;
    std::vector<MissedReminder> missed;
};

// "policy" is a fixed identifier for programs and "policySentence" its localised text for people.
// The string_view refers to a literal, which outlives the call.
constexpr auto json_record(json::For<ReminderSweep>) {
    using json::field;
    using S = ReminderSweep;
    return json::record("ReminderSweep", field("due", &S::due), field("missed", &S::missed),
                        json::computed<S>("policy", [](const S&) { return std::string_view("while_zelvo_runs"); }),
                        json::computed<S>("policySentence", [](const S&) { return texts::reminder_policy(); }));
}

}  // namespace zelvo::apps::agenda
