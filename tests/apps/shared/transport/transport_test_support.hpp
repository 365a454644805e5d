#pragma once
// Helpers shared by the transport tests: a random source the test scripts, and the message
// fragment of the transport area.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <expected>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "core/random.hpp"

namespace zelvo::transport::testing {

// Serves the scripted draws first, in order (each must be the size asked); then the system
// generator, or a failure once `fail_when_empty` is set.
class ScriptedRandom final : public RandomSource {
public:
    std::deque<std::vector<std::uint8_t>> draws;
    bool fail_when_empty = false;

    [[nodiscard]] std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
        if (draws.empty()) {
            if (fail_when_empty) return std::unexpected(RandomError{EIO});
            return system_random().fill(out);
        }
        const auto draw = std::move(draws.front());
        draws.pop_front();
        EXPECT_EQ(draw.size(), out.size()) << "a scripted draw of the wrong size";
        std::copy_n(draw.begin(), std::min(draw.size(), out.size()), out.begin());
        return {};
    }
};

// Exactly `length` characters, each one of `allowed`.
inline bool is_made_of(std::string_view text, std::size_t length, std::string_view allowed) {
    return text.size() == length && text.find_first_not_of(allowed) == std::string_view::npos;
}
inline bool is_lower_hex(std::string_view text, std::size_t length) {
    return is_made_of(text, length, "0123456789abcdef");
}

inline nlohmann::json transport_fragment() {
    std::ifstream file(ZELVO_SOURCE_DIR "/src/apps/shared/transport/transport.messages.json");
    EXPECT_TRUE(file.is_open());
    return nlohmann::json::parse(file);
}

}  // namespace zelvo::transport::testing
