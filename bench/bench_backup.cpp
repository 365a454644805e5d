// The version store's two reads: listing a plan of 50 versions (each manifest of 200 files and
// its verification record read whole; aim: under 100 ms) and searching a version of 200,000
// files (the manifest read whole and every path lower-cased; aim: under one second). Both go
// through the backup state as the commands do, on folders written once before timing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/version_store.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::backup {
namespace {

constexpr std::size_t listed_versions = 50;
constexpr std::size_t files_per_listed_version = 200;
constexpr std::size_t searched_files = 200'000;

class NoWork final : public app_work::AppWorkPort {
public:
    std::string describe() const override { return "NoWork"; }
    std::expected<app_work::WorkTicket, app_work::WorkError> begin(app_work::AppId, app_work::AppWorkKind) override {
        return std::unexpected(app_work::WorkError{});
    }
    std::expected<void, app_work::WorkError> finish(const app_work::WorkTicket&) override { return {}; }
    std::uint64_t open_count() const override { return 0; }
};

VersionManifest manifest_of(std::size_t version, std::size_t files) {
    VersionManifest manifest{.version_id = fmt::format("v{:06}", version),
                             .plan_id = "plano-1",
                             .created_at_ms = 1'760'000'000'000 + version,
                             .complete = true};
    manifest.entries.reserve(files);
    for (std::size_t i = 0; i < files; ++i)
        manifest.entries.push_back({.relative_path = fmt::format("Fotos/{}/Férias em Évora {}.jpg", 2000 + i % 25, i),
                                    .bytes = 3'000'000 + i,
                                    .sha256 = fmt::format("{:064x}", i * 2654435761u),
                                    .modified_ms = 1'700'000'000'000 + i});
    manifest.total_bytes = files * 3'000'000;
    return manifest;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A data folder with one saved plan and its destination, removed at the end.
struct PlanFolders {
    explicit PlanFolders(std::string_view name)
        : root(std::filesystem::temp_directory_path() / fmt::format("zelvo-bench-backup-{}-{}", name, getpid())) {
        std::filesystem::remove_all(root);
        const RecordStore store(root / "data", app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
        PlanRecord record{.plan = {.id = "plano-1", .name = "Fotos", .persistence = PlanPersistence::Saved},
                          .destination_root = (root / "destination").string()};
        if (!store.save_collection("plans", 0, {write_plan_record(record)}))
            throw std::runtime_error("plans not saved");
        versions = PlanRecord(record).resolve().versions_dir();
    }
    ~PlanFolders() { std::filesystem::remove_all(root); }
    void add(const VersionManifest& manifest) const {
        write_file(versions / manifest.version_id / "manifest.json", json::to_value(manifest).dump(2));
        write_file(versions / manifest.version_id / "verification.json",
                   R"({"level":"integrity_verified","checkedAtMs":1,"intact":true})");
    }
    std::unique_ptr<BackupState> state() const {
        return std::make_unique<BackupState>(root / "data", std::make_shared<NoWork>());
    }

    std::filesystem::path root;
    std::filesystem::path versions;
};

void list_fifty_versions(benchmark::State& state) {
    const PlanFolders folders("list");
    for (std::size_t version = 1; version <= listed_versions; ++version)
        folders.add(manifest_of(version, files_per_listed_version));
    const auto backup = folders.state();
    for (auto _ : state) {
        const auto views = list_versions(*backup, "plano-1");
        if (!views || views->size() != listed_versions || views->front().summary.unfinished)
            state.SkipWithError("the versions did not list");
        benchmark::DoNotOptimize(views);
    }
    state.counters["versions"] = static_cast<double>(listed_versions);
}
BENCHMARK(list_fifty_versions)->Unit(benchmark::kMillisecond);

void search_large_version(benchmark::State& state) {
    const PlanFolders folders("search");
    folders.add(manifest_of(1, searched_files));
    const auto backup = folders.state();
    for (auto _ : state) {
        const auto hits = search_version(*backup, "plano-1", "v000001", " ÉVORA 1999");
        if (!hits || hits->empty()) state.SkipWithError("the search found nothing");
        benchmark::DoNotOptimize(hits);
    }
    state.counters["files"] = static_cast<double>(searched_files);
}
BENCHMARK(search_large_version)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::apps::backup
