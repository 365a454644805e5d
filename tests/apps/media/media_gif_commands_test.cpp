// The GIF commands through the real zelvo-invoke, with ffprobe reading the GIFs they write,
// and the no-replace publication of their outputs.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "apps/media/image/gif.hpp"
#include "apps/media/image/image_encoders.hpp"
#include "apps/media/video/operation_text.hpp"
#include "core/documents.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;

// The iterator range copies every byte, zeros included, so binary PNG and GIF data reaches the
// text helper at full length.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    testing::write_text(path, std::string(bytes.begin(), bytes.end()));
}

// Builds an opaque picture of a single colour, four bytes a pixel, in which only red is chosen by
// the caller. The pixel count is taken in size_t, not in the 32 bits of the sides.
RgbaImage plain(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
    RgbaImage image{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        image.pixels.insert(image.pixels.end(), {red, 40, 90, 255});
    return image;
}

// The red value is the low byte of the width, so the pictures differ in colour: 300 gives 44, 600
// gives 88 and 4096 gives 0.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    write_bytes(path, encode_png(plain(width, height, static_cast<std::uint8_t>(width))).value());
}

// Three 8 × 6 frames of 100, 50 and 50 ms.
void write_clip(const fs::path& path) {
    auto writer = GifWriter::start(8, 6).value();
    // The delay also picks the colour: 10 gives red 200 and both 5s give red 100. A failed ASSERT
    // leaves only this helper, so the clip would then be missing while SetUp carries on.
    for (const int delay_cs : {10, 5, 5})
        ASSERT_TRUE(writer
                        .add_frame(plain(8, 6, static_cast<std::uint8_t>(delay_cs * 20)),
                                   static_cast<std::uint16_t>(delay_cs), 10)
                        .has_value());
    write_bytes(path, writer.finish().value());
}

// Joins the items into a JSON array of strings, with [] for an empty list. Nothing is escaped, so
// items must not contain quotes or backslashes.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "\"" : ",\"") + item + "\"";
    return "[" + text + "]";
}

// ffprobe's frame durations of a GIF, one a line.
std::string probed_durations(const fs::path& gif) {
    return testing::probe_media({"-show_entries", "packet=duration_time", "-of", "csv=p=0", gif.string()});
}

// Gives each test a live session with six pictures already picked and an output folder chosen.
// Every later request must carry the revision and the tokens that SetUp reads from the pick's
// answer, because the commands take tokens, not paths.
class GifCommands : public ::testing::Test {
protected:
    // The order matters: the files must exist before they are picked, and the language is set
    // before any message is compared.
    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(out());
        write_png(source() / "a.png", 300, 200);
        write_png(source() / "b.png", 600, 100);
        // The content is a valid PNG like the others; only the name differs.
        write_png(source() / "c.dat", 30, 20);
        // One pixel past the 4096 limit on one side, while edge.png below sits exactly on it on
        // both.
        write_png(source() / "big.png", 4097, 10);
        write_png(source() / "edge.png", 4096, 4096);
        write_clip(source() / "clip.gif");
        // The tests compare whole English sentences, so the language is fixed here instead of
        // being left to the machine.
        ASSERT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        (void)session.ask(R"({"dialog":)" +
                          quoted_list({(source() / "a.png").string(), (source() / "b.png").string(),
                                       (source() / "c.dat").string(), (source() / "big.png").string(),
                                       (source() / "clip.gif").string(), (source() / "edge.png").string()}) +
                          "}");
        // The dialog message sent just before supplies the paths that this pick returns.
        const std::string picked = session.ask(R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(picked, match, std::regex(R"re("revision":(\d+))re"))) << picked;
        // Kept as text because it is only pasted back into later requests, where it stands as an
        // unquoted number.
        revision = match[1];
        const std::regex token(R"re("([0-9a-f]{64})")re");
        // The iterator refers to both the answer and the expression without copying them, so both
        // are named objects that outlive the loop.
        for (auto it = std::sregex_iterator(picked.begin(), picked.end(), token); it != std::sregex_iterator(); ++it)
            tokens.push_back((*it)[1]);
        // The tests index tokens by position, so a missing or extra one must stop here. The
        // position follows the name, not the dialog: big.png is given fourth but is tokens[2].
        ASSERT_EQ(tokens.size(), 6u);
        choose_output(out());
    }

    fs::path source() const { return root.path() / "pictures"; }
    fs::path out() const { return root.path() / "out"; }
    // Prepares the dialog's answer first, then runs the command that uses it. It can be called
    // again to move the output elsewhere, as the reversal test does.
    void choose_output(const fs::path& folder) {
        (void)session.ask(R"({"dialog":[")" + folder.string() + R"("]})");
        ASSERT_TRUE(
            session.ask(R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})").starts_with(R"({"ok")"));
    }
    // An empty revision_text stands for the current revision; any other value is sent as it is,
    // which lets a test present an outdated selection.
    std::string encode(const std::vector<std::string>& images, std::uint32_t delay_ms, const std::string& suffix,
                       const std::string& revision_text = {}) {
        return session.ask(fmt::format(
            R"({{"cmd":"zelvo_media_encode_gif","args":{{"request":{{"tokens":{},"revision":{},"delayMs":{},"suffix":"{}"}}}}}})",
            quoted_list(images), revision_text.empty() ? revision : revision_text, delay_ms, suffix));
    }
    // Works on clip.gif, tokens[4]. A suffix of "-" leaves the field out of the request
    // altogether, while an empty string sends an empty suffix, so the two are different requests.
    std::string on_gif(const char* command, const std::string& suffix) {
        const std::string tail = suffix == "-" ? "" : R"(,"suffix":")" + suffix + "\"";
        return session.ask(fmt::format(R"({{"cmd":"{}","args":{{"request":{{"token":"{}","revision":{}{}}}}}}})",
                                       command, tokens[4], revision, tail));
    }

    // The session is built from data.path(), so data must be declared before it. Members are
    // destroyed in reverse, so the session also ends before both folders go.
    testing::TempDir data;
    testing::TempDir root;
    testing::InvokeSession session{data.path(), {}};
    std::string revision;
    std::vector<std::string> tokens;  // in name order: a.png, b.png, big.png, c.dat, clip.gif, edge.png
};

