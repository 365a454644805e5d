/*
 * Counts the work time of stopwatch, countdown and interval sessions from clock readings, with no
 * thread or tick of its own. While a timer runs, `started_at` marks an open span; pausing,
 * finishing or a long suspension closes it into `accumulated_work_ms`. Each observation compares
 * the reading with `last_seen` to find suspension and wall clock changes, then advance_plan()
 * moves the phase or finishes, and view() reports the result. A countdown or interval therefore
 * ends only when somebody observes it. Nothing here locks, so callers sharing a Timer must take
 * turns.
 */
#include "apps/focus/focus_timer.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_tagged.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::focus {
namespace {

constexpr std::string_view mode_type = "internally tagged enum TimerMode";
// The order is shared: json_write() picks the name by the variant's index, and json_read() takes 1
// as countdown and 2 as interval. Reordering the names or the variant's types alone would mislabel
// stored modes.
constexpr std::array<std::string_view, 3> mode_kinds{"stopwatch", "countdown", "interval"};

// Held at zero, because a plain unsigned subtraction would wrap to a huge duration when a reading
// is smaller than the earlier one.
[[nodiscard]] std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

[[nodiscard]] std::uint64_t milliseconds_of(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0 || now.tv_sec < 0) return 0;
    // 5 s and 250,000,000 ns give 5,250 ms; parts of a millisecond are cut off.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

// The zone is read afresh (tzset), so a change of zone or of daylight-saving time moves the
// reading as a clock change would.
[[nodiscard]] std::int64_t local_wall_ms() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    const auto unix_ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    // localtime_r is not required to look at the zone setting itself, hence the explicit call.
    tzset();
    std::tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return unix_ms;
    // An offset of one hour east is 3,600 s, so 3,600,000 ms are added. If the conversion fails,
    // the reading stays in UTC.
    return unix_ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
}

template <class Variant>
std::expected<TimerMode, json::ReadError> read_plan(const json::Value& fields) {
    auto plan = json::read<Variant>(fields);
    if (!plan) return std::unexpected(std::move(plan).error());
    return TimerMode{*plan};
}

// Whether the wall step differs from the elapsed step by more than the tolerance; a step too
// large to compute is a jump.
[[nodiscard]] bool wall_jumped(const Instant& before, const Instant& now, std::uint64_t elapsed) {
    // Capped so that the unsigned step fits the signed arithmetic below.
    const auto elapsed_step =
        static_cast<std::int64_t>(std::min<std::uint64_t>(elapsed, std::numeric_limits<std::int64_t>::max()));
    std::int64_t wall_step = 0;
    std::int64_t drift = 0;
    // Signed overflow is undefined in C++, so the built-in subtraction reports it instead.
    if (__builtin_sub_overflow(now.wall_ms, before.wall_ms, &wall_step)) return true;
    if (__builtin_sub_overflow(wall_step, elapsed_step, &drift)) return true;
    // If 10,000 ms elapsed while the wall clock moved 3,610,000 ms, the drift is 3,600,000 ms. A
    // drift equal to the tolerance, in either direction, is not yet a jump.
    return drift > clock_change_tolerance_ms || drift < -clock_change_tolerance_ms;
}

std::expected<void, Message> check_span(std::uint64_t ms, std::string_view what_key) {
    // Both ends are allowed. Zero and too long get different texts, and `what_key` is translated
    // first because it is inserted into either one.
    if (ms >= 1 && ms <= max_timer_span_ms) return {};
    Message::Values what{{"what", i18n::translate(what_key)}};
    if (ms == 0) return std::unexpected(Message::key("backend.focus.timer.chooseDurationFor", std::move(what)));
    return std::unexpected(Message::key("backend.focus.timer.zelvoCountsMaximumOf", std::move(what)));
}

}  // namespace

