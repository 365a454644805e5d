// The built-in background-removal model: its descriptor and the digest check, the reading
// rules, and the matting on small images whose outcome follows from the arithmetic.
#include <atomic>

#include <gtest/gtest.h>

#include "apps/media/bg_remove/bg_model.hpp"
#include "apps/media/bg_remove/bg_remove.hpp"
#include "apps/media/image/image_codec.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "core/text.hpp"
#include "media_fixtures.hpp"
#include "media_state_fixture.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;

// Hashes the exact bytes of the text and gives upper-case hex, the form the loader compares with.
std::string descriptor_digest(std::string_view text) {
    return ascii_uppercase(
        hex_lower(crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))));
}

// A descriptor text loaded under its own digest: only the reading rules decide.
MediaResult<BgModel> read_descriptor(const std::string& text) { return load_bg_model(text, descriptor_digest(text)); }

// Changes the first occurrence only. If the text to replace is absent, the expectation names it
// and replace then throws std::out_of_range, so a case cannot run on an unaltered descriptor.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(BgModel, TheBuiltInDescriptorReadsToItsValuesAndStatus) {
    const auto model = load_builtin_bg_model();
    ASSERT_TRUE(model.has_value()) << MediaError(model.error()).into_message();
    const ModelDefinition& d = model->definition;
    EXPECT_EQ(d.schema_version, 1U);
    EXPECT_EQ(d.model_id, "zelvo.media.bg-remove.saliency-v1");
    EXPECT_EQ(d.created_at, "2026-09-10T14:00:00Z");
    EXPECT_TRUE(d.offline_redistributable);
    EXPECT_EQ(d.parameters,
              (ModelParameters{{0.35f}, 12, {1.85f}, {0.28f}, {0.72f}, 4, {3.0f}, {0.15f}, 262'144, 16'777'216}));
    // Three digests must agree: the one in the loaded model, the pinned one and the one computed
    // from the text. Editing the descriptor therefore means changing the pinned digest with it.
    EXPECT_EQ(model->digest, pinned_bg_model_digest());
    EXPECT_EQ(model->digest, descriptor_digest(builtin_bg_model_descriptor()));
    // White space counts towards the digest, so the start and the end of the text are checked down
    // to indentation and the final line break.
    EXPECT_TRUE(builtin_bg_model_descriptor().starts_with("{\n  \"schemaVersion\": 1,\n"));
    EXPECT_TRUE(builtin_bg_model_descriptor().ends_with("\n  }\n}\n"));

    // The comparison is on the serialized text, so the order of the keys is part of what is
    // checked.
    EXPECT_EQ(
        json::to_value(bg_model_status(*model)).dump(),
        R"({"available":true,"modelId":"zelvo.media.bg-remove.saliency-v1",)"
        R"("modelName":"Zelvo Salient Edge-Trimap Matting Model","version":"1.0.0","license":"Apache-2.0",)"
        R"("sha256":")" +
            std::string(pinned_bg_model_digest()) +
            R"(",)"
            R"("notice":"Local model available: Zelvo Salient Edge-Trimap Matting Model v1.0.0 (Apache-2.0, offline)."})");
}

TEST(BgModel, AnyChangedByteFailsTheDigestAndShowsBothDigests) {
    std::string altered(builtin_bg_model_descriptor());
    // Turns 0.35 into 1.35, which is still a valid number in valid JSON, so the digest alone can
    // give the change away.
    altered[altered.find("0.35")] = '1';
    const auto refused = load_bg_model(altered, pinned_bg_model_digest());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(MediaError(refused.error()).into_message(),
              "It is not possible to do this: The background removal model is damaged and was not used (expected " +
                  std::string(pinned_bg_model_digest()) + ", got " + descriptor_digest(altered) + ").");
    // Upper case only: the same digest in lower case does not match.
    EXPECT_FALSE(load_bg_model(builtin_bg_model_descriptor(), ascii_lowercase(pinned_bg_model_digest())).has_value());
}

