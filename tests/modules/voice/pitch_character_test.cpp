/*
 * Drives PitchShifter in its three roles: tuning towards a scale, shifting by a fixed ratio, and
 * adding character effects. Every process() call takes the block, changed in place, with the
 * character and the tuning settings; empty braces leave a group at its defaults. Tuning is judged
 * by the analysis record and the target ratio, the octave shift by the power at single
 * frequencies, and the effects by sample values. State lives in the shifter, so a fresh one starts
 * each measurement.
 */
#include "services/audio_dsp/pitch_character.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "signals.hpp"

namespace zelvo::audio_dsp {
namespace {

using voice::testing::sine;

constexpr double rate = 48000;

// Note numbers count semitones with 69 at 440 Hz, so 57 is an octave lower at 220 Hz. Fractions
// are allowed: 61.4 lies 40 cents above 61.
double note_hz(double note) { return 440 * std::pow(2.0, (note - 69) / 12); }

// The power of one frequency in a block (a single DFT bin).
double power_at(std::span<const float> block, double hz) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        sum +=
            static_cast<double>(block[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    }
    // The squared magnitude, not divided by the block length, so only blocks of equal length can
    // be compared.
    return std::norm(sum);
}

struct Tuned {
    PitchAnalysisRecord record;
    double ratio;
};

// Runs a steady tone through the stage with the tuning on; returns what the analysis settled on.
Tuned tune(double hz, const TuningParameters& tuning, double seconds = 0.5) {
    // Half a second is 24000 samples, enough for about 23 analyses at one per 1024 samples.
    PitchShifter shifter(rate);
    std::vector<float> tone = sine(hz, rate, static_cast<std::size_t>(seconds * rate), 0.5);
    voice::testing::in_blocks(tone, 512, [&](std::span<float> block) { shifter.process(block, {}, tuning); });
    return {shifter.analysis(), shifter.target_ratio()};
}

TEST(TuningAnalysis, CorrectsTowardsTheNearestScaleNote) {
    // 226 Hz is 46.6 cents above note 57. The tight setting corrects 42.6 of them and leaves 4;
    // the humanized one corrects 18.6 and leaves 28; half amount halves 42.6 to 21.3. Note 61.4
    // goes to 62 in the major scale, 60 cents away, because 61 is not in it. In the minor
    // pentatonic the neighbours are 60 and 63, and 60 is nearer by 140 cents to 160.
    const struct {
        const char* name;
        double hz;
        TuningParameters tuning;
        int target;
        double deviation_cents;
        double ratio;
    } cases[] = {
        {"in tune", 220, {0, 0, 1, 0.5f, 0, true}, 57, 0, 1.0},
        {"sharp, tight tolerance", 226, {0, 0, 1, 0.5f, 0, true}, 57, 46.6, std::exp2(-0.426 / 12)},
        {"sharp, humanized", 226, {0, 0, 1, 0.5f, 1, true}, 57, 46.6, std::exp2(-0.186 / 12)},
        {"major scale", note_hz(61.4), {0, 1, 1, 0.5f, 0, true}, 62, -60, std::exp2(0.56 / 12)},
        {"half amount", 226, {0, 0, 0.5f, 0.5f, 0, true}, 57, 46.6, std::exp2(-0.213 / 12)},
        {"minor pentatonic gap", note_hz(61.4), {0, 4, 1, 0.5f, 0, true}, 60, 140, std::exp2(-1.36 / 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tuned tuned = tune(c.hz, c.tuning);
        ASSERT_TRUE(tuned.record.detected);
        EXPECT_EQ(tuned.record.target, c.target);
        EXPECT_NEAR(tuned.record.deviation_cents, c.deviation_cents, 0.5);
        EXPECT_GT(tuned.record.confidence, 0.95);
        // One cent changes the ratio by about 0.0006, so this tolerance is a little under a cent.
        EXPECT_NEAR(tuned.ratio, c.ratio, 0.0005);
    }
}

TEST(TuningAnalysis, SilenceReleasesTheCorrectionAfterFiveFailures) {
    PitchShifter shifter(rate);
    const TuningParameters tuning{0, 0, 1, 0.5f, 0, true};
    std::vector<float> tone = sine(226, rate, 24 * 1024, 0.5);  // ends where an analysis falls
    shifter.process(tone, {}, tuning);
    ASSERT_LT(shifter.target_ratio(), 0.99);
    std::vector<float> quiet(1024 * 4, 0.001f);  // 4 failed analyses: the correction holds
    shifter.process(quiet, {}, tuning);
    // The record reports the loss at once, while the ratio holds through four failures.
    EXPECT_FALSE(shifter.analysis().detected);
    EXPECT_LT(shifter.target_ratio(), 0.99);
    // Two more analyses: the fifth failure lets go, and the ratio is then exactly 1.
    std::vector<float> more(1024 * 2, 0.001f);
    shifter.process(more, {}, tuning);
    EXPECT_EQ(shifter.target_ratio(), 1.0);
}

TEST(PitchShifter, RatioWithinTheUnityBandPassesUntouched) {
    PitchShifter shifter(rate);
    std::vector<float> tone = sine(300, rate, 4800, 0.5);
    const std::vector<float> input = tone;
    shifter.process(tone, {1.003f}, {});
    // Exact equality: inside the band the samples are not interpolated or delayed at all.
    EXPECT_EQ(tone, input);
}

TEST(PitchShifter, OctaveUpDoublesTheFrequency) {
    PitchShifter shifter(rate);
    // Taps half a window (1080 samples) apart read a 400 Hz tone in phase, so the crossfade
    // between them does not cancel it.
    std::vector<float> tone = sine(400, rate, 48000, 0.5);
    // A 400 Hz period is 120 samples, so the 1080 between the taps are nine whole periods.
    shifter.process(tone, {2.0f}, {});
    // Skips the first half second, so the start of the shifter does not enter the measurement.
    const std::span tail(tone.data() + 24000, 24000);
    EXPECT_GT(power_at(tail, 800), 100 * power_at(tail, 400));
    const std::vector<float> reference = sine(800, rate, 24000, 0.5);
    // The first check could pass on a very faint tone; this one asks for at least half the power
    // of a clean 800 Hz sine.
    EXPECT_GT(power_at(tail, 800), 0.5 * power_at(reference, 800));
}

TEST(PitchShifter, CharacterEffects) {
    // A new shifter per run starts the oscillator and the hold counter at zero, which the expected
    // values below assume. The ratio stays 1 in every call, so only the effects act.
    const auto run = [](const CharacterParameters& character, std::vector<float> input) {
        PitchShifter shifter(rate);
        shifter.process(input, character, {});
        return input;
    };
    // Robot at full mix is pure ring modulation: the output is sin(theta) * input.
    const std::vector<float> ones(100, 0.5f);
    const std::vector<float> robot = run({1, 1, 480, 0, 16, 0}, ones);
    for (std::size_t i = 0; i < robot.size(); ++i) {
        EXPECT_NEAR(robot[i], 0.5 * std::sin(2 * std::numbers::pi * 480 * static_cast<double>(i) / rate), 1e-5);
    }
    EXPECT_EQ(run({1, 0.001f, 480, 0, 16, 0}, ones), ones) << "a mix of 0.001 does nothing";
    // Bitcrush at full mix holds each value for 15 samples; depth 1 behaves as 3 bits.
    std::vector<float> ramp(30);
    // Held samples are taken at 0 and 15, giving 0 and 15 / 40 = 0.375. That is already 3 / 8, so
    // the 3-bit rounding keeps it.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 40;
    const std::vector<float> crushed = run({1, 0, 48, 1, 1, 0}, ramp);
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(crushed[i], 0.0f) << i;
    for (std::size_t i = 15; i < 30; ++i) EXPECT_EQ(crushed[i], 0.375f) << i;  // round(8 * 0.375) / 8
    // Drive 1 is tanh(16 x) / tanh(16): 1 stays 1, small values grow about 16 times.
    const std::vector<float> driven = run({1, 0, 48, 0, 16, 1}, {1.0f, 0.001f});
    EXPECT_FLOAT_EQ(driven[0], 1.0f);
    EXPECT_NEAR(driven[1], 0.016, 0.0001);
}

TEST(PitchShifter, TurningTheTuningOffGlidesBack) {
    PitchShifter shifter(rate);
    TuningParameters tuning{0, 0, 1, 1, 0, true};
    std::vector<float> tone = sine(226, rate, 24000, 0.5);
    shifter.process(tone, {}, tuning);
    EXPECT_TRUE(shifter.tuning_audible());
    // There is no separate stop call; the shifter sees the change with the next block.
    tuning.enabled = false;
    std::vector<float> block(288, 0.1f);  // 6 ms: half the fade
    shifter.process(block, {}, tuning);
    EXPECT_TRUE(shifter.tuning_audible());
    shifter.process(block, {}, tuning);
    // The fade lasts 576 samples. Two blocks just reach its end, and the third goes past it.
    shifter.process(block, {}, tuning);
    EXPECT_FALSE(shifter.tuning_audible());
}

}  // namespace
}  // namespace zelvo::audio_dsp
