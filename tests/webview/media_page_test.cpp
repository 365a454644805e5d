// The media page in zelvo's own window, on a clip, a sound and a picture the test makes with
// ffmpeg: the capability matrix is read when unfolded; with the keyboard alone the files and
// the output folder are chosen through the dialog's answers and inspected in one step, the
// clip's keyframes step a lossless cut, planned in the confirm dialog (left once with Escape)
// and run in the background; the picture is resized by its width alone. The cut and the
// resized picture are read back with ffprobe, and no source changes on the way. The page is
// read in Portuguese and in English; the matrix, the cut editor and a batch report are
// photographed.
#include <algorithm>
#include <cstdint>
#include <map>

#include <gtest/gtest.h>

#include "apps/media/media_fixtures.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "support/test_support.hpp"
#include "webview/driven_window_test.hpp"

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
      return planItemsOf(shown);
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

// Opening the page reads no capabilities; unfolding them does.
constexpr std::string_view open_and_read_capabilities = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.media"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.media"] [data-media-section="capabilities"]'));
    const matrixOnOpen = q('.media-matrix') !== null;
    const workFirst = q('[data-media-section="selection"]').compareDocumentPosition(q('[data-media-section="capabilities"]'))
      === Node.DOCUMENT_POSITION_FOLLOWING;
    q('[data-media="read-capabilities"]').click();
    await waitFor(() => q('.media-matrix tbody tr') || failure());
    await idle();
    if (failure()) throw new Error(failure().textContent);
    q('.media-matrix').scrollIntoView();
    const support = Object.fromEntries([...tab().querySelectorAll('.media-matrix tr[data-format]')]
      .map((row) => [row.cells[1].textContent, [...row.querySelectorAll('[data-support]')].map((cell) => cell.dataset.support)]));
    return { matrixOnOpen, workFirst, support, profiles: [...tab().querySelectorAll('[data-profile]')].map((item) => item.dataset.profile),
             videoLimitation: q('[data-media="video-limitation"]').textContent };)";

constexpr std::string_view fold_capabilities = R"(
    q('[data-media="read-capabilities"]').click();
    await waitFor(() => !q('[data-media-section="capabilities"]').open);
    tab().scrollTo?.(0, 0);
    q('[data-media-section="selection"] .chooser button').focus();
    return {};)";

// What the page shows once the files are chosen and inspected: the files by name with their
// facts, the output folder by its name, and the cut editor's times.
constexpr std::string_view inspected = R"(
    const rows = await waitFor(() => tab().querySelectorAll('[data-media="inspection"] tbody tr').length === 3
      && q('[data-media="cut-start-time"]') && tab().querySelectorAll('[data-media="inspection"] tbody tr'));
    const cells = (row, column) => row.querySelector(`[data-column="${column}"]`).textContent;
    const facts = Object.fromEntries([...rows].map((row) => [row.querySelector('[data-file]').dataset.file,
      { family: row.querySelector('[data-family]').dataset.family, duration: cells(row, 'duration'), picture: cells(row, 'size'),
        codecs: cells(row, 'codecs') }]));
    return { chosen: q('.chooser-state').textContent, folder: q('[data-media="output-folder"]').textContent, facts,
             duration: Number(q('[data-media="cut-end"]').max), start: q('[data-media="cut-start-time"]').value };)";

// Waits for the cut's times to read `from` and `to`.
std::string cut_reads(std::string_view from, std::string_view to) {
    return std::string(R"(
    await waitFor(() => q('[data-media="cut-start-time"]').value === ')") +
           std::string(from) + R"('
      && q('[data-media="cut-end-time"]').value === ')" +
           std::string(to) + R"(');
    q('[data-media-section="cut"]').scrollIntoView({ block: 'center' });
    return { from: Number(q('[data-media="cut-start"]').value), to: Number(q('[data-media="cut-end"]').value) };)";
}

// The open plan dialog's items, each with its detail line.
constexpr std::string_view plan_items = R"(
    const shown = await waitFor(() => $('.plan-dialog') || failure());
    if (!shown.classList.contains('plan-dialog')) throw new Error(shown.textContent);
    await waitFor(() => shown.contains(document.activeElement));
    return planItemsOf(shown);)";

