// The camera commands through zelvo-invoke, against the fake engine: good and bad arguments, a
// whole session from listing to stop, camera safe mode, and the stop for exit.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_engine.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::camera {
namespace {

using Json = nlohmann::ordered_json;

// One request as compact JSON, `cmd` before `args`. The ordered Json type keeps members in
// insertion order, which is also what lets the tests compare whole answers as text.
std::string call(const std::string& command, const Json& args = Json::object()) {
    return Json{{"cmd", command}, {"args", args}}.dump();
}

// The other members form a request the session test gets accepted, so a test can spoil one of
// them, such as the width, and know that the refusal comes from it.
Json start_request(std::uint64_t revision) {
    Json request = Json::parse(R"({"cameraId":"camera-0123456789abcdef01234567","width":1280,"height":720,
        "requestedFps":30,"outputFps":30,"lowLatency":true,"previewEnabled":true,
        "mirror":true,"fitMode":"cover","resourceIntensity":70,"autoFrame":true,"faceTargetPercent":55,
        "maxZoomEnabled":false,"maxZoomTenths":20,"backgroundMode":"off","backgroundBlurPercent":60,
        "backgroundPersonMarginPx":15,"denoise":false,"denoiseStrengthPercent":50,"autoEnhance":false,
        "autoEnhanceStrengthPercent":45,"gainPercent":0,"brightnessPercent":0,"contrastPercent":0,
        "shadowsPercent":0,"saturationPercent":0,"warmthPercent":0,"tintPercent":0,"sharpnessPercent":0,
        "vignette":false,"vignetteStrengthPercent":35,"vignetteStyle":"classic"})");
    request["expectedRevision"] = revision;
    return request;
}

// The engine root and digest come from the FakeEngine base. gtest builds a new fixture object for
// each test, so every test has its own data directory and its revisions start over.
class CameraCommands : public fake::FakeEngine {
protected:
    // The answers to `requests`, made in en-US.
    std::vector<Json> run(std::vector<std::string> requests) {
        // The error texts are compared in English, so the locale is set before any request that
        // can fail. This puts one extra answer in front.
        requests.insert(requests.begin(), call("set_backend_locale", {{"tag", "en-US"}}));
        const auto lines = zelvo::testing::invoke_lines(
            data_.path(), requests,
            {{"ZELVOCAM_RESOURCE_ROOT", root_.path().string()}, {"ZELVOCAM_TEST_ENGINE_SHA256", digest_}});
        std::vector<Json> answers;
        for (const auto& line : lines) {
            auto answer = Json::parse(line);
            // The output can hold events as well as answers. They are left out because a test
            // finds an answer by the position of its request.
            if (!answer.contains("event")) answers.push_back(std::move(answer));
        }
        // This is an EXPECT because the fatal ASSERT macros need a function returning void. If
        // answers are missing, the resize pads with null values, so the tests still index within
        // the vector.
        EXPECT_EQ(answers.size(), requests.size());
        answers.resize(requests.size());
        // Drops the locale's answer, so that answers[i] belongs to the i-th request the test
        // passed in.
        answers.erase(answers.begin());
        return answers;
    }
    zelvo::testing::TempDir data_;
};

