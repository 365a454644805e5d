// The capability reports and the inspection commands: the report against its golden JSON, with
// and without FFmpeg, the inspection of picked files through the media state, and every
// command through the real zelvo-invoke.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "apps/media/capabilities.hpp"
#include "apps/media/inspection.hpp"
#include "core/json_write.hpp"
#include "media_fixtures.hpp"
#include "media_state_fixture.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;

// A text that does not parse is recorded as a failure without stopping the test, and a null value
// is returned, so the caller's comparison still runs and never touches an empty result.
json::Value golden_capabilities() {
    std::ifstream in(ZELVO_MEDIA_GOLDEN_DIR "/media_capabilities.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = json::parse(text);
    EXPECT_TRUE(document.has_value());
    return document ? document->value() : json::Value{};
}

// The library versions in the engine texts are those of this machine's packages.
json::Value without_versions(json::Value capabilities) {
    // Group 1 keeps the library name and only the digits and dots after it are replaced, so
    // "libwebp 1.2.3" becomes "libwebp X". The golden file has to hold that same "X" form. A text
    // naming neither library passes through unchanged.
    static const std::regex version(R"((libavcodec|libwebp) [0-9.]+)");
    // The rows are changed in place, but in the copy taken by value, so the caller's document
    // keeps its versions.
    for (auto& row : capabilities["matrix"])
        row["engine"] = std::regex_replace(row["engine"].get<std::string>(), version, "$1 X");
    return capabilities;
}

TEST(MediaCapabilities, MatchesItsGoldenReportWithAndWithoutFfmpeg) {
    const json::Value golden = golden_capabilities();
    // Each call loads the built-in model again and makes a fresh report from it, so both builds
    // below start from the same input.
    const auto model = [] { return background_model_report(load_builtin_bg_model()); };
    const json::Value with_ffmpeg = without_versions(json::to_value(build_media_capabilities(true, model())));
    EXPECT_EQ(with_ffmpeg, golden) << with_ffmpeg.dump(1);

    // The golden file describes a machine with FFmpeg. Without it only the list of audio formats
    // may shrink, to the three WAV kinds; a difference under another key fails the comparison.
    json::Value expected_without = golden;
    expected_without["audioFormats"] = json::Value::array({"wav_pcm16", "wav_pcm24", "wav_float32"});
    EXPECT_EQ(without_versions(json::to_value(build_media_capabilities(false, model()))), expected_without);

    // Every row offers on every machine what it writes.
    for (const auto& row : format_support_matrix()) EXPECT_EQ(row.baseline, row.write) << row.format;
    EXPECT_EQ(format_support_matrix().size(), 18U);
}

TEST(MediaCapabilities, AModelThatFailsItsCheckTurnsBackgroundRemovalOff) {
    // One byte changes and the length stays the same, while the pinned digest is still that of the
    // unaltered descriptor, so the load has to fail its check. This relies on the descriptor not
    // ending in a space already.
    std::string altered(builtin_bg_model_descriptor());
    altered.back() = ' ';
    const auto capabilities = json::to_value(
        build_media_capabilities(false, background_model_report(load_bg_model(altered, pinned_bg_model_digest()))));
    // The three fields move together: the flag is false, the model is null and the notice gives
    // the reason.
    EXPECT_EQ(capabilities["backgroundRemovalAvailable"], false);
    EXPECT_EQ(capabilities["backgroundRemovalModel"], nullptr);
    EXPECT_EQ(capabilities["backgroundRemovalNotice"], english_key("backend.media.capability.backgroundModelMissing"));
}

TEST(MediaCapabilities, TheVerifiedLimitationAddsTheMachineNoteAndTime) {
    VideoCapabilityReport probe;
    probe.machine_note = "Note of this machine.";
    probe.probed_at_utc = "2026-12-17T10:00:00Z";
    // A null probe means there is nothing verified to add, so the text is the scope sentence
    // alone. With a probe, the note and then the time in brackets follow it, each after one space.
    EXPECT_EQ(video_limitation_text(nullptr), english_key("backend.media.capability.videoScope"));
    EXPECT_EQ(video_limitation_text(&probe),
              english_key("backend.media.capability.videoScope") +
                  " Note of this machine. (verified on this machine at 2026-12-17T10:00:00Z)");
    // The answer must carry the same sentence that video_limitation_text gives for this probe. Its
    // four rows do not depend on codecs having been found: the probe here has only its note and
    // time filled in.
    const auto answer = json::to_value(build_video_capabilities(probe));
    EXPECT_EQ(answer["limitation"], video_limitation_text(&probe));
    ASSERT_EQ(answer["machineRows"].size(), 4U);
    EXPECT_EQ(answer["probe"]["machineNote"], "Note of this machine.");
}

// Joins the media state, as the base, with a folder for the files to pick. The base is built first
// and destroyed last, so the folder goes before the state does.
struct PickedMedia : TestMediaState {
    testing::TempDir files;
};

TEST(MediaInspectionCommands, InspectPickedFilesAllOrNothing) {
    PickedMedia media;
    const fs::path picture = media.files.path() / "picture.png";
    const fs::path clip = media.files.path() / "clip.mp4";
    testing::make_media({"-f", "lavfi", "-i", "color=c=blue:s=8x6", "-frames:v", "1", picture.string()});
    // One second of 64x48 video with no audio track; the checks on the missing audio fields at the
    // end of this test depend on that.
    testing::make_media(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-c:v", "libx264", clip.string()});
    // The copy must exist while the files are adopted and vanish before the inspection. Its token
    // then still resolves, and the failure belongs to that one file instead of the whole command.
    const fs::path gone = media.files.path() / "gone.png";
    fs::copy_file(picture, gone);
    const auto picked = media.state.adopt_picked_files({picture, gone, clip});
    ASSERT_TRUE(picked.has_value());
    fs::remove(gone);

    const auto report = inspect_selected_files(media.state, picked->tokens);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->revision, picked->revision);
    // Two files are read and one fails, which accounts for all three tokens. The entries keep the
    // order of the tokens, so index 1 is the removed file and index 2 the clip.
    EXPECT_EQ(report->readable_count, 2U);
    EXPECT_EQ(report->failed_count, 1U);
    ASSERT_EQ(report->files.size(), 3U);
    EXPECT_EQ(report->files[0].token, picked->tokens[0]);
    EXPECT_EQ(report->files[1].error, "Could not read this file: the file is no longer available.");
    // video_capability_report returns the same object on every call, so the time of the probe
    // inside this text matches the one the inspection used.
    const std::string verified = video_limitation_text(&video_capability_report());
    EXPECT_EQ(report->video_limitation, verified);
    EXPECT_EQ(report->files[2].probe->limitation, verified);

    // One token that does not resolve fails the whole command, reading nothing.
    std::vector<std::string> tokens = picked->tokens;
    // It has the shape of a token, sixty-four hex digits, but belongs to no picked file. The three
    // good tokens before it do not save the command.
    tokens.push_back(std::string(64, 'a'));
    const auto refused = inspect_selected_files(media.state, tokens);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, MediaError::Code::HandleRefused);

    // This call takes the path directly, with no token and no media state.
    const auto video = inspect_video_file(clip);
    ASSERT_TRUE(video.has_value());
    // H.264 codes in blocks of 16 pixels. The clip's 64 is four whole blocks, so no padding makes
    // the coded width differ from the requested one.
    EXPECT_EQ(video->coded_width, 64U);
    EXPECT_EQ(video->audio_codec, std::nullopt);
    EXPECT_EQ(video->audio_stream_index, std::nullopt);
    // Checks the order of the fields as well as their names: the container has to be written
    // first.
    EXPECT_EQ(json::to_value(*video).begin().key(), "container");
}