// Notes the batches finished so far, before a confirmation starts another.
constexpr std::string_view before_confirming = R"(
    window.finishedBefore = [...tab().querySelectorAll('[data-batch][data-state="finished"]')].map((batch) => batch.dataset.batch);
    return {};)";

// Waits for a batch that was not finished before to show its report; answers each item's outcome and texts.
constexpr std::string_view report_shown = R"(
    const before = new Set(window.finishedBefore);
    const batch = await waitFor(() => [...tab().querySelectorAll('[data-batch][data-state="finished"]')]
      .find((shown) => !before.has(shown.dataset.batch) && shown.querySelector('[data-report] [data-outcome]')) || failure(), 50000);
    if (!batch.dataset.batch) throw new Error(batch.textContent);
    batch.scrollIntoView();
    return [...batch.querySelectorAll('[data-outcome]')].map((item) => ({ outcome: item.dataset.outcome, text: item.textContent }));)";

constexpr std::string_view run_plan = R"(
    return confirmAndWait();)";

// The picture's width alone: the line that says the height follows comes without moving the
// controls below it.
constexpr std::string_view resize_hint = R"(
    const framing = () => q('[data-media="image-framing"]').getBoundingClientRect().top;
    const before = framing();
    enter(q('[data-media="image-width"]'), 160);
    const hint = await waitFor(() => q('[data-media="keeps-ratio"]').textContent);
    return { moved: framing() - before, hint };)";

// The picture's width alone, kept as PNG: the height follows its proportions.
constexpr std::string_view plan_resize = R"(
    enter(q('[data-media="image-width"]'), 160);
    choose('[data-tab-panel="com.zelvo.media"] [data-media="image-format"]', 'png');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return planShown('[data-media="plan-images"]');)";

// The texts of the media page that are not ours: the catalogue's, the backend's notes, plan
// lines and reports, and the names of the person's files.
constexpr std::string_view media_theirs =
    ".page-header-titles, .module-note, .toast-text, [data-file], [data-column=\"note\"], .chooser-state, "
    "[data-media=\"output-folder\"], [data-report] .workspace-note, [data-outcome] > span:first-child, .error-text, "
    ".media-capabilities, select";

class ZelvoMediaPage : public DrivenWindowTest {};

