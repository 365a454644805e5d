#pragma once
// The agenda's managed state: the agenda as loaded from its four record collections, the
// revision every changing command checks, the identifier counter, and the operations of the
// commands on appointments, zones, reminders and snapshots.
//
// Memory never runs ahead of disk: a change is made on a copy of the list it touches and
// installed only once its collection is written, so a failed command changes nothing in
// memory. A command that writes two collections keeps the first one's new records when the
// second write fails (they are on disk); the agenda revision then stays.
//
// Stored values that do not read as their record are counted, kept as read and written back
// after the readable records of their collection, so a record of a newer release survives.
//
// Locks: the meeting-sessions lock is taken and released before the agenda lock; the two are
// never held together. The pending import's lock is taken alone, or inside the agenda lock; the
// lock of the quarantine no page was told of only inside the agenda lock. Each operation builds
// its own record store over the same folder.
//
// A damaged file is put in quarantine by whichever read meets it first. When that read is the
// backend's own, before any page opened the agenda, the next opening answers the store's
// explanation, as it would have had it read the file itself: the agenda it opens after that
// is empty, never silently.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_error.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_requests.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::transport {
class SessionHub;
}

namespace zelvo::apps::agenda {

template <class T>
using AgendaResult = std::expected<T, AgendaError>;

// One meeting's phone session, in memory only; it outlives a close and ends with the process.
struct MeetingSession {
    std::map<std::string, std::string, std::less<>> invitations;    // participant id to hub session id
    std::map<std::string, std::string, std::less<>> device_tokens;  // participant id to the admitted token
    std::set<std::string, std::less<>> revoked_tokens;
    std::set<std::string, std::less<>> revoked_participants;
    std::map<std::string, std::uint64_t, std::less<>> last_seen;  // admitted or last accepted call
    bool closed = false;

    // Not closed, with at least one invitation.
    [[nodiscard]] bool is_open() const { return !closed && !invitations.empty(); }
};

struct LoadedAgenda {
    StoredRecords<Event> events;
    StoredRecords<Meeting> meetings;
    StoredRecords<DeliveryRecord> ledger;
    StoredRecords<Preferences> preferences;
    std::uint64_t revision = 1;  // 1 at opening, one more per successful change
    std::uint64_t undecodable_records = 0;
    ZoneId working_zone = ZoneId::EuropeLisbon;
    bool zone_chosen_by_person = false;
};

// What the calendar files need besides the agenda: the apps' work port, under which an export
// runs, and the environment picked paths are checked against.
struct AgendaFilePorts {
    std::shared_ptr<app_work::AppWorkPort> work;
    std::shared_ptr<const platform::Environment> environment;
};

// The export plan that can be confirmed, with the text it writes.
struct PendingExport {
    std::uint64_t plan_id = 0;
    std::string content;
};

// How an import reads each collection of the agenda: events and meetings by id, never
// emptied; the reminder ledger and the preferences, which it may clear.
[[nodiscard]] std::vector<ImportReader> agenda_import_readers();

// The overview of a loaded agenda; `open_sessions` are the meetings with an open phone session.
[[nodiscard]] AgendaOverview build_overview(const LoadedAgenda& agenda, const std::set<std::string>& open_sessions);

class AgendaState {
public:
    // Identifiers draw their random part from `random`, which must outlive the state.
    AgendaState(std::filesystem::path data_folder, std::shared_ptr<transport::SessionHub> session_hub,
                RandomSource& random = system_random(), AgendaFilePorts files = {});

    // Loads (or reloads) the four collections; the revision starts again at 1.
    [[nodiscard]] AgendaResult<AgendaOverview> open(const OpenRequest& request);
    [[nodiscard]] AgendaResult<AgendaOverview> set_zone(const SetZoneRequest& request);
    [[nodiscard]] AgendaResult<AgendaView> view(const ViewRequest& request);

    [[nodiscard]] AgendaResult<AgendaOverview> save_event(const SaveEventRequest& request);
    [[nodiscard]] AgendaResult<AgendaOverview> duplicate_event(const DuplicateEventRequest& request);
    [[nodiscard]] AgendaResult<AgendaOverview> delete_event(const DeleteEventRequest& request);
    // House maintenance tasks as appointments of 09:00 to 09:30 on their due dates.
    [[nodiscard]] AgendaResult<LinksReceipt> receive_links(const ReceiveLinksRequest& request);

    // The page's sweep: records the firings due or missed now, as the backend's own does, and
    // answers every reminder of the window reported and not answered yet, those just found with
    // the earlier ones, so that a reminder stays listed until the person answers it.
    [[nodiscard]] AgendaResult<ReminderSweep> sweep_reminders(const SweepRequest& request);
    [[nodiscard]] AgendaResult<ReminderSweep> answer_reminder(const ReminderActionRequest& request);
    // The same for the backend's own sweeps (apps/agenda/agenda_attention.hpp): over the opened
    // agenda, or over the stored appointments and ledger while no page has opened it; a sweep
    // answers only the firings it found.
    [[nodiscard]] AgendaResult<ReminderSweep> sweep_while_running(const SweepRequest& request);
    [[nodiscard]] AgendaResult<ReminderSweep> answer_while_running(const ReminderActionRequest& request);

