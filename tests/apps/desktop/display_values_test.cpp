/*
 * Pins down how display configurations are shown, compared and stored: mode labels and errors in
 * two languages, matching of screens, and the JSON form with its lenient reader. The label tests
 * depend on the active locale, which stays selected after set_locale returns, whereas the error
 * test checks both languages from one localized value.
 */
#include "apps/desktop/display_values.hpp"

#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "message_texts.hpp"

namespace zelvo::desktop {
namespace {

// Refresh rates are in millihertz, so 59940 is 59.94 Hz.
DisplayMode mode(std::string monitor, std::uint32_t width, std::uint32_t height, std::uint32_t refresh_mhz,
                 std::uint16_t orientation = 0) {
    return {std::move(monitor), width, height, refresh_mhz, orientation};
}

// Tenths are cut, not rounded: 143999 gives 143.9 where rounding would give 144.0. Both 90 and 270
// degrees read as portrait and 180 as upside down, while 45 and 360 add no suffix.
TEST(FormatModeLabel, TruncatesHertzToTenthsAndNamesTheOrientationInTheActiveLocale) {
    const struct {
        DisplayMode mode;
        std::string_view portuguese;
        std::string_view english;
    } cases[] = {
        {mode("a", 1920, 1080, 60000), "1920×1080 a 60,0 Hz", "1920×1080 at 60.0 Hz"},
        {mode("a", 1080, 1920, 59940, 90), "1080×1920 a 59,9 Hz (vertical)", "1080×1920 at 59.9 Hz (portrait)"},
        {mode("a", 800, 600, 1000, 180), "800×600 a 1,0 Hz (invertido)", "800×600 at 1.0 Hz (upside down)"},
        {mode("a", 0, 0, 0, 270), "0×0 a 0,0 Hz (vertical)", "0×0 at 0.0 Hz (portrait)"},
        {mode("a", 2560, 1440, 143999, 45), "2560×1440 a 143,9 Hz", "2560×1440 at 143.9 Hz"},
        {mode("a", 4294967295, 1, 4294967295, 360), "4294967295×1 a 4294967,2 Hz", "4294967295×1 at 4294967.2 Hz"},
    };
    // A locale that cannot be selected ends the test here, instead of failing each row with a
    // misleading text difference.
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    for (const auto& c : cases) EXPECT_EQ(format_mode_label(c.mode), c.portuguese);
    ASSERT_TRUE(i18n::set_locale("en-US"));
    for (const auto& c : cases) EXPECT_EQ(format_mode_label(c.mode), c.english);
}

// Selects no locale itself, so the expected names need English to be active already. The test
// above leaves it so.
TEST(TopologyModeLabel, NamesInTheActiveLocale) {
    EXPECT_EQ(topology_mode_label(TopologyMode::Internal), "Main screen only");
    EXPECT_EQ(topology_mode_label(TopologyMode::External), "External screen only");
    EXPECT_EQ(topology_mode_label(TopologyMode::Clone), "Duplicate");
    EXPECT_EQ(topology_mode_label(TopologyMode::Extend), "Extend");
}

// Only the order of the screens is free. There is no tolerance on the values: 74999 against 75000
// is a mismatch, and so is "a" against "A".
TEST(TopologyMatches, SameScreensInAnyOrderWithTheSamePrimary) {
    const DisplayMode a = mode("A", 1920, 1080, 60000);
    const DisplayMode b = mode("B", 1280, 1024, 75000);
    const Topology base{TopologyMode::Extend, {a, b}, "A"};
    const struct {
        std::string_view name;
        Topology other;
        bool matches;
    } cases[] = {
        {"same", base, true},
        {"screens in another order", {TopologyMode::Extend, {b, a}, "A"}, true},
        {"another mode", {TopologyMode::Clone, {a, b}, "A"}, false},
        {"another primary", {TopologyMode::Extend, {a, b}, "B"}, false},
        {"primary absent", {TopologyMode::Extend, {a, b}, std::nullopt}, false},
        {"a screen less", {TopologyMode::Extend, {a}, "A"}, false},
        {"another refresh rate", {TopologyMode::Extend, {a, mode("B", 1280, 1024, 74999)}, "A"}, false},
        {"another orientation", {TopologyMode::Extend, {a, mode("B", 1280, 1024, 75000, 90)}, "A"}, false},
        {"monitor keys differ in case", {TopologyMode::Extend, {mode("a", 1920, 1080, 60000), b}, "A"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topology_matches(base, c.other), c.matches);
        // Swapping the arguments catches a check that only looks for one side's screens in the
        // other: {a} is contained in {a, b}, yet the two do not match.
        EXPECT_EQ(topology_matches(c.other, base), c.matches);
    }
    // Duplicates count: two of A and one of B is not one of A and two of B.
    EXPECT_FALSE(topology_matches({TopologyMode::Clone, {a, a, b}, std::nullopt},
                                  {TopologyMode::Clone, {a, b, b}, std::nullopt}));
    // Two empty screen lists with no primary count as equal.
    EXPECT_TRUE(
        topology_matches({TopologyMode::Internal, {}, std::nullopt}, {TopologyMode::Internal, {}, std::nullopt}));
}

TEST(TopologyJson, WritesInKeyOrderAndReadsBackLeniently) {
    // The name's three backslashes become six in the JSON text below.
    const Topology topology{TopologyMode::Extend, {mode(R"(\\.\DISPLAY1)", 1920, 1080, 59940, 90)}, std::nullopt};
    // The text is compared exactly, so key order is part of the format. An absent primary is
    // written as null rather than left out.
    EXPECT_EQ(*json::write_compact(json::to_value(topology)),
              R"({"mode":"extend","modes":[{"monitor":"\\\\.\\DISPLAY1","width":1920,"height":1080,"refreshMhz":59940,)"
              R"("orientationDegrees":90}],"primary":null})");

    // Keys arrive in another order, and the unknown `note` and `x` are ignored. Height 2 comes
    // before width 3, so reading by position would swap them.
    const auto read = json::read_text<Topology>(
        R"({"note":1,"primary":"source:7","mode":{"clone":null},"modes":[{"orientationDegrees":0,"refreshMhz":1,"height":2,"width":3,"monitor":"m","x":[]}]})");
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, (Topology{TopologyMode::Clone, {mode("m", 3, 2, 1)}, "source:7"}));
    EXPECT_EQ(json::read<Topology>(json::to_value(topology)), topology);
    // A missing `primary` reads as absent and a missing `orientationDegrees` as 0.
    EXPECT_EQ(json::read_text<Topology>(
                  R"({"mode":"internal","modes":[{"monitor":"m","width":3,"height":2,"refreshMhz":1}]})"),
              (Topology{TopologyMode::Internal, {mode("m", 3, 2, 1)}, std::nullopt}));
    // `refreshMhz` has no default: leaving it out is an error that names the field.
    EXPECT_EQ(json::read_text<Topology>(R"({"mode":"internal","modes":[{"monitor":"m","width":3,"height":2}]})")
                  .error()
                  .message,
              "missing field `refreshMhz`");
    // Mode names are case-sensitive, and the error lists the accepted spellings.
    EXPECT_EQ(json::read_text<Topology>(R"({"mode":"Extend","modes":[],"primary":null})").error().message,
              "unknown variant `Extend`, expected one of `internal`, `external`, `clone`, `extend`");
}

// Four kinds insert their detail unchanged, so a Portuguese detail stays Portuguese inside the
// English sentence. The refused and not-applied kinds drop theirs: neither `SetDisplayConfig 0x57`
// nor the result code appears. The session reason brings its own full stop, because the
// surrounding text adds none before its next sentence.
TEST(DisplayError, LocalizesWithoutItsDetails) {
    using Kind = DisplayError::Kind;
    const struct {
        DisplayError error;
        std::string_view portuguese;
        std::string_view english;
    } cases[] = {
        {{Kind::WindowsDoesNotAllow, "estás numa sessão remota."},
         "O sistema não permite alterar os ecrãs nesta sessão: estás numa sessão remota. Nada foi alterado.",
         "The system does not allow changing the displays in this session: estás numa sessão remota. Nothing was "
         "changed."},
        {{Kind::WindowsRefusedThisConfiguration, "SetDisplayConfig 0x57"},
         "O sistema recusou esta configuração de ecrãs. Nada foi alterado.",
         "The system refused this display configuration. Nothing was changed."},
        {{Kind::ScreenDoesNotSupport, "B", "1280×1024 a 75,0 Hz"},
         "O ecrã «B» não suporta 1280×1024 a 75,0 Hz. Nada foi alterado.",
         "The screen «B» does not support 1280×1024 a 75,0 Hz. Nothing was changed."},
        {{Kind::ScreenIsNotConnected, "C"},
         "O ecrã «C» não está ligado. Nada foi alterado.",
         "The screen «C» is not connected. Nothing was changed."},
        {{Kind::ConfigurationWasNotApplied, "O sistema recusou o modo 800×600 a 60,0 Hz no ecrã «A» (resultado -2)."},
         "A configuração dos ecrãs não foi aplicada. Os ecrãs ficaram como estavam.",
         "The display configuration was not applied. The displays stayed as they were."},
        {{Kind::CouldNotRead, "o ecrã «A» não está na configuração actual"},
         "O Zelvo não conseguiu ler a configuração atual dos ecrãs: o ecrã «A» não está na configuração actual",
         "Zelvo could not read the current display configuration: o ecrã «A» não está na configuração actual"},
    };
    for (const auto& c : cases) testing::expect_texts(c.error.localize(), c.portuguese, c.english);
}

}  // namespace
}  // namespace zelvo::desktop
