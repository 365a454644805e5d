// The duplicates finder against the disk it reads: a scan of 200,000 small files, 20,000
// identity proofs and a deletion that proves 200 files again, each with the files evicted
// from the page cache first, beside the disk's sequential read rate measured here on a file
// of 256 MiB. The counter `of_disk_read` is a benchmark's bytes per second over that rate;
// `hash_bound` is its bytes per second over SHA-256's rate in memory, so the larger of the two
// says what bounds it. Then a scan of a photo-library-like tree (19,300 files, 2.5 GB, 450
// groups of copies) beside jdupes, rmlint and fdupes on the same tree, each side checked to
// find the same 450 groups, and the same scan through zelvo-invoke's command door.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "invoke_door.hpp"
#include "modules/duplicates/file_identity.hpp"
#include "modules/duplicates/scan_worker.hpp"
#include "modules/duplicates/scanner.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/sim_trash.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo::duplicates;
using zelvo::bench::quoted;
using zelvo::bench::SideBySide;

constexpr std::size_t small_files = 200'000;
constexpr std::size_t small_bytes = 1024;
constexpr std::size_t proof_files = 20'000;
constexpr std::size_t proof_bytes = 16 * 1024;
constexpr std::size_t sequential_bytes = 256 * 1024 * 1024;

fs::path scratch_root() { return fs::temp_directory_path() / ("zelvo-bench-duplicates-" + std::to_string(::getpid())); }

fs::path scratch(const std::string& name) {
    const auto path = scratch_root() / name;
    fs::create_directories(path);
    return path;
}

// The trees are large (200,000 files): they go when the program ends.
struct RemovedAtExit {
    ~RemovedAtExit() {
        std::error_code ignored;
        fs::remove_all(scratch_root(), ignored);
    }
} removed_at_exit;

// Each file its own content, so no two share a sample.
void write_unique(const fs::path& file, std::size_t bytes, std::size_t seed) {
    std::string content(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>((i * 131 + seed * 7919 + i / 97) % 251);
    std::memcpy(content.data(), &seed, sizeof seed);
    std::ofstream(file, std::ios::binary) << content;
}

// Drops the files' pages from the page cache, so the next read goes to the disk.
void evict(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)::fdatasync(fd);
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

std::vector<fs::path> tree(const std::string& name, std::size_t count, std::size_t bytes, std::size_t copies) {
    const auto root = scratch(name);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < count; ++i) {
        files.push_back(root / fmt::format("{:03}", i % 500) / fmt::format("f{}", i));
        if (i % 500 == i) fs::create_directories(files.back().parent_path());
    }
    for (std::size_t i = 0; i < count; ++i) write_unique(files[i], bytes, i / copies);
    return files;
}

double seconds_of(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Bytes per second of one read of a cold 256 MiB file in 1 MiB reads.
double sequential_read_rate() {
    static const double rate = [] {
        const auto file = scratch("sequential") / "big";
        if (!fs::exists(file) || fs::file_size(file) != sequential_bytes) write_unique(file, sequential_bytes, 1);
        evict({file});
        std::vector<char> buffer(1024 * 1024);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const auto start = std::chrono::steady_clock::now();
        std::size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(got);
        const double elapsed = seconds_of(std::chrono::steady_clock::now() - start);
        ::close(fd);
        return static_cast<double>(total) / elapsed;
    }();
    return rate;
}

double hash_rate() {
    static const double rate = [] {
        std::vector<std::uint8_t> data(64 * 1024 * 1024, 7);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(zelvo::crypto::sha256(data));
        return static_cast<double>(data.size()) / seconds_of(std::chrono::steady_clock::now() - start);
    }();
    return rate;
}

void report(benchmark::State& state, double bytes, double elapsed) {
    state.counters["disk_read_MBps"] = sequential_read_rate() / 1e6;
    state.counters["MBps"] = bytes / elapsed / 1e6;
    state.counters["of_disk_read"] = bytes / elapsed / sequential_read_rate();
    state.counters["hash_bound"] = bytes / elapsed / hash_rate();
}

void BM_DiskSequentialRead(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(static_cast<double>(sequential_bytes) / sequential_read_rate());
    state.counters["disk_read_MBps"] = sequential_read_rate() / 1e6;
    state.counters["sha256_MBps"] = hash_rate() / 1e6;
}
BENCHMARK(BM_DiskSequentialRead)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The walk, a sample of each file and the grouping; no two files agree.
void BM_Scan200000SmallFiles(benchmark::State& state) {
    const auto files = tree("small", small_files, small_bytes, 1);
    const std::vector<fs::path> roots{files.front().parent_path().parent_path()};
    double elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        evict(files);
        ScanShared shared;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = scan_for_duplicates(roots, 0, shared);
        elapsed += seconds_of(std::chrono::steady_clock::now() - start);
        if (!outcome || outcome->files_seen != small_files) {
            state.SkipWithError("the scan failed");
            break;
        }
    }
    report(state, static_cast<double>(small_files * small_bytes * state.iterations()), elapsed);
    state.counters["files_per_second"] = static_cast<double>(small_files * state.iterations()) / elapsed;
}
BENCHMARK(BM_Scan200000SmallFiles)->Iterations(2)->Unit(benchmark::kMillisecond);