std::string err(const std::string& text) { return R"({"err":")" + text + R"("})"; }

TEST_F(GifCommands, EncodeChecksItsRequestAndImagesInOrderAndRefusesToReplace) {
    const std::string& a = tokens[0];
    const std::string sequence = err("the GIF sequence requires 2 to 120 images");
    const std::string timing = err("each GIF image is visible for between 20 and 5000 milliseconds");
    struct Case {
        std::string name;
        std::string answer;
        std::string expected;
    };
    // The requests run while this array is built, in the order listed, so all answers exist before
    // the first comparison. The first request has two faults, an outdated revision and a single
    // image, and its answer shows which check wins.
    const Case cases[] = {
        {"another selection, before the count", encode({a}, 100, "-x", "999"),
         err("The selection has changed. Review the list before continuing.")},
        {"one image", encode({a}, 100, "-x"), sequence},
        {"121 images", encode(std::vector<std::string>(121, a), 100, "-x"), sequence},
        {"19 ms", encode({a, a}, 19, "-x"), timing},
        {"5001 ms", encode({a, a}, 5001, "-x"), timing},
        {"a PNG named .dat", encode({a, tokens[3]}, 100, "-dat"),
         err("one of the selected images is not a readable image")},
        {"4097 pixels wide", encode({a, tokens[2]}, 100, "-big"),
         err("one of the images exceeds 4096 pixels on the longest side; reduce it before joining it to the GIF")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
    // Hidden entries count too, so a leftover temporary file would also fail this.
    EXPECT_TRUE(fs::is_empty(out())) << "a refused sequence writes nothing";

    // The name joins the first image's stem to the suffix; b.png has no part in it.
    const fs::path made = out() / "a-anim.gif";
    const std::string answer = encode({a, tokens[1]}, 100, "-anim");
    ASSERT_TRUE(fs::exists(made)) << answer;
    // The size is that of the first image, 300 × 200, although the second is 600 × 100. Two images
    // of 100 ms make 200 ms, and the byte count must match the file on disk.
    EXPECT_EQ(
        answer,
        fmt::format(
            R"({{"ok":{{"destination":"{}","frameCount":2,"width":300,"height":200,"totalDurationMs":200,"bytes":{}}}}})",
            made.string(), fs::file_size(made)));
    EXPECT_EQ(probed_durations(made), "0.100000\n0.100000\n");
    // Readable as every other output is under the usual mask, not private like a document.
    const mode_t mask = ::umask(022);
    // umask reports the old mask only by setting a new one, so 022 is a passing value and the old
    // mask is restored next. With an old mask of 022 the expected mode is 0644.
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::mask, fs::perms(0666 & ~mask));
    ::umask(mask);
    EXPECT_EQ(testing::ffprobe_stream_entry(made, "v:0", "width"), "300");
    EXPECT_EQ(testing::ffprobe_stream_entry(made, "v:0", "height"), "200");

    const auto before = fs::last_write_time(made);
    // The images differ from the first call, but the same first image and suffix lead to the same
    // name. The unchanged write time shows that the existing file was left alone.
    EXPECT_EQ(encode({a, a}, 100, "-anim"), err("The destination file already exists. Choose another suffix."));
    EXPECT_EQ(fs::last_write_time(made), before);
}

TEST_F(GifCommands, EncodeTakesTheLimitsOfCountTimeAndSize) {
    const std::string& a = tokens[0];
    struct Case {
        std::vector<std::string> images;
        std::uint32_t delay_ms;
        std::string suffix;
        std::uint64_t frames;
        std::uint64_t total_ms;
        std::string first_duration;  // as ffprobe shows it
    };
    // Durations count what the file stores, in hundredths of a second: 25 ms becomes 20 ms, so
    // four images last 80 ms, not 100. The last case takes an image of 4096 pixels on both sides.
    const Case cases[] = {
        {std::vector<std::string>(120, a), 20, "-many", 120, 2'400, "0.020000"},
        {{a, a, a, a}, 25, "-quick", 4, 80, "0.020000"},
        {{a, a}, 5000, "-slow", 2, 10'000, "5.000000"},
        {{tokens[5], a}, 100, "-edge", 2, 200, "0.100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const std::string answer = encode(c.images, c.delay_ms, c.suffix);
        const std::string prefix = c.suffix == "-edge" ? "edge" : "a";
        const fs::path made = out() / (prefix + c.suffix + ".gif");
        // The comma in the searched text ends the number, so a count of 2 cannot match 20.
        EXPECT_NE(answer.find(fmt::format(R"("frameCount":{},)", c.frames)), std::string::npos) << answer;
        EXPECT_NE(answer.find(fmt::format(R"("totalDurationMs":{},)", c.total_ms)), std::string::npos) << answer;
        // Counts the frames in the file itself, independently of what the answer claims.
        EXPECT_EQ(testing::ffprobe_packet_count(made, "v:0"), c.frames);
        EXPECT_TRUE(probed_durations(made).starts_with(c.first_duration));
    }
}

TEST_F(GifCommands, DecodeSummarisesAndReverseWritesABackwardsCopy) {
    // The total is the sum of the clip's own delays, 100 + 50 + 50 ms.
    EXPECT_EQ(on_gif("zelvo_media_decode_gif", "-"),
              R"({"ok":{"frameCount":3,"width":8,"height":6,"totalDurationMs":200}})");
    // Written out by hand because on_gif sends only the clip's token, and this request needs the
    // PNG's. Only the start of the message is compared, leaving the detail after it open.
    const std::string not_gif = session.ask(
        fmt::format(R"({{"cmd":"zelvo_media_decode_gif","args":{{"request":{{"token":"{}","revision":{}}}}}}})",
                    tokens[0], revision));
    EXPECT_TRUE(not_gif.starts_with(R"({"err":"It is not possible to do this: )")) << not_gif;

    const fs::path reversed = out() / "clip-rev.gif";
    const std::string answer = on_gif("zelvo_media_reverse_gif", "-rev");
    ASSERT_TRUE(fs::exists(reversed)) << answer;
    EXPECT_EQ(answer, fmt::format(R"({{"ok":{{"destination":"{}","frameCount":3,"totalDurationMs":200,"bytes":{}}}}})",
                                  reversed.string(), fs::file_size(reversed)));
    // Each frame of the copy lasts as long as the source's first, 100 ms; the two delays of 50 ms
    // are not carried over.
    EXPECT_EQ(probed_durations(reversed), "0.100000\n0.100000\n0.100000\n");
    EXPECT_EQ(on_gif("zelvo_media_reverse_gif", "-rev"),
              err("The destination file already exists. Choose another suffix."));

    // Onto the source itself: the output folder is the GIF's own and the suffix is empty.
    choose_output(source());
    const auto before = fs::file_size(source() / "clip.gif");
    // Stem plus empty suffix gives clip.gif again, so the destination is the file being read and
    // must be refused like any other taken name.
    EXPECT_EQ(on_gif("zelvo_media_reverse_gif", ""),
              err("The destination file already exists. Choose another suffix."));
    EXPECT_EQ(fs::file_size(source() / "clip.gif"), before);
}

TEST(GifOutput, APlantedLinkCannotRedirectTheWriteAndATakenNameIsNeverEmptied) {
    testing::TempDir dir;
    testing::write_text(dir / "victim", "keep");
    // The next names the temporary file could take are links to another file.
    const std::uint64_t next = next_file_counter() + 1;
    // The names contain this process's id and a running counter, so they can be foreseen only
    // because the function is called directly here and not through the session. Eight links leave
    // room for the counter to advance more than once.
    for (std::uint64_t counter = next; counter < next + 8; ++counter)
        fs::create_symlink(dir / "victim", dir / fmt::format(".made-{}-{}.tmp", ::getpid(), counter));
    ASSERT_TRUE(
        publish_new_output(dir.path(), dir / "made.gif", "GIF89a", "backend.media.main.errorSavingGif").has_value());
    EXPECT_EQ(testing::read_text(dir / "made.gif"), "GIF89a");
    // Had the write opened one of the links, this text would have been replaced.
    EXPECT_EQ(testing::read_text(dir / "victim"), "keep");

    const auto taken = publish_new_output(dir.path(), dir / "made.gif", "other", "backend.media.main.errorSavingGif");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(testing::english(taken.error().message()), "The destination file already exists. Choose another suffix.");
    // The refusal must come without truncating the file first, so the earlier content is read
    // back.
    EXPECT_EQ(testing::read_text(dir / "made.gif"), "GIF89a");

    // The folder given is a regular file, so creating anything inside it fails whatever rights the
    // user has. The text after the prefix is left open.
    const auto unwritable =
        publish_new_output(dir / "victim", dir / "victim" / "x.gif", "x", "backend.media.main.errorSavingGif");
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_TRUE(testing::english(unwritable.error().message()).starts_with("error saving GIF: "))
        << testing::english(unwritable.error().message());
}

}  // namespace
}  // namespace zelvo::apps::media
