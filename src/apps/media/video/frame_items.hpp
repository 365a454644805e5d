#pragma once
// The items of a "one in every N frames" job: each frame moment of a source becomes its own
// file, "<stem><suffix>-fotograma-001.png" and on, with its own preview line.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/media_error.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

struct FrameItem {
    std::uint64_t at_ms = 0;
    std::filesystem::path destination;
    std::string preview;  // "Frame at {atMs} ms as {format}."
};

// The user's suffix followed by "-fotograma-" and the 1-based number in at least three digits.
[[nodiscard]] std::string frame_item_suffix(std::string_view suffix, std::size_t number);

// One item per moment, in moment order; a refused name refuses the whole list.
[[nodiscard]] std::expected<std::vector<FrameItem>, MediaError> plan_frame_items(
    const std::filesystem::path& source, const std::filesystem::path& output_folder, std::string_view suffix,
    const std::vector<std::uint64_t>& moments, FrameFormat format);

// The moments of each source, computed again when a batch starts.
using SourceMoments = std::map<std::filesystem::path, std::vector<std::uint64_t>>;

// The moment each of item_ids shows: the k-th open (not blocked) item of the plan whose source
// is its source takes that source's k-th moment. An id that is no open item of the plan, or a
// position past the source's moments, is refused with NotPossible and a fixed text.
[[nodiscard]] std::expected<std::map<std::uint64_t, std::uint64_t>, MediaError> frame_moments_by_item(
    const std::vector<PlanItem>& plan_items, const std::vector<std::uint64_t>& item_ids, const SourceMoments& moments);

}  // namespace zelvo::apps::media
