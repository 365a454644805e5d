/*
 * Checks which JSON payloads the decoders turn into records and which they refuse, an empty
 * optional being the sign of refusal. The case tables start from a fixture that decodes, change a
 * member through with or with_nested, or an array's length through without_last or plus, and look
 * at has_value. Because the starting payload is accepted, a refusal can be put down to the change.
 * Nested records appear in two forms, an object with named members and an array with values by
 * position.
 */
#include "modules/camera/camera_engine_messages.hpp"

#include <gtest/gtest.h>

#include "modules/camera/camera_engine_fixtures.hpp"

namespace zelvo::camera {
namespace {

using namespace fixtures;

JsonArray without_last(JsonArray values, std::size_t count) {
    // count must not exceed the size, because the subtraction is unsigned and would wrap to a huge
    // length.
    values.resize(values.size() - count);
    return values;
}

JsonArray plus(JsonArray values, const JsonArray& more) {
    // values is the function's own copy, so the inserted range never lies in the array that grows,
    // even for plus(a, a).
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

TEST(DecodeHelloAck, ReadsTheNineFieldsAndNothingElse) {
    const auto ack = decode_hello_ack(hello_ack());
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->engine_pid, engine_pid);
    EXPECT_EQ(ack->engine_creation_time_100ns, engine_created);
    EXPECT_EQ(ack->capabilities.size(), 9U);

    // The number's kind counts as well as its value: 1.0 is refused for protocolMajor although it
    // is whole. 2^32 is one more than a u32 can hold. The key case row removes sessionId and adds
    // sessionID, which leaves nine keys, so it is the name that fails and not the count. An empty
    // capabilities list decodes, so the decoder doesn't insist on particular entries.
    const struct {
        std::string name;
        JsonObject payload;
        bool decodes;
    } cases[] = {
        {"a tenth key", with(hello_ack(), "extra", true), false},
        {"a missing key", with(hello_ack(), "sessionId"), false},
        {"pid over u32", with(hello_ack(), "enginePid", std::uint64_t{1} << 32), false},
        {"major as a float", with(hello_ack(), "protocolMajor", JsonFloat{1.5}), false},
        {"whole float", with(hello_ack(), "protocolMajor", JsonFloat{1.0}), false},
        {"negative", with(hello_ack(), "protocolMinor", -4), false},
        {"null text", with(hello_ack(), "clientNonce", nullptr), false},
        {"text for a number", with(hello_ack(), "protocolMinor", "4"), false},
        {"number for a text", with(hello_ack(), "serverNonce", 5), false},
        {"number in capabilities", with(hello_ack(), "capabilities", JsonArray{"listCameras", 1}), false},
        {"empty capabilities", with(hello_ack(), "capabilities", JsonArray{}), true},
        {"key case matters", with(with(hello_ack(), "sessionId"), "sessionID", session_id), false},
        {"empty payload", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_hello_ack(c.payload).has_value(), c.decodes);
    }
}

TEST(DecodeEngineState, OptionalFieldsMayBeAbsentOrNull) {
    // These six keys are the ones that may be missing from the top level. The sessionId inside
    // runtime stays, as erase works on the outer object only.
    JsonObject bare = engine_state();
    for (const char* key : {"liveSettings", "lastError", "negotiation", "effects", "sessionId", "selectedCameraId"})
        bare.erase(key);
    const auto absent = decode_engine_state(bare);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->live_settings || absent->last_error || absent->negotiation || absent->effects ||
                 absent->session_id || absent->selected_camera_id);
    // Compares whole states, so a null must leave the same result as a missing key. Two refusals
    // would also compare equal, but the ASSERT_TRUE above has already shown that absent holds a
    // state.
    EXPECT_EQ(decode_engine_state(with(bare, "liveSettings", nullptr)), absent);

