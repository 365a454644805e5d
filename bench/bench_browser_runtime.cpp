// The browser's snapshot is rebuilt and sent to the pages after every report of the engine,
// so a full one (24 tabs, 8 notices, 500 downloads) must take well under a millisecond; and
// every completed navigation writes the whole history (10,000 visits), which must stay well
// inside the 2000 ms the session file is held back for. The download list's answer (500
// records) is also written on the main thread, under a millisecond too.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "core/json_write.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "platform/sim/sim_browser_surface.hpp"

namespace {

namespace fs = std::filesystem;
namespace browser = zelvo::browser;
namespace event = zelvo::platform::browser_event;

// A runtime on the scripted engine over a data folder of its own, removed at the end.
class Browser {
public:
    Browser() : folder_(fs::temp_directory_path() / fmt::format("zelvo-bench-browser-{}", ::getpid())) {
        fs::remove_all(folder_);
        store_ = std::make_shared<browser::BrowserStore>(folder_, clock_);
    }
    ~Browser() {
        runtime_.reset();
        fs::remove_all(folder_);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    [[nodiscard]] browser::BrowserStore& store() { return *store_; }
    browser::BrowserRuntime& start() {
        runtime_ = std::make_shared<browser::BrowserRuntime>(browser::BrowserRuntimeParts{
            .surface = std::make_shared<zelvo::platform::SimBrowserSurface>(),
            .sink = nullptr,
            .clock = clock_,
            .store = store_,
            .system_downloads = std::nullopt,
            .id_seed = 7,
        });
        return *runtime_;
    }

private:
    fs::path folder_;
    std::shared_ptr<zelvo::ManualClock> clock_ = std::make_shared<zelvo::ManualClock>(1'700'000'000'000);
    std::shared_ptr<browser::BrowserStore> store_;
    std::shared_ptr<browser::BrowserRuntime> runtime_;
};

std::vector<browser::DownloadRecord> finished_downloads(std::size_t count) {
    std::vector<browser::DownloadRecord> downloads;
    for (std::size_t i = 0; i < count; ++i)
        downloads.push_back({.id = browser::DownloadId::made(fmt::format("dl-{:016x}", i)),
                             .file_name = fmt::format("relatório-{}.pdf", i),
                             .source_host = "example.com",
                             .state = browser::DownloadState::Completed,
                             .total_bytes = 1 << 20,
                             .received_bytes = 1 << 20,
                             .started_at_unix_ms = 1'700'000'000'000,
                             .completed_at_unix_ms = 1'700'000'001'000});
    return downloads;
}

std::vector<browser::HistoryEntry> visits(std::size_t count) {
    std::vector<browser::HistoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({browser::HistoryId::made(fmt::format("hs-{:016x}", i)),
                           fmt::format("Página de exemplo número {}", i),
                           fmt::format("https://www.example.com/p/{}", i), fmt::format("www.example.com/p/{}", i),
                           1'700'000'000'000 - static_cast<std::int64_t>(i)});
    return entries;
}

void full_snapshot(benchmark::State& state) {
    Browser bench;
    (void)bench.store().save_downloads({finished_downloads(500), 1});
    browser::BrowserRuntime& runtime = bench.start();
    (void)runtime.set_viewport({0, 0, 1280, 720});
    (void)runtime.activate_workspace();
    while (runtime.snapshot()->tabs.size() < browser::max_open_tabs)
        (void)runtime.create_tab(browser::TabProfile::Normal);
    const auto tabs = runtime.snapshot()->tabs;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        (void)runtime.load_address(tabs[i].id, *browser::parse_url(fmt::format("https://site{}.example/", i)));
        (void)runtime.apply_event(event::TitleChanged{tabs[i].id.text(), fmt::format("Separador {}", i)});
        if (i < 8)
            (void)runtime.apply_event(
                event::PermissionDenied{tabs[i].id.text(), zelvo::platform::PermissionKind::Notifications});
    }
    for (auto _ : state) {
        auto snapshot = runtime.snapshot();
        benchmark::DoNotOptimize(zelvo::json::write_compact(zelvo::json::to_value(*snapshot)));
    }
}
BENCHMARK(full_snapshot)->Unit(benchmark::kMicrosecond);

// The download list's command answer: 500 records copied and written, on the main thread.
void list_downloads(benchmark::State& state) {
    Browser bench;
    (void)bench.store().save_downloads({finished_downloads(500), 1});
    browser::BrowserRuntime& runtime = bench.start();
    for (auto _ : state) {
        auto downloads = runtime.downloads();
        benchmark::DoNotOptimize(zelvo::json::write_compact(zelvo::json::to_value(*downloads)));
    }
}
BENCHMARK(list_downloads)->Unit(benchmark::kMicrosecond);

// One completed navigation of a normal tab: the visit recorded and the history file written.
void navigation_with_full_history(benchmark::State& state) {
    Browser bench;
    (void)bench.store().save_history({visits(10000), 1});
    browser::BrowserRuntime& runtime = bench.start();
    const browser::TabId tab = runtime.activate_workspace()->tabs.at(0).id;
    (void)runtime.load_address(tab, *browser::parse_url("https://www.example.com/"));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const auto done = runtime.apply_event(
            event::NavigationCompleted{tab.text(), flip ? "https://a.example/" : "https://b.example/", true});
        if (!done) state.SkipWithError("the visit was not written");
    }
}
BENCHMARK(navigation_with_full_history)->Unit(benchmark::kMillisecond);

}  // namespace
