// The agenda's hot paths: reading the "events" collection (every open of the agenda reads
// all of it; aim: 20,000 appointments in under 100 ms) and writing the view of a window
// (aim: 1000 occurrences in under 10 ms), with appointments of the sizes people make: every
// fourth repeats with reminders, exceptions and an override, every other one has a place and
// notes. Then the synchronous commands' own work on an agenda of 20,000 daily series: the
// view of 1100 days with its limit of 1000 and the reminder sweep (aim: each under 100 ms on
// the main thread), and placing one civil time in a zone (aim: under a microsecond). Last,
// the settlement summary of a meeting with 500 expenses split by weight among 64 people,
// which every meeting detail builds (aim: under 10 ms). And the calendar files, whose preview
// and confirmation are synchronous commands: reading a calendar of 8 MiB with 5000 events
// against an agenda of 20,000 appointments, and writing 20,000 appointments (aim: each under
// one second). Last, a calendar of 5000 ordinary appointments read and the same written, each
// beside Python's icalendar on the same file in the same run: the file parsed and every
// event's properties decoded; the calendar it parsed written back to text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_expenses.hpp"
#include "apps/agenda/agenda_ics.hpp"
#include "apps/agenda/agenda_occurrences.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_reminders.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "bench_folder.hpp"
#include "python_peer.hpp"
#include "side_by_side.hpp"

