/*
 * Checks the voice effect chain by what goes in and comes out: how an effect request becomes
 * settings, what delay the chain reports, what gain its filters give, and how it handles silent,
 * loud or broken input. The measuring tests configure a chain, pass a buffer to process, which
 * overwrites it, and then read that same buffer. A chain keeps its state between calls, so gain
 * comparisons use a fresh chain per setting, while the switching tests keep one running. The
 * biquad filter is also tested alone.
 */
#include "services/audio_dsp/voice_dsp_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "allocation_counter.hpp"
#include "services/audio_dsp/biquad.hpp"
#include "services/audio_dsp/denormals.hpp"
#include "signals.hpp"

namespace zelvo::audio_dsp {
namespace {

using voice::testing::db;
using voice::testing::rms;
using voice::testing::sine;

VoiceDspChain make_chain(double rate = 48000) {
    auto chain = VoiceDspChain::create(rate);
    EXPECT_TRUE(chain.has_value());
    return std::move(*chain);
}

// Returns void because the ASSERT macros need a void function. A refused configure ends this
// helper only; the calling test carries on.
void apply(VoiceDspChain& chain, const VoiceDspSettings& settings) { ASSERT_TRUE(chain.configure(settings)); }

// Only the equaliser shapes the sound: no gate, compressor, shift, effect, reverb or limiter.
VoiceDspSettings transparent() {
    // Fields not set here keep their defaults. The two filter corners sit at the widest values the
    // chain accepts, so both filters still run but barely touch the middle of the band.
    VoiceDspSettings s;
    s.highPassHz = 20;
    s.lowPassHz = 22000;
    s.warmthDb = s.bodyDb = s.presenceDb = s.airDb = 0;
    s.gateEnabled = false;
    s.compEnabled = false;
    s.deEsserEnabled = false;
    s.limiterEnabled = false;
    return s;
}

// The chain's steady gain in dB for a sine, after the gate's fade-in and the filters settle.
double gain_at(VoiceDspChain& chain, double hz) {
    std::vector<float> signal = sine(hz, chain.sample_rate(), 48000, 0.25);
    std::vector<float> input = signal;
    chain.process(signal);
    // The first 24000 samples are left out as settling time. Both levels cover the same stretch,
    // so the 0.25 amplitude cancels and an unchanged sine gives 0 dB.
    const std::span tail(signal.data() + 24000, 24000);
    return db(rms(tail) / rms(std::span(input.data() + 24000, 24000)));
}

TEST(VoiceEffectsToDspSettings, EmptyEffectGivesNeutralStages) {
    // Full intensity, a default effect and no tuning. The result is not the same as a default
    // VoiceDspSettings: here the compressor is off and the limiter ceiling is -0.1 dB.
    const VoiceDspSettings s = voice_effects_to_dsp_settings({100, {}, std::nullopt});
    EXPECT_EQ(s.highPassHz, 20);
    EXPECT_EQ(s.lowPassHz, 22000);
    EXPECT_EQ(s.warmthDb + s.bodyDb + s.presenceDb + s.airDb, 0);
    EXPECT_EQ(s.pitchRatio, 1);
    EXPECT_EQ(s.robotFrequencyHz, 48);
    EXPECT_EQ(s.bitDepth, 16);
    EXPECT_FLOAT_EQ(s.roomSize, 0.34f);
    EXPECT_FLOAT_EQ(s.limiterCeilingDb, -0.1f);
    EXPECT_FALSE(s.compEnabled);
    EXPECT_EQ(s.compRatio, 1);
    EXPECT_EQ(s.compThresholdDb, -8);
    EXPECT_FALSE(s.deEsserEnabled);
    EXPECT_FALSE(s.reverbEnabled);
    EXPECT_FALSE(s.gateEnabled);
    EXPECT_TRUE(s.limiterEnabled);
    EXPECT_FALSE(s.tuneEnabled);
    EXPECT_EQ(s.tuneSpeed, 0.5f);
    EXPECT_EQ(s.tuneHumanize, 1.0f);
}

TEST(VoiceEffectsToDspSettings, ScalesByIntensity) {
    // Half intensity moves pitch and high-pass half way from neutral to the request: a ratio of 2
    // gives 1 + 0.5 * 1 = 1.5, and 120 Hz gives 20 + 0.5 * 100 = 70 Hz.
    VoicePreviewRenderRequest effect{50, {}, VoicePreviewTuning{true, 3, 1, 0.0005f, 0.2f, 0.3f}};
    effect.dsp.pitchRatio = 2;
    effect.dsp.highPassHz = 120;
    effect.dsp.compressorPercent = 50;
    effect.dsp.reverbMix = 0.4f;
    const VoiceDspSettings s = voice_effects_to_dsp_settings(effect);
    EXPECT_FLOAT_EQ(s.pitchRatio, 1.5f);
    EXPECT_FLOAT_EQ(s.highPassHz, 70);
    // 50 percent at half intensity is 25, which lowers the threshold from -8 to -16 dB and raises
    // the ratio from 1 to 2.25.
    EXPECT_FLOAT_EQ(s.compThresholdDb, -8 - 0.32f * 25);
    EXPECT_FLOAT_EQ(s.compRatio, 1 + 0.05f * 25);
    EXPECT_TRUE(s.compEnabled);
    EXPECT_FLOAT_EQ(s.reverbMix, 0.2f);
    EXPECT_TRUE(s.reverbEnabled);
    EXPECT_EQ(s.tuneKey, 3);
    EXPECT_FALSE(s.tuneEnabled) << "an amount of 0.001 or less leaves the tuning off";
}

TEST(VoiceDspChain, RefusesUnusableRatesAndNonFiniteSettings) {
    for (const double rate :
         {0.0, 2.0, -48000.0, 1e9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(VoiceDspChain::create(rate).error(), VoiceDspError::UnusableSampleRate) << rate;
    }
    VoiceDspChain chain = make_chain();
    VoiceDspSettings bad;
    bad.roomSize = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(chain.configure(bad).error(), VoiceDspError::NonFiniteSetting);
    // A refused configure changes nothing: the chain still holds its defaults, not a half-applied
    // mix.
    EXPECT_EQ(chain.settings(), VoiceDspSettings{});
}

TEST(VoiceDspChain, LatencyFollowsPitchStageAndLimiter) {
    // Pitch shift alone costs 1224 samples and tuning 864. With both on the figure is still 864,
    // not the sum, and a ratio of 1.003 counts as no shift. The limiter adds 72 to either: 1224 +
    // 72 = 1296, 864 + 72 = 936.
    const struct {
        float pitch_ratio;
        bool tuning;
        bool limiter;
        std::size_t latency;
    } cases[] = {
        {1.0f, false, false, 0},  {1.003f, false, false, 0}, {1.5f, false, false, 1224}, {1.0f, true, false, 864},
        {1.5f, true, false, 864}, {1.0f, false, true, 72},   {1.5f, false, true, 1296},  {1.0f, true, true, 936},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pitch_ratio << " tuning " << c.tuning << " limiter " << c.limiter);
        VoiceDspChain chain = make_chain();
        VoiceDspSettings s;
        s.pitchRatio = c.pitch_ratio;
        s.tuneEnabled = c.tuning;
        s.limiterEnabled = c.limiter;
        apply(chain, s);
        EXPECT_EQ(chain.latency_samples(), c.latency);
    }
}

TEST(VoiceDspChain, TuningLatencyStaysWhileFadingOut) {
    VoiceDspChain chain = make_chain();
    VoiceDspSettings s = transparent();
    s.tuneEnabled = true;
    apply(chain, s);
    std::vector<float> block(256, 0.1f);
    chain.process(block);
    s.tuneEnabled = false;
    apply(chain, s);
    // Right after the switch the chain still reports the full tuning delay. The figure falls to 0
    // only through further processing, and 1024 samples are enough for that.
    EXPECT_EQ(chain.latency_samples(), 864u);
    std::vector<float> rest(1024, 0.1f);
    chain.process(rest);
    EXPECT_EQ(chain.latency_samples(), 0u);
}

TEST(VoiceDspChain, LimiterSwitchMovesTheSignalBy72Samples) {
    // Sends one impulse at index 100 and finds where the largest magnitude comes out. The block is
    // long enough to still hold the peak when it arrives 72 samples later.
    const auto peak_index = [](VoiceDspChain& chain) {
        std::vector<float> block(400, 0.0f);
        block[100] = 0.5f;
        chain.process(block);
        return std::ranges::max_element(block, {}, [](float v) { return std::fabs(v); }) - block.begin();
    };
    VoiceDspChain chain = make_chain();
    VoiceDspSettings s = transparent();
    // With the ceiling at 0 dB the 0.5 impulse stays below the limit, so the limiter should delay
    // it without reshaping it.
    s.limiterCeilingDb = 0;
    apply(chain, s);
    std::vector<float> warm(4800, 0.0f);
    chain.process(warm);
    const auto without = peak_index(chain);
    s.limiterEnabled = true;
    apply(chain, s);
    // Any filter delay is the same in both runs and drops out of the difference, leaving the
    // limiter's own.
    EXPECT_EQ(peak_index(chain) - without, 72);
    s.limiterEnabled = false;
    apply(chain, s);
    EXPECT_EQ(peak_index(chain), without);
}

TEST(VoiceDspChain, EqualiserGainsAndLimits) {
    const struct {
        const char* name;
        void (*change)(VoiceDspSettings&);
        double hz;
        double gain_db;
    } cases[] = {
        {"de-esser 28 %",
         [](VoiceDspSettings& s) {
             // The cut grows in proportion to the percentage, reaching -8.5 dB at 100, so 28
             // percent gives 0.28 * -8.5 = -2.38 dB.
             s.deEsserEnabled = true;
             s.deEsserPercent = 28;
         },
         6700, -2.38},
        {"de-esser 200 % is 100 %",
         [](VoiceDspSettings& s) {
             s.deEsserEnabled = true;
             s.deEsserPercent = 200;
         },
         6700, -8.5},
        {"de-esser off is flat", [](VoiceDspSettings& s) { s.deEsserPercent = 100; }, 6700, 0},
        {"body", [](VoiceDspSettings& s) { s.bodyDb = -6; }, 330, -6},
        {"presence", [](VoiceDspSettings& s) { s.presenceDb = 5; }, 3150, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both chains share the same wide high-pass and low-pass, so subtracting the reference
        // leaves the effect of the one changed setting.
        VoiceDspChain reference = make_chain();
        apply(reference, transparent());
        VoiceDspChain chain = make_chain();
        VoiceDspSettings s = transparent();
        c.change(s);
        apply(chain, s);
        EXPECT_NEAR(gain_at(chain, c.hz) - gain_at(reference, c.hz), c.gain_db, 0.05);
    }
}

TEST(VoiceDspChain, FilterSettingsAreClampedAndCappedBelowNyquist) {
    // Clamping is tested by comparison: a value outside the range must give the same gain as the
    // limit itself, each measured on a new chain.
    const auto gain_with = [](double rate, float high_pass, float low_pass, double hz) {
        VoiceDspChain chain = make_chain(rate);
        VoiceDspSettings s = transparent();
        s.highPassHz = high_pass;
        s.lowPassHz = low_pass;
        apply(chain, s);
        return gain_at(chain, hz);
    };
    // A high-pass at 5 Hz is one at 20 Hz (-3.7 dB at its corner: Q 1.086), 1000 Hz one at 600.
    EXPECT_NEAR(gain_with(48000, 5, 22000, 20), gain_with(48000, 20, 22000, 20), 0.01);
    EXPECT_NEAR(gain_with(48000, 1000, 22000, 600), gain_with(48000, 600, 22000, 600), 0.01);
    EXPECT_NEAR(gain_with(48000, 20, 40000, 15000), gain_with(48000, 20, 22000, 15000), 0.01);
    const auto warmth = [](float db) {
        VoiceDspChain chain = make_chain();
        VoiceDspSettings s = transparent();
        s.warmthDb = db;
        apply(chain, s);
        return gain_at(chain, 100);
    };
    EXPECT_NEAR(warmth(20), warmth(12), 0.001);
    // At 16 kHz the low-pass sits at 7996 Hz: well below it the sound passes.
    EXPECT_NEAR(gain_with(16000, 20, 22000, 1000), 0, 0.05);
}

TEST(Biquad, MatchesTheCookbookResponse) {
    constexpr double rate = 48000;
    // The cookbook's peaking and low-shelf magnitudes, written out here independently.
    const auto cookbook_db = [](BiquadShape shape, double f0, double gain_db, double q, double f) {
        const double w0 = 2 * std::numbers::pi * f0 / rate;
        // Divided by 40, not 20, because a is the square root of the linear gain and the peak or
        // shelf reaches a * a. For 6 dB, a is about 1.41 and a * a about 2.
        const double a = std::pow(10, gain_db / 40);
        const double alpha = std::sin(w0) / (2 * q);
        const double c = std::cos(w0);
        double b[3];
        double d[3];
        if (shape == BiquadShape::Peaking) {
            b[0] = 1 + alpha * a, b[1] = -2 * c, b[2] = 1 - alpha * a;
            d[0] = 1 + alpha / a, d[1] = -2 * c, d[2] = 1 - alpha / a;
        } else if (shape == BiquadShape::LowShelf) {
            const double s = 2 * std::sqrt(a) * alpha;
            b[0] = a * ((a + 1) - (a - 1) * c + s), b[1] = 2 * a * ((a - 1) - (a + 1) * c),
            b[2] = a * ((a + 1) - (a - 1) * c - s);
            d[0] = (a + 1) + (a - 1) * c + s, d[1] = -2 * ((a - 1) + (a + 1) * c), d[2] = (a + 1) + (a - 1) * c - s;
        } else {
            // The three b values add up to zero, so a constant input is removed completely. The
            // gain has no part in this shape.
            b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2;
            d[0] = 1 + alpha, d[1] = -2 * c, d[2] = 1 - alpha;
        }
        // Despite its name, z is the one-sample delay, the inverse of the usual z, hence the minus
        // sign in the angle.
        const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / rate);
        return db(std::abs((b[0] + b[1] * z + b[2] * z * z) / (d[0] + d[1] * z + d[2] * z * z)));
    };
    const struct {
        BiquadShape shape;
        double f0, gain_db, q;
    } filters[] = {{BiquadShape::Peaking, 1000, 6, 1.2},
                   {BiquadShape::LowShelf, 200, -9, 0.7},
                   {BiquadShape::HighPass, 300, 0, 0.9}};
    for (const auto& filter : filters) {
        for (const double f : {60.0, 300.0, 1000.0, 4000.0}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(filter.shape) << " at " << f);
            const double w0 = 2 * std::numbers::pi * filter.f0 / rate;
            const BiquadDesign design =
                cookbook_design(filter.shape, w0, std::sin(w0) / (2 * filter.q), filter.gain_db);
            const double expected = cookbook_db(filter.shape, filter.f0, filter.gain_db, filter.q, f);
            // Checks the design's calculated response very tightly; the running filter is then
            // measured on float samples with a looser limit.
            EXPECT_NEAR(response_db(design, 2 * std::numbers::pi * f / rate), expected, 1e-9);
            Biquad biquad;
            biquad.set(design);
            std::vector<float> signal = sine(f, rate, 96000, 0.5);
            biquad.process(signal);
            // Skips one second while the filter settles. The next second holds whole cycles at
            // each test frequency, so the unfiltered RMS is 0.5 / sqrt(2), about 0.354.
            EXPECT_NEAR(db(rms(std::span(signal.data() + 48000, 48000)) / (0.5 / std::sqrt(2.0))), expected, 0.01);
        }
    }
}

TEST(Biquad, DegenerateDesignIsTheIdentity) {
    Biquad biquad;
    biquad.set({2, 1, 1, 0, 1, 1});
    std::vector<float> block{0.5f, -0.25f, 1};
    biquad.process(block);
    // Compared exactly: an unusable design must hand the samples through untouched, not merely
    // close to their old values.
    EXPECT_EQ(block, (std::vector<float>{0.5f, -0.25f, 1}));
}

TEST(VoiceDspChain, RoomSizeRegeneratesBeyondAQuarterOfAPercentStep) {
    VoiceDspChain chain = make_chain();
    VoiceDspSettings s;
    // A fresh chain holds 0.34. A step of 0.02 is too small to rebuild the reverb, so the old size
    // stays in use.
    s.roomSize = 0.36f;
    apply(chain, s);
    EXPECT_FLOAT_EQ(chain.reverb_room_size(), 0.34f);
    // The distance counts from the size the reverb was built with, not from the last setting: 0.37
    // is 0.03 from 0.34 and rebuilds, though only 0.01 from 0.36. Small steps therefore add up
    // instead of being ignored for good.
    s.roomSize = 0.37f;
    apply(chain, s);
    EXPECT_FLOAT_EQ(chain.reverb_room_size(), 0.37f);
}

TEST(VoiceDspChain, DefaultsKeepSilenceAndHoldTheCeiling) {
    VoiceDspChain chain = make_chain();
    std::vector<float> silence(4800, 0.0f);
    chain.process(silence);
    EXPECT_TRUE(std::ranges::all_of(silence, [](float v) { return v == 0; }));
    std::vector<float> loud = sine(1000, 48000, 48000);
    chain.process(loud);
    const float ceiling = std::pow(10.0f, -1.0f / 20);
    EXPECT_LE(std::ranges::max(loud, {}, [](float v) { return std::fabs(v); }), ceiling);
    // A muted output would also stay under the ceiling of about 0.891; this level check rules that
    // out.
    EXPECT_GT(rms(loud), 0.3);
}

// Everything on: gate, compressor, shift, tuning, robot, bitcrush, drive, reverb, limiter.
VoiceDspSettings every_feature(float room = 0.6f) {
    // The gate, compressor and limiter are on by default, so they are not set here. The 6 dB input
    // gain roughly doubles the signal.
    VoiceDspSettings s;
    s.pitchRatio = 1.3f;
    s.robotMix = 0.3f;
    s.bitcrushMix = 0.2f;
    s.drive = 0.4f;
    s.tuneEnabled = true;
    s.reverbEnabled = true;
    s.reverbMix = 0.4f;
    s.roomSize = room;
    s.inputGainDb = 6;
    return s;
}

TEST(VoiceDspChain, PathologicalInputGivesFiniteBoundedOutput) {
    const DenormalFlush flush;
    const struct {
        double rate;
        std::size_t block;
    } cases[] = {{8000, 1}, {48000, 1}, {48000, 8192}, {384000, 8192}};
    for (const auto& [rate, block] : cases) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << block);
        VoiceDspChain chain = make_chain(rate);
        apply(chain, every_feature());
        chain.reserve_output(8192);
        // Each section lasts 25 ms: 200 samples at 8 kHz, 1200 at 48 kHz and 9600 at 384 kHz.
        const auto n = static_cast<std::size_t>(rate / 40);
        std::vector<float> signal;
        for (std::size_t i = 0; i < n; ++i) signal.push_back(0);                            // silence
        for (std::size_t i = 0; i < n; ++i) signal.push_back((i / 40) % 2 ? 1.0f : -1.0f);  // square
        for (std::size_t i = 0; i < n; ++i) signal.push_back(std::numeric_limits<float>::quiet_NaN());
        for (std::size_t i = 0; i < n; ++i) {
            signal.push_back(i % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
        }
        // Two sections of plain tone follow the faults. The first gives the chain time to recover
        // and push out delayed samples; the level check at the end reads only the second.
        const std::vector<float> tone = sine(220, rate, 2 * n, 0.5);
        signal.insert(signal.end(), tone.begin(), tone.end());
        voice::testing::in_blocks(signal, block, [&](std::span<float> part) { chain.process(part); });
        const float ceiling = std::pow(10.0f, -1.0f / 20);
        // One NaN kept in a filter or reverb would feed back into later output, so the whole
        // signal is checked, the faulty stretch included.
        EXPECT_TRUE(std::ranges::all_of(signal, [&](float v) { return std::isfinite(v) && std::fabs(v) <= ceiling; }));
        EXPECT_GT(rms(std::span(signal).last(n)), 0.01) << "the chain recovers after the faults";
    }
}

TEST(VoiceDspChain, ProcessAllocatesNothingWithinTheReservedSize) {
    VoiceDspChain chain = make_chain();
    apply(chain, every_feature());
    chain.reserve_output(8192);
    std::vector<float> signal = sine(230, 48000, 24000, 0.5);
    // The buffers are reserved and the signal is made before counting starts. Blocks of 8192 use
    // the full reserve, and blocks of 7 cover many small calls.
    const std::size_t made = voice::testing::allocations_during([&] {
        voice::testing::in_blocks(signal, 8192, [&](std::span<float> part) { chain.process(part); });
        voice::testing::in_blocks(signal, 7, [&](std::span<float> part) { chain.process(part); });
    });
    EXPECT_EQ(made, 0u);
}

}  // namespace
}  // namespace zelvo::audio_dsp
