/*
 * Checks sound profiles, estimates how much they can raise the level, and supplies the built-in
 * presets. Validation walks a profile from its header to its modules and returns the first broken
 * rule as a typed error, which display_text turns into a sentence. The estimate adds up the boosts
 * of the enabled modules, and automatic_preamp_db negates that sum plus a margin to get the gain
 * that makes room for it. A profile with provenance has its equalisers sampled together over
 * frequency, while one without gets a simpler sum of gains. The factory summaries run each preset
 * through both validation and estimate.
 */
#include "services/audio_dsp/sound_profiles.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/overloaded.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/audio_dsp/biquad.hpp"

namespace zelvo::audio_dsp {

namespace {

namespace err = profile_error;
using Check = std::expected<void, SoundProfileError>;

// Plain decimal with the fewest digits that read back the same: "13", "0.5", "0.0000001",
// never an exponent; "NaN", "inf", "-inf", and "-0.0" for negative zero.
std::string plain_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0";
    std::array<char, 400> buffer{};  // the longest fixed form of a double is about 330 characters
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the string has to end at result.ptr.
    return std::string(buffer.data(), result.ptr);
}

// ---- validation ----

bool in_range(double value, double low, double high) { return std::isfinite(value) && low <= value && value <= high; }

// The limit of 64 counts bytes, which equals characters here because only ASCII passes. The ranges
// are spelled out so that the result does not depend on the locale.
bool is_identifier(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// 1..max characters once trimmed, and no control character anywhere.
bool is_text(std::string_view text, std::size_t max_characters) {
    // The untrimmed text is checked, so a trailing newline is refused even though trimming might
    // have removed it.
    if (contains_control_character(text)) return false;
    const std::size_t count = count_characters(trim_unicode_whitespace(text));
    return count >= 1 && count <= max_characters;
}

// Expects 64 hexadecimal digits. Provenance digests may use either case, but a convolution's
// digests must be lowercase, since one of them is also compared as part of a file path.
bool is_digest(std::string_view text, bool lowercase_only) {
    if (text.size() != 64) return false;
    return std::ranges::all_of(text, [lowercase_only](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lowercase_only && c >= 'A' && c <= 'F');
    });
}

// Both bounds are inclusive, and NaN and the infinities fail whatever the bounds are. The module
// argument is only a label for the message: besides module ids, callers pass "profile" and
// "provenance".
Check range(std::string_view module, std::string_view field, double value, double low, double high) {
    if (in_range(value, low, high)) return {};
    return std::unexpected(err::ValueOutOfRange{std::string(module), std::string(field), value});
}

// The upper Q bound depends on the filter type: a Q of 25 passes for a peaking filter and fails
// for a low pass.
double q_limit(std::uint8_t type) {
    return type == filter_type::lowPass || type == filter_type::highPass || type == filter_type::allPass ? 20 : 30;
}

// Graphic equaliser points share this limit and this error with parametric filters, so too many
// points are also reported as filters.
Check check_count(const std::string& module, std::size_t count) {
    if (count <= max_module_entries) return {};
    return std::unexpected(err::TooManyFilters{module, count});
}

Check check_convolution(const std::string& id, const ConvolutionModule& c) {
    // The path must be exactly the one derived from the digest. As the digest is limited to
    // hexadecimal digits, the path cannot name another folder or carry a different extension. A
    // failure of any condition in this group gives the same error, which names only the module.
    const bool safe = c.impulsePath == "impulses/" + c.sha256 + ".wav" && is_digest(c.sha256, true) &&
                      is_digest(c.sourceSha256, true) && is_text(c.fileName, 260) && c.sampleRateHz >= 8000 &&
                      c.sampleRateHz <= 192000 && c.channels >= 1 && c.channels <= 2 && c.frameCount >= 1 &&
                      c.frameCount <= 1000000;
    if (!safe) return std::unexpected(err::UnsafeConvolution{id});
    TRY_VOID(range(id, "normalizationGainDb", c.normalizationGainDb, -120, 0));
    if (c.declaredPeakGainDb) TRY_VOID(range(id, "declaredPeakGainDb", *c.declaredPeakGainDb, -120, 36));
    return {};
}

// There is no catch-all handler, so a new module type does not compile until it has its own rules
// here. The estimates further down do have one, and there a new type would silently count as 0 dB.
// The handlers must share one return type, which is why those ending in an empty return state
// Check.
Check check_parameters(const std::string& id, const ModuleParameters& parameters) {
    const auto amount = [&](double value) { return range(id, "amount", value, 0, 1); };
    return std::visit(Overloaded{
                          [&](const GraphicEqModule& m) -> Check {
                              TRY_VOID(check_count(id, m.points.size()));
                              for (const EqPoint& point : m.points) {
                                  TRY_VOID(range(id, "frequencyHz", point.frequencyHz, 10, 24000));
                                  TRY_VOID(range(id, "gainDb", point.gainDb, -24, 24));
                              }
                              return {};
                          },
                          [&](const ParametricEqModule& m) -> Check {
                              TRY_VOID(check_count(id, m.filters.size()));
                              // Filters that are switched off are checked as well, so enabling one
                              // later cannot bring in a value out of range.
                              for (const ProfileFilter& filter : m.filters) {
                                  TRY_VOID(range(id, "frequencyHz", filter.frequencyHz, 10, 24000));
                                  TRY_VOID(range(id, "gainDb", filter.gainDb, -24, 24));
                                  TRY_VOID(range(id, "q", filter.q, 0.05, q_limit(filter.type)));
                              }
                              return {};
                          },
                          [&](const BassModule& m) { return amount(m.amount); },
                          [&](const ClarityModule& m) { return amount(m.amount); },
                          [&](const SpaceModule& m) { return amount(m.amount); },
                          [&](const BalanceModule& m) { return range(id, "balance", m.balance, -1, 1); },
                          [&](const WidthModule& m) { return range(id, "width", m.width, 0, 2); },
                          [&](const CrossfeedModule& m) { return amount(m.amount); },
                          [&](const MatrixModule& m) -> Check {
                              // Negative coefficients are allowed and invert the polarity of that
                              // path.
                              TRY_VOID(range(id, "leftFromLeft", m.leftFromLeft, -4, 4));
                              TRY_VOID(range(id, "leftFromRight", m.leftFromRight, -4, 4));
                              TRY_VOID(range(id, "rightFromLeft", m.rightFromLeft, -4, 4));
                              return range(id, "rightFromRight", m.rightFromRight, -4, 4);
                          },
                          [&](const DelayModule& m) -> Check {
                              TRY_VOID(range(id, "leftMs", m.leftMs, 0, 500));
                              return range(id, "rightMs", m.rightMs, 0, 500);
                          },
                          [&](const ConvolutionModule& m) { return check_convolution(id, m); },
                          [&](const CompressorModule& m) -> Check {
                              TRY_VOID(range(id, "thresholdDb", m.thresholdDb, -80, 0));
                              TRY_VOID(range(id, "ratio", m.ratio, 1, 30));
                              TRY_VOID(range(id, "attackMs", m.attackMs, 0.1, 500));
                              TRY_VOID(range(id, "releaseMs", m.releaseMs, 5, 5000));
                              return range(id, "makeupDb", m.makeupDb, 0, 24);
                          },
                          [&](const LimiterModule& m) -> Check {
                              TRY_VOID(range(id, "ceilingDb", m.ceilingDb, -12, 0));
                              return range(id, "releaseMs", m.releaseMs, 5, 2000);
                          },
                          [&](const RoomModule& m) -> Check {
                              TRY_VOID(range(id, "roomSize", m.roomSize, 0, 1));
                              TRY_VOID(range(id, "damping", m.damping, 0, 1));
                              return range(id, "mix", m.mix, 0, 1);
                          },
                      },
                      parameters);
}

Check check_preamp(const ProfilePreamp& preamp) {
    // The label "profile" takes the place of a module id, so a margin of 13 dB reads "module
    // 'profile' has invalid safetyDb: 13".
    return std::visit(Overloaded{
                          [](const AutomaticPreamp& p) { return range("profile", "safetyDb", p.safetyDb, 0, 12); },
                          [](const ManualPreamp& p) { return range("profile", "gainDb", p.gainDb, -60, 12); },
                      },
                      preamp);
}

// Turns a yes-or-no test into a Check, so that the provenance tests can be chained like the range
// checks. The label ends up in the message, as in "profile provenance is invalid: SHA-256".
Check provenance_rule(bool holds, std::string_view label) {
    if (holds) return {};
    return std::unexpected(err::InvalidProvenance{std::string(label)});
}

// A bad preamp is reported as a value out of range, with the number, and not as invalid
// provenance.
Check check_declared_preamp(double value) { return range("provenance", "declaredPreampDb", value, -60, 12); }

Check check_provenance(const ProfileProvenance& provenance) {
    return std::visit(Overloaded{
                          [](const AutoEqProvenance& p) -> Check {
                              TRY_VOID(provenance_rule(is_text(p.model, 200), "AutoEq model"));
                              TRY_VOID(provenance_rule(is_text(p.source, 120), "AutoEq source"));
                              TRY_VOID(provenance_rule(is_text(p.measurement, 240), "AutoEq measurement"));
                              TRY_VOID(provenance_rule(is_text(p.version, 100), "AutoEq version"));
                              TRY_VOID(provenance_rule(is_text(p.license, 80), "AutoEq license"));
                              const bool url = p.sourceUrl.size() >= 8 && p.sourceUrl.size() <= 600 &&
                                               p.sourceUrl.starts_with("https://") &&
                                               !contains_control_character(p.sourceUrl);
                              TRY_VOID(provenance_rule(url, "AutoEq source URL"));
                              TRY_VOID(provenance_rule(is_digest(p.sha256, false), "SHA-256"));
                              return check_declared_preamp(p.declaredPreampDb);
                          },
                          [](const ImportedFileProvenance& p) -> Check {
                              TRY_VOID(provenance_rule(is_text(p.fileName, 260), "import file name"));
                              TRY_VOID(provenance_rule(is_digest(p.sha256, false), "SHA-256"));
                              // An imported file may leave the preamp undeclared, whereas AutoEq
                              // provenance always has its value checked.
                              if (p.declaredPreampDb) return check_declared_preamp(*p.declaredPreampDb);
                              return {};
                          },
                      },
                      provenance);
}

// ---- estimate ----

BiquadShape shape_of(std::uint8_t type) {
    switch (type) {
        case filter_type::lowShelf: return BiquadShape::LowShelf;
        case filter_type::highShelf: return BiquadShape::HighShelf;
        case filter_type::lowPass: return BiquadShape::LowPass;
        case filter_type::highPass: return BiquadShape::HighPass;
        case filter_type::notch: return BiquadShape::Notch;
        case filter_type::allPass: return BiquadShape::AllPass;
        // The type is a plain byte, so a value without a case of its own is treated as peaking.
        default: return BiquadShape::Peaking;
    }
}

double filter_response_db(const ProfileFilter& filter, double f, double rate) {
    // Capping the frequency at 0.49 of the rate keeps w0 below pi, where the filter design still
    // works. A 24000 Hz filter at a rate of 44100 is evaluated as if it sat at 21609 Hz. The
    // division by q below relies on q being above zero, which validation ensures with its minimum
    // of 0.05.
    const double w0 = 2 * std::numbers::pi * std::min(filter.frequencyHz, 0.49 * rate) / rate;
    const BiquadDesign design =
        cookbook_design(shape_of(filter.type), w0, std::sin(w0) / (2 * filter.q), filter.gainDb);
    return response_db(design, 2 * std::numbers::pi * f / rate);
}

// Finds the nearest point on either side of f by a full scan, so the points need not be sorted. Of
// several points at the same frequency the first one counts, because the comparisons are strict.
double graphic_response_db(const std::vector<EqPoint>& points, double f) {
    const EqPoint* below = nullptr;
    const EqPoint* above = nullptr;
    for (const EqPoint& point : points) {
        if (point.frequencyHz <= f && (!below || point.frequencyHz > below->frequencyHz)) below = &point;
        if (point.frequencyHz >= f && (!above || point.frequencyHz < above->frequencyHz)) above = &point;
    }
    // The strict comparison avoids 0/0 when f falls exactly on a point, as below and above then
    // have the same frequency. Otherwise the gain is linear in the logarithm of frequency: between
    // 100 Hz at 0 dB and 400 Hz at 6 dB, t is 0.5 at 200 Hz and the result 3 dB.
    if (below && above && above->frequencyHz > below->frequencyHz) {
        const double t = (std::log(f) - std::log(below->frequencyHz)) /
                         (std::log(above->frequencyHz) - std::log(below->frequencyHz));
        return below->gainDb + (above->gainDb - below->gainDb) * t;
    }
    // Beyond the outermost points the curve stays flat at the gain of the nearest one.
    if (below) return below->gainDb;
    if (above) return above->gainDb;
    return 0;
}

// Goes by position in the variant: the first four alternatives count as equalisers. Reordering the
// variant, or inserting a type among them, changes the estimate without a compile error.
bool is_equaliser(const ModuleParameters& parameters) { return parameters.index() <= 3; }

// The summed response in dB of the enabled equaliser modules at one frequency.
double equaliser_response_db(const SoundProfile& profile, double f, double rate) {
    double sum = 0;
    for (const ProfileModule& module : profile.modules) {
        if (!module.enabled || !is_equaliser(module.parameters)) continue;
        sum += std::visit(
            Overloaded{
                [&](const GraphicEqModule& m) { return graphic_response_db(m.points, f); },
                [&](const ParametricEqModule& m) {
                    double filters = 0;
                    for (const ProfileFilter& filter : m.filters) {
                        if (filter.enabled) filters += filter_response_db(filter, f, rate);
                    }
                    return filters;
                },
                [&](const BassModule& m) {
                    // The 8 dB at full amount, and the 5 dB for clarity below, also appear in
                    // own_equaliser_boost_db and must be kept in step with it.
                    return filter_response_db({105, 8 * m.amount, 0.7, filter_type::lowShelf, true}, f, rate);
                },
                [&](const ClarityModule& m) {
                    return filter_response_db({3200, 5 * m.amount, 0.85, filter_type::peaking, true}, f, rate);
                },
                [](const auto&) { return 0.0; },
            },
            module.parameters);
    }
    return sum;
}

// The largest equaliser boost over 4096 log-spaced points from 10 Hz at three rates, raised
// to the negated preamp the provenance declares.
double equaliser_boost_db(const SoundProfile& profile) {
    // Starting from 0 means that a curve which only cuts yields no boost instead of a negative
    // one.
    double boost = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        // The top is 21609 Hz at 44100, 23520 Hz at 48000 and 24000 Hz at 96000, where the fixed
        // cap applies.
        const double top = std::min(0.49 * rate, 24000.0);
        for (int i = 0; i < 4096; ++i) {
            // i = 0 gives 10 Hz and i = 4095 gives top. Each of the 12288 evaluations designs its
            // filters afresh, so this function is costly and should not be called per audio block.
            const double f = 10 * std::pow(top / 10, i / 4095.0);
            boost = std::max(boost, equaliser_response_db(profile, f, rate));
        }
    }
    // Dereferences the provenance, so the caller must have made sure that there is one. The AutoEq
    // value is wrapped in an optional because both handlers must return the same type.
    const auto declared = std::visit(Overloaded{
                                         [](const AutoEqProvenance& p) { return std::optional(p.declaredPreampDb); },
                                         [](const ImportedFileProvenance& p) { return p.declaredPreampDb; },
                                     },
                                     *profile.provenance);
    // A declared preamp of -6.5 dB raises the result to at least 6.5 dB, while a positive one has
    // no effect.
    if (declared) boost = std::max(boost, -*declared);
    return boost;
}

