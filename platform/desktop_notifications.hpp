#pragma once
// The desktop's notifications: a notice with a title, a body, the answers the person may give
// from it and a sound, shown by the desktop's notification service. On Linux the service
// answers on the session bus (org.freedesktop.Notifications); the simulated back-end keeps
// what it was shown and lets a test choose an answer.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {

struct NotificationAction {
    std::string key;    // handed back when the person chooses it
    std::string label;  // what the notice shows
};

struct DesktopNotification {
    std::string title;
    std::string body;
    std::vector<NotificationAction> actions;  // shown only where the service offers actions
    std::string sound_name;                   // the desktop's sound theme name; empty: silent
};

// What the running service offers.
struct NotificationService {
    bool actions = false;
    bool sound = false;
};

class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    // The service of the desktop, or nothing when none answers.
    [[nodiscard]] virtual std::optional<NotificationService> service() = 0;
    // Shows `notice`. `on_action` is called at most once, on a thread of the back-end's, with
    // the key of the action the person chose; never once the notice is closed without one.
    // The failure is the platform's own text.
    [[nodiscard]] virtual std::expected<void, std::string> show(
        const DesktopNotification& notice, std::function<void(std::string_view key)> on_action) = 0;
};

}  // namespace zelvo::platform
