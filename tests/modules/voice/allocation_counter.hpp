#pragma once
// Counts the calls to the global operator new made by the running test program, and by each
// of its threads, so a test can show that a real-time path allocates nothing.
#include <cstddef>

namespace zelvo::voice::testing {

[[nodiscard]] std::size_t allocations();
// Those made by the calling thread.
[[nodiscard]] std::size_t thread_allocations();

// The allocations made while `run` ran.
template <class F>
std::size_t allocations_during(F&& run) {
    const std::size_t before = allocations();
    run();
    return allocations() - before;
}

}  // namespace zelvo::voice::testing
