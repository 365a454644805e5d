#pragma once
// The data callbacks of the voice engine's streams, one instance per sample format. The
// capture callback converts a block to floats, mixes it to mono, meters it, updates the
// capture state and hands the block to the frame sink, or without a sink runs the DSP chain
// and feeds the monitor ring. The output callback plays the monitor ring on every channel.
// Neither reports an error nor waits on a lock.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "modules/voice/capture_records.hpp"
#include "modules/voice/monitor_ring.hpp"
#include "services/audio_dsp/voice_dsp_chain.hpp"

namespace zelvo::voice {

// What the legacy path reports when it finds no chain (the control thread builds one before
// every stream without a frame sink).
inline constexpr std::string_view missing_chain_text =
    "the legacy callback constructs its graph before the stream starts";

// Full scale of an integer sample type: 2^(bits − 1).
template <class T>
constexpr double full_scale = static_cast<double>(std::uint64_t{1} << (8 * sizeof(T) - 1));

// A captured sample as a float: signed x / full scale, unsigned (x − full scale) / full scale.
template <class T>
float to_float_sample(T x) {
    if constexpr (std::is_floating_point_v<T>) return x;
    else if constexpr (std::is_signed_v<T>) return static_cast<float>(static_cast<double>(x) / full_scale<T>);
    else return static_cast<float>((static_cast<double>(x) - full_scale<T>) / full_scale<T>);
}

// A mono float as an output sample: m × full scale, converted towards zero with saturation
// (NaN gives silence); unsigned types are the signed value moved up by full scale.
template <class T>
T from_float_sample(float m) {
    if constexpr (std::is_floating_point_v<T>) {
        return m;
    } else {
        using Signed = std::make_signed_t<T>;
        double v = std::trunc(static_cast<double>(m) * full_scale<T>);
        if (std::isnan(v)) v = 0;
        v = std::clamp(v, -full_scale<T>, full_scale<T> - 1);
        const auto s = static_cast<Signed>(v);
        if constexpr (std::is_signed_v<T>) return s;
        else return static_cast<T>(static_cast<T>(s) ^ static_cast<T>(std::uint64_t{1} << (8 * sizeof(T) - 1)));
    }
}

// The silence of an output format: 0, or full scale for unsigned types.
template <class T>
T silence_sample() {
    if constexpr (std::is_unsigned_v<T>) return static_cast<T>(full_scale<T>);
    else return T{};
}

// A held peak that falls 20 dB per second and an RMS smoothed over 50 ms.
struct LevelMeter {
    float peak = 0;
    float rms = 0;
    void update(float block_peak, float block_rms, std::size_t frames, std::uint32_t rate);
};

struct CaptureCallbackState {
    std::vector<float> conversion;  // capacity max(channels, 1) × 8192
    std::vector<float> mono;        // capacity 8192
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::chrono::steady_clock::time_point openedAt{};
    std::shared_ptr<CaptureState> captureState;
    std::shared_ptr<SettingsState> settingsState;
    std::shared_ptr<RingBuffer> monitorRing;
    std::shared_ptr<FrameSink> frameSink;
    std::optional<audio_dsp::VoiceDspChain> chain;  // exactly when there is no frame sink
    std::uint64_t sequence = 0;
    LevelMeter input;
    LevelMeter processed;
};

struct OutputCallbackState {
    std::vector<float> scratch;  // 8192 samples
    std::shared_ptr<RingBuffer> monitorRing;
    std::uint16_t channels = 1;
};

// Instantiated for int8_t, int16_t, int32_t, uint8_t, uint16_t and float.
template <class T>
void on_capture_block(CaptureCallbackState& state, std::span<const T> samples);
template <class T>
void on_output_block(OutputCallbackState& state, std::span<T> out);

}  // namespace zelvo::voice