TEST(BgModel, ReadsDescriptorsByItsRules) {
    const std::string builtin(builtin_bg_model_descriptor());
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> error;  // a part of the refusal; none: read
    };
    // Unknown keys are ignored and an integer may stand for a float. A missing field, a repeated
    // key, and a fraction or a negative number for a count are refused. The repeated key is made
    // by putting a second version in front of the name.
    const std::vector<Case> cases = {
        {"extra keys at both levels",
         replaced(replaced(builtin, "\"name\"", "\"extra\": [1], \"name\""), "\"borderSampleDepth\"",
                  "\"more\": {}, \"borderSampleDepth\""),
         std::nullopt},
        {"an integer for a float", replaced(builtin, "0.35", "1"), std::nullopt},
        {"no licence address",
         replaced(builtin, "\"licenseUrl\": \"https://www.apache.org/licenses/LICENSE-2.0.txt\",", ""),
         "missing field `licenseUrl`"},
        {"a fraction for a count", replaced(builtin, "\"borderSampleDepth\": 12", "\"borderSampleDepth\": 12.5"),
         "12.5"},
        {"a negative count", replaced(builtin, "\"borderSampleDepth\": 12", "\"borderSampleDepth\": -1"), "-1"},
        {"a key twice", replaced(builtin, "\"name\"", "\"version\": \"2\", \"name\""), "duplicate field `version`"},
        {"not an object", "[]", "The local model file is invalid: invalid type"},
    };
    for (const auto& c : cases) {
        const auto model = read_descriptor(c.text);
        // A case without an expected error ends here, since a successful result has no error to
        // read.
        if (!c.error) {
            EXPECT_TRUE(model.has_value()) << c.what;
            continue;
        }
        ASSERT_FALSE(model.has_value()) << c.what;
        const std::string message = MediaError(model.error()).into_message();
        // Only a telling part of the message is looked for, such as the offending value or field;
        // the common beginning is checked separately.
        EXPECT_NE(message.find(*c.error), std::string::npos) << c.what << ": " << message;
        EXPECT_TRUE(message.starts_with("It is not possible to do this: The local model file is invalid: ")) << message;
    }
    // Being accepted is not enough: the integer must arrive as 1.0 in the field that 0.35 filled.
    EXPECT_EQ(read_descriptor(replaced(builtin, "0.35", "1"))->definition.parameters.center_bias_weight.value, 1.0f);
}

// Builds rows of four bytes per pixel. The width is widened before the multiplication so that the
// pixel count is computed in 64 bits.
RgbaImage uniform(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel) {
    RgbaImage image{.width = width, .height = height};
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(width) * height; ++i)
        image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    return image;
}

// Pixels lie row by row as red, green, blue, alpha. In an image 100 wide, (45, 50) is pixel 5045
// and its alpha is byte 20183.
std::uint8_t alpha_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// The parameters come from the built-in model, so the expected alphas below hold for its values.
// GoogleTest builds a new fixture for each test, so a stop flag set in one does not cancel
// another.
class Matting : public ::testing::Test {
protected:
    MediaResult<RgbaImage> matte(const RgbaImage& image, std::optional<BackgroundRemovalConfig> config = std::nullopt) {
        return remove_background(parameters_, image, config, stop_);
    }
    ModelParameters parameters_ = load_builtin_bg_model().value().definition.parameters;
    std::atomic<bool> stop_{false};
};

TEST_F(Matting, ALonePixelIsBackground) {
    const auto out = matte(uniform(1, 1, {10, 200, 30, 255}));
    ASSERT_TRUE(out.has_value());
    // Removing the background clears the alpha and leaves the colour bytes as they were.
    EXPECT_EQ(out->pixels, (std::vector<std::uint8_t>{10, 200, 30, 0}));
}

TEST_F(Matting, AUniformImageKeepsAlmostNothingAndNeverGainsOpacity) {
    const auto out = matte(uniform(100, 100, {90, 90, 90, 255}));
    ASSERT_TRUE(out.has_value());
    // With no contrast anywhere, the centre keeps 2 of 255 and the corner nothing. The loop then
    // holds every pixel to that same ceiling.
    EXPECT_EQ(alpha_at(*out, 50, 50), 2);
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) ASSERT_LE(alpha_at(*out, x, y), 2) << x << "," << y;
    EXPECT_EQ(alpha_at(*out, 0, 0), 0);

    // A salient red square on grey stays opaque; where the source is transparent it stays so.
    RgbaImage image = uniform(100, 100, {90, 90, 90, 255});
    for (std::uint32_t y = 40; y < 60; ++y)
        for (std::uint32_t x = 40; x < 60; ++x) {
            std::uint8_t* pixel = &image.pixels[(y * 100 + x) * 4];
            pixel[0] = 250;
            pixel[1] = 0;
            pixel[2] = 0;
            // The square is one colour throughout, but its right half is transparent in the
            // source. Alpha may be lowered and not raised, so x = 45 stays at 255 while x = 55
            // stays at 0.
            pixel[3] = x < 50 ? 255 : 0;
        }
    const auto salient = matte(image);
    ASSERT_TRUE(salient.has_value());
    EXPECT_EQ(alpha_at(*salient, 45, 50), 255);
    EXPECT_EQ(alpha_at(*salient, 55, 50), 0);
}

