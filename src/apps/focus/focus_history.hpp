#pragma once
// The session history: the filtered listing with its totals, one session's pending
// micro-tasks, deleting a session, clearing the history, and carrying chosen unfinished
// micro-tasks, materials and the goal of a session into a new preparation. Each operation
// reads its collection when it runs and writes at most once, as its last step, over the
// revision the interface quotes; nothing is cached.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/focus/focus_records.hpp"
#include "apps/focus/focus_sessions.hpp"
#include "apps/focus/focus_state.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::apps::focus {

class FocusState;

inline constexpr std::string_view done_task_refused =
    "Essa microtarefa já está feita. Só as pendentes passam para a sessão seguinte.";

struct HistoryFilter {
    std::optional<std::int64_t> from_ms{};
    std::optional<std::int64_t> to_ms{};
    bool only_interrupted = false;
    std::optional<std::uint64_t> preparation_id{};
};
constexpr auto json_record(json::For<HistoryFilter>) {
    using json::field;
    using json::IfMissing;
    using F = HistoryFilter;
    return json::record("HistoryFilter", field("fromMs", &F::from_ms, IfMissing::KeepDefault),
                        field("toMs", &F::to_ms, IfMissing::KeepDefault),
                        field("onlyInterrupted", &F::only_interrupted, IfMissing::KeepDefault),
                        field("preparationId", &F::preparation_id, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct HistoryRequest {
    HistoryFilter filter{};
};
constexpr auto json_record(json::For<HistoryRequest>) {
    return json::record("HistoryRequest", json::field("filter", &HistoryRequest::filter, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct SessionRequest {
    std::uint64_t session_id = 0;
};
constexpr auto json_record(json::For<SessionRequest>) {
    return json::record("SessionRequest", json::field("sessionId", &SessionRequest::session_id))
        .with(json::ArrayForm::Accept);
}

struct DeleteSessionRequest {
    std::uint64_t session_id = 0;
    std::uint64_t revision = 0;  // of "sessions"
};
constexpr auto json_record(json::For<DeleteSessionRequest>) {
    using json::field;
    return json::record("DeleteSessionRequest", field("sessionId", &DeleteSessionRequest::session_id),
                        field("revision", &DeleteSessionRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct ClearHistoryRequest {
    std::uint64_t revision = 0;  // of "sessions"
};
constexpr auto json_record(json::For<ClearHistoryRequest>) {
    return json::record("ClearHistoryRequest", json::field("revision", &ClearHistoryRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct CarryForwardChoice {
    std::vector<std::uint64_t> task_ids{};
    std::vector<std::uint64_t> material_ids{};
    bool keep_goal = false;
    std::optional<std::string> goal{};  // wins over keep_goal when given
};
constexpr auto json_record(json::For<CarryForwardChoice>) {
    using json::field;
    using json::IfMissing;
    using C = CarryForwardChoice;
    return json::record("CarryForwardChoice", field("taskIds", &C::task_ids, IfMissing::KeepDefault),
                        field("materialIds", &C::material_ids, IfMissing::KeepDefault),
                        field("keepGoal", &C::keep_goal, IfMissing::KeepDefault),
                        field("goal", &C::goal, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct CarryForwardRequest {
    std::uint64_t session_id = 0;
    std::uint64_t revision = 0;  // of "preparations"
    CarryForwardChoice choice{};
};
constexpr auto json_record(json::For<CarryForwardRequest>) {
    using json::field;
    using R = CarryForwardRequest;
    return json::record("CarryForwardRequest", field("sessionId", &R::session_id), field("revision", &R::revision),
                        field("choice", &R::choice))
        .with(json::ArrayForm::Accept);
}

struct HistoryView {
    std::uint64_t revision = 0;
    std::vector<SessionSummary> sessions{};
    HistoryTotals totals{};
};
constexpr auto json_record(json::For<HistoryView>) {
    using json::computed;
    using json::field;
    using V = HistoryView;
    return json::record("HistoryView", field("revision", &V::revision), field("sessions", &V::sessions),
                        field("totals", &V::totals),
                        computed<V>("maximum", [](const V&) { return std::uint64_t{max_stored_sessions}; }),
                        computed<V>("completionNotice", [](const V&) { return completion_notice(); }));
}

[[nodiscard]] bool passes(const HistoryFilter& filter, const SessionRecord& record);

[[nodiscard]] std::expected<HistoryView, Message> history(const FocusState& state, const HistoryFilter& filter);
[[nodiscard]] std::expected<std::vector<MicroTask>, Message> pending_tasks(const FocusState& state,
                                                                           std::uint64_t session_id);
[[nodiscard]] std::expected<std::uint64_t, Message> delete_session(const FocusState& state,
                                                                   const DeleteSessionRequest& request);
[[nodiscard]] std::expected<std::uint64_t, Message> clear_history(const FocusState& state, std::uint64_t revision);
[[nodiscard]] std::expected<PreparationView, Message> carry_forward(const FocusState& state,
                                                                    const CarryForwardRequest& request);

}  // namespace zelvo::apps::focus