TEST_F(CameraCommands, ASessionFromListingToStop) {
    // Each expected revision follows from the answers before it: the status reports 1, listing
    // moves it to 2, the start expects 2 and gives 3, the update expects 3 and gives 5, the
    // interaction and the effect command leave it at 5, and switching the preview off gives the 7
    // that the stop expects. Adding or moving a request means working these numbers out again.
    const auto answers = run({
        call("get_zelvocam_status"),
        call("list_zelvocam_cameras"),
        call("start_zelvocam_virtual_camera", {{"request", start_request(2)}}),
        call("update_zelvocam_live", {{"patch", {{"brightnessPercent", 10}}}, {"expectedRevision", 3}}),
        call("set_zelvocam_interaction", {{"xTenThousandths", 10000},
                                          {"yTenThousandths", 0},
                                          {"pressed", true},
                                          {"slot", "face"},
                                          {"resolved", false},
                                          {"expectedRevision", 5}}),
        call("send_zelvocam_effect_command", {{"command", "reset"}, {"slot", "face"}, {"expectedRevision", 5}}),
        call("get_zelvocam_preview_pair"),
        call("get_zelvocam_preview"),
        call("set_zelvocam_preview_enabled", {{"enabled", false}, {"expectedRevision", 5}}),
        call("get_zelvocam_preview"),
        call("get_zelvocam_preview_pair"),
        call("stop_zelvocam_virtual_camera", {{"expectedRevision", 7}}),
    });
    const auto& status = answers[0]["ok"];
    // Comparing the text also pins the member order and the number format, such as 0.0 for rates
    // and 0 for counts. A new status member has to be added here.
    EXPECT_EQ(status.dump(),
              R"({"available":true,"phase":"stopped","sidecarReady":false,"outputActive":false,"busy":false,)"
              R"("runtimeRevision":1,"generation":null,"previewEnabled":false,"latestPreviewSequence":null,)"
              R"("stats":{"captureFps":0.0,"outputFps":0.0,"captureFrames":0,"outputFrames":0,)"
              R"("droppedCaptureFrames":0,"latencyMs":0.0,"actualWidth":0,"actualHeight":0,"targetFps":0},)"
              R"("lastError":null,"effects":{"faceEffectId":"","cameraEffectId":"","faceUnavailable":"",)"
              R"("cameraUnavailable":"","combinationRefused":"","faceVariant":0,"cameraVariant":0,)"
              R"("animationPaused":false,"historyBytes":0,"lastMicroseconds":0,)"
              R"("faceBoxTenThousandths":[0,0,0,0],"dependencyBlocks":{}}})");
    EXPECT_EQ(answers[1]["ok"]["devices"].size(), 2U) << answers[1].dump();
    EXPECT_EQ(answers[1]["ok"]["status"]["runtimeRevision"], 2);
    EXPECT_EQ(answers[2]["ok"]["phase"], "running") << answers[2].dump();
    EXPECT_EQ(answers[2]["ok"]["runtimeRevision"], 3);
    EXPECT_EQ(answers[3]["ok"]["runtimeRevision"], 5) << answers[3].dump();
    EXPECT_EQ(answers[4].dump(), R"({"ok":null})");
    EXPECT_EQ(answers[5]["ok"]["runtimeRevision"], 5) << answers[5].dump();
    const auto& pair = answers[6]["ok"];
    ASSERT_TRUE(pair.is_array()) << answers[6].dump();
    // The images arrive on their own time, so an empty array is a valid answer this early. The
    // first four bytes are compared when there are any.
    if (!pair.empty()) {
        EXPECT_EQ(Json(std::vector<Json>(pair.begin(), pair.begin() + 4)), Json::parse("[90,80,80,49]"));
    }
    EXPECT_TRUE(answers[7]["ok"].is_array());
    EXPECT_EQ(answers[8]["ok"]["runtimeRevision"], 7) << answers[8].dump();
    // With the preview switched off, both reads answer an empty array and not an error, and images
    // received earlier are no longer handed out.
    EXPECT_EQ(answers[9].dump(), R"({"ok":[]})");
    EXPECT_EQ(answers[10].dump(), R"({"ok":[]})");
    EXPECT_EQ(answers[11]["ok"]["phase"], "stopped") << answers[11].dump();
}

