/*
 * Translates one flat settings record into the parameters of each processing stage and runs mono
 * blocks through those stages in a fixed order. The costly work, such as filter design and a
 * reverb rebuild, happens in configure, which leaves finished values in members that process then
 * reads for each block. The two share those members without any locking, so calls on one chain
 * must not overlap. A new chain already carries the default settings.
 */
#include "services/audio_dsp/voice_dsp_chain.hpp"

#include <algorithm>
#include <cmath>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

namespace {

constexpr double limiter_lookahead_ms = 1.5;
constexpr float half_pi = 1.5707964f;
constexpr double regenerate_beyond = 0.025;  // room-size change that rebuilds the reverb

// The values are threshold, knee, ratio, attack and release. Off means ratio 1 rather than a
// skipped stage, so process runs the limiter in either state.
constexpr CompressorParameters limiter_parameters(float ceiling_db, bool enabled) {
    return enabled ? CompressorParameters{ceiling_db, 0, 20, 1, 55} : CompressorParameters{0, 0, 1, 1, 55};
}

void apply_gain(std::span<float> block, float gain) {
    if (gain == 1.0f) return;
    for (float& sample : block) sample *= gain;
}

}  // namespace

std::expected<VoiceDspChain, VoiceDspError> VoiceDspChain::create(double rate) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(rate >= min_rate && rate <= max_rate)) return std::unexpected(VoiceDspError::UnusableSampleRate);
    return VoiceDspChain(rate);
}

VoiceDspChain::VoiceDspChain(double rate)
    : rate_(rate),
      compressor_(rate, {-22, 12, 3.4f, 7, 140}, 0),
      limiter_(rate, limiter_parameters(-1, true), limiter_lookahead_ms),
      pitch_(rate),
      reverb_(rate) {
    const auto applied = configure(VoiceDspSettings{});
    (void)applied;  // the defaults are finite
}

std::expected<void, VoiceDspError> VoiceDspChain::configure(const VoiceDspSettings& s) {
    // Checked before the first assignment, so a refusal leaves no half-applied settings.
    if (!has_only_finite_values(s)) return std::unexpected(VoiceDspError::NonFiniteSetting);
    input_gain_ = dsp::db_to_linear(s.inputGainDb);
    output_gain_ = dsp::db_to_linear(s.outputGainDb);
    gate_parameters_ = {s.gateThresholdDb, s.gateAttackMs, s.gateReleaseMs, s.gateEnabled};
    design_filters(s);
    compressor_.set_parameters(s.compEnabled ? CompressorParameters{s.compThresholdDb, s.compKneeDb, s.compRatio,
                                                                    s.compAttackMs, s.compReleaseMs}
                                             : CompressorParameters{0, 0, 1, s.compAttackMs, s.compReleaseMs});
    character_ = {s.pitchRatio, s.robotMix, s.robotFrequencyHz, s.bitcrushMix, s.bitDepth, s.drive};
    // Rounds to a whole index held as a float: with top 5, 4.6 becomes 5, 7 becomes 5 and -2
    // becomes 0.
    const auto index = [](float value, float top) { return value > top ? top : std::round(std::max(value, 0.0f)); };
    tuning_ = {index(s.tuneKey, 11),
               index(s.tuneScale, 5),
               std::clamp(s.tuneAmount, 0.0f, 1.0f),
               std::clamp(s.tuneSpeed, 0.0f, 1.0f),
               std::clamp(s.tuneHumanize, 0.0f, 1.0f),
               s.tuneEnabled};
    // Equal-power mix: the squares of the two weights add up to 1. A mix of 0.5 gives 45 degrees
    // and about 0.707 each; with the reverb off the angle is 0, so dry is 1, wet is 0 and process
    // skips the reverb.
    const float angle = s.reverbEnabled ? std::clamp(s.reverbMix, 0.0f, 0.65f) * half_pi : 0.0f;
    dry_weight_ = std::cos(angle);
    wet_weight_ = std::sin(angle);
    // Measured from the reverb's own size, not from the previous settings, so small moves add up:
    // starting at 0.34, steps of 0.01 trigger a rebuild at 0.37.
    if (std::fabs(static_cast<double>(s.roomSize) - static_cast<double>(reverb_.room_size())) > regenerate_beyond) {
        reverb_.regenerate(s.roomSize);
    }
    configure_limiter(s);
    settings_ = s;
    return {};
}

