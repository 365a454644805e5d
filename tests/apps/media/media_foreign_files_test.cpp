// Videos and sounds as other programs write them (a phone's upright clip, Matroska with
// subtitles, QuickTime with ProRes and PCM, Vorbis sound), inspected, cut and copied through the
// real zelvo-invoke, with ffprobe's reading of the sources and the copies as the oracle.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "media_fixtures.hpp"
#include "media_hub.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// ffprobe's JSON answer for the file's streams with these entries.
Json probed_streams(const fs::path& file, const std::string& entries) {
    return Json::parse(testing::probe_media({"-show_entries", "stream=" + entries, "-of", "json", file.string()}))
        .at("streams");
}

// Each stream's codec and tag ("h264/avc1"), in stream order.
std::vector<std::string> codecs_of(const fs::path& file) {
    std::vector<std::string> codecs;
    for (const Json& stream : probed_streams(file, "codec_name,codec_tag_string"))
        codecs.push_back(stream.at("codec_name").get<std::string>() + "/" +
                         stream.at("codec_tag_string").get<std::string>());
    return codecs;
}

// The first video stream's side data as ffprobe reads it.
Json video_side_data(const fs::path& file) {
    return Json::parse(testing::probe_media(
                           {"-select_streams", "v:0", "-show_entries", "stream_side_data", "-of", "json", file.string()}))
        .at("streams")
        .at(0)
        .value("side_data_list", Json::array());
}

// Plans one operation on the hub's first file and runs it: the run's answer.
Json plan_and_run(MediaHub& hub, const Json& operation, const std::string& suffix, const std::string& output) {
    const Json planned = hub.plan(operation, suffix);
    EXPECT_TRUE(planned.contains("ok")) << planned;
    if (!planned.contains("ok")) return planned;
    const Json& item = planned.at("ok").at("plan").at("items").at(0);
    EXPECT_TRUE(item.at("blockedReason").is_null()) << item;
    EXPECT_EQ(item.at("destinationLabel"), output);
    const Json ran = hub.run(planned.at("ok"), operation);
    EXPECT_TRUE(ran.contains("ok")) << ran;
    if (ran.contains("ok")) EXPECT_EQ(ran.at("ok").at("report").at("items").at(0).at("outcome"), "done") << ran;
    return ran;
}

TEST(ForeignVideos, APhonesUprightClipIsShownUprightAndItsLosslessCutKeepsTheDisplayMatrix) {
    MediaHub hub;
    const fs::path plain = testing::make_clip(hub.picked.path() / "plain.mp4",
                                              {.seconds = 2, .key_interval = 12, .sound = testing::ClipSound::Aac});
    const fs::path phone = hub.picked.path() / "phone.mp4";
    testing::make_media({"-i", plain.string(), "-map", "0", "-c", "copy", "-metadata:s:v", "rotate=90", phone.string()});
    const Json side_data = video_side_data(phone);
    ASSERT_EQ(side_data.size(), 1u) << side_data;
    const int turned = side_data.at(0).at("rotation").get<int>();
    ASSERT_NE(turned % 180, 0);
    hub.pick_files({phone});

    const Json video = hub.ask(MediaHub::command("zelvo_media_inspect_video", {{"token", hub.tokens.at(0)}}));
    ASSERT_TRUE(video.contains("ok")) << video;
    // libav reads the matrix counter-clockwise; the answer says how far to turn clockwise.
    EXPECT_EQ(video.at("ok").at("rotationDegrees"), (360 - turned) % 360);
    EXPECT_EQ(video.at("ok").at("displayWidth"), 180);
    EXPECT_EQ(video.at("ok").at("displayHeight"), 320);
    EXPECT_EQ(video.at("ok").at("codedWidth"), 320);

    plan_and_run(hub, {{"kind", "cut"}, {"from_ms", 500}, {"to_ms", 1500}}, "-cut", "phone-cut.mp4");
    EXPECT_EQ(video_side_data(hub.out / "phone-cut.mp4"), side_data);
}

// A Matroska file with H.264, Vorbis and SubRip subtitles, as a ripping program writes it.
fs::path make_subtitled_matroska(const fs::path& folder) {
    const fs::path subtitles = folder / "lines.srt";
    testing::write_text(subtitles,
                        "1\n00:00:00,000 --> 00:00:00,900\nFirst line\n\n"
                        "2\n00:00:01,000 --> 00:00:01,400\nSecond line\n\n"
                        "3\n00:00:01,600 --> 00:00:01,900\nThird line\n");
    const fs::path film = folder / "film.mkv";
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-i", subtitles.string(), "-t", "2", "-map", "0",
                         "-map", "1", "-map", "2", "-c:v", "libx264", "-g", "12", "-c:a", "libvorbis", "-c:s", "copy",
                         film.string()});
    return film;
}

// A QuickTime file with ProRes pictures and 16-bit PCM sound, as an editing program exports it.
fs::path make_prores_movie(const fs::path& folder) {
    const fs::path movie = folder / "master.mov";
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "prores_ks", "-c:a", "pcm_s16le",
                         movie.string()});
    return movie;
}

TEST(ForeignVideos, CopiesAreWrittenInAContainerThatHoldsTheirStreams) {
    const Json cut = {{"kind", "cut"}, {"from_ms", 500}, {"to_ms", 1920}};
    const Json sound = {{"kind", "extractAudio"}, {"index", 1}, {"format", "copy"}};
    const struct {
        const char* name;
        fs::path (*make)(const fs::path&);
        Json operation;
        const char* output;
        std::vector<std::string> codecs;  // of the copy, as ffprobe reads them
        std::uint64_t pictures;           // that ffmpeg decodes from the copy
        std::uint64_t subtitle_lines;     // those shown inside the cut: the two later ones
    } cases[] = {
        {"Matroska cut", make_subtitled_matroska, cut, "film-cut.mkv",
         {"h264/[0][0][0][0]", "vorbis/[0][0][0][0]", "subrip/[0][0][0][0]"}, 36, 2},
        {"Vorbis copied", make_subtitled_matroska, sound, "film-sound.ogg", {"vorbis/[0][0][0][0]"}, 0, 0},
        {"ProRes cut", make_prores_movie, cut, "master-cut.mov", {"prores/apch", "pcm_s16le/sowt"}, 36, 0},
        {"PCM copied", make_prores_movie, sound, "master-sound.mov", {"pcm_s16le/sowt"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaHub hub;
        const fs::path source = c.make(hub.picked.path());
        hub.pick_files({source});
        const std::string output = c.output;
        plan_and_run(hub, c.operation, output.substr(output.find('-'), output.find('.') - output.find('-')), output);
        ASSERT_TRUE(fs::exists(hub.out / output));
        EXPECT_EQ(codecs_of(hub.out / output), c.codecs);
        if (c.pictures > 0) EXPECT_EQ(testing::ffprobe_frame_count(hub.out / output), c.pictures);
        if (c.subtitle_lines > 0) EXPECT_EQ(testing::ffprobe_packet_count(hub.out / output, "s:0"), c.subtitle_lines);
    }
}

}  // namespace
}  // namespace zelvo::apps::media
