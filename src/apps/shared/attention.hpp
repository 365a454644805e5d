#pragma once
// Reaching the person while the hub runs, whatever tab is shown and while the window is in
// the notification area: the backend's own timer for the apps that remind and alert, and
// where a notice goes. The page shows it while the main window is shown and has the focus;
// otherwise the desktop's notification service does, and where none answers the page still
// gets it, to show when the person comes back.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/desktop_notifications.hpp"

namespace zelvo::hub {
class Host;
}

namespace zelvo::apps {

// Calls `tick` at once and then every `every` on a thread of its own until stopped.
class AttentionTimer {
public:
    AttentionTimer(std::string_view module, std::chrono::milliseconds every, std::function<void()> tick);
    ~AttentionTimer();
    AttentionTimer(const AttentionTimer&) = delete;
    AttentionTimer& operator=(const AttentionTimer&) = delete;

    // Returns once no tick runs or will run; from any thread but the timer's own.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable_any woken_;
    std::jthread thread_;
};

// Whether the page can show a notice now: the main window is shown and has the focus.
[[nodiscard]] bool page_has_attention(hub::Host* host);

enum class NoticePlace { Page, Desktop };

// Shows `notice` on the desktop unless the page has the person's attention or no service
// answers; answers where it went. A failure to show it on the desktop leaves it to the page.
[[nodiscard]] NoticePlace reach_person(hub::Host* host, platform::DesktopNotifications* desktop,
                                       const platform::DesktopNotification& notice,
                                       std::function<void(std::string_view key)> on_action);

}  // namespace zelvo::apps
