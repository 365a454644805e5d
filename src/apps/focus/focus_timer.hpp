#pragma once
// The focus timer: the clock reading, its source, and the stored timer of one session with
// its modes, phases, states and transitions. The timer has no thread: it advances only when
// it is observed, and every counter saturates instead of wrapping. Durations are counted on
// the unbiased clock (which stops while the machine sleeps); the elapsed clock (which does
// not) measures suspensions, and the wall reading only stamps and notices clock changes.
//
// None of this locks anything: the live timer is only touched under the focus lock.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"
#include "core/message.hpp"

namespace zelvo::apps::focus {

// One reading of the focus clock. The two counts only mean something as differences between
// readings of one boot; `wall_ms` is local civil time in milliseconds (Unix time shifted by
// the local offset from UTC at that moment).
struct Instant {
    std::uint64_t unbiased_ms = 0;  // since boot, time asleep not counted
    std::uint64_t elapsed_ms = 0;   // since boot, time asleep counted
    std::int64_t wall_ms = 0;
    friend bool operator==(const Instant&, const Instant&) = default;
};
constexpr auto json_record(json::For<Instant>) {
    using json::field;
    return json::record("Instant", field("unbiasedMs", &Instant::unbiased_ms), field("elapsedMs", &Instant::elapsed_ms),
                        field("wallMs", &Instant::wall_ms))
        .with(json::ArrayForm::Accept);
}

// Stateless and safe from any thread; every reading asks the system afresh.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    [[nodiscard]] virtual Instant now() const = 0;
};

// CLOCK_MONOTONIC (stops during suspend), CLOCK_BOOTTIME (does not) and the real-time clock
// plus the current local offset (localtime_r, after tzset, so a changed zone is seen).
class SystemTimeSource final : public TimeSource {
public:
    [[nodiscard]] Instant now() const override;
};

// Milliseconds of one span or target: 1 to 24 hours.
inline constexpr std::uint64_t max_timer_span_ms = 86'400'000;
inline constexpr std::uint32_t max_interval_cycles = 24;
// A suspension this long, seen while running, interrupts the session.
inline constexpr std::uint64_t interrupting_suspension_ms = 30'000;
// A wall step this far beyond the elapsed step marks the clock as changed.
inline constexpr std::int64_t clock_change_tolerance_ms = 5'000;

struct Stopwatch {
    friend bool operator==(const Stopwatch&, const Stopwatch&) = default;
};
struct Countdown {
    std::uint64_t target_ms = 0;
    friend bool operator==(const Countdown&, const Countdown&) = default;
};
// `cycles` times a work span then a break; the plan ends with its last break.
struct Interval {
    std::uint64_t work_ms = 0;
    std::uint64_t break_ms = 0;
    std::uint32_t cycles = 0;
    friend bool operator==(const Interval&, const Interval&) = default;
};

// A stopwatch reads beside its `kind` any other key (and ignores it); the other two refuse
// keys they do not know. Each reads the array of its values too, after the kind.
constexpr auto json_record(json::For<Stopwatch>) {
    return json::record<Stopwatch>("variant TimerMode::Stopwatch").with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<Countdown>) {
    return json::record("variant TimerMode::Countdown", json::field("targetMs", &Countdown::target_ms))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<Interval>) {
    using json::field;
    return json::record("variant TimerMode::Interval", field("workMs", &Interval::work_ms),
                        field("breakMs", &Interval::break_ms), field("cycles", &Interval::cycles))
        .with(json::ArrayForm::Accept);
}

// The object {"kind": "stopwatch" | "countdown" | "interval", ...the variant's keys}, or the
// array [kind, ...the variant's values]; written as the object, the kind first.
struct TimerMode {
    std::variant<Stopwatch, Countdown, Interval> plan;

    // Whether a session may start with it; else the first fault's text (a countdown's target,
    // then an interval's work span, its break and its cycles).
    [[nodiscard]] std::expected<void, Message> validate() const;
    friend bool operator==(const TimerMode&, const TimerMode&) = default;
};
[[nodiscard]] std::expected<TimerMode, json::ReadError> json_read(json::For<TimerMode>, const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<TimerMode>, const TimerMode& mode);
// The page's form of the tagged plan (the object form; the array form is for reading only).
constexpr json::TypeScript json_typescript(json::For<TimerMode>) {
    return {"TimerMode",
            "{ kind: 'stopwatch' } | { kind: 'countdown'; targetMs: number } | "
            "{ kind: 'interval'; workMs: number; breakMs: number; cycles: number }"};
}

enum class Phase : std::uint8_t { Work, Break };
constexpr auto json_enum(json::For<Phase>) {
    return json::enum_names<Phase>({{Phase::Work, "work"}, {Phase::Break, "break"}});
}

