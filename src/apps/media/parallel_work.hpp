#pragma once
// Work the media app spreads over a few processors: the items of an audio or image batch,
// the frames of a GIF. Four threads at most, so a batch of long sounds holds at most four
// decoded at a time and a GIF at most four of the video's frames.
#include <cstddef>

#include "core/parallel.hpp"

namespace zelvo::apps::media {

inline constexpr std::size_t max_media_threads = 4;

// One per processor, 1 to max_media_threads.
[[nodiscard]] inline std::size_t media_threads() { return processors_up_to(max_media_threads); }

// Runs work(i) once for every i below count, on this thread and up to threads - 1 others
// ("zelvo-media-worker"); see zelvo::for_each_index.
template <class Work>
void for_each_index(std::size_t count, std::size_t threads, const Work& work) {
    zelvo::for_each_index("media", count, threads, work);
}

}  // namespace zelvo::apps::media
