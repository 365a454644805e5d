// Videos, sounds and pictures as other programs write them (a phone's upright clip, Matroska
// with subtitles, QuickTime with ProRes and PCM, Vorbis sound, animations, multi-page TIFF,
// CMYK JPEG), inspected, cut, copied and converted through the real zelvo-invoke, with the
// field's own tools' reading of the sources and the copies as the oracle (ffprobe, webpmux,
// tiffinfo).
#include <cstdio>
#include <regex>

#include <jpeglib.h>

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
    // Parsing and the lookup of "streams" both throw when ffprobe's answer is not as expected, so
    // a test stops here rather than comparing against nothing. The array is returned by value:
    // at() refers into the parsed temporary, which ends with this statement.
    return Json::parse(testing::probe_media({"-show_entries", "stream=" + entries, "-of", "json", file.string()}))
        .at("streams");
}

// Each stream's codec and tag ("h264/avc1"), in stream order.
std::vector<std::string> codecs_of(const fs::path& file) {
    // Tests compare this list as a whole, so a missing, added or reordered stream in a copy fails
    // just as a wrong codec does.
    std::vector<std::string> codecs;
    for (const Json& stream : probed_streams(file, "codec_name,codec_tag_string"))
        codecs.push_back(stream.at("codec_name").get<std::string>() + "/" +
                         stream.at("codec_tag_string").get<std::string>());
    return codecs;
}

// The first video stream's side data as ffprobe reads it.
Json video_side_data(const fs::path& file) {
    // A video stream without side data gives an empty array, which the caller's size check can
    // report; a file with no video stream at all throws at at(0).
    return Json::parse(testing::probe_media({"-select_streams", "v:0", "-show_entries", "stream_side_data", "-of",
                                             "json", file.string()}))
        .at("streams")
        .at(0)
        .value("side_data_list", Json::array());
}

// Plans one operation on the hub's first file and runs it: the run's answer.
Json plan_and_run(MediaHub& hub, const Json& operation, const std::string& suffix, const std::string& output) {
    // The operation goes in twice, here and to the run below together with the plan's answer, so
    // both calls must get the same one. The planned name has to equal `output` before anything is
    // run.
    const Json planned = hub.plan(operation, suffix);
    EXPECT_TRUE(planned.contains("ok")) << planned;
    // gtest's ASSERT macros cannot be used in a function that returns a value, and EXPECT goes on
    // after a failure, so a refused plan leaves here by hand; at("ok") below would throw on it.
    // The caller then holds the refusal, without an "ok" member.
    if (!planned.contains("ok")) return planned;
    const Json& item = planned.at("ok").at("plan").at("items").at(0);
    EXPECT_TRUE(item.at("blockedReason").is_null()) << item;
    EXPECT_EQ(item.at("destinationLabel"), output);
    const Json ran = hub.run(planned.at("ok"), operation);
    EXPECT_TRUE(ran.contains("ok")) << ran;
    if (ran.contains("ok")) {
        EXPECT_EQ(ran.at("ok").at("report").at("items").at(0).at("outcome"), "done") << ran;
    }
    return ran;
}

