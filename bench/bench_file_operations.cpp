// The files app's operations: previewing a copy of 5000 small files into a folder, and
// running that plan on the batch thread to its end, history entry included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "apps/files/previews.hpp"
#include "apps/shared/handles.hpp"
#include "apps/shared/plans.hpp"
#include "platform/linux/linux_environment.hpp"
#include "services/active_work/active_work.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::apps;
using namespace zelvo::apps::files;

constexpr int plan_items = 5000;

struct CopyBench {
    CopyBench() {
        std::filesystem::create_directories(sources);
        std::filesystem::create_directories(destination);
        for (int i = 0; i < plan_items; ++i) std::ofstream(sources / ("file-" + std::to_string(i) + ".txt")) << "small";
        files->lock().value()->roots = std::vector<std::filesystem::path>{root};
    }
    ~CopyBench() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // The handle store holds at most 4096 identifiers of an app, so the 5000 items repeat
    // tokens, as the preview allows.
    PreviewTransferRequest request() {
        PreviewTransferRequest made{.destination_token = token(destination, HandleKind::Folder), .revision = 1};
        std::vector<std::string> issued;
        for (int i = 0; i < plan_items; ++i) {
            if (issued.size() < 4000)
                issued.push_back(token(sources / ("file-" + std::to_string(i) + ".txt"), HandleKind::File));
            made.file_tokens.push_back(issued[static_cast<std::size_t>(i) % issued.size()]);
        }
        return made;
    }
    std::string token(const std::filesystem::path& target, HandleKind kind) {
        return handles.issue(AppId::Files, kind, target, handle_lifetime_ms).value();
    }

    std::filesystem::path root = std::filesystem::temp_directory_path() / ("zelvo-bench-ops-" + std::to_string(::getpid()));
    std::filesystem::path sources = root / "sources";
    std::filesystem::path destination = root / "copies";
    HandleStore handles;
    PlanStore plans;
    std::shared_ptr<FilesState> files =
        FilesState::create(root / "data", LedgerWorkPort::create(ActiveWorkLedger::create()),
                           std::make_shared<platform::LinuxEnvironment>());
};

void BM_PreviewCopyOf5000Files(benchmark::State& state) {
    CopyBench bench;
    const PreviewTransferRequest request = bench.request();
    for (auto _ : state) benchmark::DoNotOptimize(preview_transfer(bench.handles, bench.plans, *bench.files, request));
}
BENCHMARK(BM_PreviewCopyOf5000Files)->Unit(benchmark::kMillisecond);

// One plan item per file, each copied once per iteration into an emptied folder.
void BM_RunCopyOf5000Files(benchmark::State& state) {
    CopyBench bench;
    std::vector<PlanItem> items;
    for (int i = 1; i <= plan_items; ++i) {
        const std::string name = "file-" + std::to_string(i - 1) + ".txt";
        PlanItem item = PlanItem::create(static_cast<std::uint64_t>(i), PlanAction::Copy, bench.sources / name,
                                         bench.destination / name);
        item.destination_root = bench.destination;
        items.push_back(std::move(item));
    }
    const std::uint64_t plan_id = bench.plans.insert(AppId::Files, std::move(items)).value().id;
    (void)bench.files->remember_plan(plan_id, TransferPlan{});
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(bench.destination);
        std::filesystem::create_directories(bench.destination);
        state.ResumeTiming();
        const auto started = bench.files->start_operation(bench.plans, plan_id, 1, bench.destination / ".zelvo-temporario");
        if (!started) {
            state.SkipWithError(started.error().c_str());
            break;
        }
        while (bench.files->operation_status(started->operation_id).value().running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
BENCHMARK(BM_RunCopyOf5000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
