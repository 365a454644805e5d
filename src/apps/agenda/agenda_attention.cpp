/*
 * Turns each reminder sweep of the agenda state into notifications and sends the person's answers
 * back to that state. A timer calls the sweep, which asks for due and missed reminders and offers
 * each to reach_person together with a callback bound to its key. Those that reach_person assigns
 * to the page are collected and emitted as one event. The callbacks run later and hold the state
 * only weakly, so they must cope with its being gone.
 */
#include "apps/agenda/agenda_attention.hpp"

#include "apps/agenda/agenda_state.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/clock.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {
namespace {

// 7 times 86,400,000 ms is seven days, so each sweep asks about the past week and the day ahead.
constexpr std::int64_t look_back_ms = 7 * 86'400'000LL;
constexpr std::int64_t look_ahead_ms = 86'400'000LL;

std::string text_of(std::string key) { return render(Message::key(std::move(key))); }

// The reminder's title and time, and the answers the page gives.
platform::DesktopNotification notice_for(const std::string& title, const std::string& occurrence_local,
                                         const std::string& detail) {
    return {.title = title,
            .body = civil_text_in_locale(occurrence_local) + " — " + detail,
            .actions = {{"snooze", text_of("backend.agenda.reminders.snoozeTenMinutes")},
                        {"dismiss", text_of("backend.agenda.reminders.dismiss")}},
            .sound_name = {}};
}

std::int64_t unix_now_ms() { return static_cast<std::int64_t>(SystemClock().now_ms()); }

}  // namespace

void AgendaAttention::start(const hub::AppHandle& app) {
    // The timer's callback uses `this`, so this object must stay in place until stop() has dropped
    // the timer.
    timer_.emplace("agenda", sweep_every, [this, app] { sweep(app, unix_now_ms()); });
}

void AgendaAttention::stop() { timer_.reset(); }

void AgendaAttention::sweep(const hub::AppHandle& app, std::int64_t now_ms) {
    const SweepRequest request{now_ms, now_ms - look_back_ms, now_ms + look_ahead_ms};
    auto swept = state_->sweep_while_running(request);
    if (!swept) {
        log_warn("the agenda's reminder sweep failed: {}", render(swept.error().message()));
        return;
    }
    const std::weak_ptr<AgendaState> state = state_;
    // Binds one reminder's key and gives the callback that its notification runs with the chosen
    // action.
    const auto answer = [state](ReminderKey key) {
        return [state, key = std::move(key)](std::string_view chosen) {
            const auto held = state.lock();
            if (!held) return;
            std::optional<std::uint32_t> snooze;
            // A snooze carries its minutes, a dismissal leaves them empty, and any other choice is
            // ignored.
            if (chosen == "snooze") snooze = desktop_snooze_minutes;
            else if (chosen != "dismiss") return;
            // Uses the time of the answer, which may be long after the sweep.
            if (auto answered = held->answer_while_running({key, unix_now_ms(), snooze}); !answered)
                log_warn("answering a reminder from the desktop failed: {}", render(answered.error().message()));
        };
    };
    ReminderSweep for_page;
    // A reminder is moved only after reach_person has returned, since the notice is built from its
    // fields.
    for (DueReminder& due : swept->due)
        if (reach_person(app.host(), desktop_.get(), notice_for(due.title, due.occurrence_local, due.description),
                         answer(due.key)) == NoticePlace::Page)
            for_page.due.push_back(std::move(due));
    for (MissedReminder& missed : swept->missed)
        if (reach_person(app.host(), desktop_.get(), notice_for(missed.title, missed.occurrence_local, missed.sentence),
                         answer(missed.key)) == NoticePlace::Page)
            for_page.missed.push_back(std::move(missed));
    if (!for_page.due.empty() || !for_page.missed.empty()) app.emit(reminders_due_event, json::to_value(for_page));
}

}  // namespace zelvo::apps::agenda