// The clip is stored as 320x180 with a matrix that turns it, so it is shown as 180x320 while its
// coded width stays 320. The cut is checked through ffprobe, so the matrix has to be in the
// written file and not just in the answer.
TEST(ForeignVideos, APhonesUprightClipIsShownUprightAndItsLosslessCutKeepsTheDisplayMatrix) {
    MediaHub hub;
    const fs::path plain = testing::make_clip(hub.picked.path() / "plain.mp4",
                                              {.seconds = 2, .key_interval = 12, .sound = testing::ClipSound::Aac});
    const fs::path phone = hub.picked.path() / "phone.mp4";
    // Stream copy leaves the coded pictures as they are, so the turn exists in the metadata alone.
    // With -map 0 the sound goes along.
    testing::make_media(
        {"-i", plain.string(), "-map", "0", "-c", "copy", "-metadata:s:v", "rotate=90", phone.string()});
    const Json side_data = video_side_data(phone);
    ASSERT_EQ(side_data.size(), 1u) << side_data;
    const int turned = side_data.at(0).at("rotation").get<int>();
    // Only a quarter turn swaps width and height; 0 and 180 leave the remainder 0 and stop the
    // test. Either direction will do: a reading of -90 makes the expected answer (360 + 90) % 360
    // = 90, and a reading of 90 makes it 270.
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
    // The times are set against the cut from 500 to 1,920 ms used below. The first line is already
    // showing when the cut begins and is not counted in the copy; the other two, 1,000 to 1,400
    // and 1,600 to 1,900, lie wholly inside, which gives the expected 2.
    const fs::path subtitles = folder / "lines.srt";
    testing::write_text(subtitles,
                        "1\n00:00:00,000 --> 00:00:00,900\nFirst line\n\n"
                        "2\n00:00:01,000 --> 00:00:01,400\nSecond line\n\n"
                        "3\n00:00:01,600 --> 00:00:01,900\nThird line\n");
    const fs::path film = folder / "film.mkv";
    // The synthetic sources have no end of their own, so -t 2 is what stops the encoding. The
    // order of the -map arguments fixes the stream order: picture 0, sound 1, subtitles 2. The
    // sound copy below asks for index 1 and relies on it. A key frame every 12 pictures falls
    // every 480 ms.
    testing::make_media({"-f",         "lavfi",
                         "-i",         "testsrc2=size=320x180:rate=25",
                         "-f",         "lavfi",
                         "-i",         "sine=frequency=440:sample_rate=48000",
                         "-i",         subtitles.string(),
                         "-t",         "2",
                         "-map",       "0",
                         "-map",       "1",
                         "-map",       "2",
                         "-c:v",       "libx264",
                         "-g",         "12",
                         "-c:a",       "libvorbis",
                         "-c:s",       "copy",
                         film.string()});
    return film;
}

// A QuickTime file with ProRes pictures and 16-bit PCM sound, as an editing program exports it.
fs::path make_prores_movie(const fs::path& folder) {
    const fs::path movie = folder / "master.mov";
    // ProRes codes each picture by itself, so a cut can begin at any frame and no key interval is
    // given. The picture becomes stream 0 and the sound stream 1, as in the Matroska film, so both
    // can share one sound operation.
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "prores_ks", "-c:a", "pcm_s16le",
                         movie.string()});
    return movie;
}

// An Ogg file with Theora pictures, as the free tools write it.
fs::path make_theora_video(const fs::path& folder) {
    const fs::path video = folder / "free.ogv";
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "2", "-c:v", "libtheora", "-g",
                         "12", video.string()});
    return video;
}

// Three seconds of 10-bit HEVC at 30 frames a second with AAC in Matroska: the pictures begin
// a few milliseconds in, after the sound's priming.
fs::path make_hevc_video(const fs::path& folder) {
    const fs::path video = folder / "deep.mkv";
    // x265 has a log of its own beside ffmpeg's, which is why its level is set separately. Three
    // seconds at 30 frames a second make the 90 pictures expected of the cut.
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi", "-i", "sine", "-t", "3",
                         "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error", "-c:a", "aac",
                         video.string()});
    return video;
}

// A QuickTime file with H.264, AAC and a timecode track, as a camera or an editor writes it.
fs::path make_timecoded_movie(const fs::path& folder) {
    const fs::path movie = folder / "take.mov";
    // The timecode becomes a track of its own in the QuickTime file, beside the picture at index 0
    // and the sound at index 1. Removing track 1 therefore takes out the sound and leaves the
    // writer with a track that is neither picture nor sound.
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i", "sine", "-t", "2",
                         "-c:v", "libx264", "-c:a", "aac", "-timecode", "01:00:00:00", movie.string()});
    return movie;
}

