// The request records: what the readers accept and refuse, the limits the session checks,
// and the DSP block the settings make.
#include <gtest/gtest.h>

#include <functional>

#include "core/json_read.hpp"
#include "modules/voice/voice_requests.hpp"
#include "support/english_messages.hpp"

namespace zelvo::voice {
namespace {

using zelvo::testing::english_key;

// Drives the request records in two stages: JSON text into a record, then a processing request
// into DSP settings. The reader helper turns the typed JSON reader of any record into one function
// shape, with no value for success and the message for a refusal, so a single table can mix record
// types. The later tables start from one valid baseline request, change it through a small
// function per row, and pass it to to_dsp_settings, which either names the first broken limit or
// returns the finished block. Each row gets a fresh request, so rows do not affect one another.
template <class T>
std::function<std::optional<std::string>(std::string_view)> reader() {
    return [](std::string_view text) -> std::optional<std::string> {
        auto read = json::read_text<T>(text);
        if (read) return std::nullopt;
        return read.error().message;
    };
}

TEST(VoiceRequests, ReadersTakeExactlyTheirMembersInEitherForm) {
    // Only the members, without braces, so that rows can close the object as it is or append an
    // effect first.
    const std::string processing =
        R"("preset": "clean", "inputGainDb": -3, "noiseGatePercent": 20, "compressorPercent": 30,
           "deEsserPercent": 28, "autoTune": false, "tuneStrengthPercent": 50)";
    struct Case {
        std::string name;
        std::function<std::optional<std::string>(std::string_view)> read;
        std::string text;
        std::optional<std::string> refusal;  // a part of the reader's message
    };
    // Revisions must be written as whole numbers: 3.0 is refused although its value is whole. The
    // user's gain is an integer too, but the gain inside an effect's dsp accepts 2.5. In array
    // form the start record needs nine values and may have a tenth for the effect, so eight are
    // too few and eleven too many.
    const std::vector<Case> cases = {
        {"output start", reader<StartVoiceOutputRequest>(),
         R"({"role": "monitor", "candidateToken": "t", "expectedRevision": 1})", std::nullopt},
        {"role as a one-key object", reader<StartVoiceOutputRequest>(),
         R"({"role": {"virtualCable": null}, "candidateToken": "t", "expectedRevision": 1})", std::nullopt},
        {"an extra member", reader<StartVoiceOutputRequest>(),
         R"({"role": "monitor", "candidateToken": "t", "expectedRevision": 1, "volume": 3})", "unknown field `volume`"},
        {"an unknown role", reader<StopVoiceOutputRequest>(), R"({"role": "playing", "expectedRevision": 1})",
         "unknown variant `playing`"},
        {"a fractional revision", reader<StopVoicePhysicalSessionRequest>(), R"({"expectedRevision": 3.0})", "u64"},
        {"a negative revision", reader<StopVoicePhysicalSessionRequest>(), R"({"expectedRevision": -1})", "u64"},
        {"an empty stop", reader<StopVoicePhysicalSessionRequest>(), "{}", "missing field `expectedRevision`"},
        {"a repeated key", reader<StopVoicePhysicalSessionRequest>(),
         R"({"expectedRevision": 1, "expectedRevision": 2})", "expectedRevision"},
        {"not a record", reader<StartVoicePhysicalSessionRequest>(), "7", "struct StartVoicePhysicalSessionRequest"},
        {"settings without an effect", reader<VoiceProcessingRequest>(), "{" + processing + "}", std::nullopt},
        {"settings with a null effect", reader<VoiceProcessingRequest>(), "{" + processing + R"(, "effect": null})",
         std::nullopt},
        {"a fractional gain", reader<VoiceProcessingRequest>(),
         R"({"preset": "clean", "inputGainDb": 2.5, "noiseGatePercent": 0, "compressorPercent": 0,
             "deEsserPercent": 0, "autoTune": false, "tuneStrengthPercent": 0})",
         "i32"},
        {"an effect with an empty dsp and a fractional gain in it", reader<VoiceProcessingRequest>(),
         "{" + processing + R"(, "effect": {"intensityPercent": 50, "dsp": {"inputGainDb": 2.5}}})", std::nullopt},
        {"a start in array form without its effect", reader<StartVoicePhysicalSessionRequest>(),
         R"(["t", 0, "clean", 0, 0, 0, 0, true, 0])", std::nullopt},
        {"a start in array form with one value too many", reader<StartVoicePhysicalSessionRequest>(),
         R"(["t", 0, "clean", 0, 0, 0, 0, true, 0, null, 1])", "trailing"},
        {"a start in array form missing a required value", reader<StartVoicePhysicalSessionRequest>(),
         R"(["t", 0, "clean", 0, 0, 0, 0, true])", "invalid length"},
        {"a preview with a null tuning", reader<audio_dsp::VoicePreviewRenderRequest>(),
         R"({"intensityPercent": 100, "dsp": {}, "tuning": null})", std::nullopt},
        {"a tuning without humanize", reader<audio_dsp::VoicePreviewRenderRequest>(),
         R"({"intensityPercent": 100, "dsp": {}, "tuning": {"enabled": true, "key": 1, "scale": 1, "amount": 1,
             "speed": 1}})",
         "missing field `humanize`"},
        {"an unknown member of a preview", reader<audio_dsp::VoicePreviewRenderRequest>(),
         R"({"intensityPercent": 100, "dsp": {}, "extra": 1})", "unknown field `extra`"},
        {"an unknown audio effect", reader<AudioPreviewRenderRequest>(),
         R"({"effect": "echo", "intensityPercent": 10})", "unknown variant `echo`"},
    };
    for (const Case& c : cases) {
        const auto refusal = c.read(c.text);
        // Compares only whether there was a refusal, and prints the message so that an unexpected
        // one can be read in the test output.
        EXPECT_EQ(refusal.has_value(), c.refusal.has_value()) << c.name << ": " << refusal.value_or("accepted");
        if (refusal && c.refusal) {
            // A part of the message is enough here, so its wording may change around the named
            // field, type or variant.
            EXPECT_NE(refusal->find(*c.refusal), std::string::npos) << c.name << ": " << *refusal;
        }
    }
}