// On Linux the monotonic clock stands still during suspension and the boot-time clock does not, so
// the difference between their steps is the time spent suspended.
Instant SystemTimeSource::now() const {
    // The monotonic clock first: the boot-time reading taken after it is never smaller.
    const std::uint64_t unbiased = milliseconds_of(CLOCK_MONOTONIC);
    const std::uint64_t elapsed = milliseconds_of(CLOCK_BOOTTIME);
    return Instant{.unbiased_ms = unbiased, .elapsed_ms = elapsed, .wall_ms = local_wall_ms()};
}

// ---- the mode ----

// An object holding `kind` anywhere, or an array of the kind then the variant's values.
std::expected<TimerMode, json::ReadError> json_read(json::For<TimerMode>, const json::Node& node) {
    const json::KindAndFields tagged = TRY(json::read_kind_and_fields(node, mode_kinds, mode_type));
    switch (tagged.kind) {
        case 1: return read_plan<Countdown>(tagged.fields);
        case 2: return read_plan<Interval>(tagged.fields);
        // Kind 0 has no values to read, so any fields beside it are ignored.
        default: return TimerMode{Stopwatch{}};
    }
}

json::Value json_write(json::For<TimerMode>, const TimerMode& mode) {
    json::Value object = json::Value::object();
    object["kind"] = std::string(mode_kinds[mode.plan.index()]);
    std::visit(
        [&](const auto& plan) {
            json::Value fields = json::to_value(plan);  // items() only views it
            for (auto& [key, value] : fields.items()) object[key] = std::move(value);
        },
        mode.plan);
    return object;
}

// Reports the first problem found, the work period before the break and the cycle count last. A
// stopwatch has nothing to check. Timer::start() does not call this, so a mode from outside has to
// be validated before it is started.
std::expected<void, Message> TimerMode::validate() const {
    if (const auto* countdown = std::get_if<Countdown>(&plan))
        return check_span(countdown->target_ms, "backend.focus.timer.whatCountdown");
    if (const auto* interval = std::get_if<Interval>(&plan)) {
        if (auto work = check_span(interval->work_ms, "backend.focus.timer.whatWorkPeriod"); !work) return work;
        if (auto rest = check_span(interval->break_ms, "backend.focus.timer.whatBreak"); !rest) return rest;
        if (interval->cycles < 1 || interval->cycles > max_interval_cycles)
            return std::unexpected(Message::key("backend.focus.timer.chooseBetween1And",
                                                {{"mAXINTERVALCYCLES", std::to_string(max_interval_cycles)}}));
    }
    return {};
}

// ---- labels ----

std::string state_label(TimerState state) {
    // Without a default case, a compiler with switch warnings enabled can point out a state added
    // without a label.
    switch (state) {
        case TimerState::Ready: return i18n::translate("backend.focus.timer.ready");
        case TimerState::Running: return i18n::translate("backend.focus.timer.running");
        case TimerState::Paused: return i18n::translate("backend.focus.timer.paused");
        case TimerState::AwaitingResume: return i18n::translate("backend.focus.timer.awaitingResume");
        case TimerState::Finished: break;
    }
    return i18n::translate("backend.focus.timer.finished");
}

std::string state_explanation(TimerState state) {
    switch (state) {
        case TimerState::Ready: return i18n::translate("backend.focus.timer.readyExplanation");
        case TimerState::Running: return i18n::translate("backend.focus.timer.runningExplanation");
        case TimerState::Paused: return i18n::translate("backend.focus.timer.pausedExplanation");
        case TimerState::AwaitingResume: return i18n::translate("backend.focus.timer.awaitingResumeExplanation");
        case TimerState::Finished: break;
    }
    return i18n::translate("backend.focus.timer.finishedExplanation");
}

// ---- transitions ----

Timer Timer::start(TimerMode mode, const Instant& now) {
    // `last_seen` is set together with `started_at`, so the first observation already measures
    // suspension from the start. The other members keep their declared defaults.
    return Timer{.mode = std::move(mode), .started_at = now, .last_seen = now};
}

std::uint64_t Timer::open_span(const Instant& now) const {
    // Uses the monotonic reading, so suspended time is never counted as work.
    return started_at ? minus(now.unbiased_ms, started_at->unbiased_ms) : 0;
}

