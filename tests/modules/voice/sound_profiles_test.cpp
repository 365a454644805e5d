/*
 * Pins down how sound profiles are validated, how much boost they are estimated to add, and how
 * the factory presets are summarised and written as JSON. The validation cases start from one
 * profile that passes and change it, then compare the exact text of the refusal. Cases with more
 * than one thing wrong fix the order in which the checks report. The sign of zero is tested on
 * purpose, since an ordinary comparison treats -0.0 and 0.0 as equal.
 */
#include "services/audio_dsp/sound_profiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_write.hpp"

namespace zelvo::audio_dsp {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Has the shape of a SHA-256 in lower-case hexadecimal, 64 digits. The same length in upper case
// is refused below.
const std::string digest(64, 'a');

// The id mixes upper and lower case, an underscore, a dash and a digit, so the "valid" case covers
// the permitted kinds of character together. The description is empty and there are no modules or
// provenance, which must pass too.
SoundProfile valid_profile() { return {1, "Night_Mode-2", "Night", "", AutomaticPreamp{0.5}, {}, std::nullopt}; }

// The module is enabled. Two modules in one profile need different ids, so a second one can't also
// take the default "m".
ProfileModule module(ModuleParameters parameters, std::string id = "m") {
    return {std::move(parameters), std::move(id), true};
}

// The path is built from the same digest that the module carries. A test that changes the digest
// must rebuild the path as well, or it breaks two things at once.
ConvolutionModule convolution() {
    return {std::nullopt, "impulses/" + digest + ".wav", "hall.wav", digest, digest, -6, 48000, 1000, 2};
}

AutoEqProvenance auto_eq() {
    return {"Model", "Source", "Measurement", "https://example.org/x", "1", "MIT", digest, -6};
}

// Folds success and failure into one string, so a table row can hold "valid" or the refusal text
// in the same column.
std::string failure(const SoundProfile& profile) {
    const auto result = validate_sound_profile(profile);
    return result ? std::string("valid") : display_text(result.error());
}

TEST(SoundProfiles, FactoryPresetsSummarise) {
    const auto summaries = factory_profile_summaries();
    ASSERT_TRUE(summaries.has_value()) << summaries.error();
    // In these rows the preamp is the boost plus a 0.5 dB margin, negated: "clear" has 2.1, so
    // -(2.1 + 0.5) = -2.6. A preset whose boost changes needs both numbers updated.
    const struct {
        const char* id;
        std::size_t modules;
        double boost;
        double preamp;
    } expected[] = {{"neutral", 0, -0.0, -0.5},     {"clear", 2, 2.1, -2.6},  {"warm", 2, 3.36, -3.86},
                    {"cinema", 2, 6.3556, -6.8556}, {"gaming", 1, 2.4, -2.9}, {"night", 1, 2.2, -2.7},
                    {"speech", 1, 2.6, -3.1}};
    // Must stop the test on a mismatch, because the loop below uses the summaries' index to read
    // `expected`.
    ASSERT_EQ(summaries->size(), std::size(expected));
    for (std::size_t i = 0; i < summaries->size(); ++i) {
        const SoundProfileSummary& s = (*summaries)[i];
        SCOPED_TRACE(s.id);
        EXPECT_EQ(s.id, expected[i].id);
        EXPECT_EQ(s.moduleCount, expected[i].modules);
        // The table is rounded to four decimals, so the tolerance is half a unit of the last one.
        EXPECT_NEAR(s.estimatedMaxBoostDb, expected[i].boost, 0.00005);
        EXPECT_NEAR(s.automaticPreampDb, expected[i].preamp, 0.00005);
    }
    // EXPECT_NEAR accepts either zero, so the sign needs a check of its own. It shows in the JSON,
    // which prints -0.0.
    EXPECT_TRUE(std::signbit((*summaries)[0].estimatedMaxBoostDb)) << "neutral estimates -0.0";
}

TEST(SoundProfiles, SummaryJsonKeepsKeyOrderAndNullsNonFinite) {
    const auto summaries = factory_profile_summaries();
    ASSERT_TRUE(summaries.has_value());
    const auto text = json::write_compact(json::to_value(*summaries));
    ASSERT_TRUE(text.has_value());
    // Compares only the first preset and the start of the second. That fixes the key order and the
    // sign of zero without tying the test to the wording of the other presets.
    EXPECT_TRUE(text->starts_with(
        R"([{"id":"neutral","name":"Neutral","description":"Clean playback with no tonal change.","moduleCount":0,)"
        R"("estimatedMaxBoostDb":-0.0,"automaticPreampDb":-0.5},{"id":"clear")"))
        << *text;
    // JSON has no NaN or infinity, so both must come out as null while the keys stay in place.
    const auto odd = json::write_compact(json::to_value(SoundProfileSummary{"x", "X", "", 3, nan, -inf}));
    EXPECT_EQ(
        *odd,
        R"({"id":"x","name":"X","description":"","moduleCount":3,"estimatedMaxBoostDb":null,"automaticPreampDb":null})");
}

TEST(SoundProfiles, ValidationMessages) {
    // Builds a fresh valid profile for the case and applies the change to it, so nothing leaks
    // from one row to the next.
    const auto with = [](auto change) {
        SoundProfile p = valid_profile();
        change(p);
        return p;
    };
    // One character but two bytes in UTF-8. Eighty of them take 160 bytes and must still pass, so
    // the name limit counts characters, not bytes.
    const std::string e_acute = "\xC3\xA9";
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += e_acute;
    ParametricEqModule many_filters;
    // One filter past the limit of 32. The expected message names the count, whatever a q of 99
    // would bring.
    many_filters.filters.resize(33, ProfileFilter{1000, 0, 99, filter_type::peaking, true});
    std::vector<ProfileModule> sixty_five;
    // The ids run from b0 to b64, so the rule against duplicates can't be what refuses the
    // profile.
    for (int i = 0; i < 65; ++i) sixty_five.push_back(module(BassModule{0.1}, "b" + std::to_string(i)));
    const std::string id_message = "profile id must contain only ASCII letters, digits, dash, or underscore";
    const std::string name_message = "profile name must be between 1 and 80 characters";
    const struct {
        const char* name;
        SoundProfile profile;
        std::string message;
    } cases[] = {
        {"valid", valid_profile(), "valid"},
        {"schema", with([](SoundProfile& p) { p.schemaVersion = 2; }), "unsupported profile schema 2; expected 1"},
        {"id of 65", with([](SoundProfile& p) { p.id = std::string(65, 'a'); }), id_message},
        {"empty id", with([](SoundProfile& p) { p.id = ""; }), id_message},
        {"non-ASCII id", with([&](SoundProfile& p) { p.id = "caf" + e_acute; }), id_message},
        {"80 characters", with([&](SoundProfile& p) { p.name = eighty; }), "valid"},
        {"81 characters", with([&](SoundProfile& p) { p.name = eighty + e_acute; }), name_message},
        {"blank name", with([](SoundProfile& p) { p.name = " \t "; }), name_message},
        {"tab in name", with([](SoundProfile& p) { p.name = "a\tb"; }), name_message},
        {"bad id before count", with([&](SoundProfile& p) {
             // Both the id and the module count are wrong here; the id must be the one reported.
             p.id = "";
             p.modules = sixty_five;
         }),
         id_message},
        {"65 modules", with([&](SoundProfile& p) {
             p.modules = sixty_five;
             // A safety margin of 99 is far above the 12.5 refused in the next case, yet the
             // module count must be reported first.
             p.preamp = AutomaticPreamp{99};
         }),
         "profile contains 65 modules; maximum is 64"},
        {"safety", with([](SoundProfile& p) { p.preamp = AutomaticPreamp{12.5}; }),
         "module 'profile' has invalid safetyDb: 12.5"},
        {"gain -60", with([](SoundProfile& p) { p.preamp = ManualPreamp{-60}; }), "valid"},
        {"gain NaN", with([](SoundProfile& p) { p.preamp = ManualPreamp{nan}; }),
         "module 'profile' has invalid gainDb: NaN"},
        {"duplicate", with([](SoundProfile& p) {
             // The two modules differ in kind but share an id, so ids must be unique across the
             // whole profile, not just within a kind.
             p.modules = {module(BassModule{}, "eq"), module(ClarityModule{}, "eq")};
         }),
         "module id 'eq' is empty, invalid, or duplicated"},
        {"33 filters", with([&](SoundProfile& p) { p.modules = {module(many_filters, "x")}; }),
         "module 'x' contains 33 filters; maximum is 32"},
        {"low-pass q 25", with([](SoundProfile& p) {
             // The q limit depends on the filter type: 25 is refused for a low-pass, while the
             // next two cases accept the same value for a peaking filter and for type 9.
             p.modules = {module(ParametricEqModule{{{1000, 0, 25, filter_type::lowPass, true}}})};
         }),
         "module 'm' has invalid q: 25"},
        {"peaking q 25", with([](SoundProfile& p) {
             p.modules = {module(ParametricEqModule{{{1000, 0, 25, filter_type::peaking, true}}})};
         }),
         "valid"},
        {"type 9 q 25", with([](SoundProfile& p) {
             p.modules = {module(ParametricEqModule{{{1000, 0, 25, 9, true}}})};
         }),
         "valid"},
        {"point at 9.5 Hz", with([](SoundProfile& p) {
             p.modules = {module(GraphicEqModule{{{9.5, 0}}})};
         }),
         "module 'm' has invalid frequencyHz: 9.5"},
        {"point gain -24", with([](SoundProfile& p) {
             // The value -24 passes and 24.5 is refused in the next case.
             p.modules = {module(GraphicEqModule{{{100, -24}}})};
         }),
         "valid"},
        {"point gain 24.5", with([](SoundProfile& p) {
             p.modules = {module(GraphicEqModule{{{100, 24.5}}})};
         }),
         "module 'm' has invalid gainDb: 24.5"},
        {"tiny frequency", with([](SoundProfile& p) {
             // The message must spell the number out in plain digits, 0.0000001, and not as 1e-7.
             // The next case asks the same of a very large value.
             p.modules = {module(GraphicEqModule{{{1e-7, 0}}})};
         }),
         "module 'm' has invalid frequencyHz: 0.0000001"},
        {"huge frequency", with([](SoundProfile& p) {
             p.modules = {module(GraphicEqModule{{{1e20, 0}}})};
         }),
         "module 'm' has invalid frequencyHz: 100000000000000000000"},
        {"negative zero", with([](SoundProfile& p) {
             // The ratio is a negative zero, and the message must keep its sign.
             p.modules = {module(CompressorModule{-10, -0.0, 10, 100, 0})};
         }),
         "module 'm' has invalid ratio: -0.0"},
        {"infinite width", with([](SoundProfile& p) { p.modules = {module(WidthModule{-inf})}; }),
         "module 'm' has invalid width: -inf"},
        {"matrix order", with([](SoundProfile& p) {
             // Neither 5 nor 9 looks like a matrix gain, but only the first of them in field
             // order, leftFromRight, is named.
             p.modules = {module(MatrixModule{1, 5, 9, 1})};
         }),
         "module 'm' has invalid leftFromRight: 5"},
        {"room", with([](SoundProfile& p) {
             // The third value is the mix. The first two are ordinary, so the message must single
             // it out.
             p.modules = {module(RoomModule{0.5, 0.5, 1.5})};
         }),
         "module 'm' has invalid mix: 1.5"},
        {"limiter release", with([](SoundProfile& p) {
             p.modules = {module(LimiterModule{-1, 2500})};
         }),
         "module 'm' has invalid releaseMs: 2500"},
        {"convolution", with([](SoundProfile& p) { p.modules = {module(convolution())}; }), "valid"},
        {"uppercase digest", with([](SoundProfile& p) {
             ConvolutionModule c = convolution();
             c.sha256 = std::string(64, 'A');
             // Rebuilt from the upper-case digest so that path and digest still agree, which
             // leaves the letter case as the only thing wrong.
             c.impulsePath = "impulses/" + c.sha256 + ".wav";
             p.modules = {module(c)};
         }),
         "module 'm' uses an unsafe convolution path"},
        {"three channels", with([](SoundProfile& p) {
             ConvolutionModule c = convolution();
             c.channels = 3;
             p.modules = {module(c)};
         }),
         "module 'm' uses an unsafe convolution path"},
        {"path elsewhere", with([](SoundProfile& p) {
             ConvolutionModule c = convolution();
             // The file name still matches the digest; only the folder differs, and that alone
             // must be refused.
             c.impulsePath = "../" + digest + ".wav";
             p.modules = {module(c)};
         }),
         "module 'm' uses an unsafe convolution path"},
        {"normalisation", with([](SoundProfile& p) {
             ConvolutionModule c = convolution();
             // The -6 dB of the helper passes, whereas a positive normalisation gain must not.
             c.normalizationGainDb = 0.5;
             p.modules = {module(c)};
         }),
         "module 'm' has invalid normalizationGainDb: 0.5"},
        {"autoEq", with([](SoundProfile& p) { p.provenance = auto_eq(); }), "valid"},
        {"plain http", with([](SoundProfile& p) {
             AutoEqProvenance a = auto_eq();
             a.sourceUrl = "http://example.org/x";
             p.provenance = a;
         }),
         "profile provenance is invalid: AutoEq source URL"},
        {"URL of 7 bytes", with([](SoundProfile& p) {
             AutoEqProvenance a = auto_eq();
             a.sourceUrl = "https:/";
             p.provenance = a;
         }),
         "profile provenance is invalid: AutoEq source URL"},
        {"URL of 601 bytes", with([](SoundProfile& p) {
             AutoEqProvenance a = auto_eq();
             // The prefix takes 8 bytes and the filler 593, which makes 601.
             a.sourceUrl = "https://" + std::string(593, 'a');
             p.provenance = a;
         }),
         "profile provenance is invalid: AutoEq source URL"},
        {"blank license", with([](SoundProfile& p) {
             AutoEqProvenance a = auto_eq();
             // A lone space must count as blank, as it does in the profile's name.
             a.license = " ";
             p.provenance = a;
         }),
         "profile provenance is invalid: AutoEq license"},
        {"imported digest", with([](SoundProfile& p) {
             p.provenance = ImportedFileProvenance{std::nullopt, "a.txt", "xyz"};
         }),
         "profile provenance is invalid: SHA-256"},
        {"declared preamp", with([](SoundProfile& p) {
             // The message uses 'provenance' where a module id would otherwise stand, since the
             // value belongs to no module.
             p.provenance = ImportedFileProvenance{-61, "a.txt", digest};
         }),
         "module 'provenance' has invalid declaredPreampDb: -61"},
        {"provenance before modules", with([](SoundProfile& p) {
             // The provenance has no file name and a module follows with an amount of 2. The
             // provenance message must come first.
             p.provenance = ImportedFileProvenance{std::nullopt, "", digest};
             p.modules = {module(BassModule{2})};
         }),
         "profile provenance is invalid: import file name"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure, since the expected texts repeat between rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.profile), c.message);
    }
}