// The valid baseline of the tables below: gain 0 dB, noise gate 20, compressor 30, de-esser 28,
// auto-tune off at strength 50, no effect. Expected values such as a tuning amount of 0.5 and a
// ratio of 2.2 derive from these numbers, so changing one here breaks rows that never mention it.
VoiceProcessingRequest processing_request(std::string preset = "clean") {
    return VoiceProcessingRequest{std::move(preset), 0, 20, 30, 28, false, 50, std::nullopt};
}

// The smallest valid effect: full intensity, dsp members at their defaults and no tuning. Rows set
// just the member they test.
audio_dsp::VoicePreviewRenderRequest effect() { return audio_dsp::VoicePreviewRenderRequest{100, {}, std::nullopt}; }

// Builds the expected message with the parameter's own name in it; members of a tuning carry the
// prefix "tuning.".
std::string out_of_range(std::string name) {
    return english_key("backend.mediaPreview.dspParameterOutOfRange", {{"name", std::move(name)}});
}

// Several rows break more than one limit on purpose. They fix the order of the checks: gain comes
// before the percentages and the preset, the compressor before the tuning strength, and an
// effect's intensity before its dsp members. Moving a check in to_dsp_settings can therefore fail
// a row even though each limit is still enforced.
TEST(VoiceRequests, TheFirstFailedLimitIsReported) {
    const std::string gain_text = "The input gain must be between -24 and 24 dB.";
    // The field name is itself a translated text, so it is looked up first and then inserted into
    // the sentence.
    const auto percent = [](std::string field) {
        return english_key("backend.voiceSession.percentOutOfRange", {{"name", english_key(field)}});
    };
    struct Case {
        std::string name;
        std::function<void(VoiceProcessingRequest&)> change;
        std::optional<std::string> refusal;
    };
    // Ranges include their ends: -24 and 24 dB pass while -25 and 25 fail, and 100 percent passes
    // while 101 fails. Preset names match by exact case. A tuning key can fail in two ways with
    // different messages: 2.5 is not a whole number, while 12 is whole but above 11.
    const std::vector<Case> cases = {
        {"gain -24", [](auto& r) { r.inputGainDb = -24; }, std::nullopt},
        {"gain 24", [](auto& r) { r.inputGainDb = 24; }, std::nullopt},
        {"gain 25 before a bad percent and preset",
         [](auto& r) {
             r.inputGainDb = 25;
             r.noiseGatePercent = 101;
             r.preset = "x";
         },
         gain_text},
        {"gain -25", [](auto& r) { r.inputGainDb = -25; }, gain_text},
        {"noise gate 100", [](auto& r) { r.noiseGatePercent = 100; }, std::nullopt},
        {"noise gate 101", [](auto& r) { r.noiseGatePercent = 101; }, percent("backend.voiceSession.fieldNoiseGate")},
        {"compressor before tuning strength",
         [](auto& r) {
             r.compressorPercent = 101;
             r.tuneStrengthPercent = 101;
         },
         percent("backend.voiceSession.fieldCompressor")},
        {"preset in another case", [](auto& r) { r.preset = "Clean"; },
         english_key("backend.voiceSession.chosenVoiceProfileIs")},
        {"an effect with an empty dsp", [](auto& r) { r.effect = effect(); }, std::nullopt},
        {"reverb mix 0.7",
         [](auto& r) {
             r.effect = effect();
             r.effect->dsp.reverbMix = 0.7f;
         },
         out_of_range("reverbMix")},
        {"limiter ceiling 0",
         [](auto& r) {
             r.effect = effect();
             r.effect->dsp.limiterCeilingDb = 0;
         },
         std::nullopt},
        {"intensity first",
         [](auto& r) {
             r.effect = effect();
             r.effect->intensityPercent = 101;
             r.effect->dsp.reverbMix = 0.7f;
         },
         out_of_range("intensityPercent")},
        {"a fractional key",
         [](auto& r) {
             r.effect = effect();
             r.effect->tuning = audio_dsp::VoicePreviewTuning{true, 2.5f, 1, 0.5f, 0.5f, 0.5f};
         },
         english_key("backend.mediaPreview.keyAndScaleMust")},
        {"a key above 11",
         [](auto& r) {
             r.effect = effect();
             r.effect->tuning = audio_dsp::VoicePreviewTuning{true, 12, 1, 0.5f, 0.5f, 0.5f};
         },
         out_of_range("tuning.key")},
    };
    for (const Case& c : cases) {
        VoiceProcessingRequest request = processing_request();
        c.change(request);
        const auto built = to_dsp_settings(request);
        // A row without a refusal expects settings, so the two flags must be opposite.
        EXPECT_EQ(built.has_value(), !c.refusal) << c.name;
        if (!built && c.refusal) {
            EXPECT_EQ(built.error(), *c.refusal) << c.name;
        }
    }
}

