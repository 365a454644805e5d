// The start record and the live patch as the interface sends them, the saved settings of the
// camera tab, and the user texts of engine failures.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/camera/camera_messages.hpp"
#include "modules/camera/live_input_json.hpp"
#include "modules/camera/saved_settings.hpp"
#include "support/english_messages.hpp"

namespace zelvo::camera {
namespace {

using Json = nlohmann::ordered_json;
using zelvo::testing::english_key;

// The prefix camera- and 24 lowercase hexadecimal digits, 31 characters in all. It must stay equal
// to the id inside start_request, because the defaults test compares the two.
const std::string camera_id = "camera-0123456789abcdef01234567";

// A complete, valid record that leaves out just the keys with a default, such as manualZoomTenths,
// the two pans and the effect keys. The zoom limit is switched on at 20 tenths, which the zoom
// rows rely on. Each call parses a new object, so tests can erase or replace keys freely.
Json start_request() {
    return Json::parse(R"({"cameraId":"camera-0123456789abcdef01234567","width":1280,"height":720,
        "requestedFps":30,"outputFps":30,"lowLatency":true,"previewEnabled":false,"expectedRevision":3,
        "mirror":true,"fitMode":"cover","resourceIntensity":70,"autoFrame":true,"faceTargetPercent":55,
        "maxZoomEnabled":true,"maxZoomTenths":20,"backgroundMode":"off","backgroundBlurPercent":60,
        "backgroundPersonMarginPx":15,"denoise":false,"denoiseStrengthPercent":50,"autoEnhance":false,
        "autoEnhanceStrengthPercent":45,"gainPercent":0,"brightnessPercent":0,"contrastPercent":0,
        "shadowsPercent":0,"saturationPercent":0,"warmthPercent":0,"tintPercent":0,"sharpnessPercent":0,
        "vignette":false,"vignetteStrengthPercent":35,"vignetteStyle":"classic"})");
}

// Replaces the key or adds it if absent, working on a copy, so calls can be nested to change two
// keys while the shared base stays valid for the following rows.
Json with(Json object, const std::string& key, Json value) {
    object[key] = std::move(value);
    return object;
}

// The label is a message of its own: it is translated first and then inserted into the sentence,
// so a wrong field name makes the comparison fail just as a wrong sentence does.
std::string out_of_range(const std::string& label_key) {
    return english_key("backend.zelvocamRuntime.valueForIsOut", {{"label", english_key(label_key)}});
}

// The start record read and validated as the start command does; the failure text otherwise.
std::expected<StartZelvoCamInput, std::string> start_from(const Json& request) {
    // Reading covers key names, types and missing keys; value ranges come after it in
    // validate_start_input. The prefix added to reader errors lets a row say which of the two
    // stages has to refuse the request.
    auto read = json::read<StartZelvoCamInput>(request);
    if (!read) return std::unexpected("read: " + read.error().text());
    return validate_start_input(std::move(*read));
}

// The same two stages for a patch, with its own record type and its own validation. A key that
// belongs only to the start record is thus refused while reading.
std::expected<ZelvoCamLivePatchInput, std::string> patch_from(const Json& patch) {
    auto read = json::read<ZelvoCamLivePatchInput>(patch);
    if (!read) return std::unexpected("read: " + read.error().text());
    return validate_live_patch(std::move(*read));
}

TEST(StartInput, ReadsDefaultsForTheKeysThatHaveThem) {
    const auto input = start_from(start_request());
    // GoogleTest evaluates the streamed part only when the assertion fails, so error() is not
    // called on a result that holds a value. The same pattern is used in the tables below.
    ASSERT_TRUE(input.has_value()) << input.error();
    // Zoom is counted in tenths, so the default of 10 stands for a factor of 1.0.
    EXPECT_EQ(input->manual_zoom_tenths, 10U);
    EXPECT_EQ(input->pan_x_percent, 0);
    EXPECT_EQ(input->pan_y_percent, 0);
    EXPECT_EQ(input->face_effect_id, "neutral");
    EXPECT_EQ(input->camera_effect_id, "neutral");
    EXPECT_EQ(input->face_effect_intensity, 70U);
    EXPECT_EQ(input->camera_effect_intensity, 70U);
    EXPECT_EQ(input->effect_preset, "");
    EXPECT_EQ(input->expected_revision, 3U);
    EXPECT_EQ(input->camera_id, camera_id);
}

TEST(StartInput, RefusesWhatTheReaderOrTheChecksRefuse) {
    const std::string zoom_text = english_key("backend.text.zelvocamRuntime.oZoomManualExcede");
    const std::string camera_text = english_key("backend.zelvocamRuntime.physicalCameraIdentifierIs");
    const std::string size_text = english_key("backend.zelvocamRuntime.zelvocamResolutionIsInvalid");
    const std::string fps_text = english_key("backend.zelvocamRuntime.requestedFrameRateFor");
    const Json base = start_request();
    // Sizes must be even and lie between 2 and 8192. The requested rate may be 0 but the output
    // rate may not, and both end at 240. The person margin is limited to 50 even while the
    // background mode is off. A manual zoom of 40 is accepted once maxZoomEnabled is false,
    // although maxZoomTenths is still 20. A bad camera id is reported before a bad size, and 50.0
    // is refused by the reader because it is written as a float.
    const struct {
        const char* name;
        Json request;
        std::string failure;  // empty: accepted; "read: ..." a prefix of the reader's text
    } cases[] = {
        {"smallest and largest sizes", with(with(base, "width", 2), "height", 8192), ""},
        {"640 x 360", with(with(base, "width", 640), "height", 360), ""},
        {"width 0", with(base, "width", 0), size_text},
        {"width 8194", with(base, "width", 8194), size_text},
        {"odd width", with(base, "width", 641), size_text},
        {"requested 0 and 240", with(with(base, "requestedFps", 0), "outputFps", 240), ""},
        {"requested 241", with(base, "requestedFps", 241), fps_text},
        {"output 0", with(base, "outputFps", 0), fps_text},
        {"output 241", with(base, "outputFps", 241), fps_text},
        {"capital hex digit", with(base, "cameraId", "camera-0123456789ABCDEF01234567"), camera_text},
        {"30 characters", with(base, "cameraId", "camera-0123456789abcdef0123456"), camera_text},
        {"capital prefix", with(base, "cameraId", "Camera-0123456789abcdef01234567"), camera_text},
        {"camera before resolution", with(with(base, "cameraId", "x"), "width", 3), camera_text},
        {"zoom at the limit", with(base, "manualZoomTenths", 20), ""},
        {"zoom over the limit", with(base, "manualZoomTenths", 21), zoom_text},
        {"zoom limit off", with(with(base, "maxZoomEnabled", false), "manualZoomTenths", 40), ""},
        {"margin 50, blur off", with(base, "backgroundPersonMarginPx", 50), ""},
        {"margin 51, blur off", with(base, "backgroundPersonMarginPx", 51),
         out_of_range("backend.zelvocamRuntime.fieldPersonMargin")},
        {"resources 29", with(base, "resourceIntensity", 29), out_of_range("backend.zelvocamRuntime.fieldResources")},
        {"contrast -101", with(base, "contrastPercent", -101),
         out_of_range("backend.zelvocamRuntime.fieldImageAdjustment")},
        {"camera effect intensity 101", with(base, "cameraEffectIntensity", 101),
         out_of_range("backend.zelvocamRuntime.fieldCameraEffectIntensity")},
        {"preset with a capital", with(base, "effectPreset", "Leve"),
         english_key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation",
                     {{"other", "InvalidResponse(\"effect preset\")"}})},
        {"resources written 50.0", with(base, "resourceIntensity", 50.0), "read: invalid type"},
        {"null manual zoom", with(base, "manualZoomTenths", nullptr), "read: invalid type: null"},
        {"unknown key", with(base, "zoom", 1), "read: unknown field `zoom`"},
        {"unknown fit mode", with(base, "fitMode", "fill"), "read: unknown variant `fill`"},
        {"negative revision", with(base, "expectedRevision", -1), "read: invalid value"},
    };
    for (const auto& c : cases) {
        const auto result = start_from(c.request);
        // An empty failure text marks a row that must be accepted, so a refusal has to be given a
        // text, or the row would demand success.
        if (c.failure.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        } else {
            // Has to be an ASSERT, since the next line reads error(), which is undefined if the
            // result holds a value. It also ends the whole test, so later rows do not run.
            ASSERT_FALSE(result.has_value()) << c.name;
            // Compares only the beginning, because the rows quote just the first words of the
            // reader's message and not the details that may follow.
            EXPECT_TRUE(result.error().starts_with(c.failure)) << c.name << ": " << result.error();
        }
    }
}

