// The image home: resampling, quarter turns, the PNG and JPEG encoders (read back by the
// libraries' own decoders), the NeuQuant palette and the GIF writer and reader.
#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include "apps/media/image/gif.hpp"
#include "apps/media/image/image_encoders.hpp"
#include "apps/media/image/neuquant.hpp"
#include "apps/media/image/resample.hpp"
#include "image_pixels.hpp"
#include "media_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using test_pixels::filled;
using test_pixels::numbered;
using test_pixels::pixel;
using test_pixels::Rgba;

// Left half one colour, right half another.
RgbaImage halves(std::uint32_t width, std::uint32_t height, Rgba left, Rgba right) {
    // Pixels start empty and are appended row by row, four bytes each, so the loops must run over
    // y outside and x inside. With an odd width the middle column goes to the right half.
    RgbaImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = x < width / 2 ? left : right;
            image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
        }
    return image;
}

TEST(Resample, GivesTheAskedSizeAndKeepsFlatColourAndEdges) {
    const Rgba teal{10, 200, 180, 255};
    const Rgba dark{20, 20, 20, 255};
    const Rgba light{240, 240, 240, 255};
    struct Case {
        std::uint32_t from_w, from_h, to_w, to_h;
    };
    // Shrinking, shrinking by very different factors per axis, enlarging, a picture one pixel
    // wide, and a reduction to a single pixel.
    const Case cases[] = {{640, 360, 480, 270}, {100, 10, 7, 3}, {16, 16, 40, 40}, {1, 2000, 1, 480}, {5, 5, 1, 1}};
    for (const ResampleFilter filter : {ResampleFilter::Triangle, ResampleFilter::Lanczos3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(filter) << ": " << c.from_w << "x" << c.from_h
                                              << " to " << c.to_w << "x" << c.to_h);
            // A flat picture stays exactly flat only if the filter weights add up to one for each
            // output pixel, also at the borders, where part of the filter falls outside the
            // source.
            const RgbaImage flat = resample(filled(c.from_w, c.from_h, teal), c.to_w, c.to_h, filter);
            ASSERT_EQ(flat.width, c.to_w);
            ASSERT_EQ(flat.height, c.to_h);
            // The product is widened to size_t before multiplying. The size check must come before
            // the pixel reads, which index into this buffer.
            ASSERT_EQ(flat.pixels.size(), std::size_t{c.to_w} * c.to_h * 4);
            for (std::uint32_t y = 0; y < c.to_h; ++y)
                for (std::uint32_t x = 0; x < c.to_w; ++x) ASSERT_EQ(pixel(flat, x, y), teal);
            // In very narrow pictures the corners lie too close to the seam to keep their colour.
            // This leaves two cases for the check below: 640x360 to 480x270 and 16x16 to 40x40.
            if (c.from_w < 16 || c.to_w < 8) continue;
            // Away from the seam each side keeps its colour (Lanczos may ring right beside it).
            const RgbaImage split = resample(halves(c.from_w, c.from_h, dark, light), c.to_w, c.to_h, filter);
            EXPECT_EQ(pixel(split, 0, 0), dark);
            EXPECT_EQ(pixel(split, c.to_w - 1, c.to_h - 1), light);
        }
    }
}

TEST(Resample, ShrinkingAveragesInsteadOfPickingOnePixel) {
    // Alternating black and white columns halved: every pixel is mid grey, not black or white.
    RgbaImage stripes{64, 4, {}};
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint8_t v = x % 2 == 0 ? 0 : 255;
            stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
        }
    for (const ResampleFilter filter : {ResampleFilter::Triangle, ResampleFilter::Lanczos3}) {
        // Going from 64 columns to 16, each output column stands for four source columns, two
        // black and two white: (0 + 255 + 0 + 255) / 4 is about 128. Picking a single pixel would
        // give 0 or 255.
        const RgbaImage half = resample(stripes, 16, 2, filter);
        // Two columns at each side are left out, because there the filter reaches past the edge
        // and the balance of black and white can shift. The tolerance of 12 accepts 116 to 140.
        for (std::uint32_t x = 2; x < 14; ++x) {
            EXPECT_NEAR(pixel(half, x, 0).r, 128, 12) << "column " << x;
        }
    }
}