// 20,000 proofs of 16 KiB files: the chain from "/", two opens, the whole content.
void BM_Prove20000Files(benchmark::State& state) {
    const auto files = tree("proofs", proof_files, proof_bytes, 1);
    const auto root = files.front().parent_path().parent_path();
    const std::atomic<bool> never{false};
    double elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        evict(files);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : files)
            if (!prove_file_identity(root, file, never)) {
                state.SkipWithError("a proof failed");
                break;
            }
        elapsed += seconds_of(std::chrono::steady_clock::now() - start);
    }
    report(state, static_cast<double>(proof_files * proof_bytes * state.iterations()), elapsed);
}
BENCHMARK(BM_Prove20000Files)->Iterations(2)->Unit(benchmark::kMillisecond);

// A scan of 400 files in pairs, then one deletion of one file of each of 200 pairs: the
// proofs again and the Trash (the simulated one, which moves the files into a folder).
void BM_DeleteReproving200(benchmark::State& state) {
    const auto base = scratch("delete");
    double elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(base / "root");
        std::vector<std::string> doomed;
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < 400; ++i) {
            files.push_back(base / "root" / fmt::format("f{}", i));
            fs::create_directories(files.back().parent_path());
            write_unique(files.back(), proof_bytes, i / 2);
            if (i % 2 == 0) doomed.push_back(files.back().string());
        }
        auto scanner = std::make_unique<DuplicatesScanner>(
            zelvo::device_leases::DeviceLeaseCoordinator::create(), zelvo::active_work::ActiveWorkLedger::create(),
            std::make_shared<zelvo::platform::FakeEnvironment>(),
            std::make_shared<zelvo::platform::SimTrash>(base / fmt::format("trash-{}", state.iterations())));
        (void)scanner->replace_picked_roots({base / "root"});
        const auto started = scanner->start({(base / "root").string()}, 0);
        std::uint64_t scan_id = started ? started->scan_id : 0;
        while (started && scanner->status() && is_running(scanner->status()->phase)) std::this_thread::yield();
        (void)scanner->join_worker();
        evict(files);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto report_of = scanner->delete_files(scan_id, doomed);
        elapsed += seconds_of(std::chrono::steady_clock::now() - start);
        if (!report_of || report_of->deleted != 200) {
            state.SkipWithError("the deletion failed");
            break;
        }
    }
    report(state, static_cast<double>(200 * proof_bytes * state.iterations()), elapsed);
}
BENCHMARK(BM_DeleteReproving200)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- beside the tools ----

constexpr std::size_t library_files = 19'300;
constexpr std::size_t library_groups = 450;
// Pairs of one size that agree on their first 64 KiB and differ in their last: the first
// block and the head do not set them apart, the tail does.
constexpr std::size_t library_near_pairs = 150;

// Fills `file` with `bytes` bytes drawn from `seed`; `tail_seed` redraws the last 4 KiB.
void write_drawn(const fs::path& file, std::size_t bytes, std::uint64_t seed, std::uint64_t tail_seed) {
    std::vector<std::uint64_t> words((bytes + 7) / 8);
    std::mt19937_64 draw(seed);
    for (auto& word : words) word = draw();
    std::mt19937_64 tail(tail_seed);
    for (std::size_t i = words.size() - std::min<std::size_t>(words.size(), 512); i < words.size(); ++i)
        words[i] = tail();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, words.data(), bytes) != static_cast<ssize_t>(bytes) || ::close(fd) != 0)
        throw std::runtime_error("cannot write " + file.string());
}

// 19,300 files in 100 folders, 1 to 258 KiB each (2.5 GB): 450 groups of 2 to 4 copies, 150
// pairs that differ only at their end, the rest each its own content (some of a size shared
// by chance).
const fs::path& photo_library() {
    static const fs::path root = [] {
        const auto made = scratch("library");
        std::mt19937_64 sizes(7);
        const auto size_of = [&] { return 1024 + sizes() % (257 * 1024); };
        std::size_t file = 0;
        const auto next = [&] {
            const auto folder = made / fmt::format("d{:02}", file % 100);
            fs::create_directories(folder);
            return folder / fmt::format("p{:05}.jpg", file++);
        };
        for (std::size_t group = 0; group < library_groups; ++group) {
            const std::size_t bytes = size_of();
            for (std::size_t copy = 0; copy < 2 + group % 3; ++copy) write_drawn(next(), bytes, group, group);
        }
        for (std::size_t pair = 0; pair < library_near_pairs; ++pair) {
            const std::size_t bytes = 200 * 1024 + size_of() % (50 * 1024);
            write_drawn(next(), bytes, 1'000'000 + pair, 1);
            write_drawn(next(), bytes, 1'000'000 + pair, 2);
        }
        for (std::uint64_t seed = 2'000'000; file < library_files; ++seed) write_drawn(next(), size_of(), seed, seed);
        // Written back before any side is timed, so that no side pays for the writing.
        zelvo::bench::run_command("sync -f " + quoted(made.string()));
        return made;
    }();
    return root;
}

