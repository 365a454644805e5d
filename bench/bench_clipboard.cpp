// The clipboard history's work on the listener thread and for its commands, since a command
// waits for one evaluation at most: judging a 64 KiB change that is captured (preview, counts,
// trim of a full history), and listing and searching a full history of 100 entries and 2 MiB
// (aim: each under 5 ms). The snippets' view over the full 2000 snippets read from the store,
// and the filling of a 64 KiB body holding 32 fields (aim: each under 20 ms).
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/clipboard/clipboard_history.hpp"
#include "apps/clipboard/clipboard_snippets.hpp"
#include "apps/clipboard/clipboard_state.hpp"
#include "apps/shared/record_json.hpp"
#include "platform/sim/sim_clipboard.hpp"

namespace zelvo::apps::clipboard {
namespace {

constexpr std::size_t full_entries = 100;
// Integer division: 2,097,152 / 100 gives 20,971 bytes for each entry.
constexpr std::size_t entry_bytes = 2'097'152 / full_entries;

// Words with accents and line breaks, as copied prose is.
std::string prose(std::size_t bytes, std::size_t seed) {
    // The seed picks the first word and the list wraps after six, so seeds 0 and 6 give the same
    // text. Callers that need distinct texts must add something of their own.
    const std::string words[] = {"ação ", "Olá ", "mundo\n", "transferência ", "clipboard ", "Zelvo\t"};
    std::string text;
    for (std::size_t at = seed; text.size() < bytes; ++at) text += words[at % std::size(words)];
    // The cut counts bytes and may split an accented letter, which takes two bytes here. The next
    // loop drops trailing continuation bytes.
    text.resize(bytes);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0U) == 0x80U) text.pop_back();
    // Drops the lead byte left without its continuation, so the text stays valid UTF-8. A whole
    // accented letter at the end goes too: the result can be up to two bytes shorter than asked,
    // never longer.
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0U) text.pop_back();
    return text;
}

ClipboardHistory full_history() {
    ClipboardHistory history;
    history.state = CollectingState::Collecting;
    for (std::size_t at = 0; at < full_entries; ++at) {
        // The number at the end keeps entries distinct where prose repeats, as for 0 and 6. Taking
        // ids from next_id leaves it past all those in use.
        history.entries.push_back(make_entry(history.next_id++, prose(entry_bytes, at) + std::to_string(at), 1, {}));
    }
    return history;
}

void evaluate_64k_change(benchmark::State& bench) {
    platform::SimClipboard clipboard;
    // Built once and kept across the rounds, so each capture meets the history the previous one
    // left, already full.
    ClipboardHistory history = full_history();
    std::size_t round = 0;
    for (auto _ : bench) {
        // Making the text and putting it on the clipboard is not part of the measured work.
        bench.PauseTiming();
        // The number has at most seven digits (9,999,999), so the text stays below 65,536 bytes:
        // 65,528 + 7 = 65,535. It also makes each round's text differ from the one before.
        clipboard.put({.text = prose(65'536 - 8, round) + std::to_string(round++ % 10'000'000)});
        bench.ResumeTiming();
        // A change that is turned away could cost far less than a captured one, so such a round
        // ends the benchmark with an error instead of a good time.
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
    // The entries hold this word in lower case with a single space after it, so the query can
    // match only once it is trimmed and its case folded, the accented letter included.
    for (auto _ : bench) benchmark::DoNotOptimize(search_entries(history, "  TRANSFERÊNCIA  "));
}
BENCHMARK(search_full_history)->Unit(benchmark::kMillisecond);

void view_full_snippets(benchmark::State& bench) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelvo-bench-clipboard";
    // The folder name is fixed, so files left by an interrupted run would otherwise be read as
    // part of this one.
    std::filesystem::remove_all(folder);
    {
        // The inner block destroys the state before its folder is removed below. The clock always
        // answers 1.
        ClipboardState state(folder, nullptr, platform::clipboard_ports(nullptr), [] { return std::int64_t{1}; });
        std::vector<json::Value> snippets;
        for (std::uint64_t id = 1; id <= max_snippets; ++id)
            snippets.push_back(to_record_value(Snippet{.id = id,
                                                       .folder_id = 1,
                                                       .title = "Resposta " + std::to_string(id),
                                                       .body = prose(400, id) + " {{nome}} {{data}}",
                                                       .tags = {"trabalho", "email"}}));
        if (!state.store().save_collection("snippets", 0, std::move(snippets)) ||
            !state.save_folder({.id = 0, .name = "Trabalho"})) {
            bench.SkipWithError("the snippets were not saved");
            return;
        }
        for (auto _ : bench) {
            const auto view = state.snippets();
            // A view with fewer snippets would be cheaper to build, so the count is checked in
            // every round.
            if (!view || view->snippets.size() != max_snippets) {
                bench.SkipWithError("the view failed");
                break;
            }
            benchmark::DoNotOptimize(view);
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(view_full_snippets)->Unit(benchmark::kMillisecond);

void fill_64k_body_with_32_fields(benchmark::State& bench) {
    Snippet snippet{.id = 1, .title = "t", .body = ""};
    std::map<std::string, std::string> values;
    // A piece is at most 194 bytes: 180 of prose and 14 for a field such as {{ campo 30 }}. The
    // last one starts below the limit less 600, so it and the closing field still fit.
    for (std::size_t at = 0; snippet.body.size() < max_body_bytes - 600; ++at) {
        // The remainder gives 31 names, campo 0 to campo 30, used again and again through the
        // body; data_hora below makes the 32nd.
        const std::string name = "campo " + std::to_string(at % 31);
        snippet.body += prose(180, at) + "{{ " + name + " }}";
        values[name] = "valor de " + name;
    }
    snippet.body += "{{data_hora}}";
    // Counts distinct names, not occurrences. If the limit or the names above change, this stops
    // the run before a different load is timed.
    if (parse_placeholders(snippet.body).size() != max_placeholders) {
        bench.SkipWithError("not 32 placeholders");
        return;
    }
    for (auto _ : bench) {
        const FillOutcome outcome = fill_placeholders(snippet, values, 1'772'701'620'000);
        // No value is given for data_hora, so a ready outcome also shows that the fill can do
        // without one for it.
        if (!std::holds_alternative<FillReady>(outcome)) {
            bench.SkipWithError("the fill was not ready");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(fill_64k_body_with_32_fields)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::apps::clipboard