// A factor of 2 gives about 6.02 dB. Factors up to 1, and values that are not finite, count as no
// boost.
double gain_db_above_unity(double x) { return std::isfinite(x) && x > 1 ? 20 * std::log10(x) : 0.0; }

double own_equaliser_boost_db(const ModuleParameters& parameters) {
    return std::visit(Overloaded{
                          [](const GraphicEqModule& m) {
                              double most = 0;
                              // The highest point is enough, since interpolation between points
                              // never goes above it.
                              for (const EqPoint& point : m.points) most = std::max(most, point.gainDb);
                              return most;
                          },
                          [](const ParametricEqModule& m) {
                              double sum = 0;
                              for (const ProfileFilter& filter : m.filters) {
                                  // Positive gains are added as if their peaks coincided, and cuts
                                  // are not set against them: 2.8 and 1.8 dB give 4.6, while -2
                                  // and 2.4 give 2.4.
                                  if (filter.enabled && filter.gainDb > 0) sum += filter.gainDb;
                              }
                              return sum;
                          },
                          [](const BassModule& m) { return 8 * m.amount; },
                          [](const ClarityModule& m) { return 5 * m.amount; },
                          [](const auto&) { return 0.0; },
                      },
                      parameters);
}

double other_boost_db(const ModuleParameters& parameters) {
    return std::visit(
        Overloaded{
            [](const SpaceModule& m) { return gain_db_above_unity(1 + 0.64 * m.amount); },
            [](const WidthModule& m) {
                // The sum equals 1 for widths from 0 to 1 and the width itself above that, so only
                // widening counts: a width of 2 gives about 6.02 dB.
                return gain_db_above_unity(std::fabs(0.5 * (1 - m.width)) + std::fabs(0.5 * (1 + m.width)));
            },
            [](const MatrixModule& m) {
                // Takes the worst case for each output, with both inputs at full level and their
                // signs lined up, and keeps the louder output.
                return gain_db_above_unity(std::max(std::fabs(m.leftFromLeft) + std::fabs(m.leftFromRight),
                                                    std::fabs(m.rightFromLeft) + std::fabs(m.rightFromRight)));
            },
            [](const ConvolutionModule& m) {
                // Without a declared peak the impulse is assumed to add 6 dB. A declared peak
                // below 0 dB counts as 0.
                return m.declaredPeakGainDb ? std::max(*m.declaredPeakGainDb, 0.0) : 6.0;
            },
            [](const CompressorModule& m) { return std::max(m.makeupDb, 0.0); },
            [](const RoomModule& m) { return m.mix > 0 ? 6.0 : 0.0; },
            [](const auto&) { return 0.0; },
        },
        parameters);
}

