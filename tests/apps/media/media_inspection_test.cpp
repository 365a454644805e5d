// The media inspection: the content decision over files made in the test (ffmpeg for real
// images and media, hand-made headers where a field must take a given value), its refusals,
// the report over several files and the planners' admission of their sources.
#include <fstream>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "apps/media/image/image_probe.hpp"
#include "apps/media/inspection.hpp"
#include "apps/media/media_error.hpp"
#include "core/json_write.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;

// Opening the stream truncates, so writing a name a second time replaces its bytes. The stream
// closes on return, which flushes the file before an inspection opens it.
void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The shift binds tighter than the mask, so this takes the low byte and then the next one:
// le16(0x0112) gives the bytes 12 01.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// PNG stores its numbers with the highest byte first, unlike the TIFF, RIFF and WebP fields built
// here: be32(3) gives 00 00 00 03.
std::string be32(unsigned v) {
    return {static_cast<char>(v >> 24 & 0xFF), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v & 0xFF)};
}
using namespace std::string_literals;

// A little-endian TIFF structure with one entry in its first directory: the orientation.
std::string exif_tiff(unsigned orientation) {
    // The s suffix keeps the zero byte that ends the signature. The 8 is the offset of the
    // directory, which starts right after this 8-byte header. Its single entry has tag 0x0112,
    // type 3 (a 16-bit number) and count 1. The value fills two of the four value bytes, so
    // le16(0) pads it, and the last le32(0) says that no directory follows. The whole block is 26
    // bytes.
    return "II*\0"s + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0) + le32(0);
}

// The length counts the data alone, without the type or the checksum. The checksum is four zero
// bytes, not a computed one, so these files suit only a reader that takes header fields without
// verifying it.
std::string png_chunk(std::string_view type, std::string_view data) {
    return be32(static_cast<unsigned>(data.size())) + std::string(type) + std::string(data) + "\0\0\0\0"s;
}
// A 3×2 RGB PNG, its chunks up to the image data, with an EXIF chunk when given one.
std::string png_with_exif(const std::optional<std::string>& exif) {
    // The header data is width 3, height 2, then 8 bits per sample and colour type 2 (RGB), with
    // compression, filter and interlace at zero. Together that makes the 13 bytes PNG prescribes.
    std::string png = "\x89PNG\r\n\x1A\n"s + png_chunk("IHDR", be32(3) + be32(2) + "\x08\x02\0\0\0"s);
    // The EXIF chunk goes before the image data, so a reader that stops at the first IDAT still
    // meets it.
    if (exif) png += png_chunk("eXIf", *exif);
    // The image data is one arbitrary byte that no decoder could expand. A test that inspects this
    // file therefore also shows that the inspection does not decode the pixels.
    return png + png_chunk("IDAT", "x") + png_chunk("IEND", "");
}
// Builds a JPEG from markers alone: start, APP1 with the EXIF block, a frame header and the end
// marker. It has no tables and no scan, so only its headers can be read.
std::string jpeg_with_exif(const std::string& exif) {
    const std::string app1 = "Exif\0\0"s + exif;
    // A frame header holds the precision, then height 2 before width 3, then three components of
    // three bytes each. That is 15 bytes, and the length written for it below is 0x11, or 17,
    // because a JPEG length includes its own two bytes.
    const std::string frame = "\x08"s + "\0\x02\0\x03"s + "\x03" + "\x01\x11\0\x02\x11\0\x03\x11\0"s;
    // The APP1 length also counts itself, hence the + 2. A 26-byte TIFF block after the 6-byte
    // lead gives 32 bytes and a stored length of 34, written high byte first as 00 22.
    return "\xFF\xD8"s + "\xFF\xE1"s + static_cast<char>((app1.size() + 2) >> 8) +
           static_cast<char>((app1.size() + 2) & 0xFF) + app1 + "\xFF\xC0\0\x11"s + frame + "\xFF\xD9"s;
}
std::string webp_with_exif(const std::string& exif) {
    // The extended header announces EXIF through flag 0x08 and stores each side less one in 24
    // bits, so 2 and 1 stand for a 3×2 image.
    std::string chunks = "VP8X"s + le32(10) + "\x08\0\0\0"s + "\x02\0\0"s + "\x01\0\0"s;
    // RIFF chunks start at even offsets. An odd payload gets one zero byte after it, which the
    // chunk's own size does not count.
    chunks += "EXIF"s + le32(static_cast<unsigned>(exif.size())) + exif + (exif.size() % 2 != 0 ? "\0"s : ""s);
    // The outer size covers the four letters WEBP as well as the chunks. With a 26-byte EXIF block
    // the chunks take 18 + 34 = 52 bytes, so 56 is written.
    return "RIFF"s + le32(static_cast<unsigned>(chunks.size() + 4)) + "WEBP" + chunks;
}