void Timer::close_span(const Instant& now) {
    // Added before the reset, since open_span() gives 0 once `started_at` is empty.
    accumulated_work_ms = saturating_add(accumulated_work_ms, open_span(now));
    started_at.reset();
}

std::expected<void, Message> Timer::pause(const Instant& now) {
    if (state != TimerState::Running) return std::unexpected(Message::key("backend.focus.timer.thisSessionIsNot"));
    // Neither `last_seen` nor the plan moves here; a suspension since the last observation is
    // added by the next one, unless resume() comes first.
    close_span(now);
    state = TimerState::Paused;
    return {};
}

std::expected<void, Message> Timer::resume(const Instant& now) {
    if (state != TimerState::Paused && state != TimerState::AwaitingResume)
        return std::unexpected(Message::key("backend.focus.timer.thisSessionIsNot2"));
    started_at = now;
    // Without this, the next observation would measure from before the resume, and a long
    // suspension during the pause could interrupt the session at once.
    last_seen = now;
    state = TimerState::Running;
    return {};
}

void Timer::finish(const Instant& now) {
    // In the other states the span is already closed, so finishing twice adds nothing.
    if (state == TimerState::Running) close_span(now);
    state = TimerState::Finished;
}

void Timer::recover_after_exit() {
    if (state != TimerState::Running) return;
    state = TimerState::AwaitingResume;
    // Monotonic and boot-time readings start again with each boot, so those of an earlier run
    // cannot be compared with new ones. The open span is dropped, not added to the accumulated
    // work.
    started_at.reset();
    last_seen.reset();
}

// ---- observing ----

TimerStatusView Timer::observe(const TimeSource& clock) { return observe_at(clock.now()); }

TimerStatusView Timer::observe_at(const Instant& now) {
    if (last_seen) {
        const std::uint64_t elapsed = minus(now.elapsed_ms, last_seen->elapsed_ms);
        // If the boot-time clock moved 65,000 ms and the monotonic one 5,000 ms, 60,000 ms were
        // spent suspended.
        const std::uint64_t suspended = minus(elapsed, minus(now.unbiased_ms, last_seen->unbiased_ms));
        suspended_ms = saturating_add(suspended_ms, suspended);
        if (wall_jumped(*last_seen, now, elapsed)) clock_changed = true;
        // Only a running session is interrupted; in other states the suspension is just added up.
        if (state == TimerState::Running && suspended >= interrupting_suspension_ms) {
            // This adds the time awake before and after the suspension. The view then gets 0, as
            // the span is already in the accumulated work.
            close_span(now);
            state = TimerState::AwaitingResume;
            last_seen = now;
            return view(0);
        }
    }
    last_seen = now;
    if (state != TimerState::Running) return view(0);
    // Taken before advance_plan(), which may finish the timer and clear `started_at`.
    const std::uint64_t span = open_span(now);
    advance_plan(saturating_add(accumulated_work_ms, span));
    // After a finish the total already includes the span, and passing it again would count it
    // twice.
    return view(state == TimerState::Running ? span : 0);
}

// The counted total is kept whole, not cut to the target.
void Timer::finish_at(std::uint64_t total) {
    accumulated_work_ms = total;
    started_at.reset();
    state = TimerState::Finished;
}

namespace {

struct PhaseSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// Cycles count from 1. With 1,500,000 ms of work and 300,000 ms of break, the work of cycle 2
// starts at 1,800,000 and its break at 3,300,000.
PhaseSpan phase_span(const Interval& plan, Phase phase, std::uint32_t cycle) {
    const std::uint64_t period = saturating_add(plan.work_ms, plan.break_ms);
    std::uint64_t start = saturating_mul(period, cycle > 0 ? cycle - 1 : 0);
    if (phase == Phase::Break) start = saturating_add(start, plan.work_ms);
    return {start, phase == Phase::Break ? plan.break_ms : plan.work_ms};
}

}  // namespace

