/*
 * Processes one stereo frame at a time through a compressor, a limiter or a reverb, chosen by the
 * mode in that frame's parameters. Both dynamics paths measure one peak across the two channels
 * and apply one gain to both, so the stereo image does not shift. Their smoothed gains live in
 * members between frames and restart when the mode changes, while the reverb's delay lines are
 * emptied by a reset or replaced on a rate change. Parameters are sanitised as each frame uses
 * them, so they may change from frame to frame.
 */
#include "services/audio_dsp/system_audio_dynamics.hpp"

#include <algorithm>
#include <cmath>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

namespace {

// Delay lengths in samples at 44100 Hz, which delay_buffer scales to the running rate: at 48000
// Hz, 1116 becomes 1215. The unequal lengths keep the echoes from piling up at one repeat time.
constexpr std::array<std::size_t, 8> comb_lengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<std::size_t, 4> all_pass_lengths{556, 441, 341, 225};
// Added to the right channel's lengths before scaling, so identical input on both sides still
// gives differing tails.
constexpr std::size_t stereo_spread = 23;
constexpr float bound = 4;  // reverb buffers and outputs stay within -4..4

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
float finite_or_zero(float value) { return finite_or(value, 0); }
// The finite check has to come before the clamp, because std::clamp hands a NaN straight back. An
// infinity also takes the fallback, not the nearer limit.
float parameter(float value, float fallback, float low, float high) {
    return std::clamp(finite_or(value, fallback), low, high);
}
float bounded(float value) { return std::clamp(finite_or_zero(value), -bound, bound); }

float stage_rate(float rate) { return std::clamp(finite_or(rate, 48000), 8000.0f, 384000.0f); }

// The length is at least one sample, since the reverb reads buffer[position] without testing for
// an empty buffer.
std::vector<float> delay_buffer(std::size_t base, float rate) {
    const auto scaled = std::round(static_cast<double>(base) * static_cast<double>(rate) / 44100.0);
    return std::vector<float>(std::max<std::size_t>(static_cast<std::size_t>(scaled), 1), 0.0f);
}

void advance(std::size_t& position, std::size_t size) {
    if (++position >= size) position = 0;
}

// exp(-1 / (ms / 1000 * rate)), the per-frame smoothing factor for a time constant.
float smoothing(float ms, float rate) { return std::exp(-1.0f / (ms * 0.001f * rate)); }

}  // namespace

Reverb::Reverb(float rate) : rate_(stage_rate(rate)) {
    for (std::size_t i = 0; i < comb_lengths.size(); ++i) {
        left_.combs[i].buffer = delay_buffer(comb_lengths[i], rate_);
        right_.combs[i].buffer = delay_buffer(comb_lengths[i] + stereo_spread, rate_);
    }
    for (std::size_t i = 0; i < all_pass_lengths.size(); ++i) {
        left_.all_passes[i].buffer = delay_buffer(all_pass_lengths[i], rate_);
        right_.all_passes[i].buffer = delay_buffer(all_pass_lengths[i] + stereo_spread, rate_);
    }
}

void Reverb::clear() {
    for (Channel* channel : {&left_, &right_}) {
        for (Comb& comb : channel->combs) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.position = 0;
            comb.store = 0;
        }
        for (AllPass& all_pass : channel->all_passes) {
            std::fill(all_pass.buffer.begin(), all_pass.buffer.end(), 0.0f);
            all_pass.position = 0;
        }
    }
}

// Both controls map to ranges that end below 1, so the comb loops decay: room 0.55 gives feedback
// 0.832 and damping 0.45 gives 0.455. Only the upper end is limited here; reverberate has already
// raised negatives to 0.
std::pair<float, float> Reverb::process(float left, float right, float room_size, float damping) {
    const float feedback = room_size > 1 ? 0.94f : 0.7f + 0.24f * room_size;
    const float damp = damping > 1 ? 0.95f : 0.05f + 0.9f * damping;
    return {run(left_, left, feedback, damp), run(right_, right, feedback, damp)};
}

// Eight combs run in parallel on the same input, then their average passes through four all-passes
// in series. Each delay line is read before it is overwritten, so its length is the full delay.
float Reverb::run(Channel& channel, float input, float feedback, float damp) {
    float bank = 0;
    for (Comb& comb : channel.combs) {
        const float out = comb.buffer[comb.position];
        // A one-pole low-pass inside the feedback loop: a larger damp makes every repeat duller
        // than the last.
        comb.store = comb.store * damp + (1 - damp) * out;
        // Tiny values are flushed to zero so a fading tail does not linger in slow denormal
        // arithmetic.
        comb.store = (!std::isfinite(comb.store) || std::fabs(comb.store) < 1e-20f)
                         ? 0.0f
                         : std::clamp(comb.store, -bound, bound);
        comb.buffer[comb.position] = bounded(comb.store * feedback + input * 0.03f);
        advance(comb.position, comb.buffer.size());
        bank += bounded(out);
    }
    float x = bank * 0.125f;
    float y = 0;
    for (AllPass& all_pass : channel.all_passes) {
        const float b = all_pass.buffer[all_pass.position];
        all_pass.buffer[all_pass.position] = bounded(0.5f * b + x);
        advance(all_pass.position, all_pass.buffer.size());
        y = finite_or_zero(b - x);
        x = std::clamp(y, -bound, bound);
    }
    return std::clamp(y, -bound, bound);
}