// Writes a black 6×4 TIFF through libtiff, for layouts and orientation values the test wants to
// set exactly. The layout fields must be set before the first scanline is written. Without an
// orientation the tag is left out altogether. The function returns void because a fatal assertion
// needs that, and such a failure leaves this helper only, not the calling test.
void write_tiff(const fs::path& file, std::uint16_t samples, std::uint16_t bits, std::uint16_t format,
                std::optional<std::uint16_t> orientation = std::nullopt) {
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 6U);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4U);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Two or four samples mean that grey or RGB is followed by one more, which has to be declared
    // as alpha. Otherwise its meaning would be left open to the reader.
    if (samples == 4 || samples == 2) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (orientation) TIFFSetField(tiff, TIFFTAG_ORIENTATION, *orientation);
    // One row holds all samples interleaved, as the contiguous layout requires. Three 32-bit
    // samples give 6 × 3 × 32 / 8 = 72 zero bytes, and the same buffer serves all four rows.
    std::vector<std::uint8_t> row(6U * samples * bits / 8U);
    for (std::uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFClose(tiff);
}

template <class Answer>
std::string failure_text(const MediaResult<Answer>& result) {
    // A success becomes plain text too, so a test that expects a refusal fails with a readable
    // difference instead of asking a successful result for its error. The message is taken from a
    // copy, because the result is const.
    return result ? std::string("inspected") : MediaError(result.error()).into_message();
}

// GoogleTest builds a new fixture object for each test, so dir_ is constructed anew and no test
// relies on files left by another.
class MediaInspection : public ::testing::Test {
protected:
    // Makes a one-frame 6×4 picture. The extension in the name lets ffmpeg choose the container,
    // and the last filter fixes the pixel layout the encoder receives.
    fs::path make_image(const std::string& name, const std::string& pixel_format, std::vector<std::string> extra = {}) {
        const fs::path file = dir_.path() / name;
        // Half-transparent red, so that encoders which drop an opaque alpha keep it.
        std::vector<std::string> arguments = {
            "-f",        "lavfi", "-i",  "color=c=red:s=6x4",
            "-frames:v", "1",     "-vf", "format=rgba,colorchannelmixer=aa=0.5,format=" + pixel_format};
        // ffmpeg applies output options to the file named after them, so the extra ones, such as
        // -lossless 1, must come before the path.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(file.string());
        testing::make_media(arguments);
        return file;
    }
    testing::TempDir dir_;
};

