// The version store's two reads: listing a plan of 50 versions (each manifest of 200 files and
// its verification record read whole; aim: under 100 ms) and searching a version of 200,000
// files (the manifest read whole and every path lower-cased; aim: under one second). Both go
// through the backup state as the commands do, on folders written once before timing.
//
// A schedule tick over 32 plans of 8 times each, last attempted 40 days ago: the first tick after
// a start counts every plan's missed times over today and the 31 days before under the state
// lock (aim: under 10 ms, so the lock is held briefly). Its policy asks, so no copy runs.
//
// The copy and its proof: a version of 256 MiB in 64 files written, then verified, each
// beside `sha256sum` of the same files (aim: at least 0.8 of its throughput); and one copy of
// a 1 GiB file, whose peak resident size must stay where it was before (files are streamed).
//
// A restore from a version whose manifest lists 200,000 entries: the preview of the most files
// one plan holds, spread over the whole manifest (aim: per-item lookups stay near linear, the
// preview well under a few seconds), and the run of that plan, each file read, hashed, copied
// and hashed again (aim: near the disk's copy rate, measured beside `cp` of the same files).
//
// A whole version of 10,000 files, 1 GiB, restored in one plan (every file copied, the copy
// read back and hashed, then put in place and made durable), beside `rsync -a` of the same
// stored files followed by `sync` (aim: at most 1.3 times its time, best of 3 each).
//
// A copy run of 10,000 files, 1 GiB, flushed, beside `rsync -a` of the same source and `sync`
// (aim: at most 1.3 times its time, best of 3 each).
//
// The portable archive: export and import of the 256 MiB version (aim: at least half the
// throughput of sealing the same bytes in 1 MiB chunks with the core's AES-256-GCM alone,
// measured here too), and the key derivation at the writer's costs (aim: about a second). The
// export also goes beside `tar -c` of the same version folder piped into `age -r` (a recipient's
// key, as age asks a passphrase of a terminal only: so the peer derives no key from one, while
// ours pays its passphrase's derivation in every run), neither side flushing its file.
//
// A doctored data snapshot of 72 MiB (one collection of millions of tiny records) previewed:
// the peak resident size after its reading may grow by little more than the file's bytes,
// since it is refused before it is parsed (run it alone: the peak is the process's).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "apps/backup/archive_export.hpp"
#include "apps/backup/archive_import.hpp"
#include "apps/backup/backup_state.hpp"
#include "apps/backup/data_snapshot.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_store.hpp"
#include "apps/backup/version_writer.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "side_by_side.hpp"

