/*
 * Checks voice requests against fixed limits and turns them into the settings of the DSP chain.
 * to_dsp_settings() starts from a preset's tone or, when the request carries an effect, from that
 * effect's converted settings, and then lays the user's own controls over them. All checks come
 * before the conversion they protect, and the first one that fails supplies the error text. The
 * limits live in tables of member pointers, so one loop covers each group of fields.
 */
#include "modules/voice/voice_requests.hpp"

#include <array>
#include <cmath>

#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

using audio_dsp::VoicePreviewDspParameters;
using audio_dsp::VoicePreviewTuning;

// The member is optional: a parameter that is not given passes, and only a given one is compared
// with the inclusive bounds.
struct DspLimit {
    std::string_view name;
    std::optional<float> VoicePreviewDspParameters::*member;
    float min;
    float max;
};

// The name goes into the error text as it stands, untranslated. A parameter missing from this
// table would pass unchecked.
constexpr std::array<DspLimit, 18> dsp_limits = {{
    {"inputGainDb", &VoicePreviewDspParameters::inputGainDb, -24, 24},
    {"highPassHz", &VoicePreviewDspParameters::highPassHz, 20, 600},
    {"lowPassHz", &VoicePreviewDspParameters::lowPassHz, 1500, 22000},
    {"warmthDb", &VoicePreviewDspParameters::warmthDb, -12, 12},
    {"bodyDb", &VoicePreviewDspParameters::bodyDb, -12, 12},
    {"presenceDb", &VoicePreviewDspParameters::presenceDb, -12, 12},
    {"airDb", &VoicePreviewDspParameters::airDb, -12, 12},
    {"compressorPercent", &VoicePreviewDspParameters::compressorPercent, 0, 100},
    {"deEsserPercent", &VoicePreviewDspParameters::deEsserPercent, 0, 100},
    {"pitchRatio", &VoicePreviewDspParameters::pitchRatio, 0.5f, 2},
    {"robotMix", &VoicePreviewDspParameters::robotMix, 0, 1},
    {"robotFrequencyHz", &VoicePreviewDspParameters::robotFrequencyHz, 1, 200},
    {"bitcrushMix", &VoicePreviewDspParameters::bitcrushMix, 0, 1},
    {"bitDepth", &VoicePreviewDspParameters::bitDepth, 1, 16},
    {"drive", &VoicePreviewDspParameters::drive, 0, 1},
    {"reverbMix", &VoicePreviewDspParameters::reverbMix, 0, 0.65f},
    {"roomSize", &VoicePreviewDspParameters::roomSize, 0.05f, 1},
    {"limiterCeilingDb", &VoicePreviewDspParameters::limiterCeilingDb, -24, 0},
}};

// These values are plain floats, so all of them are checked once a tuning block is present. The
// lower bound is 0 throughout and therefore not stored.
struct TuningLimit {
    std::string_view name;
    float VoicePreviewTuning::*member;
    float max;
};

// Key and scale are floats too; the range check alone would let 3.5 through, so
// validate_voice_preview_request() also requires whole numbers.
constexpr std::array<TuningLimit, 5> tuning_limits = {{
    {"tuning.key", &VoicePreviewTuning::key, 11},
    {"tuning.scale", &VoicePreviewTuning::scale, 5},
    {"tuning.amount", &VoicePreviewTuning::amount, 1},
    {"tuning.speed", &VoicePreviewTuning::speed, 1},
    {"tuning.humanize", &VoicePreviewTuning::humanize, 1},
}};

// Both bounds are included; NaN and the infinities are refused.
bool within(float value, float min, float max) { return std::isfinite(value) && value >= min && value <= max; }

std::string out_of_range(std::string_view name) {
    return i18n::translate_with("backend.mediaPreview.dspParameterOutOfRange", {{"name", std::string(name)}});
}

// The members are unsigned, so only the upper limit of 100 needs a check. nameKey is a translation
// key, unlike the names in the tables above.
struct PercentField {
    std::uint32_t VoiceProcessingRequest::*member;
    std::string_view nameKey;
};

constexpr std::array<PercentField, 4> percent_fields = {{
    {&VoiceProcessingRequest::noiseGatePercent, "backend.voiceSession.fieldNoiseGate"},
    {&VoiceProcessingRequest::compressorPercent, "backend.voiceSession.fieldCompressor"},
    {&VoiceProcessingRequest::deEsserPercent, "backend.voiceSession.fieldDeEsser"},
    {&VoiceProcessingRequest::tuneStrengthPercent, "backend.voiceSession.fieldTuneStrength"},
}};

struct PresetTone {
    std::string_view name;
    float warmthDb, bodyDb, presenceDb, airDb, pitchRatio, robotMix, reverbMix;
    bool reverbEnabled;
};

// Rows are filled by position, so the numbers must follow the field order of PresetTone. The name
// is matched exactly, including case.
constexpr std::array<PresetTone, 4> presets = {{
    {"clean", 1.5f, 0.5f, 2.0f, 0.5f, 1.0f, 0, 0, false},
    {"broadcast", 2.0f, 0.5f, 3.5f, 0.5f, 1.0f, 0, 0, false},
    {"character", 3.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0, 0, false},
    {"singing", 1.5f, 0.5f, 2.5f, 1.0f, 1.0f, 0, 0.15f, true},
}};

constexpr std::string_view input_gain_key = "backend.voiceSession.inputGainOutOfRange";