TEST_F(MediaInspection, ReadsSizeAndPixelLayoutFromImageHeaders) {
    // Floating point samples are written with libtiff directly, where sample format, depth and
    // alpha can be set field by field.
    write_tiff(dir_.path() / "float.tif", 3, 32, SAMPLEFORMAT_IEEEFP);
    write_tiff(dir_.path() / "float-alpha.tif", 4, 32, SAMPLEFORMAT_IEEEFP);
    struct Case {
        fs::path file;
        std::string format;
        std::string colour;
        bool alpha;
    };
    // The pictures are made while this table is built, so all of them exist before the loop
    // starts. The colour texts are compared exactly, including the different wording of "RGB 8
    // bits" and "greyscale 8-bit". A GIF is expected as RGB with transparency although its pixels
    // are palette indexes.
    const std::vector<Case> cases = {
        {make_image("grey.png", "gray"), "png", "greyscale 8-bit", false},
        {make_image("grey-alpha.png", "ya8"), "png", "greyscale + transparency 8-bit", true},
        {make_image("rgb.png", "rgb24"), "png", "RGB 8 bits", false},
        {make_image("rgba.png", "rgba"), "png", "RGB + transparency 8-bit", true},
        {make_image("grey16.png", "gray16be"), "png", "greyscale 16-bit", false},
        {make_image("grey-alpha16.png", "ya16be"), "png", "greyscale + transparency 16-bit", true},
        {make_image("rgb16.png", "rgb48be"), "png", "RGB 16 bits", false},
        {make_image("rgba16.png", "rgba64be"), "png", "RGB + transparency 16-bit", true},
        {dir_.path() / "float.tif", "tiff", "RGB floating point", false},
        {dir_.path() / "float-alpha.tif", "tiff", "RGB + transparency floating point", true},
        {make_image("photo.jpg", "yuvj420p"), "jpeg", "RGB 8 bits", false},
        {make_image("first.gif", "pal8"), "gif", "RGB + transparency 8-bit", true},
        {make_image("lossy.webp", "yuv420p"), "webp", "RGB 8 bits", false},
        {make_image("lossy-alpha.webp", "yuva420p"), "webp", "RGB + transparency 8-bit", true},
        {make_image("lossless.webp", "bgra", {"-lossless", "1"}), "webp", "RGB + transparency 8-bit", true},
        {make_image("picture.bmp", "bgr24"), "bmp", "RGB 8 bits", false},
        {make_image("rgb.tif", "rgb24"), "tiff", "RGB 8 bits", false},
        {make_image("grey-alpha.tif", "ya8"), "tiff", "greyscale + transparency 8-bit", true},
        {make_image("grey16.tif", "gray16le"), "tiff", "greyscale 16-bit", false},
        {make_image("rgba16.tif", "rgba64le"), "tiff", "RGB + transparency 16-bit", true},
    };
    for (const auto& c : cases) {
        const auto inspection = inspect_media_file(c.file);
        // This must stop the test on failure, because the lines below dereference the inspection.
        ASSERT_TRUE(inspection.has_value()) << c.file << ": " << failure_text(inspection);
        EXPECT_EQ(inspection->family, MediaFamily::Image) << c.file;
        EXPECT_EQ(inspection->detected_format, c.format) << c.file;
        // The comparison has to accept short forms of a format name: .jpg counts as jpeg and .tif
        // as tiff.
        EXPECT_TRUE(inspection->extension_matches_content) << c.file;
        EXPECT_TRUE(inspection->writable_here);
        EXPECT_FALSE(inspection->audio.has_value());
        EXPECT_FALSE(inspection->limitation.has_value());
        ASSERT_TRUE(inspection->image.has_value());
        EXPECT_EQ(inspection->image->width, 6U) << c.file;
        EXPECT_EQ(inspection->image->height, 4U) << c.file;
        EXPECT_EQ(inspection->image->colour, c.colour) << c.file;
        EXPECT_EQ(inspection->image->has_alpha, c.alpha) << c.file;
        // The floating point TIFFs were given no orientation, and the answer is still 1 rather
        // than an empty value.
        EXPECT_EQ(inspection->image->exif_orientation, std::optional<std::uint8_t>(1)) << c.file;
    }
}