TEST_F(Matting, ThresholdsAreClampedIntoTheirUsefulRange) {
    struct Case {
        std::optional<float> low;
        std::optional<float> high;
        float expected_low;
        float expected_high;
    };
    // The low threshold is clamped first, to 0.01 to 0.95; the high one is then held between low +
    // 0.02 and 0.99. A low of 2.0 becomes 0.95 and lifts the default high of 0.72 to 0.97. A high
    // of 0.1 is raised to 0.28 + 0.02 = 0.30. As low stops at 0.95, the range for high is not
    // empty.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0.28f, 0.72f},
        {0.0f, std::nullopt, 0.01f, 0.72f},
        {2.0f, std::nullopt, 0.95f, 0.97f},
        {std::nullopt, 0.1f, 0.28f, 0.30f},
        {0.5f, 5.0f, 0.5f, 0.99f},
    };
    for (const auto& c : cases) {
        BackgroundRemovalConfig config;
        if (c.low) config.threshold_low = Float32{*c.low};
        if (c.high) config.threshold_high = Float32{*c.high};
        const auto [low, high] = matting_thresholds(parameters_, config);
        // The sum of low and 0.02 is not exact in float, so the comparison allows a few units in
        // the last place.
        EXPECT_FLOAT_EQ(low, c.expected_low);
        EXPECT_FLOAT_EQ(high, c.expected_high);
    }
}

TEST_F(Matting, RefusesWhatItCannotMatte) {
    const std::string limit = "This image exceeds the 120 million pixel limit of this version.";
    const auto text = [&](const RgbaImage& image) {
        const auto out = matte(image);
        return out ? std::string("matted") : MediaError(out.error()).into_message();
    };
    // 12000 × 10001 is 120,012,000, just over the limit. The image carries no pixels, so the size
    // has to be judged before the buffer is touched.
    EXPECT_EQ(text(RgbaImage{.width = 12'000, .height = 10'001}), limit);
    // Exactly 120 million is within the limit. This image has no pixels either, so the test asks
    // only that the limit is not the reason given.
    EXPECT_NE(text(RgbaImage{.width = 12'000, .height = 10'000}), limit);
    EXPECT_EQ(text(RgbaImage{.width = 0, .height = 5}),
              "It is not possible to do this: The image has no valid dimensions.");
    // The flag is set before the call, so even a tiny image must notice it. It comes last because
    // it would cancel the checks above.
    stop_ = true;
    EXPECT_EQ(text(uniform(4, 4, {1, 2, 3, 255})), "The operation was canceled.");
}

TEST(BgPreview, ScalesToAboutAQuarterMegapixel) {
    struct Case {
        std::uint32_t width, height, expected_width, expected_height;
    };
    // The target is 262,144 pixels, or 512 × 512. For 4000 × 100 the scale is √(262144/400000) =
    // 0.8095, giving 3238 × 81. 10000 × 10 is already below the target and stays as it is. For
    // 1000000 × 1 the scale is 0.512; the height stays at 1, so the result exceeds the target.
    const std::vector<Case> cases = {
        {1000, 1000, 512, 512}, {4000, 100, 3238, 81},   {512, 512, 512, 512},
        {10000, 10, 10000, 10}, {1000000, 1, 512000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preview_size(c.width, c.height), std::pair(c.expected_width, c.expected_height))
            << c.width << "x" << c.height;
}

TEST(BgPreview, MattesTheScaledImage) {
    const auto parameters = load_builtin_bg_model().value().definition.parameters;
    const std::atomic<bool> stop{false};
    struct Case {
        std::uint32_t width, height, expected_width, expected_height;
    };
    // Covers a square, a wide strip and an image small enough to keep its size.
    for (const auto& c : std::vector<Case>{{1000, 1000, 512, 512}, {4000, 100, 3238, 81}, {300, 200, 300, 200}}) {
        const auto preview =
            preview_background_removal(parameters, uniform(c.width, c.height, {5, 6, 7, 255}), std::nullopt, stop);
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->width, c.expected_width);
        EXPECT_EQ(preview->height, c.expected_height);
        // The buffer must match the scaled size, not that of the source.
        EXPECT_EQ(preview->pixels.size(), std::size_t{c.expected_width} * c.expected_height * 4);
    }
}