// A shell command's standard output; a failure ends the benchmark program.
std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
    return out;
}

// The groups in fdupes' listing: runs of lines parted by a blank line.
std::size_t listed_groups(const std::string& listing) {
    std::size_t groups = 0;
    bool in_group = false;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = std::min(listing.find('\n', at), listing.size());
        const bool blank = end == at;
        if (!blank && !in_group) ++groups;
        in_group = !blank;
        at = end + 1;
    }
    return groups;
}

std::size_t byte_identical_groups(const std::vector<DuplicateGroup>& groups) {
    return static_cast<std::size_t>(
        std::ranges::count(groups, GroupConfirmation::ByteIdentical, &DuplicateGroup::confirmation));
}

// Our scan and the peer's on the warm tree, in turn; both must find the 450 groups.
void scan_beside(benchmark::State& state, const std::string& peer, const std::string& peer_label) {
    const fs::path& root = photo_library();
    const std::string command = peer + " " + quoted(root.string());
    SideBySide sides;
    for (auto _ : state) {
        std::size_t ours = 0;
        std::size_t theirs = 0;
        sides.ours([&] {
            ScanShared shared;
            const auto outcome = scan_for_duplicates({root}, 0, shared);
            if (outcome) ours = byte_identical_groups(outcome->groups);
        });
        sides.peer([&] { theirs = listed_groups(output_of(command)); });
        if (ours != library_groups || theirs != library_groups) {
            const auto found = fmt::format("groups found: ours {}, {} {}", ours, peer_label, theirs);
            state.SkipWithError(found.c_str());
            break;
        }
    }
    sides.report(state, peer_label);
}

void BM_Scan2_5GBBesideJdupes(benchmark::State& state) { scan_beside(state, "jdupes -r -q", "jdupes -r"); }
BENCHMARK(BM_Scan2_5GBBesideJdupes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Scan2_5GBBesideRmlint(benchmark::State& state) {
    scan_beside(state, "rmlint -T df -o fdupes:stdout", "rmlint -T df");
}
BENCHMARK(BM_Scan2_5GBBesideRmlint)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Scan2_5GBBesideFdupes(benchmark::State& state) { scan_beside(state, "fdupes -r -q", "fdupes -r"); }
BENCHMARK(BM_Scan2_5GBBesideFdupes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The scan as the page runs it: start_duplicate_scan, then get_duplicate_scan_status every
// 5 ms until the scan ends, through a running zelvo-invoke; beside jdupes.
void BM_Scan2_5GBThroughTheCommandDoorBesideJdupes(benchmark::State& state) {
    const fs::path& root = photo_library();
    const fs::path data = scratch("door-data");
    ::setenv("XDG_DATA_HOME", (data / "xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
    zelvo::bench::InvokeDoor door(ZELVO_INVOKE_PATH, data);
    // The duplicates commands take their arguments as they stand, not under "request".
    const auto call = [&](const char* command, nlohmann::json args = nlohmann::json::object()) {
        return door.ask({{"cmd", command}, {"args", std::move(args)}});
    };
    (void)door.ask({{"dialog", {root.string()}}});
    (void)call("pick_duplicate_scan_folders");
    const std::string command = "jdupes -r -q " + quoted(root.string());
    SideBySide sides;
    for (auto _ : state) {
        std::size_t ours = 0;
        std::size_t theirs = 0;
        sides.ours([&] {
            (void)call("start_duplicate_scan", {{"roots", {root.string()}}});
            for (;;) {
                const auto status = call("get_duplicate_scan_status");
                if (status["phase"] != "walking" && status["phase"] != "hashing") {
                    for (const auto& group : status["groups"]) ours += group["confirmation"] == "byteIdentical";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        sides.peer([&] { theirs = listed_groups(output_of(command)); });
        if (ours != library_groups || theirs != library_groups) {
            const auto found = fmt::format("groups found: ours {}, jdupes {}", ours, theirs);
            state.SkipWithError(found.c_str());
            break;
        }
    }
    sides.report(state, "jdupes -r");
}
BENCHMARK(BM_Scan2_5GBThroughTheCommandDoorBesideJdupes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
