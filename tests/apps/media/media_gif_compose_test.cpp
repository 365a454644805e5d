// The GIF composition engine: disposal compositing on decoding, the frame cap, delays, the
// encoder's palettes and transparency, the summary and the reversal with its memory budget.
#include <array>
#include <span>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "apps/media/compose/gif_compose.hpp"
#include "apps/media/image/gif.hpp"
#include "core/message.hpp"
#include "image_pixels.hpp"

namespace zelvo::apps::media {
namespace {

using test_pixels::blue;
using test_pixels::clear;
using test_pixels::filled;
using test_pixels::green;
using test_pixels::numbered;
using test_pixels::pixel;
using test_pixels::red;
using test_pixels::Rgba;

// One image of a GIF written with giflib: its rectangle, global palette indices
// (0 black, 1 red, 2 green, 3 blue), disposal, transparent index and delay.
struct HandImage {
    // The defaults describe a single red pixel in the top left corner, shown for 100 ms without
    // transparency, so a test names only what it changes.
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    // Must hold width × height entries, row after row, because hand_gif writes exactly as many
    // pixels as it finds here.
    std::vector<GifByteType> indices{1};
    int disposal = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    int delay_cs = 10;
};

// The write callback of giflib: UserData is the vector passed to EGifOpen, and returning the full
// length reports that everything was written.
int append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Writes the file in the order giflib requires: screen first, then for each image its control
// extension, descriptor and pixels. The result is complete only after the close, which adds the
// trailer.
std::vector<std::uint8_t> hand_gif(int width, int height, const std::vector<HandImage>& images) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, append, &error);
    EXPECT_NE(gif, nullptr);
    // Must come before the screen descriptor, which writes the header. Graphics control extensions
    // belong to the 89a version chosen here.
    EGifSetGifVersion(gif, true);
    const std::array<GifColorType, 4> colours{{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    // giflib wants a power of two as the colour count. The map is copied again into the file
    // object, so this one stays ours and is freed at the end.
    ColorMapObject* map = GifMakeMapObject(4, colours.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 2, 0, map), GIF_OK);
    for (const HandImage& image : images) {
        GraphicsControlBlock control{image.disposal, false, image.delay_cs, image.transparent};
        GifByteType extension[4] = {};
        // Packs disposal, delay and transparent index into the four bytes of the extension, which
        // applies to the image that follows it.
        const auto length = EGifGCBToExtension(&control, extension);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, nullptr), GIF_OK);
        // EGifPutLine takes a mutable buffer and may mask its values, so it gets a copy. One call
        // may carry several rows, since giflib counts pixels.
        std::vector<GifByteType> line = image.indices;
        EXPECT_EQ(EGifPutLine(gif, line.data(), static_cast<int>(line.size())), GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return bytes;
}

// Reads only the top row, which is the entire picture for the one-pixel-high images compared with
// it.
std::vector<Rgba> row(const RgbaImage& image) {
    std::vector<Rgba> pixels;
    for (std::uint32_t x = 0; x < image.width; ++x) pixels.push_back(pixel(image, x, 0));
    return pixels;
}

std::string text_of(const MediaError& error) { return render(error.message()); }

// The delays, in hundredths, and images that the codec reads back from a GIF.
std::vector<GifImageBlock> raw_images(const std::vector<std::uint8_t>& bytes) {
    std::vector<GifImageBlock> images;
    // Goes to the codec directly, without composition, so the tests see the delay and disposal as
    // stored instead of the adjusted values of the decoded frames.
    const auto read = read_gif(bytes, 50'000'000, [&](GifImageBlock&& image) { images.push_back(std::move(image)); });
    EXPECT_TRUE(read.has_value());
    return images;
}

TEST(GifCompose, DecodingComposesEachFrameOnTheCanvasByTheEarlierFramesDisposal) {
    // A blue screen kept; then a red frame transparent at its first pixel with the disposal
    // under test; then a green frame over the last pixel only.
    struct Case {
        int disposal;
        std::vector<Rgba> third;
    };
    // Disposal takes effect when the next image is drawn, so only the third frame differs. After
    // blue, red, red, modes 0 and 1 leave the canvas as it is, 2 clears the rectangle and 3 brings
    // back the three blues; then green covers the last pixel.
    const Case cases[] = {
        {0, {blue, red, green}},
        {1, {blue, red, green}},
        {2, {clear, clear, green}},  // the whole rectangle, its transparent pixel included
        {3, {blue, blue, green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposal);
        const auto bytes =
            hand_gif(3, 1,
                     {HandImage{.width = 3, .indices = {3, 3, 3}, .disposal = 1},
                      HandImage{.width = 3, .indices = {0, 1, 1}, .disposal = c.disposal, .transparent = 0},
                      HandImage{.left = 2, .indices = {2}}});
        const auto frames = decode_gif_frames(bytes);
        ASSERT_TRUE(frames.has_value()) << text_of(frames.error());
        ASSERT_EQ(frames->size(), 3u);
        EXPECT_EQ(row((*frames)[0].image), (std::vector<Rgba>{blue, blue, blue}));
        // Index 0 is black in the palette but declared transparent in this image, so the first
        // pixel still shows the blue beneath.
        EXPECT_EQ(row((*frames)[1].image), (std::vector<Rgba>{blue, red, red}));
        EXPECT_EQ(row((*frames)[2].image), c.third);
        // Frames come out as full canvases at the origin, even the third, whose stored image is
        // one pixel at left 2.
        for (const GifFrame& frame : *frames) EXPECT_EQ(frame.left + frame.top, 0u);
    }
}

TEST(GifCompose, ACanvasStartsTransparentAndDelaysOfZeroCountAsOneMillisecond) {
    const auto bytes =
        hand_gif(2, 2, {HandImage{.left = 1, .top = 1, .delay_cs = 0}, HandImage{.indices = {2}, .delay_cs = 7}});
    const auto frames = decode_gif_frames(bytes);
    ASSERT_TRUE(frames.has_value());
    // The first image covers only the bottom right pixel, so the rest shows the canvas before
    // anything was drawn.
    EXPECT_EQ(pixel((*frames)[0].image, 0, 0), clear);
    EXPECT_EQ(pixel((*frames)[0].image, 1, 1), red);
    EXPECT_EQ((*frames)[0].delay_ms, 1u);
    EXPECT_EQ((*frames)[1].delay_ms, 70u);
    // 1 ms for the zero delay plus 70 ms for 7 hundredths gives 71, so the summary follows the
    // same rule as the decoder.
    EXPECT_EQ(read_gif_summary(bytes),
              (GifSummary{.frame_count = 2, .width = 2, .height = 2, .total_duration_ms = 71}));
}

TEST(GifCompose, ThreeHundredFramesAreReadAndThreeHundredAndOneRefused) {
    for (const std::size_t count : {300u, 301u}) {
        SCOPED_TRACE(count);
        // Default images are enough here: 300 of them at 10 hundredths give the 30,000 ms expected
        // below.
        const auto bytes = hand_gif(1, 1, std::vector<HandImage>(count));
        const auto frames = decode_gif_frames(bytes);
        const auto summary = read_gif_summary(bytes);
        const auto encoded = encode_gif_frames(std::vector<RgbaImage>(count, filled(1, 1, red)), 100, true);
        if (count == 300) {
            ASSERT_TRUE(frames.has_value());
            EXPECT_EQ(frames->size(), 300u);
            ASSERT_TRUE(summary.has_value());
            EXPECT_EQ(summary->total_duration_ms, 30'000u);
            EXPECT_TRUE(encoded.has_value());
            continue;
        }
        // Decoding, summary and encoding share the same cap and must report it alike, with the
        // count in the error.
        for (const MediaError& error : {frames.error(), summary.error(), encoded.error()}) {
            EXPECT_EQ(error.code, MediaError::Code::TooManyItems);
            EXPECT_EQ(error.count, 301u);
            EXPECT_EQ(text_of(error), "Zelvo processes a maximum of 300 items at a time.");
        }
    }
}

TEST(GifCompose, RefusalsNameTheirCause) {
    const RgbaImage one = filled(2, 2, red);
    struct Case {
        std::string name;
        MediaError error;
        std::string text;  // empty: any text of the codec
    };
    // The calls return different result types, hence the generic parameter. If one succeeds
    // unexpectedly, a default error is compared below instead of asking the result for an error it
    // does not hold.
    auto failed = [](auto result) { return result.has_value() ? MediaError{} : result.error(); };
    // Each entry breaks one condition. In the shortened file the first image is still whole, but
    // the last 8 bytes take the trailer and the end of the second, and decoding must refuse rather
    // than return one frame. The width of 65,536 is one more than the 16-bit field of a GIF can
    // hold.
    const std::vector<Case> cases = {
        {"empty file", failed(decode_gif_frames({})), "It is not possible to do this: empty GIF file."},
        {"empty file summary", failed(read_gif_summary({})), "It is not possible to do this: empty GIF file."},
        {"not a GIF", failed(read_gif_summary({'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9})), ""},
        {"cut short", failed(decode_gif_frames([] {
             auto bytes = hand_gif(3, 1, {HandImage{.width = 3, .indices = {1, 2, 3}}, HandImage{}});
             bytes.resize(bytes.size() - 8);
             return bytes;
         }())),
         ""},
        {"no frames", failed(read_gif_summary(hand_gif(1, 1, {}))),
         "It is not possible to do this: the GIF contains no readable frames."},
        {"no images", failed(encode_gif_frames({}, 100, true)),
         "It is not possible to do this: there are no images to create the sequence."},
        {"zero delay", failed(encode_gif_frames(std::span(&one, 1), 0, true)),
         "It is not possible to do this: each image must be visible for at least one millisecond."},
        {"first image empty", failed(encode_gif_frames(std::vector<RgbaImage>{RgbaImage{}, one}, 100, true)),
         "It is not possible to do this: the first image in the sequence has no size."},
        {"canvas wider than a GIF",
         failed(encode_gif_frames(std::vector<RgbaImage>{filled(65'536, 1, red)}, 100, true)),
         "Could not save the new copy. The original was not changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the wording belongs to the codec, only the kind of error and the presence of some
        // text are fixed.
        if (c.text.empty()) {
            EXPECT_EQ(c.error.code, MediaError::Code::NotPossible);
            EXPECT_FALSE(c.error.text.empty());
        } else {
            EXPECT_EQ(text_of(c.error), c.text);
        }
    }
}

TEST(GifCompose, DelaysAreStoredInHundredthsRoundedDownUpTo65535) {
    const std::vector<RgbaImage> images(2, filled(4, 4, red));
    struct Case {
        std::uint32_t delay_ms;
        std::uint16_t stored_cs;
        std::uint64_t summary_ms;  // of the two frames
    };
    // 25 ms is stored as 2, so two frames last 40 ms. 1 ms is stored as 0, which reads back as 1
    // ms each. 700,000 ms would be 70,000 hundredths, which would wrap to 4,464 in 16 bits; held
    // at 65,535 it gives 655,350 ms a frame.
    for (const Case c : {Case{25, 2, 40}, Case{1, 0, 2}, Case{700'000, 65'535, 1'310'700}}) {
        SCOPED_TRACE(c.delay_ms);
        const auto bytes = encode_gif_frames(images, c.delay_ms, true);
        ASSERT_TRUE(bytes.has_value());
        for (const GifImageBlock& image : raw_images(*bytes)) {
            EXPECT_EQ(image.delay_cs, c.stored_cs);
            // Disposal 2 clears each frame before the next, so a later frame's transparent pixels
            // do not show the earlier picture.
            EXPECT_EQ(image.disposal, 2);
        }
        EXPECT_EQ(read_gif_summary(*bytes)->total_duration_ms, c.summary_ms);
    }
}

TEST(GifCompose, EncodingKeepsFewColoursExactlyAndTwoLevelsOfTransparency) {
    // 256 distinct opaque colours are kept exactly.
    RgbaImage many = numbered(16, 16);
    auto bytes = encode_gif_frames(std::span(&many, 1), 100, true);
    ASSERT_TRUE(bytes.has_value());
    // 256 colours fill the largest table a GIF allows, leaving no entry for transparency; that
    // works because every pixel here is opaque.
    EXPECT_EQ(decode_gif_frames(*bytes)->front().image, many);

    // Half transparency becomes opaque; alpha 0 stays clear, while an opaque pixel of the
    // clear pixels' hidden colour stays visible.
    RgbaImage mixed = filled(4, 1, red);
    // With four bytes a pixel, offset 7 is the alpha of the second pixel; offsets 8 and 12 below
    // are where the third and fourth start.
    mixed.pixels[4 * 1 + 3] = 128;                                                           // half-transparent red
    std::ranges::copy(std::array<std::uint8_t, 4>{0, 0, 255, 0}, mixed.pixels.begin() + 8);  // clear, blue beneath
    std::ranges::copy(std::array<std::uint8_t, 4>{0, 0, 255, 255}, mixed.pixels.begin() + 12);
    bytes = encode_gif_frames(std::span(&mixed, 1), 100, true);
    ASSERT_TRUE(bytes.has_value());
    // The last two pixels share one colour and differ only in alpha, so an encoder that marked
    // transparency by colour alone would lose the blue one.
    EXPECT_EQ(row(decode_gif_frames(*bytes)->front().image), (std::vector<Rgba>{red, red, clear, blue}));
}

TEST(GifCompose, ManyColoursGoThroughNeuQuantAndKeepTheirTransparentPixels) {
    RgbaImage picture = numbered(40, 30);  // 1,200 colours
    // Makes row 10 fully transparent and leaves its colours in place; the first alpha changed is
    // at (10 × 40 + 0) × 4 + 3 = 1,603.
    for (std::uint32_t x = 0; x < 40; ++x) picture.pixels[(std::size_t{10} * 40 + x) * 4 + 3] = 0;
    const auto bytes = encode_gif_frames(std::span(&picture, 1), 100, true);
    ASSERT_TRUE(bytes.has_value());
    const RgbaImage decoded = decode_gif_frames(*bytes)->front().image;
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const Rgba got = pixel(decoded, x, y);
            // Transparency must survive the colour reduction exactly, with no tolerance, along the
            // whole row and nowhere else.
            if (y == 10) {
                EXPECT_EQ(got, clear);
                continue;
            }
            ASSERT_EQ(got.a, 255);
            // Red follows x and green follows y in the source. The 1,200 colours have to share at
            // most 256 entries, so a distance of up to 12 is accepted.
            EXPECT_NEAR(got.r, x, 12);
            EXPECT_NEAR(got.g, y, 12);
        }
}

TEST(GifCompose, LaterImagesAreStretchedToTheFirstImagesCanvas) {
    const std::vector<RgbaImage> images{filled(100, 100, red), filled(200, 50, blue)};
    const auto bytes = encode_gif_frames(images, 100, true);
    ASSERT_TRUE(bytes.has_value());
    const auto frames = decode_gif_frames(*bytes);
    ASSERT_EQ(frames->size(), 2u);
    // 200 × 50 becomes 100 × 100, half as wide and twice as high. The proportions are not kept,
    // and the frame is blue throughout, with no border or leftover red.
    EXPECT_EQ((*frames)[1].image, filled(100, 100, blue));
    EXPECT_EQ(read_gif_summary(*bytes),
              (GifSummary{.frame_count = 2, .width = 100, .height = 100, .total_duration_ms = 200}));
}

TEST(GifCompose, ReversalPlaysTheFramesBackwardsAtTheFirstFramesTime) {
    const auto source = hand_gif(1, 1,
                                 {HandImage{.indices = {1}, .delay_cs = 10}, HandImage{.indices = {2}, .delay_cs = 5},
                                  HandImage{.indices = {3}, .delay_cs = 5}});
    const auto reversed = reverse_gif_frames(source);
    ASSERT_TRUE(reversed.has_value());
    const auto frames = decode_gif_frames(*reversed);
    ASSERT_EQ(frames->size(), 3u);
    EXPECT_EQ(pixel((*frames)[0].image, 0, 0), blue);
    EXPECT_EQ(pixel((*frames)[1].image, 0, 0), green);
    EXPECT_EQ(pixel((*frames)[2].image, 0, 0), red);
    // The source lasts 200 ms, but all three frames take the first one's 100 ms, so the copy lasts
    // 300.
    EXPECT_EQ(read_gif_summary(*reversed)->total_duration_ms, 300u);

    // A first frame of delay 0 is read as 1 ms, which is stored as 0 again.
    const auto quick = reverse_gif_frames(hand_gif(1, 1, {HandImage{.delay_cs = 0}, HandImage{.delay_cs = 50}}));
    ASSERT_TRUE(quick.has_value());
    // The second frame's 50 hundredths must not appear, although it is now played first: the time
    // comes from the source's first frame, not the copy's.
    for (const GifImageBlock& image : raw_images(*quick)) EXPECT_EQ(image.delay_cs, 0);
    // A lone frame is also accepted, and keeps its own 300 ms.
    const auto single = reverse_gif_frames(hand_gif(1, 1, {HandImage{.delay_cs = 30}}));
    EXPECT_EQ(read_gif_summary(*single),
              (GifSummary{.frame_count = 1, .width = 1, .height = 1, .total_duration_ms = 300}));
}

TEST(GifCompose, DecodingRefusesFramesThatWouldPassTheMemoryBudget) {
    // Each 10 × 10 canvas is 400 bytes; three frames and the working canvas need 1,600.
    const auto bytes = hand_gif(
        10, 10,
        std::vector<HandImage>(3, HandImage{.width = 10, .height = 10, .indices = std::vector<GifByteType>(100, 1)}));
    // The second argument sets the budget in bytes. Four canvases of 400 bytes fit in 1,600
    // exactly, so the limit itself is allowed and one byte less is refused.
    EXPECT_TRUE(reverse_gif_frames(bytes, 1'600).has_value());
    const auto refused = reverse_gif_frames(bytes, 1'599);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, MediaError::Code::NotPossible);
    // The budget computed for real use must be at least 1 GiB, far above the tiny ones passed
    // here.
    EXPECT_GE(gif_frames_memory_budget(), 1ULL << 30);
}

}  // namespace
}  // namespace zelvo::apps::media
