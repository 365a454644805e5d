/*
 * Records each accepted notice and, at the same index, the callback it can be answered through.
 * The two lists grow together under the mutex, so a position in the list from shown also picks the
 * callback in answer.
 */
#include "platform/sim/sim_notifications.hpp"

namespace zelvo::platform {

std::optional<NotificationService> SimNotifications::service() {
    std::lock_guard lock(mutex_);
    return service_;
}

std::expected<void, std::string> SimNotifications::show(const DesktopNotification& notice,
                                                        std::function<void(std::string_view)> on_action) {
    std::lock_guard lock(mutex_);
    if (!service_) return std::unexpected(std::string("no notification service answers"));
    shown_.push_back(notice);
    // The record is cut down to what the service offers. Without actions an empty callback is
    // stored, which keeps the indexes aligned and makes answer return false.
    if (!service_->actions) shown_.back().actions.clear();
    if (!service_->sound) shown_.back().sound_name.clear();
    answers_.push_back(service_->actions ? std::move(on_action) : nullptr);
    return {};
}

void SimNotifications::offer(std::optional<NotificationService> service) {
    std::lock_guard lock(mutex_);
    service_ = service;
}

std::vector<DesktopNotification> SimNotifications::shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

bool SimNotifications::answer(std::size_t index, std::string_view key) {
    std::function<void(std::string_view)> answer;
    {
        std::lock_guard lock(mutex_);
        if (index >= answers_.size() || !answers_[index]) return false;
        // Swapping in nullptr lets a callback run at most once. It is called after the lock is
        // released, so it can call show or another method here without deadlock.
        answer = std::exchange(answers_[index], nullptr);
    }
    answer(key);
    return true;
}

}  // namespace zelvo::platform
