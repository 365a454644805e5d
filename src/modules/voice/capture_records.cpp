#include "modules/voice/capture_records.hpp"

#include <algorithm>

namespace zelvo::voice {

std::uint64_t elapsed_us(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() < 0) return 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto rest = elapsed - seconds;
    return static_cast<std::uint64_t>(seconds.count()) * 1000000U + static_cast<std::uint64_t>(rest.count()) / 1000U;
}

void CaptureState::reset() {
    running.store(false);
    for (auto* counter : {&framesCaptured, &callbacks, &clippedFrames, &streamErrors, &lastCallbackAtUs,
                          &firstCallbackAtUs, &framesAtFirstCallback, &openDurationUs, &lastErrorAtUs})
        counter->store(0);
    for (auto& level : levels) level.store(0);
    callbackFrames.store(0);
    minCallbackFrames.store(no_callback_frames);
    if (auto error = lastError.lock()) **error = std::nullopt;
    if (auto slot = description.lock()) (*slot)->description.reset();
}

void record_capture_error(CaptureState& state, std::string_view text,
                          std::optional<std::chrono::nanoseconds> since_open) {
    state.streamErrors.fetch_add(1);
    if (since_open) state.lastErrorAtUs.store(elapsed_us(*since_open));
    if (auto error = state.lastError.lock()) **error = std::string(text);
}

void SettingsState::reset_statistics() {
    for (auto* counter : {&dspMicrosTotal, &dspMicrosMax, &dspBlocks, &dspFrames, &dspLatencySamples})
        counter->store(0);
    gainReductionDb.store(0);
}

audio_dsp::VoiceDspSettings settings_snapshot(SettingsState& settings) {
    if (auto current = settings.currentSettings.lock()) return **current;
    return audio_dsp::VoiceDspSettings{};
}

std::optional<audio_dsp::VoiceDspSettings> take_pending_settings(SettingsState& settings) {
    auto pending = settings.pendingSettings.try_lock();
    if (!pending) return std::nullopt;
    return std::exchange(**pending, std::nullopt);
}

CaptureRing::CaptureRing() {
    for (Slot& slot : slots_) slot.samples.assign(slot_samples, 0.0f);
}

bool CaptureRing::push(std::span<const float> samples, std::uint64_t sequence, std::uint64_t capturedAtNs,
                       std::uint32_t sampleRate) {
    if (samples.empty() || samples.size() > slot_samples) {
        rejected_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    if (write - readIndex_.load(std::memory_order_acquire) >= slot_count) {
        fullDrops_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Slot& slot = slots_[write % slot_count];
    std::ranges::copy(samples, slot.samples.begin());
    slot.info = CapturedBlockInfo{samples.size(), sequence, capturedAtNs, sampleRate};
    writeIndex_.store(write + 1, std::memory_order_release);
    return true;
}

std::uint64_t CaptureRing::queued() const {
    const std::uint64_t read = readIndex_.load(std::memory_order_acquire);
    const std::uint64_t write = writeIndex_.load(std::memory_order_acquire);
    return write > read ? write - read : 0;
}

void CaptureRing::reject(std::size_t) { rejected_.fetch_add(1, std::memory_order_relaxed); }

std::optional<CapturedBlockInfo> CaptureRing::pop(std::vector<float>& samples) {
    const std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
    if (read == writeIndex_.load(std::memory_order_acquire)) return std::nullopt;
    const Slot& slot = slots_[read % slot_count];
    const CapturedBlockInfo info = slot.info;
    samples.assign(slot.samples.begin(), slot.samples.begin() + static_cast<std::ptrdiff_t>(info.count));
    readIndex_.store(read + 1, std::memory_order_release);
    return info;
}

}  // namespace zelvo::voice
