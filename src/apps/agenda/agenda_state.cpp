// Opening, the working zone, the view, reminders, snapshots and identifiers; the appointment
// commands are in agenda_appointments.cpp.
#include "apps/agenda/agenda_state.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "apps/agenda/agenda_collections.hpp"
#include "apps/agenda/agenda_meetings.hpp"
#include "apps/agenda/agenda_occurrences.hpp"
#include "apps/agenda/agenda_reminders.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/result.hpp"

namespace zelvo::apps::agenda {
namespace {

// Holds the loaded agenda behind one lock and runs the operations that read or replace it. load
// reads the four collections and installs them as a whole; after that, lock_opened gives access to
// the opened agenda, and lock_at_revision adds the check that the caller saw its latest state.
// Reminder sweeps and answers go through change_ledger instead, which can also work from the
// stored files while no agenda is opened. Where the meetings' open sessions are needed, they are
// collected first, so that the sessions lock is released before the agenda lock is taken.
constexpr std::string_view private_collection = "reminder-ledger";

std::optional<std::string> zone_notice_for(std::string_view device_zone_name) {
    return render(Message::key(
        "backend.agenda.commands.computerIndicatesTimeZone",
        {{"name", std::string(device_zone_name)}, {"europeLisbon", std::string(zone_label(ZoneId::EuropeLisbon))}}));
}

// The working zone of an agenda without a stored choice: the computer's when it is one of the
// six, else Lisbon, with a notice naming what the computer said.
std::pair<ZoneId, std::optional<std::string>> device_zone(const std::optional<std::string>& device_zone_name) {
    if (!device_zone_name) return {ZoneId::EuropeLisbon, std::nullopt};
    if (const auto zone = zone_from_name(*device_zone_name)) return {*zone, std::nullopt};
    return {ZoneId::EuropeLisbon, zone_notice_for(*device_zone_name)};
}

MeetingSummary summary_of(const Meeting& meeting, const std::set<std::string>& open_sessions) {
    MeetingSummary summary{.id = meeting.id,
                           .title = meeting.title,
                           .participant_count = meeting.participants.size(),
                           .option_count = meeting.date_options.size(),
                           .outstanding = outstanding_of(meeting),
                           .chosen_option_id = meeting.chosen_option_id,
                           .scheduled_event_id = meeting.scheduled_event_id,
                           .has_open_session = open_sessions.contains(meeting.id)};
    return summary;
}

AgendaError period_too_long() { return AgendaError::of(AgendaError::Code::PeriodTooLong); }

}  // namespace

// The event count covers readable records only; those that could not be read are reported apart,
// in undecodable_records. zone_notice is left empty, and load fills it in when the computer's zone
// was not usable.
AgendaOverview build_overview(const LoadedAgenda& agenda, const std::set<std::string>& open_sessions) {
    AgendaOverview overview{
        .revision = agenda.revision,
        .working_zone = agenda.working_zone,
        .zone_sentence = render(Message::key(agenda.zone_chosen_by_person ? "backend.agenda.store.timeZoneChosenByYou"
                                                                          : "backend.agenda.store.timeZoneReadFrom",
                                             {{"workingZone", std::string(zone_label(agenda.working_zone))}})),
        .zones = zone_entries(),
        .event_count = agenda.events.records.size(),
        .meetings = {},
        .undecodable_records = agenda.undecodable_records,
        .zone_notice = std::nullopt};
    for (const Meeting& meeting : agenda.meetings.records)
        overview.meetings.push_back(summary_of(meeting, open_sessions));
    return overview;
}

// Members are initialised in the order the class declares them, and data_folder_ comes before
// store_. The store is built from the member because the parameter of nearly the same name has
// been moved from by then.
AgendaState::AgendaState(std::filesystem::path data_folder, std::shared_ptr<transport::SessionHub> session_hub,
                         RandomSource& random, AgendaFilePorts files)
    : data_folder_(std::move(data_folder)),
      session_hub_(std::move(session_hub)),
      random_(random),
      files_(std::move(files)),
      store_(agenda_store(data_folder_)) {}

RecordStore AgendaState::store() const { return store_; }

// A returned guard holds the lock and a loaded agenda, so callers may dereference the optional
// inside without testing it. A lock that cannot be had gives an internal-state error, and an
// agenda not yet loaded gives NotOpened.
AgendaResult<AgendaState::AgendaGuard> AgendaState::lock_opened() {
    auto guard = agenda_.lock();
    if (!guard) return std::unexpected(AgendaError::internal_state());
    if (!**guard) return std::unexpected(AgendaError::of(AgendaError::Code::NotOpened));
    return std::move(*guard);
}

// The revision must match exactly: a request carrying 4 is refused once the agenda stands at 5.
// The guard is handed on, so the revision cannot move while the caller keeps it.
AgendaResult<AgendaState::AgendaGuard> AgendaState::lock_at_revision(std::uint64_t revision) {
    auto guard = TRY(lock_opened());
    if ((*guard)->revision != revision) return std::unexpected(AgendaError::of(AgendaError::Code::RevisionChanged));
    return guard;
}

AgendaResult<std::set<std::string>> AgendaState::open_session_meetings() {
    const auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(AgendaError::internal_state());
    std::set<std::string> open;
    for (const auto& [meeting_id, session] : **sessions)
        if (session.is_open()) open.insert(meeting_id);
    return open;
}

AgendaResult<AgendaOverview> AgendaState::open(const OpenRequest& request) { return load(request.device_zone_name); }

AgendaResult<AgendaOverview> AgendaState::load(std::optional<std::string> device_zone_name) {
    const auto open_sessions = TRY(open_session_meetings());
    // The files are read under the agenda lock: a background sweep that wrote the ledger
    // between this read and the agenda taking its place would leave the opened ledger behind
    // the stored one, and the page's next answer would be refused.
    auto guard = agenda_.lock();
    if (!guard) return std::unexpected(AgendaError::internal_state());
    {
        // A quarantine met by an earlier background read is answered once, in place of the agenda.
        // The exchange empties the slot, so the first opening fails with the explanation and the
        // next one goes on to read the files.
        auto untold = untold_quarantine_.lock();
        if (!untold) return std::unexpected(AgendaError::internal_state());
        if (auto quarantine = std::exchange(**untold, std::nullopt)) return std::unexpected(std::move(*quarantine));
    }
    const RecordStore records = store();
    LoadedAgenda loaded;
    loaded.events = TRY(load_collection<Event>(records, "events"));
    loaded.meetings = TRY(load_collection<Meeting>(records, "meetings"));
    loaded.ledger = TRY(load_collection<DeliveryRecord>(records, "reminder-ledger"));
    loaded.preferences = TRY(load_collection<Preferences>(records, "preferences"));
    loaded.undecodable_records = loaded.events.unread_count() + loaded.meetings.unread_count() +
                                 loaded.ledger.unread_count() + loaded.preferences.unread_count();
    std::optional<std::string> notice;
    // Only the first preferences record counts. A stored zone takes precedence over the
    // computer's, so the notice can arise only when no preferences are stored.
    if (!loaded.preferences.records.empty()) {
        loaded.working_zone = loaded.preferences.records.front().working_zone;
        loaded.zone_chosen_by_person = loaded.preferences.records.front().zone_chosen_by_person;
    } else {
        std::tie(loaded.working_zone, notice) = device_zone(device_zone_name);
    }

    // The overview is built before the loaded agenda is moved into place, as it reads from it.
    // Installing comes last, so a collection that fails to load leaves the agenda opened earlier
    // untouched.
    AgendaOverview overview = build_overview(loaded, open_sessions);
    overview.zone_notice = std::move(notice);
    **guard = std::move(loaded);
    return overview;
}

AgendaResult<AgendaOverview> AgendaState::set_zone(const SetZoneRequest& request) {
    const auto sessions = TRY(open_session_meetings());
    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    const Preferences chosen{.working_zone = request.zone, .zone_chosen_by_person = true};
    // The write comes before the changes to zone and revision, so a failed write returns with both
    // as they were. After a success at revision 3 the overview carries 4, which the page must send
    // with its next change.
    TRY_VOID(write_collection(store(), "preferences", agenda.preferences, {chosen}));
    agenda.working_zone = chosen.working_zone;
    agenda.zone_chosen_by_person = true;
    ++agenda.revision;
    return build_overview(agenda, sessions);
}

AgendaResult<AgendaView> AgendaState::view(const ViewRequest& request) {
    if (!is_viewable_window(request.window_start_utc_ms, request.window_end_utc_ms))
        return std::unexpected(period_too_long());
    const auto guard = TRY(lock_opened());
    const LoadedAgenda& agenda = **guard;
    std::optional<std::uint64_t> limit;
    if (request.limit) limit = request.limit->value;
    AgendaView view = build_view(agenda.events.records, request.window_start_utc_ms, request.window_end_utc_ms, limit);
    view.revision = agenda.revision;
    view.zone = agenda.working_zone;
    return view;
}

// Runs the change on the opened agenda if there is one, otherwise on records read from disk when
// the reach allows it. Reading them does not open the agenda, so the next call reads again. The
// revision is neither checked nor raised on this path, so a background sweep does not make a
// page's pending request outdated.
AgendaResult<ReminderSweep> AgendaState::change_ledger(Reach reach, const LedgerChange& change) {
    auto guard = agenda_.lock();
    if (!guard) return std::unexpected(AgendaError::internal_state());
    if (auto& opened = **guard) return change(opened->events.records, opened->ledger);
    if (reach == Reach::OpenedOnly) return std::unexpected(AgendaError::of(AgendaError::Code::NotOpened));
    // Held under the agenda lock, so no change of this state comes between the read and the write.
    const RecordStore records = store();
    const auto events = TRY(load_unopened<Event>(records, "events"));
    // This ledger is a local copy that goes away on return, so a change lasts only if the callback
    // writes the collection.
    auto ledger = TRY(load_unopened<DeliveryRecord>(records, private_collection));
    return change(events.records, ledger);
}

template <class Record>
AgendaResult<StoredRecords<Record>> AgendaState::load_unopened(const RecordStore& records,
                                                               std::string_view collection) {
    auto read = read_records<Record>(records, collection);
    if (read) return std::move(*read);
    const StoreError& error = read.error();
    AgendaError failure = store_failure(error);
    // Only the first untold quarantine is kept until an opening answers it; a later one does not
    // overwrite it. The current caller gets its error either way.
    if (error.is<StoreError::Quarantined>()) {
        auto untold = untold_quarantine_.lock();
        if (!untold) return std::unexpected(AgendaError::internal_state());
        if (!**untold) **untold = failure;
    }
    return std::unexpected(std::move(failure));
}

AgendaResult<ReminderSweep> AgendaState::sweep(const SweepRequest& request, Reach reach, Listed listed) {
    if (!is_viewable_window(request.window_start_utc_ms, request.window_end_utc_ms))
        return std::unexpected(period_too_long());
    return change_ledger(
        reach,
        [&](std::span<const Event> events, StoredRecords<DeliveryRecord>& ledger) -> AgendaResult<ReminderSweep> {
            // The namespace is spelled out because the member function of the same name would
            // otherwise be found first.
            SweepOutcome outcome = agenda::sweep_reminders(events, ledger.records, request);
            // A sweep that recorded nothing skips the write, so repeated sweeps do not rewrite the
            // ledger each time.
            if (outcome.wrote)
                TRY_VOID(write_collection(store(), private_collection, ledger, std::move(outcome.ledger)));
            if (listed == Listed::Found) return std::move(outcome.sweep);
            // The waiting list is taken from the ledger after the write, so the firings just
            // recorded are listed with the earlier ones.
            return agenda::waiting_reminders(events, ledger.records, request);
        });
}

AgendaResult<ReminderSweep> AgendaState::answer(const ReminderActionRequest& request, Reach reach) {
    return change_ledger(
        reach, [&](std::span<const Event>, StoredRecords<DeliveryRecord>& stored) -> AgendaResult<ReminderSweep> {
            // The answer is applied to a copy. If snoozing is refused or the write fails, the
            // function returns early and the stored records are not touched by this edit.
            ReminderLedger ledger = stored.records;
            if (request.snooze_minutes)
                TRY_VOID(snooze_reminder(ledger, request.key, request.now_ms, *request.snooze_minutes));
            else record_delivery(ledger, request.key, DeliveryState::Dismissed, request.now_ms);
            TRY_VOID(write_collection(store(), private_collection, stored, std::move(ledger)));
            // The result carries no reminders; a caller that wants the remaining ones has to sweep
            // again.
            return ReminderSweep{};
        });
}

AgendaResult<ReminderSweep> AgendaState::sweep_reminders(const SweepRequest& request) {
    return sweep(request, Reach::OpenedOnly, Listed::Waiting);
}

AgendaResult<ReminderSweep> AgendaState::answer_reminder(const ReminderActionRequest& request) {
    return answer(request, Reach::OpenedOnly);
}

AgendaResult<ReminderSweep> AgendaState::sweep_while_running(const SweepRequest& request) {
    return sweep(request, Reach::StoredToo, Listed::Found);
}

AgendaResult<ReminderSweep> AgendaState::answer_while_running(const ReminderActionRequest& request) {
    return answer(request, Reach::StoredToo);
}

AgendaResult<StoreSnapshot> AgendaState::export_snapshot(const SnapshotRequest& request) const {
    std::vector<std::string> leave_out;
    // Only the reminder ledger is left out; the preferences, and with them the chosen zone, stay
    // in the snapshot.
    if (request.exclude_private) leave_out.emplace_back(private_collection);
    auto snapshot = store().export_snapshot(std::move(leave_out));
    if (!snapshot) return std::unexpected(store_failure(snapshot.error()));
    return std::move(*snapshot);
}

std::vector<ImportReader> agenda_import_readers() {
    // The ledger and the chosen zone are the agenda's own bookkeeping, which an import may
    // clear.
    return {
        import_reader<Event>("events", &Event::id),
        import_reader<Meeting>("meetings", &Meeting::id),
        import_reader<DeliveryRecord>(
            private_collection,
            [](const DeliveryRecord& delivery) {
                // A delivery has no id of its own, so its three key fields together identify it:
                // event e-7, occurrence 1000 and 15 minutes before give "e-7 1000 15". Two
                // reminders for the same occurrence therefore stay distinct by their minutes.
                const ReminderKey& key = delivery.key;
                return fmt::format("{} {} {}", key.event_id, key.occurrence_utc_ms, key.minutes_before);
            },
            Emptying::Allowed),
        import_reader<Preferences>(
            "preferences", [](const Preferences&) { return std::string("preferences"); }, Emptying::Allowed),
    };
}

AgendaResult<AgendaOverview> AgendaState::import_snapshot(const ImportSnapshotRequest& request) {
    if (auto checked = lock_at_revision(request.revision); !checked) return std::unexpected(checked.error());
    // The agenda lock is released before writing; opening takes it again. The answer shows
    // the zone the snapshot leaves.
    if (auto imported = store().import_snapshot(request.snapshot, agenda_import_readers()); !imported)
        return std::unexpected(store_failure(imported.error()));
    // No device zone is passed, so a snapshot that leaves no preferences gives Lisbon without a
    // notice. The revision is back at 1 after this.
    return load(std::nullopt);
}

AgendaResult<EventSummary> AgendaState::event_summary(std::string_view event_id) {
    const auto guard = TRY(lock_opened());
    const LoadedAgenda& agenda = **guard;
    const auto found = std::ranges::find(agenda.events.records, event_id, &Event::id);
    if (found == agenda.events.records.end()) return std::unexpected(AgendaError::of(AgendaError::Code::EventNotFound));
    return EventSummary{.id = found->id,
                        .title = found->title,
                        .time_text = civil_text(found->start) + " \u2014 " + civil_text(found->end),
                        .revision = agenda.revision};
}

// The counter starts at 1 and fetch_add returns the value before the increase: a first call with
// prefix "event" ends in -1, and a following one with "meeting" ends in -2. The number keeps
// identifiers of one run distinct even if the random parts were equal. When no random part can be
// drawn, the function returns before a number is used.
AgendaResult<std::string> AgendaState::new_id(std::string_view prefix) {
    auto random = random_hex(8, random_);
    if (!random)
        return std::unexpected(AgendaError::text(AgendaError::Code::HandlesText,
                                                 Message::key("backend.shared.handles.noSecureIdentifier")));
    return fmt::format("{}-{}-{}", prefix, *random, sequence_.fetch_add(1));
}

}  // namespace zelvo::apps::agenda
