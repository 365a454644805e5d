#pragma once
// The request records of the voice session, the voice outputs and the voice preview, with the
// one reader of each: object form (exactly the record's keys, each at most once) or array
// form (the values in declaration order), nested records read by their own tables. The checks
// of the values' limits run afterwards, in the consuming command, through the validators here.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json_table.hpp"
#include "services/audio_dsp/system_audio_dynamics.hpp"
#include "services/audio_dsp/voice_dsp_settings.hpp"

// The preview's DSP records are read in the form the voice commands take; their readers sit
// in the records' own namespace, where the JSON tables look them up.
namespace zelvo::audio_dsp {

constexpr auto json_enum(json::For<AudioPreviewEffect>) {
    return json::enum_names<AudioPreviewEffect>({{AudioPreviewEffect::Compressor, "compressor"},
                                                 {AudioPreviewEffect::Limiter, "limiter"},
                                                 {AudioPreviewEffect::Reverb, "reverb"}});
}

constexpr auto json_record(json::For<VoicePreviewDspParameters>) {
    using P = VoicePreviewDspParameters;
    using json::field;
    return json::record("VoicePreviewDspParameters", field("inputGainDb", &P::inputGainDb),
                        field("highPassHz", &P::highPassHz), field("lowPassHz", &P::lowPassHz),
                        field("warmthDb", &P::warmthDb), field("bodyDb", &P::bodyDb),
                        field("presenceDb", &P::presenceDb), field("airDb", &P::airDb),
                        field("compressorPercent", &P::compressorPercent), field("deEsserPercent", &P::deEsserPercent),
                        field("pitchRatio", &P::pitchRatio), field("robotMix", &P::robotMix),
                        field("robotFrequencyHz", &P::robotFrequencyHz), field("bitcrushMix", &P::bitcrushMix),
                        field("bitDepth", &P::bitDepth), field("drive", &P::drive), field("reverbMix", &P::reverbMix),
                        field("roomSize", &P::roomSize), field("limiterCeilingDb", &P::limiterCeilingDb))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<VoicePreviewTuning>) {
    using T = VoicePreviewTuning;
    using json::field;
    return json::record("VoicePreviewTuning", field("enabled", &T::enabled), field("key", &T::key),
                        field("scale", &T::scale), field("amount", &T::amount), field("speed", &T::speed),
                        field("humanize", &T::humanize))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<VoicePreviewRenderRequest>) {
    using R = VoicePreviewRenderRequest;
    using json::field;
    return json::record("VoicePreviewRenderRequest", field("intensityPercent", &R::intensityPercent),
                        field("dsp", &R::dsp), field("tuning", &R::tuning))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::audio_dsp

namespace zelvo::voice {

enum class VoiceOutputRole : std::uint8_t { Monitor, VirtualCable };
constexpr auto json_enum(json::For<VoiceOutputRole>) {
    return json::enum_names<VoiceOutputRole>(
        {{VoiceOutputRole::Monitor, "monitor"}, {VoiceOutputRole::VirtualCable, "virtualCable"}});
}

struct AudioPreviewRenderRequest {
    audio_dsp::AudioPreviewEffect effect = audio_dsp::AudioPreviewEffect::Compressor;
    float intensityPercent = 0;
};
constexpr auto json_record(json::For<AudioPreviewRenderRequest>) {
    using R = AudioPreviewRenderRequest;
    using json::field;
    return json::record("AudioPreviewRenderRequest", field("effect", &R::effect),
                        field("intensityPercent", &R::intensityPercent))
        .with(json::ArrayForm::Accept);
}

// The user's voice settings; checked and turned into a DSP block by to_dsp_settings.
struct VoiceProcessingRequest {
    std::string preset;
    std::int32_t inputGainDb = 0;
    std::uint32_t noiseGatePercent = 0;
    std::uint32_t compressorPercent = 0;
    std::uint32_t deEsserPercent = 0;
    bool autoTune = false;
    std::uint32_t tuneStrengthPercent = 0;
    std::optional<audio_dsp::VoicePreviewRenderRequest> effect;
};

// A start carries the settings after its own two members.
struct StartVoicePhysicalSessionRequest : VoiceProcessingRequest {
    std::string candidateToken;
    std::uint64_t expectedRevision = 0;

    [[nodiscard]] const VoiceProcessingRequest& processing() const { return *this; }
};

// The fields of the eight settings, for the records that carry them after their own.
template <class R, class... Leading>
constexpr auto with_processing_fields(std::string_view name, Leading... leading) {
    using json::field;
    using P = VoiceProcessingRequest;
    // The settings' members as members of R.
    constexpr auto of_r = [](auto P::*member) {
        using M = std::remove_reference_t<decltype(std::declval<P>().*member)>;
        return static_cast<M R::*>(member);
    };
    return json::record(name, leading..., field("preset", of_r(&P::preset)),
                        field("inputGainDb", of_r(&P::inputGainDb)),
                        field("noiseGatePercent", of_r(&P::noiseGatePercent)),
                        field("compressorPercent", of_r(&P::compressorPercent)),
                        field("deEsserPercent", of_r(&P::deEsserPercent)), field("autoTune", of_r(&P::autoTune)),
                        field("tuneStrengthPercent", of_r(&P::tuneStrengthPercent)),
                        field("effect", of_r(&P::effect), json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<VoiceProcessingRequest>) {
    return with_processing_fields<VoiceProcessingRequest>("VoiceProcessingRequest");
}

constexpr auto json_record(json::For<StartVoicePhysicalSessionRequest>) {
    using R = StartVoicePhysicalSessionRequest;
    return with_processing_fields<R>("StartVoicePhysicalSessionRequest",
                                     json::field("candidateToken", &R::candidateToken),
                                     json::field("expectedRevision", &R::expectedRevision));
}

struct StopVoicePhysicalSessionRequest {
    std::uint64_t expectedRevision = 0;
};
constexpr auto json_record(json::For<StopVoicePhysicalSessionRequest>) {
    return json::record("StopVoicePhysicalSessionRequest",
                        json::field("expectedRevision", &StopVoicePhysicalSessionRequest::expectedRevision))
        .with(json::ArrayForm::Accept);
}

struct StartVoiceOutputRequest {
    VoiceOutputRole role = VoiceOutputRole::Monitor;
    std::string candidateToken;
    std::uint64_t expectedRevision = 0;
};
constexpr auto json_record(json::For<StartVoiceOutputRequest>) {
    using R = StartVoiceOutputRequest;
    return json::record("StartVoiceOutputRequest", json::field("role", &R::role),
                        json::field("candidateToken", &R::candidateToken),
                        json::field("expectedRevision", &R::expectedRevision))
        .with(json::ArrayForm::Accept);
}

struct StopVoiceOutputRequest {
    VoiceOutputRole role = VoiceOutputRole::Monitor;
    std::uint64_t expectedRevision = 0;
};
constexpr auto json_record(json::For<StopVoiceOutputRequest>) {
    using R = StopVoiceOutputRequest;
    return json::record("StopVoiceOutputRequest", json::field("role", &R::role),
                        json::field("expectedRevision", &R::expectedRevision))
        .with(json::ArrayForm::Accept);
}

// The limits of a voice effect: intensity, then each stage setting that is set, then the
// tuning; the first failure as translated text.
[[nodiscard]] std::expected<void, std::string> validate_voice_preview_request(
    const audio_dsp::VoicePreviewRenderRequest& request);

// Checks the settings (gain, the four percents, the preset, the effect, in this order) and
// builds the DSP block; the first failure as user text. Pure.
[[nodiscard]] std::expected<audio_dsp::VoiceDspSettings, std::string> to_dsp_settings(
    const VoiceProcessingRequest& request);

}  // namespace zelvo::voice
