// Video jobs from pick to verified copies through the real zelvo-invoke: the dialogs are
// answered from its input, every kind is planned and run, and ffprobe reads what came out.
#include <functional>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "media_fixtures.hpp"
#include "media_hub.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A hub with two one-second clips, a sound and a text file picked, and an output folder chosen.
struct VideoJobs : MediaHub {
    // The base is built before this body runs, so its picked folder is already there to write
    // into. Each test makes its own hub, so batches and outputs of one test do not reach another.
    VideoJobs() {
        // Ten frames with a key frame every five puts key frames at 0 and 500 ms. The expected
        // numbers below rest on this: a cut from 500 to 1000 ms holds 5 packets, a join of both
        // clips 20, one frame in every 5 gives 2 images, and 600 to 900 ms holds no key frame.
        // Changing the clip means reworking them.
        const testing::ClipSpec clip{.seconds = 1,
                                     .size = "160x90",
                                     .rate = "10",
                                     .key_interval = 5,
                                     .b_frames = 0,
                                     .sound = testing::ClipSound::Aac};
        // The position in this list is how the tests name a file: {0, 1} is the two clips and
        // tokens.at(2) the sound. Add new files at the end, since inserting one shifts every later
        // position.
        const std::vector<fs::path> files{
            testing::make_clip(picked.path() / "a.mp4", clip), testing::make_clip(picked.path() / "b.mp4", clip),
            testing::make_sound(picked.path() / "tone.wav", 1, 44'100, 2), picked.path() / "notes.txt"};
        // The list above holds only a path for the text file, while the other three are made as
        // the list is built. It has to be written before the pick.
        testing::write_text(files.back(), "not a video");
        pick_files(files);  // tokens: a.mp4, b.mp4, tone.wav, notes.txt
    }
};

// Adds the settings that the precise cut, resize and rotation requests carry beside their own
// fields. The argument is taken by value, so the caller's object stays as it was; a key already
// present under one of these names is overwritten. The null size limit means that no limit is
// asked for.
Json reencode(Json operation) {
    operation.update({{"profile", "enviar"}, {"hardware", false}, {"size_limit_bytes", nullptr}});
    return operation;
}

// The value comes back as text, so numbers are compared as strings, such as "160" for a width.
std::string entry(const fs::path& file, const std::string& stream, const std::string& name) {
    return testing::ffprobe_stream_entry(file, stream, name);
}

// Runs every case through one hub and one output folder. The suffixes must therefore differ
// between cases: a destination that already exists makes its item skipped instead of done.
TEST(VideoJobs, EveryKindRunsFromPlanToVerifiedCopies) {
    VideoJobs jobs;
    const fs::path& out = jobs.out;
    // The files column holds positions in the picked list. The first output also supplies the
    // suffix sent with the plan. The previews are counted apart from the outputs because they can
    // differ: a join previews both sources but writes one file. The check is a function so that it
    // reads the copies only after the run has made them.
    const struct {
        const char* name;
        Json operation;
        std::vector<std::size_t> files;
        std::vector<std::string> outputs;
        std::size_t previews;
        std::function<void()> check;
    } cases[] = {
        {"cut",
         {{"kind", "cut"}, {"from_ms", 500}, {"to_ms", 1000}},
         {0},
         {"a-cut.mp4"},
         1,
         [&] { EXPECT_EQ(testing::ffprobe_packet_count(out / "a-cut.mp4", "v:0"), 5u); }},
        {"one frame",
         {{"kind", "extractFrame"}, {"at_ms", 200}, {"format", "png"}},
         {0},
         {"a-frame.png"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-frame.png", "v:0", "width"), "160"); }},
        {"frames",
         {{"kind", "extractFrames"}, {"every_n", 5}, {"format", "jpeg"}},
         {0},
         {"a-frames-fotograma-001.jpg", "a-frames-fotograma-002.jpg"},
         2,
         [&] { EXPECT_EQ(entry(out / "a-frames-fotograma-002.jpg", "v:0", "codec_name"), "mjpeg"); }},
        {"GIF",
         {{"kind", "segmentGif"}, {"from_ms", 0}, {"to_ms", 500}, {"fps", 4}},
         {0},
         {"a-gif.gif"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-gif.gif", "v:0", "codec_name"), "gif"); }},
        {"track removal",
         {{"kind", "removeTrack"}, {"index", 1}},
         {0},
         {"a-silent.mp4"},
         1,
         [&] { EXPECT_EQ(testing::ffprobe_stream_count(out / "a-silent.mp4"), 1u); }},
        {"precise cut",
         reencode({{"kind", "preciseCut"}, {"from_ms", 200}, {"to_ms", 700}}),
         {0},
         {"a-precise.mp4"},
         1,
         [&] { EXPECT_NEAR(testing::ffprobe_number(out / "a-precise.mp4", "v:0", "duration"), 0.5, 0.15); }},
        {"resize",
         reencode({{"kind", "resize"}, {"longest_edge", 80}}),
         {0},
         {"a-small.mp4"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-small.mp4", "v:0", "width"), "80"); }},
        {"rotation",
         reencode({{"kind", "rotate"}, {"quarter_turns", 1}}),
         {0},
         {"a-turned.mp4"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-turned.mp4", "v:0", "width"), "90"); }},
        {"sound as WAV",
         {{"kind", "extractAudio"}, {"index", 1}, {"format", "wav"}},
         {0},
         {"a-sound.wav"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-sound.wav", "a:0", "codec_name"), "pcm_s16le"); }},
        {"sound copied",
         {{"kind", "extractAudio"}, {"index", 1}, {"format", "copy"}},
         {0},
         {"a-aac.m4a"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-aac.m4a", "a:0", "codec_name"), "aac"); }},
        {"sound replaced",
         {{"kind", "replaceTrack"}, {"index", 1}, {"audio_token", jobs.tokens.at(2)}},
         {0},
         {"a-dubbed.mp4"},
         1,
         [&] { EXPECT_NEAR(testing::ffprobe_number(out / "a-dubbed.mp4", "a:0", "duration"), 1.0, 0.1); }},
        {"join",
         {{"kind", "concat"}},
         {0, 1},
         {"a-joined.mp4"},
         2,
         [&] { EXPECT_EQ(testing::ffprobe_packet_count(out / "a-joined.mp4", "v:0"), 20u); }},
        {"conversion",
         {{"kind", "convert"}, {"target", "mkv"}},
         {0},
         {"a-copy.mkv"},
         1,
         [&] { EXPECT_EQ(entry(out / "a-copy.mkv", "v:0", "codec_name"), "h264"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each output is named "a" with the suffix of its case.
        const std::string suffix = c.outputs.front().substr(1, c.outputs.front().find_first_of(".") - 1);
        // For "a-cut.mp4" the suffix is "-cut", and with no "-fotograma" in it the whole text is
        // kept. For "a-frames-fotograma-001.jpg" it is first "-frames-fotograma-001" and then cut
        // to "-frames", because the job itself adds the numbered part for each image.
        const Json planned = jobs.plan(c.operation, suffix.substr(0, suffix.find("-fotograma")), c.files);
        ASSERT_TRUE(planned.contains("ok")) << planned;
        const Json& answer = planned.at("ok");
        EXPECT_EQ(answer.at("batch").at("state"), "prepared");
        EXPECT_EQ(answer.at("batch").at("kind"), "video_transform");
        ASSERT_EQ(answer.at("previews").size(), c.previews) << answer;
        // A blocked item would only be skipped by the run, so a block is caught here, where its
        // reason can be printed.
        for (const Json& item : answer.at("plan").at("items")) EXPECT_TRUE(item.at("blockedReason").is_null()) << item;

        const Json ran = jobs.run(answer, c.operation, c.files);
        ASSERT_TRUE(ran.contains("ok")) << ran;
        const Json& report = ran.at("ok").at("report");
        for (const Json& item : report.at("items")) EXPECT_EQ(item.at("outcome"), "done") << item;
        // This count also catches an empty report, which the loop above would pass without
        // checking anything.
        EXPECT_EQ(ran.at("ok").at("details").size(), c.outputs.size());
        for (const auto& output : c.outputs) EXPECT_TRUE(fs::exists(out / output)) << output;
        c.check();
    }
    // Nothing stays in the staging folder.
    EXPECT_TRUE(fs::is_empty(jobs.data.path() / "apps" / "media" / "staging"));
}

TEST(VideoJobs, PreviewsSayWhatEachItemWillDo) {
    VideoJobs jobs;
    // A cut planned over a clip, a sound and a text file: only the clip is a video.
    const Json cut = jobs.plan({{"kind", "cut"}, {"from_ms", 500}, {"to_ms", 1000}}, "-cut", {0, 2, 3}).at("ok");
    const Json& items = cut.at("plan").at("items");
    // Refused files keep their place in the plan, so all three are listed, while only the clip
    // gets a preview.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].at("blockedReason").is_null());
    EXPECT_EQ(items[1].at("blockedReason"), "This file is not a video.");
    EXPECT_FALSE(items[2].at("blockedReason").is_null());
    ASSERT_EQ(cut.at("previews").size(), 1u);
    const Json& line = cut.at("previews")[0];
    EXPECT_EQ(line.at("itemId"), 1);
    EXPECT_EQ(line.at("kind").at("kind"), "streamCopy");
    // The requested start falls exactly on the key frame at 500 ms, so the copy starts where it
    // was asked to.
    EXPECT_EQ(line.at("kind").at("actual_start_ms"), 500);
    EXPECT_FALSE(line.at("estimateNote").is_null());

    // Without a key frame inside the interval the line stays and the item is blocked with it.
    const Json no_key = jobs.plan({{"kind", "cut"}, {"from_ms", 600}, {"to_ms", 900}}, "-k").at("ok");
    EXPECT_TRUE(no_key.at("previews")[0].at("kind").is_null());
    EXPECT_EQ(no_key.at("plan").at("items")[0].at("blockedReason"), no_key.at("previews")[0].at("line"));
    // A plan whose only item is blocked can still be run: the answer is "ok" and the item is
    // reported as skipped.
    const Json skipped = jobs.run(no_key, {{"kind", "cut"}, {"from_ms", 600}, {"to_ms", 900}}).at("ok");
    EXPECT_EQ(skipped.at("report").at("items")[0].at("outcome"), "skipped");

    // A track that is neither the sound's nor the picture's refuses that file only.
    const Json track = jobs.plan({{"kind", "removeTrack"}, {"index", 5}}, "-t").at("ok");
    // The clip has only tracks 0 and 1. The plan itself succeeds and the refusal sits on the item.
    EXPECT_EQ(track.at("plan").at("items")[0].at("blockedReason"), "Track number 5 does not exist in this file.");

    const Json resize = jobs.plan(reencode({{"kind", "resize"}, {"longest_edge", 80}}), "-r").at("ok");
    EXPECT_NE(resize.at("previews")[0].at("line").get<std::string>().find("the real size is only known at the end."),
              std::string::npos);
    EXPECT_FALSE(resize.at("previews")[0].at("estimateNote").is_null());

    const Json gif = jobs.plan({{"kind", "segmentGif"}, {"from_ms", 0}, {"to_ms", 500}, {"fps", 4}}, "-g").at("ok");
    // Half a second at 4 images a second gives the 2 images named here.
    EXPECT_EQ(gif.at("previews")[0].at("line"),
              "GIF segment from 00:00 to 00:00.5: 2 images at 4/s, looping. Final GIF dimensions are confirmed after "
              "running.");

    const Json replace =
        jobs.plan({{"kind", "replaceTrack"}, {"index", 1}, {"audio_token", jobs.tokens.at(2)}}, "-d").at("ok");
    EXPECT_EQ(
        replace.at("previews")[0].at("line"),
        "Replace audio track 1 with the sound from «tone.wav» (1000 ms, encoded in AAC) for a new copy. The image "
        "is transferred without re-encoding.");

    const Json join = jobs.plan({{"kind", "concat"}}, "-j", {0, 1}).at("ok");
    ASSERT_EQ(join.at("previews").size(), 2u);
    EXPECT_EQ(join.at("previews")[0].at("line"),
              "Joining 2 videos by copy: all compatible (2 of 2). The order follows the list.");
    EXPECT_EQ(join.at("previews")[1].at("line"), "«b.mp4»: compatible with «a.mp4» for copy joining.");
    // Both sources feed one output, so the plan has a single item despite its two previews.
    EXPECT_EQ(join.at("plan").at("items").size(), 1u);
}

// The operation sent with the run is the one that runs, but only when it is of the planned kind.
TEST(VideoJobs, ARunTakesTheOperationSentWhenItIsOfThePlannedKind) {
    // The order of the three runs matters: the refused one must leave the batch prepared so that
    // the second can use it, and the last needs it finished.
    VideoJobs jobs;
    const Json frame = {{"kind", "extractFrame"}, {"at_ms", 200}, {"format", "png"}};
    const Json planned = jobs.plan(frame, "-f").at("ok");
    EXPECT_EQ(
        jobs.run(planned, {{"kind", "segmentGif"}, {"from_ms", 0}, {"to_ms", 500}, {"fps", 4}}),
        Json({{"err", "It is not possible to do this: the files have changed since the preview. Prepare again."}}));
    EXPECT_EQ(jobs.ask(VideoJobs::command("zelvo_media_list_batches", Json::object())).at("ok")[0].at("state"),
              "prepared");

    // Only the moment changes, so the kind still matches the plan. The sentence below must then
    // say 00:00.7, not the planned 00:00.2.
    Json later = frame;
    later["at_ms"] = 700;
    const Json ran = jobs.run(planned, later).at("ok");
    EXPECT_EQ(ran.at("report").at("items")[0].at("outcome"), "done");
    EXPECT_EQ(ran.at("details")[0].at("sentence"), "Frame extracted at 00:00.7, 160×90.");
    // A braced list of two numbers builds a JSON array, here width then height.
    EXPECT_EQ(ran.at("details")[0].at("dimensions"), Json({160, 90}));
    EXPECT_EQ(jobs.run(planned, later), Json({{"err", "This job has already finished."}}));
}

}  // namespace
}  // namespace zelvo::apps::media
