// The FFmpeg runner: its check of the pinned files, its outcomes against a stand-in program
// built with the tests, and the real FFmpeg staged by the build on every argument list, with
// ffprobe reading the outputs back.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "apps/media/ffmpeg/ffmpeg_arguments.hpp"
#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "media_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using Kind = FfmpegOutcome::Kind;
namespace fs = std::filesystem;

// Hashes the whole file as binary and returns upper-case hex, the letter case the pins must have
// to match. A file that cannot be opened reads as zero bytes and still gives a digest, so callers
// must pass files that exist.
std::string digest_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ascii_uppercase(
        hex_lower(crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))));
}

// Lets line ends and invalid bytes such as \xFF reach the fake program as an ordinary printable
// argument.
std::string hex_of(std::string_view bytes) {
    return hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A folder holding the stand-in as "ffmpeg" and one library file, with their pins.
struct FakeInstallation {
    testing::TempDir dir;
    std::string program_digest;
    std::string library_digest;
    // Filled last in the constructor, from the digests of files already in place. The order of
    // entries matters, since the check reports the first one that fails.
    std::vector<FfmpegPin> pins;

    // The library is just the text "library": the check compares digests, so the file never has to
    // be loadable for locate() to succeed.
    FakeInstallation() {
        fs::copy_file(ZELVO_FAKE_FFMPEG_PATH, dir.path() / "ffmpeg");
        testing::write_text(dir.path() / "libavcodec.so.59", "library");
        program_digest = digest_of(dir.path() / "ffmpeg");
        library_digest = digest_of(dir.path() / "libavcodec.so.59");
        pins = {{"ffmpeg", program_digest}, {"libavcodec.so.59", library_digest}};
    }
    [[nodiscard]] FfmpegLocation locate() const { return locate_ffmpeg(dir.path(), pins); }
};

// The stop flag here is never raised, so tests that need a Stopped outcome call run_ffmpeg
// themselves.
FfmpegOutcome run(const FfmpegLocation& location, std::vector<std::string> arguments) {
    const std::atomic<bool> stop{false};
    return run_ffmpeg(location, arguments, stop);
}

// Each row changes the pins rather than the files, so one installation serves them all.
TEST(FfmpegLocation, RefusesMissingUnreadableAndAlteredFilesInPinOrder) {
    FakeInstallation fake;
    ASSERT_TRUE(fake.locate().has_value()) << fake.locate().error();

    // The same digest in the other letter case must be refused: pins are compared as exact text.
    const std::string lower_program = ascii_lowercase(fake.program_digest);
    struct Case {
        const char* what;
        std::vector<FfmpegPin> pins;
        std::string expected;
    };
    // In the "first failure wins" row ffmpeg passes, libswscale.so.6 is missing and ends the
    // check, so the wrong digest "Y" after it is not reported. The ffprobe row gets the sentence
    // about the program, not the one about a missing library file, although the folder does hold
    // an "ffmpeg".
    const std::vector<Case> cases = {
        {"a digest in lower case",
         {{"ffmpeg", lower_program}},
         "The FFmpeg file ffmpeg is not what Zelvo verified, so it was not used."},
        {"a library that differs",
         {{"ffmpeg", fake.program_digest}, {"libavcodec.so.59", fake.program_digest}},
         "The FFmpeg file libavcodec.so.59 is not what Zelvo verified, so it was not used."},
        {"a library that is missing",
         {{"ffmpeg", fake.program_digest}, {"libavutil.so.57", fake.library_digest}},
         "The libavutil.so.57 file from the FFmpeg included in Zelvo is missing; reinstall Zelvo."},
        {"the first failure wins",
         {{"ffmpeg", fake.program_digest}, {"libswscale.so.6", "X"}, {"libavcodec.so.59", "Y"}},
         "The libswscale.so.6 file from the FFmpeg included in Zelvo is missing; reinstall Zelvo."},
        {"no program",
         {{"ffprobe", fake.program_digest}},
         "The FFmpeg included in Zelvo was not found in this installation."},
    };
    for (const auto& c : cases) {
        const auto location = locate_ffmpeg(fake.dir.path(), c.pins);
        // Fatal on purpose: error() may be read only when no value is held.
        ASSERT_FALSE(location.has_value()) << c.what;
        EXPECT_EQ(location.error(), c.expected) << c.what;
        // A run with a failed location fails with the same text, starting nothing.
        EXPECT_EQ(run(location, {"sleep", "10000"}), (FfmpegOutcome{Kind::Failed, c.expected})) << c.what;
    }
    // A directory exists under the pinned name but has no bytes to hash, so existence alone must
    // not let it through.
    fs::create_directory(fake.dir.path() / "folder");
    EXPECT_FALSE(locate_ffmpeg(fake.dir.path(), std::vector<FfmpegPin>{{"folder", "X"}}).has_value());
}

TEST(FfmpegLocation, TheProcessLocationIsComputedOnceAndKept) {
    // A program without FFmpeg beside it keeps that failure once FFmpeg appears.
    testing::TempDir dir;
    // Copied alone into an empty folder, so nothing named ffmpeg lies beside the program when it
    // starts.
    fs::copy_file(ZELVO_FFMPEG_LOCATION_CHECK_PATH, dir.path() / "check");
    const auto result = testing::run_program({(dir.path() / "check").string(), ZELVO_STAGED_FFMPEG});
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string missing = "The FFmpeg included in Zelvo was not found in this installation.";
    // Two identical lines are expected, one per lookup. A second lookup that searched again would
    // print something else.
    EXPECT_EQ(result.standard_output, missing + "\n" + missing + "\n");

    // The test program has the build's FFmpeg beside it: one location for the process.
    const FfmpegLocation& first = ffmpeg_executable();
    ASSERT_TRUE(first.has_value()) << first.error();
    // Compares addresses, not contents: a second computation could give an equal value and would
    // go unnoticed otherwise.
    EXPECT_EQ(&first, &ffmpeg_executable());
    const std::atomic<bool> stop{false};
    // This overload takes no location and uses the one kept for the process.
    EXPECT_EQ(run_ffmpeg(std::vector<std::string>{"-version"}, stop), (FfmpegOutcome{Kind::Completed}));
}

// The exit code decides between Completed and Failed; the error output merely supplies the reason
// for a failure, so warnings with exit 0 still count as success.
TEST(FfmpegRunner, TurnsTheEndOfARunIntoItsOutcome) {
    FakeInstallation fake;
    const auto location = fake.locate();
    ASSERT_TRUE(location.has_value());
    const std::string refused = "FFmpeg refused the conversion: ";
    const std::string long_line(300, 'x');
    // With the two-byte é in front this makes 251 characters. A cut at 200 characters keeps é and
    // 199 letters, 201 bytes in all; a cut at 200 bytes would keep 198 letters.
    const std::string accented(250, 'a');  // counted in characters, not bytes
    struct Case {
        const char* what;
        std::string error_output;
        int exit_code;
        FfmpegOutcome expected;
    };
    // The reason is the last line with something other than white space. In the second row the
    // lines " " and "\t" are passed over, "\r\n" goes with the line end, and the spaces around
    // "second line" stay. Text that is not valid UTF-8, or has no such line, gives the sentence
    // without a reason.
    const std::vector<Case> cases = {
        {"exit 0 with error lines", "warning: something\n", 0, {Kind::Completed}},
        {"the last line with content, untrimmed",
         "first\n  second line  \r\n \n\t\r\n",
         1,
         {Kind::Failed, refused + "  second line  "}},
        {"a last line of 300 characters", "x\n" + long_line, 1, {Kind::Failed, refused + std::string(200, 'x')}},
        {"characters, not bytes",
         std::string("\xC3\xA9") + accented,
         1,
         {Kind::Failed, refused + "\xC3\xA9" + std::string(199, 'a')}},
        {"not UTF-8", "bad \xFF byte\n", 1, {Kind::Failed, "FFmpeg refused the conversion."}},
        {"only blank lines", "\n  \n\r\n", 2, {Kind::Failed, "FFmpeg refused the conversion."}},
        {"no output", "", 3, {Kind::Failed, "FFmpeg refused the conversion."}},
    };
    for (const auto& c : cases) {
        // The fake program's "write" takes the error output in hex and then the exit code to end
        // with.
        EXPECT_EQ(run(location, {"write", hex_of(c.error_output), std::to_string(c.exit_code)}), c.expected) << c.what;
    }
}

// Bounds the memory a noisy run can take while keeping the part that matters, since the reason for
// a refusal is taken from the last line.
TEST(FfmpegRunner, KeepsOnlyTheEndOfALongErrorOutputFromALineStart) {
    // A megabyte of numbered lines, read in pipe-sized pieces as the reader thread does.
    std::string written;
    for (int line = 0; written.size() < 1024 * 1024; ++line) written += "frame " + std::to_string(line) + " damaged\n";
    written += "last words";
    std::string kept;
    // Pieces of 4096 bytes end in the middle of lines, so joining them must not depend on a piece
    // holding whole lines. The last piece is simply shorter.
    for (std::size_t at = 0; at < written.size(); at += 4096)
        append_error_output(kept, std::string_view(written).substr(at, 4096));
    EXPECT_LE(kept.size(), max_ffmpeg_error_output);
    // Lines here reach about 20 bytes ("frame 52000 damaged" and its line end), so 64 leaves ample
    // room for the one that is cut.
    EXPECT_GT(kept.size(), max_ffmpeg_error_output - 64);  // one cut line at most is lost
    EXPECT_TRUE(kept.starts_with("frame ")) << kept.substr(0, 40);
    // A true suffix shows that no bytes were lost or reordered where pieces were joined or the
    // front was dropped.
    EXPECT_TRUE(written.ends_with(kept));
    // The last line counts even though no line end follows it.
    EXPECT_EQ(ffmpeg_refusal_text(kept), "FFmpeg refused the conversion: last words");

    // Without a line end in what is left, the last bytes themselves are kept.
    std::string unbroken;
    // Fills the buffer exactly to its limit. The next two bytes then push out two of the oldest,
    // leaving max_ffmpeg_error_output - 2 letters followed by "bc".
    append_error_output(unbroken, std::string(max_ffmpeg_error_output, 'a'));
    append_error_output(unbroken, "bc");
    EXPECT_EQ(unbroken, std::string(max_ffmpeg_error_output - 2, 'a') + "bc");
}

// The fake program reports its library path as error output and fails, so the path comes back
// inside the refusal text. Exact equality also rules out any other folder in that path.
TEST(FfmpegRunner, LoadsTheLibrariesOfItsOwnFolder) {
    FakeInstallation fake;
    const auto location = fake.locate();
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(run(location, {"library-path"}),
              (FfmpegOutcome{Kind::Failed, "FFmpeg refused the conversion: " + fake.dir.path().string()}));
}

TEST(FfmpegRunner, RunsTheProgramThatWasCheckedEvenWhenItIsSwappedAfterwards) {
    FakeInstallation fake;
    // Taken before the swap: the location has to lead to the checked program itself, not merely to
    // its name.
    const auto location = fake.locate();
    ASSERT_TRUE(location.has_value());
    // A program that would succeed takes the checked one's name.
    fs::remove(fake.dir.path() / "ffmpeg");
    // The old file was removed first, so this creates a new one; writing over it would have
    // altered the checked program's own contents. Because the script exits with 0, running it
    // would show as Completed, while "checked" with code 4 can come only from the original.
    testing::write_text(fake.dir.path() / "ffmpeg", "#!/bin/sh\nexit 0\n");
    // Executable, so that a run by name would really start it and give itself away instead of
    // failing for lack of permission.
    fs::permissions(fake.dir.path() / "ffmpeg", fs::perms::owner_all);
    EXPECT_EQ(run(location, {"write", hex_of("checked\n"), "4"}),
              (FfmpegOutcome{Kind::Failed, "FFmpeg refused the conversion: checked"}));
}

TEST(FfmpegRunner, AStopEndsTheRunWithinAPoll) {
    FakeInstallation fake;
    const auto location = fake.locate();
    ASSERT_TRUE(location.has_value());
    std::atomic<bool> stop{false};
    // The fake program creates this file once it is running. Without that signal the stop could
    // come before the start and this part would test the wrong case.
    const fs::path running = fake.dir.path() / "running";
    std::thread stopper([&] {
        // The stop comes while the program runs, once it has said so.
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(running); }));
        // Reached even if the wait above fails, because EXPECT does not return; the run then ends
        // early instead of sleeping its full 30 seconds.
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_ffmpeg(location, std::vector<std::string>{"sleep", "30000", running.string()}, stop);
    const auto took = std::chrono::steady_clock::now() - started;
    // The thread uses locals by reference and must be joined before they go; destroying a thread
    // that is still joinable ends the process.
    stopper.join();
    EXPECT_EQ(outcome, (FfmpegOutcome{Kind::Stopped}));
    EXPECT_EQ(ffmpeg_outcome_message(outcome), "Stopped on request. The original was not changed.");
    // The program would sleep 30 s: the stop is seen at a poll, whatever the machine's load.
    EXPECT_LT(took, std::chrono::seconds(5));
    // A stop raised before the start ends it at the first poll.
    EXPECT_EQ(run_ffmpeg(location, std::vector<std::string>{"sleep", "30000"}, stop), (FfmpegOutcome{Kind::Stopped}));
}

