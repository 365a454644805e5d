/*
 * Turns GIF bytes into full-canvas frames and images back into GIF bytes. Decoding feeds each
 * image block to a callback that composes it on one working canvas, keeps a copy of that canvas
 * and then applies the block's disposal; the summary runs the same reader but only counts.
 * Encoding goes through GifSequenceEncoder in the order start, add for each image, finish, and its
 * writer is created by the first add. Reversal joins both halves: it decodes all frames within a
 * memory budget, then encodes them from last to first.
 */
#include "apps/media/compose/gif_compose.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "apps/media/image/gif.hpp"
#include "apps/media/image/resample.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

// Floor of the budget, and its value when the system does not report its memory.
constexpr std::uint64_t min_frames_budget = 1ULL << 30;
constexpr std::uint64_t mebibyte = 1'048'576;

[[nodiscard]] MediaError refusal(const char* key, Message::Values values = {}) {
    return MediaError::of(MediaError::Code::NotPossible, render(Message::key(key, std::move(values))));
}

// The error carries both the limit and the count found, so 450 images are reported as 450 against
// 300.
[[nodiscard]] MediaError too_many_frames(std::uint64_t count) {
    MediaError error = MediaError::with_number(MediaError::Code::TooManyItems, max_gif_frames);
    error.count = count;
    return error;
}

[[nodiscard]] MediaError decoder_failure(std::string text) {
    return MediaError::of(MediaError::Code::NotPossible, std::move(text));
}

[[nodiscard]] MediaError encoder_failure(std::string text) {
    return MediaError::of(MediaError::Code::SaveFailed, std::move(text));
}

// A stored delay of 0 becomes 1 ms, which keeps GifFrame's minimum and lets reverse_gif_frames
// pass the value to start, where 0 is refused. Other delays are hundredths: 7 gives 70 ms.
[[nodiscard]] std::uint32_t frame_delay_ms(std::uint16_t delay_cs) {
    return delay_cs == 0 ? 1 : std::uint32_t{delay_cs} * 10;
}

// Widening the first factor makes the whole product 64-bit: a 65535 x 65535 canvas needs
// 17,179,344,900 bytes, which would wrap in 32 bits.
[[nodiscard]] std::uint64_t canvas_bytes(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * 4;
}

// read_gif counts five bytes a pixel of an image: its index raster and its RGBA copy.
constexpr std::uint64_t read_gif_limit = gif_decoder_memory_limit * 5;

// Every image of the GIF in order, or the decoder's failure.
[[nodiscard]] ComposeResult<void> read_gif_images(const std::vector<std::uint8_t>& bytes,
                                                  const std::function<void(GifImageBlock&&)>& on_image) {
    if (bytes.empty()) return std::unexpected(refusal("backend.media.compose.emptyGifFile"));
    auto read = read_gif(bytes, read_gif_limit, on_image);
    if (!read) return std::unexpected(decoder_failure(std::move(read.error().text)));
    return {};
}

// Both figures are whole mebibytes rounded down: 1,076,000,000 bytes needed against 1 GiB reads as
// 1026 against 1024.
[[nodiscard]] MediaError over_budget(std::uint64_t needed, std::uint64_t budget) {
    return refusal("backend.media.compose.gifTooLargeToInvert",
                   {{"neededMb", std::to_string(needed / mebibyte)}, {"budgetMb", std::to_string(budget / mebibyte)}});
}

// Draws one image on the canvas: its pixels of alpha 0 and everything outside its rectangle
// show what the canvas held.
void draw(RgbaImage& canvas, const GifImageBlock& block) {
    const RgbaImage& image = block.image;
    for (std::uint32_t y = 0; y < image.height && block.top + std::uint64_t{y} < canvas.height; ++y)
        for (std::uint32_t x = 0; x < image.width && block.left + std::uint64_t{x} < canvas.width; ++x) {
            const std::uint8_t* from = &image.pixels[(std::size_t{y} * image.width + x) * 4];
            // Opaque pixels are copied, not blended, so the canvas takes over the alpha of the
            // source pixel as well.
            if (from[3] == 0) continue;
            std::uint8_t* to = &canvas.pixels[((std::size_t{block.top} + y) * canvas.width + block.left + x) * 4];
            std::copy_n(from, 4, to);
        }
}

// Disposal 2: the image's rectangle becomes transparent.
void clear_rectangle(RgbaImage& canvas, const GifImageBlock& block) {
    // The rectangle is clipped to the canvas, since an image may reach past its edges. The sums
    // are 64-bit so that they cannot wrap before the comparison.
    const std::uint64_t bottom = std::min<std::uint64_t>(canvas.height, std::uint64_t{block.top} + block.image.height);
    const std::uint64_t right = std::min<std::uint64_t>(canvas.width, std::uint64_t{block.left} + block.image.width);
    for (std::uint64_t y = block.top; y < bottom; ++y)
        for (std::uint64_t x = block.left; x < right; ++x)
            std::fill_n(&canvas.pixels[(y * canvas.width + x) * 4], 4, std::uint8_t{0});
}

}  // namespace

