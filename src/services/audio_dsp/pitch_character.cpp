/*
 * Shifts the pitch of a voice and then colours it with ring modulation, sample holding and
 * saturation. Each sample goes into three rings that share one write position: the dry signal, the
 * LPC residual and the transient amount. A plain two-tap reader applies the fixed pitch ratio, and
 * while tuning is audible tuning_layer reads grains that follow the pitch analysis and fades them
 * over the plain result. Phases, fades and filter memory persist between calls, so blocks must be
 * passed in order.
 */
#include "services/audio_dsp/pitch_character.hpp"

#include <algorithm>
#include <cmath>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

namespace {

// A power of two, so that the mask wraps an index. Delays have to stay below this length.
constexpr std::size_t ring_size = 32768;
constexpr std::size_t ring_mask = ring_size - 1;
constexpr double audible = 0x1p-150;  // the smallest fade that is not zero as a 32-bit float
constexpr double unity_band = 0.004;  // pitch ratios this close to 1 are not shifted

// A phase in [0, 1); one that is no longer finite starts over rather than poison every read.
double wrap_phase(double phase) {
    const double wrapped = dsp::wrap(phase, 1.0);
    return std::isfinite(wrapped) ? wrapped : 0.0;
}

// Used as a tap weight: two taps half a cycle apart have weights that add up to 1, and a tap
// weighs nothing where its delay jumps.
double sin_squared(double phase) {
    const double s = std::sin(dsp::pi * phase);
    return s * s;
}

double rounded_at_least(double samples, double least) {
    return std::max(static_cast<double>(dsp::rounded_length(samples)), least);
}

// Keeps the tap that carries more weight at the same delay when the grain length changes.
double remap_phase(double phase, double old_length, double new_length) {
    const double other = dsp::wrap(phase + 0.5, 1.0);
    const double scale = old_length / new_length;
    // Solves (new - 0.5) * new_length = (old - 0.5) * old_length. Phase 0.6 with a grain going
    // from 400 to 500 becomes 0.58, which is 40 samples from the centre both times. If the other
    // tap is heavier, it is the one solved for, and the phase is set half a cycle from it.
    const double remapped = sin_squared(phase) < sin_squared(other) ? dsp::wrap((other - 0.5) * scale + 0.5, 1.0) - 0.5
                                                                    : (phase - 0.5) * scale + 0.5;
    return wrap_phase(remapped);
}

}  // namespace

// At 48000 Hz the window is 2160 samples, the base delay 144, the grains 384 to 1440 and the
// tuning delay 864. Half the longest grain is part of the tuning delay so that a tap at phase 0
// still lies 144 samples behind the write position. The later initialisers read earlier members,
// so the declaration order matters.
PitchShifter::PitchShifter(double rate)
    : rate_(rate),
      window_(rounded_at_least(0.045 * rate, 1024)),
      base_delay_(rounded_at_least(0.003 * rate, 96)),
      grain_min_(rounded_at_least(0.008 * rate, 256)),
      grain_max_(std::max(static_cast<double>(dsp::rounded_length(0.03 * rate)), grain_min_)),
      tuning_delay_(base_delay_ + 0.5 * grain_max_),
      crossfade_length_(static_cast<std::int64_t>(rounded_at_least(0.004 * rate, 1))),
      dry_(ring_size, 0.0f),
      transient_(ring_size, 0.0f),
      residual_(ring_size, 0.0f),
      grain_(grain_max_),
      grain_rounded_(static_cast<float>(grain_max_)),
      previous_grain_(static_cast<float>(grain_max_)),
      analysis_(rate, {grain_min_, grain_max_}),
      transients_(rate),
      lpc_(rate) {}

