/*
 * Finds the pitch of a mono signal, derives a correction ratio towards a chosen scale, and adds a
 * transient measure and a linear-prediction filter pair. Samples enter one at a time and collect
 * in rings, while the costly analyses run once per 1024 input samples. The prediction part is
 * handed a pitch record and accepts a new spectral envelope only if that record shows a confident
 * pitch. Its residual and synthesis filters share one polynomial, which glides towards the last
 * accepted envelope.
 */
#include "services/audio_dsp/tuning.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <span>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

namespace {

// The ring spans 2048 input samples, as each entry averages two. Lags stop at 511, so comparing
// the newest 512 entries with earlier ones never reaches past the oldest.
constexpr std::size_t decimated_size = 1024;
constexpr std::size_t analysed = 512;  // newest decimated samples an analysis looks at
constexpr std::size_t lpc_frame = 2048;
constexpr std::size_t lpc_hop = 1024;
constexpr double tiny = 0x1p-52;

// The pitch classes of a scale, relative to its key, as a 12-bit mask.
constexpr std::uint16_t pitch_classes(std::initializer_list<int> classes) {
    std::uint16_t mask = 0;
    for (const int pitch_class : classes) mask = static_cast<std::uint16_t>(mask | (1u << pitch_class));
    return mask;
}

// The order is the scale index used by in_scale, which falls back to row 0 for an index above 5.
constexpr std::array<std::uint16_t, 6> scales{
    pitch_classes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),  // chromatic
    pitch_classes({0, 2, 4, 5, 7, 9, 11}),                  // major
    pitch_classes({0, 2, 3, 5, 7, 8, 10}),                  // natural minor
    pitch_classes({0, 2, 4, 7, 9}),                         // major pentatonic
    pitch_classes({0, 3, 5, 7, 10}),                        // minor pentatonic
    pitch_classes({0, 3, 5, 6, 7, 10}),                     // blues
};

// A key or scale value as an index: above the top it is the top, otherwise rounded half away
// from zero, negative values 0.
int limited_index(float value, int top) {
    if (value > static_cast<float>(top)) return top;
    // The negated test also catches NaN, which would otherwise reach an undefined conversion to
    // int.
    if (!(value > 0)) return 0;
    return static_cast<int>(std::round(value));
}

// The double modulo keeps the pitch class in 0..11 when the note lies below the key. Note 60 in
// key 2 gives class 10, which the major mask lacks.
bool in_scale(int note, int key, int scale) {
    const int row = scale > 5 ? 0 : scale;
    const int pitch_class = ((note - key) % 12 + 12) % 12;
    return (scales[static_cast<std::size_t>(row)] >> pitch_class & 1u) != 0;
}

// Converting an out-of-range double to int is undefined, so the limits are tested first.
int saturated_round(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// One order of the step-up recursion: A[j] += k * A[i - j] for 0 < j < i, then A[i] = k.
void step_up_order(std::span<double> a, std::size_t i, double k) {
    // Mirrored coefficients are updated in pairs from their old values, which lets the recursion
    // work in place. For even i the middle one is its own mirror and is handled after the loop.
    for (std::size_t j = 1; j < i - j; ++j) {
        const double low = a[j];
        const double high = a[i - j];
        a[j] = low + k * high;
        a[i - j] = high + k * low;
    }
    if (i % 2 == 0) a[i / 2] += k * a[i / 2];
    a[i] = k;
}

// Shifts a value in at the front of a filter memory (index 0 is the newest).
void shift_in(std::span<double> memory, double value) {
    std::copy_backward(memory.begin(), memory.end() - 1, memory.end());
    memory[0] = value;
}

// polynomial[0] is the implied 1 for the current sample and is skipped; memory[j] holds the sample
// from j + 1 steps ago.
double predict(std::span<const double> polynomial, std::span<const double> memory) {
    double sum = 0;
    for (std::size_t j = 0; j < memory.size(); ++j) sum += polynomial[j + 1] * memory[j];
    return sum;
}

}  // namespace