std::uint64_t gif_frames_memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; cast to unsigned, that would become an enormous
    // budget.
    if (pages <= 0 || page_size <= 0) return min_frames_budget;
    return std::max(min_frames_budget, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2);
}

// Frames are kept as whole canvases, so memory grows with the canvas size times the frame count,
// however small the image rectangles in the file are.
ComposeResult<std::vector<GifFrame>> decode_gif_frames(const std::vector<std::uint8_t>& bytes,
                                                       std::uint64_t frames_budget) {
    if (bytes.empty()) return std::unexpected(refusal("backend.media.compose.emptyGifFile"));
    const auto screen = gif_screen_size(bytes);
    if (!screen) {
        // Without a readable screen size the full reader runs just for its own, more precise
        // error. The fixed text below is used when the reader finds nothing wrong.
        TRY_VOID(read_gif_images(bytes, [](GifImageBlock&&) {}));
        return std::unexpected(decoder_failure("not a GIF file"));
    }
    const std::uint64_t frame_bytes = canvas_bytes(screen->first, screen->second);
    // The working canvas counts as one frame more.
    if (frame_bytes > frames_budget) return std::unexpected(over_budget(frame_bytes, frames_budget));
    RgbaImage canvas{screen->first, screen->second, std::vector<std::uint8_t>(frame_bytes)};
    std::vector<GifFrame> frames;
    std::uint64_t count = 0;
    // The callback returns nothing, so a refusal is held here until the reader is done. A decoder
    // failure met later in the file is reported in its place.
    std::optional<MediaError> refused;
    TRY_VOID(read_gif_images(bytes, [&](GifImageBlock&& block) {
        ++count;
        // Counting goes on past the limit while drawing stops, so the error below can name the
        // true number of images.
        if (refused || count > max_gif_frames) return;
        // Checked before the frame is copied, with one canvas added for the working one. At 1000 x
        // 1000 a frame is 4,000,000 bytes; under a 1 GiB budget image 267 still fits (268
        // canvases, 1,072,000,000 bytes) and image 268 is refused.
        if ((count + 1) * frame_bytes > frames_budget) {
            refused = over_budget((count + 1) * frame_bytes, frames_budget);
            // Gives back the memory of the frames already kept, as the result is now a refusal.
            frames = {};
            return;
        }
        std::optional<RgbaImage> before;
        // Disposal 3 puts back what the canvas held before this image, so the copy must be taken
        // before drawing.
        if (block.disposal == 3) before = canvas;
        draw(canvas, block);
        // The frame is copied between drawing and disposal: disposal prepares the canvas for the
        // next image and must not show in this one.
        frames.push_back(GifFrame{.image = canvas, .delay_ms = frame_delay_ms(block.delay_cs)});
        if (block.disposal == 2) clear_rectangle(canvas, block);
        if (before) canvas = std::move(*before);
    }));
    if (refused) return std::unexpected(std::move(*refused));
    if (count == 0) return std::unexpected(refusal("backend.media.compose.gifContainsNoReadable"));
    if (count > max_gif_frames) return std::unexpected(too_many_frames(count));
    return frames;
}

// Uses the same delay rule as decode_gif_frames: stored delays of 0 and 10 add up to 101 ms. No
// canvas is composed, so no frame budget applies.
ComposeResult<GifSummary> read_gif_summary(const std::vector<std::uint8_t>& bytes) {
    GifSummary summary;
    TRY_VOID(read_gif_images(bytes, [&summary](GifImageBlock&& block) {
        ++summary.frame_count;
        summary.total_duration_ms += frame_delay_ms(block.delay_cs);
    }));
    if (summary.frame_count == 0) return std::unexpected(refusal("backend.media.compose.gifContainsNoReadable"));
    if (summary.frame_count > max_gif_frames) return std::unexpected(too_many_frames(summary.frame_count));
    const auto screen = gif_screen_size(bytes);
    summary.width = screen ? screen->first : 0;
    summary.height = screen ? screen->second : 0;
    return summary;
}

// Display times under 10 ms become 0, and 255 ms becomes 25. The cap comes before the cast, which
// would otherwise wrap long times into short ones.
std::uint16_t gif_delay_cs(std::uint32_t delay_ms) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(delay_ms / 10, 65'535));
}

