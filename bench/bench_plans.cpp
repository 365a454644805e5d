// A 5000-item plan (the most a plan holds) applied through an executor that does nothing:
// what the runner itself costs per item (its temporary file, the stop checks, the report).
#include <atomic>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "apps/shared/plans.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::apps;

// An expected<void, ...> built from {} holds success, so each step passes for each item and none
// of them touches the disk.
class NothingExecutor final : public PlanExecutor {
public:
    std::expected<void, std::string> check(const PlanItem&) override { return {}; }
    std::expected<void, std::string> stage(const PlanItem&, const std::filesystem::path&) override { return {}; }
    std::expected<void, std::string> verify(const PlanItem&, const std::filesystem::path&) override { return {}; }
    std::expected<void, std::string> commit(const PlanItem&, const std::filesystem::path&) override { return {}; }
};

void BM_RunPlanOf5000Items(benchmark::State& state) {
    // The process id keeps the folders of two simultaneous runs apart.
    const std::filesystem::path temp =
        std::filesystem::temp_directory_path() / ("zelvo-bench-plans-" + std::to_string(::getpid()));
    std::vector<PlanItem> items;
    // Ids start at 1 and include the limit itself, so the plan is exactly full. The items can
    // share one target because this executor never opens either path.
    for (std::uint64_t id = 1; id <= max_plan_items; ++id)
        items.push_back(PlanItem::create(id, PlanAction::Copy, "/in/file-" + std::to_string(id), "/out/x"));
    PlanStore store;
    // The items are moved into the store once, outside the timing; the vector must not be read
    // afterwards.
    const auto plan = store.insert(app_work::AppId::Files, std::move(items));
    if (!plan) {
        state.SkipWithError("the plan was not stored");
        return;
    }
    NothingExecutor executor;
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        // Each iteration runs the same stored plan under the id and revision that insert returned.
        // The stop flag stays false throughout.
        auto report = store.run({plan->id, plan->revision, app_work::AppId::Files}, temp, executor, stop);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(max_plan_items));
    // With an error code, a failed cleanup is ignored instead of throwing after the measurement.
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
}
BENCHMARK(BM_RunPlanOf5000Items)->Unit(benchmark::kMillisecond);

}  // namespace