// Speed 1 passes 0.012 to one_pole and speed 0 passes 0.292; the squaring makes the change finer
// near full speed. Humanize from 0 to 1 widens the uncorrected band from 4 to 28 cents.
TuningBlock TuningBlock::from(const TuningParameters& p, double rate) {
    const double slowness = 1.0 - static_cast<double>(p.speed);
    return {
        .key = limited_index(p.key, 11),
        .scale = limited_index(p.scale, 5),
        .amount = std::clamp(static_cast<double>(p.amount), 0.0, 1.0),
        .retune = dsp::one_pole(slowness * slowness * 0.28 + 0.012, rate),
        .tolerance_cents = 4.0 + 24.0 * static_cast<double>(p.humanize),
    };
}

// ---- pitch analysis ----

PitchAnalysis::PitchAnalysis(double rate, GrainLimits grains)
    : rate_(rate),
      grains_(grains),
      normalised_(static_cast<std::size_t>(std::ceil(rate / 140.0)) + 2, 0.0f),
      failure_limit_(static_cast<int>(std::clamp(std::ceil(0.1 * rate / 1024.0), 1.0, 255.0))) {}

// Unlike release, this also empties the sample ring and forgets the last key and scale, so the
// ring must fill again before the next analysis.
void PitchAnalysis::reset() {
    ring_.fill(0);
    std::fill(normalised_.begin(), normalised_.end(), 0.0f);
    write_ = fill_ = hop_ = 0;
    pair_sum_ = 0;
    pair_count_ = 0;
    target_ratio_ = 1;
    last_key_.reset();
    last_scale_.reset();
    release();
}

// Drops the held note and the correction but keeps the buffered samples and hop count, so analysis
// can resume at the next hop.
void PitchAnalysis::release() {
    target_ratio_ = 1;
    failures_ = 0;
    has_target_ = false;
    pending_ = false;
    pending_count_ = 0;
    analyses_ = 0;
    record_ = {};
}

// Averages input pairs to half the rate and analyses every 512 averages, once the ring is full.
// The result is a grain length in input samples, or nothing when no analysis ran or no pitch was
// found.
std::optional<double> PitchAnalysis::feed(double x, const TuningBlock& block) {
    pair_sum_ += x;
    if (++pair_count_ < 2) return std::nullopt;
    ring_[write_] = static_cast<float>(pair_sum_ * 0.5);
    write_ = (write_ + 1) % decimated_size;
    fill_ = std::min(fill_ + 1, decimated_size);
    ++hop_;
    pair_sum_ = 0;
    pair_count_ = 0;
    if (hop_ <= 511) return std::nullopt;
    hop_ = 0;
    if (fill_ < decimated_size) return std::nullopt;
    return analyse(block);
}

// Each lag's squared difference is divided by the running mean of the differences up to that lag.
// Values near 0 mark a period and values around 1 mark no match; the division stops short lags
// from winning merely because neighbouring samples are alike. Digital silence gives 1 throughout.
void PitchAnalysis::difference(int max_lag) {
    // x(j) is the j-th decimated sample in time order; the ring is full, so the oldest is at write_.
    const auto x = [this](std::size_t j) { return static_cast<double>(ring_[(write_ + j) % decimated_size]); };
    double running = 0;
    normalised_[0] = 1;
    for (int lag = 1; lag <= max_lag; ++lag) {
        double d = 0;
        for (std::size_t j = decimated_size - analysed; j < decimated_size; ++j) {
            const double delta = x(j) - x(j - static_cast<std::size_t>(lag));
            d += delta * delta;
        }
        running += d;
        normalised_[static_cast<std::size_t>(lag)] =
            static_cast<float>(running > 0 ? d * static_cast<double>(lag) / running : 1.0);
    }
}

