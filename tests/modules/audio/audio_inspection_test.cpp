// Audio files inspected from their headers, against ffprobe as the oracle for fixtures that
// ffmpeg makes at test time; the refusals, the harmless handling of FIFOs and devices, and the
// start-up self-test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "services/audio_inspection/audio_inspection.hpp"
#include "support/english_messages.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio {
namespace {

using Json = nlohmann::json;
using zelvo::testing::english_key;

// Two seconds of a tone in `path`, made by ffmpeg with the given output options.
void make_fixture(const std::filesystem::path& path, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error",
                                  "-f",     "lavfi",    "-i",        "sine=frequency=440:duration=2:sample_rate=44100"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path.string());
    const auto made = zelvo::testing::run_program(argv);
    ASSERT_EQ(made.exit_code, 0) << made.standard_error;
}

Json ffprobe(const std::filesystem::path& path) {
    const auto probed = zelvo::testing::run_program(
        {"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format", path.string()});
    EXPECT_EQ(probed.exit_code, 0) << probed.standard_error;
    return Json::parse(probed.standard_output);
}

struct FormatCase {
    std::string file;
    std::vector<std::string> options;
    std::string format_name;
    std::string codec_name;
    bool pcm = false;
};

TEST(AudioInspection, AgreesWithFfprobeOnEveryContainer) {
    const FormatCase cases[] = {
        {"tone.wav", {"-ac", "2"}, "wav", "pcm_s16le", true},
        {"tone.flac", {}, "flac", "flac"},
        {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "mp3", "mp3"},
        {"tone.ogg", {"-c:a", "libvorbis"}, "ogg", "vorbis"},
        {"tone.m4a", {"-c:a", "aac"}, "isomp4", "aac"},
        {"tone.aac", {"-c:a", "aac", "-f", "adts"}, "aac", "aac"},
        {"tone.aiff", {}, "aiff", "pcm_s16be", true},
        {"tone.caf", {"-c:a", "pcm_s24le"}, "caf", "pcm_s24le", true},
    };
    zelvo::testing::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = folder / c.file;
        make_fixture(path, c.options);
        const Json oracle = ffprobe(path)["streams"][0];
        const auto inspected = audio_inspection::inspect_audio_file(path);
        ASSERT_TRUE(inspected.has_value()) << inspected.error();
        EXPECT_EQ(inspected->formatNames, std::vector<std::string>{c.format_name});
        EXPECT_EQ(inspected->fileSizeBytes, std::filesystem::file_size(path));
        EXPECT_EQ(inspected->videoStreamCount, 0u);
        ASSERT_EQ(inspected->audioStreams.size(), 1u);
        const audio_inspection::AudioStreamInfo& stream = inspected->audioStreams[0];
        EXPECT_EQ(stream.codecName, c.codec_name);
        EXPECT_EQ(stream.codecName, oracle["codec_name"].get<std::string>());
        EXPECT_EQ(stream.sampleRateHz, std::stoul(oracle["sample_rate"].get<std::string>()));
        EXPECT_EQ(stream.channels, oracle["channels"].get<unsigned>());
        EXPECT_EQ(stream.channelLayout, oracle["channels"].get<unsigned>() == 2 ? "stereo" : "mono");
        EXPECT_FALSE(stream.codecLongName.has_value());
        if (c.pcm) {
            EXPECT_EQ(stream.bitrateBps, std::stoull(oracle["bit_rate"].get<std::string>()));
        } else {
            EXPECT_FALSE(stream.bitrateBps.has_value());
        }
        if (inspected->durationMs) {  // ADTS declares no length: nothing is guessed from the bitrate
            EXPECT_NEAR(double(*inspected->durationMs), std::stod(oracle.value("duration", "2")) * 1000, 60);
            EXPECT_EQ(inspected->overallBitrateBps, inspected->fileSizeBytes * 8000 / *inspected->durationMs);
        }
    }
}