// ---- the real FFmpeg staged by the build ----

class StagedFfmpeg : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests below can use
    // location_ without checking it again.
    void SetUp() override {
        location_ = locate_ffmpeg(ZELVO_STAGED_FFMPEG, ffmpeg_file_pins());
        ASSERT_TRUE(location_.has_value()) << location_.error();
    }
    FfmpegOutcome run_list(const std::vector<std::string>& arguments) const { return run(location_, arguments); }
    // With csv=p=0 ffprobe prints bare values, one line per section, without section names.
    std::string probe(const fs::path& file, const std::string& entries) const {
        return testing::probe_media({"-show_entries", entries, "-of", "csv=p=0", file.string()});
    }
    testing::TempDir dir_;
    FfmpegLocation location_;
};

// The list is compared whole and in order, so an added, dropped or reordered pin fails as well as
// a changed one.
TEST_F(StagedFfmpeg, TheBuildPinnedTheProgramAndTheSevenLibrariesItLoads) {
    std::vector<std::string> names;
    for (const auto& pin : ffmpeg_file_pins()) {
        names.emplace_back(pin.name);
        // Hashed afresh from the staged files, so pins left over from another FFmpeg build are
        // noticed.
        EXPECT_EQ(pin.digest, digest_of(fs::path(ZELVO_STAGED_FFMPEG) / pin.name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ffmpeg", "libavcodec.so.59", "libavdevice.so.59", "libavfilter.so.8",
                                               "libavformat.so.59", "libavutil.so.57", "libswresample.so.4",
                                               "libswscale.so.6"}));
}