// ---- presets ----

ProfileModule parametric(std::string id, std::vector<ProfileFilter> filters) {
    return {ParametricEqModule{std::move(filters)}, std::move(id), true};
}

SoundProfile preset(std::string id, std::string name, std::string description, std::vector<ProfileModule> modules) {
    // Without provenance, a preset takes the path that adds up each equaliser's own gains and
    // skips the frequency scan.
    return {sound_profile_schema, std::move(id),      std::move(name), std::move(description),
            AutomaticPreamp{0.5}, std::move(modules), std::nullopt};
}

}  // namespace

std::string display_text(const SoundProfileError& error) {
    return std::visit(
        Overloaded{
            [](const err::UnsupportedSchema& e) {
                return "unsupported profile schema " + std::to_string(e.given) + "; expected " +
                       std::to_string(sound_profile_schema);
            },
            [](const err::InvalidProfileId&) {
                return std::string("profile id must contain only ASCII letters, digits, dash, or underscore");
            },
            [](const err::InvalidProfileName&) {
                return std::string("profile name must be between 1 and 80 characters");
            },
            [](const err::TooManyModules& e) {
                return "profile contains " + std::to_string(e.count) + " modules; maximum is " +
                       std::to_string(max_profile_modules);
            },
            [](const err::InvalidModuleId& e) { return "module id '" + e.id + "' is empty, invalid, or duplicated"; },
            [](const err::ValueOutOfRange& e) {
                return "module '" + e.module + "' has invalid " + e.field + ": " + plain_number(e.value);
            },
            [](const err::TooManyFilters& e) {
                return "module '" + e.module + "' contains " + std::to_string(e.count) + " filters; maximum is " +
                       std::to_string(max_module_entries);
            },
            [](const err::UnsafeConvolution& e) { return "module '" + e.module + "' uses an unsafe convolution path"; },
            [](const err::InvalidProvenance& e) { return "profile provenance is invalid: " + e.label; },
        },
        error);
}

