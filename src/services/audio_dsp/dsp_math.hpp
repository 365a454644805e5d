#pragma once
// Arithmetic helpers shared by the voice DSP stages (private to zelvo_audio_dsp).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#ifdef __FAST_MATH__
#error "the voice DSP relies on IEEE NaN checks and exact rounding; build it without -ffast-math"
#endif

namespace zelvo::audio_dsp::dsp {

inline constexpr double pi = std::numbers::pi;

// A length in samples from a real value, rounded half away from zero; negative or NaN gives 0.
[[nodiscard]] inline std::size_t rounded_length(double samples) {
    if (!(samples > 0)) return 0;
    return static_cast<std::size_t>(std::round(samples));
}

[[nodiscard]] inline double db_to_linear(double db) { return std::pow(10.0, db / 20.0); }
[[nodiscard]] inline float db_to_linear(float db) { return std::pow(10.0f, db / 20.0f); }

// One-pole smoothing coefficient 1 - exp(-1 / (seconds * rate)).
[[nodiscard]] inline double one_pole(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

// x mod m, made non-negative.
[[nodiscard]] inline double wrap(double x, double m) {
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

}  // namespace zelvo::audio_dsp::dsp
