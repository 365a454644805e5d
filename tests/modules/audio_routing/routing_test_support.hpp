#pragma once
// Inputs shared by the routing tests: one session key and small text helpers.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "modules/audio_routing/routing_protocol.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::audio_routing::testing {

inline constexpr std::string_view test_key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

inline crypto::SecretBytes test_key() { return *decode_session_key(test_key_hex); }

// A generator that hands out 0, 1, 2, ... so a test's authority secret is known.
class CountingRandom final : public RandomSource {
public:
    explicit CountingRandom(std::uint8_t first = 0) : next_(first) {}
    std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
        for (auto& byte : out) byte = next_++;
        return {};
    }

private:
    std::uint8_t next_;
};

// A render session of the simulated machine, with an instance id of its own.
inline platform::SimSession session_of(std::string endpoint, std::uint32_t pid, std::optional<std::string> name,
                                       bool system_sounds = false) {
    static int instance = 0;
    return {std::move(endpoint), "instance-" + std::to_string(++instance), "session", pid, system_sounds,
            std::move(name)};
}

inline std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A real child process ("sleep 60") to name as a target; end_child() kills and reaps it.
inline pid_t start_sleep() {
    char arg0[] = "sleep";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    char* no_environment[] = {nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, no_environment), 0);
    return pid;
}

inline void end_child(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace zelvo::audio_routing::testing