TEST_F(ZelvoMediaPage, CutsAClipLosslesslyAndResizesAPictureLeavingTheSourcesAlone) {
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

    ASSERT_NO_FATAL_FAILURE(start_answering({clip.string() + '\t' + sound.string() + '\t' + picture.string(), output}));
    const auto step = [&](std::string_view body) {
        return run->run_script(guarded_page_steps(page_helpers, body), home, "zelvo-media-failure.png");
    };
    const auto photograph = [&](std::string_view name) { run->photograph(name); };

    const auto press = [&](std::string_view chord) {
        auto pressed = run->session.press(chord);
        ASSERT_TRUE(pressed.has_value()) << chord << ": " << pressed.error();
    };
    // Tab until the focus is on `selector`, as a person moves through the page, once the page
    // offers it: a control still disabled (the page busy with the last answer) is passed over.
    // The presses may go round the whole page twice, since the focus can still move on its own
    // (a closing dialog gives it back to its opener) after a press was sent.
    const auto tab_to = [&](std::string_view selector) {
        const Json offered = step("await waitFor(() => q(`" + std::string(selector) + "`) && !q(`" +
                                  std::string(selector) + "`).disabled); return {};");
        ASSERT_FALSE(offered.is_object() && offered.contains("error")) << selector << ": " << offered.dump(2);
        const Json stops = step(
            "return document.querySelectorAll('a[href], button, input, select, textarea, "
            "[tabindex]').length;");
        const int presses_at_most = 2 * (stops.is_number_integer() ? stops.get<int>() : 80) + 2;
        for (int presses = 0; presses < presses_at_most; ++presses) {
            const Json at = step("return document.activeElement?.matches(`" + std::string(selector) +
                                 "`) && !document.activeElement.disabled;");
            if (at == true) return;
            press("Tab");
        }
        FAIL() << "Tab never reached " << selector;
    };
    const auto expect_step = [&](std::string_view body) {
        const Json answer = step(body);
        EXPECT_FALSE(answer.is_object() && answer.contains("error")) << answer.dump(2);
        return answer;
    };

    const Json capabilities = step(open_and_read_capabilities);
    ASSERT_FALSE(capabilities.contains("error")) << capabilities.dump(2);
    EXPECT_EQ(capabilities["matrixOnOpen"], false);
    EXPECT_EQ(capabilities["workFirst"], true) << "the capabilities are folded below the work";
    // Read, preview and write as the matrix shows them, a video row named with its codecs.
    EXPECT_EQ(capabilities["support"]["PNG"], (Json{"yes", "yes", "yes"})) << capabilities["support"].dump(2);
    EXPECT_EQ(capabilities["support"]["MP4 / MOV (H.264 + AAC)"], (Json{"partial", "no", "yes"}))
        << capabilities["support"].dump(2);
    EXPECT_FALSE(capabilities["videoLimitation"].get<std::string>().empty());
    EXPECT_EQ(capabilities["profiles"], (Json{"send", "site", "keep"}));
    photograph("zelvo-media-capabilities.png");
    expect_step(fold_capabilities);

    // With the keyboard alone: the files, the output folder, the inspection in one step.
    press("Enter");
    expect_step("await waitFor(() => q('.chooser-state').textContent.includes('.mp4')); return {};");
    tab_to(R"([data-media="pick-output"])");
    press("Enter");
    expect_step("await waitFor(() => q('[data-media=\"hand-over\"]') || failure()); return {};");
    tab_to(R"([data-media="inspect"])");
    press("Enter");
    const Json editor = step(inspected);
    ASSERT_FALSE(editor.contains("error")) << editor.dump(2);
    EXPECT_EQ(editor["chosen"], "férias.mp4, quadro.png, tom.wav");
    EXPECT_EQ(editor["folder"], "Pasta de saída: Saída") << "the folder by its name, never its path";
    EXPECT_EQ(editor["facts"]["férias.mp4"],
              (Json{{"family", "video"}, {"duration", "00:00:04.000"}, {"picture", "320 × 240"}, {"codecs", "H.264"}}))
        << editor.dump(2);
    EXPECT_EQ(editor["facts"]["quadro.png"]["picture"], "320 × 240");
    EXPECT_EQ(editor["facts"]["tom.wav"]["family"], "audio");
    EXPECT_EQ(editor["facts"]["tom.wav"]["codecs"], "PCM de 16 bits") << "a codec by name, never pcm_s16le";
    EXPECT_NEAR(editor["duration"].get<double>(), 4000, 50);
    EXPECT_EQ(editor["start"], "00:00:00.000");

    // A lossless cut steps from keyframe to keyframe: the start on to 1 s, the end back to 3 s.
    tab_to(R"([data-media="cut-start-time"])");
    press("ArrowUp");
    tab_to(R"([data-media="cut-end-time"])");
    press("ArrowDown");
    const Json cut_times = step(cut_reads("00:00:01.000", "00:00:03.000"));
    ASSERT_FALSE(cut_times.contains("error")) << cut_times.dump(2);
    EXPECT_EQ(cut_times["from"], 1000);
    EXPECT_EQ(cut_times["to"], 3000);
    photograph("zelvo-media-cut-editor.png");

    // The plan is left once with Escape, then confirmed with Enter.
    tab_to(R"([data-media="plan-cut"])");
    press("Enter");
    const Json left_plan = step(plan_items);
    ASSERT_FALSE(left_plan.is_object() && left_plan.contains("error")) << left_plan.dump(2);
    press("Escape");
    expect_step("await waitFor(() => !$('.plan-dialog')); return {};");
    tab_to(R"([data-media="plan-cut"])");
    press("Enter");
    const Json cut_plan = step(plan_items);
    ASSERT_FALSE(cut_plan.is_object() && cut_plan.contains("error")) << cut_plan.dump(2);
    ASSERT_EQ(cut_plan.size(), 1u) << cut_plan.dump(2);
    EXPECT_EQ(cut_plan[0]["label"], "férias.mp4");
    EXPECT_TRUE(cut_plan[0]["blocked"].is_null()) << cut_plan.dump(2);
    EXPECT_TRUE(cut_plan[0]["detail"].get<std::string>().starts_with("→ férias-corte.mp4 · ")) << cut_plan.dump(2);
    expect_step(before_confirming);
    press("Enter");
    const Json cut_report = step(report_shown);
    ASSERT_FALSE(cut_report.is_object() && cut_report.contains("error")) << cut_report.dump(2);
    ASSERT_EQ(cut_report.size(), 1u) << cut_report.dump(2);
    EXPECT_EQ(cut_report[0]["outcome"], "done") << cut_report.dump(2);
    photograph("zelvo-media-batch-report.png");

    ASSERT_EQ(names_in(output), std::vector<std::string>{"férias-corte.mp4"});
    const fs::path cut = output / "férias-corte.mp4";
    EXPECT_EQ(ffprobe_stream_entry(cut, "v:0", "codec_name"), "h264");
    const double source_seconds = ffprobe_number(clip, "v:0", "duration");
    const double cut_seconds = ffprobe_number(cut, "v:0", "duration");
    EXPECT_LT(cut_seconds, source_seconds);
    EXPECT_NEAR(cut_seconds, 2.0, 0.1);

    // A slider takes the arrow keys: in a precise cut the start moves on by one frame.
    expect_step("q('[data-media=\"cut-precise\"]').click(); return {};");
    tab_to(R"([data-media="cut-start"])");
    press("ArrowRight");
    const Json slid = step(cut_reads("00:00:01.040", "00:00:03.000"));
    EXPECT_FALSE(slid.contains("error")) << slid.dump(2);

    // Only the picture is an image: the clip and the sound are shown blocked in the plan and
    // skipped by the run.
    const Json hinted = step(resize_hint);
    ASSERT_FALSE(hinted.contains("error")) << hinted.dump(2);
    EXPECT_FALSE(hinted["hint"].get<std::string>().empty());
    EXPECT_EQ(hinted["moved"], 0) << "the controls below the hint moved";
    const Json resize_plan = step(plan_resize);
    ASSERT_FALSE(resize_plan.contains("error")) << resize_plan.dump(2);
    std::map<std::string, bool> blocked;
    for (const auto& item : resize_plan) blocked[item["label"]] = !item["blocked"].is_null();
    EXPECT_EQ(blocked, (std::map<std::string, bool>{{"férias.mp4", true}, {"quadro.png", false}, {"tom.wav", true}}));
    const Json resize_report = step(run_plan);
    ASSERT_FALSE(resize_report.contains("error")) << resize_report.dump(2);
    std::vector<std::string> outcomes;
    for (const auto& item : resize_report) outcomes.push_back(item["outcome"]);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"skipped", "done", "skipped"})) << resize_report.dump(2);
    const fs::path resized = output / "quadro-editado.png";
    ASSERT_TRUE(fs::exists(resized)) << resize_report.dump(2) << "\nin the folder: " << Json(names_in(output)).dump();
    EXPECT_EQ(ffprobe_stream_entry(resized, "v:0", "width"), "160");
    EXPECT_EQ(ffprobe_stream_entry(resized, "v:0", "height"), "120");

    EXPECT_EQ(digests(originals), digests_before);

    // Our texts read in one language, in Portuguese and then in English.
    const Json english_in_portuguese = step(texts_in_other_language("tab()", media_theirs, "en-US"));
    EXPECT_EQ(english_in_portuguese["other"], Json::array()) << english_in_portuguese.dump(2);
    const Json switched = step(english_on_tab("com.zelvo.media") + R"(
    await waitFor(() => q('[data-media="inspect"]').textContent === 'Inspect');
    return {};)");
    ASSERT_FALSE(switched.contains("error")) << switched.dump();
    const Json portuguese_in_english = step(texts_in_other_language("tab()", media_theirs, "pt-PT"));
    EXPECT_EQ(portuguese_in_english["other"], Json::array()) << portuguese_in_english.dump(2);
    EXPECT_GT(portuguese_in_english["count"].get<int>(), 10);
    photograph("zelvo-media-en-US.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