std::optional<double> PitchAnalysis::analyse(const TuningBlock& block) {
    double energy = 0;
    for (std::size_t j = decimated_size - analysed; j < decimated_size; ++j) {
        const double v = ring_[(write_ + j) % decimated_size];
        energy += v * v;
    }
    // Lags count half-rate samples, so the search runs from about 1000 Hz down to 70 Hz: lags 24
    // to 343 at 48000 Hz.
    const int min_lag = std::max(static_cast<int>(std::floor(rate_ / 2000.0)), 2);
    const int max_lag = std::min(static_cast<int>(std::ceil(rate_ / 140.0)), 511);
    if (std::sqrt(energy / analysed) < 0.0035 || min_lag >= max_lag) {
        fail();
        return std::nullopt;
    }
    difference(max_lag);
    const auto d = [this](int lag) { return static_cast<double>(normalised_[static_cast<std::size_t>(lag)]); };
    int lag = 0;
    // The first dip below 0.18 is taken, not the deepest, because multiples of the period dip
    // about as low and would read as a lower octave.
    for (int t = min_lag; t < max_lag && lag == 0; ++t) {
        if (d(t) < 0.18 && d(t - 1) >= d(t) && d(t + 1) > d(t)) lag = t;
    }
    // Without such a dip the overall minimum stands in, but it must still reach a confidence of
    // 0.68, meaning a value of at most 0.32.
    if (lag == 0) {
        lag = min_lag;
        for (int t = min_lag + 1; t <= max_lag; ++t) {
            if (d(t) < d(lag)) lag = t;
        }
    }
    const double confidence = std::clamp(1.0 - d(lag), 0.0, 1.0);
    if (lag == 0 || confidence < 0.68) {
        fail();
        return std::nullopt;
    }
    const double p = d(lag - 1);
    const double q = d(lag);
    const double s = d(lag + 1);
    // A parabola through the three points around the dip refines the lag. Values 0.2, 0.1 and 0.15
    // shift it by 0.05 / 0.3 = 0.167; a nearly flat curve gives no shift.
    const double den = p - 2 * q + s;
    const double delta = std::fabs(den) > 1e-9 ? std::clamp((p - s) / (2 * den), -1.0, 1.0) : 0.0;
    const double f0 = rate_ / 2.0 / (lag + delta);
    const double note = 12.0 * std::log2(f0 / 440.0) + 69.0;
    failures_ = 0;

    const double period = rate_ / f0;
    // A grain is six periods, or else an even number that fits the limits. With a period of 100, a
    // minimum of 900 gives ten periods and a maximum of 500 gives four. Two periods is the least,
    // even if that exceeds the maximum.
    double periods = 6;
    if (grains_.min > 6 * period) {
        periods = 2 * std::ceil(grains_.min / (2 * period));
    } else if (6 * period > grains_.max) {
        periods = std::max(2 * std::floor(grains_.max / (2 * period)), 2.0);
    }
    const double grain = period * periods;

    const int candidate = candidate_note(note, block.key, block.scale);
    // A new key or scale makes the held note meaningless, so the candidate is taken at once
    // without confirmation.
    if (last_key_ != block.key || last_scale_ != block.scale) {
        analyses_ = 0;
        has_target_ = false;
        pending_ = false;
        pending_count_ = 0;
        last_key_ = block.key;
        last_scale_ = block.scale;
        take(candidate, note, confidence, block);
    } else if (has_target_ && analyses_ == 2) {
        const int held = target_;
        // A held note gives way only to one more than 0.08 semitones nearer. In the chromatic
        // scale with 60 held, 60.52 stays (0.48 + 0.08 against 0.52), while 60.55 starts a switch.
        if (candidate == held || std::fabs(candidate - note) + 0.08 >= std::fabs(held - note)) {
            pending_ = false;
            pending_count_ = 0;
            take(held, note, confidence, block);
        } else if (pending_ && pending_note_ == candidate) {
            // The second analysis in a row that prefers this note: the switch is confirmed.
            pending_ = false;
            pending_count_ = 0;
            take(candidate, note, confidence, block);
        } else {
            // The first vote for another note is only remembered. The correction ratio stays as it
            // was, and the record still measures against the held note.
            pending_ = true;
            pending_note_ = candidate;
            pending_count_ = 1;
            record_ = {true, note, held, f0, (note - held) * 100.0, confidence, target_ratio_};
        }
    } else {
        if (has_target_ && candidate == target_) {
            pending_ = false;
            pending_count_ = 0;
        }
        take(candidate, note, confidence, block);
    }
    // take leaves f0 at 0 in the record, so it is filled in here for every path.
    record_.f0 = f0;
    return grain;
}