// Runs the eight valid values through four containers, 32 files in all, so a container whose EXIF
// block is found but misread shows up by value and extension.
TEST_F(MediaInspection, ReadsTheExifOrientationOfEveryContainer) {
    for (unsigned value = 1; value <= 8; ++value) {
        const std::string tag = std::to_string(value);
        write_bytes(dir_.path() / ("o" + tag + ".png"), png_with_exif(exif_tiff(value)));
        write_bytes(dir_.path() / ("o" + tag + ".jpg"), jpeg_with_exif(exif_tiff(value)));
        write_bytes(dir_.path() / ("o" + tag + ".webp"), webp_with_exif(exif_tiff(value)));
        // In a TIFF the orientation is a tag of the image's own directory, so libtiff writes it
        // and no separate EXIF block is needed.
        write_tiff(dir_.path() / ("o" + tag + ".tif"), 3, 8, SAMPLEFORMAT_UINT, static_cast<std::uint16_t>(value));
        for (const char* extension : {".png", ".jpg", ".webp", ".tif"}) {
            const auto inspection = inspect_media_file(dir_.path() / ("o" + tag + extension));
            ASSERT_TRUE(inspection.has_value()) << tag << extension << ": " << failure_text(inspection);
            EXPECT_EQ(inspection->image->exif_orientation, std::optional<std::uint8_t>(value)) << tag << extension;
        }
    }
    // No EXIF is the upright 1; a value outside 1 to 8 or a damaged block is no value.
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::uint8_t> orientation;
    };
    // Nine and zero lie just outside the valid range on either side. The last case puts the lead
    // that JPEG uses in front of the TIFF block in a WebP chunk, and the 6 behind it must still be
    // found.
    const std::vector<Case> cases = {
        {"none.png", png_with_exif(std::nullopt), 1},
        {"nine.png", png_with_exif(exif_tiff(9)), std::nullopt},
        {"zero.jpg", jpeg_with_exif(exif_tiff(0)), std::nullopt},
        {"damaged.png", png_with_exif("not a tiff structure"), std::nullopt},
        {"with-lead.webp", webp_with_exif("Exif\0\0"s + exif_tiff(6)), 6},
    };
    for (const auto& c : cases) {
        write_bytes(dir_.path() / c.name, c.bytes);
        const auto inspection = inspect_media_file(dir_.path() / c.name);
        // A bad orientation does not refuse the file: the inspection succeeds and only this one
        // value stays empty.
        ASSERT_TRUE(inspection.has_value()) << c.name << ": " << failure_text(inspection);
        EXPECT_EQ(inspection->image->exif_orientation, c.orientation) << c.name;
    }
}

TEST_F(MediaInspection, RefusesWhatItCannotOrMayNotRead) {
    const std::string unsupported = "Zelvo recognizes this file as outro, but this version does not process it.";
    // The detail is passed without its final period, which is added here, so each case below
    // states only the part that differs.
    const auto read_failure = [](const std::string& detail) { return "Could not read this file: " + detail + "."; };
    const fs::path png = make_image("real.png", "rgb24");
    std::ifstream in(png, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string png_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::create_directory(dir_.path() / "folder.png");
    // The target is a valid PNG, so the refusal can come only from the entry being a link. The
    // dangling link gets the same answer and not "no longer available", which shows that the link
    // itself is examined before its target.
    fs::create_symlink(png, dir_.path() / "link.png");
    fs::create_symlink(dir_.path() / "gone.png", dir_.path() / "dangling.png");
    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // none: made above, or absent
        std::string expected;
    };
    // The 20 bytes kept of cut.png are the 8-byte signature, the chunk length and type, and the
    // width, so the type is recognized but the height is gone. The names from "dds" on mostly have
    // no extension, so the signature has to decide. The AVIF literal is split because the f after
    // \x1C would otherwise be read as part of the hex escape, and the s suffix keeps its leading
    // zero bytes.
    const std::vector<Case> cases = {
        {"empty.png", "", read_failure("the file is empty")},
        {"folder.png", std::nullopt, read_failure("this is not a file")},
        {"link.png", std::nullopt, read_failure("this is not a file")},
        {"dangling.png", std::nullopt, read_failure("this is not a file")},
        {"missing.png", std::nullopt, read_failure("the file is no longer available")},
        {"notes.txt", "plain words, nothing more\n",
         read_failure("the content matches no image, sound or video that Zelvo reads")},
        {"cut.png", png_bytes.substr(0, 20), read_failure("the image is damaged or incomplete")},
        {"bad.bmp", "BM" + std::string(40, '\0'), read_failure("the image is damaged or incomplete")},
        {"dds", "DDS " + std::string(100, '\0'), unsupported},
        {"icon.ico", "\0\0\x01\0"s + std::string(20, '\x01'), unsupported},
        {"hdr", "#?RADIANCE\n", unsupported},
        {"avif",
         "\0\0\0\x1C"
         "ftypavif"s,
         unsupported},
        {"exr",
         "\x76\x2F\x31\x01"
         "rest"s,
         unsupported},
        {"qoi", "qoif....", unsupported},
        {"p1.pbm", "P1\n1 1\n0\n", unsupported},
        {"p7.pam", "P7\nWIDTH 1\n", unsupported},
        {"ff", "farbfeld" + std::string(8, '\0'), unsupported},
    };
    for (const auto& c : cases) {
        // This asks whether bytes were given, not whether there are some: the empty string still
        // creates empty.png, while no value leaves the folder, links and missing name as they are.
        if (c.bytes) write_bytes(dir_.path() / c.name, *c.bytes);
        EXPECT_EQ(failure_text(inspect_media_file(dir_.path() / c.name)), c.expected) << c.name;
    }
}

