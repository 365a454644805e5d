// The files app's operations: previewing a copy of 5000 small files into a folder, and
// running that plan on the batch thread to its end, history entry included; then, beside the
// tools a user compares them with, a copy of 1 GiB in 1024 files (cp -r and a flush), a
// verified copy of 4000 files of 4 KiB (cp, a flush and sha256sum of both sides) and a move of
// 256 MiB from one file system to another (mv and a flush).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "apps/files/previews.hpp"
#include "apps/shared/plans.hpp"
#include "platform/linux/linux_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using namespace zelvo::apps;
using namespace zelvo::apps::files;
using zelvo::app_work::AppId;
using zelvo::app_work::LedgerWorkPort;
using zelvo::bench::quoted;
using zelvo::bench::run_command;
using zelvo::bench::SideBySide;

constexpr int plan_items = 5000;

// A files state whose base folders are `roots`, with the plan store its operations run from.
struct FilesBench {
    explicit FilesBench(std::vector<fs::path> bases) : roots(std::move(bases)) {
        for (const fs::path& root : roots) fs::create_directories(root);
        files->lock().value()->roots = roots;
    }
    ~FilesBench() {
        std::error_code ignored;
        for (const fs::path& root : roots) fs::remove_all(root, ignored);
        fs::remove_all(data, ignored);
    }
    FilesBench(const FilesBench&) = delete;
    FilesBench& operator=(const FilesBench&) = delete;