// Each case makes a source, plans and runs one copy, then has ffprobe read the result. The
// container is not asked for in the operation: the expected file name shows which one was chosen,
// such as Matroska for Theora pictures out of an Ogg file.
TEST(ForeignVideos, CopiesAreWrittenInAContainerThatHoldsTheirStreams) {
    // At 25 frames a second a frame lasts 40 ms and 500 ms is no key frame of the film. The copy
    // starts at the one before, frame 12 at 480 ms, and stops before frame 48 at 1,920 ms: frames
    // 12 to 47 are the 36 pictures expected below.
    const Json cut = {{"kind", "cut"}, {"from_ms", 500}, {"to_ms", 1920}};
    const Json sound = {{"kind", "extractAudio"}, {"index", 1}, {"format", "copy"}};
    const struct {
        const char* name;
        // A function rather than a finished path, because the source must be made in the folder of
        // the hub that its own case creates.
        fs::path (*make)(const fs::path&);
        Json operation;
        const char* output;
        std::vector<std::string> codecs;  // of the copy, as ffprobe reads them
        std::uint64_t pictures;           // that ffmpeg decodes from the copy
        std::uint64_t subtitle_lines;     // those shown inside the cut: the two later ones
    } cases[] = {
        {"Matroska cut",
         make_subtitled_matroska,
         cut,
         "film-cut.mkv",
         {"h264/[0][0][0][0]", "vorbis/[0][0][0][0]", "subrip/[0][0][0][0]"},
         36,
         2},
        {"Vorbis copied", make_subtitled_matroska, sound, "film-sound.ogg", {"vorbis/[0][0][0][0]"}, 0, 0},
        {"ProRes cut", make_prores_movie, cut, "master-cut.mov", {"prores/apch", "pcm_s16le/sowt"}, 36, 0},
        {"PCM copied", make_prores_movie, sound, "master-sound.mov", {"pcm_s16le/sowt"}, 0, 0},
        {"Theora cut", make_theora_video, cut, "free-cut.mkv", {"theora/[0][0][0][0]"}, 36, 0},
        // The timecode has no place in MPEG-4: the picture goes on without it.
        {"track removed beside a timecode",
         make_timecoded_movie,
         {{"kind", "removeTrack"}, {"index", 1}},
         "take-silent.mp4",
         {"h264/avc1"},
         50,
         0},
        {"10-bit HEVC from its start",
         make_hevc_video,
         {{"kind", "cut"}, {"from_ms", 0}, {"to_ms", 3000}},
         "deep-cut.mkv",
         {"hevc/[0][0][0][0]", "aac/[0][0][0][0]"},
         90,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh hub for each case keeps sources, tokens and output folder apart; plan_and_run
        // works on the first file picked, so a shared hub would go on using the first case's
        // source.
        MediaHub hub;
        const fs::path source = c.make(hub.picked.path());
        hub.pick_files({source});
        const std::string output = c.output;
        // The suffix is cut out of the expected name, from its first hyphen up to its first dot:
        // "film-cut.mkv" has them at 4 and 8, which gives "-cut". A new case needs a name with one
        // hyphen and one dot for this to hold.
        const Json ran = plan_and_run(hub, c.operation,
                                      output.substr(output.find('-'), output.find('.') - output.find('-')), output);
        // This has to be an ASSERT: after a refused plan or a failed run there is no file to
        // probe, and `ran` may lack the "ok" read below.
        ASSERT_TRUE(fs::exists(hub.out / output));
        if (c.pictures > 0) {  // the report names the container written
            const std::string extension = fs::path(output).extension().string();
            // Any extension other than .mkv and .mov is taken for MP4. The .ogg case never gets
            // here because it has no pictures; a case with pictures in a further container needs a
            // branch of its own.
            const std::string writer = extension == ".mkv" ? "Matroska" : extension == ".mov" ? "MOV" : "MP4";
            EXPECT_EQ(ran.at("ok").at("details").at(0).at("engine"),
                      writer + " writer of FFmpeg's libraries (copy without recoding)");
        }
        // The tag is compared along with the codec name because the container decides it:
        // [0][0][0][0] is how ffprobe prints a tag that is not set, as for the Matroska and Ogg
        // streams here, while the MOV and MP4 copies carry a real one.
        EXPECT_EQ(codecs_of(hub.out / output), c.codecs);
        if (c.pictures > 0) {
            EXPECT_EQ(testing::ffprobe_frame_count(hub.out / output), c.pictures);
        }
        // Each subtitle line is one packet in Matroska, so counting packets counts the lines that
        // were kept.
        if (c.subtitle_lines > 0) {
            EXPECT_EQ(testing::ffprobe_packet_count(hub.out / output, "s:0"), c.subtitle_lines);
        }
    }
}

// Five containers go through the list inspection, which answers with a format identifier, and the
// video inspection, which answers with a display name. The .ogv file is the delicate one, since
// Ogg holds sound as often as pictures and must be put in the video family here.
TEST(ForeignVideos, TheInspectionNamesEachContainerAndTakesOggTheoraForAVideo) {
    MediaHub hub;
    const fs::path& folder = hub.picked.path();
    const fs::path web = folder / "web.webm";
    // Realtime mode at a high speed setting keeps the VP9 encoding short; the test looks at the
    // container and not at the picture quality.
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "1", "-c:v", "libvpx-vp9",
                         "-deadline", "realtime", "-cpu-used", "8", web.string()});
    const fs::path theora = make_theora_video(folder);
    // The order is shared by position with `expected`, with the inspection's answers and with the
    // hub's tokens. The brand check below also takes files[2] to be the QuickTime movie, so a new
    // file belongs at the end of both lists.
    const std::vector<fs::path> files{make_subtitled_matroska(folder), web, make_prores_movie(folder), theora,
                                      testing::make_clip(folder / "plain.mp4", {.seconds = 1})};
    // What ffprobe tells apart: QuickTime's brand, and Ogg from the rest.
    EXPECT_EQ(testing::probe_media({"-show_entries", "format_tags=major_brand", "-of", "csv=p=0", files[2].string()}),
              "qt  \n");
    EXPECT_EQ(testing::probe_media({"-show_entries", "format=format_name", "-of", "csv=p=0", theora.string()}),
              "ogg\n");
    EXPECT_EQ(testing::ffprobe_stream_entry(theora, "v:0", "codec_name"), "theora");
    hub.pick_files(files);

    const struct {
        const char* format;
        const char* container;
    } expected[] = {
        {"matroska", "Matroska"}, {"webm", "WebM"}, {"mov", "MOV"}, {"ogg", "Ogg"}, {"isomp4", "MP4"},
    };
    const Json inspected = hub.inspect();
    // The loop indexes `inspected` by the position in `files`, so a differing count has to end the
    // test first.
    ASSERT_EQ(inspected.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        const Json& probe = inspected[i].at("probe");
        ASSERT_TRUE(probe.is_object()) << inspected[i];
        EXPECT_EQ(probe.at("family"), "video");
        EXPECT_EQ(probe.at("detectedFormat"), expected[i].format);
        // True for .ogv as well: the name's extension has to be accepted for the content found,
        // not only the usual .mp4 or .mkv.
        EXPECT_TRUE(probe.at("extensionMatchesContent"));
        const Json video = hub.ask(MediaHub::command("zelvo_media_inspect_video", {{"token", hub.tokens.at(i)}}));
        ASSERT_TRUE(video.contains("ok")) << video;
        EXPECT_EQ(video.at("ok").at("container"), expected[i].container);
    }
}

