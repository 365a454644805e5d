// Organise rules and folder watches: evaluating 5000 files against 64 rules, and a burst of
// 256 changed files carried from the change notification through the watch's thread to its
// events (the 300 ms gathering window included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/files/organise.hpp"
#include "apps/files/watcher.hpp"
#include "core/json_read.hpp"
#include "platform/linux/linux_environment.hpp"
#include "platform/sim/fake_folder_changes.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using namespace zelvo::apps::files;
using zelvo::app_work::LedgerWorkPort;

// Takes the condition as JSON text and passes it through json::read, so the benchmarks hold
// conditions in the type the rule code works with. The text must describe a readable condition,
// because value() is taken without a check.
OrganiseRule rule(std::uint64_t id, std::string_view condition, std::string destination) {
    return OrganiseRule{.id = id,
                        .name = "rule",
                        .condition = json::read<RuleCondition>(json::Value::parse(condition)).value(),
                        .destination_folder = std::move(destination),
                        .enabled = true};
}

// 63 rules that test names and extensions without matching, then one that matches every file.
std::vector<OrganiseRule> sixty_four_rules() {
    std::vector<OrganiseRule> rules;
    for (std::uint64_t i = 0; i < 63; ++i) {
        const std::string word = "Wörd" + std::to_string(i);
        // Even indexes test the name and odd ones the extension: rule 0 looks for "Wörd0", rule 1
        // for ".X1" or "y". The files are named like "Photo-Été-7.JPEG", so neither kind finds a
        // match.
        rules.push_back(
            i % 2 == 0
                ? rule(i, R"({"kind":"nameContains","text":")" + word + R"("})", word)
                : rule(i, R"({"kind":"extensionIs","extensions":[".X)" + std::to_string(i) + R"(","y"]})", word));
    }
    rules.push_back(rule(63, R"({"kind":"largerThan","bytes":0})", "All"));
    return rules;
}

void BM_EvaluateRules5000Files64Rules(benchmark::State& state) {
    std::vector<RuleItem> items;
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "Photo-Été-" + std::to_string(i) + ".JPEG";
        // Sizes run from 1 to 5000 bytes, so even the first file is larger than the 0 bytes of the
        // last rule.
        items.push_back(RuleItem{.path = fs::path("/home/user/Pictures") / name,
                                 .name = name,
                                 .bytes = static_cast<std::uint64_t>(i + 1),
                                 .modified_ms = 1'700'000'000'000 + i});
    }
    const std::vector<OrganiseRule> rules = sixty_four_rules();
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_rules(items, rules, "/home/user/Pictures"));
    // Counts files, not rule tests: the reported rate is files per second, each against the whole
    // set of rules.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_EvaluateRules5000Files64Rules)->Unit(benchmark::kMillisecond);

// A watched folder of 256 files on a facility the benchmark drives.
class BurstFixture {
public:
    // The process id in the folder name keeps two benchmark processes running at once out of each
    // other's files.
    BurstFixture() : root_(fs::temp_directory_path() / ("zelvo-bench-watch-" + std::to_string(::getpid()))) {
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "watched");
        for (int i = 0; i < 256; ++i) {
            const fs::path file = root_ / "watched" / ("file-" + std::to_string(i) + ".txt");
            std::ofstream(file) << "x";
            paths_.push_back(file);
        }
        // FilesState shares changes_ with the fixture, which is how burst() can deliver
        // notifications to the watch by hand.
        files_ = FilesState::create(root_ / "data", LedgerWorkPort::create(active_work::ActiveWorkLedger::create()),
                                    std::make_shared<platform::LinuxEnvironment>(), std::make_shared<MonotonicClock>(),
                                    platform::make_freedesktop_trash(), changes_);
        (void)files_->choose_roots(handles_, {root_ / "watched"});
        watch_id_ = files_->start_watcher(root_ / "watched", {rule(1, R"(["extensionIs",["txt"]])", "Texts")})
                        .value()
                        .watcher_id;
        // The watch is started before its status says it is running. Waiting here keeps its start
        // out of the timing and ensures that no burst is delivered before the watch is ready.
        while (!files_->watcher_status(watch_id_).value().running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Shutdown comes first, with up to five seconds, so that the watch's work ends before its
    // folders are removed. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~BurstFixture() {
        (void)files_->shutdown(std::chrono::seconds(5));
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    BurstFixture(const BurstFixture&) = delete;
    BurstFixture& operator=(const BurstFixture&) = delete;

    // Delivers the 256 names in notifications of 32 and waits for their 256 events.
    void burst() {
        // The target grows over the fixture's life because event ids carry on from one burst to
        // the next: the first burst waits for id 256, the second for 512. This relies on one event
        // for each delivered path.
        target_ += paths_.size();
        // Eight notifications of 32 paths each. The end iterator stays in range because 256 is a
        // multiple of 32; another file count would have to keep that.
        for (std::size_t at = 0; at < paths_.size(); at += 32)
            (void)changes_->deliver({.error = {},
                                     .paths = {paths_.begin() + static_cast<std::ptrdiff_t>(at),
                                               paths_.begin() + static_cast<std::ptrdiff_t>(at + 32)},
                                     .changes_lost = false});
        for (;;) {
            const auto list = files_->watcher_events(watch_id_).value();
            // The newest event is at the back, so its id alone tells whether the burst has
            // arrived. An empty list means that nothing has been recorded yet.
            if (!list.events.empty() && list.events.back().event_id >= target_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    fs::path root_;
    std::vector<fs::path> paths_;
    // Created by its initialiser, so it already exists when the constructor body hands it to
    // FilesState.
    std::shared_ptr<platform::FakeFolderChanges> changes_ = std::make_shared<platform::FakeFolderChanges>();
    apps::HandleStore handles_;
    std::shared_ptr<FilesState> files_;
    std::uint64_t watch_id_ = 0;
    std::uint64_t target_ = 0;
};

// The fixture is built outside the loop, so creating the files and starting the watch are not
// timed, and one watch serves all iterations.
void BM_BurstOf256ChangesToEvents(benchmark::State& state) {
    BurstFixture fixture;
    for (auto _ : state) fixture.burst();
    state.SetItemsProcessed(state.iterations() * 256);
}
// Real time is needed because the work runs on the watch's thread while this one mostly sleeps;
// its CPU time would show almost nothing of the wait.
BENCHMARK(BM_BurstOf256ChangesToEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
