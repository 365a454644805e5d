#pragma once
// Playback sound profiles (schema 1): a named chain of processing modules with a pre-gain
// rule, the seven factory presets, the validation of a profile with its messages, and the
// level estimate that summarises a profile for the interface. No audio is processed here.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_finite.hpp"
#include "core/json_table.hpp"

namespace zelvo::audio_dsp {

struct EqPoint {
    double frequencyHz = 0;
    double gainDb = 0;
};

// Filter types; a number above 6 passes validation with the peaking limits and responds as peaking.
namespace filter_type {
inline constexpr std::uint8_t peaking = 0, lowShelf = 1, highShelf = 2, lowPass = 3, highPass = 4, notch = 5,
                              allPass = 6;
}

struct ProfileFilter {
    double frequencyHz = 1000;
    double gainDb = 0;
    double q = 0.707;
    std::uint8_t type = filter_type::peaking;
    bool enabled = true;
};

struct GraphicEqModule {
    std::vector<EqPoint> points;
};
struct ParametricEqModule {
    std::vector<ProfileFilter> filters;
};
struct BassModule {
    double amount = 0;
};
struct ClarityModule {
    double amount = 0;
};
struct SpaceModule {
    double amount = 0;
};
struct BalanceModule {
    double balance = 0;
};
struct WidthModule {
    double width = 1;
};
struct CrossfeedModule {
    double amount = 0;
};
struct MatrixModule {
    double leftFromLeft = 1, leftFromRight = 0, rightFromLeft = 0, rightFromRight = 1;
};
struct DelayModule {
    double leftMs = 0, rightMs = 0;
};
// A stored impulse response, kept as "impulses/<sha256>.wav".
struct ConvolutionModule {
    std::optional<double> declaredPeakGainDb;
    std::string impulsePath;
    std::string fileName;
    std::string sourceSha256;
    std::string sha256;
    double normalizationGainDb = 0;
    std::uint32_t sampleRateHz = 48000;
    std::uint32_t frameCount = 1;
    std::uint16_t channels = 1;
};
struct CompressorModule {
    double thresholdDb = -18, ratio = 3, attackMs = 10, releaseMs = 100, makeupDb = 0;
};
struct LimiterModule {
    double ceilingDb = -1, releaseMs = 50;
};
struct RoomModule {
    double roomSize = 0.5, damping = 0.5, mix = 0;
};

// The module kinds in their fixed order (the index is the kind number).
using ModuleParameters = std::variant<GraphicEqModule, ParametricEqModule, BassModule, ClarityModule, SpaceModule,
                                      BalanceModule, WidthModule, CrossfeedModule, MatrixModule, DelayModule,
                                      ConvolutionModule, CompressorModule, LimiterModule, RoomModule>;

struct ProfileModule {
    ModuleParameters parameters;
    std::string id;
    bool enabled = true;
};

struct AutomaticPreamp {
    double safetyDb = 0;
};
struct ManualPreamp {
    double gainDb = 0;
};
using ProfilePreamp = std::variant<AutomaticPreamp, ManualPreamp>;

struct AutoEqProvenance {
    std::string model, source, measurement, sourceUrl, version, license, sha256;
    double declaredPreampDb = 0;
};
struct ImportedFileProvenance {
    std::optional<double> declaredPreampDb;
    std::string fileName;
    std::string sha256;
};
using ProfileProvenance = std::variant<AutoEqProvenance, ImportedFileProvenance>;

struct SoundProfile {
    std::uint32_t schemaVersion = 1;
    std::string id;
    std::string name;
    std::string description;
    ProfilePreamp preamp = AutomaticPreamp{};
    std::vector<ProfileModule> modules;
    std::optional<ProfileProvenance> provenance;
};

// Validation failures, one per message.
namespace profile_error {
struct UnsupportedSchema {
    std::uint32_t given;
};
struct InvalidProfileId {};
struct InvalidProfileName {};
struct TooManyModules {
    std::size_t count;
};
struct InvalidModuleId {
    std::string id;
};
struct ValueOutOfRange {
    std::string module;
    std::string field;
    double value;
};
struct TooManyFilters {
    std::string module;
    std::size_t count;
};
struct UnsafeConvolution {
    std::string module;
};
struct InvalidProvenance {
    std::string label;
};
}  // namespace profile_error
using SoundProfileError =
    std::variant<profile_error::UnsupportedSchema, profile_error::InvalidProfileId, profile_error::InvalidProfileName,
                 profile_error::TooManyModules, profile_error::InvalidModuleId, profile_error::ValueOutOfRange,
                 profile_error::TooManyFilters, profile_error::UnsafeConvolution, profile_error::InvalidProvenance>;

// The error's display text, e.g. "module 'profile' has invalid safetyDb: 12.5".
[[nodiscard]] std::string display_text(const SoundProfileError& error);

inline constexpr std::uint32_t sound_profile_schema = 1;
inline constexpr std::size_t max_profile_modules = 64;
inline constexpr std::size_t max_module_entries = 32;

// The seven factory presets, in their fixed order.
[[nodiscard]] std::vector<SoundProfile> factory_sound_profiles();

// The first rule the profile breaks, checked in a fixed order; no side effects.
[[nodiscard]] std::expected<void, SoundProfileError> validate_sound_profile(const SoundProfile& profile);

// The most the profile can raise the level, in dB (-0.0 when nothing raises it).
[[nodiscard]] double estimated_max_boost_db(const SoundProfile& profile);
// The manual gain, or -(max(safety, 0) + the estimated boost) for an automatic pre-gain.
[[nodiscard]] double automatic_preamp_db(const SoundProfile& profile);

struct SoundProfileSummary {
    std::string id;
    std::string name;
    std::string description;
    std::size_t moduleCount = 0;
    double estimatedMaxBoostDb = 0;
    double automaticPreampDb = 0;
};

// One summary per factory preset, in order; the display text of the first preset that fails
// validation instead of any list.
[[nodiscard]] std::expected<std::vector<SoundProfileSummary>, std::string> factory_profile_summaries();

// A number that is not finite is written null.
constexpr auto json_record(json::For<SoundProfileSummary>) {
    using json::field;
    using S = SoundProfileSummary;
    return json::record(
        "FactoryProfile", field("id", &S::id), field("name", &S::name), field("description", &S::description),
        field("moduleCount", &S::moduleCount),
        json::computed<S>("estimatedMaxBoostDb",
                          [](const S& s) { return json::finite_or_null(s.estimatedMaxBoostDb); }),
        json::computed<S>("automaticPreampDb", [](const S& s) { return json::finite_or_null(s.automaticPreampDb); }));
}

}  // namespace zelvo::audio_dsp