TEST(MediaInspectionCommands, AnswerThroughZelvoInvoke) {
    testing::TempDir data;
    const std::string unknown(64, 'a');
    // Line N is answered by answer N, so the indexes below follow this list; a line put in the
    // middle shifts them all. The locale comes first because the later error texts are compared in
    // English.
    const std::vector<std::string> lines = {
        R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
        R"({"cmd":"zelvo_media_inspect","args":{"request":{"tokens":[]}}})",
        R"({"cmd":"zelvo_media_inspect","args":{"request":[[]]}})",
        R"({"cmd":"zelvo_media_inspect","args":{"request":{"tokens":[], "extra":1}}})",
        R"({"cmd":"zelvo_media_inspect","args":{"request":{"tokens":[")" + unknown + R"("]}}})",
        R"({"cmd":"zelvo_media_inspect_video","args":{"request":{"token":")" + unknown + R"("}}})",
        R"({"cmd":"zelvo_media_capabilities","args":{"request":{}}})",
        R"({"cmd":"zelvo_media_capabilities","args":{"request":{"x":1}}})",
        R"({"cmd":"zelvo_media_video_capabilities","args":{"request":{}}})",
        R"({"cmd":"zelvo_media_video_capabilities","args":{"request":{}}})",
    };
    const auto answers = testing::invoke_lines(data.path(), lines);
    ASSERT_EQ(answers.size(), lines.size());
    // Answers 1 and 2 are equal because a request may also be an array of its fields in order:
    // [[]] means that tokens is the empty list. With no video among the files the limitation stays
    // null.
    const std::string empty_report =
        R"({"ok":{"revision":1,"files":[],"readableCount":0,"failedCount":0,"videoLimitation":null}})";
    EXPECT_EQ(answers[1], empty_report);
    EXPECT_EQ(answers[2], empty_report);
    EXPECT_EQ(answers[3], R"({"err":"invalid args `request` for command `zelvo_media_inspect`: unknown field `extra`, )"
                          R"(expected `tokens`"})");
    const auto parse = [](const std::string& line) { return json::parse(line).value().value(); };
    // Only the presence of a text is checked, and that both commands refuse an unknown token with
    // the same one.
    const std::string handle_error = parse(answers[4])["err"].get<std::string>();
    EXPECT_FALSE(handle_error.empty());
    EXPECT_EQ(parse(answers[5])["err"], handle_error);

    const json::Value capabilities = parse(answers[6])["ok"];
    EXPECT_EQ(without_versions(capabilities), golden_capabilities()) << "zelvo-invoke has the staged FFmpeg beside it";
    EXPECT_EQ(answers[7],
              R"({"err":"invalid args `request` for command `zelvo_media_capabilities`: unknown field `x`, )"
              R"(there are no fields"})");

    // Both requests reach one process, which probes the machine once, so even the time of the
    // probe is equal.
    const json::Value first = parse(answers[8])["ok"];
    const json::Value second = parse(answers[9])["ok"];
    EXPECT_EQ(first["probe"]["probedAtUtc"], second["probe"]["probedAtUtc"]);
    EXPECT_EQ(first, second);
    // The note and time differ between machines, so the expected sentence is put together from the
    // answer's own probe.
    EXPECT_EQ(first["limitation"].get<std::string>(), english_key("backend.media.capability.videoScope") + " " +
                                                          first["probe"]["machineNote"].get<std::string>() +
                                                          " (verified on this machine at " +
                                                          first["probe"]["probedAtUtc"].get<std::string>() + ")");
    EXPECT_EQ(first["machineRows"].size(), 4U);
}

}  // namespace
}  // namespace zelvo::apps::media