TEST(StartInput, ReportsTheFirstMissingKeyInDeclarationOrder) {
    Json request = start_request();
    // The key declared later is erased first. The error must name cameraId all the same, as the
    // order comes from the record's declaration and not from the request.
    request.erase("mirror");
    request.erase("cameraId");
    const auto result = start_from(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("read: missing field `cameraId`")) << result.error();
}

TEST(LivePatch, ChecksOnlyThePresentKeys) {
    const std::string empty = english_key("backend.zelvocamRuntime.noZelvocamChangeWas");
    // Null counts as absent for gainPercent, mirror and effectPreset, so a patch made of such
    // nulls changes nothing and is refused as empty. The pan and the manual zoom do not accept
    // null at all. A zoom of 40 against a limit of 10 passes here, because a patch is not checked
    // against the rule that links the two. Contrast is named by its own label, where the start
    // check speaks of image adjustment in general. With two values out of range, resources are
    // reported before the pan.
    const struct {
        const char* name;
        const char* patch;
        std::string failure;
    } cases[] = {
        {"empty object", "{}", empty},
        {"only nulls", R"({"gainPercent":null,"mirror":null,"effectPreset":null})", empty},
        {"null pan", R"({"panXPercent":null})", "read: invalid type: null, expected i32"},
        {"null manual zoom", R"({"manualZoomTenths":null})", "read: invalid type: null, expected u32"},
        {"clearing the preset", R"({"effectPreset":""})", ""},
        {"empty face effect", R"({"faceEffectId":""})",
         english_key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation",
                     {{"other", "InvalidResponse(\"face effect id\")"}})},
        {"preset with a capital", R"({"effectPreset":"Leve"})",
         english_key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation",
                     {{"other", "InvalidResponse(\"effect preset\")"}})},
        {"contrast names itself", R"({"contrastPercent":-101})", out_of_range("backend.zelvocamRuntime.fieldContrast")},
        {"zoom rule not applied", R"({"manualZoomTenths":40,"maxZoomTenths":10})", ""},
        {"start-only key", R"({"width":640})", "read: unknown field `width`"},
        {"resources 29", R"({"resourceIntensity":29})", out_of_range("backend.zelvocamRuntime.fieldResources")},
        {"resources before pan", R"({"panYPercent":500,"resourceIntensity":101})",
         out_of_range("backend.zelvocamRuntime.fieldResources")},
    };
    for (const auto& c : cases) {
        // The patches are kept as text, so that null, a missing key and an empty object remain
        // distinct exactly as they are written.
        const auto result = patch_from(Json::parse(c.patch));
        if (c.failure.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_TRUE(result.error().starts_with(c.failure)) << c.name << ": " << result.error();
        }
    }
}