TEST(TurnClockwise, MovesEveryPixelToItsTurnedPlace) {
    const RgbaImage image = numbered(3, 2);
    // `place` is a plain function pointer, which the lambdas below can convert to because they
    // capture nothing.
    struct Case {
        std::uint8_t turns;
        std::uint32_t width, height;
        // Where the source pixel (x, y) lands.
        std::pair<std::uint32_t, std::uint32_t> (*place)(std::uint32_t x, std::uint32_t y);
    };
    // The source is 3 wide and 2 high, so the constants in the lambdas are width - 1 = 2 and
    // height - 1 = 1. An odd number of turns swaps width and height. One turn sends the top left
    // (0, 0) to (1, 0), the top right of the 2 × 3 result. Five turns must equal one: the count
    // wraps at four.
    const Case cases[] = {
        {0, 3, 2,
         [](std::uint32_t x, std::uint32_t y) {
             return std::pair{x, y};
         }},
        {1, 2, 3,
         [](std::uint32_t x, std::uint32_t y) {
             return std::pair{1 - y, x};
         }},
        {2, 3, 2,
         [](std::uint32_t x, std::uint32_t y) {
             return std::pair{2 - x, 1 - y};
         }},
        {3, 2, 3,
         [](std::uint32_t x, std::uint32_t y) {
             return std::pair{y, 2 - x};
         }},
        {5, 2, 3,
         [](std::uint32_t x, std::uint32_t y) {
             return std::pair{1 - y, x};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.turns));
        const RgbaImage turned = turn_clockwise(image, c.turns);
        ASSERT_EQ(turned.width, c.width);
        ASSERT_EQ(turned.height, c.height);
        // The loop runs over the source pixels. Each has its own target and both pictures hold six
        // pixels, so this covers the whole result as well.
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x) {
                const auto [tx, ty] = c.place(x, y);
                EXPECT_EQ(pixel(turned, tx, ty), pixel(image, x, y)) << x << "," << y;
            }
    }
}

TEST(EncodePng, ReadsBackPixelForPixelWithAlpha) {
    RgbaImage image = numbered(37, 11);
    // Byte 3 is the alpha of the first pixel. Its colour bytes are left alone and must survive
    // too, since the comparison at the end covers the complete buffer.
    image.pixels[3] = 0;  // one transparent pixel
    const auto png = encode_png(image);
    ASSERT_TRUE(png.has_value()) << png.error();
    png_image read{};
    // libpng's simplified reader refuses a structure whose version is not set before the first
    // call.
    read.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&read, png->data(), png->size()), 0);
    // The format has to be set between the two read calls: beginning the read fills in the file's
    // own format, and PNG_IMAGE_SIZE on the next line depends on the one chosen here.
    read.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
    // No background is given and a row stride of 0 means tightly packed rows, the same layout as
    // `image.pixels`, so the two buffers can be compared directly.
    ASSERT_NE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr), 0);
    EXPECT_EQ(read.width, 37u);
    EXPECT_EQ(read.height, 11u);
    EXPECT_EQ(pixels, image.pixels);
}

TEST(EncodeJpeg, WritesThreeColourChannelsCloseToTheImage) {
    const Rgba orange{230, 120, 30, 0};  // alpha is dropped, not mixed in
    const auto jpeg = encode_jpeg(filled(64, 48, orange), 75);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before the decompressor is created, because creating it
    // can already report errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this buffer, so `jpeg` has to outlive the decompressor.
    jpeg_mem_src(&info, jpeg->data(), jpeg->size());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.num_components, 3);
    EXPECT_EQ(info.image_width, 64u);
    EXPECT_EQ(info.image_height, 48u);
    jpeg_start_decompress(&info);
    // One row of 64 pixels at three bytes each, as the default output for a colour JPEG is RGB
    // without alpha.
    std::vector<JSAMPLE> row(64 * 3);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    // Bytes 30 to 32 are the red, green and blue of pixel 10. JPEG is lossy, hence the tolerance
    // of 6 per channel.
    EXPECT_NEAR(row[30], orange.r, 6);
    EXPECT_NEAR(row[31], orange.g, 6);
    EXPECT_NEAR(row[32], orange.b, 6);
    // Just one of 48 rows was read. Finishing normally would be an error in libjpeg with rows
    // still pending, so the decompression is aborted before it is destroyed.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
}

