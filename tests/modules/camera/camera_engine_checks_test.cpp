/*
 * Runs the checks on handshake answers, engine states, effects and negotiation against payloads
 * held in memory, with no engine process. Most tests are tables whose rows take a valid payload
 * from the fixtures, change a member and name the expected outcome, either "accepted" or the exact
 * error text. Rows that spoil two things at once pin which step refuses first, so reordering the
 * checks breaks them. The remaining tests cover the effect catalogue, the replacement of stored
 * effect ids, small text helpers and the reaping of worker threads.
 */
#include "modules/camera/camera_engine_checks.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

#include "modules/camera/camera_engine_fixtures.hpp"
#include "modules/camera/camera_engine_helpers.hpp"
#include "modules/camera/effect_catalogue.hpp"

namespace zelvo::camera {
namespace {

using namespace fixtures;

// Turns both results into one string, so that a table needs a single column for them. The accepted
// value itself is dropped; tests that need it read the result directly.
template <class T>
std::string outcome(const std::expected<T, CameraEngineError>& result) {
    return result ? "accepted" : to_text(result.error());
}

// The decoded result is dereferenced unchecked, so `value` must have a type the decoder takes for
// that key. Rows here use wrong values of the right type; an undecodable payload is covered by the
// engine state table.
WireHelloAck ack_with(const std::string& key, JsonValue value) {
    return *decode_hello_ack(with(hello_ack(), key, std::move(value)));
}

std::string incompatible(const std::string& received) {
    // The delimiter `t` is needed because the text itself contains a closing parenthesis followed
    // by a quote, which would end a plain raw string early.
    return R"t(IncompatibleEngineProtocol { expected: "zelvocam-control/1.4 (maior 1, menor 4)", received: ")t" +
           received + "\" }";
}

TEST(CheckHelloAck, StepsInOrder) {
    const std::string nonce16(16, 'n');
    // The rows pin both sides of each limit: a server nonce of 15 is refused, 16 and 64 are
    // accepted, 65 is refused. The nonce with a dot has 16 characters, so its length is fine and
    // the dot alone causes the refusal. A protocol name of 70 characters is reported as its first
    // 64 followed by three dots.
    const struct {
        std::string name;
        WireHelloAck ack;
        std::string outcome;
        // Rows that leave this out get the creation time that matches. The one row that sets it
        // also has empty capabilities, and its expected error shows that the engine identity is
        // checked before them.
        std::uint64_t created = engine_created;
    } cases[] = {
        {"valid", *decode_hello_ack(hello_ack()), "accepted"},
        {"minor 5", ack_with("protocolMinor", 5), incompatible("zelvocam-control/1.4 (maior 1, menor 5)")},
        {"long protocol, shortened", ack_with("protocol", std::string(70, 'p')),
         incompatible(std::string(64, 'p') + "... (maior 1, menor 4)")},
        {"protocol before the nonce",
         [] {
             // Major version and client nonce are both wrong here. The expected protocol error
             // shows that the version is compared before the nonce.
             auto ack = ack_with("protocolMajor", 2);
             ack.client_nonce = "other";
             return ack;
         }(),
         incompatible("zelvocam-control/1.4 (maior 2, menor 4)")},
        {"client nonce", ack_with("clientNonce", "x" + client_nonce), R"(InvalidHandshake("client nonce"))"},
        {"server nonce of 15", ack_with("serverNonce", std::string(15, 'a')), R"(InvalidHandshake("server identity"))"},
        {"server nonce of 65", ack_with("serverNonce", std::string(65, 'a')), R"(InvalidHandshake("server identity"))"},
        {"server nonce with a dot", ack_with("serverNonce", "abcdefgh.ijklmno"),
         R"(InvalidHandshake("server identity"))"},
        {"server nonce of 16", ack_with("serverNonce", nonce16), "accepted"},
        {"server nonce of 64", ack_with("serverNonce", std::string(64, 'Z')), "accepted"},
        {"session id of 15", ack_with("sessionId", std::string(15, 'a')), R"(InvalidHandshake("server identity"))"},
        {"session id of 64", ack_with("sessionId", std::string(63, '_') + "-"), "accepted"},
        {"other pid", ack_with("enginePid", engine_pid + 1), R"(InvalidHandshake("engine identity"))"},
        {"other creation time, before capabilities", ack_with("capabilities", JsonArray{}),
         R"(InvalidHandshake("engine identity"))", engine_created + 1},
        {"every capability twice",
         [] {
             // Eighteen entries with nine different names are accepted, so the check goes by the
             // set of names and not by the length of the list.
             JsonArray twice = capabilities();
             for (const auto& name : capabilities()) twice.push_back(name);
             return ack_with("capabilities", twice);
         }(),
         "accepted"},
        {"a tenth capability",
         [] {
             // All nine required names are present, and the extra one still gets the answer
             // refused: the set has to match exactly, not just cover what is needed.
             JsonArray ten = capabilities();
             ten.push_back("telemetry");
             return ack_with("capabilities", ten);
         }(),
         R"(InvalidHandshake("capabilities"))"},
        {"one missing",
         [] {
             JsonArray eight = capabilities();
             eight.pop_back();
             return ack_with("capabilities", eight);
         }(),
         R"(InvalidHandshake("capabilities"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(check_hello_ack(c.ack, client_nonce, engine_pid, c.created)), c.outcome);
    }
}

TEST(ParseEngineState, AcceptsAContractKeepingState) {
    // Parsing also converts: names become enum values, and the list of four face box numbers
    // becomes a fixed array. The optional parts are dereferenced below without a check because the
    // fixture fills them in.
    const auto state = parse_engine_state(engine_state());
    ASSERT_TRUE(state) << to_text(state.error());
    EXPECT_EQ(state->phase, EnginePhase::Running);
    EXPECT_EQ(state->live_settings->fit_mode, FitModeInput::Cover);
    EXPECT_EQ(state->live_settings->background_mode, BackgroundModeInput::Blur);
    EXPECT_EQ(state->live_settings->vignette_style, VignetteStyleInput::Classic);
    EXPECT_EQ(state->effects->face_box_ten_thousandths, (std::array<std::uint32_t, 4>{1000, 2000, 3000, 4000}));
    EXPECT_EQ(state->last_error, (CheckedEngineError{"E_BUSY", "camera busy", true}));
    EXPECT_EQ(state->generation, 12U);
}

TEST(ParseEngineState, RefusesInTheOrderOfItsSteps) {
    // Both helpers start from a fresh valid state and replace one nested member, so that a refusal
    // can be traced to that member.
    const auto live = [](const std::string& key, JsonValue value) {
        return with_nested(engine_state(), "liveSettings", key, std::move(value));
    };
    const auto effects = [](const std::string& key, JsonValue value) {
        return with_nested(engine_state(), "effects", key, std::move(value));
    };
    // Some rows belong together. A manual zoom of 30 is refused while auto frame and max zoom are
    // both on, and accepted once either is off. An idle pipeline is refused with active output and
    // accepted without it. The unknown effect `sparkles` is accepted in the live settings but
    // refused in the effect status, so the two places follow different rules.
    const struct {
        std::string name;
        JsonObject payload;
        // A view is enough because every outcome in this table is a literal. The handshake table
        // needs std::string, as some of its texts are built at run time.
        std::string_view outcome;
    } cases[] = {
        {"unreadable", with(engine_state(), "phase", 1), R"(InvalidResponse("control payload"))"},
        {"schema 2, before the phase", with(with(engine_state(), "schemaVersion", 2), "phase", "Running"),
         R"(InvalidResponse("engine state"))"},
        {"max width 1280", with_nested(engine_state(), "preview", "maxWidth", 1280),
         R"(InvalidResponse("engine state"))"},
        {"max jpeg bytes", with_nested(engine_state(), "preview", "maxJpegBytes", 1048577),
         R"(InvalidResponse("engine state"))"},
        {"phase Running", with(engine_state(), "phase", "Running"), R"(InvalidResponse("engine phase"))"},
        {"output with pipeline idle", with(engine_state(), "pipelineState", "idle"),
         R"(InvalidResponse("engine state semantics"))"},
        {"output while starting", with(engine_state(), "phase", "starting"),
         R"(InvalidResponse("engine state semantics"))"},
        {"idle without output", with(with(engine_state(), "pipelineState", "idle"), "outputActive", false), "accepted"},
        {"unknown pipeline", with(with(engine_state(), "pipelineState", "paused"), "outputActive", false),
         R"(InvalidResponse("engine state semantics"))"},
        {"other backend", with_nested(engine_state(), "output", "backend", "obs"),
         R"(InvalidResponse("engine state semantics"))"},
        {"other device", with_nested(engine_state(), "output", "deviceName", "ZelvoCam"),
         R"(InvalidResponse("engine state semantics"))"},
        {"uppercase camera id", with(engine_state(), "selectedCameraId", "camera-0123456789ABCDEF01234567"),
         R"(InvalidResponse("engine state semantics"))"},
        {"no camera id", with(engine_state(), "selectedCameraId"), "accepted"},
        {"fit mode", live("fitMode", "fill"), R"(InvalidResponse("live fit mode"))"},
        {"background mode", live("backgroundMode", "replace"), R"(InvalidResponse("background mode"))"},
        {"vignette style", live("vignetteStyle", "Classic"), R"(InvalidResponse("vignette style"))"},
        {"margin 51", live("backgroundPersonMarginPx", 51), R"(InvalidResponse("live settings"))"},
        {"pan -101", live("panXPercent", -101), R"(InvalidResponse("live settings"))"},
        {"intensity 29", live("resourceIntensity", 29), R"(InvalidResponse("live settings"))"},
        {"zoom over the enabled limit", live("manualZoomTenths", 30),
         R"(InvalidResponse("manual zoom exceeds enabled limit"))"},
        {"zoom over the limit, auto frame off",
         with_nested(live("manualZoomTenths", 30), "liveSettings", "autoFrame", false), "accepted"},
        {"zoom over the limit, max zoom off",
         with_nested(live("manualZoomTenths", 30), "liveSettings", "maxZoomEnabled", false), "accepted"},
        {"unknown face effect in settings", live("faceEffectId", "sparkles"), "accepted"},
        {"effect preset", live("effectPreset", "forte"), R"(InvalidResponse("effect preset"))"},
        {"empty error code", with_nested(engine_state(), "lastError", "code", ""),
         R"(InvalidResponse("engine error"))"},
        {"codec of 33 bytes", with_nested(engine_state(), "negotiation", "codec", std::string(33, 'c')),
         R"(InvalidResponse("negotiation"))"},
        {"unknown face effect in status", effects("faceEffectId", "sparkles"), R"(InvalidResponse("face effect id"))"},
        {"face effect in the camera slot", effects("cameraEffectId", "f01_cabeca_xxl"),
         R"(InvalidResponse("camera effect id"))"},
        {"face box of three", effects("faceBoxTenThousandths", JsonArray{1, 2, 3}),
         R"(InvalidResponse("effect face box"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(parse_engine_state(c.payload)), c.outcome);
    }
}

TEST(CheckEffectStatus, FaceBox) {
    // A box is accepted when it is all zeros, or when its third number exceeds the first, its
    // fourth exceeds the second and none is above 10000. {5000, 0, 5000, 100} fails because the
    // third equals the first, and {0, 0, 0, 1} because one non-zero number already ends the
    // all-zero exception.
    const struct {
        // A vector and not an array of four, so that rows can hold three or five numbers, which
        // have to be refused.
        std::vector<std::uint32_t> box;
        bool accepted;
    } cases[] = {
        {{0, 0, 0, 0}, true}, {{0, 0, 10000, 10000}, true}, {{5000, 0, 5000, 100}, false}, {{0, 100, 10, 100}, false},
        {{1, 2, 3}, false},   {{1, 2, 3, 4, 5}, false},     {{0, 0, 10001, 10}, false},    {{0, 0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.box));
        WireEffectStatus status;
        // Both ids are valid for their slots, which leaves the box as the one thing that decides
        // the result.
        status.face_effect_id = "neutral";
        status.camera_effect_id = "c28_vortice";
        status.face_box_ten_thousandths = c.box;
        EXPECT_EQ(check_effect_status(status).has_value(), c.accepted);
    }
}

TEST(CheckEngineErrorAndNegotiation, Limits) {
    // Both texts are exactly at their limit, 64 for the code and 512 for the message. The next two
    // lines go one past each limit in turn.
    EXPECT_TRUE(check_engine_error(std::string(64, 'c'), std::string(512, 'm'), false));
    EXPECT_FALSE(check_engine_error(std::string(65, 'c'), "m", false));
    EXPECT_FALSE(check_engine_error("c", std::string(513, 'm'), false));
    EXPECT_FALSE(check_engine_error("c", "", true));

    EXPECT_TRUE(check_negotiation(WireNegotiationState{}));
    // Widths of 3840, heights of 2160, a last rate of 120 and a codec of 32 bytes are the largest
    // accepted values. The refusals below go one past a limit in a single field and leave the
    // other numbers at zero, which is itself accepted.
    EXPECT_TRUE(check_negotiation({3840, 2160, 120, 3840, 2160, 999999, 999999, 120, std::string(32, 'c')}));
    EXPECT_FALSE(check_negotiation({3841, 0, 0, 0, 0, 0, 0, 0, ""}));
    EXPECT_FALSE(check_negotiation({0, 0, 0, 0, 2161, 0, 0, 0, ""}));
    EXPECT_FALSE(check_negotiation({0, 0, 0, 0, 0, 0, 0, 121, ""}));
}

// Meant for 0 to 99: 7 gives "07" and 26 gives "26". From 100 on, the first character would no
// longer be a digit.
std::string two_digits(std::size_t number) {
    return std::string{static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
}

TEST(EffectCatalogue, HoldsTwentyFivePerSlot) {
    EXPECT_EQ(face_effect_ids.front(), "f01_cabeca_xxl");
    EXPECT_EQ(face_effect_ids.back(), "f25_cara_amolgavel");
    EXPECT_EQ(camera_effect_ids.front(), "c26_fisheye_extremo");
    EXPECT_EQ(camera_effect_ids.back(), "c50_mundo_em_donut");
    // The two slots share one numbering that an id carries in its second and third characters.
    // Index 0 is 01 for the face and 26 for the camera, index 24 is 25 and 50. An effect put in
    // the wrong place therefore fails here, even if its name is right.
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_TRUE(check_face_effect_id(face_effect_ids[i]));
        EXPECT_FALSE(check_camera_effect_id(face_effect_ids[i]));
        EXPECT_TRUE(check_camera_effect_id(camera_effect_ids[i]));
        EXPECT_EQ(face_effect_ids[i].substr(1, 2), two_digits(i + 1));
        EXPECT_EQ(camera_effect_ids[i].substr(1, 2), two_digits(i + 26));
    }
    // `neutral` belongs to neither list of ids but is accepted for both slots, which is why it can
    // serve as the replacement for an id that a slot does not hold.
    EXPECT_TRUE(check_face_effect_id("neutral") && check_camera_effect_id("neutral"));
    EXPECT_FALSE(check_face_effect_id("F01_cabeca_xxl"));
    EXPECT_EQ(legacy_preset_names.size(), 49U);
    EXPECT_EQ(default_effect_id(), "neutral");
    for (const std::string_view preset : {"", "leve", "comedia", "colapso"}) EXPECT_TRUE(check_effect_preset(preset));
    EXPECT_EQ(outcome(check_effect_preset("Leve")), R"(InvalidResponse("effect preset"))");
}

TEST(NormaliseEffectId, ReplacesWhatTheSlotDoesNotHoldAndWarnsOnlyForLegacyNames) {
    // `c28_vortice` is kept in the camera slot and replaced in the face slot, without a warning.
    // `natural_glow` is replaced with one, as a legacy name. A face effect under the slot name
    // `other` is kept.
    const struct {
        std::string_view id;
        std::string_view slot;
        std::string_view result;
        bool warns;
    } cases[] = {
        {"natural_glow", "face", "neutral", true},       {"cosmic_background", "camera", "neutral", true},
        {"sparkles", "face", "neutral", false},          {"c28_vortice", "face", "neutral", false},
        {"c28_vortice", "camera", "c28_vortice", false}, {"f10_cara_iman", "other", "f10_cara_iman", false},
        {"neutral", "camera", "neutral", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(normalise_effect_id(c.id, c.slot), c.result);
        // The capture has to end in every round, because gtest allows one stderr capture at a time
        // and the next row starts its own.
        const std::string written = ::testing::internal::GetCapturedStderr();
        const std::string warning = "zelvocam: o efeito guardado " + std::string(c.id) +
                                    " era um ajuste de cor ou de fundo do catálogo antigo; a ranhura fica neutra e "
                                    "os ajustes mantêm-se\n";
        // The whole captured output is compared, not searched, so a warning written twice or
        // followed by other text fails too.
        EXPECT_EQ(written, c.warns ? warning : "");
    }
}

TEST(EngineHelpers, ShortenHexAndPayload) {
    const std::string sixty_four_wide(64, 'x');
    std::string wide;
    // Each é takes two bytes in UTF-8, so this text has 64 characters but 128 bytes. It has to
    // come back unchanged, which shows that the limit counts characters. With one more character,
    // the first 64 are kept and three dots are added.
    for (int i = 0; i < 64; ++i) wide += "é";
    EXPECT_EQ(shorten_text(sixty_four_wide), sixty_four_wide);
    EXPECT_EQ(shorten_text(wide), wide);
    EXPECT_EQ(shorten_text(wide + "a"), wide + "...");
    EXPECT_EQ(shorten_text(""), "");

    // The zero byte has to give two digits, and the letters have to be lowercase.
    const std::uint8_t bytes[] = {0x00, 0xab, 0xff};
    EXPECT_EQ(hex_encode_token(bytes), "00abff");

    EXPECT_EQ(into_payload_object(JsonObject{{"a", 1}}), (JsonObject{{"a", 1}}));
    // The string "{}" is among the refused values: text that spells an object is not parsed into
    // one.
    for (const JsonValue& other : {JsonValue(nullptr), JsonValue(JsonArray{}), JsonValue("{}"), JsonValue(1)})
        EXPECT_EQ(outcome(into_payload_object(other)), R"(InvalidResponse("request payload"))");
}

TEST(ReapThread, JoinsAFinishedThreadAndLetsARunningOneGo) {
    // An exception that leaves the body of a bare std::thread ends the program, so this also shows
    // that WorkerThread contains it.
    WorkerThread done = WorkerThread::start("camera", "test", [] { throw std::runtime_error("dropped"); });
    while (!done.finished()) std::this_thread::yield();
    // The loop above has seen the thread finish, so this call meets a finished thread and not a
    // running one.
    reap_thread(std::move(done));

    // The latch and the flag are shared and captured by value because the thread is let go while
    // it runs. It may still touch them when this function's own references are gone.
    auto release = std::make_shared<std::latch>(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    WorkerThread running = WorkerThread::start("camera", "test", [release, ended] {
        release->wait();
        ended->store(true);
    });
    reap_thread(std::move(running));  // returns while the body still waits
    // The body cannot pass the latch before the count down below, so a reap that waited for the
    // thread would hang here instead of returning.
    EXPECT_FALSE(ended->load());
    // Releases the body; the loop after it keeps the test from ending while the thread is still at
    // work.
    release->count_down();
    while (!ended->load()) std::this_thread::yield();
}

}  // namespace
}  // namespace zelvo::camera
