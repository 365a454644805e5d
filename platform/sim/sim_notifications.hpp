#pragma once
// layering: test face
// The simulated notification service: keeps every notice shown, offers what a test says (or
// is absent), and hands a notice's callback the answer a test chooses.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop_notifications.hpp"

namespace zelvo::platform {

class SimNotifications final : public DesktopNotifications {
public:
    std::optional<NotificationService> service() override;
    std::expected<void, std::string> show(const DesktopNotification& notice,
                                          std::function<void(std::string_view)> on_action) override;

    // What the service offers from now on; nothing: no service answers.
    void offer(std::optional<NotificationService> service);
    [[nodiscard]] std::vector<DesktopNotification> shown();
    // Chooses `key` on the notice shown `index`-th; false when it has no callback left.
    bool answer(std::size_t index, std::string_view key);

private:
    std::mutex mutex_;
    std::optional<NotificationService> service_ = NotificationService{.actions = true, .sound = true};
    std::vector<DesktopNotification> shown_;
    std::vector<std::function<void(std::string_view)>> answers_;
};

}  // namespace zelvo::platform
