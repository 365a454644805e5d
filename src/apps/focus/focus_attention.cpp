#include "apps/focus/focus_attention.hpp"

#include "apps/focus/focus_sessions.hpp"
#include "apps/focus/focus_state.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"

namespace zelvo::apps::focus {

void FocusAttention::start(const hub::AppHandle& app) {
    timer_.emplace("focus", observe_every, [this, app] { observe(app); });
}

void FocusAttention::stop() { timer_.reset(); }

void FocusAttention::observe(const hub::AppHandle& app) {
    {
        auto live = state_->lock();
        if (!live || !(*live)->active_session) return;
    }
    auto view = observe_session(*state_, StoreReader::Backend);
    if (!view) {
        log_warn("observing the focus session failed: {}", render(view.error()));
        return;
    }
    if (!*view) return;
    std::vector<AlertEvent> for_page;
    for (const AlertEvent& alert : (*view)->alerts) {
        const platform::DesktopNotification notice{
            .title = render(Message::key("backend.focus.alerts.title")),
            .body = std::string(alert_message(alert.kind)),
            .actions = {},
            .sound_name = alert.sound ? std::string(alert_sound_name) : std::string()};
        if (!alert.visual || reach_person(app.host(), desktop_.get(), notice, nullptr) == NoticePlace::Page)
            for_page.push_back(alert);
    }
    if (!for_page.empty()) app.emit(focus_alerts_event, json::to_value(for_page));
}

}  // namespace zelvo::apps::focus
