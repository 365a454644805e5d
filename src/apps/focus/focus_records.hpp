#pragma once
// The focus app's stored records (sessions in "sessions", preparations in "preparations",
// with their micro-tasks, materials, agenda origin and desktop profile wish) and the views
// its commands answer with.
//
// Stored: every key written, an absent value as null, and every object's keys (the timer's
// included) in ascending byte order. Reading is strict: an object or the array of the values
// in declared order; a key the record does not declare, a required key missing or null, an
// integer of the wrong form or range, an unknown enumeration name, or one nested element that
// does not read makes the whole record unreadable (the timer alone ignores keys it does not
// know). Reading tests nothing further: no lengths, no unique ids.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/focus/focus_timer.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps {

// The agenda appointment a preparation or a session comes from, as the focus app stores it
// (the intent bus hands it over; its JSON form is the focus app's).
constexpr auto json_record(json::For<AgendaOrigin>) {
    using json::field;
    return json::record("AgendaOrigin", field("eventId", &AgendaOrigin::event_id),
                        field("eventRevision", &AgendaOrigin::event_revision), field("label", &AgendaOrigin::label))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps

namespace zelvo::apps::focus {

using apps::AgendaOrigin;

enum class SessionState : std::uint8_t { Live, Finished };
constexpr auto json_enum(json::For<SessionState>) {
    return json::enum_names<SessionState>({{SessionState::Live, "live"}, {SessionState::Finished, "finished"}});
}

enum class MaterialStatus : std::uint8_t { Available, Unavailable };
constexpr auto json_enum(json::For<MaterialStatus>) {
    return json::enum_names<MaterialStatus>(
        {{MaterialStatus::Available, "available"}, {MaterialStatus::Unavailable, "unavailable"}});
}

struct MicroTask {
    std::uint64_t id = 0;  // within its list
    std::string text{};
    bool done = false;
    friend bool operator==(const MicroTask&, const MicroTask&) = default;
};
constexpr auto json_record(json::For<MicroTask>) {
    using json::field;
    return json::record("MicroTask", field("id", &MicroTask::id), field("text", &MicroTask::text),
                        field("done", &MicroTask::done))
        .with(json::ArrayForm::Accept);
}

// A file chosen as material, as it was when chosen.
struct MaterialRecord {
    std::uint64_t id = 0;
    std::string label{};
    std::string path{};
    std::uint64_t bytes = 0;                    // 0 when the file system gave none
    std::optional<std::int64_t> modified_ms{};  // Unix milliseconds, from 1970 on
    friend bool operator==(const MaterialRecord&, const MaterialRecord&) = default;
};
constexpr auto json_record(json::For<MaterialRecord>) {
    using json::field;
    using M = MaterialRecord;
    return json::record("MaterialRecord", field("id", &M::id), field("label", &M::label), field("path", &M::path),
                        field("bytes", &M::bytes), field("modifiedMs", &M::modified_ms))
        .with(json::ArrayForm::Accept);
}

// A desktop profile wished for a session; carried as stored, set by nothing here.
struct DesktopProfileWish {
    std::string profile_id{};
    std::string label{};
    bool applied = false;
    friend bool operator==(const DesktopProfileWish&, const DesktopProfileWish&) = default;
};
constexpr auto json_record(json::For<DesktopProfileWish>) {
    using json::field;
    return json::record("DesktopProfileWish", field("profileId", &DesktopProfileWish::profile_id),
                        field("label", &DesktopProfileWish::label), field("applied", &DesktopProfileWish::applied))
        .with(json::ArrayForm::Accept);
}

// One focus session, live or finished. Times are wall readings of the focus clock.
struct SessionRecord {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> preparation_id{};
    std::string goal{};
    SessionState state = SessionState::Live;
    Timer timer{};
    std::int64_t started_wall_ms = 0;
    std::optional<std::int64_t> finished_wall_ms{};
    std::uint64_t worked_ms = 0;
    std::uint64_t suspended_ms = 0;
    std::uint32_t interruptions = 0;
    bool clock_changed = false;
    std::vector<MicroTask> tasks{};
    std::vector<MaterialRecord> materials{};
    std::string notes{};
    std::string next_step{};
    std::optional<AgendaOrigin> agenda_origin{};
    std::optional<DesktopProfileWish> desktop_profile{};

    // The stored value: every key, sorted at every depth.
    [[nodiscard]] json::Value to_stored() const;
    // None when the value does not read (the reason is not kept).
    [[nodiscard]] static std::optional<SessionRecord> read_stored(const json::Value& value);
    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};
constexpr auto json_record(json::For<SessionRecord>) {
    using json::field;
    using S = SessionRecord;
    return json::record("SessionRecord", field("id", &S::id), field("preparationId", &S::preparation_id),
                        field("goal", &S::goal), field("state", &S::state), field("timer", &S::timer),
                        field("startedWallMs", &S::started_wall_ms), field("finishedWallMs", &S::finished_wall_ms),
                        field("workedMs", &S::worked_ms), field("suspendedMs", &S::suspended_ms),
                        field("interruptions", &S::interruptions), field("clockChanged", &S::clock_changed),
                        field("tasks", &S::tasks), field("materials", &S::materials), field("notes", &S::notes),
                        field("nextStep", &S::next_step), field("agendaOrigin", &S::agenda_origin),
                        field("desktopProfile", &S::desktop_profile))
        .with(json::ArrayForm::Accept);
}

// A prepared session, or a template for some.
struct Preparation {
    std::uint64_t id = 0;
    std::string goal{};
    std::optional<std::uint64_t> planned_ms{};
    bool is_template = false;
    std::vector<MicroTask> tasks{};
    std::vector<MaterialRecord> materials{};
    std::optional<AgendaOrigin> agenda_origin{};
    std::optional<DesktopProfileWish> desktop_profile{};
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;

    [[nodiscard]] json::Value to_stored() const;
    [[nodiscard]] static std::optional<Preparation> read_stored(const json::Value& value);
    friend bool operator==(const Preparation&, const Preparation&) = default;
};
constexpr auto json_record(json::For<Preparation>) {
    using json::field;
    using P = Preparation;
    return json::record("Preparation", field("id", &P::id), field("goal", &P::goal), field("plannedMs", &P::planned_ms),
                        field("isTemplate", &P::is_template), field("tasks", &P::tasks),
                        field("materials", &P::materials), field("agendaOrigin", &P::agenda_origin),
                        field("desktopProfile", &P::desktop_profile), field("createdMs", &P::created_ms),
                        field("updatedMs", &P::updated_ms))
        .with(json::ArrayForm::Accept);
}

// ---- views, made when a command answers ----

// Whether the material's path is there now (one stat; its size and time are not compared).
struct MaterialView {
    std::uint64_t id = 0;
    std::string label{};
    MaterialStatus status = MaterialStatus::Available;
    std::optional<std::string> note{};  // the translated notice when unavailable
    friend bool operator==(const MaterialView&, const MaterialView&) = default;
};
constexpr auto json_record(json::For<MaterialView>) {
    using json::field;
    return json::record("MaterialView", field("id", &MaterialView::id), field("label", &MaterialView::label),
                        field("status", &MaterialView::status), field("note", &MaterialView::note));
}
[[nodiscard]] MaterialView material_view(const MaterialRecord& material);
[[nodiscard]] std::vector<MaterialView> material_views(std::span<const MaterialRecord> materials);

struct PreparationView {
    std::uint64_t id = 0;
    std::string goal{};
    std::optional<std::uint64_t> planned_ms{};
    bool is_template = false;
    std::vector<MicroTask> tasks{};
    std::vector<MaterialView> materials{};
    std::optional<AgendaOrigin> agenda_origin{};
    std::optional<DesktopProfileWish> desktop_profile{};
    std::uint64_t unavailable_materials = 0;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    friend bool operator==(const PreparationView&, const PreparationView&) = default;
};
constexpr auto json_record(json::For<PreparationView>) {
    using json::field;
    using P = PreparationView;
    return json::record("PreparationView", field("id", &P::id), field("goal", &P::goal),
                        field("plannedMs", &P::planned_ms), field("isTemplate", &P::is_template),
                        field("tasks", &P::tasks), field("materials", &P::materials),
                        field("agendaOrigin", &P::agenda_origin), field("desktopProfile", &P::desktop_profile),
                        field("unavailableMaterials", &P::unavailable_materials), field("createdMs", &P::created_ms),
                        field("updatedMs", &P::updated_ms));
}
[[nodiscard]] PreparationView preparation_view(const Preparation& preparation);

struct SessionSummary {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> preparation_id{};
    std::string goal{};
    SessionState state = SessionState::Live;
    TimerMode mode{};
    TimerState timer_state = TimerState::Running;
    std::int64_t started_wall_ms = 0;
    std::optional<std::int64_t> finished_wall_ms{};
    std::uint64_t worked_ms = 0;
    std::uint64_t suspended_ms = 0;
    std::uint32_t interruptions = 0;
    bool interrupted = false;  // suspended or interrupted at all
    bool clock_changed = false;
    std::vector<MicroTask> tasks{};
    std::uint64_t tasks_done = 0;
    std::uint64_t tasks_total = 0;
    std::vector<MaterialView> materials{};
    std::string notes{};
    std::string next_step{};
    std::optional<AgendaOrigin> agenda_origin{};
    std::optional<DesktopProfileWish> desktop_profile{};
    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};
constexpr auto json_record(json::For<SessionSummary>) {
    using json::field;
    using S = SessionSummary;
    return json::record("SessionSummary", field("id", &S::id), field("preparationId", &S::preparation_id),
                        field("goal", &S::goal), field("state", &S::state), field("mode", &S::mode),
                        field("timerState", &S::timer_state), field("startedWallMs", &S::started_wall_ms),
                        field("finishedWallMs", &S::finished_wall_ms), field("workedMs", &S::worked_ms),
                        field("suspendedMs", &S::suspended_ms), field("interruptions", &S::interruptions),
                        field("interrupted", &S::interrupted), field("clockChanged", &S::clock_changed),
                        field("tasks", &S::tasks), field("tasksDone", &S::tasks_done),
                        field("tasksTotal", &S::tasks_total), field("materials", &S::materials),
                        field("notes", &S::notes), field("nextStep", &S::next_step),
                        field("agendaOrigin", &S::agenda_origin), field("desktopProfile", &S::desktop_profile));
}
[[nodiscard]] SessionSummary session_summary(const SessionRecord& session);

// Totals over the sessions of one history listing; the two durations hold at the largest
// value instead of wrapping.
struct HistoryTotals {
    std::uint64_t sessions = 0;
    std::uint64_t worked_ms = 0;
    std::uint64_t suspended_ms = 0;
    std::uint64_t interrupted_sessions = 0;
    std::uint64_t tasks_done = 0;
    std::uint64_t tasks_total = 0;
    friend bool operator==(const HistoryTotals&, const HistoryTotals&) = default;
};
constexpr auto json_record(json::For<HistoryTotals>) {
    using json::field;
    using H = HistoryTotals;
    return json::record("HistoryTotals", field("sessions", &H::sessions), field("workedMs", &H::worked_ms),
                        field("suspendedMs", &H::suspended_ms), field("interruptedSessions", &H::interrupted_sessions),
                        field("tasksDone", &H::tasks_done), field("tasksTotal", &H::tasks_total));
}
[[nodiscard]] HistoryTotals history_totals(std::span<const SessionRecord> sessions);

}  // namespace zelvo::apps::focus