TEST(SoundProfiles, EstimateByModuleKind) {
    // Calls the estimator directly, without validating first. With no second argument the profile
    // has no provenance, which changes how equalisers are counted.
    const auto estimate = [](std::vector<ProfileModule> modules, std::optional<ProfileProvenance> provenance = {}) {
        SoundProfile p = valid_profile();
        p.modules = std::move(modules);
        p.provenance = std::move(provenance);
        return estimated_max_boost_db(p);
    };
    // A graphic equaliser counts by its highest point, so the cut of 3 dB at 100 Hz takes nothing
    // away from the 4.5.
    EXPECT_DOUBLE_EQ(estimate({module(GraphicEqModule{{{100, -3}, {1000, 4.5}}})}), 4.5);
    // A width of 2 may double the amplitude, about 6.02 dB.
    EXPECT_DOUBLE_EQ(estimate({module(WidthModule{2})}), 20 * std::log10(2.0));
    // The gains into one output add up: the left gets 1 + 1 = 2 and the right 0.5 + 0 = 0.5. The
    // larger sum sets the estimate, again about 6.02 dB.
    EXPECT_DOUBLE_EQ(estimate({module(MatrixModule{1, 1, 0.5, 0})}), 20 * std::log10(2.0));
    // The helper's normalisation gain of -6 dB turns into a boost of 6.
    EXPECT_DOUBLE_EQ(estimate({module(convolution())}), 6);
    // Only the last value, a gain of 3 dB, counts. The threshold and the ratio don't lower the
    // estimate.
    EXPECT_DOUBLE_EQ(estimate({module(CompressorModule{-20, 2, 10, 100, 3})}), 3);
    // The 6 dB is for the room and the delay together. The delay needs its own id because the room
    // already uses "m".
    EXPECT_DOUBLE_EQ(estimate({module(RoomModule{0.5, 0.5, 0.1}), module(DelayModule{10, 10}, "d")}), 6);
    ProfileModule disabled = module(BassModule{1});
    disabled.enabled = false;
    // The estimate must be -0.0, the same as for the neutral preset that has no modules.
    EXPECT_TRUE(std::signbit(estimate({disabled}))) << "a disabled module adds nothing";
    // With a provenance the equalisers count once, by their summed response: a peaking
    // filter at 1 kHz, +6 dB, plus a graphic point of +2 dB everywhere.
    const std::vector<ProfileModule> equalisers{
        module(ParametricEqModule{{{1000, 6, 1, filter_type::peaking, true}}}, "p"),
        module(GraphicEqModule{{{1000, 2}}}, "g")};
    // The response is computed, so the sum of 6 and 2 is matched only to within 0.01 dB.
    EXPECT_NEAR(estimate(equalisers, ImportedFileProvenance{std::nullopt, "a.txt", digest}), 8, 0.01);
    // The file declares a preamp of -12 dB, which stands for 12 dB of boost and outweighs the 8 dB
    // of the response.
    EXPECT_DOUBLE_EQ(estimate(equalisers, ImportedFileProvenance{-12, "a.txt", digest}), 12);
    // Without a provenance the equalisers are estimated one by one and added, so 6 + 2 is exact
    // here.
    EXPECT_DOUBLE_EQ(estimate(equalisers), 8);
}

TEST(SoundProfiles, ManualPreampIsTheGain) {
    SoundProfile p = valid_profile();
    p.preamp = ManualPreamp{-7.5};
    p.modules = {module(BassModule{1})};
    // The manual gain must come back unchanged: the bass module's boost and the safety margin play
    // no part.
    EXPECT_EQ(automatic_preamp_db(p), -7.5);
}

}  // namespace
}  // namespace zelvo::audio_dsp
