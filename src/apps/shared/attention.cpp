#include "apps/shared/attention.hpp"

#include "core/logging.hpp"
#include "core/threads.hpp"
#include "hub/host.hpp"
#include "hub/invocation.hpp"

namespace zelvo::apps {

AttentionTimer::AttentionTimer(std::string_view module, std::chrono::milliseconds every, std::function<void()> tick)
    : thread_(start_named_thread(module, "attention", [this, every, tick = std::move(tick)](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          while (!stop.stop_requested()) {
              lock.unlock();
              tick();
              lock.lock();
              woken_.wait_for(lock, stop, every, [] { return false; });
          }
      })) {}

AttentionTimer::~AttentionTimer() { stop(); }

void AttentionTimer::stop() {
    thread_.request_stop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool page_has_attention(hub::Host* host) {
    if (host == nullptr) return false;
    const auto visible = host->window_visible(hub::main_window_label);
    if (!visible || !*visible) return false;
    const auto window = host->native_window(hub::main_window_label);
    const auto active = host->active_window();
    return window && active && *window == *active;
}

NoticePlace reach_person(hub::Host* host, platform::DesktopNotifications* desktop,
                         const platform::DesktopNotification& notice,
                         std::function<void(std::string_view key)> on_action) {
    if (desktop == nullptr || page_has_attention(host)) return NoticePlace::Page;
    if (!desktop->service()) return NoticePlace::Page;
    if (auto shown = desktop->show(notice, std::move(on_action)); !shown) {
        log_warn("a notice for the desktop was not shown: {}", shown.error());
        return NoticePlace::Page;
    }
    return NoticePlace::Desktop;
}

}  // namespace zelvo::apps
