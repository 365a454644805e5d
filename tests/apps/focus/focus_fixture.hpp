#pragma once
// What the focus tests share: a clock the test moves by hand, awake or asleep, and the
// wall reading it shifts on its own.
#include <cstdint>

#include "apps/focus/focus_timer.hpp"

namespace zelvo::apps::focus::testing {

class ScriptedClock final : public TimeSource {
public:
    [[nodiscard]] Instant now() const override { return current; }

    // Time passing with the machine awake: every reading moves.
    void awake(std::uint64_t ms) {
        current.unbiased_ms += ms;
        current.elapsed_ms += ms;
        current.wall_ms += static_cast<std::int64_t>(ms);
    }
    // Time passing asleep: the unbiased count stands still.
    void asleep(std::uint64_t ms) {
        current.elapsed_ms += ms;
        current.wall_ms += static_cast<std::int64_t>(ms);
    }
    // The wall clock set forward or back, nothing else moving.
    void set_wall_by(std::int64_t ms) { current.wall_ms += ms; }

    Instant current{.unbiased_ms = 5'000'000, .elapsed_ms = 9'000'000, .wall_ms = 1'760'000'000'000};
};

}  // namespace zelvo::apps::focus::testing
