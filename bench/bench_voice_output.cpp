// A voice output's render path. Render loop: one pass of a running output worker per
// iteration (one processed 480-sample block drained from its subscription into the queue,
// one 10 ms period of 480 samples pulled and written) on an endpoint that signals at once;
// "allocations_per_period" counts the worker thread's calls to operator new while it runs
// (the benchmark's own publishing is left out). Queue: one push of a block and one pull of
// the same length in the steady state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "allocation_counter.hpp"
#include "modules/voice/voice_output_queue.hpp"
#include "modules/voice/voice_output_worker.hpp"

namespace {

using namespace zelvo::voice;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t block_samples = 480;

std::vector<float> tone(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(i) / rate));
    return samples;
}

// The handshake between the benchmark and the worker: one pass per iteration.
struct Passes {
    std::atomic<bool> go{false};
    std::atomic<std::uint64_t> written{0};
    // The worker thread's allocations so far, as of its last write.
    std::atomic<std::size_t> allocations{0};
};

// A stream that is always empty: each pass writes a whole period, and its event fires as soon
// as the benchmark lets the next pass run.
class PacedStream final : public zelvo::platform::RenderStream {
public:
    explicit PacedStream(std::shared_ptr<Passes> passes) : passes_(std::move(passes)) {}
    [[nodiscard]] zelvo::platform::RenderStreamFacts facts() const override { return {block_samples, 100'000, 0}; }
    [[nodiscard]] std::expected<void, std::string> start() override { return {}; }
    void wait_event(std::chrono::milliseconds timeout) override {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!passes_->go.exchange(false, std::memory_order_acquire))
            if (std::chrono::steady_clock::now() >= until) return;
    }
    [[nodiscard]] std::expected<std::uint32_t, std::string> current_padding() override { return 0u; }
    [[nodiscard]] std::expected<void, std::string> write(std::span<const float> frames) override {
        benchmark::DoNotOptimize(frames.data());
        passes_->allocations.store(testing::thread_allocations(), std::memory_order_relaxed);
        passes_->written.fetch_add(1, std::memory_order_release);
        return {};
    }
    void stop() override {}

private:
    std::shared_ptr<Passes> passes_;
};

class PacedEndpoints final : public zelvo::platform::RenderEndpoints {
public:
    explicit PacedEndpoints(std::shared_ptr<Passes> passes) : passes_(std::move(passes)) {}
    [[nodiscard]] std::expected<std::vector<zelvo::platform::RenderEndpointEntry>, std::string> list() override {
        return std::vector<zelvo::platform::RenderEndpointEntry>{};
    }
    [[nodiscard]] std::expected<std::unique_ptr<zelvo::platform::RenderStream>, std::string> open(
        std::string_view, std::uint32_t) override {
        return std::make_unique<PacedStream>(passes_);
    }

private:
    std::shared_ptr<Passes> passes_;
};

void BM_RenderLoopPerPeriod(benchmark::State& state) {
    auto passes = std::make_shared<Passes>();
    auto bus = AudioBusRegistry::create_standard();
    auto subscription = *bus->subscribe(output_label(VoiceOutputRole::Monitor));
    const auto block = *AudioBlock::create(1, 0, rate, tone(block_samples));
    bus->publish(block);
    const VoiceOutputContext context{std::make_shared<PacedEndpoints>(passes),
                                     std::make_shared<zelvo::MonotonicClock>()};
    auto worker = VoiceOutputWorker::spawn(context, VoiceOutputRole::Monitor, "bench", subscription);
    if (!worker) {
        state.SkipWithError(worker.error().c_str());
        return;
    }
    while (passes->written.load(std::memory_order_acquire) == 0) {  // its set-up is done
    }
    const std::size_t before = passes->allocations.load();
    for (auto _ : state) {
        const std::uint64_t written = passes->written.load(std::memory_order_acquire);
        bus->publish(block);
        passes->go.store(true, std::memory_order_release);
        while (passes->written.load(std::memory_order_acquire) == written) {}
    }
    const std::size_t allocations = passes->allocations.load() - before;
    (void)worker->stop();
    state.counters["allocations_per_period"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["underrun_frames"] = static_cast<double>(worker->stats()->underrunFrames.load());
}
BENCHMARK(BM_RenderLoopPerPeriod);

void BM_QueuePushAndPull(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const std::vector<float> block = tone(length);
    std::vector<float> out(length);
    VoiceOutputQueue queue;
    queue.set_target(length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.push(rate, block));
        benchmark::DoNotOptimize(queue.pop(out));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueuePushAndPull)->Arg(480)->Arg(4096);

}  // namespace