std::vector<SoundProfile> factory_sound_profiles() {
    using namespace filter_type;
    std::vector<SoundProfile> presets;
    presets.push_back(preset("neutral", "Neutral", "Clean playback with no tonal change.", {}));
    presets.push_back(
        preset("clear", "Clear", "Speech and detail without harshness.",
               {parametric("clean-low", {{34, 0, 0.707, highPass, true}}), {ClarityModule{0.42}, "clarity", true}}));
    // The bass adds 8 * 0.42 = 3.36 dB and the treble cut is ignored, so with the 0.5 dB margin
    // the preamp comes to -3.86 dB.
    presets.push_back(
        preset("warm", "Warm", "Full low end and relaxed treble.",
               {{BassModule{0.42}, "bass", true}, parametric("soft-top", {{8500, -1.4, 0.7, highShelf, true}})}));
    // The two filters give 4.6 dB and the space module about 1.76 dB, so the preamp comes to about
    // -6.86 dB.
    presets.push_back(
        preset("cinema", "Cinema", "Dialogue focus with a wider stage and controlled weight.",
               {parametric("cinema-tone", {{95, 2.8, 0.7, lowShelf, true}, {2800, 1.8, 0.9, peaking, true}}),
                {SpaceModule{0.35}, "cinema-space", true}}));
    presets.push_back(
        preset("gaming", "Gaming", "Tighter low end with clear positional detail.",
               {parametric("gaming-tone", {{180, -2, 0.9, peaking, true}, {3800, 2.4, 1.1, peaking, true}})}));
    presets.push_back(
        preset("night", "Night", "Reduced bass energy and clearer quiet listening.",
               {parametric("night-tone", {{120, -4, 0.7, lowShelf, true}, {2500, 2.2, 1.0, peaking, true}})}));
    presets.push_back(
        preset("speech", "Speech", "Focused voices with reduced rumble and low-frequency masking.",
               {parametric("speech-tone", {{80, 0, 0.707, highPass, true}, {2600, 2.6, 0.85, peaking, true}})}));
    return presets;
}