namespace fs = std::filesystem;

// The paths are built from the temporary folder, and members are initialized in the order they are
// declared, so the folder has to stay above them.
struct PickedImage : TestMediaState {
    testing::TempDir files;
    fs::path photo = files.path() / "photo.png";
    fs::path misnamed = files.path() / "misnamed.jpg";
    fs::path out = files.path() / "out";
    PickedItems picked;

    PickedImage() {
        testing::make_media({"-f", "lavfi", "-i", "testsrc2=size=40x30", "-frames:v", "1", photo.string()});
        // PNG bytes under a JPEG name, for the case where the content contradicts the extension.
        fs::copy_file(photo, misnamed);
        fs::create_directory(out);
        // Token 0 is the photo and token 1 the misnamed copy. No output folder is chosen here, so
        // a test can first see the refusal this causes.
        picked = state.adopt_picked_files({photo, misnamed}).value();
    }
    BgRemoveRunRequest run(std::string suffix, ImageOutputFormat format, std::size_t which = 0) const {
        return BgRemoveRunRequest{
            .token = picked.tokens[which], .revision = picked.revision, .suffix = std::move(suffix), .format = format};
    }
};

// Accepts a result of any value type. Success becomes "done", so a run that should have failed
// shows up as a plain text mismatch.
std::string failure_of(const auto& result) {
    return result ? std::string("done") : MediaError(result.error()).into_message();
}

TEST(BgRemoveCommands, WriteACutOutCopyBesideNothingElse) {
    PickedImage media;
    EXPECT_EQ(failure_of(remove_background_of_selected_image(media.state, media.run("-x", ImageOutputFormat::Png))),
              "First, choose the folder where you want to save the new copies.");
    ASSERT_TRUE(media.state.set_output_folder(media.out).has_value());

    struct Case {
        std::string suffix;
        ImageOutputFormat format;
        std::string name;
        std::string lead;
    };
    // JPEG cannot hold transparency, so a request for it is answered with a PNG, in the name as
    // well as in the bytes. The leading bytes prove the format independently of the extension.
    for (const auto& c : std::vector<Case>{{"-png", ImageOutputFormat::Png, "photo-png.png", "\x89PNG"},
                                           {"-jpeg", ImageOutputFormat::Jpeg, "photo-jpeg.png", "\x89PNG"},
                                           {"-webp", ImageOutputFormat::Webp, "photo-webp.webp", "RIFF"}}) {
        const auto answer = remove_background_of_selected_image(media.state, media.run(c.suffix, c.format));
        ASSERT_TRUE(answer.has_value()) << failure_of(answer);
        // The suffix goes between the stem of the source name and the new extension.
        EXPECT_EQ(answer->destination, (media.out / c.name).string());
        EXPECT_EQ(answer->width, 40U);
        EXPECT_EQ(answer->height, 30U);
        EXPECT_EQ(answer->bytes, fs::file_size(media.out / c.name));
        const std::string bytes = testing::read_text(media.out / c.name);
        EXPECT_TRUE(bytes.starts_with(c.lead)) << c.name;
        // Reading the copy back by its name shows that extension and content agree.
        const auto reread = decode_image_as_named(media.out / c.name);
        ASSERT_TRUE(reread.has_value()) << reread.error();
        EXPECT_EQ(reread->width, 40U);
    }
    // Once the name is taken the run is refused and the file stays as it was.
    const std::string before = testing::read_text(media.out / "photo-png.png");
    EXPECT_EQ(failure_of(remove_background_of_selected_image(media.state, media.run("-png", ImageOutputFormat::Png))),
              "The destination file already exists. Choose another suffix.");
    EXPECT_EQ(testing::read_text(media.out / "photo-png.png"), before);

    // The image is decoded as its extension says, so a PNG named .jpg fails to open. It is the
    // second picked file, hence index 1.
    EXPECT_TRUE(failure_of(remove_background_of_selected_image(media.state, media.run("-m", ImageOutputFormat::Png, 1)))
                    .starts_with("could not open the image: "));
    auto stale = media.run("-s", ImageOutputFormat::Png);
    // A revision ahead of the current one is refused with the same message as an outdated one.
    stale.revision += 1;
    EXPECT_EQ(failure_of(remove_background_of_selected_image(media.state, stale)),
              english(HandleError{.code = HandleError::Code::EarlierSelection}.message()));
    // Three successful runs, three files: the refused runs left nothing in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(media.out), fs::directory_iterator()), 3);
}

