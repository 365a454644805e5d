#include "core/clock.hpp"

#include <limits>

namespace zelvo {
namespace {

constexpr std::uint64_t ms_per_day = 86'400'000;

// Whole seconds times 1000 plus the sub-second nanoseconds divided by 1,000,000.
std::uint64_t saturating_ms(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() <= 0) return 0;
    const auto ns = static_cast<std::uint64_t>(elapsed.count());
    const std::uint64_t seconds = ns / 1'000'000'000;
    const std::uint64_t sub_ms = (ns % 1'000'000'000) / 1'000'000;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    if (seconds > (max - sub_ms) / 1000) return max;
    return seconds * 1000 + sub_ms;
}

}  // namespace

std::uint64_t unix_ms(std::chrono::system_clock::time_point time) {
    return saturating_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()));
}

std::uint64_t utc_day_start_ms(std::uint64_t unix_ms) { return unix_ms - unix_ms % ms_per_day; }

std::uint64_t MonotonicClock::now_ms() const { return saturating_ms(std::chrono::steady_clock::now() - origin_); }

std::uint64_t SystemClock::now_ms() const { return unix_ms(std::chrono::system_clock::now()); }

std::uint64_t SystemWallClock::now_ms() const { return unix_ms(std::chrono::system_clock::now()); }

std::uint64_t SystemWallClock::utc_day_start_ms() const { return zelvo::utc_day_start_ms(now_ms()); }

std::uint64_t ManualClock::utc_day_start_ms() const { return zelvo::utc_day_start_ms(now_ms()); }

}  // namespace zelvo
