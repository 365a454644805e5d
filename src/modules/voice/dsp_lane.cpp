/*
 * Runs one microphone lane's effects on a worker thread, from raw block to published block. The
 * starting call hands the worker shared ownership of its state and both buses, so nothing it
 * touches can go away under it. Control reaches the worker through a stop flag and a settings
 * slot; counters and peaks come back through atomics that other threads read without a lock.
 * Stopping sets the flag and joins, and the destructor does the same.
 */
#include "modules/voice/dsp_lane.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>
#include <vector>

#include "core/threads.hpp"
#include "services/audio_dsp/denormals.hpp"
#include "services/audio_dsp/voice_dsp_chain.hpp"

namespace zelvo::voice {
namespace {

// Returns 0 for an empty block. A NaN sample is passed over, because std::max keeps its first
// argument when the comparison is false.
float peak_of(std::span<const float> samples) {
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::abs(sample));
    return peak;
}

constexpr std::array<std::string_view, DspLane::slot_count> lane_roles = {"a-dsp", "b-dsp", "c-dsp", "d-dsp"};
// The worker polls its subscription, so this pause bounds both the extra delay of a block arriving
// at an idle lane and the time an idle worker takes to see the stop flag.
constexpr auto idle_pause = std::chrono::milliseconds(2);

// The chain for the block's rate: built on the first block, rebuilt when the rate changes,
// reconfigured when new settings arrived.
void prepare_chain(std::optional<audio_dsp::VoiceDspChain>& chain, double rate,
                   const audio_dsp::VoiceDspSettings& settings, bool settings_changed) {
    // The old chain goes before the new one is created, so a failed creation leaves none. The
    // caller then publishes the block without effects, and the next block tries again with the
    // latest settings.
    if (!chain || chain->sample_rate() != rate) {
        chain.reset();
        auto created = audio_dsp::VoiceDspChain::create(rate);
        if (!created) return;
        chain.emplace(std::move(*created));
        chain->reserve_output(AudioBlock::max_samples);
        (void)chain->configure(settings);  // the profile's settings are finite
    } else if (settings_changed) {
        (void)chain->configure(settings);
    }
}

}  // namespace

MultiRouteResult<DspLaneProfile> DspLaneProfile::create(std::string profileId, std::uint64_t revision,
                                                        const audio_dsp::VoiceDspSettings& settings) {
    // Checking here, with the constructor private, is what lets the worker discard the result of
    // configure. Revision 1 is the lowest accepted.
    if (revision == 0 || !audio_dsp::has_only_finite_values(settings))
        return std::unexpected(
            MultiRouteError::make(MultiRouteErrorCode::InvalidProfile,
                                  "DSP profile revision must be non-zero and every setting must be finite"));
    return DspLaneProfile(std::move(profileId), revision, settings);
}

MultiRouteResult<std::unique_ptr<DspLane>> DspLane::start(std::uint8_t slot, const DspLaneProfile& profile,
                                                          std::shared_ptr<AudioBusSubscription> raw,
                                                          std::shared_ptr<AudioBusRegistry> processed,
                                                          const ThreadStarter& starter) {
    auto shared = std::make_shared<Shared>();
    const std::string role(lane_roles[slot % slot_count]);
    // The settings are copied into the closure; later changes reach the worker only through the
    // settings slot.
    auto thread = starter([shared, raw, processed, settings = profile.settings(), role]() mutable {
        set_current_thread_name(thread_name("mic", role));
        try {
            // An exception leaving a thread's function would end the process, so it becomes a flag
            // that stop reports after the join. The subscription is closed on both ways out.
            run(*shared, *raw, *processed, settings);
        } catch (...) {
            shared->failed.store(true, std::memory_order_release);
        }
        raw->close();
    });
    if (!thread)
        return std::unexpected(MultiRouteError::make(MultiRouteErrorCode::DspLaneStartFailed,
                                                     "could not create the bounded DSP lane: " + thread.error()));
    std::unique_ptr<DspLane> lane(new DspLane(slot, std::move(shared)));
    lane->worker_.emplace(std::move(*thread));
    return lane;
}