TEST(BgRemoveCommands, PublishingNeverReplacesAndLeavesNothingBehind) {
    // The target folder is passed beside the full path, and both calls use the same one, so the
    // count at the end would reveal leftovers of the refused call as well.
    testing::TempDir dir;
    testing::write_text(dir.path() / "taken.png", "earlier");
    EXPECT_EQ(failure_of(publish_new_image(dir.path(), dir.path() / "taken.png", "later")),
              "The destination file already exists. Choose another suffix.");
    EXPECT_EQ(testing::read_text(dir.path() / "taken.png"), "earlier");
    EXPECT_TRUE(publish_new_image(dir.path(), dir.path() / "new.png", "bytes").has_value());
    EXPECT_EQ(testing::read_text(dir.path() / "new.png"), "bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "no temporary file stays";
}

TEST(BgRemoveCommands, PreviewAnswersADataUrlOfThePng) {
    PickedImage media;
    // No output folder has been chosen in this test: a preview is answered without one.
    const auto preview = preview_selected_image(
        media.state, BgRemovePreviewRequest{.token = media.picked.tokens[0], .revision = media.picked.revision});
    ASSERT_TRUE(preview.has_value()) << failure_of(preview);
    EXPECT_EQ(preview->width, 40U);
    EXPECT_EQ(preview->height, 30U);
    ASSERT_TRUE(preview->preview_base64.starts_with("data:image/png;base64,"));
    // The prefix "data:image/png;base64," is 22 characters long. The assertion before this line
    // guarantees that they are there to be cut off.
    const auto png = decode_base64(std::string_view(preview->preview_base64).substr(22));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
}

TEST(BgRemoveCommands, AnswerThroughZelvoInvoke) {
    testing::TempDir data;
    const std::string unknown(64, 'a');
    // The requests run in order against one fresh data folder. The locale comes first because the
    // refusals are compared in English, and its own answer takes index 0.
    const auto answers = testing::invoke_lines(
        data.path(), {R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
                      R"({"cmd":"zelvo_media_bg_remove_status","args":{"request":{}}})",
                      R"({"cmd":"zelvo_media_bg_remove_preview","args":{"request":{"token":")" + unknown +
                          R"(","revision":1,"config":null}}})",
                      R"({"cmd":"zelvo_media_bg_remove_run","args":{"request":{"token":"t","revision":1,"config":)"
                      R"({"featherRadius":2.5},"suffix":"-x","format":"png"}}})",
                      R"({"cmd":"zelvo_media_bg_remove_run","args":{"request":{"token":"t","revision":9,"config":)"
                      R"({"featherRadius":9},"suffix":"-x","format":"png"}}})"});
    ASSERT_EQ(answers.size(), 5U);
    // The status sent over the command line must be the same JSON that the function gives when
    // called directly.
    EXPECT_EQ(answers[1], R"({"ok":)" + json::to_value(bg_model_status(load_builtin_bg_model().value())).dump() + "}");
    EXPECT_EQ(answers[2], R"({"err":"This item is no longer recognized by Zelvo. Choose again."})");
    // A radius of 2.5 is refused while the arguments are being read, so the message names the
    // argument and the token is not looked at.
    EXPECT_TRUE(answers[3].starts_with(R"({"err":"invalid args `request` for command `zelvo_media_bg_remove_run`)"))
        << answers[3];
    // A radius of 9 reads well, so this request gets as far as the selection, where revision 9
    // does not match.
    EXPECT_EQ(answers[4],
              R"({"err":")" + english(HandleError{.code = HandleError::Code::EarlierSelection}.message()) + R"("})");
}

}  // namespace
}  // namespace zelvo::apps::media
