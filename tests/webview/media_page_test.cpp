// The media page in zelvo's own window, on a clip, a sound and a picture the test makes with
// ffmpeg: the capability matrix is read on request, the files and the output folder are
// chosen through the dialog's answers and inspected, the clip's keyframes drive a lossless
// cut planned in the confirm dialog and run in the background, and the picture is resized
// to fit a box. The cut and the resized picture are read back with ffprobe, and no source
// changes on the way. The matrix, the cut editor and a batch report are photographed.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "apps/media/media_fixtures.hpp"
#include "apps/media/media_fixtures.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "webview/driven_zelvo.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of each file, by its name.
std::map<std::string, std::string> digests(const std::vector<fs::path>& files) {
    std::map<std::string, std::string> out;
    for (const auto& file : files) {
        const std::string bytes = read_text(file);
        const auto digest = crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        out[file.filename().string()] = hex_lower(digest);
    }
    return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// What every step below starts with: the media tab's panel and helpers on it.
constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.media"]');
    const q = (selector) => tab().querySelector(selector);
    const enter = (field, value) => {
      field.value = String(value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
    };
    const idle = () => waitFor(() => !tab().querySelector('[role="status"]'));
    const failure = () => tab().querySelector('[role="alert"]');
    // The confirm dialog of the plan `button` asks for: each item with its detail line.
    const planShown = async (button) => {
      await waitFor(() => !q(button).disabled);
      q(button).click();
      const shown = await waitFor(() => $('.plan-dialog') || failure());
      if (!shown.classList.contains('plan-dialog')) throw new Error(shown.textContent);
      return [...shown.querySelectorAll('[data-plan-item]')].map((item) => ({
        label: item.querySelector('.plan-label').textContent,
        detail: item.querySelector('.plan-detail')?.textContent ?? null,
        blocked: item.querySelector('.plan-blocked')?.textContent ?? null,
      }));
    };
    // Confirms the open plan and waits for a batch that was not finished before to show its
    // report; answers each item's outcome and texts.
    const confirmAndWait = async () => {
      const finished = () => [...tab().querySelectorAll('[data-batch][data-state="finished"]')];
      const before = new Set(finished().map((batch) => batch.dataset.batch));
      (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
      const batch = await waitFor(() => finished().find((shown) => !before.has(shown.dataset.batch)
        && shown.querySelector('[data-report] [data-outcome]')) || failure(), 50000);
      if (!batch.dataset.batch) throw new Error(batch.textContent);
      batch.scrollIntoView();
      return [...batch.querySelectorAll('[data-outcome]')].map((item) => ({ outcome: item.dataset.outcome, text: item.textContent }));
    };
)";

// Opening the page reads no capabilities; the button does.
constexpr std::string_view open_and_read_capabilities = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.media"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.media"] [data-media-section="capabilities"]'));
    const matrixOnOpen = q('.media-matrix') !== null;
    q('[data-media="read-capabilities"]').click();
    await waitFor(() => q('.media-matrix tbody tr') || failure());
    await idle();
    if (failure()) throw new Error(failure().textContent);
    const support = Object.fromEntries([...tab().querySelectorAll('.media-matrix tr[data-format]')]
      .map((row) => [row.cells[1].textContent, [...row.querySelectorAll('[data-support]')].map((cell) => cell.dataset.support)]));
    return { matrixOnOpen, support, profiles: [...tab().querySelectorAll('[data-profile]')].map((item) => item.dataset.profile),
             videoLimitation: q('[data-media="video-limitation"]').textContent };)";

