#pragma once
// A DSP lane: one worker thread that takes raw blocks from its subscription to a raw bus,
// runs them through its own voice DSP chain and publishes the processed blocks on the lane's
// processed-audio bus. New settings wait in a slot the worker only tries between blocks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/poisonable.hpp"
#include "modules/voice/audio_bus.hpp"
#include "modules/voice/capture_engine_handle.hpp"
#include "modules/voice/runtime_errors.hpp"
#include "services/audio_dsp/voice_dsp_settings.hpp"

namespace zelvo::voice {

// A profile id (formed and checked by its caller), a non-zero revision and finite settings.
class DspLaneProfile {
public:
    [[nodiscard]] static MultiRouteResult<DspLaneProfile> create(std::string profileId, std::uint64_t revision,
                                                                 const audio_dsp::VoiceDspSettings& settings);
    [[nodiscard]] const std::string& profileId() const { return profileId_; }
    [[nodiscard]] std::uint64_t revision() const { return revision_; }
    [[nodiscard]] const audio_dsp::VoiceDspSettings& settings() const { return settings_; }

private:
    DspLaneProfile(std::string profileId, std::uint64_t revision, const audio_dsp::VoiceDspSettings& settings)
        : profileId_(std::move(profileId)), revision_(revision), settings_(settings) {}
    std::string profileId_;
    std::uint64_t revision_;
    audio_dsp::VoiceDspSettings settings_;
};

struct DspLaneCounterValues {
    std::uint64_t frames = 0;
    std::uint64_t samples = 0;
    std::uint64_t losses = 0;
    std::uint64_t lastSequence = 0;
    friend bool operator==(const DspLaneCounterValues&, const DspLaneCounterValues&) = default;
};

// The loudest sample of the last block the lane took (0..1 of full scale), before and after its
// effects; both 0 until a block has passed.
struct DspLanePeaks {
    float input = 0;
    float processed = 0;
};

class DspLane {
public:
    static constexpr std::uint8_t slot_count = 4;

    // Starts the worker "zelvo-mic-a-dsp" (slot 0) to "zelvo-mic-d-dsp" (slot 3). On failure
    // nothing runs and the subscription and registry are released.
    [[nodiscard]] static MultiRouteResult<std::unique_ptr<DspLane>> start(
        std::uint8_t slot, const DspLaneProfile& profile, std::shared_ptr<AudioBusSubscription> raw,
        std::shared_ptr<AudioBusRegistry> processed, const ThreadStarter& starter = start_system_thread);
    ~DspLane();
    DspLane(const DspLane&) = delete;
    DspLane& operator=(const DspLane&) = delete;

    // Leaves the profile's settings for the worker's next block (replacing any still pending).
    [[nodiscard]] MultiRouteResult<> update_profile(const DspLaneProfile& profile);
    // Stops and joins the worker; reports a worker that ended abnormally.
    [[nodiscard]] MultiRouteResult<> stop();
    [[nodiscard]] DspLaneCounterValues counters() const;
    [[nodiscard]] DspLanePeaks peaks() const;

    void poison_settings_for_test() { shared_->settingsSlot.poison_for_test(); }

private:
    struct Shared {
        std::atomic<bool> stopFlag{false};
        std::atomic<bool> failed{false};
        Poisonable<std::optional<audio_dsp::VoiceDspSettings>> settingsSlot;
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::uint64_t> samples{0};
        std::atomic<std::uint64_t> losses{0};
        std::atomic<std::uint64_t> lastSequence{0};
        std::atomic<float> inputPeak{0};
        std::atomic<float> processedPeak{0};
    };
    DspLane(std::uint8_t slot, std::shared_ptr<Shared> shared) : slot_(slot), shared_(std::move(shared)) {}
    static void run(Shared& shared, AudioBusSubscription& raw, AudioBusRegistry& processed,
                    audio_dsp::VoiceDspSettings settings);

    std::uint8_t slot_;
    std::shared_ptr<Shared> shared_;
    std::optional<std::thread> worker_;
};

}  // namespace zelvo::voice
