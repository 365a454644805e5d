/*
 * Turns the difference between two timer views into alert events, and keeps the alert policy as a
 * record in the store. The comparison holds no state: the caller supplies both views, the policy
 * and the wall time, and each event carries a copy of the policy's sound and visual settings.
 * Store failures leave here as a `StoreError` or, through `store_text`, as a `Message`.
 */
#include "apps/focus/focus_alerts.hpp"

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/focus/focus_state.hpp"
#include "apps/shared/record_json_definitions.hpp"
#include "core/result.hpp"

namespace zelvo::apps {

// An explicit instantiation has to stand in a namespace enclosing its template, hence the separate
// `zelvo::apps` block.
template std::expected<focus::AlertPolicy, std::string> read_record_value<focus::AlertPolicy>(const json::Value&);
template json::Value to_record_value<focus::AlertPolicy>(const focus::AlertPolicy&);

}  // namespace zelvo::apps

namespace zelvo::apps::focus {
namespace {

constexpr std::string_view alerts_collection = "alerts";

// The one phase event of the net change between two views, if any.
std::optional<AlertKind> phase_event(const TimerStatusView& before, const TimerStatusView& after) {
    // The same phase in a later cycle means the views missed a change: from work in cycle 1 to
    // work in cycle 2, only `BreakEnded` is reported, not the work span that ended before it.
    if (before.phase == after.phase)
        return after.cycle > before.cycle ? std::optional(AlertKind::BreakEnded) : std::nullopt;
    return after.phase == Phase::Break ? AlertKind::WorkSpanEnded : AlertKind::BreakEnded;
}

}  // namespace

std::string alert_message(AlertKind kind) {
    switch (kind) {
        case AlertKind::WorkSpanEnded: return render(Message::key("backend.focus.alert.workSpanEnded"));
        case AlertKind::BreakEnded: return render(Message::key("backend.focus.alert.breakEnded"));
        case AlertKind::SessionEnded: return render(Message::key("backend.focus.alert.sessionEnded"));
        case AlertKind::SuspensionDetected: return render(Message::key("backend.focus.alert.suspensionDetected"));
        // Leaves the switch for the return below, which also gives a value outside the enumerators
        // a text.
        case AlertKind::ClockChanged: break;
    }
    return render(Message::key("backend.focus.alert.clockChanged"));
}

std::expected<AlertPolicy, Message> load_alert_policy(const RecordStore& store) {
    return TRY_MAP(read_alert_policy(store), store_text);
}

// Only a failed load is an error; an empty collection or an unreadable first record gives the
// default policy.
std::expected<AlertPolicy, StoreError> read_alert_policy(const RecordStore& store) {
    const RecordEnvelope alerts = TRY(store.load_collection(alerts_collection));
    if (!alerts.records.empty()) {
        if (auto policy = read_record_value<AlertPolicy>(alerts.records.front())) return *policy;
    }
    return AlertPolicy{};
}

std::expected<AlertPolicyView, Message> save_alert_policy(const RecordStore& store, AlertPolicy policy) {
    // Loaded for its revision, which the save passes back; the old records are replaced by this
    // single one.
    const RecordEnvelope alerts = TRY_MAP(store.load_collection(alerts_collection), store_text);
    std::vector<json::Value> records{to_record_value(policy)};
    TRY_VOID_MAP(store.save_collection(alerts_collection, alerts.revision, std::move(records)), store_text);
    return AlertPolicyView{.sound = policy.sound, .visual = policy.visual};
}

std::vector<AlertEvent> alert_events_between(const std::optional<TimerStatusView>& before, const TimerStatusView& after,
                                             AlertPolicy policy, std::int64_t wall_ms) {
    std::vector<AlertEvent> events;
    // With no earlier view nothing counts as a change, even if the timer is already finished.
    if (!before) return events;
    const auto raise = [&](AlertKind kind) {
        events.push_back(
            AlertEvent{.kind = kind, .at_wall_ms = wall_ms, .sound = policy.sound, .visual = policy.visual});
    };
    // Compares totals, so every further growth raises again: 0 to 5000 does, 5000 to 5000 does
    // not. The clock flag below raises only when it turns from false to true.
    if (after.suspended_ms > before->suspended_ms) raise(AlertKind::SuspensionDetected);
    if (after.clock_changed && !before->clock_changed) raise(AlertKind::ClockChanged);
    if (const auto phase = phase_event(*before, after)) raise(*phase);
    // Comes last, so a phase event from the same change precedes the session's end.
    if (after.state == TimerState::Finished && before->state != TimerState::Finished) raise(AlertKind::SessionEnded);
    return events;
}

}  // namespace zelvo::apps::focus
