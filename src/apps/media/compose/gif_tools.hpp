#pragma once
// The GIF commands' work: joining selected images into a looping GIF, summarising a selected
// GIF and writing a reversed copy of it into the media output folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "apps/media/compose/gif_compose.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

inline constexpr std::size_t max_image_sequence_frames = 120;
inline constexpr std::uint32_t max_image_sequence_edge = 4096;
inline constexpr std::uint32_t min_image_sequence_delay_ms = 20;
inline constexpr std::uint32_t max_image_sequence_delay_ms = 5000;

struct EncodeGifResult {
    std::string destination{};
    std::uint64_t frame_count = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t total_duration_ms = 0;
    std::uint64_t bytes = 0;
};
constexpr auto json_record(json::For<EncodeGifResult>) {
    using json::field;
    using R = EncodeGifResult;
    return json::record("EncodeGifResult", field("destination", &R::destination), field("frameCount", &R::frame_count),
                        field("width", &R::width), field("height", &R::height),
                        field("totalDurationMs", &R::total_duration_ms), field("bytes", &R::bytes));
}

struct ReverseGifResult {
    std::string destination{};
    std::uint64_t frame_count = 0;
    std::uint64_t total_duration_ms = 0;
    std::uint64_t bytes = 0;
};
constexpr auto json_record(json::For<ReverseGifResult>) {
    using json::field;
    using R = ReverseGifResult;
    return json::record("ReverseGifResult", field("destination", &R::destination), field("frameCount", &R::frame_count),
                        field("totalDurationMs", &R::total_duration_ms), field("bytes", &R::bytes));
}

struct GifSequence {
    std::vector<std::uint8_t> bytes;
    GifSummary summary;  // of the bytes as written
};

// The GIF of the images in order, each shown for delay_ms, decoded by their extensions and
// encoded one at a time; or the user's text.
[[nodiscard]] std::expected<GifSequence, std::string> check_gif_sequence(std::span<const std::filesystem::path> paths,
                                                                         std::uint32_t delay_ms);

[[nodiscard]] MediaResult<EncodeGifResult> encode_selected_images(MediaState& state, const EncodeGifRequest& request);
[[nodiscard]] MediaResult<GifSummary> summarise_selected_gif(MediaState& state, const DecodeGifRequest& request);
[[nodiscard]] MediaResult<ReverseGifResult> reverse_selected_gif(MediaState& state, const ReverseGifRequest& request);

}  // namespace zelvo::apps::media