// A cover is stored as a video stream, so a file with a sound and a picture stream looks much like
// a film. The test wants the family "audio", the cover reported as cover art, and the tags as
// ffprobe reads them.
TEST(ForeignSounds, TagsAndCoverArtAreShownAndACoverDoesNotMakeAVideo) {
    MediaHub hub;
    const fs::path& folder = hub.picked.path();
    const fs::path cover = folder / "cover.png";
    testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1", cover.string()});
    // The name's extension chooses the container and `sound_codec` must fit it. Both inputs are
    // mapped by hand so that the picture is kept beside the sound, and the attached_pic
    // disposition is what marks it as a cover instead of a moving picture.
    const auto tagged = [&](const char* name, const char* sound_codec) {
        const fs::path file = folder / name;
        testing::make_media({"-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=440:duration=1",
                             "-i",
                             cover.string(),
                             "-map",
                             "0",
                             "-map",
                             "1",
                             "-c:a",
                             sound_codec,
                             "-c:v",
                             "mjpeg",
                             "-disposition:v",
                             "attached_pic",
                             "-metadata",
                             "title=Night Drive",
                             "-metadata",
                             "artist=The Lamps",
                             "-metadata",
                             "album=Side Roads",
                             file.string()});
        return file;
    };
    const std::vector<fs::path> files{tagged("song.mp3", "libmp3lame"), tagged("song.m4a", "aac")};
    hub.pick_files(files);
    const Json inspected = hub.inspect();
    ASSERT_EQ(inspected.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        // ffprobe's reading: the tags, and the cover as an attached picture.
        const Json tags =
            Json::parse(testing::probe_media({"-show_entries", "format_tags", "-of", "json", files[i].string()}))
                .at("format")
                .at("tags");
        // Checks the source itself: had the cover been written as an ordinary video stream, the
        // expectations below would be testing another kind of file.
        EXPECT_EQ(testing::probe_media({"-select_streams", "v:0", "-show_entries", "stream_disposition=attached_pic",
                                        "-of", "csv=p=0", files[i].string()}),
                  "1\n");
        const Json& probe = inspected[i].at("probe");
        ASSERT_TRUE(probe.is_object()) << inspected[i];
        EXPECT_EQ(probe.at("family"), "audio");
        const Json& audio = probe.at("audio");
        for (const char* key : {"title", "artist", "album"}) EXPECT_EQ(audio.at("tags").at(key), tags.at(key)) << key;
        EXPECT_TRUE(audio.at("coverArt"));
        // The file has two streams, the sound and the cover. Zero means that the cover is reported
        // through coverArt alone and not counted a second time as a further stream.
        EXPECT_EQ(audio.at("otherStreamCount"), 0);
    }
}