// Only the part of the deviation beyond the tolerance is corrected, so the correction grows from
// zero at the edge instead of jumping. Detecting 69.3 against 69 with a tolerance of 4 leaves 26
// cents; confidence 0.76 halves that, and at full amount the ratio is 2^(-0.13/12), about 0.9925.
void PitchAnalysis::take(int note, double detected_note, double confidence, const TuningBlock& block) {
    has_target_ = true;
    target_ = note;
    analyses_ = std::min(analyses_ + 1, 2);
    const double deviation = (detected_note - note) * 100.0;
    const double beyond = std::max(std::fabs(deviation) - block.tolerance_cents, 0.0);
    const double correction = deviation > 0 ? -beyond : beyond;
    const double weight = std::clamp((confidence - 0.62) / 0.28, 0.0, 1.0);
    const double semitones = std::clamp(correction / 100.0 * block.amount * weight, -2.5, 2.5);
    target_ratio_ = std::exp2(semitones / 12.0);
    record_ = {true, detected_note, note, 0, deviation, confidence, target_ratio_};
}

// Searches an octave either way in ascending order. The strict comparison keeps the lower note on
// a tie: 61.0 in C major gives 60. The wide loop counter avoids overflow when the centre is
// saturated.
int PitchAnalysis::candidate_note(double detected_note, int key, int scale) const {
    const int centre = saturated_round(detected_note);
    std::optional<int> best;
    for (long long n = static_cast<long long>(centre) - 12; n <= static_cast<long long>(centre) + 12; ++n) {
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) continue;
        const int note = static_cast<int>(n);
        if (!in_scale(note, key, scale)) continue;
        if (!best || std::fabs(note - detected_note) < std::fabs(*best - detected_note)) best = note;
    }
    return best.value_or(centre);
}

// A short run of failures leaves the held note and ratio in place, so a brief dropout does not
// jerk the pitch. At 48000 Hz the limit is five analyses, a little over 0.1 s.
void PitchAnalysis::fail() {
    failures_ = std::min(failures_ + 1, failure_limit_);
    pending_ = false;
    pending_count_ = 0;
    if (failures_ >= failure_limit_) {
        target_ratio_ = 1;
        analyses_ = 0;
        has_target_ = false;
    }
    record_ = {};
}

// ---- transient detector ----

TransientDetector::TransientDetector(double rate)
    : fast_energy_coefficient_(dsp::one_pole(0.0015, rate)),
      slow_energy_coefficient_(dsp::one_pole(0.024, rate)),
      fast_difference_coefficient_(dsp::one_pole(0.001, rate)),
      slow_difference_coefficient_(dsp::one_pole(0.024, rate)),
      rise_(dsp::one_pole(0.0008, rate)),
      fall_(dsp::one_pole(0.0003, rate)),
      hold_length_(static_cast<std::int64_t>(std::max<std::size_t>(dsp::rounded_length(0.001 * rate), 1))),
      hold_limit_(static_cast<std::int64_t>(std::max<std::size_t>(dsp::rounded_length(0.035 * rate), 1))) {}

void TransientDetector::reset() {
    previous_ = 0;
    fast_energy_ = slow_energy_ = fast_difference_ = slow_difference_ = 0;
    armed_ = true;
    hold_remaining_ = hold_count_ = 0;
    amount_ = 0;
}

// Compares fast and slow averages of the energy and of the squared sample-to-sample change; a fast
// one pulling ahead signals an onset. The returned amount eases towards 1 during a hold and back
// to 0 afterwards.
double TransientDetector::feed(double x) {
    const double energy = x * x;
    const double change = (x - previous_) * (x - previous_);
    fast_energy_ += (energy - fast_energy_) * fast_energy_coefficient_;
    slow_energy_ += (energy - slow_energy_) * slow_energy_coefficient_;
    fast_difference_ += (change - fast_difference_) * fast_difference_coefficient_;
    slow_difference_ += (change - slow_difference_) * slow_difference_coefficient_;
    previous_ = x;
    const double energy_onset = fast_energy_ / std::max(slow_energy_, tiny);
    const double onset = std::fmax(energy_onset, fast_difference_ / std::max(slow_difference_, tiny));
    const double ratio = std::isnan(onset) ? energy_onset : onset;
    if (fast_energy_ >= 1e-5) {
        // This grows with frequency: for a steady sine at 48000 Hz, 0.2 is reached near 1.5 kHz,
        // so low-pitched onsets do not trigger.
        const double brightness = std::sqrt(fast_difference_ / std::max(fast_energy_, tiny));
        if (brightness >= 0.2 && ratio >= 1.2 && armed_) {
            hold_remaining_ = hold_length_;
            hold_count_ = 0;
            armed_ = false;
        } else if (!armed_ && brightness >= 0.2 && hold_count_ < hold_limit_) {
            // A bright sound renews the hold without a new onset, but hold_count_ keeps running,
            // so one trigger cannot outlast hold_limit_.
            hold_remaining_ = hold_length_;
        }
    }
    if (hold_remaining_ > 0 && hold_count_ < hold_limit_) {
        --hold_remaining_;
        ++hold_count_;
        amount_ += (1.0 - amount_) * rise_;
    } else {
        amount_ += (0.0 - amount_) * fall_;
        // Rearming waits until the hold is over and the ratio has dropped to 1.05, well under the
        // 1.2 trigger, so one onset does not fire repeatedly.
        if (ratio <= 1.05 && !armed_) {
            armed_ = true;
            hold_count_ = 0;
        }
    }
    return amount_;
}

