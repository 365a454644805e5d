/*
 * Keeps the one live session in memory and writes numbered copies of it to the store. A change
 * quotes the live revision, edits the session under the lock and then goes through
 * observe_session, which refreshes the timer totals, gathers alerts, and stores a copy once the
 * lock is released. Starting installs the session first and writes it through first_view, while
 * recovery rewrites the stored record first and installs it afterwards. Finishing does its change,
 * observation and removal in a single hold, because no live session is left to observe after it.
 */
#include "apps/focus/focus_sessions.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <ranges>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/focus/focus_state.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::focus {
namespace {

Message no_session() { return Message::key("backend.focus.main.thereAreNoSessions"); }

void add_one(std::uint64_t& counter) { counter = plus_one(counter); }
// At the maximum the count stays put instead of wrapping to 0.
void add_one(std::uint32_t& counter) {
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Installs a started or recovered session, unless another was installed meanwhile.
std::expected<void, Message> install(FocusState& state, const SessionRecord& record) {
    auto live = TRY(state.lock());
    if (live->active_session) return std::unexpected(Message::key("backend.focus.main.youAlreadyHaveSession"));
    live->active_session = record;
    live->live_revision = 1;
    // Without this the first observation would compare its timer with the view of an earlier
    // session and derive alerts from that difference.
    live->previous_view.reset();
    live->pending_alerts.clear();
    return {};
}

std::expected<Preparation, Message> stored_preparation(const FocusState& state, std::uint64_t id) {
    const RecordEnvelope envelope = TRY_MAP(state.store().load_collection("preparations"), store_text);
    // A value that read_stored refuses is passed over, so one unreadable preparation does not hide
    // the others. If two share the id, the first in stored order is used.
    for (const json::Value& value : envelope.records)
        if (auto preparation = Preparation::read_stored(value); preparation && preparation->id == id)
            return std::move(*preparation);
    return std::unexpected(Message::key("backend.focus.main.thisPreparationNoLonger"));
}

SessionRecord new_record(std::string goal, Timer timer, std::int64_t started_wall_ms,
                         const std::optional<Preparation>& source) {
    // The id is still unset here: start_session draws it afterwards. The goal of a preparation
    // arrives through the parameter, so it is not among the fields copied below.
    SessionRecord record{.goal = std::move(goal), .timer = std::move(timer), .started_wall_ms = started_wall_ms};
    if (source) {
        record.preparation_id = source->id;
        record.tasks = source->tasks;
        record.materials = source->materials;
        record.agenda_origin = source->agenda_origin;
        record.desktop_profile = source->desktop_profile;
    }
    return record;
}

// Under the lock: the live session, once the quoted revision is its own.
std::expected<SessionRecord*, Message> quoted_session(LiveFocus& live, std::uint64_t revision) {
    // Tested before the revision, so a stale request after a finish hears that there is no
    // session, not that it changed. The returned pointer leads into the live state and holds only
    // while the caller keeps the lock.
    if (!live.active_session) return std::unexpected(no_session());
    if (revision != live.live_revision) return std::unexpected(Message::key("backend.focus.notice.sessionChanged"));
    return &*live.active_session;
}

// One change of the live session under one hold, then the view that stores it.
template <class Change>
std::expected<SessionView, Message> change_then_observe(FocusState& state, std::uint64_t revision, Change change) {
    {
        auto live = TRY(state.lock());
        SessionRecord* session = TRY(quoted_session(*live, revision));
        // A refused change returns before the revision moves, so the same number can be quoted
        // again. Nothing is rolled back, so a change must make its checks before it alters the
        // session. With revision 4 quoted and accepted, the live one becomes 5 and a second
        // request quoting 4 is refused.
        TRY_VOID(change(*session));
        add_one(live->live_revision);
    }
    // The block above has released the lock, which observe_session takes again. Another caller may
    // finish the session in between, hence the test for an empty view. An error from here on
    // leaves the change in memory.
    auto view = TRY(observe_session(state));
    if (!view) return std::unexpected(no_session());
    return std::move(*view);
}

}  // namespace

SessionView build_session_view(const SessionRecord& record, const TimerStatusView& timer,
                               std::vector<AlertEvent> alerts, AlertPolicy policy) {
    return SessionView{.session = session_summary(record),
                       .timer = timer,
                       .alerts = std::move(alerts),
                       .alert_policy = AlertPolicyView{.sound = policy.sound, .visual = policy.visual}};
}

namespace {

// The live session observed under one hold: its copy as it is to be stored, and its view.
struct Observed {
    SessionCopy copy;
    SessionView view;
};

// A copy of the live session to store, numbered under the same hold that took it.
SessionCopy take_copy(LiveFocus& live, SessionRecord record) {
    // Copies are written after the lock is released, so writes can overlap; the number records the
    // order in which the copies were taken. Installing or finishing a session does not reset it.
    add_one(live.copies_taken);
    return SessionCopy{.record = std::move(record), .number = live.copies_taken};
}

// Takes the policy as an argument because loading it is store work, which must not happen under
// the lock. An empty optional means no live session, which is distinct from an error.
std::expected<std::optional<Observed>, Message> observe_live(FocusState& state, AlertPolicy policy) {
    const std::int64_t stamp = state.clock().now().wall_ms;
    SessionCopy copy;
    TimerStatusView timer;
    std::vector<AlertEvent> alerts;
    std::uint64_t revision = 0;
    {
        auto live = TRY(state.lock());
        if (!live->active_session) return std::nullopt;
        SessionRecord& session = *live->active_session;
        // Read before observe, which can itself move the timer from Running to AwaitingResume.
        // That step counts as one interruption, and the next observation starts from
        // AwaitingResume, so it is not counted twice.
        const TimerState before = session.timer.state;
        timer = session.timer.observe(state.clock());
        // The totals go into the record so that the stored copy carries them; recover_session
        // later relies on this worked_ms.
        session.worked_ms = timer.worked_ms;
        session.suspended_ms = timer.suspended_ms;
        session.clock_changed = timer.clock_changed;
        if (before == TimerState::Running && timer.state == TimerState::AwaitingResume) add_one(session.interruptions);
        // Must run before previous_view is replaced, or the new timer view would be compared with
        // itself.
        std::ranges::move(alert_events_between(live->previous_view, timer, policy, stamp),
                          std::back_inserter(live->pending_alerts));
        live->previous_view = timer;
        copy = take_copy(*live, session);
        // Hands the waiting alerts to this view and empties the list, so a later observation does
        // not repeat them.
        alerts = std::exchange(live->pending_alerts, {});
        revision = live->live_revision;
    }
    SessionView view = build_session_view(copy.record, timer, std::move(alerts), policy);
    // Uses the number read under the hold, since the live revision may have moved on by now.
    view.revision = revision;
    return Observed{.copy = std::move(copy), .view = std::move(view)};
}

// Takes the installed session out again after its first write failed, unless it has changed
// hands or been finished meanwhile.
void uninstall(FocusState& state, std::uint64_t id) {
    auto live = state.lock();
    if (!live || !(*live)->active_session || (*live)->active_session->id != id) return;
    (*live)->active_session.reset();
    (*live)->live_revision = 0;
    (*live)->previous_view.reset();
    (*live)->pending_alerts.clear();
}

// A started session's first view, its first write. Another writer of the collection (a
// history change, a store of the same folder) may meet it, so a write that meets a newer
// revision observes and writes again (the alerts taken so far kept); each conflict is another
// writer's success, so this ends. A write that fails otherwise ends the start with nothing
// live or stored.
std::expected<SessionView, Message> first_view(FocusState& state, std::uint64_t id) {
    const AlertPolicy policy = TRY(load_alert_policy(state.store()));
    std::vector<AlertEvent> taken;
    for (;;) {
        std::optional<Observed> observed = TRY(observe_live(state, policy));
        // The lock is free between install and this observation, so the session may have been
        // finished, and even replaced by another with a different id.
        if (!observed || observed->copy.record.id != id)
            return std::unexpected(Message::key("backend.focus.main.sessionEndedBeforeIt"));
        std::vector<AlertEvent>& alerts = observed->view.alerts;
        // observe_live has already emptied the pending list, so alerts from a refused attempt
        // exist only in taken. If the first attempt gathers A and meets a conflict, and the second
        // gathers B, the view answers A, then B.
        alerts.insert(alerts.begin(), taken.begin(), taken.end());
        const auto stored = state.store_session_copy(observed->copy);
        if (stored) return std::move(observed->view);
        if (!stored.error().is<StoreError::RevisionConflict>()) {
            uninstall(state, id);
            return std::unexpected(stored.error().message());
        }
        // The reference leads into observed, which is destroyed when this pass ends, so the alerts
        // move to the vector outside the loop.
        taken = std::move(alerts);
    }
}

}  // namespace

std::expected<std::optional<SessionView>, Message> observe_session(FocusState& state, StoreReader reader) {
    // Returns before the live session is touched, so its pending alerts wait for the next
    // observation.
    if (reader == StoreReader::Page) {
        if (auto untold = state.take_untold_quarantine()) return std::unexpected(std::move(*untold));
    }
    const auto failed = [&](const StoreError& error) { return state.failed_read(error, reader); };
    // Read before observe_live, so a failure here leaves the pending alerts in place.
    const AlertPolicy policy = TRY_MAP(read_alert_policy(state.store()), failed);
    std::optional<Observed> observed = TRY(observe_live(state, policy));
    if (!observed) return std::nullopt;
    TRY_VOID_MAP(state.store_session_copy(observed->copy), failed);
    return std::move(observed->view);
}

std::expected<SessionView, Message> start_session(FocusState& state, const StartSessionRequest& request) {
    // An early refusal that spares the store work below. The lock is held only for this test, so
    // install has the final say.
    if (TRY(state.lock())->active_session)
        return std::unexpected(Message::key("backend.focus.main.youAlreadyHaveSession"));
    std::optional<Preparation> source;
    std::string goal;
    // With a preparation id, its goal is used and any goal in the request is ignored.
    if (request.preparation_id) {
        source = TRY(stored_preparation(state, *request.preparation_id));
        goal = source->goal;
    } else {
        if (!request.goal || is_blank(*request.goal))
            return std::unexpected(Message::key("backend.focus.main.writeSessionGoal"));
        goal = *request.goal;
    }
    TRY_VOID(request.mode.validate());
    Timer timer = Timer::start(request.mode, state.clock().now());
    const std::int64_t started_wall_ms = state.clock().now().wall_ms;
    SessionRecord record = new_record(std::move(goal), std::move(timer), started_wall_ms, source);
    // Drawn after the checks above, so a request they refuse uses up no id.
    record.id = TRY(state.next_session_id());
    TRY_VOID(install(state, record));
    return first_view(state, record.id);
}

std::expected<SessionView, Message> pause_session(FocusState& state, std::uint64_t revision) {
    return change_then_observe(state, revision, [&](SessionRecord& session) -> std::expected<void, Message> {
        TRY_VOID(session.timer.pause(state.clock().now()));
        // Reached only when the timer accepts the pause, so a refused one adds no interruption.
        add_one(session.interruptions);
        return {};
    });
}

std::expected<SessionView, Message> resume_session(FocusState& state, std::uint64_t revision) {
    return change_then_observe(state, revision, [&](SessionRecord& session) -> std::expected<void, Message> {
        return session.timer.resume(state.clock().now());
    });
}

std::expected<SessionView, Message> set_task_done(FocusState& state, const TaskDoneRequest& request) {
    return change_then_observe(state, request.revision, [&](SessionRecord& session) -> std::expected<void, Message> {
        const auto task = std::ranges::find(session.tasks, request.task_id, &MicroTask::id);
        if (task == session.tasks.end())
            return std::unexpected(Message::key("backend.focus.main.thisMicrotaskNoLonger"));
        // Sets the requested value rather than flipping it.
        task->done = request.done;
        return {};
    });
}

std::expected<SessionView, Message> set_notes(FocusState& state, const NotesRequest& request) {
    // Both texts are checked before either is stored, so an overlong next step leaves the notes as
    // they were. A count of 4000 passes and 4001 is refused.
    for (const std::string* note : {&request.notes, &request.next_step})
        if (count_characters(*note) > max_note_chars)
            return std::unexpected(Message::key("backend.focus.main.noteHasMaximumOf",
                                                {{"mAXNOTECHARS", std::to_string(max_note_chars)}}));
    return change_then_observe(state, request.revision, [&](SessionRecord& session) -> std::expected<void, Message> {
        session.notes = request.notes;
        session.next_step = request.next_step;
        return {};
    });
}

std::expected<SessionView, Message> finish_session(FocusState& state, const FinishSessionRequest& request) {
    // Loaded before the hold, so a failure here leaves the session live and unchanged.
    const AlertPolicy policy = TRY(load_alert_policy(state.store()));
    const std::int64_t stamp = state.clock().now().wall_ms;
    SessionCopy copy;
    TimerStatusView timer;
    std::vector<AlertEvent> alerts;
    {
        auto live = TRY(state.lock());
        SessionRecord& session = *TRY(quoted_session(*live, request.revision));
        // The timer is finished before it is observed, so the totals and alerts below describe its
        // final state.
        session.timer.finish(state.clock().now());
        timer = session.timer.observe(state.clock());
        session.state = SessionState::Finished;
        session.finished_wall_ms = stamp;
        session.worked_ms = timer.worked_ms;
        session.suspended_ms = timer.suspended_ms;
        session.clock_changed = timer.clock_changed;
        // An absent field keeps the text already in the session, unlike set_notes, which replaces
        // both.
        if (request.notes) session.notes = *request.notes;
        if (request.next_step) session.next_step = *request.next_step;
        std::ranges::move(alert_events_between(live->previous_view, timer, policy, stamp),
                          std::back_inserter(live->pending_alerts));
        alerts = std::exchange(live->pending_alerts, {});
        // Moves the record out of the live state, so the slot must be emptied in this same hold,
        // before anyone else can see what remains.
        copy = take_copy(*live, std::move(session));
        live->active_session.reset();
        live->live_revision = 0;
        live->previous_view.reset();
    }
    TRY_VOID_MAP(state.store_session_copy(copy), store_text);
    return build_session_view(copy.record, timer, std::move(alerts), policy);
}

std::expected<RecoveryResult, Message> recover_session(FocusState& state) {
    // A session live in memory also has a stored live record, which must not be mistaken for one
    // left by an earlier run.
    if (TRY(state.lock())->active_session) return RecoveryResult{};
    const StoredSessions read = TRY_MAP(state.read_sessions(), store_text);
    // A copy, because write_sessions needs the collection as it was read along with the changed
    // records.
    std::vector<SessionRecord> records = read.records;
    // Searches from the end: with records Live, Finished, Live, the third is chosen.
    const auto live = std::ranges::find(records | std::views::reverse, SessionState::Live, &SessionRecord::state);
    if (live == records.rend()) return RecoveryResult{};
    SessionRecord& record = *live;
    // Read before recover_after_exit changes the timer state.
    const bool was_running = record.timer.state == TimerState::Running;
    record.timer.recover_after_exit();
    if (was_running) {
        // The larger value wins, so recovery never lowers the timer's own total. With 600000
        // accumulated and 900000 from counted_for, the timer goes on from 900000.
        record.timer.accumulated_work_ms =
            std::max(record.timer.accumulated_work_ms, counted_for(record.timer.mode, record.worked_ms));
    }
    add_one(record.interruptions);
    // Copied now because record refers into records, which the next statement moves away.
    const SessionRecord recovered = record;
    TRY_VOID_MAP(state.write_sessions(read, std::move(records)), store_text);
    // Comes after the write, so a failed write leaves no session installed.
    TRY_VOID(install(state, recovered));
    return RecoveryResult{.recovered = session_summary(recovered)};
}

}  // namespace zelvo::apps::focus
