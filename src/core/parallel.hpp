#pragma once
// Work spread over a few of the person's processors: the items of a batch, each on one thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/threads.hpp"

namespace zelvo {

// One per processor, 1 to `most`.
[[nodiscard]] inline std::size_t processors_up_to(std::size_t most) {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most);
}

// Runs work(i) once for every i below count, on this thread and up to threads - 1 others
// ("zelvo-<module>-worker"), and returns when all are done. work must be safe to run for two
// indices at once; it must not throw. Without another thread this one does every index.
template <class Work>
void for_each_index(std::string_view module, std::size_t count, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t i = 1; i < std::min(threads, count); ++i)
            helpers.push_back(start_named_thread(module, "worker", take));
    } catch (const std::system_error&) {
        // Fewer helpers: the indices they would have taken fall to those running.
    }
    take();
}

}  // namespace zelvo
