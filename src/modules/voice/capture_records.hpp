#pragma once
// The records the capture side of the voice engine shares: the description of a running
// stream, the capture state, the settings state, the frame sink and the capture ring that
// implements it. Each is shared by reference counting between the control thread, the
// stream callbacks, the engine handle and the dispatcher; the last holder frees it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/poisonable.hpp"
#include "services/audio_dsp/voice_dsp_settings.hpp"

namespace zelvo::voice {

struct CaptureStreamDescription {
    std::string name;
    std::string sampleFormat;
    std::optional<std::string> deviceId;
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const CaptureStreamDescription&, const CaptureStreamDescription&) = default;
};

// The described capture stream with its open instant and, once Stop closed it, its stop time.
struct DescribedStream {
    std::optional<CaptureStreamDescription> description;
    std::chrono::steady_clock::time_point startedAt{};
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
};

// Microseconds of an elapsed time: whole seconds × 1000000 + nanoseconds / 1000.
[[nodiscard]] std::uint64_t elapsed_us(std::chrono::nanoseconds elapsed);

struct CaptureState {
    static constexpr std::uint32_t no_callback_frames = std::numeric_limits<std::uint32_t>::max();

    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> framesCaptured{0};
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> clippedFrames{0};
    std::atomic<std::uint64_t> streamErrors{0};
    std::atomic<std::uint64_t> lastCallbackAtUs{0};
    std::atomic<std::uint64_t> firstCallbackAtUs{0};
    std::atomic<std::uint64_t> framesAtFirstCallback{0};
    std::atomic<std::uint64_t> openDurationUs{0};
    std::atomic<std::uint64_t> lastErrorAtUs{0};
    // Held input peak, smoothed input RMS, held processed peak, smoothed processed RMS.
    std::array<std::atomic<float>, 4> levels{};
    std::atomic<std::uint32_t> callbackFrames{0};
    std::atomic<std::uint32_t> minCallbackFrames{no_callback_frames};
    Poisonable<std::optional<std::string>> lastError;
    Poisonable<DescribedStream> description;

    // Every field back to its value at creation; a poisoned lock keeps its field.
    void reset();
};

// Counts one error of the capture side, stamps its time since the stream's open instant
// when given, and keeps its text (lost when the error lock is poisoned).
void record_capture_error(CaptureState& state, std::string_view text,
                          std::optional<std::chrono::nanoseconds> since_open = std::nullopt);

struct SettingsState {
    Poisonable<audio_dsp::VoiceDspSettings> currentSettings;
    Poisonable<std::optional<audio_dsp::VoiceDspSettings>> pendingSettings;
    std::atomic<bool> dspEnabled{false};
    std::atomic<std::uint64_t> dspMicrosTotal{0};
    std::atomic<std::uint64_t> dspMicrosMax{0};
    std::atomic<std::uint64_t> dspBlocks{0};
    std::atomic<std::uint64_t> dspFrames{0};
    std::atomic<float> gainReductionDb{0};
    std::atomic<std::uint64_t> dspLatencySamples{0};

    // The DSP statistics and latency back to 0, without the settings lock.
    void reset_statistics();
};

// A copy of the current settings; the chain's defaults when the settings lock is poisoned.
[[nodiscard]] audio_dsp::VoiceDspSettings settings_snapshot(SettingsState& settings);
// Takes and empties the pending settings without waiting: nothing when the slot is empty,
// its lock is held elsewhere or poisoned.
[[nodiscard]] std::optional<audio_dsp::VoiceDspSettings> take_pending_settings(SettingsState& settings);

// Where the capture callback hands each captured mono block instead of processing it.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool push(std::span<const float> samples, std::uint64_t sequence, std::uint64_t capturedAtNs,
                      std::uint32_t sampleRate) = 0;
    // A block the callback could not take.
    virtual void reject(std::size_t frames) = 0;
};

struct CapturedBlockInfo {
    std::size_t count = 0;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtNs = 0;
    std::uint32_t sampleRate = 0;
};

// Eight blocks of up to 8192 samples between exactly one writer (the capture callback) and
// one reader (the dispatcher). Never blocks, never grows: what does not fit is counted and
// dropped at the writer.
class CaptureRing final : public FrameSink {
public:
    static constexpr std::size_t slot_count = 8;
    static constexpr std::size_t slot_samples = 8192;

    CaptureRing();

    bool push(std::span<const float> samples, std::uint64_t sequence, std::uint64_t capturedAtNs,
              std::uint32_t sampleRate) override;
    void reject(std::size_t frames) override;
    // Copies the oldest block into `samples` (resized to its count; reserve slot_samples to
    // keep the reader free of allocation) and releases its slot. Nothing when empty.
    std::optional<CapturedBlockInfo> pop(std::vector<float>& samples);

    [[nodiscard]] std::uint64_t fullDrops() const { return fullDrops_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t rejected() const { return rejected_.load(std::memory_order_relaxed); }
    // Blocks written and not yet read.
    [[nodiscard]] std::uint64_t queued() const;

private:
    struct Slot {
        std::vector<float> samples;
        CapturedBlockInfo info;
    };
    std::array<Slot, slot_count> slots_;
    std::atomic<std::uint64_t> writeIndex_{0};
    std::atomic<std::uint64_t> readIndex_{0};
    std::atomic<std::uint64_t> fullDrops_{0};
    std::atomic<std::uint64_t> rejected_{0};
};

// Raises an atomic to `value` if it is larger / lowers it if smaller (compare-and-swap loops).
template <class T>
void raise_to(std::atomic<T>& target, T value) {
    T seen = target.load(std::memory_order_relaxed);
    while (value > seen && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
}
template <class T>
void lower_to(std::atomic<T>& target, T value) {
    T seen = target.load(std::memory_order_relaxed);
    while (value < seen && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
}

}  // namespace zelvo::voice
