#pragma once
// Focus alerts: the user's policy (whether alerts use sound and whether they show), stored as
// the first record of "alerts", and the events derived from two consecutive timer views.
// Alerts are only built here: the session views hand them to the interface, which decides
// how to honour each event's two flags; the backend plays nothing and shows nothing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/focus/focus_timer.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::apps::focus {

struct AlertPolicy {
    bool sound = false;
    bool visual = true;
    friend bool operator==(const AlertPolicy&, const AlertPolicy&) = default;
};
constexpr auto json_record(json::For<AlertPolicy>) {
    using json::field;
    return json::record("AlertPolicy", field("sound", &AlertPolicy::sound), field("visual", &AlertPolicy::visual))
        .with(json::ArrayForm::Accept);
}

// The request of zelvo_focus_set_alert_policy: both flags, nothing else.
struct SetAlertPolicyRequest {
    bool sound = false;
    bool visual = false;
    friend bool operator==(const SetAlertPolicyRequest&, const SetAlertPolicyRequest&) = default;
};
constexpr auto json_record(json::For<SetAlertPolicyRequest>) {
    using json::field;
    return json::record("SetAlertPolicyRequest", field("sound", &SetAlertPolicyRequest::sound),
                        field("visual", &SetAlertPolicyRequest::visual))
        .with(json::ArrayForm::Accept);
}

// What the policy commands answer and every session view carries.
struct AlertPolicyView {
    bool sound = false;
    bool visual = true;
    friend bool operator==(const AlertPolicyView&, const AlertPolicyView&) = default;
};
constexpr auto json_record(json::For<AlertPolicyView>) {
    using json::computed;
    using json::field;
    using V = AlertPolicyView;
    return json::record(
        "AlertPolicyView", field("sound", &V::sound), field("visual", &V::visual),
        computed<V>("requiresZelvoOpen", [](const V&) { return true; }),
        computed<V>("backgroundNotice",
                    [](const V&) { return render(Message::key("backend.focus.notice.alertsNeedZelvoOpen")); }),
        computed<V>("exitNotice",
                    [](const V&) { return render(Message::key("backend.focus.notice.leavingInterrupts")); }),
        computed<V>("deliveryNote",
                    [](const V&) { return render(Message::key("backend.focus.notice.alertsDelivery")); }));
}

enum class AlertKind : std::uint8_t { WorkSpanEnded, BreakEnded, SessionEnded, SuspensionDetected, ClockChanged };
constexpr auto json_enum(json::For<AlertKind>) {
    return json::enum_names<AlertKind>({{AlertKind::WorkSpanEnded, "work_span_ended"},
                                        {AlertKind::BreakEnded, "break_ended"},
                                        {AlertKind::SessionEnded, "session_ended"},
                                        {AlertKind::SuspensionDetected, "suspension_detected"},
                                        {AlertKind::ClockChanged, "clock_changed"}});
}
// The text of each kind in the active locale.
[[nodiscard]] std::string alert_message(AlertKind kind);

struct AlertEvent {
    AlertKind kind = AlertKind::SessionEnded;
    std::int64_t at_wall_ms = 0;  // when the observation that raised it began
    bool sound = false;
    bool visual = true;
    friend bool operator==(const AlertEvent&, const AlertEvent&) = default;
};
constexpr auto json_record(json::For<AlertEvent>) {
    using json::computed;
    using json::field;
    return json::record(
        "AlertEvent", field("kind", &AlertEvent::kind), field("atWallMs", &AlertEvent::at_wall_ms),
        computed<AlertEvent>("message", [](const AlertEvent& event) { return alert_message(event.kind); }),
        field("sound", &AlertEvent::sound), field("visual", &AlertEvent::visual));
}

// The stored policy: the default (sound off, visual on) when "alerts" holds none or its first
// record does not read; the store's text when the collection cannot be read.
[[nodiscard]] std::expected<AlertPolicy, Message> load_alert_policy(const RecordStore& store);
// The same with the store's failure as it is.
[[nodiscard]] std::expected<AlertPolicy, StoreError> read_alert_policy(const RecordStore& store);

// Who reads the focus store: a page's command, or the backend's own observation while the hub runs.
enum class StoreReader : std::uint8_t { Page, Backend };
// Replaces the whole of "alerts" by the one policy record, over the revision just read.
[[nodiscard]] std::expected<AlertPolicyView, Message> save_alert_policy(const RecordStore& store, AlertPolicy policy);

// The events between two views, in this order: a suspension found, the clock changed, at most
// one phase event for the net change (same phase with a later cycle: a break ended; into a
// break: a work span ended; into work: a break ended), the session ended. None without a
// previous view. Each carries `wall_ms` and the policy's flags.
[[nodiscard]] std::vector<AlertEvent> alert_events_between(const std::optional<TimerStatusView>& before,
                                                           const TimerStatusView& after, AlertPolicy policy,
                                                           std::int64_t wall_ms);

}  // namespace zelvo::apps::focus
