/*
 * Checks a reverb built from taps, delayed and scaled copies of the input. The sample rate and the
 * room size fix the list of taps, regenerate() builds it anew, and process() writes only the wet
 * signal to a second vector while keeping past input for the next call. Repeated results are
 * compared exactly, reference numbers with a tolerance.
 */
#include "services/audio_dsp/room_reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "signals.hpp"

namespace zelvo::audio_dsp {
namespace {

constexpr double rate = 48000;

double energy(std::span<const ReverbTap> taps) {
    double sum = 0;
    // The cast makes the product a double, so the small squares do not lose precision before they
    // are summed.
    for (const ReverbTap& tap : taps) sum += static_cast<double>(tap.gain) * tap.gain;
    return sum;
}

TEST(RoomReverb, DefaultRoomTaps) {
    const RoomReverb reverb(rate);
    // 37056 / 1158 = 32, so a slot is 32 samples wide and holds one tap: 14, 46 and 74 lie in the
    // first three slots.
    EXPECT_EQ(reverb.length(), 37056u);
    const auto taps = reverb.taps();
    EXPECT_EQ(taps.size(), 1158u);  // every one of the 1158 slots falls inside the room
    EXPECT_EQ(taps[0].delay, 14u);
    EXPECT_EQ(taps[1].delay, 46u);
    EXPECT_EQ(taps[2].delay, 74u);
    // Before normalisation -0.9987, -0.9957, +0.9932: one scale for all.
    EXPECT_LT(taps[0].gain, 0);
    EXPECT_LT(taps[1].gain, 0);
    EXPECT_GT(taps[2].gain, 0);
    // Dividing by the first gain cancels the common scale.
    EXPECT_NEAR(taps[1].gain / taps[0].gain, 0.9957 / 0.9987, 1e-4);
    EXPECT_NEAR(taps[2].gain / -taps[0].gain, 0.9932 / 0.9987, 1e-4);
    EXPECT_NEAR(energy(taps), 0.0244, 0.0001);
}

TEST(RoomReverb, RoomSizeIsClampedButRememberedAsGiven) {
    // The lengths follow 0.16 + 1.8 * room seconds: 0.05 gives 0.25 s or 12000 samples, 1 gives
    // 1.96 s or 94080. Sizes outside that range get the length of the nearer end.
    const struct {
        float room;
        std::size_t length;
    } cases[] = {{0.01f, 12000}, {0.05f, 12000}, {1.0f, 94080}, {3.0f, 94080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        RoomReverb reverb(rate);
        reverb.regenerate(c.room);
        EXPECT_EQ(reverb.length(), c.length);
        EXPECT_EQ(reverb.room_size(), c.room);
    }
    RoomReverb large(rate);
    large.regenerate(1);
    EXPECT_EQ(large.taps().size(), 2940u);
    // The energy grows with the length: 0.0620 / 0.0244 and 94080 / 37056 are both about 2.54.
    EXPECT_NEAR(energy(large.taps()), 0.0620, 0.0002);
}

TEST(RoomReverb, SameRoomGivesSameTaps) {
    RoomReverb reverb(rate);
    // A copy, because regenerate() replaces what taps() shows.
    const std::vector<ReverbTap> first(reverb.taps().begin(), reverb.taps().end());
    reverb.regenerate(0.8f);
    // 0.34 is the default size; going by way of 0.8 makes sure the taps are really rebuilt.
    reverb.regenerate(0.34f);
    ASSERT_EQ(reverb.taps().size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(reverb.taps()[i].delay, first[i].delay);
        EXPECT_EQ(reverb.taps()[i].gain, first[i].gain);
    }
}

TEST(RoomReverb, ImpulseReproducesTheTaps) {
    RoomReverb reverb(rate);
    // Longer than the 37056 samples of the room, so every tap lands inside the block.
    std::vector<float> impulse(40000, 0.0f);
    impulse[0] = 1;
    std::vector<float> wet;
    reverb.process(impulse, wet);
    std::vector<float> expected(impulse.size(), 0.0f);
    for (const ReverbTap& tap : reverb.taps()) expected[tap.delay] += tap.gain;
    EXPECT_EQ(wet, expected);
}

TEST(RoomReverb, BlockSizeDoesNotChangeTheWetSignal) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<float> input(20000);
    for (float& v : input) v = noise(random);
    // Starts from a fresh reverb for each block size, so no history leaks from one run to the
    // next.
    const auto wet_in_blocks = [&](std::size_t block) {
        RoomReverb reverb(rate);
        std::vector<float> all;
        std::vector<float> wet;
        voice::testing::in_blocks(input, block, [&](std::span<float> part) {
            reverb.process(part, wet);
            all.insert(all.end(), wet.begin(), wet.end());
        });
        return all;
    };
    const std::vector<float> whole = wet_in_blocks(input.size());
    EXPECT_EQ(wet_in_blocks(256), whole);
    // Float sums depend on the order of adding, so exact equality can break if that order changes
    // with the block size.
    EXPECT_EQ(wet_in_blocks(1), whole);
}

}  // namespace
}  // namespace zelvo::audio_dsp
