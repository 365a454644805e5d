// One picture converted for an image batch: reading by content, the pixel limit before
// decoding, EXIF orientations, crop, turn, mirror, the four framings, transparency per format,
// JPEG tables read back with libjpeg, 16-bit PNG and the WebP round trip.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>

#include "apps/media/image/image_codec.hpp"
#include "apps/media/image/image_encoders.hpp"
#include "apps/media/images/convert_image.hpp"
#include "image_pixels.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using test_pixels::blue;
using test_pixels::filled;
using test_pixels::green;
using test_pixels::pixel;
using test_pixels::red;
using test_pixels::Rgba;
using test_pixels::white;

// The string is built from an iterator pair, so its length is the vector's and a zero byte inside
// the image data does not end it early.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    testing::write_text(path, std::string(bytes.begin(), bytes.end()));
}

// The default background has three different channels, so a swapped channel would show. The pad
// and JPEG checks below expect exactly 10, 20, 30, so a change here must be carried over to them.
// With maximum_bytes empty, no size target is passed on.
ImageEncodeSpec spec_of(ImageOutputFormat format, std::uint8_t quality = 90, Rgb background = Rgb{{10, 20, 30}}) {
    return ImageEncodeSpec{
        .format = format, .quality = quality, .background = background, .maximum_bytes = std::nullopt};
}

// Passed where only reading or encoding is under test; the fields keep their defaults.
constexpr ImageOperation untouched{};

// Folds success and refusal into one string, so a table can expect "converted" beside error texts
// in the same column.
std::string failure(const MediaResult<ImageConversion>& result) {
    return result.has_value() ? "converted" : testing::english(result.error().message());
}

// A 32 × 16 picture of four quadrants: red, green above; blue, white below.
RgbaImage quadrants(std::uint32_t width = 32, std::uint32_t height = 16) {
    // Starts with no pixels and grows row by row, so the loops must run y outside and x inside to
    // give the row order that pixel offsets rely on.
    RgbaImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // With 32 × 16, pixel (20, 3) has y below 8 and x not below 16, so it is green. Four
            // different colours make each turn or mirror of the picture distinguishable from the
            // others.
            const Rgba c = y < height / 2 ? (x < width / 2 ? red : green) : (x < width / 2 ? blue : white);
            image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
        }
    return image;
}

// The quadrant colours of a picture, read at their centres: top-left, top-right, bottom-left,
// bottom-right, each channel rounded to 0 or 255.
std::array<Rgba, 4> corners(const RgbaImage& image) {
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        Rgba c = pixel(image, x, y);
        // Snapping absorbs the small channel errors a JPEG source brings, so results compare with
        // ==. Alpha is passed through as it is and must match exactly.
        const auto snap = [](std::uint8_t v) { return static_cast<std::uint8_t>(v < 128 ? 0 : 255); };
        return Rgba{snap(c.r), snap(c.g), snap(c.b), c.a};
    };
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    // For 32 × 16 the points are (8, 4), (24, 4), (8, 12) and (24, 12), well away from the borders
    // where neighbouring colours could blend.
    return {at(w / 4, h / 4), at(w * 3 / 4, h / 4), at(w / 4, h * 3 / 4), at(w * 3 / 4, h * 3 / 4)};
}