// ---- LPC ----

LpcFormant::LpcFormant(double rate)
    : rate_(rate),
      pre_emphasis_(lpc_frame, 0.0f),
      window_(lpc_frame),
      frame_(lpc_frame, 0.0),
      weight_attack_(dsp::one_pole(0.025, rate)),
      weight_release_(dsp::one_pole(0.001, rate)),
      glide_factor_(1.0 - std::exp(-128.0 / (0.25 * rate))) {
    for (std::size_t n = 0; n < lpc_frame; ++n) {
        window_[n] = 0.5 - 0.5 * std::cos(2.0 * dsp::pi * static_cast<double>(n) / (lpc_frame - 1));
    }
    polynomial_[0] = 1;
}

// The sample history, polynomial and filter memories stay. Clearing ready_ makes the next accepted
// estimate load directly instead of gliding in.
void LpcFormant::reset() {
    accepted_ = false;
    ready_ = false;
    warm_up_ = 0;
    normalised_error_ = 1;
    voicing_ = 0;
    weight_ = 0;
}

// Pre-emphasis lifts the high end before the fit. After the first 2048 samples, a new estimate
// runs every 1024, so successive frames overlap by half.
void LpcFormant::analyse(double x, const PitchAnalysisRecord& pitch) {
    pre_emphasis_[write_] = static_cast<float>(x - 0.97 * previous_input_);
    previous_input_ = x;
    write_ = (write_ + 1) % lpc_frame;
    fill_ = std::min(fill_ + 1, lpc_frame);
    ++hop_;
    if (fill_ == lpc_frame && hop_ >= lpc_hop) {
        hop_ = 0;
        estimate(pitch);
    }
}