TEST(AudioInspection, TheSelfTestFixtureReadsBackExactly) {
    zelvo::testing::TempDir folder;
    // The self-test's file: one second of 16-bit mono silence at 8 kHz, a bare 44-byte header.
    const auto path = folder / "fixture.wav";
    make_fixture(
        path, {"-ar", "8000", "-ac", "1", "-af", "volume=0", "-t", "1", "-fflags", "+bitexact", "-map_metadata", "-1"});
    ASSERT_EQ(std::filesystem::file_size(path), 16044u);
    const auto inspected = audio_inspection::inspect_audio_file(path);
    ASSERT_TRUE(inspected.has_value()) << inspected.error();
    const Json written = json::to_value(*inspected);
    EXPECT_EQ(written["fileSizeBytes"], 16044);
    EXPECT_EQ(written["durationMs"], 1000);
    EXPECT_EQ(written["overallBitrateBps"], 128352);
    EXPECT_EQ(written["formatLongName"], "WAV / RIFF audio");
    EXPECT_EQ(written["subtitleStreamCount"], 0);
    const Json expected_stream = {{"index", 0},
                                  {"codecName", "pcm_s16le"},
                                  {"codecLongName", nullptr},
                                  {"sampleFormat", "s16"},
                                  {"sampleRateHz", 8000},
                                  {"channels", 1},
                                  {"channelLayout", "mono"},
                                  {"durationMs", 1000},
                                  {"bitrateBps", 128000},
                                  {"tags", Json::object()}};
    EXPECT_EQ(written["audioStreams"][0].dump(), expected_stream.dump());
}

TEST(AudioInspection, RefusesWhatItCannotRead) {
    zelvo::testing::TempDir folder;
    std::ofstream(folder / "empty.wav").close();
    std::ofstream(folder / "text.wav") << "this is not a sound file, only some words in a text";
    std::ofstream(folder / "huge.wav").close();
    ASSERT_EQ(::truncate((folder / "huge.wav").c_str(), 2147483649), 0);  // sparse
    std::ofstream(folder / "limit.wav").close();
    ASSERT_EQ(::truncate((folder / "limit.wav").c_str(), 2147483648), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.wav");

    const std::string unsupported = english_key("backend.audioMediaProbe.unsupportedOrInvalidMedia", {{"error", ""}});
    const struct {
        std::filesystem::path path;
        std::string text;  // the error starts with it
    } cases[] = {
        {"song.wav", "the file path must be absolute"},
        {folder / "missing.wav", "file unavailable: No such file or directory"},
        {folder / "empty.wav", "the file is empty"},
        {folder / "huge.wav", "the file exceeds the inspection limit"},
        {folder / "limit.wav", unsupported},  // exactly 2 GiB passes the size check
        {folder / "text.wav", unsupported},
        {folder / "pipe.wav", "file unavailable: "},
        {folder / "folder.wav", "file unavailable: "},
        {"/dev/zero", "file unavailable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto inspected = std::async(std::launch::async, [&] { return audio_inspection::inspect_audio_file(c.path); });
        ASSERT_EQ(inspected.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the inspection hangs";
        const auto result = inspected.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().substr(0, c.text.size()), c.text) << result.error();
    }
}

TEST(AudioInspection, NamesTheContainerByTheExtension) {
    zelvo::testing::TempDir folder;
    make_fixture(folder / "source.wav", {});
    const struct {
        std::string name;
        std::string short_name;
        std::string long_name;
    } cases[] = {
        {"song.MP3", "mp3", "MP3 (MPEG audio layer 3)"},
        {"song", "desconhecido", "Audio container"},
        {"song.Wave", "wav", "WAV / RIFF audio"},
        {"song.aifc", "aiff", "AIFF audio"},
        {"song.opus", "ogg", "Ogg contentor"},
        {"song.m4b", "isomp4", "ISO MP4/M4A contentor"},
        {"song.adts", "aac", "AAC (ADTS)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(folder / "source.wav", folder / c.name);
        const auto inspected = audio_inspection::inspect_audio_file(folder / c.name);
        ASSERT_TRUE(inspected.has_value()) << inspected.error();
        EXPECT_EQ(inspected->formatNames, std::vector<std::string>{c.short_name});
        EXPECT_EQ(inspected->formatLongName, c.long_name);
        EXPECT_EQ(inspected->audioStreams.at(0).codecName, "pcm_s16le");
    }
}

TEST(AudioInspection, MapsTagsAndCountsOtherTracks) {
    zelvo::testing::TempDir folder;
    const auto path = folder / "tagged.mp3";
    make_fixture(path, {"-metadata", "title=Tone", "-metadata", "artist=Zelvo", "-metadata", "copyright=none",
                        "-metadata", "MyKey=Value"});
    const auto inspected = audio_inspection::inspect_audio_file(path);
    ASSERT_TRUE(inspected.has_value()) << inspected.error();
    EXPECT_EQ(inspected->tags.at("title"), "Tone");
    EXPECT_EQ(inspected->tags.at("artist"), "Zelvo");
    EXPECT_EQ(inspected->tags.at("other"), "none");
    EXPECT_EQ(inspected->tags.at("mykey"), "Value");

    // A video track beside the sound is counted, not listed.
    const auto movie = folder / "movie.mp4";
    const auto made = zelvo::testing::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                   "testsrc=duration=1:size=64x64:rate=5", "-f", "lavfi", "-i",
                                                   "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", movie.string()});
    ASSERT_EQ(made.exit_code, 0) << made.standard_error;
    const auto with_video = audio_inspection::inspect_audio_file(movie);
    ASSERT_TRUE(with_video.has_value()) << with_video.error();
    EXPECT_EQ(with_video->videoStreamCount, 1u);
    ASSERT_EQ(with_video->audioStreams.size(), 1u);
    EXPECT_EQ(with_video->audioStreams[0].index, 1u);

    // Only a video track: nothing to read.
    const auto silent_movie = folder / "silent.mp4";
    const auto made_silent =
        zelvo::testing::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=duration=1:size=64x64:rate=5", "-c:v", "mpeg4", silent_movie.string()});
    ASSERT_EQ(made_silent.exit_code, 0) << made_silent.standard_error;
    const auto refused = audio_inspection::inspect_audio_file(silent_movie);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "no readable audio track was found");
}