// The order of the checks decides which error a profile with several faults reports: header fields
// first, then preamp and provenance, then the modules in sequence.
std::expected<void, SoundProfileError> validate_sound_profile(const SoundProfile& profile) {
    if (profile.schemaVersion != sound_profile_schema) {
        return std::unexpected(err::UnsupportedSchema{profile.schemaVersion});
    }
    if (!is_identifier(profile.id)) return std::unexpected(err::InvalidProfileId{});
    if (!is_text(profile.name, 80)) return std::unexpected(err::InvalidProfileName{});
    if (profile.modules.size() > max_profile_modules) {
        return std::unexpected(err::TooManyModules{profile.modules.size()});
    }
    TRY_VOID(check_preamp(profile.preamp));
    if (profile.provenance) TRY_VOID(check_provenance(*profile.provenance));
    // Holds views into the ids of the profile's own modules, which stay put for the whole call.
    std::set<std::string_view> seen;
    for (const ProfileModule& module : profile.modules) {
        // insert reports false for an id already seen, so the second of two equal ids is the one
        // reported. The comparison is case-sensitive: "Bass" and "bass" may both be used.
        if (!is_identifier(module.id) || !seen.insert(module.id).second) {
            return std::unexpected(err::InvalidModuleId{module.id});
        }
        // Runs for switched-off modules too, unlike the estimate, which skips them.
        TRY_VOID(check_parameters(module.id, module.parameters));
    }
    return {};
}