TEST_F(CameraCommands, RefuseBadArgumentsBeforeTheRuntime) {
    Json odd = start_request(1);
    odd["width"] = 3;
    // All requests share one run, and the last one is told that the actual revision is 1, so none
    // of the refusals before it moved the revision. The slot `Face` comes with revision 0, which
    // is stale, yet the slot is what gets reported: it is checked before the revision. The point
    // 10001 is one past the 10000 that the session test gets accepted.
    const auto answers = run({
        call("start_zelvocam_virtual_camera", {{"request", odd}}),
        call("start_zelvocam_virtual_camera", {{"request", Json::object()}}),
        call("update_zelvocam_live", {{"patch", Json::object()}, {"expectedRevision", 1}}),
        call("update_zelvocam_live", {{"patch", {{"gainPercent", 1}}}, {"expectedRevision", -1}}),
        call("set_zelvocam_interaction", {{"xTenThousandths", 10001},
                                          {"yTenThousandths", 0},
                                          {"pressed", true},
                                          {"slot", "face"},
                                          {"resolved", false},
                                          {"expectedRevision", 1}}),
        call("set_zelvocam_interaction", {{"xTenThousandths", 1}, {"yTenThousandths", 1}, {"slot", "face"}}),
        call("send_zelvocam_effect_command", {{"command", "reset"}, {"slot", "Face"}, {"expectedRevision", 0}}),
        call("set_zelvocam_preview_enabled", {{"enabled", true}, {"expectedRevision", 0.5}}),
        call("stop_zelvocam_virtual_camera", {{"expectedRevision", "0"}}),
        call("set_zelvocam_preview_enabled", {{"enabled", true}, {"expectedRevision", 1}}),
        call("stop_zelvocam_virtual_camera", {{"expectedRevision", 9}}),
    });
    // Matched by position with the requests above, and by their beginning, because the `invalid
    // args` texts go on with details that are not pinned here.
    const std::vector<std::string> errors{
        "ZelvoCam resolution is invalid.",
        "invalid args `request` for command `start_zelvocam_virtual_camera`: missing field `cameraId`",
        "No ZelvoCam change was received.",
        "invalid args `expectedRevision` for command `update_zelvocam_live`: ",
        "The ZelvoCam interaction point is out of frame.",
        "invalid args `pressed` for command `set_zelvocam_interaction`: ",
        "ZelvoCam refused the request: InvalidResponse(\"effect slot\")",
        "invalid args `expectedRevision` for command `set_zelvocam_preview_enabled`: ",
        "invalid args `expectedRevision` for command `stop_zelvocam_virtual_camera`: ",
        "The ZelvoCam virtual camera is not active.",
        "The ZelvoCam state changed in the meantime (expected 9, actual 1). Update and try again.",
    };
    for (std::size_t i = 0; i < errors.size(); ++i) {
        ASSERT_TRUE(answers[i].contains("err")) << i << ": " << answers[i].dump();
        EXPECT_TRUE(answers[i]["err"].get<std::string>().starts_with(errors[i])) << i << ": " << answers[i].dump();
    }
}

TEST_F(CameraCommands, SafeModeIsSavedWithRevisions) {
    // The revision starts at 0 and an accepted change raises it by one. The second and third
    // requests both expect 0: the second is accepted and makes it 1, so the third is refused as
    // stale and changes nothing.
    const auto answers = run({
        call("get_camera_safe_mode"),
        call("set_camera_safe_mode", {{"enabled", true}, {"expectedRevision", 0}}),
        call("set_camera_safe_mode", {{"enabled", false}, {"expectedRevision", 0}}),
        call("set_camera_safe_mode", {{"enabled", "yes"}, {"expectedRevision", 1}}),
    });
    EXPECT_EQ(answers[0].dump(), R"({"ok":{"enabled":false,"cameraActive":false,"indicatorVisible":false,)"
                                 R"("displayCaptureExcluded":false,"revision":0,"lastError":null}})");
    EXPECT_EQ(answers[1].dump(), R"({"ok":{"enabled":true,"cameraActive":false,"indicatorVisible":false,)"
                                 R"("displayCaptureExcluded":false,"revision":1,"lastError":null}})");
    EXPECT_EQ(answers[2].dump(), R"({"err":"The safe mode settings changed in another tab (version 1, expected 0). )"
                                 R"(Try again."})");
    EXPECT_TRUE(answers[3]["err"].get<std::string>().starts_with("invalid args `enabled`")) << answers[3].dump();
}

TEST_F(CameraCommands, TheStopForExitEndsTheSession) {
    // No listing comes first, so the start expects revision 1, not 2 as in the session test. The
    // stop for exit takes no revision and so cannot be refused as stale.
    const auto answers = run({
        call("start_zelvocam_virtual_camera", {{"request", start_request(1)}}),
        call("stop_all_active_work_for_exit"),
        call("get_zelvocam_status"),
    });
    EXPECT_EQ(answers[0]["ok"]["phase"], "running") << answers[0].dump();
    // The outer `ok` is the envelope of every successful answer; the inner one is a member of this
    // command's own result.
    EXPECT_EQ(answers[1]["ok"]["ok"], true) << answers[1].dump();
    EXPECT_EQ(answers[2]["ok"]["phase"], "stopped") << answers[2].dump();
    EXPECT_EQ(answers[2]["ok"]["outputActive"], false);
}

}  // namespace
}  // namespace zelvo::camera
