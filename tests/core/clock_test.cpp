/*
 * Checks the conversion of system time to Unix milliseconds, the start of the UTC day, the clock
 * classes and the RFC 3339 text of a system time. The milliseconds are unsigned and cannot express
 * a time before 1970, so such times become 0. The monotonic clock is tested with loose bounds
 * because real time passes during the test, while ManualClock moves only when told to and can be
 * compared exactly.
 */
#include "core/clock.hpp"

#include <chrono>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(UnixMs, CountsWholeMillisecondsAndClampsBeforeTheEpoch) {
    const struct {
        system_clock::time_point at;
        std::uint64_t ms;
        // The last two rows lie on either side of midnight: the first still belongs to day 20'803,
        // and one millisecond later the time is itself the start of day 20'804.
        std::uint64_t day_start;
    } cases[] = {
        {system_clock::time_point{} + milliseconds(999), 999, 0},
        {system_clock::time_point{} + std::chrono::microseconds(1999), 1, 0},
        {system_clock::time_point{} - milliseconds(1), 0, 0},
        // 2026-12-16 23:59:59.999 UTC and the next instant.
        {system_clock::time_point{} + milliseconds(1'797'465'599'999), 1'797'465'599'999, 1'797'379'200'000},
        {system_clock::time_point{} + milliseconds(1'797'465'600'000), 1'797'465'600'000, 1'797'465'600'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(unix_ms(c.at), c.ms);
        EXPECT_EQ(utc_day_start_ms(unix_ms(c.at)), c.day_start);
    }
}

TEST(Clocks, MonotonicStartsNearZeroAndNeverGoesBack) {
    MonotonicClock clock;
    const auto first = clock.now_ms();
    EXPECT_LT(first, 1000u);
    // Two readings can fall in the same millisecond, so equality has to pass.
    EXPECT_GE(clock.now_ms(), first);
    EXPECT_EQ(clock.describe(), "MonotonicClock");
    EXPECT_EQ(SystemClock().describe(), "SystemClock");
    EXPECT_EQ(SystemWallClock().describe(), "SystemWallClock");
}

TEST(Clocks, ManualClockIsSetByTheTest) {
    ManualClock clock(86'400'000 + 5);
    EXPECT_EQ(clock.now_ms(), 86'400'005u);
    // The clock stands 5 ms into day 1, and those 5 ms are dropped.
    EXPECT_EQ(clock.utc_day_start_ms(), 86'400'000u);
    clock.advance_ms(10);
    EXPECT_EQ(clock.now_ms(), 86'400'015u);
    clock.set_ms(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(clock.now_ms(), std::numeric_limits<std::uint64_t>::max());
}

TEST(Rfc3339Utc, ShowsAFractionOnlyWhenThereIsOne) {
    using namespace std::chrono_literals;
    const struct {
        std::chrono::nanoseconds since_epoch;
        std::string_view text;
    } cases[] = {
        {0ns, "1970-01-01T00:00:00Z"},
        {1500ms, "1970-01-01T00:00:01.5Z"},
        {100ms, "1970-01-01T00:00:00.1Z"},
        {123456789ns, "1970-01-01T00:00:00.123456789Z"},
        {std::chrono::seconds(1781740800) + 1000ns, "2026-06-18T00:00:00.000001Z"},
    };
    // system_clock may tick more coarsely than a nanosecond, so the duration is cast before the
    // time_point is built.
    for (const auto& c : cases)
        EXPECT_EQ(
            rfc3339_utc(system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(c.since_epoch))),
            c.text);
}

}  // namespace
}  // namespace zelvo
