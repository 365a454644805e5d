/*
 * Drives the capture and output callbacks directly, with no device or control thread, from sample
 * conversion through the mono mix and the meters to a frame sink or the DSP chain and monitor
 * ring. Most tests build a state with sink_state, hand blocks to on_capture_block and read the
 * outcome from the shared state or the sink. A state with a sink passes it the mono blocks; one
 * without a sink needs its chain set first, or the block is recorded as a stream error.
 */
#include "modules/voice/capture_callbacks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "modules/voice/control_thread.hpp"

namespace zelvo::voice {
namespace {

// Signed samples are divided by the size of their negative half, and unsigned ones have their
// midpoint taken off first: 127 / 128 and (255 - 128) / 128 both give 0.9921875, and (1 << 30) /
// 2^31 gives 0.5.
TEST(SampleFormats, CapturedSamplesBecomeFloats) {
    EXPECT_EQ(to_float_sample<std::int8_t>(-128), -1.0f);
    EXPECT_EQ(to_float_sample<std::int8_t>(0), 0.0f);
    EXPECT_EQ(to_float_sample<std::int8_t>(127), 0.9921875f);
    EXPECT_EQ(to_float_sample<std::uint8_t>(0), -1.0f);
    EXPECT_EQ(to_float_sample<std::uint8_t>(128), 0.0f);
    EXPECT_EQ(to_float_sample<std::uint8_t>(255), 0.9921875f);
    EXPECT_EQ(to_float_sample<std::int16_t>(-32768), -1.0f);
    EXPECT_EQ(to_float_sample<std::int16_t>(16384), 0.5f);
    EXPECT_EQ(to_float_sample<std::uint16_t>(32768), 0.0f);
    EXPECT_EQ(to_float_sample<std::uint16_t>(0), -1.0f);
    EXPECT_EQ(to_float_sample<std::int32_t>(std::numeric_limits<std::int32_t>::min()), -1.0f);
    EXPECT_EQ(to_float_sample<std::int32_t>(1 << 30), 0.5f);
    EXPECT_EQ(to_float_sample<float>(0.25f), 0.25f);
}

// The way back scales by the same power of two, so 1.0 would become 128 in an int8 and is held at
// 127, while -1.0 fits exactly as -128. NaN becomes the format's silence, which is the midpoint
// for unsigned types.
TEST(SampleFormats, MonoBecomesOutputSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(from_float_sample<std::int8_t>(1.0f), 127);
    EXPECT_EQ(from_float_sample<std::int8_t>(-1.0f), -128);
    EXPECT_EQ(from_float_sample<std::int8_t>(0.999f), 127);  // towards zero: 127.87
    EXPECT_EQ(from_float_sample<std::uint8_t>(1.0f), 255);
    EXPECT_EQ(from_float_sample<std::uint8_t>(-1.0f), 0);
    EXPECT_EQ(from_float_sample<std::uint8_t>(0.0f), 128);
    EXPECT_EQ(from_float_sample<std::int16_t>(1.0f), 32767);
    EXPECT_EQ(from_float_sample<std::int16_t>(-1.0f), -32768);
    EXPECT_EQ(from_float_sample<std::uint16_t>(1.0f), 65535);
    EXPECT_EQ(from_float_sample<std::uint16_t>(-1.0f), 0);
    // Converting a float that does not fit the integer type is undefined in C++, so values past
    // full scale must be limited before the cast.
    EXPECT_EQ(from_float_sample<std::int32_t>(2.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(from_float_sample<std::int32_t>(-2.0f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(from_float_sample<std::int16_t>(nan), 0);
    EXPECT_EQ(from_float_sample<std::uint16_t>(nan), 32768);
    // Zero would be the lowest level of an unsigned format, not silence.
    EXPECT_EQ(silence_sample<std::uint8_t>(), 128);
    EXPECT_EQ(silence_sample<std::uint16_t>(), 32768);
    EXPECT_EQ(silence_sample<std::int32_t>(), 0);
}

// A sink that keeps what it was given.
struct RecordingSink final : FrameSink {
    std::vector<std::vector<float>> blocks;
    std::vector<std::uint64_t> sequences;
    std::vector<std::size_t> rejects;
    bool push(std::span<const float> samples, std::uint64_t sequence, std::uint64_t, std::uint32_t) override {
        // The span does not own its samples, so they are copied to be compared after the callback
        // has returned.
        blocks.emplace_back(samples.begin(), samples.end());
        sequences.push_back(sequence);
        return true;
    }
    void reject(std::size_t frames) override { rejects.push_back(frames); }
};

// Gives each state its own counters, settings and monitor ring, at 48000 Hz and without a DSP
// chain. The initialisers are positional and must follow the field order of CaptureCallbackState;
// tests that need a chain assign it afterwards.
CaptureCallbackState sink_state(std::uint16_t channels, std::shared_ptr<FrameSink> sink) {
    auto buffers = capture_working_buffers(channels);
    return CaptureCallbackState{std::move(buffers.conversion),
                                std::move(buffers.mono),
                                48000,
                                channels,
                                std::chrono::steady_clock::now(),
                                std::make_shared<CaptureState>(),
                                std::make_shared<SettingsState>(),
                                std::make_shared<RingBuffer>(),
                                std::move(sink),
                                std::nullopt,
                                0,
                                {},
                                {}};
}

TEST(CaptureCallback, MixesFramesDownToMonoAndIgnoresAPartialFrame) {
    auto sink = std::make_shared<RecordingSink>();
    auto stereo = sink_state(2, sink);
    // The frames average to (0.5 - 0.5) / 2 = 0, 32767 / 32768 and (0.25 + 0) / 2 = 0.125. The
    // seventh sample has no partner and is dropped.
    const std::vector<std::int16_t> lr = {16384, -16384, 32767, 32767, 8192, 0, 1234};  // 3 frames and one sample
    on_capture_block<std::int16_t>(stereo, lr);
    ASSERT_EQ(sink->blocks.size(), 1U);
    EXPECT_EQ(sink->blocks[0], (std::vector<float>{0.0f, 32767.0f / 32768, 0.125f}));
    EXPECT_EQ(stereo.captureState->framesCaptured.load(), 3U);
    EXPECT_EQ(stereo.captureState->clippedFrames.load(), 1U);  // 0.99997 on both channels

    auto six = sink_state(6, sink);
    // The second frame averages (1.0 + 5 x 0.2) / 6 = 0.33, far below full scale, yet counts as
    // clipped: clipping has to be judged on the channels before they are mixed.
    const std::vector<float> surround = {0.6f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    on_capture_block<float>(six, surround);
    ASSERT_EQ(sink->blocks.size(), 2U);
    EXPECT_FLOAT_EQ(sink->blocks[1][0], 0.2f);
    EXPECT_FLOAT_EQ(sink->blocks[1][1], 2.0f / 6);
    EXPECT_EQ(six.captureState->clippedFrames.load(), 1U);  // one channel at full scale is enough
}

TEST(CaptureCallback, NonFiniteSamplesEnterAsSilence) {
    auto sink = std::make_shared<RecordingSink>();
    auto state = sink_state(2, sink);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each bad sample becomes 0 before the mix, giving (0 + 0.5) / 2 = 0.25 and 0. Left in, one
    // NaN would turn the whole mono frame into NaN and could reach the meter.
    const std::vector<float> block = {nan, 0.5f, inf, -inf};
    on_capture_block<float>(state, block);
    EXPECT_EQ(sink->blocks.at(0), (std::vector<float>{0.25f, 0.0f}));
    EXPECT_EQ(state.captureState->levels[0].load(), 0.25f);
}

TEST(CaptureCallback, CountsMetersAndSequencesEachBlock) {
    auto sink = std::make_shared<RecordingSink>();
    auto state = sink_state(1, sink);
    // Unequal blocks tell the counters apart: 480 + 240 = 720 in total and 240 as the smallest,
    // while framesAtFirstCallback and callbackFrames still read 480 after the shorter block.
    std::vector<float> loud(480, 0.5f);
    std::vector<float> quiet(240, 0.0f);
    on_capture_block<float>(state, loud);
    on_capture_block<float>(state, quiet);
    const CaptureState& capture = *state.captureState;
    EXPECT_EQ(capture.callbacks.load(), 2U);
    EXPECT_EQ(capture.framesCaptured.load(), 720U);
    EXPECT_EQ(capture.framesAtFirstCallback.load(), 480U);
    EXPECT_EQ(capture.callbackFrames.load(), 480U);
    EXPECT_EQ(capture.minCallbackFrames.load(), 240U);
    EXPECT_EQ(sink->sequences, (std::vector<std::uint64_t>{1, 2}));
    // 240 frames at 48000 Hz last 5 ms, so the held peak drops 0.1 dB, a factor of 10^(-0.1 / 20).
    EXPECT_NEAR(capture.levels[0].load(), 0.5 * std::pow(10.0, -0.005), 1e-6);  // 20 dB/s over 5 ms
}

TEST(LevelMeter, HeldPeakFallsTwentyDecibelsPerSecond) {
    LevelMeter meter;
    meter.update(0.5f, 0.5f, 480, 48000);
    // 10 ms of silence costs 0.2 dB: 0.5 x 10^(-0.01) = 0.4886.
    meter.update(0.0f, 0.0f, 480, 48000);
    EXPECT_NEAR(meter.peak, 0.4886, 1e-4);
    LevelMeter untimed{0.25f, 0.1f};
    // Zero frames means no time has passed, but the louder values are still taken over.
    untimed.update(0.5f, 0.3f, 0, 48000);
    EXPECT_EQ(untimed.peak, 0.5f);
    EXPECT_EQ(untimed.rms, 0.3f);
}

TEST(CaptureCallback, RejectsABlockLargerThanItsBuffersAndChangesNothing) {
    auto sink = std::make_shared<RecordingSink>();
    auto state = sink_state(2, sink);
    // 40000 samples on two channels are 20000 frames, and the sink is told frames, not samples.
    // The size must be checked before anything is counted, as both counters stay at 0.
    const std::vector<std::int16_t> huge(40000, 100);
    on_capture_block<std::int16_t>(state, huge);
    EXPECT_EQ(sink->rejects, (std::vector<std::size_t>{20000}));
    EXPECT_EQ(state.captureState->callbacks.load(), 0U);
    EXPECT_EQ(state.captureState->framesCaptured.load(), 0U);
}

TEST(CaptureCallback, WithAFrameSinkAllocatesNothing) {
    auto ring = std::make_shared<CaptureRing>();
    auto state = sink_state(2, ring);
    const std::vector<std::int32_t> block(2 * 8192, 1 << 20);
    std::vector<float> drained;
    drained.reserve(CaptureRing::slot_samples);
    on_capture_block<std::int32_t>(state, block);  // the first call may touch lazily built statics
    (void)ring->pop(drained);
    // The count covers all threads of the process, so nothing else may allocate during this run.
    EXPECT_EQ(testing::allocations_during([&] {
                  for (int i = 0; i < 4; ++i) on_capture_block<std::int32_t>(state, block);
              }),
              0U);
    EXPECT_EQ(state.captureState->callbacks.load(), 5U);
}

TEST(CaptureCallback, WithoutASinkRunsTheChainIntoTheMonitorRing) {
    auto state = sink_state(1, nullptr);
    state.chain = *audio_dsp::VoiceDspChain::create(48000);
    state.settingsState->dspEnabled.store(true);
    state.monitorRing->outputActive.store(true);
    audio_dsp::VoiceDspSettings louder;
    // A gain unlike the default makes the equality below prove that the callback took the waiting
    // settings and applied them to the chain. It also empties the slot, so they are applied once.
    louder.outputGainDb = 6;
    **state.settingsState->pendingSettings.lock() = louder;
    const std::vector<float> block(480, 0.1f);
    on_capture_block<float>(state, block);
    EXPECT_EQ(state.chain->settings(), louder);
    EXPECT_FALSE(**state.settingsState->pendingSettings.lock());
    EXPECT_EQ(state.settingsState->dspBlocks.load(), 1U);
    EXPECT_EQ(state.settingsState->dspFrames.load(), 480U);
    EXPECT_EQ(state.settingsState->dspLatencySamples.load(), state.chain->latency_samples());
    EXPECT_EQ(state.monitorRing->writeCount(), 480U);
    EXPECT_GT(state.captureState->levels[2].load(), 0.0f);
}

TEST(CaptureCallback, ReportsAMissingChain) {
    auto state = sink_state(1, nullptr);
    const std::vector<float> block(8, 0.1f);
    on_capture_block<float>(state, block);
    // An audio callback has no caller to hand an error to, so the failure is left in the shared
    // state as a count and a text.
    EXPECT_EQ(state.captureState->streamErrors.load(), 1U);
    EXPECT_EQ(**state.captureState->lastError.lock(), std::string(missing_chain_text));
}

TEST(TakePendingSettings, NeverWaitsOnABusyOrPoisonedSlot) {
    SettingsState settings;
    **settings.pendingSettings.lock() = audio_dsp::VoiceDspSettings{};
    {
        // The lock is held by this same thread, so a take that waited for it would never return.
        // The inner scope releases it before the next take.
        auto held = settings.pendingSettings.lock();
        EXPECT_FALSE(take_pending_settings(settings));
    }
    EXPECT_TRUE(take_pending_settings(settings));
    EXPECT_FALSE(take_pending_settings(settings));
    **settings.pendingSettings.lock() = audio_dsp::VoiceDspSettings{};
    // The slot is filled again first, so the empty answer comes from the poisoning and not from
    // missing settings.
    settings.pendingSettings.poison_for_test();
    EXPECT_FALSE(take_pending_settings(settings));
}

TEST(OutputCallback, PlaysTheRingOnEveryChannelAfterPriming) {
    auto ring = std::make_shared<RingBuffer>();
    ring->outputActive.store(true);
    ring->prime(4);
    // The working buffer holds 8192 mono samples, one for each output frame.
    OutputCallbackState state{std::vector<float>(8192, 0.0f), ring, 2};
    std::vector<std::uint8_t> out(8);
    on_output_block<std::uint8_t>(state, out);  // priming, target 8: silence
    EXPECT_EQ(out, std::vector<std::uint8_t>(8, 128));
    // Eight samples are needed to reach the priming target, though a block of four frames plays
    // only the first four. Each is written to both channels: 0.5 becomes 128 + 64 = 192 and -0.5
    // becomes 64.
    const std::vector<float> ramp = {0.5f, -0.5f, 1.0f, -1.0f, 0, 0, 0, 0};
    ring->push(ramp);
    on_output_block<std::uint8_t>(state, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{192, 192, 64, 64, 255, 255, 0, 0}));
    // 9000 frames exceed the working buffer of 8192, so the block is filled with silence. Starting
    // from 7 shows that the callback overwrites it all and does not just return.
    std::vector<std::int16_t> too_big(2 * 9000, 7);
    OutputCallbackState wide{std::vector<float>(8192, 0.0f), ring, 2};
    on_output_block<std::int16_t>(wide, too_big);
    EXPECT_EQ(too_big, std::vector<std::int16_t>(2 * 9000, 0));
}

}  // namespace
}  // namespace zelvo::voice