void PitchShifter::process(std::span<float> block, const CharacterParameters& character,
                           const TuningParameters& tuning) {
    const bool active = tuning.enabled && std::clamp(tuning.amount, 0.0f, 1.0f) > 0.001f;
    const TuningBlock tuning_block = TuningBlock::from(tuning, rate_);
    // The reset belongs to the first active block after an inactive one; repeating it would
    // restart the fade on every block.
    if (active && !prepared_) {
        reset_tuning();
        prepared_ = true;
    } else if (!active) {
        analysis_.release();
        prepared_ = false;
    }
    // A full fade takes 12 ms, or 576 samples at 48000 Hz.
    fade_step_ = 1.0 / std::max(0.012 * rate_, 1.0);
    robot_step_ = 2.0 * dsp::pi * static_cast<double>(character.robot_frequency_hz) / rate_;
    // Bounded so that an absurd mix cannot overflow the hold counter.
    hold_length_ = std::clamp(std::round(14.0 * static_cast<double>(character.bitcrush_mix) + 1.0), 1.0, 1e9);
    quantiser_ = std::exp2(std::clamp(std::round(static_cast<double>(character.bit_depth)), 3.0, 16.0));
    drive_factor_ = 15.0 * static_cast<double>(character.drive) + 1.0;

    for (float& sample : block) {
        // A NaN or infinity would otherwise stay in the rings and in the recursive filters.
        const double x = std::isfinite(sample) ? static_cast<double>(sample) : 0.0;
        sample = static_cast<float>(process_sample(x, active, tuning_block, character));
    }

    // Waits for the fade to reach exactly 0, because until then the tuned layer is still heard and
    // needs its grain and ratio.
    if (!active && fade_ == 0) {  // parked until the next activation
        smoothed_ratio_ = 1;
        grain_ = grain_max_;
        grain_rounded_ = previous_grain_ = static_cast<float>(grain_max_);
        has_grain_ = false;
        crossfade_ = 0;
    }
}

double PitchShifter::process_sample(double x, bool active, const TuningBlock& block,
                                    const CharacterParameters& character_parameters) {
    const double pitch_ratio = character_parameters.pitch_ratio;
    // The counter wraps at 128 and persists between blocks, so the glide steps do not depend on
    // the block size.
    if (sample_counter_ == 0) lpc_.glide();
    double transient_amount = 0;
    double ratio = pitch_ratio;
    const auto limited_ratio = [&] {
        // Correction and chosen pitch multiply, limited to an octave either way: 1.5 * 1.5 is held
        // at 2.
        return static_cast<double>(static_cast<float>(std::clamp(smoothed_ratio_ * pitch_ratio, 0.5, 2.0)));
    };
    if (active) {
        if (const auto grain = analysis_.feed(x, block)) change_grain(*grain);
        transient_amount = transients_.feed(x);
        smoothed_ratio_ += (analysis_.target_ratio() - smoothed_ratio_) * block.retune;
        fade_ = std::min(fade_ + fade_step_, 1.0);
        ratio = limited_ratio();
    } else {
        smoothed_ratio_ += (1.0 - smoothed_ratio_) * fade_step_;
        fade_ = std::max(fade_ - fade_step_, 0.0);
        if (fade_ > 0) ratio = limited_ratio();
    }
    // The ratio feeds back into itself, so a single NaN would never leave.
    if (!std::isfinite(smoothed_ratio_)) smoothed_ratio_ = 1;
    lpc_.analyse(x, analysis_.record());
    lpc_.update_weight(fade_ > audible);

    double crossfade = 1;
    if (crossfade_ > 0 && crossfade_length_ >= 2) {
        const auto c = static_cast<double>(crossfade_length_);
        // Rises from 0 on the first sample, where crossfade_ equals c, to 1 on the last, where it
        // is 1. A length below 2 would divide by zero.
        crossfade = 0.5 - 0.5 * std::cos(dsp::pi * (c - static_cast<double>(crossfade_)) / (c - 1));
    }
    // All three rings are written at the same index before any read, which keeps them aligned and
    // makes delay 0 the current sample.
    dry_[write_] = static_cast<float>(x);
    residual_[write_] = static_cast<float>(lpc_.running() ? lpc_.residual(x) : x);
    transient_[write_] = static_cast<float>(transient_amount);
    const double transient = read(transient_, tuning_delay_);

    // Runs even when tuning covers it completely, so its phase is current when the tuned layer
    // fades out.
    double p = read_plain(pitch_ratio);
    if (fade_ > audible) {
        p = tuning_layer(p, ratio, crossfade, transient);
    } else if (lpc_.running()) {
        (void)lpc_.synthesise(read(residual_, tuning_delay_));  // keeps the synthesis memory current
    } else {
        residual_phase_ = dry_phase_;
    }
    write_ = (write_ + 1) & ring_mask;

    p = character(p, character_parameters);
    if (crossfade_ > 0) --crossfade_;
    sample_counter_ = (sample_counter_ + 1) & 127u;
    return p;
}

