/*
 * Tests a settings record for NaN and infinity, and builds such a record from a voice effect. The
 * conversion blends each optional stage value between its neutral setting and the requested one by
 * the effect's intensity, and fills in fixed values for what an effect cannot choose. The
 * compressor, de-esser and reverb flags are taken after that blend, so intensity 0 turns those
 * stages off.
 */
#include "services/audio_dsp/voice_dsp_settings.hpp"

#include <array>
#include <cmath>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

bool has_only_finite_values(const VoiceDspSettings& s) {
    const std::array values{
        s.highPassHz,      s.lowPassHz,    s.warmthDb,         s.bodyDb,        s.presenceDb,     s.airDb,
        s.pitchRatio,      s.robotMix,     s.robotFrequencyHz, s.bitcrushMix,   s.bitDepth,       s.drive,
        s.inputGainDb,     s.outputGainDb, s.gateThresholdDb,  s.gateAttackMs,  s.gateReleaseMs,  s.compThresholdDb,
        s.compKneeDb,      s.compRatio,    s.compAttackMs,     s.compReleaseMs, s.deEsserPercent, s.tuneKey,
        s.tuneScale,       s.tuneAmount,   s.tuneSpeed,        s.tuneHumanize,  s.reverbMix,      s.roomSize,
        s.limiterCeilingDb};
    // Counts the entries of this list, not the fields of the struct: a float added to
    // VoiceDspSettings must also be listed here by hand to be checked.
    static_assert(values.size() == 31);
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

VoiceDspSettings voice_effects_to_dsp_settings(const VoicePreviewRenderRequest& effect) {
    const float intensity = effect.intensityPercent / 100.0f;
    const VoicePreviewDspParameters& dsp = effect.dsp;
    // At 50 percent a requested high-pass of 120 Hz becomes 20 + 100 * 0.5 = 70 Hz; an absent
    // value stays neutral at any intensity.
    const auto scaled = [intensity](const std::optional<float>& value, float neutral) {
        return value ? neutral + (*value - neutral) * intensity : neutral;
    };
    const float compressor = scaled(dsp.compressorPercent, 0);
    const float de_esser = scaled(dsp.deEsserPercent, 0);
    const float reverb = scaled(dsp.reverbMix, 0);

    VoiceDspSettings s;
    s.highPassHz = scaled(dsp.highPassHz, 20);
    s.lowPassHz = scaled(dsp.lowPassHz, 22000);
    s.warmthDb = scaled(dsp.warmthDb, 0);
    s.bodyDb = scaled(dsp.bodyDb, 0);
    s.presenceDb = scaled(dsp.presenceDb, 0);
    s.airDb = scaled(dsp.airDb, 0);
    s.pitchRatio = scaled(dsp.pitchRatio, 1);
    s.robotMix = scaled(dsp.robotMix, 0);
    s.robotFrequencyHz = scaled(dsp.robotFrequencyHz, 48);
    s.bitcrushMix = scaled(dsp.bitcrushMix, 0);
    s.bitDepth = scaled(dsp.bitDepth, 16);
    s.drive = scaled(dsp.drive, 0);
    s.inputGainDb = scaled(dsp.inputGainDb, 0);
    s.outputGainDb = 0;
    s.gateThresholdDb = -48;
    s.gateAttackMs = 5;
    s.gateReleaseMs = 140;
    s.gateEnabled = false;
    // One percentage drives threshold and ratio together: 50 gives -24 dB and 3.5:1, while 0 gives
    // a ratio of 1, which compresses nothing.
    s.compThresholdDb = -8.0f - 0.32f * compressor;
    s.compKneeDb = 12;
    s.compRatio = 1.0f + 0.05f * compressor;
    s.compAttackMs = 7;
    s.compReleaseMs = 140;
    s.compEnabled = compressor > 0.01f;
    s.deEsserPercent = de_esser;
    s.deEsserEnabled = de_esser > 0.01f;
    if (effect.tuning) {
        const VoicePreviewTuning& t = *effect.tuning;
        s.tuneKey = t.key;
        s.tuneScale = t.scale;
        s.tuneAmount = t.amount;
        s.tuneSpeed = t.speed;
        s.tuneHumanize = t.humanize;
        // Uses the same minimum amount as the chain's latency_samples, so a near-zero amount
        // counts as no tuning.
        s.tuneEnabled = t.enabled && t.amount > 0.001f;
    } else {
        s.tuneKey = 0;
        s.tuneScale = 0;
        s.tuneAmount = 0;
        s.tuneSpeed = 0.5f;
        s.tuneHumanize = 1.0f;
        s.tuneEnabled = false;
    }
    s.reverbMix = reverb;
    s.roomSize = scaled(dsp.roomSize, 0.34f);
    s.reverbEnabled = reverb > 0.001f;
    s.limiterCeilingDb = scaled(dsp.limiterCeilingDb, -0.1f);
    s.limiterEnabled = true;
    return s;
}

}  // namespace zelvo::audio_dsp