SystemAudioDynamics::SystemAudioDynamics() : reverb_(48000) {}

// The envelope and limiter gain carry over a rate change. A move of less than 1 Hz keeps the
// reverb and its tail, though the smoothing factors use the new rate at once.
void SystemAudioDynamics::set_sample_rate(float rate) {
    sample_rate_ = stage_rate(rate);
    if (std::fabs(sample_rate_ - reverb_.sample_rate()) >= 1.0f) reverb_ = Reverb(sample_rate_);
}

void SystemAudioDynamics::reset(std::uint8_t mode) {
    mode_ = mode;
    envelope_db_ = 0;
    limiter_gain_ = 1;
    reverb_.clear();
}

std::pair<float, float> SystemAudioDynamics::process_frame(float left, float right,
                                                           const SystemAudioDynamicsParams& params) {
    // Only the dynamics state restarts here. The reverb keeps its delay lines, so returning to it
    // picks up the tail where it stopped.
    if (params.mode != mode_) {
        mode_ = params.mode;
        envelope_db_ = 0;
        limiter_gain_ = 1;
    }
    left = finite_or_zero(left);
    right = finite_or_zero(right);
    const float peak = std::max(std::fabs(left), std::fabs(right));
    switch (mode_) {
        case static_cast<std::uint8_t>(AudioPreviewEffect::Compressor): return compress(left, right, peak, params);
        case static_cast<std::uint8_t>(AudioPreviewEffect::Limiter): return limit(left, right, peak, params);
        default: return reverberate(left, right, params);
    }
}

// With the default threshold and ratio, a peak at -6 dB is 12 dB over, so the target is -(1 - 1/3)
// * 12 = -8 dB. The envelope moves towards that in dB, and the make-up gain is added after
// smoothing.
std::pair<float, float> SystemAudioDynamics::compress(float left, float right, float peak,
                                                      const SystemAudioDynamicsParams& p) {
    const float threshold = parameter(p.thresholdDb, -18, -80, 0);
    const float ratio = parameter(p.ratio, 3, 1, 30);
    const float makeup = parameter(p.makeupDb, 0, 0, 24);
    const float level = 20.0f * std::log10(std::max(peak, 1e-12f));
    const float target = level > threshold ? -(1 - 1 / ratio) * (level - threshold) : 0.0f;
    // The envelope is never positive, so lying above the target means more reduction is needed and
    // the attack time applies.
    const float time =
        envelope_db_ > target ? parameter(p.attackMs, 12, 0.1f, 500) : parameter(p.releaseMs, 120, 5, 5000);
    const float coefficient = smoothing(time, sample_rate_);
    envelope_db_ = target * (1 - coefficient) + envelope_db_ * coefficient;
    const float gain = dsp::db_to_linear(makeup + envelope_db_);
    return {finite_or_zero(left * gain), finite_or_zero(right * gain)};
}

// The gain drops to its target within the same frame and recovers exponentially towards 1. With a
// -1 dB ceiling (about 0.891), a peak of 1.5 sets it to about 0.594.
std::pair<float, float> SystemAudioDynamics::limit(float left, float right, float peak,
                                                   const SystemAudioDynamicsParams& p) {
    const float ceiling = dsp::db_to_linear(parameter(p.ceilingDb, -1, -12, 0));
    const float target = peak > 1e-12f && peak > ceiling ? ceiling / peak : 1.0f;
    if (limiter_gain_ > target) {
        limiter_gain_ = target;
    } else {
        const float coefficient = smoothing(parameter(p.releaseMs, 80, 5, 5000), sample_rate_);
        limiter_gain_ = (1 - coefficient) + limiter_gain_ * coefficient;
    }
    // A release step heads for 1, not for the target, and may pass the target; the clamp still
    // holds the sample at the ceiling.
    const auto out = [&](float sample) {
        return finite_or_zero(std::clamp(sample * limiter_gain_, -ceiling, ceiling));
    };
    return {out(left), out(right)};
}

std::pair<float, float> SystemAudioDynamics::reverberate(float left, float right, const SystemAudioDynamicsParams& p) {
    const float mix = parameter(p.mix, 0.2f, 0, 1);
    // A mix this small bypasses the reverb altogether: the input is returned without the output
    // bound, and the delay lines stand still.
    if (mix <= 0x1p-23f) return {left, right};
    const float room = std::max(finite_or(p.roomSize, 0.55f), 0.0f);
    const float damping = std::max(finite_or(p.damping, 0.45f), 0.0f);
    const auto [wet_left, wet_right] = reverb_.process(left, right, room, damping);
    // Square roots keep wet² + dry² at 1, so the power of unrelated signals stays level; a mix of
    // 0.2 gives 0.447 wet and 0.894 dry.
    const float wet = std::sqrt(mix);
    const float dry = std::sqrt(1 - mix);
    return {bounded(wet * wet_left + dry * left), bounded(wet * wet_right + dry * right)};
}

}  // namespace zelvo::audio_dsp