double PitchShifter::tuning_layer(double plain, double ratio, double crossfade, double transient) {
    // Reading also advances the phase it is given. During a crossfade the old grain therefore
    // keeps moving on its own phase and length beside the new one.
    const auto grains = [&](const std::vector<float>& ring, Phase& phase) {
        double out = read_tuned(ring, ratio, phase.current, grain_rounded_);
        if (crossfade < 1) {
            out = crossfade * out + (1 - crossfade) * read_tuned(ring, ratio, phase.previous, previous_grain_);
        }
        return out;
    };
    double u = grains(dry_, dry_phase_);
    const double formant = lpc_.weight();
    if (lpc_.running()) {
        const double e = lpc_.synthesise(grains(residual_, residual_phase_));
        // An output that is not finite or exceeds 0.98 is dropped for this sample, leaving the dry
        // grains in u, and the synthesis memory is cleared so that the filter starts afresh.
        if (std::isfinite(e) && std::fabs(e) <= 0.98) {
            u = formant * e + (1 - formant) * u;
        } else {
            lpc_.clear_synthesis();
        }
    } else {
        residual_phase_ = dry_phase_;
    }
    // Transients are replaced by unshifted signal in proportion to their amount; at 1 the grains
    // are not heard at all. The extra delay grows with the formant weight up to 3.5 ms.
    if (transient > 0) {
        const double bypass = read(dry_, tuning_delay_ + 0.0035 * rate_ * formant);
        u = transient * bypass + (1 - transient) * u;
    }
    const auto fade = static_cast<double>(static_cast<float>(fade_));
    return fade * u + (1 - fade) * plain;
}

double PitchShifter::character(double p, const CharacterParameters& c) {
    // The thresholds compare 32-bit values: a mix of exactly 0.001 is off.
    const double robot = c.robot_mix;
    if (c.robot_mix > 0.001f) {
        // Ring modulation: at a mix of 1 the output is the sample times the sine.
        p = p * (1 - robot) + std::sin(robot_phase_) * p * robot;
        robot_phase_ = std::fmod(robot_phase_ + robot_step_, 2.0 * dsp::pi);
        if (!std::isfinite(robot_phase_)) robot_phase_ = 0;
    }
    const double crush = c.bitcrush_mix;
    if (c.bitcrush_mix > 0.001f) {
        // With a mix of 0.5 the hold length is 8, so one quantised value serves 8 samples. At 8
        // bits the quantiser is 256, and 0.3 is held as 77 / 256. A new hold length takes effect
        // at the next capture.
        if (hold_counter_ <= 0) {
            held_ = std::round(quantiser_ * p) / quantiser_;
            hold_counter_ = static_cast<std::int64_t>(hold_length_);
        }
        --hold_counter_;
        p = p * (1 - crush) + held_ * crush;
    }
    // Dividing by the tanh of the factor keeps an input of 1 at 1, however strong the drive.
    if (c.drive > 0.001f) p = std::tanh(drive_factor_ * p) / std::tanh(drive_factor_);
    return p;
}

double PitchShifter::read(const std::vector<float>& ring, double delay) const {
    // Interpolates between neighbours: write position 10 and delay 12.25 give 32765.75, a quarter
    // of entry 32765 plus three quarters of 32766.
    const double position = dsp::wrap(static_cast<double>(write_) - delay, static_cast<double>(ring_size));
    // Must precede the conversion to an index, which is undefined for NaN.
    if (!std::isfinite(position)) return 0;
    const double floor = std::floor(position);
    const double fraction = position - floor;
    const auto index = static_cast<std::size_t>(floor) & ring_mask;
    return static_cast<double>(ring[index]) * (1 - fraction) +
           static_cast<double>(ring[(index + 1) & ring_mask]) * fraction;
}