TEST_F(StagedFfmpeg, AudioListsProduceTheirFormatsAndReadBack) {
    // A path with a space and non-ASCII letters reaches FFmpeg as one argument.
    const fs::path source = dir_.path() / "som intermédio.wav";
    testing::make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", source.string()});
    struct Case {
        AudioOutputFormat format;
        std::string codec_and_format;
    };
    // The stream line comes first and the format line second. Opus is carried in Ogg, and the M4A
    // format name is quoted because it contains commas itself.
    const std::vector<Case> cases = {
        {AudioOutputFormat::Mp3, "mp3\nmp3"},
        {AudioOutputFormat::Flac, "flac\nflac"},
        {AudioOutputFormat::Opus, "opus\nogg"},
        {AudioOutputFormat::M4aAac, "aac\n\"mov,mp4,m4a,3gp,3g2,mj2\""},
    };
    for (const auto& c : cases) {
        // The .tmp ending tells FFmpeg nothing about the container, so the argument list has to
        // name the format itself.
        const fs::path output = dir_.path() / (".zelvo-plan-" + std::to_string(static_cast<int>(c.format)) + ".tmp");
        const auto arguments = audio_output_arguments(c.format, source, output);
        ASSERT_TRUE(arguments.has_value());
        EXPECT_EQ(run_list(*arguments), (FfmpegOutcome{Kind::Completed}));
        EXPECT_EQ(probe(output, "stream=codec_name:format=format_name"), c.codec_and_format + "\n");
        // Reading the finished file back must succeed too; exit 0 from the encoder alone does not
        // show that the output decodes.
        EXPECT_EQ(run_list(audio_read_back_arguments(output)), (FfmpegOutcome{Kind::Completed}));
    }
    const std::atomic<bool> stop{false};
    // The WAV formats have no argument list at all, and asking the encoder for one is an error.
    // Neither path may leave x.tmp behind, which is checked after the loop.
    for (const auto wav : {AudioOutputFormat::WavPcm16, AudioOutputFormat::WavPcm24, AudioOutputFormat::WavFloat32}) {
        EXPECT_FALSE(audio_output_arguments(wav, source, dir_.path() / "x.tmp").has_value());
        EXPECT_EQ(encode_audio_with_ffmpeg(source, wav, dir_.path() / "x.tmp", stop),
                  std::unexpected(std::string("This format does not require FFmpeg.")));
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "x.tmp"));
}