    // The stored files, opened or not; the agenda lock is not taken.
    [[nodiscard]] AgendaResult<StoreSnapshot> export_snapshot(const SnapshotRequest& request) const;
    // Replaces the collections the snapshot holds, then opens the agenda again.
    [[nodiscard]] AgendaResult<AgendaOverview> import_snapshot(const ImportSnapshotRequest& request);

    [[nodiscard]] AgendaResult<EventSummary> event_summary(std::string_view event_id);

    // Meeting plans (agenda_meeting_plans.cpp). A request with a participant token acts for
    // that participant and skips the revision check.
    [[nodiscard]] AgendaResult<AgendaOverview> save_meeting(const SaveMeetingRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> meeting_detail(const MeetingRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> add_participant(const AddParticipantRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> add_date_option(const AddDateOptionRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> record_vote(const RecordVoteRequest& request);
    // Writes the appointment it makes or moves before the meeting.
    [[nodiscard]] AgendaResult<MeetingDetail> choose_date(const ChooseDateRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> save_task(const SaveTaskRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> assign_task(const AssignTaskRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> set_task_state(const TaskStateRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> save_expense(const SaveExpenseRequest& request);
    [[nodiscard]] AgendaResult<MeetingDetail> declare_settlement(const DeclareSettlementRequest& request);

    // Phone sessions (agenda_sessions.cpp), over the session hub.
    [[nodiscard]] AgendaResult<MeetingSessionOffer> open_meeting_session(const OpenSessionRequest& request);
    [[nodiscard]] AgendaResult<ParticipantAdmission> admit_participant(const AdmitRequest& request);
    [[nodiscard]] AgendaResult<void> revoke_participant(const RevokeRequest& request);
    [[nodiscard]] AgendaResult<void> close_meeting_session(const MeetingRequest& request);
    [[nodiscard]] AgendaResult<ParticipantView> participant_view(const ParticipantViewRequest& request);
    // The participant a token acts for; none without a token (the organiser at this computer).
    [[nodiscard]] AgendaResult<std::optional<std::string>> authorise_participant(
        std::string_view meeting_id, const std::optional<std::string>& token, std::uint64_t now_ms);
    // Closes every meeting session, for exit; the failure texts (empty when all went well).
    [[nodiscard]] std::vector<std::string> close_all_meeting_sessions();

    // Calendar files (agenda_calendar_files.cpp). Picked calendar files become file handles
    // of the agenda (their folders the pick scope), picked folders folder handles; the
    // environment must be given for these two.
    [[nodiscard]] AgendaResult<PickedItems> adopt_picked_calendar_files(HandleStore& handles,
                                                                        std::vector<std::filesystem::path> files);
    [[nodiscard]] AgendaResult<PickedItems> adopt_picked_export_folders(HandleStore& handles,
                                                                        std::vector<std::filesystem::path> folders);
    [[nodiscard]] const platform::Environment& environment() const { return *files_.environment; }
    // Reads the file into the pending import, which replaces any earlier one.
    [[nodiscard]] AgendaResult<CalendarImportPreview> preview_import(HandleStore& handles,
                                                                     const PreviewImportRequest& request);
    // Merges the chosen candidates by uid against the agenda as it is now; the pending
    // import is cleared once the appointments are written.
    [[nodiscard]] AgendaResult<AgendaOverview> confirm_import(const ConfirmImportRequest& request);
    // A one-item plan writing "zelvo-agenda-NNNNNN.ics" into the picked folder; it becomes
    // the pending export, replacing any earlier one.
    [[nodiscard]] AgendaResult<Plan> plan_export(HandleStore& handles, PlanStore& plans,
                                                 const PlanExportRequest& request);
    // Runs the pending export's plan under a work ticket of the agenda; never overwrites.
    [[nodiscard]] AgendaResult<PlanRunReport> confirm_export(PlanStore& plans, const ConfirmExportRequest& request);

    // "<prefix>-<16 hex digits>-<sequence>"; the sequence is shared by every prefix.
    [[nodiscard]] AgendaResult<std::string> new_id(std::string_view prefix);

    // Test hooks: poison the agenda lock or the meeting-sessions lock.
    void poison_agenda_for_test() { agenda_.poison_for_test(); }
    void poison_sessions_for_test() { sessions_.poison_for_test(); }
    void poison_pending_import_for_test() { pending_import_.poison_for_test(); }

private:
    using AgendaGuard = Poisonable<std::optional<LoadedAgenda>>::Guard;

    // The store over the agenda's collections. The state holds one for its lifetime, so that the
    // files it last read or wrote stay known and one change is stored as that change alone.
    [[nodiscard]] RecordStore store() const;
    [[nodiscard]] AgendaResult<AgendaGuard> lock_opened();
    // Opened, and at the revision the request carries.
    [[nodiscard]] AgendaResult<AgendaGuard> lock_at_revision(std::uint64_t revision);
    [[nodiscard]] AgendaResult<std::set<std::string>> open_session_meetings();
    // Under the agenda lock (at the revision unless `from_phone`): finds the meeting, lets
    // `change` work on a copy of the meetings, stamps it with `now_ms` and writes them; the
    // meeting as written.
    template <class Change>
    [[nodiscard]] AgendaResult<Meeting> change_meeting(std::uint64_t revision, bool from_phone,
                                                       std::string_view meeting_id, std::uint64_t now_ms,
                                                       Change change);
    // A copy of the meeting, under the agenda lock of an opened agenda.
    [[nodiscard]] AgendaResult<Meeting> copy_meeting(std::string_view meeting_id);
    // The detail of a meeting copy, after the agenda lock is released.
    [[nodiscard]] AgendaResult<MeetingDetail> detail_of(Meeting meeting, std::uint64_t now_ms);
    [[nodiscard]] AgendaResult<std::vector<SessionPresence>> presence_of(const Meeting& meeting, std::uint64_t now_ms);
    // The agenda is open at the revision and holds the meeting and the participant.
    [[nodiscard]] AgendaResult<void> check_session_target(std::uint64_t revision, std::string_view meeting_id,
                                                          std::string_view participant_id);
    [[nodiscard]] AgendaResult<AgendaOverview> load(std::optional<std::string> device_zone_name);
    // Writes the changed appointments (where they differ from those stored in one short run,
    // that run alone) and raises the revision: the common end of the appointment commands.
    [[nodiscard]] AgendaResult<void> commit_events(LoadedAgenda& agenda, std::vector<Event> events);
    // The same for one appointment changed or added, written as one change of the collection.
    [[nodiscard]] AgendaResult<void> commit_event(LoadedAgenda& agenda, Event event);
    // Handles of `kind` for the picked paths, inside the checked roots, which become the pick scope.
    [[nodiscard]] AgendaResult<PickedItems> adopt_picked(HandleStore& handles, HandleKind kind,
                                                         std::vector<std::filesystem::path> roots,
                                                         std::vector<std::filesystem::path> paths);
    [[nodiscard]] AgendaResult<ReminderSweep> save_ledger(LoadedAgenda& agenda, std::vector<DeliveryRecord> ledger,
                                                          ReminderSweep answer);

    std::filesystem::path data_folder_;
    std::shared_ptr<transport::SessionHub> session_hub_;  // for the meetings' phone sessions
    RandomSource& random_;
    enum class Reach : std::uint8_t { OpenedOnly, StoredToo };
    using LedgerChange =
        std::function<AgendaResult<ReminderSweep>(std::span<const Event>, StoredRecords<DeliveryRecord>&)>;
    [[nodiscard]] AgendaResult<ReminderSweep> change_ledger(Reach reach, const LedgerChange& change);
    // What a sweep answers: the firings it found, or every one waiting for an answer.
    enum class Listed : std::uint8_t { Found, Waiting };
    [[nodiscard]] AgendaResult<ReminderSweep> sweep(const SweepRequest& request, Reach reach, Listed listed);
    [[nodiscard]] AgendaResult<ReminderSweep> answer(const ReminderActionRequest& request, Reach reach);
    // A collection read by the backend with no agenda opened; a quarantine it met is kept for
    // the next opening. Under the agenda lock.
    template <class Record>
    [[nodiscard]] AgendaResult<StoredRecords<Record>> load_unopened(const RecordStore& records,
                                                                    std::string_view collection);

    Poisonable<std::optional<LoadedAgenda>> agenda_;
    // The store's explanation of a quarantine met by load_unopened, until an opening answers it.
    Poisonable<std::optional<AgendaError>> untold_quarantine_;
    // The meeting-sessions lock: by meeting id.
    Poisonable<std::map<std::string, MeetingSession, std::less<>>> sessions_;
    std::atomic<std::uint64_t> sequence_{1};
    AgendaFilePorts files_;
    RecordStore store_;
    // Each behind a lock of its own; taken after the agenda lock when both are held.
    Poisonable<std::optional<CalendarImportPreview>> pending_import_;
    Poisonable<std::optional<PendingExport>> pending_export_;
    Poisonable<std::vector<std::filesystem::path>> pick_scope_;  // the folders of the latest pick
};

}  // namespace zelvo::apps::agenda
