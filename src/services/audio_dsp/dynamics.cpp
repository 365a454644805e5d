/*
 * Follows the signal level sample by sample and multiplies the samples by a smoothed gain.
 * NoiseGate works on linear amplitudes and takes its parameters with each block, while Compressor
 * works in dB with a curve and coefficients prepared beforehand. CompressorCurve::design solves
 * the knee once, and Compressor::process then evaluates that curve for each sample. Detector, gain
 * and delay line carry over between blocks, so the blocks of one signal must arrive in order.
 */
#include "services/audio_dsp/dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

namespace {

// The share of the remaining distance covered per sample: 10 ms at 48000 Hz gives 1 - exp(-1 /
// 480), about 0.0021. The negated tests send NaN to the instant case too.
float time_coefficient(float ms, double rate) {
    if (!(rate > 0) || !(ms > 0)) return 1.0f;
    return static_cast<float>(dsp::one_pole(static_cast<double>(ms) / 1000.0, rate));
}

// The floor of 1e-9 makes silence -180 dB instead of minus infinity, which would spoil the
// smoothed gain for good.
float level_db(double amplitude) { return static_cast<float>(20.0 * std::log10(std::max(amplitude, 1e-9))); }

}  // namespace

void NoiseGate::process(std::span<float> block, double rate, const NoiseGateParameters& p) {
    const double threshold = dsp::db_to_linear(static_cast<double>(p.threshold_db));
    const double detector_attack = std::exp(-1.0 / (0.003 * rate));
    const double detector_release = std::exp(-1.0 / (0.055 * rate));
    // These exponentials are the part kept per sample, the complement of what time_coefficient
    // returns, hence the 1.0 - ... where they are used.
    const double gain_attack = std::exp(-1.0 / (std::max(static_cast<double>(p.attack_ms) / 1000.0, 0.0002) * rate));
    const double gain_release = std::exp(-1.0 / (std::max(static_cast<double>(p.release_ms) / 1000.0, 0.005) * rate));
    const auto hold = static_cast<std::int64_t>(dsp::rounded_length(0.035 * rate));
    const double close_level = 0.68 * threshold;
    for (float& sample : block) {
        const double level = std::fabs(static_cast<double>(sample));
        envelope_ += (level - envelope_) * (1.0 - (envelope_ < level ? detector_attack : detector_release));
        // The hold is refilled while the envelope is at or above the threshold and runs down below
        // it. Once it is spent, a level between close_level and the threshold leaves the gate as
        // it was.
        if (envelope_ >= threshold) {
            open_ = true;
            hold_ = hold;
        } else if (hold_ > 0) {
            --hold_;
        } else if (envelope_ < close_level) {
            open_ = false;
        }
        const double target = p.enabled ? (open_ ? 1.0 : 0.0) : 1.0;
        gain_ += (target - gain_) * (1.0 - (gain_ < target ? gain_attack : gain_release));
        sample = static_cast<float>(static_cast<double>(sample) * gain_);
    }
}