// What a camera stores for an upright picture under each EXIF orientation, so that showing it
// with that orientation gives the upright picture again.
RgbaImage stored_for(const RgbaImage& upright, int orientation) {
    const std::uint32_t w = upright.width;
    const std::uint32_t h = upright.height;
    // Orientations 5 to 8 exchange the axes, so a 32 × 16 picture is stored as 16 × 32. The pixel
    // count is the same either way, which is why the buffer can take the upright size.
    const bool swapped = orientation >= 5;
    RgbaImage stored{swapped ? h : w, swapped ? w : h, std::vector<std::uint8_t>(upright.pixels.size())};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // (sx, sy) is where the upright pixel (x, y) lies in the stored picture. Orientation 1
            // falls to the default branch and leaves both as they are.
            std::uint32_t sx = x;
            std::uint32_t sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4: sy = h - 1 - y; break;
                // A plain exchange of the axes, a mirror along the diagonal from top left; case 7
                // mirrors along the other diagonal by also reversing both.
                case 5:
                    sx = y;
                    sy = x;
                    break;
                // With w = 32, the upright top-left pixel goes to (0, 31), the stored bottom-left
                // corner. A clockwise quarter turn brings that corner back to the top left.
                case 6:
                    sx = y;
                    sy = w - 1 - x;
                    break;  // shown turned a quarter clockwise
                case 7:
                    sx = h - 1 - y;
                    sy = w - 1 - x;
                    break;
                case 8:
                    sx = h - 1 - y;
                    sy = x;
                    break;
                default: break;
            }
            // The target row is stored.width long, not w, since the axes may be exchanged. For
            // orientation 6, upright (0, 0) lands at byte (31 × 16 + 0) × 4 = 1984.
            std::memcpy(&stored.pixels[(std::size_t{sy} * stored.width + sx) * 4],
                        &upright.pixels[(std::size_t{y} * w + x) * 4], 4);
        }
    return stored;
}

// An EXIF block holding only the orientation, made by libexif.
std::vector<std::uint8_t> exif_with_orientation(int orientation) {
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry has to belong to an IFD before it is initialised, because libexif takes the byte
    // order from the parent data. Without a parent the initialisation returns early and
    // entry->data stays null.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    // The byte order must be the one set on the whole block. Written the other way round,
    // orientation 6 would be read back as 0x0600, or 1536.
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // libexif allocates the block and puts the Exif identifier in front, so the result can be used
    // unchanged as the payload of an APP1 marker. The caller owns the memory and frees it once the
    // vector has its copy.
    exif_data_save_data(exif, &data, &size);
    std::vector<std::uint8_t> block(data, data + size);
    std::free(data);
    // Adding the entry to the IFD took a second reference, so this drops only the one from
    // exif_entry_new; the IFD's own goes with exif_data_unref.
    exif_entry_unref(entry);
    exif_data_unref(exif);
    return block;
}

