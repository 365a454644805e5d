// The files app's plan workers: a rename batch of 2000 items, inspecting a 20,000-entry
// archive, comparing folders of 50,000 names, and a verified copy beside sha256sum.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "apps/files/compare.hpp"
#include "apps/files/rename_engine.hpp"
#include "apps/files/transfer.hpp"
#include "apps/files/zip_archive.hpp"

namespace {

using namespace zelvo::apps::files;

// Gives the same folder for the same name throughout the process. The library may call a benchmark
// function several times to settle its iteration count, and the callers' checks for existing files
// then avoid preparing the data again.
std::filesystem::path scratch(const std::string& name) {
    const auto path = std::filesystem::temp_directory_path() / ("zelvo-bench-" + std::to_string(::getpid())) / name;
    std::filesystem::create_directories(path);
    return path;
}

void touch(const std::filesystem::path& path, std::size_t bytes = 0) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

void BM_RenameBatch2000(benchmark::State& state) {
    std::vector<RenameItem> items;
    ExistingNames existing;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "photo " + std::to_string(i) + ".jpg";
        // Each item's current name also goes into the set of existing names, as it would in a real
        // folder, so the batch is checked against 2000 taken names.
        items.push_back({std::nullopt, std::filesystem::path("/data/photos") / name, 0});
        existing.insert(name);
    }
    const std::vector<RenameRule> rules{RenameRule{ChangeCase{CaseStyle::Upper}}};
    for (auto _ : state) benchmark::DoNotOptimize(check_rename_batch(items, rules, existing));
}
BENCHMARK(BM_RenameBatch2000)->Unit(benchmark::kMillisecond);

void BM_InspectArchive20000(benchmark::State& state) {
    const auto folder = scratch("inspect");
    const auto archive = folder / "many.zip";
    if (!std::filesystem::exists(archive)) {
        int error = 0;
        // ZIP_TRUNCATE starts from an empty archive even if a file is already there.
        zip_t* writer = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (int i = 0; i < 20000; ++i) {
            const std::string name = "folder/entry-" + std::to_string(i) + ".txt";
            // The last argument of zip_source_buffer is 0, so libzip does not free the data. The
            // string literal outlives the archive, which matters because the data is read only
            // when the archive is closed.
            zip_file_add(writer, name.c_str(), zip_source_buffer(writer, "x", 1, 0), ZIP_FL_ENC_UTF_8);
        }
        // This call writes the archive to disk; until then the 20,000 entries are only pending.
        zip_close(writer);
    }
    for (auto _ : state) benchmark::DoNotOptimize(inspect_zip_archive(archive, folder, InspectionLimits{}, false));
}
BENCHMARK(BM_InspectArchive20000)->Unit(benchmark::kMillisecond);

void BM_Compare50000Names(benchmark::State& state) {
    const auto left = scratch("left");
    const auto right = scratch("right");
    // Only the left folder is tested, since both are filled in the same loop. The prefixes "a" and
    // "b" leave no name in common: 25,000 on each side make 50,000 distinct names.
    if (std::filesystem::is_empty(left))
        for (int i = 0; i < 25000; ++i) {
            touch(left / ("a" + std::to_string(i)));
            touch(right / ("b" + std::to_string(i)));
        }
    // Stays false, so each comparison runs without being asked to stop.
    const std::atomic<bool> stop{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(compare_folders(left, right, zelvo::apps::files::CompareMode::Quick, stop));
}
BENCHMARK(BM_Compare50000Names)->Unit(benchmark::kMillisecond);

// 67,108,864 bytes, shared by both benchmarks below so that their byte rates compare directly.
constexpr std::size_t copy_bytes = 64 * 1024 * 1024;

// One verified copy of a 64 MiB file: copy, size check and both digests.
void BM_VerifiedCopy(benchmark::State& state) {
    const auto folder = scratch("copy");
    const auto source = folder / "source.bin";
    if (!std::filesystem::exists(source)) touch(source, copy_bytes);
    TransferWorker worker({folder}, zelvo::apps::files::TransferMode::Copy, true,
                          zelvo::apps::files::ConflictPolicy::Skip);
    const auto item = zelvo::apps::PlanItem::create(1, zelvo::apps::PlanAction::Copy, source, folder / "target.bin");
    // Stage has to come before verify, which checks the temporary file that stage has just
    // written. Both use the same item and the same temporary path in each iteration.
    for (auto _ : state) {
        benchmark::DoNotOptimize(worker.stage(item, folder / "temp.bin"));
        benchmark::DoNotOptimize(worker.verify(item, folder / "temp.bin"));
    }
    // Counts the file's size once per iteration, although copying and verifying pass over the data
    // more than once; the rate is therefore that of finished copies.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copy_bytes));
}
BENCHMARK(BM_VerifiedCopy)->Unit(benchmark::kMillisecond);

// sha256sum of the same file, for scale: the verified copy reads it twice and writes it once.
void BM_Sha256sumOfTheSameFile(benchmark::State& state) {
    // Uses the same scratch folder as the verified copy, so whichever benchmark runs first creates
    // the file and either can run alone.
    const auto source = scratch("copy") / "source.bin";
    if (!std::filesystem::exists(source)) touch(source, copy_bytes);
    const std::string command = "sha256sum " + source.string() + " > /dev/null";
    // The time includes starting a shell and the tool, which is small beside hashing 64 MiB.
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copy_bytes));
}
BENCHMARK(BM_Sha256sumOfTheSameFile)->Unit(benchmark::kMillisecond);

}  // namespace