double estimated_max_boost_db(const SoundProfile& profile) {
    // Computed once for the whole profile, because it already covers the enabled equaliser modules
    // together.
    const std::optional<double> equaliser =
        profile.provenance ? std::optional(equaliser_boost_db(profile)) : std::nullopt;
    bool equaliser_counted = false;
    // Adding to negative zero leaves any value unchanged. With no contribution the result stays
    // -0.0, which compares equal to 0 but keeps its sign when printed.
    double total = -0.0;
    for (const ProfileModule& module : profile.modules) {
        if (!module.enabled) continue;
        double contribution = 0;
        if (is_equaliser(module.parameters) && equaliser) {
            // The joint figure goes to the first enabled equaliser and later ones add 0, otherwise
            // it would be counted once per module. If no equaliser is enabled, the figure is
            // dropped, and a declared preamp with it.
            contribution = equaliser_counted ? 0.0 : *equaliser;
            equaliser_counted = true;
        } else if (is_equaliser(module.parameters)) {
            contribution = own_equaliser_boost_db(module.parameters);
        } else {
            contribution = other_boost_db(module.parameters);
        }
        // Only finite boosts are added, so a cut in one module never makes up for a boost in
        // another.
        if (std::isfinite(contribution) && contribution > 0) total += contribution;
    }
    return total;
}

// In automatic mode the result is never above 0, and a negative margin is treated as 0. A manual
// gain is returned as it is, whatever the estimated boost.
double automatic_preamp_db(const SoundProfile& profile) {
    return std::visit(
        Overloaded{
            [&](const AutomaticPreamp& p) { return -(std::max(p.safetyDb, 0.0) + estimated_max_boost_db(profile)); },
            [](const ManualPreamp& p) { return p.gainDb; },
        },
        profile.preamp);
}

std::expected<std::vector<SoundProfileSummary>, std::string> factory_profile_summaries() {
    std::vector<SoundProfileSummary> summaries;
    for (const SoundProfile& profile : factory_sound_profiles()) {
        // A single invalid preset fails the whole call with its message, and the summaries
        // gathered so far are discarded.
        if (auto valid = validate_sound_profile(profile); !valid) return std::unexpected(display_text(valid.error()));
        summaries.push_back({profile.id, profile.name, profile.description, profile.modules.size(),
                             estimated_max_boost_db(profile), automatic_preamp_db(profile)});
    }
    return summaries;
}

}  // namespace zelvo::audio_dsp