TEST_F(MediaInspection, ALibraryTextEndingInAPeriodEndsTheSentenceOnce) {
    write_bytes(dir_.path() / "broken.mp4", "not a video at all");
    // The video inspection is called directly, so the text of FFmpeg's own failure reaches the
    // message. The second expectation supplies a detail without a period, and both must end in
    // exactly one.
    EXPECT_EQ(failure_text(inspect_video_file(dir_.path() / "broken.mp4")),
              "Could not read this file: FFmpeg's video libraries failed: Invalid data found when processing input.");
    EXPECT_EQ(MediaError::of(MediaError::Code::CouldNotRead, "the file is empty").into_message(),
              "Could not read this file: the file is empty.");
}

TEST_F(MediaInspection, InspectsUpToExactlyTwoGibibytes) {
    const fs::path file = make_image("big.png", "rgb24");
    // Growing the file adds zeros behind the end of the PNG, which must not disturb the reading of
    // its header. Since the file is sparse, hardly any disk space is used.
    fs::resize_file(file, max_inspected_file_bytes);  // sparse
    const auto at_limit = inspect_media_file(file);
    ASSERT_TRUE(at_limit.has_value()) << failure_text(at_limit);
    // The literal fixes the limit itself, 2048 × 1024 × 1024 bytes. Using the constant here as
    // well would let a changed limit pass unnoticed.
    EXPECT_EQ(at_limit->file_size_bytes, 2'147'483'648U);
    // One byte above the limit is refused, so the limit itself is still included.
    fs::resize_file(file, max_inspected_file_bytes + 1);
    EXPECT_EQ(failure_text(inspect_media_file(file)),
              "This file exceeds the 2048 MB limit that Zelvo inspects at once.");
}

TEST_F(MediaInspection, ComparesTheDeclaredExtensionWithTheContent) {
    const fs::path png = make_image("source.png", "rgb24");
    testing::make_media({"-f", "lavfi", "-i", "sine=duration=0.2", (dir_.path() / "tone.flac").string()});
    struct Case {
        std::string name;
        fs::path source;
        std::string format;
        std::optional<std::string> declared;
        bool matches;
    };
    // The declared extension is what follows the last dot, in lower case: archive.tar.Gz declares
    // gz. A name without a dot, or with nothing after it, declares none, and this counts as a
    // match because there is nothing to contradict the content.
    const std::vector<Case> cases = {
        {"photo.jpg", png, "png", "jpg", false},
        {"photo", png, "png", std::nullopt, true},
        {"PHOTO.PNG", png, "png", "png", true},
        {"photo.", png, "png", std::nullopt, true},
        {"archive.tar.Gz", png, "png", "gz", false},
        // Content no signature names is named by the sound inspection after the extension.
        {"song.mp3", dir_.path() / "tone.flac", "mp3", "mp3", true},
        {"song.ogg", dir_.path() / "tone.flac", "ogg", "ogg", true},
        {"song.xyz", dir_.path() / "tone.flac", "desconhecido", "xyz", true},
    };
    for (const auto& c : cases) {
        // The copies go to a folder of their own, so a case name cannot overwrite one of the
        // sources that later cases still need.
        const fs::path file = dir_.path() / "named" / c.name;
        fs::create_directories(file.parent_path());
        fs::copy_file(c.source, file, fs::copy_options::overwrite_existing);
        const auto inspection = inspect_media_file(file);
        ASSERT_TRUE(inspection.has_value()) << c.name << ": " << failure_text(inspection);
        EXPECT_EQ(inspection->detected_format, c.format) << c.name;
        EXPECT_EQ(inspection->declared_extension, c.declared) << c.name;
        EXPECT_EQ(inspection->extension_matches_content, c.matches) << c.name;
        fs::remove(file);
    }
}

TEST_F(MediaInspection, TellsSoundFromVideoByContent) {
    const auto path = [&](const char* name) { return (dir_.path() / name).string(); };
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1"};
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=duration=1"};
    // The inputs are taken by value, so picture, sound and both stay unchanged and can be used for
    // several files. They come first because ffmpeg expects its inputs before the output options.
    const auto make = [](std::vector<std::string> inputs, const std::vector<std::string>& rest) {
        inputs.insert(inputs.end(), rest.begin(), rest.end());
        testing::make_media(inputs);
    };
    auto both = picture;
    both.insert(both.end(), sound.begin(), sound.end());
    make(both, {"-c:v", "libx264", "-c:a", "aac", "-shortest", path("clip.mp4")});
    make(picture, {"-c:v", "libx264", path("silent.mp4")});
    make(sound, {"-c:a", "aac", path("voice.m4a")});
    make(sound, {path("tone.wav")});
    make(both, {"-c:v", "mpeg4", "-c:a", "mp3", "-shortest", path("clip.avi")});
    make(both, {"-c:v", "libx264", "-c:a", "aac", "-shortest", path("clip.mkv")});
    struct Case {
        const char* name;
        MediaFamily family;
        std::string format;
        std::optional<std::size_t> tracks;  // none: no sound summary
        std::uint32_t other_streams = 0;
    };
    // The container does not settle the family: silent.mp4 and voice.m4a are both isomp4, yet one
    // is video and the other audio. In clip.mp4 the sound summary lists one track and counts the
    // picture stream as the other stream.
    const std::vector<Case> cases = {
        {"clip.mp4", MediaFamily::Video, "isomp4", 1, 1},
        {"silent.mp4", MediaFamily::Video, "isomp4", std::nullopt},
        {"voice.m4a", MediaFamily::Audio, "isomp4", 1, 0},
        {"tone.wav", MediaFamily::Audio, "wav", 1, 0},  // RIFF, but never WebP
        // The audio inspection reads audio containers only: a video container has no sound summary.
        {"clip.avi", MediaFamily::Video, "avi", std::nullopt},
        {"clip.mkv", MediaFamily::Video, "matroska", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto inspection = inspect_media_file(dir_.path() / c.name);
        ASSERT_TRUE(inspection.has_value()) << c.name << ": " << failure_text(inspection);
        EXPECT_EQ(inspection->family, c.family) << c.name;
        EXPECT_EQ(inspection->detected_format, c.format) << c.name;
        EXPECT_TRUE(inspection->extension_matches_content) << c.name;
        EXPECT_FALSE(inspection->image.has_value()) << c.name;
        const bool video = c.family == MediaFamily::Video;
        // For these files the family alone decides: audio can be written and has no limitation,
        // while video cannot be written and carries the text about its scope.
        EXPECT_EQ(inspection->writable_here, !video) << c.name;
        EXPECT_EQ(inspection->limitation,
                  video ? std::optional(english_key("backend.media.capability.videoScope")) : std::nullopt)
            << c.name;
        // Stopping here protects the dereferences below, and the next line then leaves out the
        // cases that expect no summary.
        ASSERT_EQ(inspection->audio.has_value(), c.tracks.has_value()) << c.name;
        if (!c.tracks) continue;
        EXPECT_EQ(inspection->audio->tracks.size(), *c.tracks) << c.name;
        EXPECT_EQ(inspection->audio->other_stream_count, c.other_streams) << c.name;
        EXPECT_TRUE(inspection->audio->tracks.front().sample_rate_hz.has_value()) << c.name;
        if (!video) {
            // Encoders work in whole frames and may pad the ends, so one second of tone is only
            // matched to within 150 ms. A missing duration becomes 0 and fails.
            EXPECT_NEAR(static_cast<double>(inspection->audio->duration_ms.value_or(0)), 1000.0, 150.0) << c.name;
        }
    }
}

TEST_F(MediaInspection, RefusesMediaCutShort) {
    // The index written first promises packets the cut file no longer holds; written last, the
    // index itself is gone. Sound-only files are cut too: both travel in the same container.
    struct Case {
        const char* name;
        std::vector<std::string> encode;
    };
    const std::vector<Case> cases = {
        {"index-first.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "libx264", "-movflags", "+faststart"}},
        {"index-last.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "libx264"}},
        {"voice.m4a", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac", "-movflags", "+faststart"}},
        // AVI and Matroska declare their sizes in their headers, and a cut file holds less.
        {"clip.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "mpeg4"}},
        {"clip.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "libx264"}},
        {"voice.mka", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "flac"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_.path() / c.name;
        auto arguments = c.encode;
        arguments.push_back(file.string());
        testing::make_media(arguments);
        // The whole file has to pass first. Otherwise the refusal after the cut could come from an
        // encoding that was never readable.
        ASSERT_TRUE(inspect_media_file(file).has_value()) << failure_text(inspect_media_file(file));
        // Half the length leaves the start of the file intact, so the type is still recognized and
        // damage, not unknown content, must be reported. All six cases expect the same sentence.
        fs::resize_file(file, fs::file_size(file) / 2);
        EXPECT_EQ(failure_text(inspect_media_file(file)),
                  "Could not read this file: the file is damaged or incomplete.");
    }
}

TEST_F(MediaInspection, ReportsEveryTokenInOrderAndVerifiesVideoOnce) {
    const fs::path png = make_image("a.png", "rgb24");
    testing::make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-c:v", "libx264",
                         (dir_.path() / "b.mp4").string()});
    const std::vector<std::string> tokens = {"t1", "t2", "t3"};
    int asked = 0;
    // Counts its calls, so the test can tell whether the verification ran at all and whether it
    // ran once for the whole report or once for each video.
    const auto verified = [&] {
        ++asked;
        return std::string("verified text");
    };
    // The second file was never made. Its failure must stay in its own entry: the files around it
    // are still read, and the same PNG given twice is reported twice.
    const std::vector<fs::path> without_video = {png, dir_.path() / "deleted.png", png};
    const auto report = inspect_resolved_files(7, tokens, without_video, verified);
    EXPECT_EQ(report.revision, 7U);
    EXPECT_EQ(report.readable_count, 2U);
    EXPECT_EQ(report.failed_count, 1U);
    EXPECT_EQ(report.video_limitation, std::nullopt);
    // Without a video in the list the verification must not be asked at all, and the report's
    // limitation stays empty.
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(report.files.size(), 3U);
    EXPECT_EQ(report.files[1].token, "t2");
    EXPECT_EQ(report.files[1].label, "deleted.png");
    EXPECT_FALSE(report.files[1].probe.has_value());
    EXPECT_EQ(report.files[1].error, "Could not read this file: the file is no longer available.");

    const std::vector<fs::path> with_video = {dir_.path() / "b.mp4", png, dir_.path() / "b.mp4"};
    const auto verified_report = inspect_resolved_files(8, tokens, with_video, verified);
    // The counter was still 0 after the first report, so this 1 belongs to the second one, where
    // two videos share a single answer.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(verified_report.video_limitation, "verified text");
    // The verified text replaces the general limitation on each video, while the picture between
    // them gets none.
    EXPECT_EQ(verified_report.files[0].probe->limitation, "verified text");
    EXPECT_EQ(verified_report.files[1].probe->limitation, std::nullopt);
    EXPECT_EQ(verified_report.files[2].probe->limitation, "verified text");

    const auto empty = inspect_resolved_files(9, {}, {}, verified);
    // An empty request is still a complete report: the list is written as [] and the absent
    // limitation as null, so neither key disappears from the JSON.
    EXPECT_EQ(json::to_value(empty).dump(),
              R"({"revision":9,"files":[],"readableCount":0,"failedCount":0,"videoLimitation":null})");
}

TEST_F(MediaInspection, AdmitsPlanSourcesByKind) {
    const fs::path image = make_image("picture.png", "rgb24");
    testing::make_media({"-f", "lavfi", "-i", "sine=duration=0.3", (dir_.path() / "sound.wav").string()});
    testing::make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-c:v", "libx264",
                         (dir_.path() / "silent.mp4").string()});
    testing::make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-f", "lavfi", "-i",
                         "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest",
                         (dir_.path() / "clip.mp4").string()});
    // The order matters: the expected reasons below are matched to these sources by position.
    const std::vector<fs::path> sources = {image, dir_.path() / "sound.wav", dir_.path() / "silent.mp4",
                                           dir_.path() / "clip.mp4", dir_.path() / "gone.png"};
    // The folder is not created in this test, so the destinations must be worked out without it
    // being there.
    const OutputNaming naming{.folder = dir_.path() / "out", .suffix = "-copia", .extension = "png"};
    const std::string gone = "Could not read this file: the file is no longer available.";
    const std::string no_sound = "This file has no readable audio track.";
    struct Case {
        const char* plan;
        MediaResult<std::vector<PlanItem>> items;
        std::vector<std::optional<std::string>> blocked;
    };
    // The two plans treat the same video differently: clip.mp4 is blocked as an image source but
    // admitted as an audio source, because it has a sound track. The silent video is blocked in
    // both.
    const std::vector<Case> cases = {
        {"image",
         plan_image_items(sources, naming),
         {std::nullopt, "This file is not an image.", english_key("backend.media.capability.videoScope"),
          english_key("backend.media.capability.videoScope"), gone}},
        {"audio", plan_audio_items(sources, naming), {no_sound, std::nullopt, no_sound, std::nullopt, gone}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.items.has_value()) << c.plan;
        ASSERT_EQ(c.items->size(), sources.size());
        // A blocked source keeps its place, its id and a full destination. Ids start at 1, so the
        // first source gets id 1, and picture.png becomes picture-copia.png.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const PlanItem& item = (*c.items)[i];
            EXPECT_EQ(item.blocked_reason, c.blocked[i]) << c.plan << " " << sources[i];
            EXPECT_EQ(item.id, i + 1);
            EXPECT_EQ(item.action, PlanAction::Convert);
            EXPECT_EQ(item.label, sources[i].filename().string());
            EXPECT_EQ(item.destination, dir_.path() / "out" / (sources[i].stem().string() + "-copia.png"));
            EXPECT_EQ(item.destination_label, sources[i].stem().string() + "-copia.png");
        }
        EXPECT_EQ((*c.items)[0].bytes, fs::file_size(image));
        // The size of a file that is gone is given as 0 and does not make the planning fail.
        EXPECT_EQ((*c.items)[4].bytes, 0U);
    }
    // A refused output name ends the planning.
    const auto refused =
        plan_image_items(sources, OutputNaming{.folder = dir_.path(), .suffix = "a?b", .extension = "png"});
    // The question mark in the suffix concerns all outputs alike, so the whole plan is an error
    // instead of a list of blocked items.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, MediaError::Code::NotPossible);
}

}  // namespace
}  // namespace zelvo::apps::media
