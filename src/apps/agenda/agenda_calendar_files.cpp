// Calendar files for AgendaState: the picked files and folders, the import preview and its
// confirmation, the export plan and its run through the plan store.
//
// The file is read and parsed, and the export text built, outside the agenda lock, which is
// held only to copy what they need. A confirmed import is merged on a copy of the
// appointments and installed once written, so a failed confirmation changes nothing.
#include <fcntl.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "apps/agenda/agenda_collections.hpp"
#include "apps/agenda/agenda_ics.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/result.hpp"

namespace zelvo::apps::agenda {
namespace {

using Code = AgendaError::Code;
using app_work::AppId;

std::string commands_text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

AgendaError plan_refused(const PlanError& error) { return AgendaError::text(Code::PlanText, error.message()); }
AgendaError work_refused(const app_work::WorkError& error) {
    return AgendaError::text(Code::WorkText, error.message());
}
// Unlike the other converters here, this one also passes on the picker's refusal code.
AgendaError picker_refused(const PickerError& error) {
    AgendaError refused = AgendaError::text(Code::PickerText, error.message());
    refused.refusal = error.refusal_code();
    return refused;
}
AgendaError disk_failure(std::string detail) {
    return {.code = Code::DiskOperationFailed, .detail = std::move(detail)};
}

// Whether anything is at the path; a path whose metadata cannot be read counts as free.
bool something_at(const std::filesystem::path& path) {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // taken.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The path a handle of the agenda names; `not_kind` is the text for a handle that names none.
AgendaResult<std::filesystem::path> resolved_path(HandleStore& handles, std::string_view token, HandleKind kind,
                                                  std::string_view not_kind) {
    // The token must resolve for this app and for the wanted kind. What it resolves to can still
    // be something other than a path, which is a separate refusal with the caller's text.
    auto target = handles.resolve(token, AppId::Agenda, kind);
    if (!target) return std::unexpected(AgendaError::text(Code::HandlesText, target.error().message()));
    auto* path = std::get_if<std::filesystem::path>(&*target);
    if (path == nullptr)
        return std::unexpected(AgendaError::text(Code::HandlesText, Message::key(std::string(not_kind))));
    return std::move(*path);
}

// The whole calendar file; its size is checked before a byte is read. Whether it is UTF-8 is
// the reader's to tell.
AgendaResult<std::string> calendar_file_text(const std::filesystem::path& path) {
    const auto too_large = [] {
        return AgendaError::text(Code::CalendarText, calendar_read_failure_message(CalendarReadFailure::TooLarge));
    };
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(disk_failure(error.message()));
    // A file of exactly max_calendar_bytes passes.
    if (size > max_calendar_bytes) return std::unexpected(too_large());
    // The limit is given again because the file may grow between the size check and the read; both
    // cases end in the same text.
    auto text = read_limited(path, max_calendar_bytes);
    if (!text && text.error().kind == DocumentError::Kind::TooLarge) return std::unexpected(too_large());
    if (!text) return std::unexpected(disk_failure(describe(text.error())));
    return std::move(*text);
}

// The candidate's nine values over an appointment.
void apply_candidate(Event& event, const ImportCandidate& candidate, std::uint64_t now_ms) {
    // Id, uid, creation time, reminders and overrides are not part of a candidate, so an
    // appointment updated by an import keeps its own.
    event.title = candidate.title;
    event.location = candidate.location;
    event.notes = candidate.notes;
    event.start = candidate.start;
    event.end = candidate.end;
    event.all_day = candidate.all_day;
    event.zone = candidate.zone;
    event.recurrence = candidate.recurrence;
    event.exceptions = candidate.exceptions;
    event.updated_at_ms = now_ms;
}

// The appointments an export takes: all, or those named, in the agenda's order.
std::vector<Event> events_to_export(const std::vector<Event>& events,
                                    const std::optional<std::vector<std::string>>& ids) {
    // No list means everything, while an empty list means nothing and gives a calendar without
    // appointments.
    if (!ids) return events;
    // The set views the strings in `ids`, which outlive it. Repeated ids collapse into one, and an
    // id that matches no appointment is passed over.
    const std::set<std::string_view> wanted(ids->begin(), ids->end());
    std::vector<Event> chosen;
    std::ranges::copy_if(events, std::back_inserter(chosen), [&](const Event& e) { return wanted.contains(e.id); });
    return chosen;
}

// Pads to six digits without cutting longer numbers: 7 gives "zelvo-agenda-000007.ics" and 1234567
// keeps all seven digits.
std::string export_file_name(std::uint64_t sequence) { return fmt::format("zelvo-agenda-{:06}.ics", sequence); }

// The four item steps of an export run: the text into the temporary file, its size checked,
// then the file published beside no other of its name.
class CalendarExportWriter final : public PlanExecutor {
public:
    // Keeps the text for the whole run, as stage writes it and verify measures the file against
    // it.
    explicit CalendarExportWriter(std::string content) : content_(std::move(content)) {}

    // Refuses early, before the text is staged. The name can still be taken afterwards, so commit
    // has to cope with that again.
    std::expected<void, std::string> check(const PlanItem& item) override {
        if (!item.destination) return std::unexpected(commands_text("backend.agenda.commands.thisItemHasNo"));
        if (something_at(*item.destination))
            return std::unexpected(commands_text("backend.agenda.commands.fileWithThisName"));
        return {};
    }

    // Opens without O_CREAT, so a missing temporary file is an error here, and O_TRUNC drops
    // whatever it already held.
    std::expected<void, std::string> stage(const PlanItem&, const std::filesystem::path& temp) override {
        const auto failed = [](std::error_code error) {
            return std::unexpected(
                commands_text("backend.agenda.commands.couldNotPrepareFile", {{"error", error.message()}}));
        };
        // The runner has created the file; its permissions are the runner's.
        auto file = file_ops::open_file(temp, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (!file) return failed(file.error());
        if (auto written = file_ops::write_all(file->get(), content_); !written) return failed(written.error());
        // The sync comes before the file gets its final name, so a disk error shows up while only
        // the temporary file exists. Closing by hand lets a late error be reported too.
        if (auto synced = file_ops::sync(file->get()); !synced) return failed(synced.error());
        if (auto closed = file_ops::close_file(*file); !closed) return failed(closed.error());
        return {};
    }

    std::expected<void, std::string> verify(const PlanItem&, const std::filesystem::path& temp) override {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(temp, error);
        if (error)
            return std::unexpected(
                commands_text("backend.agenda.commands.couldNotVerifyFile", {{"error", error.message()}}));
        // Compares the number of bytes only, which catches a short file but not different content
        // of the same length.
        if (size != content_.size())
            return std::unexpected(commands_text("backend.agenda.commands.preparedFileHasDifferent"));
        return {};
    }

    // A name taken since the check is refused, never replaced.
    std::expected<void, std::string> commit(const PlanItem& item, const std::filesystem::path& temp) override {
        if (!item.destination) return std::unexpected(commands_text("backend.agenda.commands.thisItemHasNo"));
        auto published = publish_item_result(item, temp, ReplaceExisting::No);
        if (published) return {};
        const std::string error = published.error().error.message();
        // A missing folder and a taken name have their own texts; a failure of the publishing
        // itself leaves the switch for the general text below.
        switch (published.error().step) {
            case PublishFailure::Step::Folder:
                return std::unexpected(
                    commands_text("backend.agenda.commands.couldNotPrepareDestination", {{"error", error}}));
            case PublishFailure::Step::Exists:
                return std::unexpected(commands_text("backend.agenda.commands.fileWithThisName"));
            case PublishFailure::Step::Publish: break;
        }
        return std::unexpected(commands_text("backend.agenda.commands.couldNotSaveTo", {{"error", error}}));
    }

private:
    std::string content_;
};

}  // namespace

// Checks the roots, issues the handles, then stores the roots as the new pick scope. A refusal in
// either of the first two steps returns early, so the earlier scope stays. The scope is replaced,
// not extended.
AgendaResult<PickedItems> AgendaState::adopt_picked(HandleStore& handles, HandleKind kind,
                                                    std::vector<std::filesystem::path> roots,
                                                    std::vector<std::filesystem::path> paths) {
    roots = TRY_MAP(validate_picked_roots(std::move(roots), environment()), picker_refused);
    // `roots` is passed without a move because it is still needed for the scope below.
    auto picked =
        TRY_MAP(issue_picked_file_handles(handles, AppId::Agenda, kind, roots, std::move(paths), environment()),
                picker_refused);
    // A poisoned lock keeps the earlier scope; the handles are issued all the same.
    if (auto scope = pick_scope_.lock()) **scope = std::move(roots);
    return picked;
}

// Each file's parent folder becomes a root, so two files from one folder list that folder twice.
AgendaResult<PickedItems> AgendaState::adopt_picked_calendar_files(HandleStore& handles,
                                                                   std::vector<std::filesystem::path> files) {
    std::vector<std::filesystem::path> folders;
    // A bare file name has no parent and adds no root. The second test leaves out a path that is
    // its own parent, as "/" is.
    for (const std::filesystem::path& file : files)
        if (file.has_parent_path() && file.parent_path() != file) folders.push_back(file.parent_path());
    return adopt_picked(handles, HandleKind::File, std::move(folders), std::move(files));
}

AgendaResult<PickedItems> AgendaState::adopt_picked_export_folders(HandleStore& handles,
                                                                   std::vector<std::filesystem::path> folders) {
    // A picked folder is its own root. The copy is needed because both lists are moved into the
    // call.
    std::vector<std::filesystem::path> roots = folders;
    return adopt_picked(handles, HandleKind::Folder, std::move(roots), std::move(folders));
}

// Reads the file, compares it with the agenda's uids and keeps the result for confirm_import,
// which gets only the chosen uids from the page. Nothing in the agenda changes here.
AgendaResult<CalendarImportPreview> AgendaState::preview_import(HandleStore& handles,
                                                                const PreviewImportRequest& request) {
    const std::filesystem::path path =
        TRY(resolved_path(handles, request.file_token, HandleKind::File, "backend.agenda.commands.thisItemIsNot"));
    const std::string text = TRY(calendar_file_text(path));
    // Owns copies of the uids, so the set stays valid once the lock below is released and the file
    // is being parsed.
    std::set<std::string, std::less<>> uids;
    // Only a starting value; the working zone replaces it under the lock.
    ZoneId zone = ZoneId::Utc;
    {
        const auto guard = TRY(lock_opened());
        for (const Event& event : (*guard)->events.records) uids.insert(event.uid);
        zone = (*guard)->working_zone;
    }
    auto preview = read_calendar(text, uids, zone);
    if (!preview)
        return std::unexpected(AgendaError::text(Code::CalendarText, calendar_read_failure_message(preview.error())));
    // Reached only after a successful read, so an unreadable file leaves the earlier preview open,
    // while a good one replaces it.
    auto pending = pending_import_.lock();
    if (!pending) return std::unexpected(AgendaError::internal_state());
    **pending = *preview;
    return std::move(*preview);
}

AgendaResult<AgendaOverview> AgendaState::confirm_import(const ConfirmImportRequest& request) {
    const auto no_preview = [] {
        return AgendaError::text(Code::CalendarText, Message::key("backend.agenda.commands.thereIsNoOpen"));
    };
    // Copied out under its own lock, which is released before the sessions are opened and the
    // agenda lock is taken.
    CalendarImportPreview preview;
    {
        auto pending = pending_import_.lock();
        if (!pending || !**pending) return std::unexpected(no_preview());
        preview = ***pending;
    }
    const auto sessions = TRY(open_session_meetings());
    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    std::vector<Event> events = agenda.events.records;
    // Maps a uid to its index rather than to an iterator, because push_back may move the vector's
    // elements while indices stay right.
    std::unordered_map<std::string, std::size_t> by_uid;  // into `events`, grown as it grows
    // try_emplace keeps the first entry, so if two appointments share a uid the earlier one
    // receives the update.
    for (std::size_t i = 0; i < events.size(); ++i) by_uid.try_emplace(events[i].uid, i);
    const std::set<std::string_view> kept(request.uids.begin(), request.uids.end());
    for (const ImportCandidate& candidate : preview.candidates) {
        // The choice works on the preview's own candidates, so a uid in the request that the
        // preview does not hold has no effect.
        if (!kept.contains(candidate.uid)) continue;
        if (const auto found = by_uid.find(candidate.uid); found != by_uid.end()) {
            apply_candidate(events[found->second], candidate, request.now_ms);
            continue;
        }
        // Only additions count against the limit. This return drops the merged copy and leaves the
        // preview open, so a smaller choice can be confirmed afterwards.
        if (events.size() >= max_events) return std::unexpected(AgendaError::of(Code::TooManyEvents));
        Event event;
        event.id = TRY(new_id("evt"));
        event.uid = candidate.uid;
        event.created_at_ms = request.now_ms;
        apply_candidate(event, candidate, request.now_ms);
        events.push_back(std::move(event));
        // Makes a second candidate with the same uid update the new appointment instead of adding
        // another. With 10 appointments stored, the first goes to index 10 and the second finds
        // index 10.
        by_uid.emplace(candidate.uid, events.size() - 1);
    }
    TRY_VOID(commit_events(agenda, std::move(events)));
    // Cleared only after the write, so a confirmed preview cannot be confirmed again, while a
    // failed one can.
    if (auto pending = pending_import_.lock()) (*pending)->reset();
    return build_overview(agenda, sessions);
}

// Prepares the export without writing the calendar file: the text is built now and kept beside the
// plan, and confirm_export writes exactly this text even if appointments have changed since.
AgendaResult<Plan> AgendaState::plan_export(HandleStore& handles, PlanStore& plans, const PlanExportRequest& request) {
    const std::filesystem::path folder = TRY(resolved_path(handles, request.destination_token, HandleKind::Folder,
                                                           "backend.agenda.commands.thisItemIsNot2"));
    std::vector<Event> chosen;
    {
        const auto guard = TRY(lock_at_revision(request.revision));
        // Copies the appointments so that the lock is free before the text is built.
        chosen = events_to_export((*guard)->events.records, request.event_ids);
    }
    std::string content = write_calendar(chosen, request.now_ms);
    // fetch_add returns the number before the increase, so plans made at the same moment get
    // different names. A number is used up even when the plan is refused or never confirmed.
    const std::filesystem::path target = folder / export_file_name(sequence_.fetch_add(1));
    PlanItem item = PlanItem::create(1, PlanAction::Write, target, target);
    item.destination_root = folder;  // reached without following links planted inside it
    // A taken name does not fail the call; the plan comes back with its item marked as blocked.
    if (something_at(target)) item.blocked_reason = commands_text("backend.agenda.commands.fileWithThisName");
    std::vector<PlanItem> items;
    items.push_back(std::move(item));
    Plan plan = TRY_MAP(plans.insert(AppId::Agenda, std::move(items)), plan_refused);
    // Comes after the insert because the pending export is tied to the plan's id. There is one
    // slot, so a newer plan replaces the older text, and confirming the older plan is then
    // refused.
    auto pending = pending_export_.lock();
    if (!pending) return std::unexpected(AgendaError::internal_state());
    **pending = PendingExport{.plan_id = plan.id, .content = std::move(content)};
    return plan;
}

AgendaResult<PlanRunReport> AgendaState::confirm_export(PlanStore& plans, const ConfirmExportRequest& request) {
    std::string content;
    {
        // The id must match the pending export, since the plan store holds only the plan and the
        // text lives here. The text is copied, not moved, so a later refusal leaves it in place
        // for another try.
        auto pending = pending_export_.lock();
        if (!pending || !**pending || (**pending)->plan_id != request.plan_id)
            return std::unexpected(
                AgendaError::text(Code::PlanText, Message::key("backend.agenda.commands.thisPlanIsNo")));
        content = (**pending)->content;
    }
    // An outdated revision is refused before any work is registered.
    const PlanHeader plan = TRY_MAP(plans.check(request.plan_id, request.plan_revision), plan_refused);
    // Without the work service the export does not run at all, rather than running unrecorded.
    if (!files_.work)
        return std::unexpected(work_refused({.code = app_work::WorkError::Code::LedgerUnavailable, .detail = {}}));
    // From here on both outcomes of the run must finish this ticket.
    const app_work::WorkTicket ticket =
        TRY_MAP(files_.work->begin(AppId::Agenda, app_work::AppWorkKind::FileBatch), work_refused);
    CalendarExportWriter writer(std::move(content));
    // Nothing sets this flag, so an export that has begun is not stopped from here.
    const std::atomic<bool> no_stop{false};
    auto report = plans.run({.plan_id = plan.id, .revision = plan.revision, .app = AppId::Agenda},
                            data_folder_ / "apps" / "agenda" / "tmp", writer, no_stop);
    // The ticket is finished here as well, but its own result is dropped so that the caller sees
    // why the run failed. The pending text and the plan are kept.
    if (!report) {
        (void)files_.work->finish(ticket);
        return std::unexpected(plan_refused(report.error()));
    }
    TRY_VOID_MAP(files_.work->finish(ticket), work_refused);
    // A plan made meanwhile stays the pending one.
    if (auto pending = pending_export_.lock(); pending && **pending && (**pending)->plan_id == plan.id)
        (*pending)->reset();
    (void)plans.remove(plan.id);
    return std::move(*report);
}

}  // namespace zelvo::apps::agenda