CompressorCurve CompressorCurve::design(float threshold_db, float knee_db, float ratio) {
    CompressorCurve c;
    const float knee = std::max(knee_db, 0.0f);
    c.ratio = std::max(ratio, 1.0f);
    c.threshold_db = threshold_db;
    c.tl = dsp::db_to_linear(static_cast<double>(threshold_db));
    c.knee_top_db = threshold_db + knee;
    if (knee <= 0) {
        c.k = std::numeric_limits<double>::infinity();
        c.knee_top_out_db = threshold_db;
        // With threshold -20 and ratio 4, full scale comes out at -20 + 20 / 4 = -15 dB, so the
        // makeup is 9 dB.
        c.makeup_db = threshold_db > 0 ? 0.0f : -0.6f * (threshold_db + (0 - threshold_db) / c.ratio);
        return c;
    }
    const double ul = dsp::db_to_linear(static_cast<double>(c.knee_top_db));
    const double inverse_ratio = 1.0 / static_cast<double>(c.ratio);
    // The slope of the knee at its top, in dB out per dB in. It stores k in the curve because
    // knee() reads it there, so the final k has to be stored again after the search.
    const auto slope = [&](double k) {
        c.k = k;
        return std::exp(-k * (ul - c.tl)) * ul / c.knee(ul);
    };
    double lo = 0.0001;
    double hi = 10000;
    // Bisects on a logarithmic scale, as k may lie anywhere across eight decades. A larger k
    // flattens the knee, so a slope still above 1 / ratio raises the lower bound.
    for (int step = 0; step < 80; ++step) {
        const double k = std::sqrt(lo * hi);
        (slope(k) > inverse_ratio ? lo : hi) = k;
    }
    c.k = std::sqrt(lo * hi);
    const double at_top = c.tl > ul ? ul : static_cast<double>(static_cast<float>(c.knee(ul)));
    c.knee_top_out_db = level_db(at_top);
    float full_scale = 0;  // the curve's output in dB for a 0 dBFS input
    if (threshold_db > 0) {
        full_scale = 0;
    } else if (c.knee_top_db > 0) {
        full_scale = c.tl > 1 ? 0.0f : level_db(c.knee(1.0));
    } else {
        full_scale = c.knee_top_out_db + (0 - c.knee_top_db) / c.ratio;
    }
    c.makeup_db = -0.6f * full_scale;
    return c;
}

bool CompressorCurve::hard_knee() const { return std::isinf(k); }

// Leaves the threshold with slope 1, which joins it smoothly to the unity part. An infinite k
// would give NaN at x = tl, so output_db handles the hard knee first.
double CompressorCurve::knee(double x) const { return (1.0 - std::exp(-k * (x - tl))) / k + tl; }

float CompressorCurve::output_db(float level) const {
    if (threshold_db > level) return level;
    if (hard_knee()) return threshold_db + (level - threshold_db) / ratio;
    if (level < knee_top_db) return level_db(knee(dsp::db_to_linear(static_cast<double>(level))));
    return knee_top_out_db + (level - knee_top_db) / ratio;
}

Compressor::Compressor(double rate, const CompressorParameters& parameters, double lookahead_ms)
    : rate_(rate), line_(dsp::rounded_length(lookahead_ms / 1000.0 * rate), 0.0f), active_length_(line_.size()) {
    set_parameters(parameters);
}

void Compressor::set_parameters(const CompressorParameters& p) {
    curve_ = CompressorCurve::design(p.threshold_db, p.knee_db, p.ratio);
    attack_ = time_coefficient(p.attack_ms, rate_);
    release_ = time_coefficient(p.release_ms, rate_);
}

void Compressor::set_lookahead(bool on) {
    const std::size_t length = on ? line_.size() : 0;
    if (length == active_length_) return;
    active_length_ = length;
    // Without the clearing, samples from before the switch would be played when the line comes
    // back into use.
    std::fill(line_.begin(), line_.end(), 0.0f);
    position_ = 0;
}

void Compressor::process(std::span<float> block) {
    for (float& sample : block) {
        const float level = level_db(std::fabs(static_cast<double>(sample)));
        const float change = curve_.output_db(level) - level;
        // A gain above the wanted one must fall, which is the attack; otherwise it recovers with
        // the release.
        gain_db_ += (change - gain_db_) * (gain_db_ > change ? attack_ : release_);
        float source = sample;
        // The gain comes from the incoming sample but is applied to one active_length_ samples
        // older, so it starts falling before a peak is output. The slot is read before it is
        // overwritten.
        if (active_length_ > 0) {
            source = line_[position_];
            line_[position_] = sample;
            position_ = position_ + 1 == active_length_ ? 0 : position_ + 1;
        }
        sample = dsp::db_to_linear(curve_.makeup_db + gain_db_) * source;
    }
}

}  // namespace zelvo::audio_dsp
