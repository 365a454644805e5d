/*
 * Makes sine test tones, measures blocks as RMS and decibels, and cuts a long signal into blocks
 * for a processor under test.
 */
#pragma once
// Test signals and measurements for the voice DSP tests.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace zelvo::voice::testing {

inline std::vector<float> sine(double hz, double rate, std::size_t samples, double amplitude = 1.0) {
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

// Sums in double to keep precision over long blocks. The block must not be empty: 0 / 0 gives NaN.
inline double rms(std::span<const float> block) {
    double sum = 0;
    for (const float v : block) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(block.size()));
}

// Takes an amplitude ratio: 2 gives about 6.02 dB, 0 gives minus infinity.
inline double db(double ratio) { return 20 * std::log10(ratio); }

// Feeds `signal` through `process` in blocks of `block` samples.
template <class Process>
void in_blocks(std::span<float> signal, std::size_t block, Process&& process) {
    // `block` must be at least 1, or `at` never advances.
    for (std::size_t at = 0; at < signal.size(); at += block) {
        // The last piece may be shorter: 1000 samples in blocks of 480 arrive as 480, 480 and 40.
        process(signal.subspan(at, std::min(block, signal.size() - at)));
    }
}

}  // namespace zelvo::voice::testing