// The files and the output folder from the dialog's answers, inspected; the clip's keyframes
// read and a cut from 1.0 s to 3.0 s set on the timeline.
constexpr std::string_view pick_inspect_and_set_cut = R"(
    q('[data-media-section="selection"] .chooser button').click();
    const chosen = await waitFor(() => q('.chooser-state').textContent.includes('.mp4') && q('.chooser-state').textContent);
    q('[data-media="pick-output"]').click();
    await waitFor(() => q('[data-media="hand-over"]') || failure());
    const folder = q('[data-media="output-folder"]').textContent;
    q('[data-media="inspect"]').click();
    await waitFor(() => q('[data-media="inspection"]') || failure());
    const families = Object.fromEntries([...tab().querySelectorAll('[data-media="inspection"] [data-file]')]
      .map((row) => [row.dataset.file, row.dataset.family]));
    (await waitFor(() => q('[data-media="read-keyframes"]:not([disabled])'))).click();
    await waitFor(() => q('[data-media="cut-start"]') || failure());
    const start = q('[data-media="cut-start"]');
    const end = q('[data-media="cut-end"]');
    const duration = Number(end.max);
    // Each move is shown (snapped) before the next one.
    enter(start, 1100);
    await waitFor(() => Number(start.value) !== 0);
    enter(end, 2900);
    await waitFor(() => Number(end.value) !== 2900 && Number(end.value) !== duration);
    q('[data-media-section="cut"]').scrollIntoView({ block: 'center' });
    return { chosen, folder, families, duration, from: Number(start.value), to: Number(end.value) };)";

constexpr std::string_view plan_cut = R"(
    return planShown('[data-media="plan-cut"]');)";

constexpr std::string_view run_plan = R"(
    return confirmAndWait();)";

// A box of 160 × 160 around the 320 × 240 picture, kept as PNG.
constexpr std::string_view plan_resize = R"(
    enter(q('[data-media="image-width"]'), 160);
    enter(q('[data-media="image-height"]'), 160);
    choose('[data-tab-panel="com.zelvo.media"] [data-media="image-format"]', 'png');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return planShown('[data-media="plan-images"]');)";

