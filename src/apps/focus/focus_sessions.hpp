#pragma once
// The life of a focus session: start (from a preparation or a goal), observe, pause, resume,
// tick a micro-task, write notes, finish, and bring back a session an earlier run left live.
//
// One session is live at a time. It lives in memory under the focus lock and as a "live"
// record of "sessions", written again by every view. The live revision (1 at a start or a
// recovery, one more at every change, 0 after a finish) is what the interface quotes to change
// it; it is never stored. Every operation is short holds of the focus lock with the store work
// between them: the hold that installs a started or recovered session checks again that none
// is live, so two overlapping starts leave one live session and one live record. A start
// installs its session before it writes anything: one refused there has stored nothing, and
// one whose first write fails takes its session out again.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/focus/focus_alerts.hpp"
#include "apps/focus/focus_records.hpp"
#include "apps/focus/focus_timer.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::apps::focus {

class FocusState;

inline constexpr std::size_t max_note_chars = 4000;

// What finishing a session does and does not do, in the active locale: the session view and
// the history carry it.
inline std::string completion_notice() { return render(Message::key("backend.focus.notice.completion")); }

struct StartSessionRequest {
    std::optional<std::uint64_t> preparation_id{};
    std::optional<std::string> goal{};
    TimerMode mode{};
};
constexpr auto json_record(json::For<StartSessionRequest>) {
    using json::field;
    using json::IfMissing;
    using R = StartSessionRequest;
    return json::record("StartSessionRequest", field("preparationId", &R::preparation_id, IfMissing::KeepDefault),
                        field("goal", &R::goal, IfMissing::KeepDefault), field("mode", &R::mode))
        .with(json::ArrayForm::Accept);
}

struct SessionRevisionRequest {
    std::uint64_t revision = 0;
};
constexpr auto json_record(json::For<SessionRevisionRequest>) {
    return json::record("SessionRevisionRequest", json::field("revision", &SessionRevisionRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct TaskDoneRequest {
    std::uint64_t revision = 0;
    std::uint64_t task_id = 0;
    bool done = false;
};
constexpr auto json_record(json::For<TaskDoneRequest>) {
    using json::field;
    return json::record("TaskDoneRequest", field("revision", &TaskDoneRequest::revision),
                        field("taskId", &TaskDoneRequest::task_id), field("done", &TaskDoneRequest::done))
        .with(json::ArrayForm::Accept);
}

struct NotesRequest {
    std::uint64_t revision = 0;
    std::string notes{};
    std::string next_step{};
};
constexpr auto json_record(json::For<NotesRequest>) {
    using json::field;
    return json::record("NotesRequest", field("revision", &NotesRequest::revision),
                        field("notes", &NotesRequest::notes), field("nextStep", &NotesRequest::next_step))
        .with(json::ArrayForm::Accept);
}

struct FinishSessionRequest {
    std::uint64_t revision = 0;
    std::optional<std::string> notes{};
    std::optional<std::string> next_step{};
};
constexpr auto json_record(json::For<FinishSessionRequest>) {
    using json::field;
    using json::IfMissing;
    using R = FinishSessionRequest;
    return json::record("FinishSessionRequest", field("revision", &R::revision),
                        field("notes", &R::notes, IfMissing::KeepDefault),
                        field("nextStep", &R::next_step, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// What every session operation but the recovery answers.
struct SessionView {
    std::uint64_t revision = 0;
    SessionSummary session{};
    TimerStatusView timer{};
    std::vector<AlertEvent> alerts{};
    AlertPolicyView alert_policy{};
};
constexpr auto json_record(json::For<SessionView>) {
    using json::computed;
    using json::field;
    using V = SessionView;
    return json::record(
        "SessionView", field("revision", &V::revision), field("session", &V::session), field("timer", &V::timer),
        field("alerts", &V::alerts), field("alertPolicy", &V::alert_policy),
        computed<V>("ownershipNotice", [](const V&) { return render(Message::key("backend.focus.notice.ownership")); }),
        computed<V>("completionNotice", [](const V&) { return completion_notice(); }));
}

struct RecoveryResult {
    std::optional<SessionSummary> recovered{};
};
constexpr auto json_record(json::For<RecoveryResult>) {
    using json::computed;
    using R = RecoveryResult;
    return json::record("RecoveryResult", json::field("recovered", &R::recovered),
                        computed<R>("notice", [](const R& result) {
                            return render(Message::key(result.recovered ? "backend.focus.notice.recovered"
                                                                        : "backend.focus.notice.nothingToRecover"));
                        }));
}

// The view of a stored record with `revision` 0, as a finish answers.
[[nodiscard]] SessionView build_session_view(const SessionRecord& record, const TimerStatusView& timer,
                                             std::vector<AlertEvent> alerts, AlertPolicy policy);

[[nodiscard]] std::expected<SessionView, Message> start_session(FocusState& state, const StartSessionRequest& request);
// None when no session is live (nothing is written then). The page's observation answers first
// the quarantine a backend observation met, if any.
[[nodiscard]] std::expected<std::optional<SessionView>, Message> observe_session(
    FocusState& state, StoreReader reader = StoreReader::Page);
[[nodiscard]] std::expected<SessionView, Message> pause_session(FocusState& state, std::uint64_t revision);
[[nodiscard]] std::expected<SessionView, Message> resume_session(FocusState& state, std::uint64_t revision);
[[nodiscard]] std::expected<SessionView, Message> set_task_done(FocusState& state, const TaskDoneRequest& request);
[[nodiscard]] std::expected<SessionView, Message> set_notes(FocusState& state, const NotesRequest& request);
[[nodiscard]] std::expected<SessionView, Message> finish_session(FocusState& state,
                                                                 const FinishSessionRequest& request);
// The newest stored "live" record, made to await resume with one more interruption. A
// running timer keeps the worked time of the record's last view: the time after that view is
// not counted, and the next view does not write less than was already recorded.
[[nodiscard]] std::expected<RecoveryResult, Message> recover_session(FocusState& state);

}  // namespace zelvo::apps::focus
