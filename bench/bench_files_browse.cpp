// The files app's browsing: listing a folder of 6000 entries, a search that stops at its
// 200,000-visit limit, and the rows of 5000 tags as the tag commands answer them; then a
// listing of 5000 files beside a stat walk and beside find, and a search of 100,000 files by
// name beside find -iname.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/files/browse.hpp"
#include "apps/files/files_records.hpp"
#include "apps/files/search.hpp"
#include "core/json_write.hpp"
#include "platform/linux/linux_environment.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo::apps::files;

// A folder of the benchmark's own, removed when the program ends.
class Scratch {
public:
    Scratch() : root_(fs::temp_directory_path() / ("zelvo-bench-files-" + std::to_string(::getpid()))) {
        fs::create_directories(root_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // `name` under the root, filled with `count` empty files the first time it is asked for.
    fs::path folder_of(const std::string& name, int count) const {
        const fs::path folder = root_ / name;
        if (fs::exists(folder)) return folder;
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) std::ofstream(folder / ("file-" + std::to_string(i) + ".txt"));
        return folder;
    }

private:
    fs::path root_;
};

const Scratch& scratch() {
    static const Scratch instance;
    return instance;
}

void BM_ListFolder6000(benchmark::State& state) {
    const fs::path folder = scratch().folder_of("listing", 6000);
    const std::vector<fs::path> roots{folder};
    const zelvo::platform::LinuxEnvironment environment;
    const BrowseOptions options{.sort_by = SortKey::Name, .folders_first = true};
    for (auto _ : state) benchmark::DoNotOptimize(list_directory(roots, folder, options, environment));
}
BENCHMARK(BM_ListFolder6000)->Unit(benchmark::kMillisecond);

// 201,000 files in 201 folders: the walk stops at its visit limit before the end.
void BM_SearchToVisitLimit(benchmark::State& state) {
    const fs::path tree = scratch().folder_of("search", 0);
    for (int f = 0; f < 201; ++f) (void)scratch().folder_of("search/folder-" + std::to_string(f), 1000);
    const std::vector<fs::path> roots{tree};
    const SearchCriteria criteria{.name_contains = "no such name"};
    for (auto _ : state) {
        const std::atomic<bool> cancel{false};
        SearchCounters counters;
        benchmark::DoNotOptimize(run_search(roots, criteria, cancel, counters));
    }
}
BENCHMARK(BM_SearchToVisitLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every row reads its file's metadata to tell a current tag from a stale one.
void BM_ListTags5000(benchmark::State& state) {
    const fs::path folder = scratch().folder_of("tags", 5000);
    std::vector<TagRecord> tags;
    for (std::uint64_t i = 0; i < 5000; ++i) {
        const std::string label = "file-" + std::to_string(i) + ".txt";
        tags.push_back(TagRecord{.id = i + 1,
                                 .tag = "tag " + std::to_string(i % 20),
                                 .path = (folder / label).string(),
                                 .label = label,
                                 .bytes = 0,
                                 .modified_ms = std::nullopt,
                                 .at_ms = 0});
    }
    for (auto _ : state) benchmark::DoNotOptimize(zelvo::json::to_value(tag_statuses(tags)));
}
BENCHMARK(BM_ListTags5000)->Unit(benchmark::kMillisecond);

// ---- beside the tools ----

using zelvo::bench::quoted;
using zelvo::bench::run_command;
using zelvo::bench::SideBySide;

// What a listing must do at least: every name of the folder with its metadata, in name order.
std::size_t stat_walk(const fs::path& folder) {
    struct Item {
        std::string name;
        struct stat info;
    };
    std::vector<Item> items;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
        Item item{.name = entry->d_name, .info = {}};
        if (::fstatat(::dirfd(dir), entry->d_name, &item.info, AT_SYMLINK_NOFOLLOW) == 0)
            items.push_back(std::move(item));
    }
    ::closedir(dir);
    std::ranges::sort(items, {}, &Item::name);
    return items.size();
}

void list_beside(benchmark::State& state, const std::string& peer_name, const auto& peer) {
    const fs::path folder = scratch().folder_of("listing-5000", 5000);
    const std::vector<fs::path> roots{folder};
    const zelvo::platform::LinuxEnvironment environment;
    const BrowseOptions options{.sort_by = SortKey::Name, .extensions = {}, .folders_first = true};
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] {
            auto listing = list_directory(roots, folder, options, environment);
            if (!listing || listing->entries.size() != 5000) throw std::runtime_error("listing failed");
        });
        sides.peer([&] { peer(folder); });
    }
    sides.report(state, peer_name);
}

void BM_List5000BesideStatWalk(benchmark::State& state) {
    list_beside(state, "readdir + fstatat + sort",
                [](const fs::path& folder) { benchmark::DoNotOptimize(stat_walk(folder)); });
}
BENCHMARK(BM_List5000BesideStatWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_List5000BesideFind(benchmark::State& state) {
    list_beside(state, "find -printf | sort", [](const fs::path& folder) {
        run_command("find " + quoted(folder.string()) + " -maxdepth 1 -printf '%f %s %T@ %y\\n' | sort > /dev/null");
    });
}
BENCHMARK(BM_List5000BesideFind)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 folders of 1000 files; one name in a thousand holds "Needle".
void BM_Search100000ByNameBesideFind(benchmark::State& state) {
    const fs::path tree = scratch().folder_of("search-100000", 0);
    for (int f = 0; f < 100; ++f) {
        const fs::path folder = tree / ("folder-" + std::to_string(f));
        if (fs::exists(folder)) continue;
        fs::create_directories(folder);
        for (int i = 0; i < 1000; ++i)
            std::ofstream(folder / ((i == 500 ? "Needle-" : "file-") + std::to_string(i) + ".txt"));
    }
    const std::vector<fs::path> roots{tree};
    const SearchCriteria criteria{.name_contains = "needle"};
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] {
            const std::atomic<bool> cancel{false};
            SearchCounters counters;
            const SearchOutcome outcome = run_search(roots, criteria, cancel, counters);
            if (outcome.hits.size() != 100) throw std::runtime_error("search failed");
        });
        sides.peer([&] { run_command("find " + quoted(tree.string()) + " -iname '*needle*' > /dev/null"); });
    }
    sides.report(state, "find -iname");
}
BENCHMARK(BM_Search100000ByNameBesideFind)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
