#pragma once
// Animated GIFs in memory over giflib: a writer that gives every frame its own NeuQuant
// palette, and a reader whose memory use is bounded by a limit it counts itself.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/media/image/neuquant.hpp"
#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

// Failures carry giflib's own text.
using GifResult = std::expected<void, std::string>;

// How one written frame is coded.
struct GifFrameStyle {
    std::uint16_t delay_cs = 0;
    int sample_factor = 10;  // NeuQuant's, 1 (best) to 30
    // 0 none given, 1 keep, 2 restore to background, 3 restore to previous.
    std::uint8_t disposal = 0;
    // Pixels of alpha 0 share one palette entry of their own, marked transparent; every
    // other pixel counts as opaque. Without it alpha is ignored.
    bool transparency = false;
    // A frame of at most 256 colours (the transparent entry included) keeps them exactly
    // instead of going through NeuQuant.
    bool exact_colours = false;
};

// A frame quantised for a writer of its size: its local colour table (a power of two long,
// 2 to 256 entries, as GIF needs) and the index of every pixel. Quantising is the costly part
// of writing a frame and touches no writer, so the frames of one GIF can be quantised on
// several threads and then written in order.
struct QuantisedGifFrame {
    std::vector<PaletteColour> colours{};
    std::vector<std::uint8_t> indices{};  // one per pixel, rows top to bottom
    int transparent = -1;                 // the clear pixels' entry; -1 without
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The frame quantised as GifWriter::add_frame would write it with this style.
[[nodiscard]] QuantisedGifFrame quantise_gif_frame(const RgbaImage& frame, const GifFrameStyle& style);

// Writes one GIF89a into memory: a logical screen of width × height without a global colour
// table, then full-screen frames, each with a local palette of at most 256 colours.
class GifWriter {
public:
    // Fails for a side outside 1..65,535.
    [[nodiscard]] static std::expected<GifWriter, std::string> start(std::uint32_t width, std::uint32_t height);
    GifWriter(GifWriter&&) noexcept;
    GifWriter& operator=(GifWriter&&) noexcept;
    ~GifWriter();

    // The looping extension ("NETSCAPE2.0") with a repetition count of 0, which plays forever.
    [[nodiscard]] GifResult loop_forever();
    // The same extension with another count.
    [[nodiscard]] GifResult loop_times(std::uint16_t count);
    [[nodiscard]] std::uint32_t width() const;
    [[nodiscard]] std::uint32_t height() const;
    // One frame of exactly the screen's size, shown for delay_cs hundredths of a second,
    // quantised by NeuQuant at the given sampling factor; alpha is ignored.
    [[nodiscard]] GifResult add_frame(const RgbaImage& frame, std::uint16_t delay_cs, int sample_factor);
    [[nodiscard]] GifResult add_frame(const RgbaImage& frame, const GifFrameStyle& style);
    // A frame quantised beforehand with the same style.
    [[nodiscard]] GifResult add_frame(const QuantisedGifFrame& frame, const GifFrameStyle& style);
    // Writes the trailer and gives the bytes; the writer is done afterwards.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> finish();

private:
    struct State;
    explicit GifWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// One decoded image of a GIF, in its own rectangle of the screen.
struct GifImageBlock {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    RgbaImage image{};  // the transparent index reads as alpha 0
    std::uint16_t delay_cs = 0;
    std::uint8_t disposal = 0;  // as in its graphic control extension, 0 when it has none
};

struct GifFailure {
    enum class Kind : std::uint8_t {
        Header,  // not a GIF, or its screen cannot be read
        Frame,   // an image or extension that cannot be decoded, or one over the memory limit
    };
    Kind kind = Kind::Header;
    std::string text{};
};

struct GifStreamInfo {
    std::uint32_t width = 0;  // logical screen
    std::uint32_t height = 0;
    std::optional<std::uint16_t> loop_count{};  // from the looping extension; 0 is forever
    std::uint64_t frames = 0;
};

// The logical screen's width and height from the header, none when the bytes do not start
// with a GIF header.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> gif_screen_size(
    const std::vector<std::uint8_t>& bytes);

// Decodes every frame in full and hands each to on_frame in order. At no time does the
// reader hold more than memory_limit bytes of pixels: a frame whose index raster and RGBA
// image would pass the limit is refused as a Frame failure before anything is allocated.
[[nodiscard]] std::expected<GifStreamInfo, GifFailure> read_gif(const std::vector<std::uint8_t>& bytes,
                                                                std::uint64_t memory_limit,
                                                                const std::function<void(GifImageBlock&&)>& on_frame);

}  // namespace zelvo::apps::media
