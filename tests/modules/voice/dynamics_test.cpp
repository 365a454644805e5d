/*
 * Pins the numbers of the compressor curve, the gain a Compressor settles on, its look-ahead
 * delay, and the noise gate's hold and hysteresis. Both processors work in place, so the tests
 * read the result from the block they passed in. Their state carries over between calls: the gate
 * test relies on this and runs one gate through a sequence of levels whose order matters.
 */
#include "services/audio_dsp/dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signals.hpp"

namespace zelvo::audio_dsp {
namespace {

using voice::testing::db;

constexpr double sample_rate_hz = 48000;

// The settled gain in dB that the compressor gives a steady level.
double settled_gain_db(const CompressorParameters& parameters, double level_db) {
    Compressor compressor(sample_rate_hz, parameters, 0);
    const auto amplitude = static_cast<float>(std::pow(10.0, level_db / 20));
    // The block lasts one second and only its last sample is read, so the gain's movement at the
    // start does not count.
    std::vector<float> block(48000, amplitude);
    compressor.process(block);
    return db(block.back() / amplitude);
}

TEST(CompressorCurve, DefaultMainCompressorDesign) {
    // The numbers hang together: the knee ends at -22 + 12 = -10 dB, and from there the output
    // rises 1 dB per 3.4. An input of 0 dB thus gives -14.314 + 10 / 3.4 = -11.373, and the makeup
    // is 0.6 of that reduction.
    const CompressorCurve curve = CompressorCurve::design(-22, 12, 3.4f);
    EXPECT_NEAR(curve.k, 7.2658, 0.0005);
    EXPECT_NEAR(curve.knee_top_out_db, -14.314, 0.001);
    EXPECT_NEAR(curve.makeup_db, 6.824, 0.001);
    EXPECT_FALSE(curve.hard_knee());
}

TEST(CompressorCurve, KneeOfZeroOrBelowIsHard) {
    for (const float knee : {0.0f, -3.0f}) {
        SCOPED_TRACE(knee);
        const CompressorCurve curve = CompressorCurve::design(-1, knee, 20);
        EXPECT_TRUE(curve.hard_knee());
        // 5 dB is 6 dB over the threshold of -1, and a ratio of 20 leaves 0.3 dB of it, so -0.7
        // comes out.
        EXPECT_FLOAT_EQ(curve.output_db(5), -1 + 6.0f / 20);
        EXPECT_NEAR(curve.makeup_db, 0.57, 0.001);
    }
}

TEST(Compressor, SettlesOnTheCurvePlusMakeup) {
    // For example -10 dB leaves the curve at -14.314, a gain of -4.314, and the makeup of 6.824
    // turns that into 2.51.
    const CompressorParameters main{-22, 12, 3.4f, 7, 140};
    const CompressorParameters unity{0, 0, 1, 7, 140};
    const struct {
        CompressorParameters parameters;
        double level_db;
        double gain_db;
    } cases[] = {
        {main, -10, 2.51}, {main, 0, -4.55}, {main, -40, 6.824},  // below the threshold: makeup only
        {unity, -60, 0},   {unity, -6, 0},   {unity, 0, 0},      {unity, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level_db);
        EXPECT_NEAR(settled_gain_db(c.parameters, c.level_db), c.gain_db, 0.01);
    }
}

TEST(Compressor, LookAheadDelaysByItsLengthAndSwitchesOff) {
    Compressor limiter(sample_rate_hz, {-1, 0, 20, 1, 55}, 1.5);
    // 1.5 ms at 48000 Hz is 72 samples, so the impulse at index 0 must come out at index 72 and
    // nowhere else.
    ASSERT_EQ(limiter.lookahead_samples(), 72u);
    std::vector<float> block(200, 0.0f);
    block[0] = 0.5f;
    limiter.process(block);
    for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i] != 0, i == 72) << i;

    limiter.set_lookahead(false);
    EXPECT_EQ(limiter.lookahead_samples(), 0u);
    std::vector<float> direct{0.5f, 0, 0};
    limiter.process(direct);
    EXPECT_NE(direct[0], 0);
}

TEST(NoiseGate, HoldsAndHasHysteresis) {
    const NoiseGateParameters parameters{-20, 5, 140, true};  // threshold 0.1, closes below 0.068
    const auto run = [&](NoiseGate& gate, float level, double seconds) {
        std::vector<float> block(static_cast<std::size_t>(seconds * sample_rate_hz), level);
        gate.process(block, sample_rate_hz, parameters);
    };
    NoiseGate gate;
    run(gate, 0.08f, 0.5);
    EXPECT_FALSE(gate.is_open()) << "between the levels a closed gate stays closed";
    run(gate, 0.1f, 0.5);
    EXPECT_TRUE(gate.is_open());
    EXPECT_NEAR(gate.gain(), 1, 1e-6);
    run(gate, 0.08f, 0.5);
    EXPECT_TRUE(gate.is_open()) << "between the levels an open gate stays open";
    // Returns to the opening level, so the silence that follows is timed from 0.1 and not from
    // 0.08.
    run(gate, 0.1f, 0.1);
    run(gate, 0.0f, 0.033);  // the detector is below 0.068 after 21 ms; the hold runs 35 ms
    EXPECT_TRUE(gate.is_open());
    // 33 + 4 = 37 ms of silence, just past the hold.
    run(gate, 0.0f, 0.004);
    EXPECT_FALSE(gate.is_open());
    run(gate, 0.0f, 1.0);
    EXPECT_LT(gate.gain(), 0.001);
}

TEST(NoiseGate, NewGateFadesIn) {
    NoiseGate gate;
    // A constant input of 1 makes the output equal to the gain, which after 10 ms has risen but
    // not reached 1.
    std::vector<float> block(480, 1.0f);
    gate.process(block, sample_rate_hz, {-48, 5, 140, false});
    EXPECT_LT(block[0], 0.01f);
    EXPECT_GT(block.back(), block[0]);
    EXPECT_LT(block.back(), 1.0f);
}

}  // namespace
}  // namespace zelvo::audio_dsp