namespace zelvo::apps::backup {
namespace {

constexpr std::size_t listed_versions = 50;
constexpr std::size_t files_per_listed_version = 200;
constexpr std::size_t searched_files = 200'000;

// Grants every ticket: the benchmarks run alone.
class OpenWork final : public app_work::AppWorkPort {
public:
    std::string describe() const override { return "OpenWork"; }
    std::expected<app_work::WorkTicket, app_work::WorkError> begin(app_work::AppId app,
                                                                   app_work::AppWorkKind kind) override {
        return app_work::WorkTicket{.id = ++begun_, .app = app, .kind = kind};
    }
    std::expected<void, app_work::WorkError> finish(const app_work::WorkTicket&) override { return {}; }
    std::uint64_t open_count() const override { return 0; }

private:
    std::uint64_t begun_ = 0;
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
        return std::make_unique<BackupState>(root / "data", std::make_shared<OpenWork>());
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

void schedule_tick_over_full_plans(benchmark::State& state) {
    constexpr std::size_t plans = 32;
    const PlanFolders folders("tick");
    const auto backup = folders.state();
    {
        auto runs = backup->lock_runs();
        if (!runs || !backup->ensure_plans_loaded(**runs)) throw std::runtime_error("plans not loaded");
        const std::uint64_t long_ago = backup->clock().now_ms() - 40 * day_ms;
        for (std::size_t plan = 0; plan < plans; ++plan) {
            PlanRecord record{.plan = {.id = fmt::format("plano-{:02}", plan), .persistence = PlanPersistence::OneOff},
                              .schedule = {.enabled = true, .daily_minutes = {0, 180, 360, 540, 720, 900, 1080, 1260}},
                              .last_attempt_ms = long_ago};
            (*runs)->plans.emplace(record.plan.id, std::move(record));
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        backup->lock_runs().value()->last_tick_ms.reset();
        state.ResumeTiming();
        const auto runs = backup->run_schedule_tick();
        if (!runs || runs->size() != plans || runs->front().missed_count < 31 * 8)
            state.SkipWithError("the tick did not count the missed times");
        benchmark::DoNotOptimize(runs);
    }
    state.counters["plans"] = static_cast<double>(plans);
}
BENCHMARK(schedule_tick_over_full_plans)->Unit(benchmark::kMillisecond);

constexpr std::size_t copied_files = 64;
constexpr std::uint64_t copied_file_bytes = 4ULL * 1024 * 1024;
constexpr std::uint64_t large_file_bytes = 1024ULL * 1024 * 1024;

// A plan of one source folder into a destination, under a folder removed at the end.
struct CopyFolders {
    explicit CopyFolders(std::string_view name)
        : root(std::filesystem::temp_directory_path() / fmt::format("zelvo-bench-backup-{}-{}", name, getpid())) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "source");
        plan = ResolvedPlan{.plan = {.id = "plano-1", .source_labels = {"fonte"}, .destination_label = "destino"},
                            .source_roots = {root / "source"},
                            .destination_root = root / "destination"};
    }
    ~CopyFolders() { std::filesystem::remove_all(root); }
    // Files of bytes that do not repeat, so no layer can shortcut them.
    void fill(std::size_t files, std::uint64_t bytes) const { fill_folder(root / "source", files, bytes, 0); }
    // As many folders of as many such files, below the source.
    void fill_folders(std::size_t count, std::size_t files, std::uint64_t bytes) const {
        for (std::size_t folder = 0; folder < count; ++folder) {
            const std::filesystem::path below = root / "source" / fmt::format("p{:02}", folder);
            std::filesystem::create_directories(below);
            fill_folder(below, files, bytes, folder + 1);
        }
    }
    static void fill_folder(const std::filesystem::path& folder, std::size_t files, std::uint64_t bytes,
                            std::uint64_t folder_seed) {
        std::string block(1024 * 1024, '\0');
        std::uint64_t seed = 0x9E3779B97F4A7C15ULL ^ (folder_seed << 32);
        for (std::size_t file = 0; file < files; ++file) {
            std::ofstream out(folder / fmt::format("f{:03}.bin", file), std::ios::binary);
            for (std::uint64_t written = 0; written < bytes; written += block.size()) {
                for (char& c : block) {
                    seed ^= seed << 13;
                    seed ^= seed >> 7;
                    seed ^= seed << 17;
                    c = static_cast<char>(seed);
                }
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - written)));
            }
        }
    }
    std::expected<CopyReport, BackupError> copy() const {
        return write_version(plan, RealEnvironment(), std::make_shared<std::atomic<bool>>(false), 1);
    }
    void remove_versions() const { std::filesystem::remove_all(plan.versions_dir()); }

    std::filesystem::path root;
    ResolvedPlan plan;
};