TEST(AudioInspection, TheDecoderStatusNamesNoProgram) {
    const Json status = json::to_value(audio_inspection::in_process_decoder_status());
    EXPECT_EQ(status.dump(), Json({{"available", true},
                                   {"source", "zelvo-in-process"},
                                   {"binaryPath", nullptr},
                                   {"version", "0.4.0"},
                                   {"releaseEligible", true},
                                   {"detail", "Read by Zelvo itself, with no external programs."}})
                                 .dump());
}

TEST(AudioSelfTest, PassesAndLeavesNothingBehind) {
    zelvo::testing::TempDir folder;
    const auto passed = audio_inspection::audio_file_self_test_in(folder.path());
    EXPECT_TRUE(passed.has_value()) << passed.error();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(audio_inspection::audio_file_self_test_in(folder / "missing").has_value());
}

TEST(AudioSelfTest, TheSwitchAnswersWithItsExitCode) {
    zelvo::testing::TempDir folder;
    const auto passed = zelvo::testing::run_program({ZELVO_PATH, "--self-test-audio-file-runtime"}, std::nullopt,
                                                    {{"TMPDIR", folder.path().string()}});
    EXPECT_EQ(passed.exit_code, 0) << passed.standard_error;
    EXPECT_EQ(passed.standard_output, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    const auto failed = zelvo::testing::run_program({ZELVO_PATH, "--self-test-audio-file-runtime"}, std::nullopt,
                                                    {{"TMPDIR", (folder / "missing").string()}});
    EXPECT_EQ(failed.exit_code, 1);
}

}  // namespace
}  // namespace zelvo::audio