    const auto full = decode_engine_state(engine_state());
    ASSERT_TRUE(full);
    // The fixture's live settings have no faceEffectId, so this is the default. The effects object
    // names another effect, which shows that the two are decoded separately.
    EXPECT_EQ(full->live_settings->face_effect_id, "neutral");
    EXPECT_EQ(full->effects->face_box_ten_thousandths, (std::vector<std::uint32_t>{1000, 2000, 3000, 4000}));
}

TEST(DecodeEngineState, RefusesAndAcceptsByTheRecordRules) {
    // The array forms list values in field order. For runtime the session is the third value: it
    // may be null, but its place must be there, so two values are refused, as are four.
    const JsonArray runtime{engine_pid, engine_created, session_id};
    // Eleven values are the shortest accepted form of effects. The twelfth place is for
    // dependencyBlocks and may be left off, while ten values are refused.
    const JsonArray effects{"neutral", "neutral", "", "", "", 0, 0, false, 0, 0, JsonArray{0, 0, 0, 0}};
    // These five values follow the 28 required settings and equal what the decoder fills in when
    // they are left off. With the null and the 5 added in the table, the array reaches 28 + 5 + 2
    // = 35 values, the longest form accepted; a 36th is refused.
    const JsonArray defaults{"neutral", "neutral", 70, 70, ""};
    // Optional doesn't always mean nullable: dependencyBlocks may be absent but not null, whereas
    // liveSettings may be either. Integer limits follow the field: -2147483649 is one below the
    // i32 minimum, and ~0 is the u64 maximum and still fits historyBytes. The face box length
    // isn't checked by decoding, so two or five numbers pass as well as four.
    const struct {
        std::string name;
        JsonObject payload;
        bool decodes;
    } cases[] = {
        {"runtime null", with(engine_state(), "runtime", nullptr), false},
        {"phase null", with(engine_state(), "phase", nullptr), false},
        {"unknown key", with(engine_state(), "extra", 1), false},
        {"runtime as an array", with(engine_state(), "runtime", runtime), true},
        {"runtime array with a null session", with(engine_state(), "runtime", JsonArray{1, 2, nullptr}), true},
        {"runtime array too long", with(engine_state(), "runtime", plus(runtime, JsonArray{1})), false},
        {"runtime array without the session", with(engine_state(), "runtime", without_last(runtime, 1)), false},
        {"live settings as 28 values", with(engine_state(), "liveSettings", live_settings_values()), true},
        {"live settings as 27 values", with(engine_state(), "liveSettings", without_last(live_settings_values(), 1)),
         false},
        {"live settings as 35 values",
         with(engine_state(), "liveSettings", plus(plus(live_settings_values(), defaults), JsonArray{nullptr, 5})),
         true},
        {"live settings as 36 values",
         with(engine_state(), "liveSettings", plus(plus(live_settings_values(), defaults), JsonArray{nullptr, 5, 1})),
         false},
        {"live settings without mirror", with_nested(engine_state(), "liveSettings", "mirror"), false},
        {"face effect null", with_nested(engine_state(), "liveSettings", "faceEffectId", nullptr), false},
        {"pan -100", with_nested(engine_state(), "liveSettings", "panXPercent", -100), true},
        {"pan below i32", with_nested(engine_state(), "liveSettings", "panXPercent", -2147483649LL), false},
        {"resource intensity -1", with_nested(engine_state(), "liveSettings", "resourceIntensity", -1), false},
        {"percent as 50.0", with_nested(engine_state(), "liveSettings", "faceTargetPercent", JsonFloat{50}), false},
        {"max width 2^32", with_nested(engine_state(), "preview", "maxWidth", std::uint64_t{1} << 32), false},
        {"history bytes u64 max", with_nested(engine_state(), "effects", "historyBytes", ~std::uint64_t{0}), true},
        {"animation paused 0", with_nested(engine_state(), "effects", "animationPaused", 0), false},
        {"animation paused text", with_nested(engine_state(), "effects", "animationPaused", "false"), false},
        {"face unavailable null", with_nested(engine_state(), "effects", "faceUnavailable", nullptr), false},
        {"face unavailable false", with_nested(engine_state(), "effects", "faceUnavailable", false), false},
        {"dependency blocks", with_nested(engine_state(), "effects", "dependencyBlocks", JsonObject{{"gpu", "x"}}),
         true},
        {"dependency blocks null", with_nested(engine_state(), "effects", "dependencyBlocks", nullptr), false},
        {"dependency block a number", with_nested(engine_state(), "effects", "dependencyBlocks", JsonObject{{"a", 1}}),
         false},
        {"face box of two", with_nested(engine_state(), "effects", "faceBoxTenThousandths", JsonArray{1, 2}), true},
        {"face box of five", with_nested(engine_state(), "effects", "faceBoxTenThousandths", JsonArray{1, 2, 3, 4, 5}),
         true},
        {"effects as 11 values", with(engine_state(), "effects", effects), true},
        {"effects as 12 values", with(engine_state(), "effects", plus(effects, JsonArray{JsonObject{}})), true},
        {"effects as 10 values", with(engine_state(), "effects", without_last(effects, 1)), false},
        {"stats as an array", with(engine_state(), "stats", JsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9}), true},
        {"error as an array", with(engine_state(), "lastError", JsonArray{"E", "m", false}), true},
        {"output as a text", with(engine_state(), "output", "native"), false},
    };
    for (const auto& c : cases) {
        // The rows share one expectation line, so the trace is what names the failing row. EXPECT
        // rather than ASSERT lets the later rows run after a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_engine_state(c.payload).has_value(), c.decodes);
    }
}

