#pragma once
// Shared by the runtime, multiroute and session tests: waiting for a condition, counting the
// runtime's threads by name, and a simulated machine with microphones.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "sim_audio.hpp"

namespace zelvo::voice::testing {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

}  // namespace zelvo::voice::testing