// An empty writer means that no image has been added yet; add and finish both rely on this.
struct GifSequenceEncoder::State {
    std::uint16_t delay_cs = 0;
    bool loop_forever = true;
    std::optional<GifWriter> writer{};
};

GifSequenceEncoder::GifSequenceEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here, where State is complete, as unique_ptr needs that
// to delete it. A moved-from encoder has no state, so add and finish must not be called on it.
GifSequenceEncoder::GifSequenceEncoder(GifSequenceEncoder&&) noexcept = default;
GifSequenceEncoder& GifSequenceEncoder::operator=(GifSequenceEncoder&&) noexcept = default;
GifSequenceEncoder::~GifSequenceEncoder() = default;

// The count is checked and not stored, so the caller answers for adding that many images.
ComposeResult<GifSequenceEncoder> GifSequenceEncoder::start(std::size_t image_count, std::uint32_t delay_ms,
                                                            bool loop_forever) {
    if (image_count == 0) return std::unexpected(refusal("backend.media.compose.thereAreNoImages2"));
    if (image_count > max_gif_frames) return std::unexpected(too_many_frames(image_count));
    if (delay_ms == 0) return std::unexpected(refusal("backend.media.compose.eachImageMustBe"));
    auto state = std::make_unique<State>();
    state->delay_cs = gif_delay_cs(delay_ms);
    state->loop_forever = loop_forever;
    return GifSequenceEncoder(std::move(state));
}

ComposeResult<void> GifSequenceEncoder::add(const RgbaImage& image) {
    // The canvas size is known once the first image arrives, so the writer is created here and not
    // in start. The loop setting is written before any frame, and the writer is stored after both
    // steps succeed.
    if (!state_->writer) {
        if (image.width == 0 || image.height == 0)
            return std::unexpected(refusal("backend.media.compose.firstImageInSequence"));
        auto writer = GifWriter::start(image.width, image.height);
        if (!writer) return std::unexpected(encoder_failure(std::move(writer.error())));
        // A count of 1 for a GIF that plays once.
        auto looped = state_->loop_forever ? writer->loop_forever() : writer->loop_times(1);
        if (!looped) return std::unexpected(encoder_failure(std::move(looped.error())));
        state_->writer.emplace(std::move(*writer));
    }
    GifWriter& writer = *state_->writer;
    // Disposal 2 clears the canvas after each frame. Without it, the transparent pixels of the
    // next frame would show the previous picture.
    const GifFrameStyle style{
        .delay_cs = state_->delay_cs, .sample_factor = 1, .disposal = 2, .transparency = true, .exact_colours = true};
    GifResult added;
    // Images of canvas size skip resampling, which keeps their exact pixels; the first image takes
    // this path by definition.
    if (image.width == writer.width() && image.height == writer.height()) {
        added = writer.add_frame(image, style);
    } else {
        added = writer.add_frame(resample(image, writer.width(), writer.height(), ResampleFilter::Triangle), style);
    }
    if (!added) return std::unexpected(encoder_failure(std::move(added.error())));
    return {};
}

ComposeResult<std::vector<std::uint8_t>> GifSequenceEncoder::finish() {
    if (!state_->writer) return std::unexpected(refusal("backend.media.compose.thereAreNoImages2"));
    auto bytes = state_->writer->finish();
    if (!bytes) return std::unexpected(encoder_failure(std::move(bytes.error())));
    return std::move(*bytes);
}

ComposeResult<std::vector<std::uint8_t>> encode_gif_frames(std::span<const RgbaImage> images, std::uint32_t delay_ms,
                                                           bool loop_forever) {
    auto encoder = TRY(GifSequenceEncoder::start(images.size(), delay_ms, loop_forever));
    for (const RgbaImage& image : images) TRY_VOID(encoder.add(image));
    return encoder.finish();
}

// Frames A, B, C are written as C, B, A. As each decoded frame is a complete canvas, none depends
// on the one that preceded it in the source. The result loops forever, whatever the source did.
ComposeResult<std::vector<std::uint8_t>> reverse_gif_frames(const std::vector<std::uint8_t>& bytes,
                                                            std::uint64_t frames_budget) {
    std::vector<GifFrame> frames = TRY(decode_gif_frames(bytes, frames_budget));
    if (frames.empty()) return std::unexpected(refusal("backend.media.compose.thereAreNoFrames"));
    // The display time is read from the front frame now, before the loop below empties the list.
    auto encoder = TRY(GifSequenceEncoder::start(frames.size(), frames.front().delay_ms, true));
    // Each frame is let go once written.
    while (!frames.empty()) {
        // The frame is removed after it has been written, so memory held by decoded frames shrinks
        // while the output grows.
        TRY_VOID(encoder.add(frames.back().image));
        frames.pop_back();
    }
    return encoder.finish();
}

}  // namespace zelvo::apps::media
