#pragma once
// Work the media app spreads over a few processors: the items of an audio or image batch,
// the frames of a GIF. Four threads at most, so a batch of long sounds holds at most four
// decoded at a time and a GIF at most four of the video's frames.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "core/threads.hpp"

namespace zelvo::apps::media {

inline constexpr std::size_t max_media_threads = 4;

// One per processor, 1 to max_media_threads.
[[nodiscard]] inline std::size_t media_threads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_media_threads);
}

// Runs work(i) once for every i below count, on this thread and up to threads - 1 others
// ("zelvo-media-worker"), and returns when all are done. work must be safe to run for two
// indices at once; it must not throw. Without another thread this one does every index.
template <class Work>
void for_each_index(std::size_t count, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t i = 1; i < std::min(threads, count); ++i)
            helpers.push_back(start_named_thread("media", "worker", take));
    } catch (const std::system_error&) {
        // Fewer helpers: the indices they would have taken fall to those running.
    }
    take();
}

}  // namespace zelvo::apps::media