void VoiceDspChain::design_filters(const VoiceDspSettings& s) {
    // Just under half the sample rate, because at exactly half sin(w), and with it alpha, would
    // vanish. At 8000 Hz the top is 3998 Hz, where a 22000 Hz low-pass ends up.
    const double highest = 0.5 * rate_ * 0.9995;
    const auto omega = [&](double hz) { return 2 * dsp::pi * std::min(std::max(hz, 1.0), highest) / rate_; };
    const auto tone = [](float db) { return static_cast<double>(std::clamp(db, -12.0f, 12.0f)); };
    // A fixed cut at 6700 Hz, independent of the signal level: 28 percent gives -2.38 dB, 100
    // percent -8.5 dB.
    const double de_esser =
        s.deEsserEnabled ? -0.085 * std::clamp(static_cast<double>(s.deEsserPercent), 0.0, 100.0) : 0.0;
    // Q = 10^(0.72/20) for the outer filters, shelf slope 1, and the peaks' own Q.
    const auto outer = [](double w) { return std::sin(w) / 2.172851247234131; };
    const auto shelf = [](double w) { return std::sin(w) / 2 * std::sqrt(2.0); };
    const auto peak = [](double q) { return [q](double w) { return std::sin(w) / (2 * q); }; };
    const double high_pass = std::clamp(static_cast<double>(s.highPassHz), 20.0, 600.0);
    const double low_pass = std::clamp(static_cast<double>(s.lowPassHz), 1500.0, 22000.0);
    const auto design = [&](BiquadShape shape, double hz, double gain_db, auto alpha) {
        const double w = omega(hz);
        return cookbook_design(shape, w, alpha(w), gain_db);
    };
    filters_[0].set(design(BiquadShape::HighPass, high_pass, 0, outer));
    filters_[1].set(design(BiquadShape::LowShelf, 145, tone(s.warmthDb), shelf));
    filters_[2].set(design(BiquadShape::Peaking, 330, tone(s.bodyDb), peak(0.9)));
    filters_[3].set(design(BiquadShape::Peaking, 3150, tone(s.presenceDb), peak(0.78)));
    filters_[4].set(design(BiquadShape::Peaking, 6700, de_esser, peak(1.25)));
    filters_[5].set(design(BiquadShape::HighShelf, 9800, tone(s.airDb), shelf));
    filters_[6].set(design(BiquadShape::LowPass, low_pass, 0, outer));
}

void VoiceDspChain::configure_limiter(const VoiceDspSettings& s) {
    limiter_.set_parameters(limiter_parameters(s.limiterCeilingDb, s.limiterEnabled));
    limiter_.set_lookahead(s.limiterEnabled);
    ceiling_on_ = s.limiterEnabled;
    ceiling_ = dsp::db_to_linear(s.limiterCeilingDb);
}

void VoiceDspChain::reserve_output(std::size_t samples) { wet_.reserve(samples); }

void VoiceDspChain::process(std::span<float> block) {
    if (block.empty()) return;
    for (float& sample : block) {
        // Must precede the recursive filters: one NaN in their feedback would stay there and spoil
        // the samples after it.
        if (!std::isfinite(sample)) sample = 0;
    }
    apply_gain(block, input_gain_);
    gate_.process(block, rate_, gate_parameters_);
    for (Biquad& filter : filters_) filter.process(block);
    compressor_.process(block);
    pitch_.process(block, character_, tuning_);
    if (wet_weight_ > 0) {
        reverb_.process(block, wet_);
        const std::size_t n = std::min(wet_.size(), block.size());
        for (std::size_t i = 0; i < n; ++i) block[i] = block[i] * dry_weight_ + wet_[i] * wet_weight_;
    }
    limiter_.process(block);
    // The limiter's 20:1 ratio still lets some overshoot through, so this clamp enforces the
    // ceiling. The output gain follows, so the bound applies to the level before that gain.
    if (ceiling_on_) {
        for (float& sample : block) sample = std::clamp(sample, -ceiling_, ceiling_);
    }
    apply_gain(block, output_gain_);
}

std::size_t VoiceDspChain::latency_samples() const {
    const bool tuning_active = tuning_.enabled && tuning_.amount > 0.001f;
    std::size_t pitch = 0;
    // Tuning that was just switched off still counts while it is audible, and takes precedence
    // over the plain shift's delay.
    if (tuning_active || pitch_.tuning_audible()) {
        pitch = dsp::rounded_length(pitch_.tuning_delay());
    } else if (std::fabs(static_cast<double>(character_.pitch_ratio) - 1) > 0.004) {
        pitch = dsp::rounded_length(pitch_.window() / 2 + pitch_.base_delay());
    }
    return pitch + compressor_.lookahead_samples() + limiter_.lookahead_samples();
}

}  // namespace zelvo::audio_dsp
