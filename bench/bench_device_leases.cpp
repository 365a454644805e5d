// The lease coordinator under contention: every module's device request goes through its one
// lock, so acquire and release must stay cheap while many threads knock at once.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "services/device_leases/device_leases.hpp"

namespace {

using zelvo::device_leases::DeviceLeaseCoordinator;
using zelvo::device_leases::LeaseClaim;
using zelvo::device_leases::LeaseMode;
using zelvo::device_leases::LeaseOwner;
using zelvo::device_leases::ResourceKey;
using zelvo::device_leases::ResourceKind;

// Shared by the threads of one benchmark; every iteration gives back what it took, so the
// state stays small from run to run.
DeviceLeaseCoordinator& coordinator() {
    static const auto shared = DeviceLeaseCoordinator::create();
    return *shared;
}

LeaseOwner thread_owner(const benchmark::State& state) {
    std::string instance = "t";  // appended, not "t" + ...: g++ 12 misreports that at -O2 (-Wrestrict)
    instance += std::to_string(state.thread_index());
    return LeaseOwner::create("com.zelvo.bench", instance).value();
}

ResourceKey storage_key(const std::string& endpoint) {
    return ResourceKey::create(ResourceKind::StorageIo, endpoint).value();
}

// All threads want the same volume: one wins each round, the others are refused at once.
void BM_OneExclusiveKey(benchmark::State& state) {
    const auto owner = thread_owner(state);
    const std::vector<LeaseClaim> claims{{storage_key("dev:8:1"), std::nullopt, 0, LeaseMode::ExclusiveWrite}};
    std::int64_t granted = 0;
    for (auto _ : state) {
        auto acquired = coordinator().acquire(claims, owner);
        if (acquired) {
            ++granted;
            benchmark::DoNotOptimize(coordinator().release_one(claims[0].key, owner));
        }
        benchmark::DoNotOptimize(acquired);
    }
    state.counters["granted"] = benchmark::Counter(static_cast<double>(granted), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_OneExclusiveKey)->ThreadRange(1, 8)->UseRealTime();

// Each thread its own volume: no conflicts, only the lock is shared.
void BM_OwnKeyPerThread(benchmark::State& state) {
    const auto owner = thread_owner(state);
    const std::vector<LeaseClaim> claims{
        {storage_key("dev:8:" + std::to_string(state.thread_index())), std::nullopt, 0, LeaseMode::ExclusiveWrite}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(coordinator().acquire(claims, owner));
        benchmark::DoNotOptimize(coordinator().release_one(claims[0].key, owner));
    }
}
BENCHMARK(BM_OwnKeyPerThread)->ThreadRange(1, 8)->UseRealTime();

// Shares of one GPU budget: the sum is recomputed on every request.
void BM_GpuBudgetShares(benchmark::State& state) {
    const auto owner = thread_owner(state);
    const auto gpu = ResourceKey::create(ResourceKind::Gpu, "windows:automatic").value();
    const std::vector<LeaseClaim> claims{LeaseClaim::gpu_budget(gpu, 10).value()};
    for (auto _ : state) {
        if (coordinator().acquire(claims, owner)) benchmark::DoNotOptimize(coordinator().release_one(gpu, owner));
    }
}
BENCHMARK(BM_GpuBudgetShares)->ThreadRange(1, 8)->UseRealTime();

// A kind-level request is tested against every named key of its kind.
void BM_KindLevelAmongNamedVolumes(benchmark::State& state) {
    const auto owner = thread_owner(state);
    if (state.thread_index() == 0) {
        const auto holder = LeaseOwner::create("com.zelvo.bench", "volumes").value();
        for (int volume = 0; volume < 64; ++volume) {
            (void)coordinator().acquire(
                {{storage_key("dev:9:" + std::to_string(volume)), std::nullopt, 0, LeaseMode::SharedRead}}, holder);
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(coordinator().acquire_kinds({ResourceKind::StorageIo}, owner));
    if (state.thread_index() == 0) {
        (void)coordinator().release_all(LeaseOwner::create("com.zelvo.bench", "volumes").value());
    }
}
BENCHMARK(BM_KindLevelAmongNamedVolumes)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
