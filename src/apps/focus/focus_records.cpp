/*
 * Converts sessions and preparations to and from their stored JSON form, and builds the views and
 * totals that answer commands. Storing and reading go through shared record templates that are
 * instantiated here for the two record types. Views are computed from a record at the moment of
 * the call: materials are checked on disk and finished tasks counted, and none of that is written
 * back to the record. Session summaries and history totals share the same helpers for counting
 * tasks and recognising an interruption, so they agree with each other.
 */
#include "apps/focus/focus_records.hpp"

#include <algorithm>
#include <string>

#include <sys/stat.h>

#include "apps/shared/record_json_definitions.hpp"
#include "core/saturating.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps {

// Explicit instantiations need the template definitions, which is why the definitions header is
// included above, and they must stand in a namespace enclosing the templates, hence this separate
// block. A further record type converted this way needs its own pair.
template std::expected<focus::SessionRecord, std::string> read_record_value<focus::SessionRecord>(const json::Value&);
template json::Value to_record_value<focus::SessionRecord>(const focus::SessionRecord&);
template std::expected<focus::Preparation, std::string> read_record_value<focus::Preparation>(const json::Value&);
template json::Value to_record_value<focus::Preparation>(const focus::Preparation&);

}  // namespace zelvo::apps

namespace zelvo::apps::focus {
namespace {

// Drops the error text and returns an empty optional, so callers can tell that a value did not
// read but not why. The record is moved out of the result, not copied.
template <class Record>
std::optional<Record> read_stored_value(const json::Value& value) {
    auto record = read_record_value<Record>(value);
    if (!record) return std::nullopt;
    return std::move(*record);
}

std::uint64_t done_count(std::span<const MicroTask> tasks) {
    return static_cast<std::uint64_t>(std::ranges::count_if(tasks, &MicroTask::done));
}

// Either sign is enough: a session with no suspended time but one interruption counts, and so does
// one with suspended time and a count of 0.
bool was_interrupted(const SessionRecord& session) { return session.suspended_ms > 0 || session.interruptions > 0; }

}  // namespace

json::Value SessionRecord::to_stored() const { return to_record_value(*this); }
std::optional<SessionRecord> SessionRecord::read_stored(const json::Value& value) {
    return read_stored_value<SessionRecord>(value);
}

json::Value Preparation::to_stored() const { return to_record_value(*this); }
std::optional<Preparation> Preparation::read_stored(const json::Value& value) {
    return read_stored_value<Preparation>(value);
}

// The record stays untouched; availability belongs to the view and can differ from one call to the
// next.
MaterialView material_view(const MaterialRecord& material) {
    MaterialView view{.id = material.id, .label = material.label};
    struct stat attributes {};
    // Any failure of stat counts as unavailable, not just a missing file; a folder on the way that
    // may not be searched has the same effect. The label still comes from the record, so the
    // material remains recognisable.
    if (::stat(material.path.c_str(), &attributes) != 0) {
        view.status = MaterialStatus::Unavailable;
        view.note = i18n::translate("backend.focus.sessions.thisMaterialIsNo");
    }
    return view;
}

// Keeps the order of the records and makes one file system call for each, so long lists on a slow
// disk take time.
std::vector<MaterialView> material_views(std::span<const MaterialRecord> materials) {
    std::vector<MaterialView> views;
    views.reserve(materials.size());
    for (const MaterialRecord& material : materials) views.push_back(material_view(material));
    return views;
}

PreparationView preparation_view(const Preparation& preparation) {
    PreparationView view{.id = preparation.id,
                         .goal = preparation.goal,
                         .planned_ms = preparation.planned_ms,
                         .is_template = preparation.is_template,
                         .tasks = preparation.tasks,
                         .materials = material_views(preparation.materials),
                         .agenda_origin = preparation.agenda_origin,
                         .desktop_profile = preparation.desktop_profile,
                         .created_ms = preparation.created_ms,
                         .updated_ms = preparation.updated_ms};
    // Counted from the views just made instead of asking the file system again, so the number
    // always matches the statuses in the same answer.
    view.unavailable_materials = static_cast<std::uint64_t>(
        std::ranges::count(view.materials, MaterialStatus::Unavailable, &MaterialView::status));
    return view;
}

// Takes only the mode and state from the timer; worked and suspended times are those held in the
// session record itself.
SessionSummary session_summary(const SessionRecord& session) {
    return SessionSummary{.id = session.id,
                          .preparation_id = session.preparation_id,
                          .goal = session.goal,
                          .state = session.state,
                          .mode = session.timer.mode,
                          .timer_state = session.timer.state,
                          .started_wall_ms = session.started_wall_ms,
                          .finished_wall_ms = session.finished_wall_ms,
                          .worked_ms = session.worked_ms,
                          .suspended_ms = session.suspended_ms,
                          .interruptions = session.interruptions,
                          .interrupted = was_interrupted(session),
                          .clock_changed = session.clock_changed,
                          .tasks = session.tasks,
                          .tasks_done = done_count(session.tasks),
                          .tasks_total = session.tasks.size(),
                          .materials = material_views(session.materials),
                          .notes = session.notes,
                          .next_step = session.next_step,
                          .agenda_origin = session.agenda_origin,
                          .desktop_profile = session.desktop_profile};
}

// An empty list gives all zeros. Two sessions with 1,500,000 and 600,000 ms worked and 2 of 3 and
// 1 of 4 tasks done give 2,100,000 ms and 3 of 7 tasks.
HistoryTotals history_totals(std::span<const SessionRecord> sessions) {
    HistoryTotals totals;
    for (const SessionRecord& session : sessions) {
        ++totals.sessions;
        totals.worked_ms = saturating_add(totals.worked_ms, session.worked_ms);
        totals.suspended_ms = saturating_add(totals.suspended_ms, session.suspended_ms);
        // Adds one per session however often it was interrupted, so this total never exceeds the
        // number of sessions.
        if (was_interrupted(session)) ++totals.interrupted_sessions;
        totals.tasks_done += done_count(session.tasks);
        totals.tasks_total += session.tasks.size();
    }
    return totals;
}

}  // namespace zelvo::apps::focus