void LpcFormant::estimate(const PitchAnalysisRecord& pitch) {
    double mean = 0;
    for (const float v : pre_emphasis_) mean += v;
    mean /= static_cast<double>(lpc_frame);
    // The phasor turns at the detected pitch, so bin collects the frame's content at that one
    // frequency.
    const std::complex<double> step = std::polar(1.0, 2.0 * dsp::pi * pitch.f0 / rate_);
    std::complex<double> phasor = 1.0;
    std::complex<double> bin = 0.0;
    double energy = 0;
    for (std::size_t n = 0; n < lpc_frame; ++n) {
        const double centred = static_cast<double>(pre_emphasis_[(write_ + n) % lpc_frame]) - mean;
        frame_[n] = centred * window_[n];
        bin += centred * phasor;
        phasor *= step;
        energy += centred * centred;
    }
    // One minus the share of energy at the fundamental. A pure tone at f0 scores near 0, so the
    // later 0.4 threshold asks for energy beyond the fundamental.
    voicing_ =
        energy > tiny ? 1.0 - std::min(1.0, 2.0 * std::norm(bin) / static_cast<double>(lpc_frame) / energy) : 0.0;
    for (std::size_t k = 0; k <= lpc_order; ++k) {
        double sum = 0;
        for (std::size_t n = 0; n + k < lpc_frame; ++n) sum += frame_[n] * frame_[n + k];
        correlation_[k] = sum;
    }
    const double r0 = correlation_[0];
    // The negated comparison also rejects NaN. Rejection leaves the target envelope alone, so the
    // last accepted one stays in use.
    if (!(r0 > 1e-7) || !std::isfinite(r0)) {
        accepted_ = false;
        normalised_error_ = 1;
        return;
    }
    // Levinson-Durbin, with R(0) raised by 0.1 % as a little white-noise correction.
    scratch_.fill(0);
    scratch_[0] = 1;
    double error = r0 * 1.001;
    bool finite = true;
    for (std::size_t i = 1; i <= lpc_order; ++i) {
        double acc = correlation_[i];
        for (std::size_t j = 1; j < i; ++j) acc += scratch_[j] * correlation_[i - j];
        // Reflection coefficients below 1 in size keep the all-pole synthesis filter stable; the
        // 0.96 limit leaves a margin.
        const double k = std::clamp(-acc / std::max(error, tiny), -0.96, 0.96);
        finite = finite && std::isfinite(k);
        reflection_[i - 1] = k;
        step_up_order(scratch_, i, k);
        error *= std::max(1.0 - k * k, 1e-6);
    }
    normalised_error_ = error / r0;
    // The residual share must lie within 0.012..0.35: less means an almost perfectly predictable
    // signal, more means the envelope explains too little.
    if (finite && std::isfinite(normalised_error_) && pitch.detected && pitch.confidence >= 0.72 && voicing_ >= 0.4 &&
        normalised_error_ >= 0.012) {
        accepted_ = normalised_error_ <= 0.35;
    } else {
        accepted_ = false;
    }
    if (!accepted_) return;
    target_ = reflection_;
    // The first accepted envelope has nothing to glide from, so it is loaded whole, and a warm-up
    // of 0.12 s then holds the weight back.
    if (!ready_) {
        current_ = reflection_;
        rebuild_polynomial();
        ready_ = true;
        warm_up_ = static_cast<std::int64_t>(dsp::rounded_length(0.12 * rate_));
    }
}

// The factor assumes one call per 128 samples, giving a 0.25 s time constant. Gliding the
// reflection coefficients, not the polynomial, keeps each step within the stable range.
void LpcFormant::glide() {
    if (!ready_) return;
    for (std::size_t i = 0; i < lpc_order; ++i) current_[i] += (target_[i] - current_[i]) * glide_factor_;
    rebuild_polynomial();
}

void LpcFormant::rebuild_polynomial() {
    polynomial_.fill(0);
    polynomial_[0] = 1;
    for (std::size_t i = 1; i <= lpc_order; ++i) step_up_order(polynomial_, i, current_[i - 1]);
}

// Meant to run once per sample, as the warm-up is counted in samples. The weight fades in more
// slowly than it fades out.
void LpcFormant::update_weight(bool tuning_audible) {
    if (ready_ && warm_up_ > 0) {
        --warm_up_;
    } else if (ready_) {
        weight_ += ((tuning_audible ? 1.0 : 0.0) - weight_) * (tuning_audible ? weight_attack_ : weight_release_);
    } else {
        weight_ += (0.0 - weight_) * weight_release_;
    }
    if (weight_ < 1e-6) weight_ = 0;
}

// Pre-emphasises the input and subtracts what the envelope predicts. The memory must shift after
// the prediction, or the current sample would predict itself.
double LpcFormant::residual(double x) {
    const double y = x - 0.97 * inverse_last_input_;
    inverse_last_input_ = x;
    const double e = y + predict(polynomial_, inverse_memory_);
    shift_in(inverse_memory_, y);
    return std::isfinite(e) ? e : y;
}

// Undoes residual: it adds the prediction back from its own past output, then reverses the
// pre-emphasis. Because it feeds on that output, a non-finite value would persist, so the affected
// state is cleared and the input passes through.
double LpcFormant::synthesise(double v) {
    const double s = v - predict(polynomial_, synthesis_memory_);
    if (!std::isfinite(s)) {
        synthesis_memory_.fill(0);
        return v;
    }
    shift_in(synthesis_memory_, s);
    const double out = s + 0.97 * synthesis_last_output_;
    if (!std::isfinite(out)) {
        synthesis_last_output_ = 0;
        return v;
    }
    synthesis_last_output_ = out;
    return out;
}

// Only the synthesis side is cleared; the memory behind residual keeps following the input.
void LpcFormant::clear_synthesis() {
    synthesis_memory_.fill(0);
    synthesis_last_output_ = 0;
}

}  // namespace zelvo::audio_dsp