// ---- pictures ----

// How many times a line of the program's output matches the pattern.
std::size_t matching_lines(const std::string& output, const std::string& pattern) {
    // The iterator refers to this regex while it walks the text, so it has to be a named object
    // that outlives the counting. Matches are counted, not lines, so a pattern must occur at most
    // once on a line.
    const std::regex line(pattern);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(output.begin(), output.end(), line), std::sregex_iterator()));
}

std::string program_output(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    // The output is read to its end before the pipe is closed, so the program is never cut off
    // while it is still writing. pclose then waits for it to exit, which means that files it makes
    // are complete when this function returns.
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return output;
}

// A CMYK JPEG as a print workflow writes it (libjpeg with Adobe's marker), of one ink mix.
void write_cmyk_jpeg(const fs::path& file) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_stdio_dest(&compress, out);
    compress.image_width = 64;
    compress.image_height = 48;
    compress.input_components = 4;
    // Component count and colour space must be set before jpeg_set_defaults, which derives the
    // file's own colour space from them: CMYK input is stored as CMYK, with the Adobe marker. They
    // describe `row` as well, at 64 pixels of 4 samples, 256 in all.
    compress.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<JSAMPLE> row(64 * 4);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>(i % 4 == 0 ? 200 : 40);
    // jpeg_write_scanlines moves next_scanline on, so the loop writes the same row 48 times and
    // needs no counter.
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    // Finishing writes the last of the data to `out`, so the file may be closed only after it.
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::fclose(out);
}

// The colour space libjpeg reads from the file's header.
J_COLOR_SPACE jpeg_colour_space(const fs::path& file) {
    // jpeg_mem_src reads from this buffer without copying it, so `bytes` has to live until the
    // decoder is destroyed.
    const std::string bytes = testing::read_text(file);
    jpeg_decompress_struct reading{};
    jpeg_error_mgr errors{};
    reading.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reading);
    jpeg_mem_src(&reading, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // jpeg_color_space is what the file stores; out_color_space would be what the decoder is set
    // to produce. Reading the header is enough, so no picture is decoded.
    const J_COLOR_SPACE space =
        jpeg_read_header(&reading, TRUE) == JPEG_HEADER_OK ? reading.jpeg_color_space : JCS_UNKNOWN;
    jpeg_destroy_decompress(&reading);
    return space;
}

struct Pictures {
    // make_pictures fills these by position, so the order here and in its initialiser must agree.
    // first_frame is the PNG that the other pictures start from, kept as the reference for
    // comparison.
    fs::path webp, gif, tiff, still, cmyk, first_frame;
};

// Five frames of testsrc2 as PNG, made into an animated WebP by img2webp and an animated GIF by
// ffmpeg, the first two as pages of one TIFF joined by tiffcp, the first alone as a GIF, and a
// CMYK JPEG.
Pictures make_pictures(const fs::path& folder) {
    const fs::path frames = folder / "frames";
    fs::create_directories(frames);
    testing::make_media(
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=5", "-frames:v", "5", (frames / "f%d.png").string()});
    const Pictures made{folder / "moving.webp", folder / "moving.gif", folder / "pages.tif",
                        folder / "still.gif",   folder / "inks.jpg",   frames / "f1.png"};
    std::string sources;
    for (int i = 1; i <= 5; ++i) sources += " " + (frames / ("f" + std::to_string(i) + ".png")).string();
    // The frames are passed in the order 1 to 5, which becomes their order in the animation. 200
    // ms each is the same pace as the 5 frames a second of the GIF. 2>&1 puts the program's
    // messages into the output that is read here.
    program_output("img2webp -loop 0 -d 200" + sources + " -o " + made.webp.string() + " 2>&1");
    testing::make_media({"-framerate", "5", "-i", (frames / "f%d.png").string(), made.gif.string()});
    // tiffcp joins TIFF files only, so the two PNG frames are converted first; each then becomes
    // one page.
    for (const char* page : {"f1", "f2"})
        testing::make_media(
            {"-i", (frames / (std::string(page) + ".png")).string(), (frames / (std::string(page) + ".tif")).string()});
    program_output("tiffcp " + (frames / "f1.tif").string() + " " + (frames / "f2.tif").string() + " " +
                   made.tiff.string());
    testing::make_media({"-i", made.first_frame.string(), made.still.string()});
    write_cmyk_jpeg(made.cmyk);
    return made;
}

// The moving and the still GIF share a format and differ in their number of frames, so a note on
// the first and none on the second shows that the note follows from the count. The tools' own
// readings come first, to prove that the sources are what the expectations assume.
TEST(ForeignImages, TheInspectionSaysWhatAConversionLeavesOutAndNamesInks) {
    MediaHub hub;
    const Pictures made = make_pictures(hub.picked.path());
    // What the field's tools read: five frames, two pages, one frame, inks.
    EXPECT_EQ(matching_lines(program_output("webpmux -info " + made.webp.string()), "Number of frames: 5"), 1u);
    EXPECT_EQ(testing::ffprobe_frame_count(made.gif), 5u);
    EXPECT_EQ(matching_lines(program_output("tiffinfo " + made.tiff.string() + " 2>/dev/null"), "TIFF Directory"), 2u);
    EXPECT_EQ(testing::ffprobe_frame_count(made.still), 1u);
    EXPECT_EQ(jpeg_colour_space(made.cmyk), JCS_CMYK);
    // This order must match `expected` below, which is compared by position.
    hub.pick_files({made.webp, made.gif, made.tiff, made.still, made.cmyk});

    const Json files = hub.inspect();
    ASSERT_EQ(files.size(), 5u) << files;
    const Json frame_note = "Only the first frame of this animation is converted.";
    const struct {
        // Json rather than a string, so that nullptr stands for a JSON null: the answer has to
        // carry the member "limitation" even when there is nothing to say.
        Json limitation;
        const char* colour;
    } expected[] = {
        {frame_note, "RGB + transparency 8-bit"},  // img2webp declares an alpha channel
        {frame_note, "RGB + transparency 8-bit"}, {"Only the first page of this TIFF file is converted.", "RGB 8 bits"},
        {nullptr, "RGB + transparency 8-bit"},    {nullptr, "CMYK 8 bits"},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].at("label").get<std::string>());
        const Json& probe = files[i].at("probe");
        EXPECT_EQ(probe.at("limitation"), expected[i].limitation);
        EXPECT_EQ(probe.at("image").at("colour"), expected[i].colour);
    }
}

// Goes through both steps, the plan and the run, and then compares decoded pixels. testsrc2
// changes from frame to frame, so an exact match with frame 1 also rules out that a later frame
// was taken.
TEST(ForeignImages, AnAnimatedWebPConvertsToItsFirstFrame) {
    MediaHub hub;
    const Pictures made = make_pictures(hub.picked.path());
    hub.pick_files({made.webp});
    const Json planned = hub.ask(MediaHub::command(
        "zelvo_media_plan_images",
        {{"tokens", hub.tokens}, {"revision", hub.revision}, {"format", "png"}, {"suffix", "-still"}}));
    ASSERT_TRUE(planned.contains("ok")) << planned;
    EXPECT_TRUE(planned.at("ok").at("plan").at("items").at(0).at("blockedReason").is_null()) << planned;
    // The run is tied to the plan by the batch id and the revision, both taken from the plan's
    // answer and not from the hub. The format is given again in the spec and has to be the planned
    // one, png.
    const Json report = hub.ask(MediaHub::command(
        "zelvo_media_run_images", {{"batchId", planned.at("ok").at("batch").at("batchId")},
                                   {"revision", planned.at("ok").at("plan").at("revision")},
                                   {"operation", {{"rotate", "none"}, {"mirror", "none"}}},
                                   {"spec", {{"format", "png"}, {"quality", 90}, {"background", {0, 0, 0}}}}}));
    ASSERT_TRUE(report.contains("ok")) << report;
    EXPECT_EQ(report.at("ok").at("items").at(0).at("outcome"), "done") << report;
    const fs::path converted = hub.out / "moving-still.png";
    ASSERT_TRUE(fs::exists(converted));
    // img2webp keeps its frames losslessly: the copy is the first frame, pixel for pixel.
    const std::size_t frame_bytes = 96 * 64 * 4;
    const auto copy = testing::ffmpeg_rgba_frames(converted, frame_bytes);
    const auto first = testing::ffmpeg_rgba_frames(made.first_frame, frame_bytes);
    ASSERT_EQ(copy.size(), 1u);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(copy.front(), first.front());
}

}  // namespace
}  // namespace zelvo::apps::media