    // A plan of one item per file of `from`, each to the same name in `to`.
    std::uint64_t plan_for(const fs::path& from, const fs::path& to, TransferPlan kind) {
        std::vector<PlanItem> items;
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(from)) names.push_back(entry.path().filename());
        std::ranges::sort(names);
        for (const fs::path& name : names) {
            PlanItem item = PlanItem::create(items.size() + 1,
                                             kind.mode == TransferMode::Move ? PlanAction::Move : PlanAction::Copy,
                                             from / name, to / name);
            item.destination_root = to;
            items.push_back(std::move(item));
        }
        const std::uint64_t plan_id = plans.insert(AppId::Files, std::move(items)).value().id;
        (void)files->remember_plan(plans, plan_id, kind);
        return plan_id;
    }

    // Runs the plan as the run command does and waits for its end; every item must be done.
    void run(std::uint64_t plan_id, const fs::path& destination) {
        const auto started = files->start_operation(plans, plan_id, 1, destination);
        if (!started) throw std::runtime_error(started.error());
        for (;;) {
            const OperationStatus status = files->operation_status(started->operation_id).value();
            if (!status.running) {
                if (!status.report || status.failure) throw std::runtime_error("the run failed");
                for (const ItemOutcome& item : status.report->items)
                    if (item.outcome != OutcomeKind::Done) throw std::runtime_error("an item was not done");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<fs::path> roots;
    fs::path data = fs::temp_directory_path() / ("zelvo-bench-ops-data-" + std::to_string(::getpid()));
    HandleStore handles;
    PlanStore plans;
    std::shared_ptr<FilesState> files =
        FilesState::create(data, LedgerWorkPort::create(active_work::ActiveWorkLedger::create()),
                           std::make_shared<platform::LinuxEnvironment>());
};

fs::path bench_folder(const fs::path& parent, const std::string& name) {
    return parent / ("zelvo-bench-" + name + "-" + std::to_string(::getpid()));
}

// `count` files of `bytes` bytes each that no file system can pack away (random bytes).
void fill_folder(const fs::path& folder, int count, std::size_t bytes) {
    fs::create_directories(folder);
    std::mt19937_64 random(42);
    std::string content(bytes, '\0');
    for (int i = 0; i < count; ++i) {
        for (char& c : content) c = static_cast<char>(random());
        std::ofstream(folder / ("file-" + std::to_string(i) + ".bin"), std::ios::binary) << content;
    }
}

void empty_folder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// ---- the plan runner on its own ----

struct CopyBench : FilesBench {
    CopyBench() : FilesBench({bench_folder(fs::temp_directory_path(), "ops")}) {
        fs::create_directories(sources);
        fs::create_directories(destination);
        for (int i = 0; i < plan_items; ++i) std::ofstream(sources / ("file-" + std::to_string(i) + ".txt")) << "small";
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
    std::string token(const fs::path& target, HandleKind kind) {
        return handles.issue(AppId::Files, kind, target, handle_lifetime_ms).value();
    }

    fs::path sources = roots[0] / "sources";
    fs::path destination = roots[0] / "copies";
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
    const std::uint64_t plan_id = bench.plan_for(bench.sources, bench.destination, TransferPlan{});
    for (auto _ : state) {
        state.PauseTiming();
        empty_folder(bench.destination);
        state.ResumeTiming();
        bench.run(plan_id, bench.destination);
    }
}
BENCHMARK(BM_RunCopyOf5000Files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- beside the tools ----

// A copy within one file system: `count` files of `bytes` each, copied by a plan and by cp
// into emptied folders in turn, each side ending with its copies on the disk.
void copy_beside_cp(benchmark::State& state, int count, std::size_t bytes, bool verified) {
    FilesBench bench({bench_folder(fs::temp_directory_path(), "copy")});
    const fs::path sources = bench.roots[0] / "sources";
    const fs::path ours = bench.roots[0] / "ours";
    const fs::path theirs = bench.roots[0] / "theirs";
    fill_folder(sources, count, bytes);
    fs::create_directories(ours);
    // The run checks every copy against its source by content only across file systems;
    // the plan says so here for a copy within one.
    const std::uint64_t plan_id = bench.plan_for(sources, ours, TransferPlan{.cross_volume = verified});
    std::string peer =
        "cp -r " + quoted(sources.string()) + " " + quoted(theirs.string()) + " && sync -f " + quoted(theirs.string());
    if (verified)
        peer += " && sha256sum " + quoted(sources.string()) + "/* " + quoted(theirs.string()) + "/* > /dev/null";
    run_command("sync");
    SideBySide sides;
    for (auto _ : state) {
        state.PauseTiming();
        empty_folder(ours);
        fs::remove_all(theirs);
        run_command("sync");
        state.ResumeTiming();
        sides.ours([&] { bench.run(plan_id, ours); });
        sides.peer([&] { run_command(peer); });
    }
    sides.report_best(state, verified ? "cp -r, sync -f, sha256sum of both sides" : "cp -r, sync -f");
}

void BM_Copy1GiBIn1024FilesBesideCp(benchmark::State& state) { copy_beside_cp(state, 1024, 1 << 20, false); }
BENCHMARK(BM_Copy1GiBIn1024FilesBesideCp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VerifiedCopyOf4000SmallFilesBesideCpAndSha256sum(benchmark::State& state) {
    copy_beside_cp(state, 4000, 4096, true);
}
BENCHMARK(BM_VerifiedCopyOf4000SmallFilesBesideCpAndSha256sum)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// 256 MiB in 16 files from the memory file system to the disk, by a plan and by mv in turn,
// each side ending with its files on the disk; the files go back to the source between runs.
// Across file systems a move is no rename on either side: mv copies each file and unlinks it,
// and `sync -f` flushes the destination's file system, as the plan's one flush does; the plan
// also checks each copy's content against its source, which mv does not.
void BM_Move256MiBAcrossFileSystemsBesideMv(benchmark::State& state) {
    const fs::path shared_memory = "/dev/shm";
    FilesBench bench({bench_folder(shared_memory, "move-from"), bench_folder(fs::temp_directory_path(), "move-to")});
    const fs::path sources = bench.roots[0] / "sources";
    const fs::path originals = bench.roots[0] / "originals";
    const fs::path ours = bench.roots[1] / "ours";
    const fs::path theirs = bench.roots[1] / "theirs";
    fill_folder(originals, 16, 16 << 20);
    fs::create_directories(ours);
    fs::create_directories(theirs);
    const auto refill = [&] {
        fs::remove_all(sources);
        fs::copy(originals, sources);
    };
    refill();
    const std::uint64_t plan_id =
        bench.plan_for(sources, ours, TransferPlan{.mode = TransferMode::Move, .cross_volume = true});
    const std::string peer =
        "mv " + quoted(sources.string()) + "/* " + quoted(theirs.string()) + "/ && sync -f " + quoted(theirs.string());
    SideBySide sides;
    for (auto _ : state) {
        state.PauseTiming();
        empty_folder(ours);
        empty_folder(theirs);
        refill();
        run_command("sync");
        state.ResumeTiming();
        sides.ours([&] { bench.run(plan_id, ours); });
        state.PauseTiming();
        refill();
        state.ResumeTiming();
        sides.peer([&] { run_command(peer); });
    }
    sides.report_best(state, "mv across file systems, sync -f");
}
BENCHMARK(BM_Move256MiBAcrossFileSystemsBesideMv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