TEST(DecodeEngineState, ArrayFormTakesDefaultsForTrailingValues) {
    // Sends 28 values, so the seven trailing settings are filled in by the decoder: five get fixed
    // defaults and two stay empty optionals.
    const auto state = decode_engine_state(with(engine_state(), "liveSettings", live_settings_values()));
    ASSERT_TRUE(state);
    const WireLiveSettings& settings = *state->live_settings;
    EXPECT_EQ(settings.face_effect_id, "neutral");
    EXPECT_EQ(settings.camera_effect_id, "neutral");
    EXPECT_EQ(settings.face_effect_intensity, 70U);
    EXPECT_EQ(settings.camera_effect_intensity, 70U);
    EXPECT_EQ(settings.effect_preset, "");
    EXPECT_FALSE(settings.effect_id || settings.effect_intensity_percent);
    // The ninth and the 28th value land in their own fields, which shows that positions are kept
    // up to the end of the required part.
    EXPECT_EQ(settings.pan_x_percent, -100);
    EXPECT_EQ(settings.vignette_style, "classic");
}

TEST(DecodeOtherPayloads, ByTheirRecords) {
    const JsonObject device{{"cameraId", "camera-0123456789abcdef01234567"}, {"displayName", "Cam"}, {"backend", "mf"}};
    // The two forms may be mixed in one list: the first device is an object and the second an
    // array of its three values.
    const auto cameras = decode_cameras({{"devices", JsonArray{device, JsonArray{"id", "name", "mf"}}}});
    ASSERT_TRUE(cameras);
    EXPECT_EQ(cameras->devices[1], (WireCameraDevice{"id", "name", "mf"}));
    // An empty list is a valid answer and differs from a refusal, which would leave nothing to
    // dereference here.
    EXPECT_EQ(decode_cameras({{"devices", JsonArray{}}})->devices.size(), 0U);
    // One device without its backend makes the whole list fail; it isn't skipped.
    EXPECT_FALSE(decode_cameras({{"devices", JsonArray{device, with(device, "backend")}}}));

    // An optional is compared with a plain record. An empty optional is unequal to any record, so
    // a refusal fails here without a separate check.
    EXPECT_EQ(decode_engine_error({{"code", "E"}, {"userMessage", "m"}, {"retryable", false}}),
              (WireEngineError{"E", "m", false}));
    EXPECT_FALSE(decode_engine_error({{"code", "E"}, {"userMessage", "m"}}));
    EXPECT_EQ(decode_async_error({{"generation", 3}, {"code", "E"}, {"userMessage", "m"}, {"retryable", true}}),
              (WireAsyncError{3, "E", "m", true}));

    for (const auto& payload : {JsonObject{}}) {
        // The empty object must be refused by all six decoders, and a single one that accepts it
        // makes the expression true. The expectation doesn't tell which.
        EXPECT_FALSE(decode_hello_ack(payload) || decode_engine_state(payload) || decode_cameras(payload) ||
                     decode_engine_error(payload) || decode_async_error(payload) || decode_stats_event(payload));
    }
}

TEST(DecodeStatsEvent, IsOneFlatObject) {
    // The nine stats members plus generation make ten keys on one level.
    const JsonObject event = with(stats(), "generation", 5);
    const auto decoded = decode_stats_event(event);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->generation, 5U);
    EXPECT_EQ(decoded->stats.target_fps, 30U);
    // These refusals cover one key too many, generation missing, a stats member missing, the stats
    // nested under their own key, and a negative generation. The nested one has the right data in
    // the wrong shape, so the decoder must not look inside a "stats" member.
    EXPECT_FALSE(decode_stats_event(with(event, "eleventh", 1)));
    EXPECT_FALSE(decode_stats_event(stats()));
    EXPECT_FALSE(decode_stats_event(with(event, "targetFps")));
    EXPECT_FALSE(decode_stats_event({{"generation", 5}, {"stats", stats()}}));
    EXPECT_FALSE(decode_stats_event(with(event, "generation", -1)));
}

}  // namespace
}  // namespace zelvo::camera