TEST(SavedSettings, AnObjectWithOnlyTheCameraTakesEveryDefault) {
    // The second argument is the revision; it is not read from the saved object and must come back
    // as expected_revision.
    const auto input = read_saved_camera_settings(Json{{"cameraId", camera_id}}, 9);
    ASSERT_TRUE(input.has_value()) << input.error();
    StartZelvoCamInput expected;
    // Assigns only the LiveSettings part of the record, so the camera, size and rate members of
    // expected are not set here and are checked one by one further down. Members not named in the
    // list take their default initialisers. The zoom limit is off in these defaults, unlike in the
    // record that start_request builds.
    static_cast<LiveSettings&>(expected) = LiveSettings{.mirror = true,
                                                        .fit_mode = FitModeInput::Cover,
                                                        .resource_intensity = 70,
                                                        .auto_frame = true,
                                                        .face_target_percent = 55,
                                                        .max_zoom_enabled = false,
                                                        .max_zoom_tenths = 20,
                                                        .manual_zoom_tenths = 10,
                                                        .background_mode = BackgroundModeInput::Off,
                                                        .background_blur_percent = 60,
                                                        .background_person_margin_px = 15,
                                                        .denoise_strength_percent = 50,
                                                        .auto_enhance_strength_percent = 45,
                                                        .vignette_strength_percent = 35,
                                                        .effect_preset = {}};
    // The casts restrict the comparison to the shared settings. Comparing whole records would
    // fail, since expected has neither the camera id nor the revision.
    EXPECT_EQ(static_cast<const LiveSettings&>(*input), static_cast<const LiveSettings&>(expected));
    EXPECT_EQ(input->camera_id, camera_id);
    EXPECT_TRUE(input->low_latency);
    EXPECT_FALSE(input->preview_enabled);
    // Compares four numbers at once; the order in the tie has to match the order in the tuple, as
    // both sides hold plain unsigned values.
    EXPECT_EQ(std::tie(input->width, input->height, input->requested_fps, input->output_fps),
              std::make_tuple(1280U, 720U, 30U, 30U));
    EXPECT_EQ(input->expected_revision, 9U);
}

