#pragma once
// The settings of the voice DSP chain, and their conversion from a voice effect.
#include <optional>

namespace zelvo::audio_dsp {

// Everything a caller can change in a VoiceDspChain: 31 floats and six flags in this fixed
// order. Owners copy it whole between threads and check the floats for finiteness, so the
// order and the float/flag split are part of the record. The initialisers are the chain's
// own defaults.
struct VoiceDspSettings {
    float highPassHz = 78;
    float lowPassHz = 19000;
    float warmthDb = 1.5f;
    float bodyDb = 0.5f;
    float presenceDb = 2.0f;
    float airDb = 0.5f;
    float pitchRatio = 1.0f;
    float robotMix = 0;
    float robotFrequencyHz = 48;
    float bitcrushMix = 0;
    float bitDepth = 10;
    float drive = 0;
    float inputGainDb = 0;
    float outputGainDb = 0;
    float gateThresholdDb = -48;
    float gateAttackMs = 5;
    float gateReleaseMs = 140;
    bool gateEnabled = true;
    float compThresholdDb = -22;
    float compKneeDb = 12;
    float compRatio = 3.4f;
    float compAttackMs = 7;
    float compReleaseMs = 140;
    bool compEnabled = true;
    float deEsserPercent = 28;
    bool deEsserEnabled = true;
    float tuneKey = 0;
    float tuneScale = 0;
    float tuneAmount = 0.78f;
    float tuneSpeed = 0.62f;
    float tuneHumanize = 0.58f;
    bool tuneEnabled = false;
    float reverbMix = 0;
    float roomSize = 0.34f;
    bool reverbEnabled = false;
    float limiterCeilingDb = -1.0f;
    bool limiterEnabled = true;

    friend bool operator==(const VoiceDspSettings&, const VoiceDspSettings&) = default;
};

// True when none of the 31 floats is NaN or infinite: a chain accepts nothing else.
[[nodiscard]] bool has_only_finite_values(const VoiceDspSettings& settings);

// The stage settings of a voice effect; an absent value is the stage's neutral setting.
struct VoicePreviewDspParameters {
    std::optional<float> inputGainDb, highPassHz, lowPassHz, warmthDb, bodyDb, presenceDb, airDb, compressorPercent,
        deEsserPercent, pitchRatio, robotMix, robotFrequencyHz, bitcrushMix, bitDepth, drive, reverbMix, roomSize,
        limiterCeilingDb;
};

struct VoicePreviewTuning {
    bool enabled = false;
    float key = 0, scale = 0, amount = 0, speed = 0, humanize = 0;
};

// A complete voice effect: how strongly it applies (0..100), its stage settings and its tuning.
struct VoicePreviewRenderRequest {
    float intensityPercent = 100;
    VoicePreviewDspParameters dsp;
    std::optional<VoicePreviewTuning> tuning;
};

// The chain settings for a validated effect: every stage value is moved from its neutral
// setting towards the request's by the intensity; the tuning is copied unscaled. Never fails.
[[nodiscard]] VoiceDspSettings voice_effects_to_dsp_settings(const VoicePreviewRenderRequest& effect);

}  // namespace zelvo::audio_dsp