TEST(VoiceRequests, TheSettingsMakeTheBlock) {
    struct Case {
        std::string name;
        std::function<void(VoiceProcessingRequest&)> change;
        std::function<void(const audio_dsp::VoiceDspSettings&)> check;
    };
    // The gate rows lie on the line -60 + 0.4 × percent: 0 gives -60 dB and 50 gives -40 dB. The
    // compressor ratio is 1 + 4 × percent / 100, so 0 gives 1 and 100 gives 5. At 0 percent both
    // stages are also switched off. Auto-tune differs: strength 0 leaves it enabled with an amount
    // of 0. The de-esser row changes nothing because the baseline already holds 28.
    const std::vector<Case> cases = {
        {"gate off at 0 %", [](auto& r) { r.noiseGatePercent = 0; },
         [](const auto& s) {
             EXPECT_FALSE(s.gateEnabled);
             EXPECT_FLOAT_EQ(s.gateThresholdDb, -60);
         }},
        {"gate at 50 %", [](auto& r) { r.noiseGatePercent = 50; },
         [](const auto& s) {
             EXPECT_TRUE(s.gateEnabled);
             EXPECT_FLOAT_EQ(s.gateThresholdDb, -40);
         }},
        {"compressor off at 0 %", [](auto& r) { r.compressorPercent = 0; },
         [](const auto& s) {
             EXPECT_FALSE(s.compEnabled);
             EXPECT_FLOAT_EQ(s.compRatio, 1);
         }},
        {"compressor at 100 %", [](auto& r) { r.compressorPercent = 100; },
         [](const auto& s) { EXPECT_FLOAT_EQ(s.compRatio, 5); }},
        {"de-esser as a percentage", [](auto&) {}, [](const auto& s) { EXPECT_FLOAT_EQ(s.deEsserPercent, 28); }},
        {"auto-tune at strength 0",
         [](auto& r) {
             r.autoTune = true;
             r.tuneStrengthPercent = 0;
         },
         [](const auto& s) {
             EXPECT_TRUE(s.tuneEnabled);
             EXPECT_FLOAT_EQ(s.tuneAmount, 0);
         }},
        {"the singing preset", [](auto& r) { r.preset = "singing"; },
         [](const auto& s) {
             EXPECT_FLOAT_EQ(s.presenceDb, 2.5f);
             EXPECT_FLOAT_EQ(s.airDb, 1.0f);
             EXPECT_FLOAT_EQ(s.reverbMix, 0.15f);
             EXPECT_TRUE(s.reverbEnabled);
         }},
        {"an effect whose tuning is off keeps the user's tuning",
         [](auto& r) {
             r.autoTune = true;
             r.effect = effect();
             r.effect->tuning = audio_dsp::VoicePreviewTuning{false, 3, 1, 0.9f, 0.9f, 0.9f};
             r.effect->dsp.pitchRatio = 1.5f;
         },
         [](const auto& s) {
             // The effect's tuning is disabled, so none of its values may leak in: the amount is
             // the user's 50 / 100 and not 0.9, and the key stays 0 and not 3.
             EXPECT_TRUE(s.tuneEnabled);
             EXPECT_FLOAT_EQ(s.tuneAmount, 0.5f);
             EXPECT_FLOAT_EQ(s.tuneKey, 0);
             EXPECT_FLOAT_EQ(s.pitchRatio, 1.5f);                // the effect's tone, not the preset's
             EXPECT_FLOAT_EQ(s.compRatio, 30.0f / 100 * 4 + 1);  // the user's dynamics win
         }},
        {"an effect whose tuning is on keeps its tuning",
         [](auto& r) {
             r.effect = effect();
             r.effect->tuning = audio_dsp::VoicePreviewTuning{true, 3, 1, 0.9f, 0.2f, 0.1f};
         },
         [](const auto& s) {
             // The baseline has auto-tune off, so the enabled flag here can come only from the
             // effect.
             EXPECT_TRUE(s.tuneEnabled);
             EXPECT_FLOAT_EQ(s.tuneKey, 3);
             EXPECT_FLOAT_EQ(s.tuneSpeed, 0.2f);
         }},
    };
    for (const Case& c : cases) {
        // The check functions do not know which row they belong to; the trace adds its name to
        // their failures.
        SCOPED_TRACE(c.name);
        VoiceProcessingRequest request = processing_request();
        c.change(request);
        const auto built = to_dsp_settings(request);
        // Stops the test on a refusal, because the check below needs a block to read.
        ASSERT_TRUE(built.has_value()) << built.error();
        c.check(*built);
    }
    VoiceProcessingRequest with_null = processing_request();
    with_null.effect = std::nullopt;
    // Equal settings from two separately built requests show that the block depends on the request
    // alone. Both results are read without a check, which relies on the baseline being accepted,
    // as the de-esser row has shown.
    EXPECT_EQ(*to_dsp_settings(with_null), *to_dsp_settings(processing_request()));
}

}  // namespace
}  // namespace zelvo::voice
