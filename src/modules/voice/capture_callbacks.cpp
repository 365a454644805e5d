/*
 * Handles the blocks of the capture and output audio callbacks. A captured block is converted to
 * float, mixed to mono, metered and counted, and then takes one of two paths: to the frame sink,
 * or through the processing chain into the monitor ring. The output side pops mono frames from its
 * monitor ring and copies them to the channels, or plays silence. Counters and levels for other
 * threads go out through atomics, levels 0 and 1 for the input and 2 and 3 for the processed
 * signal.
 */
#include "modules/voice/capture_callbacks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/saturating.hpp"
#include "services/audio_dsp/block_levels.hpp"

namespace zelvo::voice {

namespace {

// Mono frames into state.mono; answers how many frames held a sample of magnitude 0.999 or more.
std::uint64_t mix_down(CaptureCallbackState& state, std::size_t frames, std::size_t channels) {
    std::uint64_t clipped = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        bool clip = false;
        for (std::size_t c = 0; c < channels; ++c) {
            float v = state.conversion[f * channels + c];
            // One NaN or infinity would spoil the whole mono frame. Zeroed here, it does not count
            // as clipping either.
            if (!std::isfinite(v)) v = 0;
            clip = clip || std::fabs(v) >= 0.999f;
            sum += v;
        }
        state.mono[f] = sum / static_cast<float>(channels);
        // Counts frames, not samples, and looks before the average: a stereo frame of 1.0 and 0.0
        // mixes to 0.5 but is still clipped.
        if (clip) ++clipped;
    }
    return clipped;
}

void update_capture_state(CaptureState& capture, std::size_t frames, std::uint64_t clipped, const LevelMeter& input,
                          std::uint64_t now_us) {
    const auto f32 =
        static_cast<std::uint32_t>(std::min<std::size_t>(frames, std::numeric_limits<std::uint32_t>::max()));
    capture.framesCaptured.fetch_add(frames);
    // fetch_add returns the earlier count, so this branch runs for the first block only.
    if (capture.callbacks.fetch_add(1) == 0) {
        capture.firstCallbackAtUs.store(now_us);
        capture.framesAtFirstCallback.store(frames);
    }
    if (clipped > 0) capture.clippedFrames.fetch_add(clipped);
    capture.levels[0].store(input.peak);
    capture.levels[1].store(input.rms);
    raise_to(capture.callbackFrames, f32);
    lower_to(capture.minCallbackFrames, f32);
    capture.lastCallbackAtUs.store(now_us);
}

void run_chain(CaptureCallbackState& state, std::span<float> mono, audio_dsp::BlockLevels& levels) {
    SettingsState& settings = *state.settingsState;
    // Taken even when processing is off, so the chain already has the latest settings when it is
    // switched on.
    if (auto pending = take_pending_settings(settings))
        (void)state.chain->configure(*pending);  // refused: keeps its own
    // When off, `mono` is unchanged, and the levels the caller measured on it still hold.
    if (settings.dspEnabled.load()) {
        const auto started = std::chrono::steady_clock::now();
        state.chain->process(mono);
        const auto micros = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
        settings.dspMicrosTotal.fetch_add(micros);
        raise_to(settings.dspMicrosMax, micros);
        settings.dspBlocks.fetch_add(1);
        settings.dspFrames.fetch_add(mono.size());
        settings.gainReductionDb.store(state.chain->gain_reduction_db());
        levels = audio_dsp::measure_levels(mono);
    }
    settings.dspLatencySamples.store(state.chain->latency_samples());
}

}  // namespace

void LevelMeter::update(float block_peak, float block_rms, std::size_t frames, std::uint32_t rate) {
    // A NaN left in the meter would survive each later max and smoothing step, so stored values
    // are cleaned before use.
    float held = std::isfinite(peak) && peak > 0 ? peak : 0.0f;
    float smoothed = std::isfinite(rms) ? rms : 0.0f;
    // Without a duration there is nothing to decay or smooth by.
    if (frames == 0 || rate == 0) {
        peak = std::max(held, block_peak);
        rms = block_rms;
        return;
    }
    const double seconds = static_cast<double>(frames) / rate;
    // The held peak falls tenfold per second: a block of 480 frames at 48000 Hz lasts 0.01 s and
    // takes 1.0 to about 0.977.
    held = static_cast<float>(held * std::pow(10.0, -seconds));
    peak = std::max(held, block_peak);
    // Smoothing with a time constant of 50 ms: the same 0.01 s block moves the rms about 18% of
    // the way to its new value.
    const double k = std::clamp(1 - std::exp(-seconds / 0.05), 0.0, 1.0);
    rms = static_cast<float>(smoothed + (block_rms - smoothed) * k);
}

