// The focus timer and alerts on their hot path, each observation of a running session: one
// observation that walks a whole day of missed interval phases (24 cycles of 30 minutes of
// work and 30 of break, observed for the first time 24 hours after the start, so it passes
// all 48 phases and finishes the plan), and the derivation of the alerts between two views
// that raises every kind but one. Aim: each under a millisecond. And one observation of a
// live session as the page asks for it every second, with its storage: the alert policy
// read, the 500 stored sessions read and written back, and one look at each of the live
// session's 40 materials. Aim: under 50 ms. And a start and a finish of a session beside a
// history of 0, 100 and 500 stored sessions: each should stay under 10 ms and not grow with
// the history beyond the write of the file itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_alerts.hpp"
#include "apps/focus/focus_sessions.hpp"
#include "apps/focus/focus_state.hpp"
#include "apps/focus/focus_timer.hpp"
#include "bench_folder.hpp"
#include "core/documents.hpp"
#include "platform/sim/fake_environment.hpp"
#include "side_by_side.hpp"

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

// A clock that stands still: every observation sees the same reading.
class StillClock final : public TimeSource {
public:
    [[nodiscard]] Instant now() const override { return start_reading; }
};

void observe_with_storage(benchmark::State& bench) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelvo-bench-focus";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "materials");
    FocusState state(folder, nullptr, std::make_shared<platform::FakeEnvironment>(), std::make_shared<StillClock>());
    Preparation preparation{.id = 1, .goal = "Foco"};
    for (std::uint64_t id = 1; id <= 40; ++id) {
        const auto path = folder / "materials" / ("m" + std::to_string(id) + ".txt");
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file != nullptr) std::fclose(file);
        preparation.materials.push_back(MaterialRecord{.id = id, .label = "m", .path = path.string()});
    }
    const SessionRecord finished{.id = 0,
                                 .goal = "Uma sessão terminada com as suas notas",
                                 .state = SessionState::Finished,
                                 .timer = Timer::start(TimerMode{Stopwatch{}}, start_reading),
                                 .tasks = {{1, "Uma microtarefa", true}}};
    std::vector<json::Value> sessions;
    for (std::uint64_t id = 1; id < max_stored_sessions; ++id) {
        SessionRecord record = finished;
        record.id = id;
        sessions.push_back(record.to_stored());
    }
    if (!state.store().save_collection("sessions", 0, std::move(sessions)) ||
        !state.store().save_collection("preparations", 0, {preparation.to_stored()}) ||
        !start_session(state, StartSessionRequest{.preparation_id = 1, .mode = TimerMode{Stopwatch{}}})) {
        bench.SkipWithError("the session did not start");
        return;
    }
    for (auto _ : bench) {
        const auto view = observe_session(state);
        if (!view || !*view || (*view)->session.materials.size() != 40) {
            bench.SkipWithError("the observation failed");
            break;
        }
        benchmark::DoNotOptimize(view);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(observe_with_storage)->Unit(benchmark::kMillisecond);

// A finished session as a user leaves it: a few micro-tasks, materials and notes.
SessionRecord finished_session(std::uint64_t id) {
    SessionRecord record{.id = id,
                         .goal = "Rever o capítulo " + std::to_string(id) + " e preparar a reunião",
                         .state = SessionState::Finished,
                         .timer = Timer::start(TimerMode{Interval{half_hour, half_hour / 6, 4}}, start_reading),
                         .started_wall_ms = start_reading.wall_ms,
                         .finished_wall_ms = start_reading.wall_ms + 7'200'000,
                         .worked_ms = 6'000'000,
                         .interruptions = 2,
                         .notes = std::string(200, 'n'),
                         .next_step = "Enviar o resumo"};
    for (std::uint64_t task = 1; task <= 5; ++task)
        record.tasks.push_back(MicroTask{.id = task, .text = "Microtarefa " + std::to_string(task), .done = task < 4});
    for (std::uint64_t material = 1; material <= 3; ++material)
        record.materials.push_back(
            MaterialRecord{.id = material,
                           .label = "notas.txt",
                           .path = "/home/utilizador/Documentos/notas-" + std::to_string(material) + ".txt",
                           .bytes = 4096,
                           .modified_ms = start_reading.wall_ms});
    return record;
}

// The history stays at its length: the oldest session goes once the limit is reached, and
// below it each round's finished session is deleted again outside the timing. The peer: the
// sessions file as it then stands written and flushed twice, the least two durable saves pay.
void start_and_finish_beside_history(benchmark::State& bench) {
    const auto stored = static_cast<std::uint64_t>(bench.range(0));
    const bench::BenchFolder folder;
    FocusState state(folder.path(), nullptr, std::make_shared<platform::FakeEnvironment>(),
                     std::make_shared<StillClock>());
    std::vector<json::Value> sessions;
    for (std::uint64_t id = 1; id <= stored; ++id) sessions.push_back(finished_session(id).to_stored());
    if (!state.store().save_collection("sessions", 0, std::move(sessions))) {
        bench.SkipWithError("the history was not stored");
        return;
    }
    const StartSessionRequest request{.goal = "Escrever a introdução", .mode = TimerMode{Stopwatch{}}};
    const std::filesystem::path plain = folder.path() / "plain.json";
    bench::SideBySide sides;
    double start_ms = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : bench) {
        bool done = false;
        sides.ours([&] {
            const auto before_start = Clock::now();
            const auto started = start_session(state, request);
            start_ms += std::chrono::duration<double, std::milli>(Clock::now() - before_start).count();
            done = started && finish_session(state, FinishSessionRequest{.revision = started->revision});
        });
        if (!done) {
            bench.SkipWithError("the session did not start and finish");
            break;
        }
        bench.PauseTiming();
        const auto bytes = read_limited(state.store().collection_path("sessions"), 1 << 24);
        auto read = state.read_sessions();
        if (!bytes || !read || (read->records.size() > stored && !state.write_sessions(*read, [&] {
                auto records = read->records;
                records.pop_back();
                return records;
            }()))) {
            bench.SkipWithError("the history did not keep its length");
            break;
        }
        bench.ResumeTiming();
        sides.peer([&] {
            bench::write_flushed(plain, *bytes);
            bench::write_flushed(plain, *bytes);
        });
    }
    sides.report(bench, "the sessions file written and flushed twice");
    bench.counters["start_ms"] = start_ms / static_cast<double>(bench.iterations());
}
BENCHMARK(start_and_finish_beside_history)->Arg(0)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::apps::focus
