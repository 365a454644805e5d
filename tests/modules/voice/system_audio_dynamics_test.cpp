/*
 * Runs the compressor, limiter and reverb stage one stereo frame at a time and checks its gain,
 * its clamped parameters and the state it carries between frames. A stage remembers its envelope,
 * limiter gain and reverb tail, so a test that needs a clean start makes a new one or resets it.
 * Parameters come in with the frame, which lets a test switch mode in the middle of a signal. The
 * last test feeds it NaN and infinity and counts memory allocations.
 */
#include "services/audio_dsp/system_audio_dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "allocation_counter.hpp"

namespace zelvo::audio_dsp {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The mode is kept as a raw byte, hence the cast. The other parameters stay at their defaults, and
// the expected numbers below rest on those: change a default and they must be worked out again.
SystemAudioDynamicsParams mode(AudioPreviewEffect effect) {
    SystemAudioDynamicsParams params;
    params.mode = static_cast<std::uint8_t>(effect);
    return params;
}

TEST(SystemAudioDynamics, SampleRateIsMadeSafe) {
    const struct {
        float given;
        // Finite rates are clamped to the range 8000 to 384000, so 500 becomes 8000. A rate that
        // isn't finite becomes 48000 instead of the nearest end.
        float used;
    } cases[] = {{0, 8000}, {nan, 48000}, {inf, 48000}, {500, 8000}, {1e6f, 384000}, {44100, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        SystemAudioDynamics stage;
        stage.set_sample_rate(c.given);
        EXPECT_EQ(stage.sample_rate(), c.used);
        EXPECT_EQ(stage.reverb_rate(), c.used);
    }
    SystemAudioDynamics stage;
    // Depends on a new stage having its reverb at 48000, since the request is only 0.5 Hz away.
    stage.set_sample_rate(48000.5f);
    EXPECT_EQ(stage.reverb_rate(), 48000) << "under 1 Hz away the reverb stays";
}

TEST(SystemAudioDynamics, CompressorGainFollowsTheCurve) {
    SystemAudioDynamics stage;
    SystemAudioDynamicsParams params = mode(AudioPreviewEffect::Compressor);
    params.makeupDb = 6;
    // The makeup gain multiplies the signal, so silence must stay exactly 0 even with 6 dB of it.
    const auto [left, right] = stage.process_frame(0, 0, params);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(stage.envelope_db(), 0) << "silence is below every threshold";
    params.makeupDb = 0;
    // Runs long enough for the envelope to settle. Full scale is 18 dB above the threshold; a
    // ratio of 3 leaves 6 of them, so the gain settles at 6 - 18 = -12 dB.
    for (int i = 0; i < 48000; ++i) (void)stage.process_frame(1, -1, params);
    EXPECT_NEAR(stage.envelope_db(), -12, 0.01);  // threshold -18, ratio 3, full scale
}

TEST(SystemAudioDynamics, LimiterCatchesAPeakAtOnceAndRecovers) {
    SystemAudioDynamics stage;
    const SystemAudioDynamicsParams params = mode(AudioPreviewEffect::Limiter);
    // The default ceiling of -1 dB as an amplitude, about 0.891.
    const float ceiling = std::pow(10.0f, -1.0f / 20);
    const auto [left, right] = stage.process_frame(2, 0.5f, params);
    // A peak of 2 needs a gain of 0.891 / 2, about 0.446, in the very first frame. Both channels
    // take that gain, so the quiet right one drops from 0.5 to about 0.223 and the stereo balance
    // holds.
    EXPECT_FLOAT_EQ(stage.limiter_gain(), ceiling / 2);
    EXPECT_FLOAT_EQ(left, ceiling);
    EXPECT_FLOAT_EQ(right, 0.5f * ceiling / 2);
    float previous = stage.limiter_gain();
    for (int i = 0; i < 4800; ++i) {
        // At 0.95 the input is still above the ceiling, so the limiter has to keep working while
        // it recovers.
        const auto [l, r] = stage.process_frame(0.95f, -0.95f, params);
        ASSERT_LE(std::fabs(l), ceiling);
        ASSERT_LE(std::fabs(r), ceiling);
        // The gain may climb towards 0.891 / 0.95, about 0.938, but must not dip on the way. The
        // small tolerance absorbs float rounding.
        ASSERT_GE(stage.limiter_gain(), std::min(previous, ceiling / 0.95f) - 1e-6f);
        previous = stage.limiter_gain();
    }
}

TEST(SystemAudioDynamics, LimiterCeilingIsClamped) {
    const struct {
        float ceiling_db;
        // The ceiling is held between -12 and 0 dB: 3 gives an amplitude of 1 and -20 gives about
        // 0.251. NaN falls back to the default of -1 dB.
        float limit;
    } cases[] = {{3, 1}, {-20, std::pow(10.0f, -12.0f / 20)}, {nan, std::pow(10.0f, -1.0f / 20)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ceiling_db);
        SystemAudioDynamics stage;
        SystemAudioDynamicsParams params = mode(AudioPreviewEffect::Limiter);
        params.ceilingDb = c.ceiling_db;
        // An input of 4 is above the three limits, so the output equals the limit itself.
        EXPECT_FLOAT_EQ(stage.process_frame(4, 0, params).first, c.limit);
    }
}

TEST(SystemAudioDynamics, ReverbMixAndDefaults) {
    SystemAudioDynamics stage;
    SystemAudioDynamicsParams params = mode(AudioPreviewEffect::Reverb);
    // With no wet signal the left channel must pass through bit for bit, while the NaN on the
    // right becomes 0.
    params.mix = 0;
    for (int i = 0; i < 100; ++i) {
        const auto [l, r] = stage.process_frame(0.5f, nan, params);
        ASSERT_EQ(l, 0.5f);
        ASSERT_EQ(r, 0.0f);
    }
    // Nothing was written: a wet frame now hears no tail from the dry frames.
    params.mix = 1;
    EXPECT_EQ(stage.process_frame(0, 0, params).first, 0.0f);

    // Sends one full-scale frame through a new stage, then adds up the left output over 4800
    // silent frames. A new stage for each call lets two settings be compared for exact equality.
    const auto tail = [](float mix, float room, std::uint8_t mode_value) {
        SystemAudioDynamics s;
        SystemAudioDynamicsParams p;
        p.mode = mode_value;
        p.mix = mix;
        p.roomSize = room;
        (void)s.process_frame(1, 1, p);
        // Summing starts after the first frame, whose output is thrown away, so the dry signal
        // doesn't count as tail.
        float energy = 0;
        for (int i = 0; i < 4800; ++i) energy += std::fabs(s.process_frame(0, 0, p).first);
        return energy;
    };
    EXPECT_GT(tail(nan, 0.55f, 2), 0) << "a NaN mix is 0.2";
    EXPECT_EQ(tail(nan, nan, 2), tail(0.2f, 0.55f, 2)) << "a NaN room size is 0.55";
    EXPECT_EQ(tail(0.2f, 0.55f, 7), tail(0.2f, 0.55f, 2)) << "mode 7 is the reverb";
}

TEST(SystemAudioDynamics, ModeChangeKeepsTheReverbTail) {
    SystemAudioDynamics stage;
    const SystemAudioDynamicsParams reverb = mode(AudioPreviewEffect::Reverb);
    (void)stage.process_frame(1, 1, reverb);
    // While the compressor runs, the reverb's memory must stay as it was, neither cleared nor
    // played out.
    for (int i = 0; i < 100; ++i) (void)stage.process_frame(0, 0, mode(AudioPreviewEffect::Compressor));
    float energy = 0;
    for (int i = 0; i < 4800; ++i) energy += std::fabs(stage.process_frame(0, 0, reverb).first);
    EXPECT_GT(energy, 0);
    stage.reset(2);
    // Cleared so that only sound after the reset is counted.
    energy = 0;
    for (int i = 0; i < 4800; ++i) energy += std::fabs(stage.process_frame(0, 0, reverb).first);
    EXPECT_EQ(energy, 0) << "reset silences the reverb";
}

TEST(SystemAudioDynamics, NonFiniteEverythingStaysSafeAndAllocatesNothing) {
    SystemAudioDynamics stage;
    stage.set_sample_rate(44100);
    // The parameters are NaN except for the last value; the mode is set in the loop below.
    SystemAudioDynamicsParams params{nan, nan, nan, nan, nan, nan, nan, nan, nan, 0};
    const float inputs[] = {nan, inf, -inf, 1e30f, -1, 1, 0};
    // The count covers the whole run, so one allocation in any mode fails the test.
    const std::size_t made = voice::testing::allocations_during([&] {
        // One stage goes through the three modes, so a NaN stored by one of them would surface in
        // the next.
        for (std::uint8_t m = 0; m < 3; ++m) {
            params.mode = m;
            for (int i = 0; i < 20000; ++i) {
                // The right channel runs three entries ahead of the left, so a frame never has the
                // same input on both sides: NaN, for example, meets 1e30.
                const auto [l, r] = stage.process_frame(inputs[i % 7], inputs[(i + 3) % 7], params);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
                if (m == 0) continue;  // the compressor alone leaves loud input loud
                ASSERT_LE(std::fabs(l), 4);
                ASSERT_LE(std::fabs(r), 4);
            }
        }
    });
    EXPECT_EQ(made, 0u);
}

}  // namespace
}  // namespace zelvo::audio_dsp