// A boundary reached exactly belongs to the next phase.
void Timer::advance_plan(std::uint64_t total) {
    if (const auto* countdown = std::get_if<Countdown>(&mode.plan)) {
        if (total >= countdown->target_ms) finish_at(total);
        return;
    }
    const auto* plan = std::get_if<Interval>(&mode.plan);
    if (plan == nullptr) return;
    // Each cycle needs two steps, so 4 cycles allow 10 rounds, enough to catch up after a long gap
    // between observations. From 65,536 cycles on, the bound stays at what 65,535 would give.
    const std::uint64_t rounds = plan->cycles >= 65'536 ? 131'072 : 2 * std::uint64_t{plan->cycles} + 2;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const PhaseSpan current = phase_span(*plan, phase, cycle);
        // With 1,500,000 ms of work, a total of exactly 1,500,000 is not below the length, so the
        // loop goes on to the break. A total before the phase's start gives 0, so phases never
        // move back.
        if (minus(total, current.start) < current.length) return;
        if (phase == Phase::Work) {
            phase = Phase::Break;
        } else if (cycle >= plan->cycles) {
            // The session ends after the last cycle's break, not after its work.
            finish_at(total);
            return;
        } else {
            ++cycle;
            phase = Phase::Work;
        }
    }
}

// `span` is the open time not yet in `accumulated_work_ms`; callers pass 0 once it is closed. For
// a stopwatch `remaining_ms` keeps its default.
TimerStatusView Timer::view(std::uint64_t span) const {
    const std::uint64_t counted = saturating_add(accumulated_work_ms, span);
    TimerStatusView out{.mode = mode,
                        .state = state,
                        .phase = phase,
                        .cycle = cycle,
                        .worked_ms = worked_within(mode, counted),
                        .suspended_ms = suspended_ms,
                        .clock_changed = clock_changed};
    if (const auto* countdown = std::get_if<Countdown>(&mode.plan)) {
        out.remaining_ms = minus(countdown->target_ms, counted);
    } else if (const auto* plan = std::get_if<Interval>(&mode.plan)) {
        const PhaseSpan current = phase_span(*plan, phase, cycle);
        out.remaining_ms = minus(current.length, minus(counted, current.start));
    }
    return out;
}

std::uint64_t worked_within(const TimerMode& mode, std::uint64_t counted) {
    const auto* plan = std::get_if<Interval>(&mode.plan);
    if (plan == nullptr) return counted;
    const std::uint64_t period = saturating_add(plan->work_ms, plan->break_ms);
    // Guards the division below against a plan whose periods are both zero.
    if (period == 0) return 0;
    const std::uint64_t periods = counted / period;
    if (periods >= plan->cycles) return saturating_mul(plan->work_ms, plan->cycles);
    // Break time is cut off: with periods of 1,500,000 and 300,000 ms, a count of 1,600,000 gives
    // 1,500,000 worked, and 2,000,000 gives 1,700,000.
    return saturating_add(saturating_mul(plan->work_ms, periods), std::min(counted % period, plan->work_ms));
}

// The reverse of worked_within(), giving the earliest count at which that much work is done:
// 1,700,000 ms worked becomes 2,000,000 with the same periods.
std::uint64_t counted_for(const TimerMode& mode, std::uint64_t worked) {
    const auto* plan = std::get_if<Interval>(&mode.plan);
    if (plan == nullptr) return worked;
    if (plan->work_ms == 0) return 0;
    const std::uint64_t period = saturating_add(plan->work_ms, plan->break_ms);
    const std::uint64_t works = worked / plan->work_ms;
    const std::uint64_t rest = worked % plan->work_ms;
    // Work at or beyond the plan's total maps to the end of the last work period, 6,900,000 for 4
    // such cycles, so larger amounts do not convert back.
    if (works >= plan->cycles) return saturating_add(saturating_mul(period, plan->cycles - 1), plan->work_ms);
    // A whole number of work periods is reached as the last of them ends, before its break.
    if (rest == 0 && works > 0) return saturating_add(saturating_mul(period, works - 1), plan->work_ms);
    return saturating_add(saturating_mul(period, works), rest);
}

}  // namespace zelvo::apps::focus