// A JPEG of the picture at quality 100 without subsampling, with an optional APP1 block.
std::vector<std::uint8_t> jpeg_with(const RgbaImage& image, const std::vector<std::uint8_t>& app1) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager is set before the compressor is created, since creation can already report
    // through it. The standard handler ends the process on a fatal error, so there is no error
    // path to handle here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer and a size of zero make libjpeg allocate the output itself and enlarge it as
    // needed. Both variables must stay alive until compression is finished.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Must follow jpeg_set_defaults, which gives the first component 2 × 2 sampling and would
    // overwrite this. With 1 × 1 throughout, colour keeps its full resolution at the quadrant
    // borders.
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only after the start of compression and before the first
    // scanline, so this cannot move up or down.
    if (!app1.empty()) jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    std::vector<JSAMPLE> row(std::size_t{image.width} * 3);
    while (info.next_scanline < info.image_height) {
        // Copies three of the four bytes of each pixel, so alpha is dropped. next_scanline is
        // advanced by jpeg_write_scanlines, which is what ends the outer loop.
        for (std::size_t x = 0; x < image.width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                row[x * 3 + c] = image.pixels[(std::size_t{info.next_scanline} * image.width + x) * 4 + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the last data and stores the final pointer and length in buffer and size;
    // copying before it would take incomplete output.
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&info);
    return bytes;
}

// A PNG written row by row with libpng: every row the same, of depth 8 or 16.
void write_plain_png(const fs::path& path, std::uint32_t width, std::uint32_t height, int colour_type, int depth,
                     const std::vector<std::uint8_t>& row) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion returns only from this helper. The calling test goes on and then fails
    // when it tries to read the file.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // The lowest level that still compresses keeps the 120-million-pixel picture of the limit test
    // quick to write.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // libpng cannot check the length of the row, so it must hold width × channels × depth / 8
    // bytes: 12 for two RGB pixels of 16 bits. Such samples are passed high byte first, as PNG
    // stores them.
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Reads only y = 0, which is the whole picture for the one-row images it is used on.
std::vector<Rgba> row_of(const RgbaImage& image) {
    std::vector<Rgba> pixels;
    for (std::uint32_t x = 0; x < image.width; ++x) pixels.push_back(pixel(image, x, 0));
    return pixels;
}

// Writes the converted bytes and reads them back as pixels. A fatal assertion is not possible in a
// function that returns a value, so a failed decode is recorded and an empty picture returned,
// which then fails the caller's comparison too. The error is streamed only when the expectation
// fails, so error() is not called on a success.
RgbaImage decoded(const fs::path& folder, const ImageConversion& conversion, const char* name) {
    write_bytes(folder / name, conversion.bytes);
    auto image = decode_image_as_named(folder / name);
    EXPECT_TRUE(image.has_value()) << image.error();
    return image.value_or(RgbaImage{});
}

// GoogleTest builds a new fixture object for each test, so a directory is not shared and names
// such as out.png can be reused between tests.
class ConvertImage : public ::testing::Test {
protected:
    // Stores the picture with the project's own PNG encoder and returns the path, so the call can
    // stand directly as the source argument of convert_image.
    fs::path png(const char* name, const RgbaImage& image) {
        write_bytes(dir / name, encode_png(image).value());
        return dir / name;
    }
    testing::TempDir dir;
};

TEST_F(ConvertImage, EveryExifOrientationIsTurnedUprightBeforeTheCropChecks) {
    const RgbaImage upright = quadrants();
    const auto expected = corners(upright);
    // The stored pixels and the declared orientation cancel out, so the eight sources must give
    // the same corners and the same 32 × 16 size. Ignoring the tag, or turning the wrong way,
    // shows up as misplaced colours.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path source = dir / ("o" + std::to_string(orientation) + ".jpg");
        write_bytes(source, jpeg_with(stored_for(upright, orientation), exif_with_orientation(orientation)));
        const auto converted = convert_image(source, untouched, spec_of(ImageOutputFormat::Png));
        ASSERT_TRUE(converted.has_value()) << failure(converted);
        EXPECT_EQ(converted->width, 32u);
        EXPECT_EQ(converted->height, 16u);
        EXPECT_EQ(corners(decoded(dir.path(), *converted, "out.png")), expected);
        // For 2 to 8 the first note must report the turn. For 1 there is nothing to turn, so the
        // first note has to be a different one.
        EXPECT_EQ(converted->notes.front().starts_with("The orientation declared"), orientation != 1);

        // The crop refers to the upright picture: its full width passes, one more does not.
        ImageOperation crop{.crop = CropRect{0, 0, 32, 16}};
        // For orientations 5 to 8 the stored picture is only 16 wide, so a crop 32 wide passes
        // only if it is checked after the turn.
        EXPECT_TRUE(convert_image(source, crop, spec_of(ImageOutputFormat::Png)).has_value());
        // 0 + 33 is past the upright width of 32, so the same crop is now refused whatever the
        // orientation.
        crop.crop->width = 33;
        EXPECT_EQ(failure(convert_image(source, crop, spec_of(ImageOutputFormat::Png))),
                  "It is not possible to do this: o recorte sai fora da imagem.");
    }
}

