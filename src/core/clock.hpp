#pragma once
// Clocks in unsigned 64-bit milliseconds. Services hold a shared Clock so a test can
// hand them a ManualClock; clocks are read before a service takes its lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zelvo {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the clock's origin.
    [[nodiscard]] virtual std::uint64_t now_ms() const = 0;
    // Diagnostic form, for logs only.
    [[nodiscard]] virtual std::string describe() const = 0;
};

// Counts from its own creation; wall-clock changes do not affect it. Saturates at 2^64-1.
class MonotonicClock final : public Clock {
public:
    MonotonicClock() : origin_(std::chrono::steady_clock::now()) {}
    [[nodiscard]] std::uint64_t now_ms() const override;
    [[nodiscard]] std::string describe() const override { return "MonotonicClock"; }

private:
    std::chrono::steady_clock::time_point origin_;
};

// Unix milliseconds of the system time.
class SystemClock final : public Clock {
public:
    [[nodiscard]] std::uint64_t now_ms() const override;
    [[nodiscard]] std::string describe() const override { return "SystemClock"; }
};

class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual std::uint64_t now_ms() const = 0;
    [[nodiscard]] virtual std::uint64_t utc_day_start_ms() const = 0;
    [[nodiscard]] virtual std::string describe() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] std::uint64_t now_ms() const override;
    [[nodiscard]] std::uint64_t utc_day_start_ms() const override;
    [[nodiscard]] std::string describe() const override { return "SystemWallClock"; }
};

// A clock whose time the test sets; usable as both a Clock and a WallClock.
class ManualClock final : public Clock, public WallClock {
public:
    explicit ManualClock(std::uint64_t start_ms = 0) : now_(start_ms) {}
    [[nodiscard]] std::uint64_t now_ms() const override { return now_.load(); }
    [[nodiscard]] std::uint64_t utc_day_start_ms() const override;
    [[nodiscard]] std::string describe() const override { return "ManualClock"; }
    void set_ms(std::uint64_t ms) { now_.store(ms); }
    void advance_ms(std::uint64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<std::uint64_t> now_;
};

// Unix milliseconds of a system time point; 0 before the epoch.
[[nodiscard]] std::uint64_t unix_ms(std::chrono::system_clock::time_point time);
// The start of t's UTC day (whole days of 86,400,000 ms; no time zone, no leap second).
[[nodiscard]] std::uint64_t utc_day_start_ms(std::uint64_t unix_ms);

// RFC 3339 in UTC, a fraction only when not zero, its trailing zeros cut:
// "2026-12-19T12:03:04Z", "2026-12-19T12:03:04.25Z". A year outside 0 to 9999 gives
// "1970-01-01T00:00:00Z".
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace zelvo
