// The clipboard history's work on the listener thread and for its commands, since a command
// waits for one evaluation at most: judging a 64 KiB change that is captured (preview, counts,
// trim of a full history), and listing and searching a full history of 100 entries and 2 MiB
// (aim: each under 5 ms).
#include <string>

#include <benchmark/benchmark.h>

#include "apps/clipboard/clipboard_history.hpp"
#include "platform/sim/sim_clipboard.hpp"

namespace zelvo::apps::clipboard {
namespace {

constexpr std::size_t full_entries = 100;
constexpr std::size_t entry_bytes = 2'097'152 / full_entries;

// Words with accents and line breaks, as copied prose is.
std::string prose(std::size_t bytes, std::size_t seed) {
    const std::string words[] = {"ação ", "Olá ", "mundo\n", "transferência ", "clipboard ", "Zelvo\t"};
    std::string text;
    for (std::size_t at = seed; text.size() < bytes; ++at) text += words[at % std::size(words)];
    text.resize(bytes);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0U) == 0x80U) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0U) text.pop_back();
    return text;
}

ClipboardHistory full_history() {
    ClipboardHistory history;
    history.state = CollectingState::Collecting;
    for (std::size_t at = 0; at < full_entries; ++at) {
        history.entries.push_back(make_entry(history.next_id++, prose(entry_bytes, at) + std::to_string(at), 1, {}));
    }
    return history;
}

void evaluate_64k_change(benchmark::State& bench) {
    platform::SimClipboard clipboard;
    ClipboardHistory history = full_history();
    std::size_t round = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        clipboard.put({.text = prose(65'536 - 8, round) + std::to_string(round++ % 10'000'000)});
        bench.ResumeTiming();
        if (evaluate_change(history, clipboard, 2) != ChangeOutcome::Captured) {
            bench.SkipWithError("the change was not captured");
            break;
        }
    }
}
BENCHMARK(evaluate_64k_change)->Unit(benchmark::kMillisecond);

void list_full_history(benchmark::State& bench) {
    const ClipboardHistory history = full_history();
    for (auto _ : bench) benchmark::DoNotOptimize(search_entries(history, ""));
}
BENCHMARK(list_full_history)->Unit(benchmark::kMillisecond);

void search_full_history(benchmark::State& bench) {
    const ClipboardHistory history = full_history();
    for (auto _ : bench) benchmark::DoNotOptimize(search_entries(history, "  TRANSFERÊNCIA  "));
}
BENCHMARK(search_full_history)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::apps::clipboard