TEST_F(StagedFfmpeg, ConversionListsKeepTheStreamsTheyPromise) {
    const fs::path with_sound = dir_.path() / "with sound.mp4";
    testing::make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                         "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                         with_sound.string()});
    const fs::path silent = dir_.path() / "silent.mkv";
    // Two video streams and no sound.
    testing::make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                         "testsrc2=size=160x120:rate=10:duration=1", "-map", "0", "-map", "1", "-c:v", "libx264",
                         "-pix_fmt", "yuv420p", silent.string()});
    struct Case {
        ConvertTarget target;
        const fs::path* source;
        std::string streams;  // codec_type,codec_name per stream
    };
    // Each line reads codec name, then type. WebM re-encodes and takes one video stream even from
    // the source with two, and a source without sound must not fail for lack of it. Mkv keeps
    // every stream with its codec, so both h264 streams of the silent file appear.
    const std::vector<Case> cases = {
        {ConvertTarget::WebmVp9, &with_sound, "vp9,video\nopus,audio\n"},
        {ConvertTarget::WebmAv1, &with_sound, "av1,video\nopus,audio\n"},
        {ConvertTarget::Mkv, &with_sound, "h264,video\naac,audio\n"},
        {ConvertTarget::WebmVp9, &silent, "vp9,video\n"},
        {ConvertTarget::Mkv, &silent, "h264,video\nh264,video\n"},
    };
    // Gives each output its own name and marks the failing row in the messages.
    int n = 0;
    for (const auto& c : cases) {
        const fs::path output = dir_.path() / (".zelvo-plan-" + std::to_string(++n) + ".tmp");
        EXPECT_EQ(run_list(video_conversion_arguments(c.target, *c.source, output)), (FfmpegOutcome{Kind::Completed}))
            << n;
        EXPECT_EQ(probe(output, "stream=codec_name,codec_type"), c.streams) << n;
        EXPECT_EQ(run_list(video_read_back_arguments(output)), (FfmpegOutcome{Kind::Completed})) << n;
    }
    // A source that is not media fails with FFmpeg's own last line.
    testing::write_text(dir_.path() / "text.mp4", "not a video");
    const auto refused =
        run_list(video_conversion_arguments(ConvertTarget::Mkv, dir_.path() / "text.mp4", dir_.path() / "o.tmp"));
    // Only the prefix is compared below, because the words after it are FFmpeg's own.
    EXPECT_EQ(refused.kind, Kind::Failed);
    EXPECT_TRUE(refused.text.starts_with("FFmpeg refused the conversion: ")) << refused.text;
}

}  // namespace
}  // namespace zelvo::apps::media