TEST(ZelvoMediaPage, CutsAClipLosslesslyAndResizesAPictureLeavingTheSourcesAlone) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const TempDir tree;
    const fs::path sources = tree / "Fontes ñ";
    const fs::path output = tree / "Saída";
    fs::create_directories(sources);
    fs::create_directories(output);
    // Four seconds at 25 frames per second with a keyframe every second, so whole seconds cut
    // without re-encoding.
    const fs::path clip = make_clip(sources / "férias.mp4",
                                    {.seconds = 4, .size = "320x240", .rate = "25", .key_interval = 25, .b_frames = 2});
    const fs::path sound = sources / "tom.wav";
    make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "pcm_s16le", sound.string()});
    const fs::path picture = sources / "quadro.png";
    make_media({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", picture.string()});
    const std::vector<fs::path> originals{clip, sound, picture};
    const auto digests_before = digests(originals);

    const fs::path answers = home.path() / "dialog-answers.txt";
    std::ofstream(answers) << clip.string() << '\t' << sound.string() << '\t' << picture.string() << '\n'
                           << output.string() << '\n';
    auto run = DrivenZelvo::start(*display, home, {{"ZELVO_WEBVIEW_AUTOMATION_DIALOGS", answers.string()}});
    ASSERT_TRUE(run.has_value()) << run.error();
    const auto step = [&](std::string_view body) { return run->run_script(guarded_page_steps(page_helpers, body), home); };
    const auto photograph = [&](std::string_view name) { run->photograph(name); };

    const Json capabilities = step(open_and_read_capabilities);
    ASSERT_FALSE(capabilities.contains("error")) << capabilities.dump(2);
    EXPECT_EQ(capabilities["matrixOnOpen"], false);
    // Read, preview and write as the matrix shows them, a video row named with its codecs.
    EXPECT_EQ(capabilities["support"]["PNG"], (Json{"yes", "yes", "yes"})) << capabilities["support"].dump(2);
    EXPECT_EQ(capabilities["support"]["MP4 / MOV (H.264 + AAC)"], (Json{"partial", "no", "yes"}))
        << capabilities["support"].dump(2);
    EXPECT_FALSE(capabilities["videoLimitation"].get<std::string>().empty());
    EXPECT_EQ(capabilities["profiles"], (Json{"send", "site", "keep"}));
    photograph("zelvo-media-capabilities.png");

    // The three files by their names with their families; the clip's four seconds, and the
    // cut's start moved back to the keyframe at 1 s, its end to the one at 3 s.
    const Json editor = step(pick_inspect_and_set_cut);
    ASSERT_FALSE(editor.contains("error")) << editor.dump(2);
    EXPECT_EQ(editor["chosen"], "férias.mp4, quadro.png, tom.wav");
    EXPECT_NE(editor["folder"].get<std::string>().find("Saída"), std::string::npos) << editor["folder"];
    EXPECT_EQ(editor["families"], (Json{{"férias.mp4", "video"}, {"tom.wav", "audio"}, {"quadro.png", "image"}}));
    EXPECT_NEAR(editor["duration"].get<double>(), 4000, 50);
    EXPECT_EQ(editor["from"], 1000);
    EXPECT_EQ(editor["to"], 3000);
    photograph("zelvo-media-cut-editor.png");

    const Json cut_plan = step(plan_cut);
    ASSERT_FALSE(cut_plan.contains("error")) << cut_plan.dump(2);
    ASSERT_EQ(cut_plan.size(), 1u) << cut_plan.dump(2);
    EXPECT_EQ(cut_plan[0]["label"], "férias.mp4");
    EXPECT_TRUE(cut_plan[0]["blocked"].is_null()) << cut_plan.dump(2);
    EXPECT_TRUE(cut_plan[0]["detail"].get<std::string>().starts_with("→ férias-cut.mp4 · ")) << cut_plan.dump(2);

    const Json cut_report = step(run_plan);
    if (cut_report.contains("error")) photograph("zelvo-media-failure.png");
    ASSERT_FALSE(cut_report.contains("error")) << cut_report.dump(2);
    ASSERT_EQ(cut_report.size(), 1u) << cut_report.dump(2);
    EXPECT_EQ(cut_report[0]["outcome"], "done") << cut_report.dump(2);
    photograph("zelvo-media-batch-report.png");

    ASSERT_EQ(names_in(output), std::vector<std::string>{"férias-cut.mp4"});
    const fs::path cut = output / "férias-cut.mp4";
    EXPECT_EQ(ffprobe_stream_entry(cut, "v:0", "codec_name"), "h264");
    const double source_seconds = ffprobe_number(clip, "v:0", "duration");
    const double cut_seconds = ffprobe_number(cut, "v:0", "duration");
    EXPECT_LT(cut_seconds, source_seconds);
    EXPECT_NEAR(cut_seconds, 2.0, 0.1);

    // Only the picture is an image: the clip and the sound are shown blocked in the plan and
    // skipped by the run.
    const Json resize_plan = step(plan_resize);
    ASSERT_FALSE(resize_plan.contains("error")) << resize_plan.dump(2);
    std::map<std::string, bool> blocked;
    for (const auto& item : resize_plan) blocked[item["label"]] = !item["blocked"].is_null();
    EXPECT_EQ(blocked, (std::map<std::string, bool>{{"férias.mp4", true}, {"quadro.png", false}, {"tom.wav", true}}));
    const Json resize_report = step(run_plan);
    if (resize_report.contains("error")) photograph("zelvo-media-failure.png");
    ASSERT_FALSE(resize_report.contains("error")) << resize_report.dump(2);
    std::vector<std::string> outcomes;
    for (const auto& item : resize_report) outcomes.push_back(item["outcome"]);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"skipped", "done", "skipped"})) << resize_report.dump(2);
    const fs::path resized = output / "quadro-edited.png";
    ASSERT_TRUE(fs::exists(resized)) << resize_report.dump(2) << "\nin the folder: " << Json(names_in(output)).dump();
    EXPECT_EQ(ffprobe_stream_entry(resized, "v:0", "width"), "160");
    EXPECT_EQ(ffprobe_stream_entry(resized, "v:0", "height"), "120");

    EXPECT_EQ(digests(originals), digests_before);
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