namespace zelvo::apps::agenda {
namespace {

constexpr std::size_t collection_size = 20'000;
constexpr std::size_t view_size = 1000;

Event appointment(std::size_t i) {
    Event event;
    event.id = fmt::format("evt-{:016x}-{}", i * 2654435761u, i);
    event.uid = fmt::format("{:032x}@zelvo", i);
    event.title = fmt::format("Consulta número {}", i);
    event.start = {2026, static_cast<std::uint32_t>(1 + i % 12), static_cast<std::uint32_t>(1 + i % 28), 9, 30};
    event.end = {2026, event.start.month, event.start.day, 10, 45};
    event.zone = i % 3 == 0 ? ZoneId::EuropeLisbon : ZoneId::AmericaNewYork;
    if (i % 2 == 0) {
        event.location = "Centro de Saúde, Rua Direita 12";
        event.notes = "Levar o cartão de utente e a lista de medicamentos.";
    }
    if (i % 4 == 0) {
        event.recurrence = Recurrence{Frequency::Weekly, 2, {std::uint32_t{10}}, {Weekday::Monday, Weekday::Thursday}};
        event.exceptions = {{2026, 3, 2, 9, 30}};
        event.overrides = {{{2026, 3, 16, 9, 30}, CivilDateTime{2026, 3, 17, 9, 30}, std::nullopt, "Adiado", {}, {}}};
        event.reminders = {{15}, {1440}};
    }
    event.created_at_ms = 1'760'000'000'000 + i;
    event.updated_at_ms = event.created_at_ms + 1000;
    return event;
}

// The collection as the record store hands it over: one value per record, keys sorted.
std::vector<json::Value> events_collection() {
    std::vector<json::Value> values;
    values.reserve(collection_size);
    for (std::size_t i = 0; i < collection_size; ++i) values.push_back(to_record_value(appointment(i)));
    return values;
}

void read_events_collection(benchmark::State& state) {
    const std::vector<json::Value> values = events_collection();
    for (auto _ : state) {
        std::vector<Event> events;
        events.reserve(values.size());
        std::size_t undecodable = 0;
        for (const json::Value& value : values) {
            auto event = read_record_value<Event>(value);
            if (event) events.push_back(std::move(*event));
            else ++undecodable;
        }
        if (undecodable != 0) state.SkipWithError("a generated appointment did not read");
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["appointments"] = static_cast<double>(values.size());
}
BENCHMARK(read_events_collection)->Unit(benchmark::kMillisecond);

AgendaView view_of_window() {
    AgendaView view{42, ZoneId::EuropeLisbon, {}, false, std::nullopt, {}};
    view.occurrences.reserve(view_size);
    for (std::size_t i = 0; i < view_size; ++i) {
        const Event event = appointment(i);
        OccurrenceView occurrence;
        occurrence.event_id = event.id;
        occurrence.uid = event.uid;
        occurrence.original_start = event.start;
        occurrence.start = event.start;
        occurrence.end = event.end;
        occurrence.zone = event.zone;
        occurrence.title = event.title;
        occurrence.location = event.location;
        occurrence.notes = event.notes;
        occurrence.recurrence = event.recurrence;
        occurrence.reminders = event.reminders;
        occurrence.start_utc_ms = 1'767'000'000'000 + static_cast<std::int64_t>(i) * 3'600'000;
        occurrence.end_utc_ms = occurrence.start_utc_ms + 4'500'000;
        occurrence.offset_minutes = event.zone == ZoneId::EuropeLisbon ? 0 : -300;
        occurrence.is_recurring = event.recurrence.has_value();
        view.occurrences.push_back(std::move(occurrence));
    }
    return view;
}

void write_agenda_view(benchmark::State& state) {
    const AgendaView view = view_of_window();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = answer_text(view);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["occurrences"] = static_cast<double>(view.occurrences.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_agenda_view)->Unit(benchmark::kMillisecond);

constexpr CivilDateTime window_start{2026, 1, 1, 0, 0};
const std::int64_t window_start_ms = ZonedTime::from_civil(window_start, ZoneId::EuropeLisbon).utc_ms;
constexpr std::int64_t day_ms = 86'400'000;

// Daily series of 30 days at 08:00 with a reminder a quarter of an hour before, begun on days
// spread from `first_day` to `first_day` + 1464 (from the window's start) in four zones.
std::vector<Event> daily_agenda(std::int64_t first_day) {
    constexpr std::array zones = {ZoneId::EuropeLisbon, ZoneId::EuropeBerlin, ZoneId::AmericaNewYork,
                                  ZoneId::AustraliaSydney};
    std::vector<Event> events;
    events.reserve(collection_size);
    for (std::size_t i = 0; i < collection_size; ++i) {
        Event event = appointment(i);
        event.start = add_minutes(window_start, (first_day + static_cast<std::int64_t>(i * 7 % 1465)) * 1440 + 480);
        event.end = add_minutes(event.start, 45);
        event.zone = zones.at(i % zones.size());
        event.recurrence = Recurrence{Frequency::Daily, 1, {std::uint32_t{30}}, {}};
        event.exceptions.clear();
        event.overrides.clear();
        event.reminders = {{15}};
        events.push_back(std::move(event));
    }
    return events;
}

void view_1100_days_of_daily_series(benchmark::State& state) {
    const std::vector<Event> events = daily_agenda(-365);
    AgendaView view;
    for (auto _ : state) {
        view = build_view(events, window_start_ms, window_start_ms + max_view_window_ms, view_size);
        benchmark::DoNotOptimize(view.occurrences.data());
    }
    state.counters["occurrences"] = static_cast<double>(view.occurrences.size());
}
BENCHMARK(view_1100_days_of_daily_series)->Unit(benchmark::kMillisecond);

// None of the series reaches the window, so the limit never ends the gathering: every series
// is walked to its end.
void view_walking_every_series(benchmark::State& state) {
    const std::vector<Event> events = daily_agenda(-3000);
    for (auto _ : state) {
        const AgendaView view = build_view(events, window_start_ms, window_start_ms + max_view_window_ms, view_size);
        if (!view.occurrences.empty()) state.SkipWithError("a series reached the window");
    }
    state.counters["appointments"] = static_cast<double>(events.size());
}
BENCHMARK(view_walking_every_series)->Unit(benchmark::kMillisecond);

// A sweep of the day around the present, as the interface asks one: every appointment has a
// reminder, so every series is walked; the ledger starts empty.
void sweep_daily_series(benchmark::State& state) {
    const std::vector<Event> events = daily_agenda(-365);
    const std::int64_t now = window_start_ms + 400 * day_ms;
    const SweepRequest request{.now_ms = now, .window_start_utc_ms = now - day_ms, .window_end_utc_ms = now + day_ms};
    std::size_t reported = 0;
    for (auto _ : state) {
        const SweepOutcome outcome = sweep_reminders(events, {}, request);
        reported = outcome.sweep.due.size() + outcome.sweep.missed.size();
        benchmark::DoNotOptimize(outcome.ledger.data());
    }
    state.counters["reported"] = static_cast<double>(reported);
}
BENCHMARK(sweep_daily_series)->Unit(benchmark::kMillisecond);

void place_one_civil_time(benchmark::State& state) {
    CivilDateTime civil{2026, 3, 29, 1, 30};  // the spring change in Lisbon and Berlin
    std::uint32_t step = 0;
    for (auto _ : state) {
        civil.minute = step++ % 60;
        benchmark::DoNotOptimize(civil);
        const ZonedTime placed = ZonedTime::from_civil(civil, ZoneId::EuropeBerlin);
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(place_one_civil_time)->Unit(benchmark::kNanosecond);

Meeting shared_expenses() {
    Meeting meeting;
    meeting.id = "mee-bench";
    std::vector<WeightShare> weights;
    for (std::uint32_t p = 0; p < 64; ++p)
        weights.emplace_back(fmt::format("par-{:016x}-{}", p * 2654435761u, p), 1 + p % 5);
    for (std::size_t i = 0; i < 500; ++i) {
        Expense expense;
        expense.id = fmt::format("exp-{}", i);
        expense.payer_id = weights[i % 64].first;
        expense.currency = i % 7 == 0 ? "USD" : "EUR";
        expense.amount_cents = static_cast<std::int64_t>(1000 + i * 37);
        expense.split = {weights};
        meeting.expenses.push_back(std::move(expense));
    }
    return meeting;
}

void summarize_500_weighted_expenses(benchmark::State& state) {
    const Meeting meeting = shared_expenses();
    for (auto _ : state) benchmark::DoNotOptimize(summarize_settlements(meeting));
}
BENCHMARK(summarize_500_weighted_expenses)->Unit(benchmark::kMillisecond);

std::vector<Event> appointments(std::size_t count) {
    std::vector<Event> events;
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) events.push_back(appointment(i));
    return events;
}

// 5000 events whose notes fill the file up to just under the reader's limit.
std::string large_calendar() {
    std::vector<Event> events = appointments(5000);
    const std::size_t bare = write_calendar(events, 0).size();
    // Folding adds three octets to every 73 of a long line.
    const std::size_t notes = (max_calendar_bytes - bare - 64 * 1024) / events.size() * 73 / 76 - 16;
    for (Event& event : events) event.notes = std::string(notes, 'n');
    return write_calendar(events, 0);
}

void read_8_mib_calendar(benchmark::State& state) {
    const std::string text = large_calendar();
    std::set<std::string, std::less<>> uids;
    for (const Event& event : appointments(collection_size)) uids.insert(event.uid);
    for (auto _ : state) benchmark::DoNotOptimize(read_calendar(text, uids, ZoneId::EuropeLisbon));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(read_8_mib_calendar)->Unit(benchmark::kMillisecond);

void write_20000_events(benchmark::State& state) {
    const std::vector<Event> events = appointments(collection_size);
    for (auto _ : state) benchmark::DoNotOptimize(write_calendar(events, 1'767'323'045'000));
}
BENCHMARK(write_20000_events)->Unit(benchmark::kMillisecond);

// Python's icalendar, given the calendar file once: "read" parses it and decodes every event's
// properties; "write" writes the calendar parsed at the start back to text. Each answers the
// number of events or of bytes.
constexpr std::string_view icalendar_peer = R"(
import sys, icalendar
path = sys.argv[1]
parsed = icalendar.Calendar.from_ical(open(path, 'rb').read())
def read():
    calendar = icalendar.Calendar.from_ical(open(path, 'rb').read())
    events = 0
    for event in calendar.walk('VEVENT'):
        for name in list(event.keys()):
            event.decoded(name)
        events += 1
    return events
for line in sys.stdin:
    print(read() if line.strip() == 'read' else len(parsed.to_ical()), flush=True)
)";

constexpr std::size_t exchanged_events = max_import_candidates;

// The calendar of `exchanged_events` appointments as our writer writes it, in a file that the
// peer reads as it starts.
struct CalendarBeside {
    static std::filesystem::path written(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    std::vector<Event> events = appointments(exchanged_events);
    std::string text = write_calendar(events, 1'767'323'045'000);
    bench::BenchFolder folder;
    std::filesystem::path file = written(folder.path() / "agenda.ics", text);
    bench::PythonPeer peer{icalendar_peer, {file.string()}};
};

void read_calendar_beside_icalendar(benchmark::State& state) {
    CalendarBeside calendar;
    bench::SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] {
            std::ifstream in(calendar.file, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            const auto preview = read_calendar(text, {}, ZoneId::EuropeLisbon);
            if (!preview || preview->candidates.size() != exchanged_events)
                throw std::runtime_error("the calendar was not read whole");
        });
        sides.peer([&] {
            if (calendar.peer.ask("read") != std::to_string(exchanged_events))
                throw std::runtime_error("icalendar did not read every event");
        });
    }
    sides.report_best(state, "python3 icalendar, from_ical and every property decoded");
    state.counters["bytes"] = static_cast<double>(calendar.text.size());
}
BENCHMARK(read_calendar_beside_icalendar)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void write_calendar_beside_icalendar(benchmark::State& state) {
    CalendarBeside calendar;
    bench::SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] { benchmark::DoNotOptimize(write_calendar(calendar.events, 1'767'323'045'000)); });
        sides.peer([&] { benchmark::DoNotOptimize(calendar.peer.ask("write")); });
    }
    sides.report_best(state, "python3 icalendar, to_ical");
}
BENCHMARK(write_calendar_beside_icalendar)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace zelvo::apps::agenda