TEST(ImageEncoders, RefuseAnImageWithoutPixels) {
    EXPECT_FALSE(encode_png(RgbaImage{}).has_value());
    EXPECT_FALSE(encode_jpeg(RgbaImage{}, 75).has_value());
    // A 4 × 4 image needs 64 bytes; with 10 the encoder would read past the buffer, so it must
    // refuse a size that does not match.
    EXPECT_FALSE(encode_png(RgbaImage{4, 4, std::vector<std::uint8_t>(10)}).has_value());
}

// Sum of the three channel differences, from 0 to 765, with alpha ignored. (255, 0, 0) against
// (250, 2, 0) gives 7.
int distance(const PaletteColour& a, const Rgba& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST(Neuquant, MapsEveryPixelNearItsColourAtEverySampleFactor) {
    // Four flat quarters and a smooth gradient: the palette must hold each flat colour almost
    // exactly and follow the gradient closely.
    RgbaImage image{128, 128, {}};
    // Rows 0 to 63 are red on the left and blue on the right. From row 64 on, the colour runs from
    // (0, 255, 90) at x = 0 to (254, 1, 90) at x = 127, which asks for 128 different colours.
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            Rgba c{};
            if (y < 64) c = x < 64 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
            else c = Rgba{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(255 - x * 2), 90, 255};
            image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
        }
    // NeuQuant's sampling factor customarily runs from 1, the most thorough, to 30. 0 and 99 lie
    // outside that range and must still give a palette of the same quality.
    for (const int factor : {1, 10, 30, 0, 99}) {
        SCOPED_TRACE(factor);
        const QuantisedImage quantised = neuquant(image, factor);
        ASSERT_EQ(quantised.indices.size(), 128u * 128u);
        long total = 0;
        int worst_flat = 0;
        for (std::uint32_t y = 0; y < 128; ++y)
            for (std::uint32_t x = 0; x < 128; ++x) {
                // There is one index per pixel, row by row, and each index is looked up in the
                // palette to get the colour that would be shown.
                const int d = distance(quantised.palette[quantised.indices[y * 128 + x]], pixel(image, x, y));
                total += d;
                if (y < 64) worst_flat = std::max(worst_flat, d);
            }
        EXPECT_LE(worst_flat, 6);
        // This is a whole-number division, so the average over the picture passes as long as it
        // stays below 9. The average lets single gradient pixels be further off, while the flat
        // half is held to its worst pixel.
        EXPECT_LE(total / (128 * 128), 8);
    }
}

// One pixel gives the network almost nothing to learn from, yet its colour must come out close. A
// picture without pixels gives no indices instead of failing.
TEST(Neuquant, HandlesTinyPictures) {
    const QuantisedImage one = neuquant(filled(1, 1, Rgba{12, 34, 56, 255}), 10);
    ASSERT_EQ(one.indices.size(), 1u);
    EXPECT_LE(distance(one.palette[one.indices[0]], Rgba{12, 34, 56, 255}), 6);
    EXPECT_TRUE(neuquant(RgbaImage{}, 10).indices.empty());
}