template <class T>
void on_capture_block(CaptureCallbackState& state, std::span<const T> samples) {
    const std::size_t channels = std::max<std::size_t>(state.channels, 1);
    const std::size_t n = samples.size();
    const std::size_t frames = n / channels;
    // With a sink the buffers may not grow, so resizing below does not allocate. A rejected block
    // returns before the meters, counters and sequence change.
    if (state.frameSink && (n > state.conversion.capacity() || frames > state.mono.capacity())) {
        state.frameSink->reject(frames);
        return;
    }
    state.conversion.resize(n);
    std::ranges::transform(samples, state.conversion.begin(), [](T x) { return to_float_sample(x); });
    state.mono.resize(frames);
    const std::uint64_t clipped = mix_down(state, frames, channels);
    const std::span<float> mono(state.mono);

    // Measured before the chain runs, because the chain rewrites `mono` in place.
    audio_dsp::BlockLevels levels = audio_dsp::measure_levels(mono);
    state.input.update(levels.peak, levels.rms, frames, state.sampleRate);
    const auto since_open = std::chrono::steady_clock::now() - state.openedAt;
    update_capture_state(*state.captureState, frames, clipped, state.input, elapsed_us(since_open));

    if (state.frameSink) {
        // Wraps from the maximum to 1, skipping 0, which AudioBlock::create refuses.
        state.sequence = state.sequence == std::numeric_limits<std::uint64_t>::max() ? 1 : state.sequence + 1;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_open).count();
        // A negative time would turn into a huge unsigned value, so it becomes 0.
        state.frameSink->push(mono, state.sequence, ns < 0 ? 0 : static_cast<std::uint64_t>(ns), state.sampleRate);
        return;
    }
    if (!state.chain) {
        record_capture_error(*state.captureState, missing_chain_text);
        return;
    }
    run_chain(state, mono, levels);
    state.monitorRing->push(mono);
    state.processed.update(levels.peak, levels.rms, frames, state.sampleRate);
    state.captureState->levels[2].store(state.processed.peak);
    state.captureState->levels[3].store(state.processed.rms);
}

template <class T>
void on_output_block(OutputCallbackState& state, std::span<T> out) {
    const std::size_t channels = std::max<std::size_t>(state.channels, 1);
    const std::size_t frames = out.size() / channels;
    RingBuffer& ring = *state.monitorRing;
    ring.note_request(frames);
    const std::span<float> scratch(state.scratch.data(), std::min(frames, state.scratch.size()));
    // An oversized request fails the first test and leaves the ring unpopped. Either failure
    // silences the whole block instead of playing part of it.
    if (frames > state.scratch.size() || !ring.pop_into(scratch)) {
        std::ranges::fill(out, silence_sample<T>());
        return;
    }
    // For stereo, scratch[3] fills out[6] and out[7].
    for (std::size_t f = 0; f < frames; ++f)
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(f * channels), channels,
                    from_float_sample<T>(scratch[f]));
}

// The templates are defined in this source file, so other sources can link only the sample types
// instantiated here; a new type needs its own line.
#define ZV_CALLBACKS_FOR(T)                                                       \
    template void on_capture_block<T>(CaptureCallbackState&, std::span<const T>); \
    template void on_output_block<T>(OutputCallbackState&, std::span<T>);
ZV_CALLBACKS_FOR(std::int8_t)
ZV_CALLBACKS_FOR(std::int16_t)
ZV_CALLBACKS_FOR(std::int32_t)
ZV_CALLBACKS_FOR(std::uint8_t)
ZV_CALLBACKS_FOR(std::uint16_t)
ZV_CALLBACKS_FOR(float)
#undef ZV_CALLBACKS_FOR

}  // namespace zelvo::voice