// A timer starts running; "ready" only comes from a stored timer that holds it.
enum class TimerState : std::uint8_t { Ready, Running, Paused, AwaitingResume, Finished };
constexpr auto json_enum(json::For<TimerState>) {
    return json::enum_names<TimerState>({{TimerState::Ready, "ready"},
                                         {TimerState::Running, "running"},
                                         {TimerState::Paused, "paused"},
                                         {TimerState::AwaitingResume, "awaiting_resume"},
                                         {TimerState::Finished, "finished"}});
}

// The texts the status view shows for a state, in the active locale.
[[nodiscard]] std::string state_label(TimerState state);
[[nodiscard]] std::string state_explanation(TimerState state);

// What one observation shows.
struct TimerStatusView {
    TimerMode mode;
    TimerState state = TimerState::Running;
    Phase phase = Phase::Work;
    std::uint32_t cycle = 1;
    std::uint64_t worked_ms = 0;                  // the work in the closed spans and the open one
    std::optional<std::uint64_t> remaining_ms{};  // none for a stopwatch
    std::uint64_t suspended_ms = 0;
    bool clock_changed = false;
    friend bool operator==(const TimerStatusView&, const TimerStatusView&) = default;
};
constexpr auto json_record(json::For<TimerStatusView>) {
    using json::computed;
    using json::field;
    using V = TimerStatusView;
    return json::record("TimerStatusView", field("mode", &V::mode), field("state", &V::state),
                        computed<V>("stateLabel", [](const V& view) { return state_label(view.state); }),
                        computed<V>("explanation", [](const V& view) { return state_explanation(view.state); }),
                        field("phase", &V::phase), field("cycle", &V::cycle), field("workedMs", &V::worked_ms),
                        field("remainingMs", &V::remaining_ms), field("suspendedMs", &V::suspended_ms),
                        field("clockChanged", &V::clock_changed));
}

// The stored timer of one session.
struct Timer {
    TimerMode mode;
    TimerState state = TimerState::Running;
    Phase phase = Phase::Work;  // always work outside an interval plan
    std::uint32_t cycle = 1;
    // Counted time of the closed running spans (an interval plan's breaks included).
    std::uint64_t accumulated_work_ms = 0;
    // Suspended time found between consecutive observations, in any state.
    std::uint64_t suspended_ms = 0;
    bool clock_changed = false;           // set once, never cleared
    std::optional<Instant> started_at{};  // the open running span's start; none unless running
    std::optional<Instant> last_seen{};   // the last observation; none after a recovery

    // Running from `now`, every counter 0, cycle 1, phase work.
    [[nodiscard]] static Timer start(TimerMode mode, const Instant& now);
    // Only from running ("This session is not running." otherwise, nothing changed): closes
    // the open span.
    [[nodiscard]] std::expected<void, Message> pause(const Instant& now);
    // Only from paused or awaiting resume ("This session is not paused." otherwise): opens a
    // span at `now`, measuring nothing across the gap.
    [[nodiscard]] std::expected<void, Message> resume(const Instant& now);
    // From any state: closes the open span when running, then finished.
    void finish(const Instant& now);
    // For a live session found stored by a later run: a running timer awaits resume with
    // its open span dropped and no last observation; any other state stays as it is.
    void recover_after_exit();
    // Reads the clock once and advances the timer to that reading.
    [[nodiscard]] TimerStatusView observe(const TimeSource& clock);
    // The same at a given reading: suspension, clock change, the countdown's end, the
    // interval phases it passed (as many as the plan has), then the view.
    [[nodiscard]] TimerStatusView observe_at(const Instant& now);

    friend bool operator==(const Timer&, const Timer&) = default;

private:
    [[nodiscard]] std::uint64_t open_span(const Instant& now) const;
    void close_span(const Instant& now);
    void finish_at(std::uint64_t total);
    void advance_plan(std::uint64_t total);
    [[nodiscard]] TimerStatusView view(std::uint64_t span) const;
};

// The time worked within a counted total of `mode`: an interval plan's breaks run as part of
// the plan and move it through its phases, but are not work, and nothing past its last break
// is; every other mode counts all of it.
[[nodiscard]] std::uint64_t worked_within(const TimerMode& mode, std::uint64_t counted);
// The least counted total of `mode` that holds `worked` of work (the inverse of
// worked_within up to the plan's whole work).
[[nodiscard]] std::uint64_t counted_for(const TimerMode& mode, std::uint64_t worked);

// Unknown keys are ignored; the two readings may be missing (none).
constexpr auto json_record(json::For<Timer>) {
    using json::field;
    return json::record("Timer", field("mode", &Timer::mode), field("state", &Timer::state),
                        field("phase", &Timer::phase), field("cycle", &Timer::cycle),
                        field("accumulatedWorkMs", &Timer::accumulated_work_ms),
                        field("suspendedMs", &Timer::suspended_ms), field("clockChanged", &Timer::clock_changed),
                        field("startedAt", &Timer::started_at), field("lastSeen", &Timer::last_seen))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

}  // namespace zelvo::apps::focus
