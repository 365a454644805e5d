#pragma once
// Animated GIFs as whole files in memory: decoding into timed full-canvas frames, encoding a
// list of images into a GIF that loops, the summary of a GIF and its reversal. No files, no
// state, no locks; every failure is a MediaError whose text is already translated.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "apps/media/image/rgba_image.hpp"
#include "apps/media/media_error.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

template <class T>
using ComposeResult = std::expected<T, MediaError>;

// At most this many frames in and out.
inline constexpr std::size_t max_gif_frames = 300;
// The decoder's own memory: the index raster of one image, a byte a pixel.
inline constexpr std::uint64_t gif_decoder_memory_limit = 50'000'000;

// The most that the full-canvas frames of one decoding may hold: half of the machine's
// physical memory, at least 1 GiB.
[[nodiscard]] std::uint64_t gif_frames_memory_budget();

// One decoded frame: the whole canvas after the frame was drawn.
struct GifFrame {
    RgbaImage image{};
    std::uint32_t left = 0;  // always 0: every frame covers the canvas
    std::uint32_t top = 0;
    std::uint32_t delay_ms = 1;  // at least 1
};

struct GifSummary {
    std::uint64_t frame_count = 0;
    std::uint32_t width = 0;  // the canvas
    std::uint32_t height = 0;
    std::uint64_t total_duration_ms = 0;
    friend bool operator==(const GifSummary&, const GifSummary&) = default;
};
constexpr auto json_record(json::For<GifSummary>) {
    using json::field;
    return json::record("GifSummary", field("frameCount", &GifSummary::frame_count), field("width", &GifSummary::width),
                        field("height", &GifSummary::height), field("totalDurationMs", &GifSummary::total_duration_ms));
}

// 1 to 300 frames in file order. When the frames kept with the working canvas would pass
// frames_budget, decoding stops there and is refused (NotPossible).
[[nodiscard]] ComposeResult<std::vector<GifFrame>> decode_gif_frames(
    const std::vector<std::uint8_t>& bytes, std::uint64_t frames_budget = gif_frames_memory_budget());

// Counts the frames and sums their times while decoding, keeping none of them.
[[nodiscard]] ComposeResult<GifSummary> read_gif_summary(const std::vector<std::uint8_t>& bytes);

// The GIF delay of a display time: hundredths, rounded down, at most 65535.
[[nodiscard]] std::uint16_t gif_delay_cs(std::uint32_t delay_ms);

// Encodes images one at a time, so a caller never has to hold the whole sequence: the first
// image sets the canvas, the others are stretched to it (triangle filter); each frame gets
// its own palette (exact up to 256 colours, else NeuQuant sampling every pixel), pixels of
// alpha 0 are transparent and all others opaque, disposal is restore-to-background.
class GifSequenceEncoder {
public:
    // Checks the sequence as a whole: 1 to 300 images, a display time of at least 1 ms.
    [[nodiscard]] static ComposeResult<GifSequenceEncoder> start(std::size_t image_count, std::uint32_t delay_ms,
                                                                 bool loop_forever);
    GifSequenceEncoder(GifSequenceEncoder&&) noexcept;
    GifSequenceEncoder& operator=(GifSequenceEncoder&&) noexcept;
    ~GifSequenceEncoder();

    [[nodiscard]] ComposeResult<void> add(const RgbaImage& image);
    [[nodiscard]] ComposeResult<std::vector<std::uint8_t>> finish();

private:
    struct State;
    explicit GifSequenceEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The whole list through GifSequenceEncoder.
[[nodiscard]] ComposeResult<std::vector<std::uint8_t>> encode_gif_frames(std::span<const RgbaImage> images,
                                                                         std::uint32_t delay_ms, bool loop_forever);

// A GIF of the frames in reverse order, every one shown for the source's first display time.
[[nodiscard]] ComposeResult<std::vector<std::uint8_t>> reverse_gif_frames(
    const std::vector<std::uint8_t>& bytes, std::uint64_t frames_budget = gif_frames_memory_budget());

}  // namespace zelvo::apps::media