// The tone of a preset without an effect: the chain's defaults with the preset's colour.
audio_dsp::VoiceDspSettings preset_tone(const PresetTone& preset) {
    // The result is incomplete by itself: gain, gate, compressor, de-esser and the tuning amount
    // are filled in by apply_user_dynamics().
    audio_dsp::VoiceDspSettings s;
    s.highPassHz = 78;
    s.lowPassHz = 19000;
    s.warmthDb = preset.warmthDb;
    s.bodyDb = preset.bodyDb;
    s.presenceDb = preset.presenceDb;
    s.airDb = preset.airDb;
    s.pitchRatio = preset.pitchRatio;
    s.robotMix = preset.robotMix;
    s.robotFrequencyHz = 48;
    s.bitcrushMix = 0;
    s.bitDepth = 10;
    s.drive = 0;
    s.tuneKey = 0;
    s.tuneScale = 0;
    s.reverbMix = preset.reverbMix;
    s.reverbEnabled = preset.reverbEnabled;
    s.roomSize = 0.34f;
    s.limiterCeilingDb = -1;
    s.limiterEnabled = true;
    return s;
}

// The user's gain, gate, compressor, de-esser and (unless the effect tunes) tuning over `s`.
void apply_user_dynamics(audio_dsp::VoiceDspSettings& s, const VoiceProcessingRequest& request, bool effect_tunes) {
    const auto gate = static_cast<float>(request.noiseGatePercent);
    const auto compressor = static_cast<float>(request.compressorPercent);
    const auto strength = static_cast<float>(request.tuneStrengthPercent);
    // This replaces whatever gain, gate, compressor and de-esser values an effect brought along,
    // so those come from the user's controls even when an effect is chosen. Tone, reverb and
    // limiter are left as they were.
    s.inputGainDb = static_cast<float>(request.inputGainDb);
    s.outputGainDb = 0;
    // 0 percent gives -60 dB, 50 percent -40 dB and 100 percent -20 dB, so a higher setting closes
    // the gate on louder sound.
    s.gateThresholdDb = gate / 100 * 40 - 60;
    s.gateAttackMs = 5;
    s.gateReleaseMs = 140;
    // At 0 percent the gate is switched off altogether instead of running at -60 dB.
    s.gateEnabled = request.noiseGatePercent != 0;
    s.compThresholdDb = -22;
    s.compKneeDb = 12;
    // 0 percent gives a ratio of 1, 50 percent 3 and 100 percent 5.
    s.compRatio = compressor / 100 * 4 + 1;
    s.compAttackMs = 7;
    s.compReleaseMs = 140;
    s.compEnabled = request.compressorPercent != 0;
    s.deEsserPercent = static_cast<float>(request.deEsserPercent);
    s.deEsserEnabled = request.deEsserPercent != 0;
    // Returning here keeps the effect's key, scale, amount, speed and humanize values together as
    // one set.
    if (effect_tunes) return;
    s.tuneKey = 0;
    s.tuneScale = 0;
    // A strength of 40 gives 0.4. The strength does not switch tuning on or off; autoTune alone
    // decides that.
    s.tuneAmount = std::min(1.0f, strength / 100);
    s.tuneSpeed = 0.62f;
    s.tuneHumanize = 0.58f;
    s.tuneEnabled = request.autoTune;
}

}  // namespace

std::expected<void, std::string> validate_voice_preview_request(const audio_dsp::VoicePreviewRenderRequest& request) {
    if (!within(request.intensityPercent, 0, 100)) return std::unexpected(out_of_range("intensityPercent"));
    for (const DspLimit& limit : dsp_limits) {
        const auto& value = request.dsp.*limit.member;
        // The error names the first parameter out of range in table order, and later ones are not
        // looked at.
        if (value && !within(*value, limit.min, limit.max)) return std::unexpected(out_of_range(limit.name));
    }
    if (!request.tuning) return {};
    for (const TuningLimit& limit : tuning_limits) {
        if (!within((*request.tuning).*limit.member, 0, limit.max)) return std::unexpected(out_of_range(limit.name));
    }
    // A key of 3 passes, while 3.5 lies within 0 to 11 and is still refused here.
    if (std::trunc(request.tuning->key) != request.tuning->key ||
        std::trunc(request.tuning->scale) != request.tuning->scale)
        return std::unexpected(i18n::translate("backend.mediaPreview.keyAndScaleMust"));
    return {};
}

std::expected<audio_dsp::VoiceDspSettings, std::string> to_dsp_settings(const VoiceProcessingRequest& request) {
    // Both ends, -24 and 24, are accepted.
    if (request.inputGainDb < -24 || request.inputGainDb > 24) return std::unexpected(i18n::translate(input_gain_key));
    for (const PercentField& percent : percent_fields) {
        if (request.*percent.member > 100)
            return std::unexpected(i18n::translate_with("backend.voiceSession.percentOutOfRange",
                                                        {{"name", i18n::translate(percent.nameKey)}}));
    }
    // The preset must be known even when an effect is given, although its tone is then not used.
    const auto preset = std::ranges::find(presets, request.preset, &PresetTone::name);
    if (preset == presets.end()) return std::unexpected(i18n::translate("backend.voiceSession.chosenVoiceProfileIs"));
    // Without an effect there is no tuning to preserve, so the user's tuning is applied in full.
    if (!request.effect) {
        audio_dsp::VoiceDspSettings settings = preset_tone(*preset);
        apply_user_dynamics(settings, request, false);
        return settings;
    }
    // The conversion below sees only values that have passed the limits.
    if (auto valid = validate_voice_preview_request(*request.effect); !valid) return std::unexpected(valid.error());
    // tuneEnabled from this result decides whose tuning wins: if the effect leaves tuning off, the
    // user's tuning takes its place.
    audio_dsp::VoiceDspSettings settings = audio_dsp::voice_effects_to_dsp_settings(*request.effect);
    // The effect block's tuning, when it is on, stays as the effect set it.
    apply_user_dynamics(settings, request, settings.tuneEnabled);
    return settings;
}

}  // namespace zelvo::voice
