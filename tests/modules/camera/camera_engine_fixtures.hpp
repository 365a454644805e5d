/*
 * Builds well-formed JSON payloads and offers two helpers that derive a variant with one member
 * changed. The builders nest: engine_state puts together live_settings, stats, negotiation and
 * effect_status, and live_settings takes its values from live_settings_values. They return a fresh
 * value on each call, so a test can alter its copy without touching another's.
 */
#pragma once
// Payloads an engine that keeps its contract sends, for the tests to change one thing at a time.
#include <string>

#include "modules/camera/frame_json.hpp"

namespace zelvo::camera::fixtures {

// hello_ack and engine_state both read the session, pid and creation time from these constants,
// and tests compare decoded fields against some of them. Change a value here rather than in one
// builder, or the two payloads stop agreeing.
inline const std::string server_nonce = "server-nonce_0123456789";
inline const std::string session_id = "session-0123456789abcdef";
inline const std::string client_nonce = "00112233445566778899aabbccddeeff";
inline constexpr std::uint32_t engine_pid = 4242;
// Too large for 32 bits, so a decoder that narrowed the field would fail the comparison in the
// hello test.
inline constexpr std::uint64_t engine_created = 133'000'000'000'000'000ULL;

inline JsonArray capabilities() {
    return {"nativeVirtualCamera", "previewJpegAttachment", "listCameras",
            "typedLiveUpdate",     "imageAdjustmentsV1",    "previewPairJpegAttachment",
            "effectSlots",         "effectInteraction",     "effectCommands"};
}

inline JsonObject hello_ack() {
    return {{"protocol", "zelvocam-control/1.4"},
            {"protocolMajor", 1},
            {"protocolMinor", 4},
            {"clientNonce", client_nonce},
            {"serverNonce", server_nonce},
            {"sessionId", session_id},
            {"enginePid", engine_pid},
            {"engineCreationTime100ns", engine_created},
            {"capabilities", capabilities()}};
}

// The 28 settings without a default, in table order.
inline JsonArray live_settings_values() {
    // Order matters: live_settings pairs value i with key i, and the tests also send this list
    // unchanged as the array form. Index 8, for example, holds -100 and belongs to panXPercent.
    return {true, "cover", 80, true, 50, true, 20, 10, -100, 100, "blur", 40,    50, true,
            30,   false,   0,  0,    0,  0,    0,  0,  0,    0,   0,      false, 20, "classic"};
}

inline JsonObject live_settings() {
    const char* keys[] = {"mirror",
                          "fitMode",
                          "resourceIntensity",
                          "autoFrame",
                          "faceTargetPercent",
                          "maxZoomEnabled",
                          "maxZoomTenths",
                          "manualZoomTenths",
                          "panXPercent",
                          "panYPercent",
                          "backgroundMode",
                          "backgroundBlurPercent",
                          "backgroundPersonMarginPx",
                          "denoise",
                          "denoiseStrengthPercent",
                          "autoEnhance",
                          "autoEnhanceStrengthPercent",
                          "gainPercent",
                          "brightnessPercent",
                          "contrastPercent",
                          "shadowsPercent",
                          "saturationPercent",
                          "warmthPercent",
                          "tintPercent",
                          "sharpnessPercent",
                          "vignette",
                          "vignetteStrengthPercent",
                          "vignetteStyle"};
    JsonObject out;
    const JsonArray values = live_settings_values();
    // The bound is values.size(), so keys needs at least as many entries or keys[i] reads past its
    // end; both have 28. A new setting must go in at the same index in both lists.
    for (std::size_t i = 0; i < values.size(); ++i) out.emplace(keys[i], values[i]);
    return out;
}

// Has eleven members and leaves out dependencyBlocks, which the decode tests add themselves.
// faceEffectId is not "neutral" here, so a live setting that decodes as "neutral" can't have come
// from this object.
inline JsonObject effect_status() {
    return {{"faceEffectId", "f10_cara_iman"},
            {"cameraEffectId", "neutral"},
            {"faceUnavailable", ""},
            {"cameraUnavailable", ""},
            {"combinationRefused", ""},
            {"faceVariant", 1},
            {"cameraVariant", 0},
            {"animationPaused", false},
            {"historyBytes", 0},
            {"lastMicroseconds", 1500},
            {"faceBoxTenThousandths", JsonArray{1000, 2000, 3000, 4000}}};
}

inline JsonObject negotiation() {
    return {{"requestedWidth", 1920},    {"requestedHeight", 1080}, {"requestedFps", 30},
            {"actualWidth", 1920},       {"actualHeight", 1080},    {"advertisedFpsMilli", 30000},
            {"measuredFpsMilli", 29970}, {"outputFps", 30},         {"codec", "NV12"}};
}

// The frame counts add up: 899 output and 1 dropped make 900 captured. Adding "generation" to
// these nine members gives the flat stats event.
inline JsonObject stats() {
    return {{"captureFpsMilli", 30000}, {"outputFpsMilli", 30000},   {"captureFrames", 900},
            {"outputFrames", 899},      {"droppedCaptureFrames", 1}, {"latencyUs", 33000},
            {"actualWidth", 1920},      {"actualHeight", 1080},      {"targetFps", 30}};
}

// A running engine with everything optional present.
inline JsonObject engine_state() {
    return {{"schemaVersion", 1},
            {"phase", "running"},
            {"sidecarReady", true},
            {"sessionId", session_id},
            {"runtime",
             JsonObject{
                 {"processId", engine_pid}, {"processCreationTime100ns", engine_created}, {"sessionId", session_id}}},
            {"generation", 12},
            {"outputActive", true},
            {"output", JsonObject{{"backend", "native"}, {"deviceName", "ZelvoCam Virtual Camera"}}},
            {"selectedCameraId", "camera-0123456789abcdef01234567"},
            {"liveSettings", live_settings()},
            {"previewEnabled", true},
            {"pipelineState", "live"},
            {"preview", JsonObject{{"offeredFrames", 10},
                                   {"encodedFrames", 9},
                                   {"droppedFrames", 1},
                                   {"maxWidth", 960},
                                   {"maxHeight", 540},
                                   {"maxJpegBytes", 1048576}}},
            {"stats", stats()},
            {"lastError", JsonObject{{"code", "E_BUSY"}, {"userMessage", "camera busy"}, {"retryable", true}}},
            {"negotiation", negotiation()},
            {"effects", effect_status()}};
}

// The object with one member set (or, given no value, removed).
template <class Object = JsonObject>
Object with(Object object, const std::string& key, std::optional<JsonValue> value = std::nullopt) {
    // Leaving value out and passing nullptr are different: the first removes the key, while
    // nullptr fills the optional with a JSON null and so sets the member.
    if (value) {
        object.insert_or_assign(key, std::move(*value));
    } else {
        // Erasing a key that isn't there changes nothing, so a misspelt key hands back the payload
        // unaltered.
        object.erase(key);
    }
    return object;
}

// The same with a member of a nested object changed.
inline JsonObject with_nested(JsonObject object, const std::string& outer, const std::string& key,
                              std::optional<JsonValue> value = std::nullopt) {
    // outer must exist and hold an object: at() throws on a missing key, and the result of get is
    // dereferenced at once. The reference points into object, so assigning to inner changes the
    // payload that is returned.
    auto& inner = *object.at(outer).get<JsonObject>();
    inner = with(std::move(inner), key, std::move(value));
    return object;
}

}  // namespace zelvo::camera::fixtures