// Destroying a std::thread that is still joinable terminates the process, so the join must happen
// before the members go.
DspLane::~DspLane() { (void)stop(); }

void DspLane::run(Shared& shared, AudioBusSubscription& raw, AudioBusRegistry& processed,
                  audio_dsp::VoiceDspSettings settings) {
    const audio_dsp::DenormalFlush flush;
    std::optional<audio_dsp::VoiceDspChain> chain;
    std::vector<float> work;
    work.reserve(AudioBlock::max_samples);
    while (!shared.stopFlag.load(std::memory_order_acquire)) {
        const SharedAudioBlock block = raw.pop();
        if (!block) {
            std::this_thread::sleep_for(idle_pause);
            continue;
        }
        bool settings_changed = false;
        // The worker must not wait on a caller holding the lock: if the try fails, the settings
        // stay in the slot for a later block. Emptying the slot applies each update once. As this
        // runs after a successful pop, an idle lane leaves its update pending.
        if (auto slot = shared.settingsSlot.try_lock(); slot && (*slot)->has_value()) {
            settings = **(*slot);
            (*slot)->reset();
            settings_changed = true;
        }
        prepare_chain(chain, static_cast<double>(block->sampleRate()), settings, settings_changed);
        work.assign(block->samples().begin(), block->samples().end());
        if (chain) chain->process(work);
        // The processed block keeps the raw block's sequence, capture time and rate, so consumers
        // can match the two. If creation is refused, the block is skipped and neither counters nor
        // peaks change.
        const auto out = AudioBlock::create(block->sequence(), block->capturedAtNs(), block->sampleRate(), work);
        if (!out) continue;
        const PublishOutcome outcome = processed.publish(*out);
        shared.losses.fetch_add(outcome.droppedOldest + outcome.busy, std::memory_order_relaxed);
        // Relaxed order is enough because each figure stands alone; a reader may see the frames of
        // one block beside the peaks of the block before.
        shared.frames.fetch_add(1, std::memory_order_relaxed);
        shared.samples.fetch_add(work.size(), std::memory_order_relaxed);
        shared.lastSequence.store(block->sequence(), std::memory_order_relaxed);
        shared.inputPeak.store(peak_of(block->samples()), std::memory_order_relaxed);
        shared.processedPeak.store(peak_of(work), std::memory_order_relaxed);
    }
}

MultiRouteResult<> DspLane::update_profile(const DspLaneProfile& profile) {
    auto slot = shared_->settingsSlot.lock();
    if (!slot)
        return std::unexpected(MultiRouteError::make(MultiRouteErrorCode::DspLaneStopFailed,
                                                     "the DSP lane settings slot was unavailable"));
    **slot = profile.settings();
    return {};
}

MultiRouteResult<> DspLane::stop() {
    // A second call, such as the destructor's after an explicit stop, finds no worker and
    // succeeds.
    if (!worker_) return {};
    shared_->stopFlag.store(true, std::memory_order_release);
    if (worker_->joinable()) worker_->join();
    worker_.reset();
    if (shared_->failed.load(std::memory_order_acquire))
        return std::unexpected(
            MultiRouteError::make(MultiRouteErrorCode::DspLaneStopFailed, "the DSP lane worker stopped unexpectedly"));
    return {};
}

DspLanePeaks DspLane::peaks() const {
    return {shared_->inputPeak.load(std::memory_order_relaxed), shared_->processedPeak.load(std::memory_order_relaxed)};
}

DspLaneCounterValues DspLane::counters() const {
    return {shared_->frames.load(std::memory_order_relaxed), shared_->samples.load(std::memory_order_relaxed),
            shared_->losses.load(std::memory_order_relaxed), shared_->lastSequence.load(std::memory_order_relaxed)};
}

}  // namespace zelvo::voice
