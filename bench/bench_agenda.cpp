// The agenda's two hot paths: reading the "events" collection (every open of the agenda reads
// all of it; aim: 20,000 appointments in under 100 ms) and writing the view of a window
// (aim: 1000 occurrences in under 10 ms). The appointments are of the sizes people make:
// every fourth repeats with reminders, exceptions and an override, every other one has a
// place and notes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_records.hpp"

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

}  // namespace
}  // namespace zelvo::apps::agenda