// Follows the writer's order of calls: start, the endless loop before the first frame, the frames,
// then finish. The delays count up, 10, 11 and 12 hundredths of a second, so that swapped or
// repeated delays show. EXPECT is used because ASSERT cannot leave a function that returns a
// value.
std::vector<std::uint8_t> three_frame_gif() {
    auto writer = GifWriter::start(40, 30);
    EXPECT_TRUE(writer.has_value());
    EXPECT_TRUE(writer->loop_forever().has_value());
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    std::uint16_t delay = 10;
    for (const Rgba& colour : colours) EXPECT_TRUE(writer->add_frame(filled(40, 30, colour), delay++, 10).has_value());
    auto bytes = writer->finish();
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(Gif, WritesFramesDelaysAndEndlessLoopThatFfprobeAndOurReaderAgreeOn) {
    testing::TempDir dir;
    const std::vector<std::uint8_t> bytes = three_frame_gif();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 6), "GIF89a");
    // The looping extension with a repetition count of 0.
    EXPECT_NE(text.find(std::string("NETSCAPE2.0\x03\x01\x00\x00", 16)), std::string::npos);
    testing::write_text(dir / "three.gif", text);
    // The delays 10, 11 and 12 hundredths read back as 0.10, 0.11 and 0.12 seconds.
    EXPECT_EQ(
        testing::probe_media({"-show_entries", "packet=duration_time", "-of", "csv=p=0", (dir / "three.gif").string()}),
        "0.100000\n0.110000\n0.120000\n");

    std::vector<GifImageBlock> frames;
    // Frames are handed over one by one through the callback, while the summary comes back at the
    // end; the frame count is checked in both.
    const auto summary =
        read_gif(bytes, 50'000'000, [&](GifImageBlock&& frame) { frames.push_back(std::move(frame)); });
    ASSERT_TRUE(summary.has_value()) << summary.error().text;
    EXPECT_EQ(summary->width, 40u);
    EXPECT_EQ(summary->height, 30u);
    // The count must be present and 0: an empty optional would not compare equal.
    EXPECT_EQ(summary->loop_count, std::optional<std::uint16_t>(0));
    EXPECT_EQ(summary->frames, 3u);
    ASSERT_EQ(frames.size(), 3u);
    const Rgba expected[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].delay_cs, 10 + i);
        EXPECT_EQ(frames[i].image.width, 40u);
        // The centre of the 40 × 30 frame. The colour has passed through a computed palette, so it
        // may be off by up to 4 per channel.
        const Rgba got = pixel(frames[i].image, 20, 15);
        EXPECT_NEAR(got.r, expected[i].r, 4);
        EXPECT_NEAR(got.g, expected[i].g, 4);
        EXPECT_NEAR(got.b, expected[i].b, 4);
        EXPECT_EQ(got.a, 255);
    }
}

TEST(Gif, WriterRefusesSizesAGifCannotHoldAndFramesOfAnotherSize) {
    EXPECT_FALSE(GifWriter::start(0, 10).has_value());
    // GIF stores width and height in 16 bits, so 65,535 is the largest side and 65,536 does not
    // fit.
    EXPECT_FALSE(GifWriter::start(10, 65'536).has_value());
    EXPECT_TRUE(GifWriter::start(65'535, 1).has_value());
    auto writer = GifWriter::start(8, 8);
    ASSERT_TRUE(writer.has_value());
    // The writer is fixed to 8 × 8 at the start; a frame one row higher is refused.
    EXPECT_FALSE(writer->add_frame(filled(8, 9, Rgba{}), 10, 10).has_value());
}

TEST(Gif, ReaderRefusesGarbageTruncationAndFramesOverTheMemoryLimit) {
    const std::vector<std::uint8_t> good = three_frame_gif();
    const auto ignore = [](GifImageBlock&&) {};
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t limit;
        GifFailure::Kind kind;
    };
    // The kind tells how far the reader came: Header when the start of the file is not a GIF,
    // Frame when the start was accepted but an image could not be read.
    const Case cases[] = {
        {"not a gif", {'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 50'000'000, GifFailure::Kind::Header},
        {"empty", {}, 50'000'000, GifFailure::Kind::Header},
        {"cut in the second frame", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() * 2 / 3),
         50'000'000, GifFailure::Kind::Frame},
        // 40 × 30 indices and RGBA pixels need 6,000 bytes.
        {"over the limit", good, 5'999, GifFailure::Kind::Frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_gif(c.bytes, c.limit, ignore);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_FALSE(read.error().text.empty());
    }
    // Exactly 6,000 bytes is enough although the file holds three frames, so the limit is
    // inclusive and applies to each frame, not to their sum.
    EXPECT_TRUE(read_gif(good, 6'000, ignore).has_value());
}

TEST(Gif, ReaderRefusesAHugeDeclaredFrameBeforeAllocatingIt) {
    // A hand-made GIF whose one image claims 65,535 × 65,535 pixels.
    std::vector<std::uint8_t> bytes{'G',  'I',  'F',  '8',  '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                                    0,    0,    0,    0,    255, 255, 255,  0x2C, 0,    0,    0,    0,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0,   2,   2,    0x4C, 0x01, 0,    0x3B};
    // At 5 bytes per pixel the claimed size needs about 21 GB against a limit of 50 MB. The pixel
    // count still fits in 32 bits, but the byte count does not, so the check has to be done in a
    // wider type. The callback fails the test if a frame is delivered all the same.
    const auto read = read_gif(bytes, 50'000'000, [](GifImageBlock&&) { ADD_FAILURE() << "no frame expected"; });
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, GifFailure::Kind::Frame);
}

}  // namespace
}  // namespace zelvo::apps::media
