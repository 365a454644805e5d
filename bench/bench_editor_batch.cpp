// A batch of the editor at its largest: 2000 items of 64 MiB together, from the planning
// (decoding every item) to the last item flushed and published in a folder of its own. Aim:
// near the disk's write rate with one flush per file, shown beside a plain copy of the same
// bytes into as many files with the same flushes.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/encoding.hpp"
#include "modules/editor/editor_batch.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t item_count = max_batch_items;
constexpr std::size_t item_bytes = max_batch_bytes / item_count;

std::string item_content(std::size_t i) {
    std::string bytes(item_bytes, '\0');
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((i * 131 + j * 7) & 0xFF);
    return bytes;
}

std::vector<BatchItemInput> largest_batch() {
    std::vector<BatchItemInput> items;
    items.reserve(item_count);
    for (std::size_t i = 0; i < item_count; ++i)
        items.push_back({fmt::format("item {}", i), EditorExportFormat::Pdf, encode_base64(bytes_of(item_content(i)))});
    return items;
}

void BM_BatchOf2000ItemsIn64MiB(benchmark::State& state) {
    const std::vector<BatchItemInput> items = largest_batch();
    for (auto _ : state) {
        state.PauseTiming();
        zelvo::testing::TempDir data;
        fs::create_directories(data / "out");
        EditorBatches batches{nullptr};
        const std::string token = *batches.grant_folder(data / "out");
        state.ResumeTiming();
        const BatchPlan plan = *batches.plan({token, items});
        auto started = *batches.start(plan.operation_id);
        const BatchWriteResult result = write_batch_items(plan.operation_id, started.first);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        if (result.cancelled) state.SkipWithError("the batch stopped early");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * item_count * item_bytes));
}
BENCHMARK(BM_BatchOf2000ItemsIn64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes written plainly, one file and one flush each.
void BM_PlainCopyOfTheSameBytes(benchmark::State& state) {
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < item_count; ++i) contents.push_back(item_content(i));
    for (auto _ : state) {
        state.PauseTiming();
        zelvo::testing::TempDir data;
        state.ResumeTiming();
        for (std::size_t i = 0; i < item_count; ++i) {
            const std::string path = (data / fmt::format("item {}.pdf", i)).string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, contents[i].data(), contents[i].size()) != static_cast<ssize_t>(item_bytes) ||
                ::fsync(fd) != 0)
                state.SkipWithError("a plain write failed");
            ::close(fd);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * item_count * item_bytes));
}
BENCHMARK(BM_PlainCopyOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvo::editor
