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

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/focus/focus_state.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::focus::testing {

// The English text of a refused outcome.
std::string refusal(const auto& outcome) {
    EXPECT_FALSE(outcome);
    return outcome ? std::string("(succeeded)") : zelvo::testing::english(outcome.error());
}

// A focus state on a real store in a temporary folder and a scripted clock.
struct FocusFixture {
    zelvo::testing::TempDir data;
    std::shared_ptr<ScriptedClock> clock = std::make_shared<ScriptedClock>();
    std::shared_ptr<FocusState> state = fresh_state();

    // Another state on the same folder, as the next run builds it.
    [[nodiscard]] std::shared_ptr<FocusState> fresh_state() const {
        return std::make_shared<FocusState>(data.path(), nullptr, std::make_shared<platform::FakeEnvironment>(), clock);
    }
    void store(std::string_view collection, std::vector<json::Value> values) const {
        const auto read = state->store().load_collection(collection);
        ASSERT_TRUE(read);
        ASSERT_TRUE(state->store().save_collection(collection, read->revision, std::move(values)));
    }
};

}  // namespace zelvo::apps::focus::testing
