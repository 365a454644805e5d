// The focus timer and alerts on their hot path, each observation of a running session: one
// observation that walks a whole day of missed interval phases (24 cycles of 30 minutes of
// work and 30 of break, observed for the first time 24 hours after the start, so it passes
// all 48 phases and finishes the plan), and the derivation of the alerts between two views
// that raises every kind but one. Aim: each under a millisecond.
#include <cstdint>
#include <optional>

#include <benchmark/benchmark.h>

#include "apps/focus/focus_alerts.hpp"
#include "apps/focus/focus_timer.hpp"

namespace zelvo::apps::focus {
namespace {

constexpr std::uint64_t half_hour = 1'800'000;
constexpr Instant start_reading{.unbiased_ms = 1'000'000, .elapsed_ms = 2'000'000, .wall_ms = 1'760'000'000'000};

void observe_a_day_of_missed_phases(benchmark::State& bench) {
    const Timer started = Timer::start(TimerMode{Interval{half_hour, half_hour, 24}}, start_reading);
    const Instant a_day_later{.unbiased_ms = start_reading.unbiased_ms + 48 * half_hour,
                              .elapsed_ms = start_reading.elapsed_ms + 48 * half_hour,
                              .wall_ms = start_reading.wall_ms + static_cast<std::int64_t>(48 * half_hour)};
    for (auto _ : bench) {
        Timer timer = started;
        const TimerStatusView view = timer.observe_at(a_day_later);
        if (view.state != TimerState::Finished || view.cycle != 24) {
            bench.SkipWithError("the plan did not end with its last break");
            break;
        }
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(observe_a_day_of_missed_phases)->Unit(benchmark::kMicrosecond);

void derive_alerts(benchmark::State& bench) {
    const TimerMode mode{Interval{half_hour, half_hour, 2}};
    const std::optional<TimerStatusView> before =
        TimerStatusView{.mode = mode, .state = TimerState::Running, .phase = Phase::Work, .cycle = 1};
    const TimerStatusView after{.mode = mode,
                                .state = TimerState::Finished,
                                .phase = Phase::Break,
                                .cycle = 2,
                                .suspended_ms = 40'000,
                                .clock_changed = true};
    for (auto _ : bench) {
        const auto events = alert_events_between(before, after, AlertPolicy{}, start_reading.wall_ms);
        if (events.size() != 4) {
            bench.SkipWithError("not every kind was raised");
            break;
        }
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(derive_alerts)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvo::apps::focus