TEST_F(ConvertImage, CropTurnAndMirrorApplyInThatOrder) {
    const fs::path source = png("q.png", quadrants());
    struct Case {
        std::string name;
        ImageOperation operation;
        std::uint32_t width, height;
        std::array<Rgba, 4> corners;  // top-left, top-right, bottom-left, bottom-right
    };
    // The source is red, green above blue, white. In the last case the crop leaves green above
    // white; a right turn puts white on the left and green on the right, and the vertical mirror
    // leaves that unchanged. Mirroring before turning would give green on the left. Turning before
    // cropping would make the picture 16 wide, and a crop starting at x = 16 would lie outside.
    const Case cases[] = {
        {"right", {.rotate = QuarterTurn::Right}, 16, 32, {blue, red, white, green}},
        {"half", {.rotate = QuarterTurn::Half}, 32, 16, {white, blue, green, red}},
        {"left", {.rotate = QuarterTurn::Left}, 16, 32, {green, white, red, blue}},
        {"horizontal", {.mirror = Mirror::Horizontal}, 32, 16, {green, red, white, blue}},
        {"vertical", {.mirror = Mirror::Vertical}, 32, 16, {blue, white, red, green}},
        // The right half, turned, then mirrored.
        {"crop, turn, mirror",
         {.crop = CropRect{16, 0, 16, 16}, .rotate = QuarterTurn::Right, .mirror = Mirror::Vertical},
         16,
         16,
         {white, green, white, green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto converted = convert_image(source, c.operation, spec_of(ImageOutputFormat::Png));
        ASSERT_TRUE(converted.has_value()) << failure(converted);
        EXPECT_EQ(converted->width, c.width);
        EXPECT_EQ(converted->height, c.height);
        EXPECT_EQ(corners(decoded(dir.path(), *converted, "out.png")), c.corners);
    }
}

// Success is listed beside the refusals, so each limit is tried on both sides where that is cheap,
// and the exact sentence shown to the user is compared.
TEST_F(ConvertImage, RefusalsAndReadFailuresNameTheirCause) {
    const fs::path ten = png("ten.png", filled(10, 8, red));
    testing::write_text(dir / "notes.png", "these are not pixels at all");
    auto cut = encode_png(filled(40, 40, green)).value();
    // The first half keeps the PNG signature, so the file is still recognised as a PNG but ends
    // too soon.
    cut.resize(cut.size() / 2);
    write_bytes(dir / "cut.png", cut);
    const auto png_spec = spec_of(ImageOutputFormat::Png);
    // Fixes the source at 10 × 8 and the format at PNG, so the cases that use it differ only in
    // the operation.
    const auto with = [&](ImageOperation operation) { return convert_image(ten, operation, png_spec); };
    const std::string damaged = "Could not read this file: the image is damaged or incomplete.";
    struct Case {
        std::string name;
        MediaResult<ImageConversion> result;
        std::string expected;
    };
    // The conversions run while this table is being built, before the first comparison. The crop
    // edges are 4 + 6 = 10, which fits, and 5 + 6 = 11, which does not; 1 + 8 = 9 is past the
    // height of 8. The resize box has 12,000 × 10,001 = 120,012,000 pixels. A JPEG stores its
    // width in 16 bits, so 65,536 is one more than the format can express.
    const Case cases[] = {
        {"missing", convert_image(dir / "gone.png", untouched, png_spec),
         "Could not read this file: could not open the image."},
        {"not an image", convert_image(dir / "notes.png", untouched, png_spec), damaged},
        {"cut short", convert_image(dir / "cut.png", untouched, png_spec), damaged},
        {"crop at the right edge", with({.crop = CropRect{4, 0, 6, 8}}), "converted"},
        {"crop one over", with({.crop = CropRect{5, 0, 6, 8}}),
         "It is not possible to do this: o recorte sai fora da imagem."},
        {"crop one below", with({.crop = CropRect{0, 1, 10, 8}}),
         "It is not possible to do this: o recorte sai fora da imagem."},
        {"crop of no width", with({.crop = CropRect{0, 0, 0, 8}}),
         "It is not possible to do this: the crop cannot have zero width or height."},
        {"resize to no height", with({.resize = ResizeBox{10, 0, Framing::Fit}}),
         "It is not possible to do this: the requested size cannot have zero width or height."},
        {"resize box over the limit", with({.resize = ResizeBox{12'000, 10'001, Framing::Stretch}}),
         "This image exceeds the 120 million pixel limit of this version."},
        {"JPEG wider than it can be",
         convert_image(png("wide.png", filled(65'536, 1, red)), untouched, spec_of(ImageOutputFormat::Jpeg)),
         "Could not save the new copy. The original was not changed."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.result), c.expected) << c.name;

    // The content decides the decoder, not the name.
    write_bytes(dir / "really-png.jpg", encode_png(filled(3, 2, blue)).value());
    const auto renamed = convert_image(dir / "really-png.jpg", untouched, png_spec);
    ASSERT_TRUE(renamed.has_value()) << failure(renamed);
    // PNG loses nothing, so the pixels can be compared exactly. A decoder chosen by the .jpg name
    // would already have failed on the line before.
    EXPECT_EQ(decoded(dir.path(), *renamed, "renamed.png"), filled(3, 2, blue));
}

TEST_F(ConvertImage, TheFramingsScaleRoundAndPlaceAsTheyShould) {
    // A 4000 × 3000 photo in a 1000 × 1000 box.
    EXPECT_EQ(fit_size(4000, 3000, 1000, 1000), (FitSize{1000, 750}));
    // Fill takes the larger of the two scales, here 1000 / 3000. 4000 / 3 rounds to 1333, and half
    // of the 333 surplus columns, rounded down, gives x = 166.
    const ResampleWindow fill = fill_window(4000, 3000, 1000, 1000);
    EXPECT_EQ(std::tuple(fill.scaled_width, fill.scaled_height, fill.x, fill.y, fill.width, fill.height),
              std::tuple(1333u, 1000u, 166u, 0u, 1000u, 1000u));
    // Now the width decides: 1000 / 300 scales the height to 13,333, and half of the surplus
    // 12,333 rows is 6166 after rounding down.
    const ResampleWindow tall = fill_window(300, 4000, 1000, 1000);
    EXPECT_EQ(std::tuple(tall.scaled_width, tall.scaled_height, tall.x, tall.y), std::tuple(1000u, 13333u, 0u, 6166u));
    EXPECT_EQ(fit_size(3, 1, 2, 2), (FitSize{2, 1}));  // 0.67 rounds to 1, never to 0

    const fs::path photo = png("photo.png", filled(40, 30, red));
    // Must equal the default background of spec_of, with full alpha because padding gives an
    // opaque picture.
    const Rgba background{10, 20, 30, 255};
    struct Case {
        std::string name;
        ResizeBox box;
        std::uint32_t width, height;
        std::vector<std::uint32_t> band_rows;     // rows of background only
        std::vector<std::uint32_t> band_columns;  // columns of background only
    };
    // The photo is 4:3. Fit in 10 × 10 gives 7.5 rows, rounded to 8, so pad has two rows left, one
    // above and one below. At 10 × 11 three are left: one above, two below. At 14 × 8 the picture
    // is 10.67 wide, rounded to 11, which leaves one column on the left and two on the right.
    const Case cases[] = {
        {"fit", {10, 10, Framing::Fit}, 10, 8, {}, {}},
        {"fill", {10, 10, Framing::Fill}, 10, 10, {}, {}},
        {"stretch", {10, 5, Framing::Stretch}, 10, 5, {}, {}},
        {"pad", {10, 10, Framing::Pad}, 10, 10, {0, 9}, {}},
        {"pad, odd rows: the extra one at the bottom", {10, 11, Framing::Pad}, 10, 11, {0, 9, 10}, {}},
        {"pad, odd columns: the extra one on the right", {14, 8, Framing::Pad}, 14, 8, {}, {0, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto converted = convert_image(photo, ImageOperation{.resize = c.box}, spec_of(ImageOutputFormat::Png));
        ASSERT_TRUE(converted.has_value()) << failure(converted);
        const RgbaImage out = decoded(dir.path(), *converted, "framed.png");
        // Fatal, so the pixel loops do not run on a picture of the wrong size.
        ASSERT_EQ(std::pair(out.width, out.height), std::pair(c.width, c.height));
        for (std::uint32_t y = 0; y < out.height; ++y)
            for (std::uint32_t x = 0; x < out.width; ++x) {
                // A pixel belongs to a band if its row or its column is listed. The rest must be
                // pure red: scaling a single colour may not change it, nor mix background into its
                // edge.
                const bool band = std::ranges::count(c.band_rows, y) + std::ranges::count(c.band_columns, x) > 0;
                ASSERT_EQ(pixel(out, x, y), band ? background : red) << x << "," << y;
            }
    }

    // fill keeps the middle of the scaled picture.
    const auto middle =
        convert_image(png("q.png", quadrants()), ImageOperation{.resize = ResizeBox{16, 16, Framing::Fill}},
                      spec_of(ImageOutputFormat::Png));
    ASSERT_TRUE(middle.has_value());
    // Covering 16 × 16 needs no scaling here, so the window is columns 8 to 23 of the 32. The
    // colour border at 16 falls in its middle. Keeping the left edge instead would give red, red,
    // blue, blue.
    EXPECT_EQ(corners(decoded(dir.path(), *middle, "middle.png")), (std::array{red, green, blue, white}));
}

TEST_F(ConvertImage, FillOfAVeryLongPictureComputesOnlyTheBox) {
    // Covering 1000 × 1000 scales this strip to 100,000,000 × 1,000; only the box is made.
    const fs::path strip = png("strip.png", filled(100'000, 1, green));
    // The source and the box are both far below the pixel limit; only the step between them is
    // huge. The scaled strip would have 100,000,000,000 pixels, about 400 GB at four bytes each.
    const auto converted = convert_image(strip, ImageOperation{.resize = ResizeBox{1000, 1000, Framing::Fill}},
                                         spec_of(ImageOutputFormat::Png));
    ASSERT_TRUE(converted.has_value()) << failure(converted);
    // Checks a million pixels at once, so a gap or a dark edge from sampling outside the one
    // source row would show.
    EXPECT_EQ(decoded(dir.path(), *converted, "box.png"), filled(1000, 1000, green));
}

// The standard tables (Annex K), in natural order.
constexpr std::array<int, 64> luminance_base{16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// In the same order as the luminance table, so one index serves both.
constexpr std::array<int, 64> chrominance_base{17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                               24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The IJG scaling in whole numbers. Quality 75 gives scale 50, so 16 becomes (800 + 50) / 100 = 8.
// Quality 100 gives scale 0 and the clamp lifts the entry to 1; quality 1 gives scale 5000 and the
// clamp holds it at 255. Quality must be at least 1, since 0 would divide by zero.
int ijg_entry(int base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::clamp((base * scale + 50) / 100, 1, 255);
}

// Plain copies of header values, so they stay valid after the libjpeg object is gone. sampling has
// one horizontal and vertical pair per component.
struct JpegHeader {
    int components = 0;
    std::vector<std::array<int, 64>> tables;
    std::vector<std::pair<int, int>> sampling;
};

// Stops after the header, so no pixel is decoded. libjpeg reads straight from the vector, which
// must stay alive until the object is destroyed.
JpegHeader read_jpeg_header(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    JpegHeader header{.components = info.num_components, .tables = {}, .sampling = {}};
    for (int t = 0; t < 2; ++t) {
        // An empty slot is skipped, not stored as zeros, so the number of tables tells how many
        // the file defines.
        if (info.quant_tbl_ptrs[t] == nullptr) continue;
        std::array<int, 64> table{};
        // libjpeg has already undone the zigzag order of the file, so index i matches the base
        // tables directly.
        for (int i = 0; i < 64; ++i) table[i] = info.quant_tbl_ptrs[t]->quantval[i];
        header.tables.push_back(table);
    }
    for (int c = 0; c < info.num_components; ++c)
        header.sampling.emplace_back(info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
    // Frees the quantisation tables as well, so their values have to be copied before this.
    jpeg_destroy_decompress(&info);
    return header;
}

TEST_F(ConvertImage, JpegTablesFollowTheQualityWithoutChromaSubsampling) {
    const fs::path colour = png("colour.png", quadrants());
    // The second number is the quality the tables must match. 0 is raised to 1 and 255 lowered to
    // 100, so values outside 1 to 100 are brought to the nearest end and not refused.
    for (const auto& [asked, used] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{50, 50}, std::pair{75, 75},
                                      std::pair{100, 100}, std::pair{255, 100}}) {
        SCOPED_TRACE(asked);
        const auto converted =
            convert_image(colour, untouched, spec_of(ImageOutputFormat::Jpeg, static_cast<std::uint8_t>(asked)));
        ASSERT_TRUE(converted.has_value()) << failure(converted);
        const JpegHeader header = read_jpeg_header(converted->bytes);
        // Both counts are fatal checks because the loop below indexes tables 0 and 1.
        ASSERT_EQ(header.components, 3);
        ASSERT_EQ(header.tables.size(), 2u);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(header.tables[0][i], ijg_entry(luminance_base[i], used)) << i;
            EXPECT_EQ(header.tables[1][i], ijg_entry(chrominance_base[i], used)) << i;
        }
        // One to one for the three components means that colour is stored at full resolution.
        EXPECT_EQ(header.sampling, (std::vector<std::pair<int, int>>(3, {1, 1})));
    }
    // Grey stays one channel.
    write_plain_png(dir / "grey.png", 8, 8, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(8, 77));
    // The source is written with libpng directly because the png helper starts from RGBA pixels,
    // while this case needs a file declared as grey.
    const auto grey = convert_image(dir / "grey.png", untouched, spec_of(ImageOutputFormat::Jpeg));
    ASSERT_TRUE(grey.has_value()) << failure(grey);
    EXPECT_EQ(read_jpeg_header(grey->bytes).components, 1);
}

TEST_F(ConvertImage, TransparencyIsFlattenedForJpegKeptForPngAndWebpAndOpaqueUnderPad) {
    RgbaImage see_through = filled(3, 1, Rgba{200, 100, 50, 0});
    // Bytes 3, 7 and 11 are the alphas of the three pixels, which are now 0, 128 and 255 over one
    // common colour.
    see_through.pixels[7] = 128;
    see_through.pixels[11] = 255;
    const fs::path source = png("alpha.png", see_through);

    const auto as_png = convert_image(source, untouched, spec_of(ImageOutputFormat::Png));
    ASSERT_TRUE(as_png.has_value());
    // The comparison includes the colour beneath alpha 0, so clearing the hidden 200, 100, 50
    // would fail even though nobody could see it.
    EXPECT_EQ(decoded(dir.path(), *as_png, "kept.png"), see_through);

    const auto as_webp = convert_image(source, untouched, spec_of(ImageOutputFormat::Webp));
    ASSERT_TRUE(as_webp.has_value());
    // A lossless WebP encoder may discard colour under full transparency to save space; equality
    // here requires that it is kept.
    EXPECT_EQ(decoded(dir.path(), *as_webp, "kept.webp"), see_through);

    // Under pad: alpha over the background in whole numbers, every pixel opaque.
    const auto padded =
        convert_image(source, ImageOperation{.resize = ResizeBox{3, 1, Framing::Pad}}, spec_of(ImageOutputFormat::Png));
    ASSERT_TRUE(padded.has_value());
    // The box has the size of the picture, so there is no band and only the blending is seen. For
    // alpha 128 the red channel is (200 × 128 + 10 × 127) / 255 = 105.4, giving 105. Alpha 0 gives
    // the background and alpha 255 the original colour.
    EXPECT_EQ(row_of(decoded(dir.path(), *padded, "padded.png")),
              (std::vector<Rgba>{{10, 20, 30, 255}, {105, 60, 40, 255}, {200, 100, 50, 255}}));

    // JPEG: a clear picture shows the background.
    const fs::path invisible = png("clear.png", filled(16, 16, Rgba{200, 0, 0, 0}));
    const auto as_jpeg = convert_image(invisible, untouched, spec_of(ImageOutputFormat::Jpeg, 100));
    ASSERT_TRUE(as_jpeg.has_value());
    EXPECT_EQ(as_jpeg->notes.front(), "JPEG has no transparency: it was replaced by the background colour.");
    // The hidden colour is red 200, so dropping alpha without blending would miss the expected 10
    // by far. The tolerance of 3 covers the rounding of JPEG's colour conversion and transform.
    const Rgba shown = pixel(decoded(dir.path(), *as_jpeg, "flat.jpg"), 8, 8);
    EXPECT_NEAR(shown.r, 10, 3);
    EXPECT_NEAR(shown.g, 20, 3);
    EXPECT_NEAR(shown.b, 30, 3);
}

TEST_F(ConvertImage, WebpIsAPixelExactRoundTrip) {
    RgbaImage varied = test_pixels::numbered(37, 23);
    // Alpha becomes 21, 49, 77 and so on, wrapping at 256. The values are one more than a multiple
    // of four, so 0 and 255 do not occur and every pixel is partly transparent.
    for (std::size_t i = 3; i < varied.pixels.size(); i += 4) varied.pixels[i] = static_cast<std::uint8_t>(i * 7);
    const auto converted = convert_image(png("varied.png", varied), untouched, spec_of(ImageOutputFormat::Webp));
    ASSERT_TRUE(converted.has_value()) << failure(converted);
    EXPECT_EQ(decoded(dir.path(), *converted, "varied.webp"), varied);
}

TEST_F(ConvertImage, SixteenBitPngSamplesAreKept) {
    // The low byte of several samples differs from the high one, so a pass through 8 bits would
    // show: 0x1234 would come back as something like 0x1212, and 0x0001 as 0.
    const std::vector<std::uint8_t> row{0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01,
                                        0xFF, 0xFE, 0x80, 0x7F, 0x00, 0x00};  // 2 RGB pixels
    write_plain_png(dir / "deep.png", 2, 3, PNG_COLOR_TYPE_RGB, 16, row);
    const auto converted = convert_image(dir / "deep.png", untouched, spec_of(ImageOutputFormat::Png));
    ASSERT_TRUE(converted.has_value()) << failure(converted);
    write_bytes(dir / "deep-out.png", converted->bytes);

    // Read with libpng directly because the decoded helper returns 8-bit pixels and would hide a
    // loss of depth.
    FILE* file = std::fopen((dir / "deep-out.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    // No transformation is requested, so the rows arrive as stored: 2 pixels × 3 channels × 2
    // bytes = 12. The comparison with row also checks that length.
    std::vector<std::uint8_t> read(png_get_rowbytes(png, info));
    for (int y = 0; y < 3; ++y) {
        png_read_row(png, read.data(), nullptr);
        EXPECT_EQ(read, row);
    }
    // libpng does not close a FILE it was given through png_init_io, so closing it stays with the
    // test.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

TEST_F(ConvertImage, TheSourcePixelLimitIsCheckedFromTheHeaderBeforeDecoding) {
    // 12,000 × 10,000 grey pixels: exactly the limit.
    write_plain_png(dir / "limit.png", 12'000, 10'000, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(12'000, 0));
    // 12,000 × 10,000 is 120,000,000, which is still allowed. Cropping to the last pixel, where
    // 11,999 + 1 and 9,999 + 1 just meet the edges, keeps the output tiny while the whole source
    // size is still checked.
    const auto accepted = convert_image(dir / "limit.png", ImageOperation{.crop = CropRect{11'999, 9'999, 1, 1}},
                                        spec_of(ImageOutputFormat::Png));
    EXPECT_EQ(failure(accepted), "converted");

    // One row more, with image data that could never be decoded: refused by the size alone.
    FILE* file = std::fopen((dir / "over.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 12'000, 10'001, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Writes the signature and the header only. The writer is then destroyed without
    // png_write_end, which leaves the file open at the point where the image data should start.
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);
    // Laid out as one PNG chunk: a length of four, the name, four data bytes and four checksum
    // bytes.
    const std::array<unsigned char, 16> broken_data{0, 0, 0, 4, 'I', 'D', 'A', 'T', 1, 2, 3, 4, 0, 0, 0, 0};
    std::fwrite(broken_data.data(), 1, broken_data.size(), file);
    std::fclose(file);
    // The sentence shows which check came first: trying to decode this data would give the message
    // for a damaged image instead.
    EXPECT_EQ(failure(convert_image(dir / "over.png", untouched, spec_of(ImageOutputFormat::Png))),
              "This image exceeds the 120 million pixel limit of this version.");
}

}  // namespace
}  // namespace zelvo::apps::media
