/*
 * Checks two sample queues and the error record of the capture side. CaptureRing is driven as a
 * queue of whole blocks, where a pop returns the block's sequence and rate and fills a vector.
 * RingBuffer is driven sample by sample: it needs an active output and a block size from prime(),
 * then note_request() tells it the demand and pop_into() plays. The tests advance the rings by
 * hand on one thread, so the fill is known at every step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

#include "modules/voice/capture_records.hpp"
#include "modules/voice/monitor_ring.hpp"

namespace zelvo::voice {
namespace {

// The values count up from first, so the samples alone show which block came out and in what
// order.
std::vector<float> block_of(std::size_t n, float first = 0) {
    std::vector<float> block(n);
    std::iota(block.begin(), block.end(), first);
    return block;
}

TEST(CaptureRing, RefusesEmptyOversizeAndNinthBlocks) {
    CaptureRing ring;
    EXPECT_FALSE(ring.push({}, 1, 0, 48000));
    EXPECT_FALSE(ring.push(block_of(8193), 1, 0, 48000));
    // reject(20000) adds one to the count, not 20000; with the empty block and the one a sample
    // over 8192 that makes 3.
    ring.reject(20000);
    EXPECT_EQ(ring.rejected(), 3U);
    // Eight blocks of the largest size fill the ring. The ninth has only 10 samples and still
    // fails, because room is counted in blocks.
    for (std::uint64_t i = 0; i < 8; ++i)
        EXPECT_TRUE(ring.push(block_of(8192, static_cast<float>(i)), i + 1, i, 48000));
    EXPECT_FALSE(ring.push(block_of(10), 9, 9, 48000));
    EXPECT_EQ(ring.fullDrops(), 1U);

    std::vector<float> out;
    const auto first = ring.pop(out);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, 1U);
    EXPECT_EQ(out.size(), 8192U);
    EXPECT_TRUE(ring.push(block_of(3, 100), 10, 10, 44100));  // lands in the slot the pop released
    // These seven pops take sequences 2 to 8. The refused 9 left no gap, so the next pop gives 10.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(ring.pop(out));
    const auto last = ring.pop(out);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sequence, 10U);
    EXPECT_EQ(last->sampleRate, 44100U);
    EXPECT_EQ(out, (std::vector<float>{100, 101, 102}));
    EXPECT_FALSE(ring.pop(out));
}

// The output is marked active here because a ring without one ignores pushes.
std::unique_ptr<RingBuffer> primed_ring(std::uint64_t block) {
    auto ring = std::make_unique<RingBuffer>();
    ring->outputActive.store(true);
    ring->prime(block);
    return ring;
}

TEST(MonitorRing, IgnoresPushesUntilAnOutputStarts) {
    RingBuffer ring;
    ring.push(block_of(480));
    EXPECT_EQ(ring.writeCount(), 0U);
}

TEST(MonitorRing, PlaysSilenceUntilTwoBlocksAreBufferedThenTheOldestFirst) {
    const auto owner = primed_ring(480);
    RingBuffer& ring = *owner;
    std::vector<float> out(480, -1.0f);
    // With blocks of 480, playing starts at 960 samples: the first two requests find 0 and 480 and
    // are refused, the third finds 960.
    ring.note_request(480);
    EXPECT_FALSE(ring.pop_into(out));
    ring.push(block_of(480));
    ring.note_request(480);
    EXPECT_FALSE(ring.pop_into(out));
    ring.push(block_of(480, 480));
    ring.note_request(480);
    ASSERT_TRUE(ring.pop_into(out));
    EXPECT_EQ(out, block_of(480));
    EXPECT_FALSE(ring.priming.load());
    ring.note_request(480);
    ASSERT_TRUE(ring.pop_into(out));
    ring.note_request(480);
    ASSERT_TRUE(ring.pop_into(out));  // empty: zeros and an underrun
    EXPECT_EQ(out, std::vector<float>(480, 0.0f));
    EXPECT_EQ(ring.underrunSamples(), 480U);
}

TEST(MonitorRing, CorrectsDriftByOneSampleEachWay) {
    // The target is 960 with a band of 480 either way, limits included. At 1441 one sample of the
    // push is left out, so 9 are written; at 479 one is added, so 11 are.
    const struct {
        std::size_t fill;
        std::uint64_t added;  // by a push of 10 samples
        std::uint64_t corrections;
    } cases[] = {{1441, 9, 1}, {479, 11, 1}, {960, 10, 0}, {1440, 10, 0}, {480, 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        const auto owner = primed_ring(480);
        RingBuffer& ring = *owner;
        ring.push(block_of(c.fill));
        std::vector<float> out(480);
        ring.note_request(480);  // target 960
        ring.push(block_of(2000 - c.fill));
        ASSERT_TRUE(ring.pop_into(out));  // priming over
        // Drain back to the fill under test.
        std::vector<float> rest(ring.fill() - c.fill);
        // If nothing was corrected so far, 2000 - 480 = 1520 samples remain, and for the 1441 case
        // this pop takes 79.
        ASSERT_TRUE(ring.pop_into(rest));
        ASSERT_EQ(ring.fill(), c.fill);
        const std::uint64_t before = ring.writeCount();
        ring.push(block_of(10, 5000));
        EXPECT_EQ(ring.writeCount() - before, c.added);
        // The total is compared, not a difference, so the two filling pushes must have passed
        // without a correction.
        EXPECT_EQ(ring.driftCorrections(), c.corrections);
    }
}

TEST(MonitorRing, CountsWhatFindsNoRoomAndMutesToZeros) {
    RingBuffer ring(8);
    ring.outputActive.store(true);
    ring.push(block_of(10, 1));
    EXPECT_EQ(ring.droppedSamples(), 2U);
    ring.prime(2);
    ring.muted.store(true);
    // Four nonzero samples cover the two blocks of 2 that end priming, so the zeros below come
    // from the mute, not from an empty ring.
    ring.push(block_of(4, 1));
    ring.note_request(2);
    std::vector<float> out(4);
    ASSERT_TRUE(ring.pop_into(out));
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

TEST(RecordCaptureError, CountsStampsAndKeepsTheText) {
    CaptureState state;
    // 2 s and 500000 ns are 2000500 microseconds. The next call passes no time and so leaves this
    // stamp in place.
    record_capture_error(state, "primeiro", std::chrono::seconds(2) + std::chrono::nanoseconds(500000));
    EXPECT_EQ(state.lastErrorAtUs.load(), 2000500U);
    record_capture_error(state, "segundo");
    EXPECT_EQ(state.lastErrorAtUs.load(), 2000500U);
    EXPECT_EQ(state.streamErrors.load(), 2U);
    EXPECT_EQ(**state.lastError.lock(), "segundo");
    // A poisoned text lock must not stop the counter and the stamp from advancing.
    state.lastError.poison_for_test();
    record_capture_error(state, "terceiro", std::chrono::seconds(3));
    EXPECT_EQ(state.streamErrors.load(), 3U);
    EXPECT_EQ(state.lastErrorAtUs.load(), 3000000U);
}

}  // namespace
}  // namespace zelvo::voice
