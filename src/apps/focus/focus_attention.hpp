#pragma once
// A live focus session observed by the backend every second while the hub runs, whatever tab
// is shown and while the window is in the notification area, so its alerts are raised on
// time. A visual alert goes to the desktop's notification service (with the desktop's sound
// where the policy asks for sound and the service plays one) unless the page has the person's
// attention or no service answers; then, as a sound-only alert always, the page gets it as the
// event `zelvo://focus-alerts` (a list of AlertEvent).
#include <chrono>
#include <memory>
#include <optional>

#include "apps/shared/attention.hpp"
#include "hub/app_handle.hpp"

namespace zelvo::apps::focus {

class FocusState;

inline constexpr std::string_view focus_alerts_event = "zelvo://focus-alerts";
inline constexpr std::chrono::milliseconds observe_every{1000};
// The freedesktop.org sound theme's name for a finished task.
inline constexpr std::string_view alert_sound_name = "complete";

class FocusAttention {
public:
    FocusAttention(std::shared_ptr<FocusState> state, std::shared_ptr<platform::DesktopNotifications> desktop)
        : state_(std::move(state)), desktop_(std::move(desktop)) {}

    // Starts the observations (the first at once); `app` reaches the host and the page.
    void start(const hub::AppHandle& app);
    void stop();
    // One observation of the live session, if there is one, delivered as described above.
    void observe(const hub::AppHandle& app);

private:
    std::shared_ptr<FocusState> state_;
    std::shared_ptr<platform::DesktopNotifications> desktop_;
    std::optional<AttentionTimer> timer_;
};

}  // namespace zelvo::apps::focus
