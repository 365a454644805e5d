// Saving and loading a record collection at the store's 8 MiB limit: a save encodes every
// record, reads and checks the stored file, writes and flushes the new one; a load reads,
// parses, checks and sorts it. A save should cost at most twice a plain flushed write of
// the same bytes (ours_per_peer below); what it pays beyond that write is the folder
// flush after the rename, which makes the new name durable.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/shared/record_store.hpp"
#include "bench_folder.hpp"
#include "side_by_side.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using app_work::AppId;

using bench::BenchFolder;

// House items of about 430 bytes each, as many as keep the file just under 8 MiB, each
// object's members in key order as an app hands its records over (its record table writes
// them so).
std::vector<json::Value> items_near_limit() {
    std::vector<json::Value> records;
    std::size_t bytes = 100;
    for (std::size_t i = 0; bytes < 8 * 1024 * 1024 - 1024; ++i) {
        json::Value item = json::Value::object();
        item["id"] = fmt::format("{:032x}", i);
        item["name"] = fmt::format("Item number {}", i);
        item["room"] = "living room";
        item["notes"] = std::string(300, 'n');
        item["purchase"] = json::Value::object({{"priceCents", 12345}, {"currency", "EUR"}});
        item["tags"] = json::Value::array({"a", "b"});
        json::sort_object_members(item);
        bytes += item.dump().size() + 1;
        records.push_back(std::move(item));
    }
    records.pop_back();
    return records;
}

void BM_SaveCollection8MiB(benchmark::State& state) {
    const BenchFolder folder;
    const RecordStore store(folder.path(), AppId::House, app_collection_names(AppId::House));
    const std::vector<json::Value> records = items_near_limit();
    std::uint64_t revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<json::Value> copy = records;
        state.ResumeTiming();
        auto saved = store.save_collection("items", revision, std::move(copy));
        if (!saved) {
            state.SkipWithError(saved.error().describe().c_str());
            break;
        }
        revision = saved->revision;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(store.collection_path("items"))));
}
BENCHMARK(BM_SaveCollection8MiB)->Unit(benchmark::kMillisecond);

// Each iteration saves the collection, then writes the file it produced plainly and flushes
// it (the peer); ours_per_peer is the ratio of the two.
void BM_SaveVersusFlushedWrite8MiB(benchmark::State& state) {
    const BenchFolder folder;
    const RecordStore store(folder.path(), AppId::House, app_collection_names(AppId::House));
    const std::vector<json::Value> records = items_near_limit();
    auto first = store.save_collection("items", 0, records);
    if (!first) {
        state.SkipWithError(first.error().describe().c_str());
        return;
    }
    std::uint64_t revision = first->revision;
    const std::string bytes = read_limited(store.collection_path("items"), 16 << 20).value();
    const fs::path plain = folder.path() / "plain.json";
    bench::SideBySide sides;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<json::Value> copy = records;
        fs::remove(plain);
        state.ResumeTiming();
        std::expected<RecordEnvelope, StoreError> saved;
        sides.ours([&] { saved = store.save_collection("items", revision, std::move(copy)); });
        sides.peer([&] { bench::write_flushed(plain, bytes); });
        if (!saved) {
            state.SkipWithError(saved.error().describe().c_str());
            break;
        }
        revision = saved->revision;
    }
    sides.report(state, "a flushed write of the same file");
}
// Warmed up as the JSON benchmarks are, so both sides run on memory the process has.
BENCHMARK(BM_SaveVersusFlushedWrite8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0);

void BM_LoadCollection8MiB(benchmark::State& state) {
    const BenchFolder folder;
    const RecordStore store(folder.path(), AppId::House, app_collection_names(AppId::House));
    if (auto saved = store.save_collection("items", 0, items_near_limit()); !saved) {
        state.SkipWithError(saved.error().describe().c_str());
        return;
    }
    for (auto _ : state) {
        auto loaded = store.load_collection("items");
        if (!loaded) {
            state.SkipWithError(loaded.error().describe().c_str());
            break;
        }
        benchmark::DoNotOptimize(loaded->records.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(store.collection_path("items"))));
}
BENCHMARK(BM_LoadCollection8MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo
