// An image batch through the real zelvo-invoke: planned from picked files, run with an
// operation and an encoding, every copy verified before it takes its name.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/media/image/image_encoders.hpp"
#include "image_pixels.hpp"
#include "media_fixtures.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Returns the "ok" part of an answer. An answer without one fails the test but yields a null
// value, and the whole line is printed so that the error text shows up in the log.
Json ok_of(const std::string& line) {
    const Json answer = Json::parse(line);
    EXPECT_TRUE(answer.contains("ok")) << line;
    return answer.value("ok", Json());
}

// The ASSERT leaves this helper alone, not the test that calls it. The string is built from
// iterators, so zero bytes in the encoded picture do not cut it short.
void write_picture(const fs::path& path, EncodedImage encoded) {
    ASSERT_TRUE(encoded.has_value());
    testing::write_text(path, std::string(encoded->begin(), encoded->end()));
}

TEST(MediaImageCommands, ABatchPlansRunsAndVerifiesItsCopiesAndNeverReplaces) {
    testing::TempDir data;
    testing::TempDir chosen;
    fs::create_directories(chosen / "out");
    // 300 × 200 is a 3:2 picture, so fitting it into a square box later must leave the height
    // below the width.
    const RgbaImage picture = test_pixels::filled(300, 200, test_pixels::blue);
    write_picture(chosen / "a.png", encode_png(picture));
    write_picture(chosen / "a.jpg", encode_jpeg(picture, 90));
    // A real media file that is not a picture: it can be picked, but must come back from the plan
    // as blocked.
    testing::make_media({"-f", "lavfi", "-i", "sine=duration=0.2", (chosen / "tone.wav").string()});

    testing::InvokeSession invoke(data.path(), {});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // The dialog answer has to be handed over before the pick command that uses it; the output
    // folder below follows the same order.
    invoke.ask(
        Json{{"dialog", {(chosen / "a.png").string(), (chosen / "a.jpg").string(), (chosen / "tone.wav").string()}}}
            .dump());
    const Json picked = ok_of(invoke.ask(R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})"));
    invoke.ask(Json{{"dialog", {(chosen / "out").string()}}}.dump());
    ASSERT_EQ(invoke.ask(R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})"), R"({"ok":"out"})");

    // Tokens and revision come from the pick and go back unchanged. The planned name is the file's
    // stem, the suffix and the format's extension, so a.png and a.jpg both become a-web.jpg.
    const Json plan_request = {
        {"tokens", picked["tokens"]}, {"revision", picked["revision"]}, {"format", "jpeg"}, {"suffix", "-web"}};
    const Json planned =
        ok_of(invoke.ask(Json{{"cmd", "zelvo_media_plan_images"}, {"args", {{"request", plan_request}}}}.dump()));
    EXPECT_EQ(planned["batch"]["kind"], "image_transform");
    ASSERT_EQ(planned["plan"]["items"].size(), 3u);
    // Picked in name order: a.jpg, a.png and tone.wav; both pictures plan the same name.
    EXPECT_EQ(planned["plan"]["items"][0]["destinationLabel"], "a-web.jpg");
    EXPECT_EQ(planned["plan"]["items"][1]["destinationLabel"], "a-web.jpg");
    EXPECT_EQ(planned["plan"]["items"][2]["blockedReason"], "This file is not an image.");

    // The batch id and the plan's revision tie this run to the plan above. The files are not named
    // again; the operation and encoding are first given here.
    const Json run_request = {
        {"batchId", planned["batch"]["batchId"]},
        {"revision", planned["plan"]["revision"]},
        {"operation",
         {{"rotate", "none"}, {"mirror", "none"}, {"resize", {{"width", 100}, {"height", 100}, {"framing", "fit"}}}}},
        {"spec", {{"format", "jpeg"}, {"quality", 80}, {"background", {255, 255, 255}}}}};
    // Kept as text so that the very same request can be sent a second time at the end.
    const std::string run = Json{{"cmd", "zelvo_media_run_images"}, {"args", {{"request", run_request}}}}.dump();
    const Json report = ok_of(invoke.ask(run));
    ASSERT_EQ(report["items"].size(), 3u) << report.dump();
    // The report follows the plan's order, and an item that is skipped does not stop the batch:
    // one copy is made and two files are skipped, each with its own reason.
    EXPECT_EQ(report["items"][0]["outcome"], "done") << report.dump();
    // The precheck finds the first copy's name taken: the item is not done, and says why.
    EXPECT_EQ(report["items"][1]["outcome"], "skipped") << report.dump();
    EXPECT_EQ(report["items"][1]["message"],
              "A file with this name already exists in the destination. Nothing was replaced.");
    EXPECT_EQ(report["items"][2]["outcome"], "skipped");
    EXPECT_EQ(report["items"][2]["message"], "This file is not an image.");

    const fs::path copy = chosen / "out" / "a-web.jpg";
    EXPECT_EQ(testing::ffprobe_stream_entry(copy, "v:0", "width"), "100");
    // Fitting 300 × 200 into 100 × 100 scales by one third: the width becomes 100 and the height
    // 66.7, rounded to 67.
    EXPECT_EQ(testing::ffprobe_stream_entry(copy, "v:0", "height"), "67");
    // ffprobe names the codec of a JPEG still "mjpeg".
    EXPECT_EQ(testing::ffprobe_stream_entry(copy, "v:0", "codec_name"), "mjpeg");
    // A finished batch cannot be run again, even with a request that was valid the first time.
    EXPECT_EQ(invoke.ask(run), R"({"err":"This job has already finished."})");
}

}  // namespace
}  // namespace zelvo::apps::media
