#pragma once
// The agenda's reminders while the hub runs: the backend sweeps every minute, whatever tab is
// shown and while the window is in the notification area. What is due or missed goes to the
// desktop's notification service, with snooze and dismiss answering it as the page does,
// unless the page has the person's attention or no service answers: then the page gets it as
// the event `zelvo://agenda-reminders-due` (a ReminderSweep).
#include <chrono>
#include <memory>
#include <optional>

#include "apps/shared/attention.hpp"
#include "hub/app_handle.hpp"

namespace zelvo::apps::agenda {

class AgendaState;

inline constexpr std::string_view reminders_due_event = "zelvo://agenda-reminders-due";
inline constexpr std::chrono::milliseconds sweep_every{60'000};
inline constexpr std::uint32_t desktop_snooze_minutes = 10;

class AgendaAttention {
public:
    AgendaAttention(std::shared_ptr<AgendaState> state, std::shared_ptr<platform::DesktopNotifications> desktop)
        : state_(std::move(state)), desktop_(std::move(desktop)) {}

    // Starts the sweeps (the first at once); `app` reaches the host and the page.
    void start(const hub::AppHandle& app);
    void stop();
    // One sweep at `now_ms` (Unix milliseconds), delivered as described above.
    void sweep(const hub::AppHandle& app, std::int64_t now_ms);

private:
    std::shared_ptr<AgendaState> state_;
    std::shared_ptr<platform::DesktopNotifications> desktop_;
    std::optional<AttentionTimer> timer_;
};

}  // namespace zelvo::apps::agenda