TEST(SavedSettings, ReadsEachFormAndNamesTheFault) {
    // The text for a value of the wrong kind, such as a number saved as text, a fraction where a
    // whole number is needed, or a number its type cannot hold.
    const auto invalid = [](const char* label) {
        return english_key("backend.zelvocamRuntime.savedValueForIs",
                           {{"label", english_key(std::string("backend.zelvocamRuntime.") + label)}});
    };
    // The text for a value that could be read but lies outside the range of its field. The table
    // below keeps the two apart for the same field.
    const auto out_of = [](const char* label) {
        return english_key("backend.zelvocamRuntime.savedValueForIs2",
                           {{"label", english_key(std::string("backend.zelvocamRuntime.") + label)}});
    };
    const Json base{{"cameraId", camera_id}};
    // Resources of 29 can be read and are out of range, while -5 and 70.5 are no valid whole
    // amount and count as invalid. A pan of -101 is out of range, but 3000000000 is invalid
    // because a signed 32-bit number ends at 2147483647. Null is refused and does not stand for
    // the default. Keys the reader does not know, such as theme, are ignored, whereas the start
    // record refuses unknown keys.
    const struct {
        const char* name;
        Json saved;
        std::string failure;
    } cases[] = {
        {"nothing saved", Json::object(),
         english_key("backend.zelvocamRuntime.mustBeSelectedIn",
                     {{"label", english_key("backend.zelvocamRuntime.fieldPhysicalCamera")}})},
        {"not an object", Json::array(), english_key("backend.zelvocamRuntime.savedZelvocamSettingsAre")},
        {"empty camera", Json{{"cameraId", ""}},
         english_key("backend.zelvocamRuntime.mustBeSelectedIn",
                     {{"label", english_key("backend.zelvocamRuntime.fieldPhysicalCamera")}})},
        {"malformed camera", Json{{"cameraId", "camera-1"}},
         english_key("backend.zelvocamRuntime.firstOpenZelvocamTab")},
        {"max zoom 4", with(base, "maxZoom", 4), ""},
        {"max zoom 4.01", with(base, "maxZoom", 4.01), out_of("fieldMaxZoom")},
        {"max zoom 0.5", with(base, "maxZoom", 0.5), out_of("fieldMaxZoom")},
        {"max zoom as text", with(base, "maxZoom", "2"), invalid("fieldMaxZoom")},
        {"resources 29", with(base, "resourceIntensity", 29), out_of("fieldResources")},
        {"resources -5", with(base, "resourceIntensity", -5), invalid("fieldResources")},
        {"resources 70.5", with(base, "resourceIntensity", 70.5), invalid("fieldResources")},
        {"pan -100", with(base, "panX", -100), ""},
        {"pan -101", with(base, "panX", -101), out_of("fieldHorizontalPan")},
        {"pan beyond 32 bits", with(base, "panX", 3000000000LL), invalid("fieldHorizontalPan")},
        {"framing with a capital", with(base, "fitMode", "Cover"),
         english_key("backend.zelvocamRuntime.savedZelvocamFramingIs")},
        {"framing as a number", with(base, "fitMode", 1), invalid("fieldFraming")},
        {"unknown vignette style", with(base, "vignetteStyle", "dark"),
         english_key("backend.zelvocamRuntime.savedZelvocamVignetteStyle")},
        {"blur as text", with(base, "backgroundBlur", "true"), invalid("fieldBlur")},
        {"mirror null", with(base, "mirror", nullptr), invalid("fieldMirror")},
        {"preset with a capital", with(base, "effectPreset", "Leve"),
         english_key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation",
                     {{"other", "InvalidResponse(\"effect preset\")"}})},
        {"preset as a number", with(base, "effectPreset", 1), invalid("fieldEffectPreset")},
        {"keys of its own", with(base, "theme", "dark"), ""},
    };
    for (const auto& c : cases) {
        const auto result = read_saved_camera_settings(c.saved, 0);
        if (c.failure.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            // The full text has to match, not just its beginning: these failures are fixed
            // sentences, and the label at stake may stand anywhere in them.
            EXPECT_EQ(result.error(), c.failure) << c.name;
        }
    }
}