void copy_version(benchmark::State& state) {
    const CopyFolders folders("copy");
    folders.fill(copied_files, copied_file_bytes);
    for (auto _ : state) {
        const auto report = folders.copy();
        if (!report || !report->complete) state.SkipWithError("the version was not copied");
        state.PauseTiming();
        folders.remove_versions();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(copy_version)->Unit(benchmark::kMillisecond)->UseRealTime();

void verify_version_integrity(benchmark::State& state) {
    const CopyFolders folders("verify");
    folders.fill(copied_files, copied_file_bytes);
    if (!folders.copy()) state.SkipWithError("the version was not copied");
    for (auto _ : state) {
        const auto report = check_version_integrity(folders.plan.versions_dir() / "v000001", 1);
        if (!report || !report->intact) state.SkipWithError("the version did not verify");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(verify_version_integrity)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the system's sha256sum over the same files.
void sha256sum_of_the_files(benchmark::State& state) {
    const CopyFolders folders("sha256sum");
    folders.fill(copied_files, copied_file_bytes);
    const std::string command = fmt::format("/usr/bin/sha256sum {}/source/* > /dev/null", folders.root.string());
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(sha256sum_of_the_files)->Unit(benchmark::kMillisecond)->UseRealTime();

double peak_resident_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One file of 1 GiB (sparse: its zeros cost no disk to make); the peak resident size before and
// after its copy.
void copy_one_gib_file(benchmark::State& state) {
    const CopyFolders folders("large");
    {
        std::ofstream(folders.root / "source" / "grande.bin").close();
        std::filesystem::resize_file(folders.root / "source" / "grande.bin", large_file_bytes);
    }
    const double before = peak_resident_mib();
    for (auto _ : state) {
        const auto report = folders.copy();
        if (!report || !report->complete) state.SkipWithError("the file was not copied");
    }
    state.counters["peak_rss_before_MiB"] = before;
    state.counters["peak_rss_after_MiB"] = peak_resident_mib();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_file_bytes));
}
BENCHMARK(copy_one_gib_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

constexpr std::size_t restore_manifest_entries = 200'000;
constexpr std::uint64_t restored_file_bytes = 16 * 1024;

// A version of 200,000 listed entries of which every 40th (as many as one plan holds) is
// stored with its true size and digest; the others are never asked for.
struct RestoreFolders : PlanFolders {
    RestoreFolders() : PlanFolders("restore") {
        VersionManifest manifest = manifest_of(1, restore_manifest_entries);
        const std::size_t stride = restore_manifest_entries / max_plan_items;
        std::vector<std::uint8_t> content(restored_file_bytes);
        for (std::size_t i = 0; i < restore_manifest_entries; i += stride) {
            ManifestEntry& entry = manifest.entries[i];
            for (std::size_t b = 0; b < content.size(); ++b) content[b] = static_cast<std::uint8_t>((i * 31 + b) % 251);
            entry.bytes = content.size();
            entry.sha256 = hex_lower(crypto::sha256(content));
            write_file(versions / "v000001" / "files" / entry.relative_path,
                       std::string(content.begin(), content.end()));
            wanted.push_back(entry.relative_path);
        }
        add(manifest);
    }
    std::filesystem::path stored() const { return versions / "v000001" / "files"; }
    std::vector<std::string> wanted;
};

// A new restore folder picked for each preview, so the default policy accepts it.
std::expected<Plan, BackupError> preview_into(BackupState& backup, const RestoreFolders& folders,
                                              const std::filesystem::path& target) {
    std::filesystem::remove_all(target);
    if (!backup.set_picked_restore_destination(target)) throw std::runtime_error("restore folder not picked");
    return backup.plan_restore("plano-1", "v000001", folders.wanted, ConflictPolicy::NewFolderOnly);
}

void preview_restore_from_large_manifest(benchmark::State& state) {
    const RestoreFolders folders;
    const auto backup = folders.state();
    for (auto _ : state) {
        const auto plan = preview_into(*backup, folders, folders.root / "recuperado");
        if (!plan || plan->items.size() != max_plan_items) state.SkipWithError("the preview was refused");
    }
    state.counters["entries"] = static_cast<double>(restore_manifest_entries);
    state.counters["items"] = static_cast<double>(max_plan_items);
}
BENCHMARK(preview_restore_from_large_manifest)->Unit(benchmark::kMillisecond);

void run_restore_from_large_manifest(benchmark::State& state) {
    const RestoreFolders folders;
    const auto backup = folders.state();
    for (auto _ : state) {
        state.PauseTiming();
        const auto plan = preview_into(*backup, folders, folders.root / "recuperado");
        state.ResumeTiming();
        if (!plan) {
            state.SkipWithError("the preview was refused");
            break;
        }
        const auto report =
            backup->run_restore("plano-1", "v000001", plan->id, plan->revision, ConflictPolicy::NewFolderOnly);
        if (!report || std::ranges::count(report->items, OutcomeKind::Done, &ItemOutcome::outcome) !=
                           static_cast<std::ptrdiff_t>(max_plan_items))
            state.SkipWithError("the restore did not finish");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * max_plan_items * restored_file_bytes));
}
BENCHMARK(run_restore_from_large_manifest)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t whole_version_files = 10'000;
constexpr std::uint64_t whole_version_file_bytes = 1024ULL * 1024 * 1024 / whole_version_files;

// A version of one source whose 10,000 files (a hundred folders of a hundred) are all stored.
struct WholeVersionFolders : PlanFolders {
    WholeVersionFolders() : PlanFolders("whole") {
        VersionManifest manifest{.version_id = "v000001", .plan_id = "plano-1", .created_at_ms = 1, .complete = true};
        std::string content(whole_version_file_bytes, '\0');
        std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
        for (std::size_t i = 0; i < whole_version_files; ++i) {
            for (char& c : content) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                c = static_cast<char>(seed);
            }
            const std::string path = fmt::format("00-fonte/p{:02}/f{:04}.bin", i / 100, i);
            write_file(versions / "v000001" / "files" / path, content);
            manifest.entries.push_back({.relative_path = path,
                                        .bytes = content.size(),
                                        .sha256 = hex_lower(crypto::sha256(std::span(
                                            reinterpret_cast<const std::uint8_t*>(content.data()), content.size())))});
            manifest.total_bytes += content.size();
        }
        add(manifest);
    }
    std::filesystem::path stored() const { return versions / "v000001" / "files"; }
};

void restore_whole_version_beside_rsync(benchmark::State& state) {
    const WholeVersionFolders folders;
    const auto backup = folders.state();
    const std::filesystem::path restored = folders.root / "recuperado";
    const std::filesystem::path copied = folders.root / "copiado";
    bench::SideBySide sides;
    for (auto _ : state) {
        std::filesystem::remove_all(restored);
        std::filesystem::remove_all(copied);
        bench::run_command("sync");
        if (!backup->set_picked_restore_destination(restored)) throw std::runtime_error("restore folder not picked");
        sides.ours([&] {
            const auto plan = backup->plan_restore("plano-1", "v000001", {}, ConflictPolicy::NewFolderOnly);
            const auto report = plan ? backup->run_restore("plano-1", "v000001", plan->id, plan->revision,
                                                           ConflictPolicy::NewFolderOnly)
                                     : std::unexpected(plan.error());
            if (!report || std::ranges::count(report->items, OutcomeKind::Done, &ItemOutcome::outcome) !=
                               static_cast<std::ptrdiff_t>(whole_version_files))
                state.SkipWithError("the restore did not finish");
        });
        bench::run_command("sync");
        sides.peer([&] {
            bench::run_command("rsync -a " + bench::quoted(folders.stored().string() + "/") + " " +
                               bench::quoted(copied.string()) + " && sync");
        });
    }
    sides.report_best(state, "rsync -a + sync");
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * whole_version_files * whole_version_file_bytes));
}
BENCHMARK(restore_whole_version_beside_rsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A copy run of one source of 10,000 files (a hundred folders of a hundred), 1 GiB, flushed,
// beside `rsync -a` of the same source followed by `sync` (aim: at most 1.3 times its time).
void copy_run_of_ten_thousand_files_beside_rsync(benchmark::State& state) {
    const CopyFolders folders("copy-run");
    folders.fill_folders(whole_version_files / 100, 100, whole_version_file_bytes);
    const std::filesystem::path copied = folders.root / "copiado";
    bench::SideBySide sides;
    for (auto _ : state) {
        folders.remove_versions();
        std::filesystem::remove_all(copied);
        bench::run_command("sync");
        sides.ours([&] {
            const auto report = folders.copy();
            if (!report || !report->complete || report->copied != whole_version_files)
                state.SkipWithError("the version was not copied");
        });
        bench::run_command("sync");
        sides.peer([&] {
            bench::run_command("rsync -a " + bench::quoted((folders.root / "source").string() + "/") + " " +
                               bench::quoted(copied.string()) + " && sync");
        });
    }
    sides.report_best(state, "rsync -a + sync");
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * whole_version_files * whole_version_file_bytes));
}
BENCHMARK(copy_run_of_ten_thousand_files_beside_rsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The yardstick: the system's cp of the same stored files.
void cp_of_the_restored_files(benchmark::State& state) {
    const RestoreFolders folders;
    const std::filesystem::path target = folders.root / "copiado";
    const std::string command = fmt::format("/bin/cp -r {} {}", folders.stored().string(), target.string());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * max_plan_items * restored_file_bytes));
}
BENCHMARK(cp_of_the_restored_files)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::string_view archive_passphrase = "uma palavra-passe comprida";