double PitchShifter::read_plain(double ratio) {
    if (std::fabs(ratio - 1) <= unity_band) return dry_[write_];
    const double phase = plain_phase_;
    const double other = dsp::wrap(phase + 0.5, 1.0);
    const double length = window_;
    // Above 1 the delay shrinks as the phase grows, below 1 it lengthens. A ratio of 1.5 shortens
    // it by half a sample per sample, so the tap reads 1.5 times as fast.
    const double d1 = (ratio > 1 ? 1 - phase : phase) * length + base_delay_;
    const double d2 = (ratio > 1 ? 1 - other : other) * length + base_delay_;
    const double out = sin_squared(phase) * read(dry_, d1) + sin_squared(other) * read(dry_, d2);
    plain_phase_ = wrap_phase(phase + std::fabs(1 - ratio) / length);
    return out;
}

double PitchShifter::read_tuned(const std::vector<float>& ring, double ratio, double& phase, double length) {
    const double other = dsp::wrap(phase + 0.5, 1.0);
    const double d1 = (phase - 0.5) * length + tuning_delay_;
    const double d2 = (other - 0.5) * length + tuning_delay_;
    // The eighth power narrows the windows so that mostly one tap is heard. The weights then no
    // longer add up to 1, hence the division; their sum is smallest at phase 0.25, about 0.008,
    // and never 0.
    const double e1 = std::pow(sin_squared(phase), 8);
    const double e2 = std::pow(sin_squared(other), 8);
    const double out = (e1 * read(ring, d1) + e2 * read(ring, d2)) / (e1 + e2);
    // The delay changes by 1 - ratio samples per sample whatever the grain length, so the phase
    // runs backwards for ratios above 1.
    phase = wrap_phase(dsp::wrap(phase + (1 - ratio) / length, 1.0) + 1);
    return out;
}

void PitchShifter::change_grain(double length) {
    if (!std::isfinite(length) || length <= 0) return;
    grain_ = length;
    const auto rounded = static_cast<float>(length);
    if (has_grain_ && std::fabs(static_cast<double>(rounded) - static_cast<double>(grain_rounded_)) > 1e-6) {
        const double old_length = grain_rounded_;
        previous_grain_ = grain_rounded_;
        crossfade_ = crossfade_length_;
        for (Phase* phase : {&dry_phase_, &residual_phase_}) {
            // The old phase is saved before the remapping, since the outgoing grain continues from
            // it.
            phase->previous = phase->current;
            phase->current = remap_phase(phase->current, old_length, rounded);
        }
    } else if (!has_grain_) {
        // At phase 0 the other tap has all the weight and sits exactly at the tuning delay. The
        // first grain has no predecessor and starts without a crossfade.
        dry_phase_.current = residual_phase_.current = 0;
    }
    grain_rounded_ = rounded;
    has_grain_ = true;
}

void PitchShifter::reset_tuning() {
    analysis_.reset();
    smoothed_ratio_ = 1;
    dry_phase_ = residual_phase_ = {};
    has_grain_ = false;
    grain_ = grain_max_;
    grain_rounded_ = previous_grain_ = static_cast<float>(grain_max_);
    crossfade_ = 0;
    fade_ = 0;
    // Clears just the stretch that reads at the tuning delay can still reach, 867 entries at 48000
    // Hz. The dry and residual rings stay, so the grains have recent audio from the start.
    const auto span = static_cast<std::size_t>(std::ceil(tuning_delay_)) + 3;
    for (std::size_t k = 0; k < span; ++k) transient_[(write_ + ring_size - k) & ring_mask] = 0;
    transients_.reset();
    lpc_.reset();
}

}  // namespace zelvo::audio_dsp