TEST(SavedSettings, ZoomFactorsBecomeRoundedTenthsAndUnknownEffectsNeutral) {
    // Factors are multiplied by ten and rounded: 1.25 gives 12.5 and becomes 13, 2.04 gives 20.4
    // and becomes 20. Only the first pair names its type; the braces after it are converted to
    // that type, so it has to stay in front.
    for (const auto& [factor, tenths] : {std::pair{2.5, 25U}, {1.25, 13U}, {2.04, 20U}, {4.0, 40U}}) {
        const auto input = read_saved_camera_settings(Json{{"cameraId", camera_id}, {"manualZoom", factor}}, 0);
        ASSERT_TRUE(input.has_value()) << factor;
        EXPECT_EQ(input->manual_zoom_tenths, tenths) << factor;
    }
    // An effect id that is not known falls back to neutral and does not make the settings
    // unreadable, in contrast to a malformed preset, which is refused. The saved form has a
    // yes-or-no blur key, and true is turned into the background mode Blur.
    const auto input = read_saved_camera_settings(
        Json{{"cameraId", camera_id}, {"faceEffectId", "no-such-effect"}, {"backgroundBlur", true}}, 0);
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->face_effect_id, "neutral");
    EXPECT_EQ(input->background_mode, BackgroundModeInput::Blur);
}

TEST(SavedSettings, TheZoomRuleIsLeftToTheStartCheck) {
    // The saved factors become a limit of 15 tenths and a manual zoom of 20, so the zoom lies
    // above its limit. Each value is within its own range, so reading succeeds and only the start
    // check refuses the pair. A caller that reads saved settings must therefore still validate
    // them before a start.
    const Json saved{
        {"cameraId", camera_id}, {"autoFrame", true}, {"maxZoomEnabled", true}, {"maxZoom", 1.5}, {"manualZoom", 2}};
    auto input = read_saved_camera_settings(saved, 0);
    ASSERT_TRUE(input.has_value());
    // The input is moved into the check and must not be used afterwards.
    const auto validated = validate_start_input(std::move(*input));
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error(), english_key("backend.text.zelvocamRuntime.oZoomManualExcede"));
}