void export_archive_of_version(benchmark::State& state) {
    const CopyFolders folders("export");
    folders.fill(copied_files, copied_file_bytes);
    if (!folders.copy()) state.SkipWithError("the version was not copied");
    const std::filesystem::path archive = folders.root / "v000001.zelvoarq";
    for (auto _ : state) {
        const auto report =
            export_portable_archive(folders.plan.versions_dir() / "v000001", archive, archive_passphrase, 0);
        if (!report) state.SkipWithError("the archive was not written");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(export_archive_of_version)->Unit(benchmark::kMillisecond)->UseRealTime();

void export_archive_beside_tar_and_age(benchmark::State& state) {
    const CopyFolders folders("export-age");
    folders.fill(copied_files, copied_file_bytes);
    if (!folders.copy()) throw std::runtime_error("the version was not copied");
    const std::filesystem::path version = folders.plan.versions_dir() / "v000001";
    const std::filesystem::path archive = folders.root / "v000001.zelvoarq";
    const std::filesystem::path sealed = folders.root / "v000001.tar.age";
    const std::string key = bench::quoted((folders.root / "age.key").string());
    const std::string recipient = bench::quoted((folders.root / "age.recipient").string());
    bench::run_command("age-keygen -o " + key + " 2> /dev/null && age-keygen -y " + key + " > " + recipient);
    const std::string peer = "tar -cf - -C " + bench::quoted(version.string()) + " . | age -R " + recipient + " -o " +
                             bench::quoted(sealed.string());
    bench::SideBySide sides;
    for (auto _ : state) {
        std::filesystem::remove(archive);
        std::filesystem::remove(sealed);
        sides.ours([&] {
            if (!export_portable_archive(version, archive, archive_passphrase, 0))
                throw std::runtime_error("the archive was not written");
        });
        sides.peer([&] { bench::run_command(peer); });
    }
    sides.report_best(state, "tar -c | age -r");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(export_archive_beside_tar_and_age)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void import_archive_of_version(benchmark::State& state) {
    const CopyFolders folders("import");
    folders.fill(copied_files, copied_file_bytes);
    const std::filesystem::path archive = folders.root / "v000001.zelvoarq";
    if (!folders.copy() ||
        !export_portable_archive(folders.plan.versions_dir() / "v000001", archive, archive_passphrase, 0))
        state.SkipWithError("the archive was not written");
    const std::filesystem::path target = folders.root / "importado";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
        if (!import_portable_archive(archive, target, archive_passphrase)) state.SkipWithError("not imported");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(import_archive_of_version)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the same number of bytes sealed in 1 MiB chunks, nothing else.
void seal_chunks_alone(benchmark::State& state) {
    const std::vector<std::uint8_t> chunk(archive_chunk_bytes, 0x5a);
    const std::array<std::uint8_t, 32> key{};
    std::uint64_t index = 0;
    for (auto _ : state)
        for (std::size_t i = 0; i < copied_files * copied_file_bytes / archive_chunk_bytes; ++i) {
            const auto sealed = crypto::aes256_gcm_seal(key, chunk_nonce({1, 2, 3, 4}, index++), chunk,
                                                        std::span<const std::uint8_t>());
            benchmark::DoNotOptimize(sealed);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_files * copied_file_bytes));
}
BENCHMARK(seal_chunks_alone)->Unit(benchmark::kMillisecond)->UseRealTime();

void derive_key_at_writer_costs(benchmark::State& state) {
    const KdfParameters writer{.salt_hex = "000102030405060708090a0b0c0d0e0f"};
    for (auto _ : state)
        if (!derive_archive_key(archive_passphrase, writer)) state.SkipWithError("no key");
}
BENCHMARK(derive_key_at_writer_costs)->Unit(benchmark::kMillisecond)->UseRealTime();

void read_doctored_data_snapshot(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("zelvo-bench-snapshot-{}", ::getpid());
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "zelvo-dados.json", std::ios::binary);
        out << R"({"schemaVersion":1,"createdAtMs":0,"apps":[{"app":"house","moduleId":"com.zelvo.house",)"
            << R"("snapshot":{"schemaVersion":1,"appId":"com.zelvo.house","collections":[{"schemaVersion":1,)"
            << R"("appId":"com.zelvo.house","collection":"items","revision":1,"records":[0)";
        std::string records;
        while (records.size() < 1024 * 1024) records += ",0";
        for (int mib = 0; mib < 72; ++mib) out << records;
        out << R"(]}],"excludedCollections":[]}}],"excludedApps":[],"includedPrivate":false,"sentence":""})";
    }
    const double before = peak_resident_mib();
    for (auto _ : state)
        if (read_data_snapshot(folder)) state.SkipWithError("the doctored snapshot was read");
    state.counters["peak_rss_before_MiB"] = before;
    state.counters["peak_rss_after_MiB"] = peak_resident_mib();
    std::filesystem::remove_all(folder);
}
BENCHMARK(read_doctored_data_snapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zelvo::apps::backup
