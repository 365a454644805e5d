#pragma once
// Shared by the runtime, multiroute and session tests: waiting for a condition, counting the
// runtime's threads by name, a simulated machine with microphones, and the order check of
// what a device received.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim_audio.hpp"
#include "support/test_support.hpp"

namespace zelvo::voice::testing {

using zelvo::testing::eventually;

// Threads of this process whose kernel name (its first 15 bytes) is `name`.
inline std::size_t threads_named(std::string_view name) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string seen;
        std::getline(comm, seen);
        if (seen == name) ++count;
    }
    return count;
}

// No capture, dispatcher or lane thread is left.
inline bool no_runtime_threads() {
    return threads_named("zelvo-audio-con") == 0 && threads_named("zelvo-mic-raw-d") == 0 &&
           threads_named("zelvo-mic-a-dsp") == 0 && threads_named("zelvo-mic-b-dsp") == 0;
}

// Steps between neighbouring samples of a tone, silence left out, that are larger than `limit`:
// a tone played in order has none but where a stretch of it was lost or skipped.
inline std::size_t jumps_in(const std::vector<float>& heard, float limit) {
    std::size_t jumps = 0;
    std::optional<float> previous;
    for (const float sample : heard) {
        if (sample == 0) continue;
        if (previous && std::abs(sample - *previous) > limit) ++jumps;
        previous = sample;
    }
    return jumps;
}

}  // namespace zelvo::voice::testing