TEST(EngineMessages, MapsEveryFailureToOneText) {
    using namespace engine_error;
    // The general text for failures without a sentence of their own. It shows the kind of error
    // together with its detail, in the same form the validation tests above expect for a malformed
    // preset.
    const auto refused = [](std::string other) {
        return english_key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation", {{"other", std::move(other)}});
    };
    // The fallback for an engine code that is not recognised; the code is shown exactly as
    // received, including its case and blanks.
    const auto reported = [](std::string code) {
        return english_key("backend.zelvocamRuntime.zelvocamEngineReportedError", {{"code", std::move(code)}});
    };
    // Different errors may share a sentence: a missing hash and an engine outside the root read
    // the same, and so do the code nativeOutputUnavailable and the failure message about the
    // unavailable virtual camera. InvalidResponse and EngineFailed are told apart further by their
    // text, with a general sentence for the rest. Codes must match exactly: NotRunning with a
    // capital and startFailed after a blank both end in the fallback.
    const struct {
        CameraEngineError error;
        std::string text;
    } cases[] = {
        {MissingPackagedHash{}, english_key("backend.zelvocamRuntime.zelvocamInternalEngineIs")},
        {EngineOutsideTrustedRoot{}, english_key("backend.zelvocamRuntime.zelvocamInternalEngineIs")},
        {EngineHashMismatch{}, english_key("backend.text.zelvocamRuntime.aVerificacaoDeIntegridade")},
        {Busy{EngineClientState::Ready}, english_key("backend.zelvocamRuntime.zelvocamIsAlreadyPerforming")},
        {RequestTimeout{"req-1"}, english_key("backend.text.zelvocamRuntime.oMotorZelvocamDemorou")},
        {InvalidResponse{"manual zoom exceeds enabled limit"},
         english_key("backend.text.zelvocamRuntime.oZoomManualExcede")},
        {InvalidResponse{"effect slot"}, refused("InvalidResponse(\"effect slot\")")},
        {IncompatibleEngineProtocol{"1.4", "1.3"},
         english_key("backend.zelvocamRuntime.zelvocamEngineStagedIn", {{"expected", "1.4"}, {"received", "1.3"}})},
        {EngineFailed{"the ZelvoCam Virtual Camera is unavailable now"},
         english_key("backend.text.zelvocamRuntime.aCamaraVirtualZelvocam")},
        {EngineFailed{"pipe closed"},
         english_key("backend.zelvocamRuntime.zelvocamSessionFailed", {{"message", "pipe closed"}})},
        {RequestDisconnected{}, refused("RequestDisconnected")},
        {EngineRejected{"notRunning", "", false}, english_key("backend.zelvocamRuntime.zelvocamVirtualCameraIs3")},
        {EngineRejected{"startFailed", "", false}, english_key("backend.zelvocamRuntime.couldNotStartZelvocam")},
        {EngineRejected{"pipelineFailed", "", false},
         english_key("backend.zelvocamRuntime.zelvocamVideoProcessingFailed")},
        {EngineRejected{"staleGeneration", "", false},
         english_key("backend.zelvocamRuntime.zelvocamSessionHasChanged")},
        {EngineRejected{"cameraUnavailable", "", false},
         english_key("backend.text.zelvocamRuntime.aCamaraFisicaEscolhida")},
        {EngineRejected{"nativeOutputUnavailable", "", false},
         english_key("backend.text.zelvocamRuntime.aCamaraVirtualZelvocam")},
        {EngineRejected{"NotRunning", "", false}, reported("NotRunning")},
        {EngineRejected{" startFailed", "", false}, reported(" startFailed")},
    };
    // The rendered sentence is what is compared. to_text only names the error in a failure report,
    // so that rows with the same sentence can be told apart.
    for (const auto& c : cases) EXPECT_EQ(render(engine_error_message(c.error)), c.text) << to_text(c.error);
}

}  // namespace
}  // namespace zelvo::camera
