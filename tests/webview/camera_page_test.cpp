// The camera tab in zelvo's own window, against the fake camera engine: the physical cameras
// are listed, the virtual camera starts and shows its running phase and the engine's preview
// picture, then the before/after pair; camera safe mode answers; the choices are stored
// where the camera quick action reads them; the camera stops and the program quits.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/camera/fake_engine.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;

constexpr std::string_view first_camera = "camera-0123456789abcdef01234567";

// The fake engine where the hub looks for it, with the digest that pins it.
class FakeEngineRoot {
public:
    FakeEngineRoot() {
        const auto engine = root_ / std::string(camera::engine_entry_path);
        std::filesystem::create_directories(engine.parent_path());
        std::filesystem::copy_file(ZELVO_FAKE_ENGINE, engine);
        digest_ = camera::fake::file_digest(engine);
    }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"ZELVOCAM_RESOURCE_ROOT", root_.path().string()}, {"ZELVOCAM_TEST_ENGINE_SHA256", digest_}};
    }

private:
    TempDir root_;
    std::string digest_;
};

// Past the introduction of a first start, opens the camera tab, lists the cameras and starts the virtual camera with
// the preview on.
constexpr std::string_view start_camera = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    await waitFor(() => !$('[data-onboarding-step]'));
    (await waitFor(() => $('[data-open-module="com.zelvo.cam"]'))).click();
    const tab = (selector) => $(`[data-tab-panel="com.zelvo.cam"] ${selector}`);
    const phase = () => tab('[data-cam="phase"]')?.dataset.phase;
    const first = await waitFor(phase);
    tab('[data-cam="list"]').click();
    await waitFor(() => tab('[data-cam="camera"]')?.options.length === 2 && tab('[data-cam="camera"]').value);
    const cameras = [...tab('[data-cam="camera"]').options].map((option) => option.textContent);
    const start = await waitFor(() => tab('[data-cam="start"]:not(:disabled)'));
    start.click();
    await waitFor(() => phase() === 'running', 60000);
    const image = await waitFor(() => { const img = tab('[data-cam="preview-image"]'); return img?.complete && img.naturalWidth > 0 && img; });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return { first, cameras, chosen: tab('[data-cam="camera"]').value, phase: phase(),
             stats: tab('[data-cam="stats"]')?.textContent ?? '', picture: [image.naturalWidth, image.naturalHeight] };)";

constexpr std::string_view before_and_after = R"(
    const tab = (selector) => $(`[data-tab-panel="com.zelvo.cam"] ${selector}`);
    tab('[data-switch="compare"]').click();
    const before = await waitFor(() => { const img = tab('[data-cam="preview-before"]'); return img?.complete && img.naturalWidth > 0 && img; });
    const after = await waitFor(() => { const img = tab('[data-cam="preview-image"]'); return img?.complete && img.naturalWidth > 0 && img; });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return { before: [before.naturalWidth, before.naturalHeight], after: [after.naturalWidth, after.naturalHeight] };)";

// Switches camera safe mode on: on this desktop nothing can keep the notice out of captures,
// so the backend refuses to show it and says why.
constexpr std::string_view safe_mode_on = R"(
    const tab = (selector) => $(`[data-tab-panel="com.zelvo.cam"] ${selector}`);
    await waitFor(() => tab('[data-switch="safe-mode"]:not(:disabled)'));
    tab('[data-switch="safe-mode"]').click();
    const reason = await waitFor(() => tab('[data-cam="safe-mode"] .error-text')?.textContent);
    return { enabled: tab('[data-switch="safe-mode"]').checked, reason };)";

constexpr std::string_view stop_camera = R"(
    const tab = (selector) => $(`[data-tab-panel="com.zelvo.cam"] ${selector}`);
    (await waitFor(() => tab('[data-cam="stop"]:not(:disabled)'))).click();
    await waitFor(() => tab('[data-cam="phase"]')?.dataset.phase === 'stopped', 60000);
    return { phase: 'stopped', preview: tab('[data-cam="preview-image"]') !== null };)";

class CameraPage : public DrivenWindowTest {};

TEST_F(CameraPage, StartsTheVirtualCameraShowsItsPreviewAndStops) {
    const FakeEngineRoot engine;
    ASSERT_NO_FATAL_FAILURE(start(engine.environment()));
    auto& session = run->session;

    auto started = session.execute_async(page_steps(start_camera));
    ASSERT_TRUE(started.has_value()) << started.error() << "\n" << read_text(home.log());
    ASSERT_FALSE(started->contains("error")) << started->dump() << "\n" << read_text(home.log());
    EXPECT_EQ((*started)["first"], "stopped");
    EXPECT_EQ((*started)["cameras"], (Json{"Fake Front", "Fake Side"}));
    EXPECT_EQ((*started)["chosen"], first_camera);
    EXPECT_EQ((*started)["phase"], "running");
    EXPECT_FALSE((*started)["stats"].get<std::string>().empty());
    EXPECT_GT((*started)["picture"][0].get<int>(), 0);
    run->photograph("zelvocam-running.png");

    auto pair = session.execute_async(page_steps(before_and_after));
    ASSERT_TRUE(pair.has_value()) << pair.error();
    ASSERT_FALSE(pair->contains("error")) << pair->dump();
    EXPECT_EQ((*pair)["before"], (*pair)["after"]) << "both halves come from one preview frame";
    run->photograph("zelvocam-before-after.png");

    auto safe = session.execute_async(page_steps(safe_mode_on));
    ASSERT_TRUE(safe.has_value()) << safe.error();
    ASSERT_FALSE(safe->contains("error")) << safe->dump();
    EXPECT_EQ((*safe)["enabled"], true);
    EXPECT_FALSE((*safe)["reason"].get<std::string>().empty());

    // The choices are stored as the quick action reads them.
    auto stored = session.execute_async(page_call("get_module_settings", R"({ moduleId: 'com.zelvo.cam' })"));
    ASSERT_TRUE(stored.has_value()) << stored.error();
    const auto& settings = (*stored)["value"]["settings"];
    EXPECT_EQ(settings["cameraId"], first_camera) << stored->dump();
    EXPECT_EQ(settings["maxZoom"], 2) << stored->dump();
    EXPECT_FALSE(settings.contains("previewEnabled")) << stored->dump();

    auto stopped = session.execute_async(page_steps(stop_camera));
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    ASSERT_FALSE(stopped->contains("error")) << stopped->dump();
    EXPECT_EQ((*stopped)["preview"], false);
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
