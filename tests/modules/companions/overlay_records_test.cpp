// The overlay's records: reading and normalising the preferences, the placement arithmetic,
// and the state's JSON.
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companions_fixtures.hpp"
#include "core/json_read.hpp"
#include "modules/companions/overlay_runtime.hpp"
#include "modules/companions/overlay_state.hpp"
#include "modules/companions/window_candidate.hpp"

namespace zelvo::companions {
namespace {

using ::testing::HasSubstr;

// NaN compares unequal even to itself, so it can stand in a given position or scale but not in an
// expected value. The cases that feed it in compare against the repaired result instead.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Replaces the reader's error object with its text, so a case can check the whole result in one
// comparison: a refused text is unequal to any expected preferences. The text is read under
// companion_parse_limits and nothing is normalised, so values out of range come through as
// written.
std::expected<OverlayPreferences, std::string> read_preferences(std::string_view text) {
    auto read = json::read_text<OverlayPreferences>(text, companion_parse_limits);
    if (!read) return std::unexpected(read.error().text());
    return std::move(*read);
}

// Starts from the default preferences and lets the lambda edit them in place, so a case states
// only the fields that differ from the defaults.
OverlayPreferences with(auto change) {
    OverlayPreferences preferences;
    change(preferences);
    return preferences;
}

// Reading gives the data its shape and repairs nothing. Version 2, a monitor name with blanks
// around it and an x of 1.5 are kept here as written; normalise_overlay_preferences is what judges
// them.
TEST(OverlayPreferencesReader, TakesDefaultsForMissingKeysAndBothForms) {
    struct Case {
        std::string_view text;
        OverlayPreferences expected;
    };
    // A record reads from an object, where a missing key takes its default, or from an array in
    // field order, where `[]` leaves all eleven fields at their defaults. An enumeration reads
    // from its name, or from an object with that name as key and null as value. Whitespace around
    // the document is accepted. 4294967295 is the largest 32-bit unsigned number and still fits
    // the version.
    const Case cases[] = {
        {"{}", {}},
        {" \r\n\t{}\n\n", {}},
        {"[]", {}},
        {R"({"corner":"topLeft"})", with([](auto& p) { p.corner = Corner::TopLeft; })},
        {R"({"corner":{"topLeft":null}})", with([](auto& p) { p.corner = Corner::TopLeft; })},
        {R"({"position":{"x":0,"y":1}})", with([](auto& p) {
             // Whole numbers are accepted for the coordinates, although the fields hold doubles.
             p.position = {0.0, 1.0};
         })},
        {R"({"position":{"x":0.5,"y":0.25,"z":3}})", with([](auto& p) {
             // The extra `z` is ignored. The position is laxer here than the top level and the
             // shortcut, which both refuse an unknown key in the next test.
             p.position = {0.5, 0.25};
         })},
        {R"({"position":[0.5,0.25]})", with([](auto& p) {
             p.position = {0.5, 0.25};
         })},
        {R"({"position":{"x":1.5,"y":0.2}})", with([](auto& p) {
             p.position = {1.5, 0.2};
         })},
        {R"({"shortcut":{}})", {}},
        {R"({"shortcut":{"key":"f9"}})", with([](auto& p) { p.shortcut.key = MenuShortcutKey::F9; })},
        {R"({"shortcut":["altShift","f10"]})", with([](auto& p) {
             // In its array form the shortcut takes the modifier first and the key second.
             p.shortcut = {MenuShortcutModifier::AltShift, MenuShortcutKey::F10};
         })},
        {R"({"monitor":null})", {}},
        {R"({"monitor":"  DP-1 "})", with([](auto& p) { p.monitor = "  DP-1 "; })},
        {R"({"schemaVersion":2})", with([](auto& p) { p.schema_version = 2; })},
        {R"({"schemaVersion":4294967295})", with([](auto& p) { p.schema_version = 4294967295u; })},
        {R"([7,"animated","large","topRight","HDMI-1",true,true,[0.1,0.2],{"modifier":"ctrlShift","key":"keyK"},true,true])",
         OverlayPreferences{.schema_version = 7,
                            .motion = Motion::Animated,
                            .size = SizePreference::Large,
                            .corner = Corner::TopRight,
                            .monitor = "HDMI-1",
                            .sound = true,
                            .discreet = true,
                            .position = {0.1, 0.2},
                            .shortcut = {MenuShortcutModifier::CtrlShift, MenuShortcutKey::KeyK},
                            .hide_from_capture = true,
                            .start_with_windows = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_preferences(c.text), c.expected);
    }
}

TEST(OverlayPreferencesReader, RefusesWhatTheRecordDoesNotHold) {
    struct Case {
        std::string_view text;
        std::string_view fault;
    };
    // Neighbouring cases mark where the rules part. `-1` is refused as a value, while 1.5 and even
    // 1.0 are refused by type because they are written with a fraction. null is refused for
    // `sound`, although `monitor` takes it. An array that is too short gives a length error, one
    // that is too long counts as trailing: the long array here has twelve elements for eleven
    // fields. Variant names are matched by case, and a byte order mark before the object is not
    // skipped.
    const Case cases[] = {
        {R"({"colour":"red"})", "unknown field `colour`, expected one of `schemaVersion`"},
        {R"({"shortcut":{"key":"f9","extra":1}})", "unknown field `extra`"},
        {R"({"corner":"TopLeft"})", "unknown variant `TopLeft`"},
        {R"({"size":"huge"})", "unknown variant `huge`"},
        {R"({"sound":null})", "invalid type: null"},
        {R"({"schemaVersion":-1})", "invalid value"},
        {R"({"schemaVersion":1.5})", "invalid type"},
        {R"({"schemaVersion":1.0})", "invalid type"},
        {R"({"schemaVersion":"1"})", "invalid type"},
        {R"({"position":{"x":0.5}})", "missing field `y`"},
        {R"({"position":[0.5]})", "invalid length 1"},
        {R"({"position":[0.5,0.5,0.5]})", "trailing"},
        {R"({"corner":"topLeft","corner":"topRight"})", "duplicate field `corner`"},
        {R"([1,"still","medium","bottomRight",null,false,false,[1,1],{},false,false,true])", "trailing"},
        {R"({} {})", "trailing characters"},
        {"\xEF\xBB\xBF{}", "expected value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_preferences(c.text);
        // error() may be called only on a result that holds no value, so the check has to be
        // fatal. It ends the whole test, and the cases after a wrongly accepted text do not run.
        ASSERT_FALSE(read.has_value());
        // Only a fragment of the message is compared; the first case, for instance, stops after
        // the first name in the list of expected fields.
        EXPECT_THAT(read.error(), HasSubstr(c.fault));
    }
}

// The three repairs are independent: each one is made and reported without touching the other two
// fields. The flags matter because the repaired preferences alone cannot show that anything was
// replaced.
TEST(OverlayPreferences, NormalisingRepairsPositionMonitorAndVersionApart) {
    struct Case {
        std::string_view name;
        OverlayPreferences given;
        OverlayPreferences expected;
        PreferenceRepairs repairs;
    };
    // This is the longest monitor name that is kept. Appending `é` in a later case gives 129
    // characters, and the name is then dropped as a whole, not shortened.
    const std::string longest(128, 'm');
    const Case cases[] = {
        {"defaults", {}, {}, {}},
        {"bounds kept",
         with([](auto& p) {
             // Both ends of the range from 0 to 1 belong to it, so this position is kept and no
             // repair is reported.
             p.position = {0.0, 1.0};
         }),
         with([](auto& p) {
             p.position = {0.0, 1.0};
         }),
         {}},
        {"outside goes to the corner",
         with([](auto& p) {
             // Only x is out of range, but the position is repaired as a pair: the top right
             // corner gives (1, 0), and the usable y of 0.2 is lost with the x.
             p.position = {1.5, 0.2};
             p.corner = Corner::TopRight;
         }),
         with([](auto& p) {
             p.position = {1.0, 0.0};
             p.corner = Corner::TopRight;
         }),
         {.position_replaced = true}},
        {"not a number",
         with([](auto& p) {
             // The corner is still the default bottom right, which stands for (1, 1). That is also
             // the default position, so the expected preferences are plain defaults and only the
             // flag shows the repair.
             p.position = {nan, 0.5};
         }),
         {},
         {.position_replaced = true}},
        {"infinite",
         with([](auto& p) {
             // A bad y discards a good x in the same way: the 0.5 is not kept, and the bottom left
             // corner gives (0, 1).
             p.position = {0.5, -infinity};
             p.corner = Corner::BottomLeft;
         }),
         with([](auto& p) {
             p.position = {0.0, 1.0};
             p.corner = Corner::BottomLeft;
         }),
         {.position_replaced = true}},
        {"empty monitor", with([](auto& p) { p.monitor = ""; }), {}, {.monitor_dropped = true}},
        {"blank monitor", with([](auto& p) { p.monitor = " \u00A0 "; }), {}, {.monitor_dropped = true}},
        {"128 characters",
         with([&](auto& p) { p.monitor = longest; }),
         with([&](auto& p) { p.monitor = longest; }),
         {}},
        {"129 characters", with([&](auto& p) { p.monitor = longest + "é"; }), {}, {.monitor_dropped = true}},
        {"tab", with([](auto& p) { p.monitor = "DP\t1"; }), {}, {.monitor_dropped = true}},
        {"next line", with([](auto& p) { p.monitor = "DP\u00851"; }), {}, {.monitor_dropped = true}},
        {"blanks around kept",
         with([](auto& p) { p.monitor = " DP-1 "; }),
         with([](auto& p) { p.monitor = " DP-1 "; }),
         {}},
        {"version", with([](auto& p) { p.schema_version = 2; }), {}, {.schema_version_corrected = true}},
        {"all three",
         with([](auto& p) {
             // Version 0 is corrected to 1 just as version 2 is, so the correction works in both
             // directions. With the default corner the position becomes (1, 1), and after three
             // repairs the result equals the defaults. The flags follow in the order position,
             // monitor, version.
             p.schema_version = 0;
             p.monitor = "";
             p.position = {2, 2};
         }),
         {},
         {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto normalised = normalise_overlay_preferences(c.given);
        EXPECT_EQ(normalised.preferences, c.expected);
        EXPECT_EQ(normalised.repairs, c.repairs);
    }
}

TEST(OverlayPreferences, WritesEveryKeyInOrderPrettyInTheFile) {
    // The keys stand in the same order as the elements of the array form, so reordering the fields
    // would change both the file and what an array means. A missing monitor is written as null,
    // and whole doubles keep their `.0`. The text ends at the closing brace, without a line break.
    EXPECT_EQ(json::write_pretty(json::to_value(OverlayPreferences{}), 2).value(),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"motion\": \"still\",\n"
              "  \"size\": \"medium\",\n"
              "  \"corner\": \"bottomRight\",\n"
              "  \"monitor\": null,\n"
              "  \"sound\": false,\n"
              "  \"discreet\": false,\n"
              "  \"position\": {\n"
              "    \"x\": 1.0,\n"
              "    \"y\": 1.0\n"
              "  },\n"
              "  \"shortcut\": {\n"
              "    \"modifier\": \"ctrlAlt\",\n"
              "    \"key\": \"keyB\"\n"
              "  },\n"
              "  \"hideFromCapture\": false,\n"
              "  \"startWithWindows\": false\n"
              "}");
}

TEST(OverlayPreferences, LabelsTheShortcut) {
    // An empty initialiser takes the default shortcut, whose stored names are `ctrlAlt` and
    // `keyB`. The label shows the bare letter, without the `key` of the stored name.
    EXPECT_EQ(shortcut_label({}), "Ctrl + Alt + B");
    EXPECT_EQ(shortcut_label({MenuShortcutModifier::AltShift, MenuShortcutKey::F10}), "Alt + Shift + F10");
    EXPECT_EQ(shortcut_label({MenuShortcutModifier::CtrlShift, MenuShortcutKey::KeyK}), "Ctrl + Shift + K");
}

// The fields are the name, the scale, the left and top edge, and the width and height of the work
// area. The name has to stay "DP-1", because the expected placements and the state's JSON repeat
// it.
const MonitorWorkArea full_hd{"DP-1", 1.0, 0, 0, 1920, 1040};

// The placement of one medium creature at scale 1 in the bottom right corner of `full_hd`,
// changed by `change`.
OverlayPlacement placed(auto change) {
    // The numbers depend on each other. The width is 144 for the strip plus a margin of 12 on both
    // sides, 168; the height is 88 above the strip, 96 for the creature and 12 below, 196.
    // Position (1, 1) uses up the free space: x is 1920 - 168 = 1752 and y is 1040 - 196 = 844.
    OverlayPlacement placement{.monitor_name = "DP-1",
                               .scale = 1.0,
                               .margin = 12,
                               .hit_top = 88,
                               .hit_width = 144,
                               .creature_size = 96,
                               .position = {1, 1},
                               .x = 1752,
                               .y = 844,
                               .width = 168,
                               .height = 196};
    change(placement);
    return placement;
}

TEST(OverlayPlacement, PlacesTheWindowOnTheWorkArea) {
    struct Case {
        std::string_view name;
        std::vector<MonitorWorkArea> monitors;
        PlacementRequest request;
        OverlayPlacement expected;
    };
    const Case cases[] = {
        {"one medium creature in the bottom right corner", {full_hd}, {}, placed([](auto&) {})},
        {"the same at scale 1.5", {{"DP-1", 1.5, 0, 0, 1920, 1040}}, {}, placed([](auto& p) {
             // Each length is multiplied by 1.5, while the work area stays as given. The window
             // becomes 252 by 294, so the corner moves to 1920 - 252 = 1668 and 1040 - 294 = 746.
             p = {.monitor_name = "DP-1",
                  .scale = 1.5,
                  .margin = 18,
                  .hit_top = 132,
                  .hit_width = 216,
                  .creature_size = 144,
                  .position = {1, 1},
                  .x = 1668,
                  .y = 746,
                  .width = 252,
                  .height = 294};
         })},
        {"a missing monitor takes the first one and the corner",
         {{"HDMI-1", 1.0, 100, 50, 800, 600}, full_hd},
         {.monitor = "dp-1", .corner = Corner::TopLeft, .position = {0.5, 0.5}},
         placed([](auto& p) {
             // Monitor names are matched by case, so "dp-1" does not find "DP-1". The first
             // monitor in the list is taken, even though another one follows. The requested (0.5,
             // 0.5) is usable but was meant for a different monitor, so the corner replaces it,
             // and the window starts at this work area's own origin, (100, 50).
             p.monitor_name = "HDMI-1";
             p.position = {0, 0};
             std::tie(p.x, p.y) = std::pair(100, 50);
             p.fallback = PlacementFallback::MonitorMissing;
         })},
        {"a found monitor with an unusable position takes the corner, without a note",
         {{"HDMI-1", 1.0, 0, 0, 800, 600}, {"DP-1", 1.0, 800, 0, 1000, 1000}},
         {.monitor = "DP-1", .corner = Corner::TopRight, .position = {1.2, 0.5}},
         placed([](auto& p) {
             // The work area starts at 800 and is 1000 wide, so the right edge gives 800 + 1000 -
             // 168 = 1632. An x of 1.2 discards the whole position. The fallback stays empty,
             // because it reports on the monitor and the work area, not on the position.
             p.position = {1, 0};
             std::tie(p.x, p.y) = std::pair(1632, 0);
         })},
        {"a work area too narrow starts at its edge",
         {{"narrow", 1.0, 40, 0, 160, 1040}},
         {.position = {1, 0.5}},
         placed([](auto& p) {
             // The window needs 168 but the work area is 160 wide. Taking the position literally
             // would give 40 - 8 = 32, outside the area, so x stays at the edge, 40. The height
             // does fit, and y is half of the free 844, which is 422. The requested position
             // itself is kept.
             p.monitor_name = "narrow";
             p.position = {1, 0.5};
             std::tie(p.x, p.y) = std::pair(40, 422);
             p.fallback = PlacementFallback::WorkAreaTooSmall;
         })},
        {"three large creatures",
         {full_hd},
         {.position = {0, 0}, .creatures = 5, .size = SizePreference::Large},
         placed([](auto& p) {
             // Five creatures are placed as three. The strip holds three of 132 with a gap of 8
             // between them, 396 + 16 = 412, and the two margins make 436. The height is 88 + 132
             // + 12 = 232.
             p.position = {0, 0};
             std::tie(p.x, p.y, p.width, p.height) = std::tuple(0, 0, 436u, 232u);
             p.hit_width = 412;
             p.creature_size = 132;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_overlay(c.monitors, c.request), c.expected);
    }
}

TEST(OverlayPlacement, SizesFollowTheCreatureCountAndSize) {
    struct Case {
        SizePreference size;
        std::size_t count;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The strip is never narrower than 144 in these cases, so one creature gives a width of 168 in
    // any size, and so does a count of 0. Two small ones of 72 need 72 + 8 + 72 = 152, which with
    // the margins is 176. The height depends on the size alone, and nine creatures are as wide as
    // three.
    const Case cases[] = {
        {SizePreference::Small, 1, 168, 172},  {SizePreference::Small, 2, 176, 172},
        {SizePreference::Small, 3, 256, 172},  {SizePreference::Medium, 0, 168, 196},
        {SizePreference::Medium, 2, 224, 196}, {SizePreference::Medium, 3, 328, 196},
        {SizePreference::Large, 1, 168, 232},  {SizePreference::Large, 2, 296, 232},
        {SizePreference::Large, 9, 436, 232},
    };
    for (const auto& c : cases) {
        const auto placement = place_overlay({full_hd}, {.creatures = c.count, .size = c.size});
        ASSERT_TRUE(placement);
        EXPECT_EQ(std::pair(placement->width, placement->height), std::pair(c.width, c.height))
            << json::name_of(c.size) << " x" << c.count;
    }
}

TEST(OverlayPlacement, UsesScaleOneForAnUnusableScaleAndNothingWithoutMonitors) {
    // Zero, negative, infinite and NaN scales would give an empty, inverted or undefined window.
    // Each is treated as 1.0, and the width of 168 shows that the lengths were computed with the
    // replaced scale.
    for (const double scale : {0.0, -2.0, infinity, nan}) {
        auto monitor = full_hd;
        monitor.scale = scale;
        const auto placement = place_overlay({monitor}, {});
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->scale, 1.0);
        EXPECT_EQ(placement->width, 168u);
    }
    // An empty list of monitors leaves nothing to place on, so there is no placement at all.
    // Callers have to test the result before they use it.
    EXPECT_EQ(place_overlay({}, {}), std::nullopt);
}

TEST(OverlayPlacement, TheHitStripLeavesTheTopBandTheMarginsAndTheEdgesOut) {
    const auto placement = place_overlay({full_hd}, {}).value();
    struct Case {
        // These are offsets from the window's top left corner, not desktop coordinates. They are
        // signed because a pointer to the left of the window or above it gives a negative offset.
        std::int64_t dx, dy;
        bool in_window, in_strip;
    };
    // Ranges include their start and exclude their end. The strip covers dx from 12 to 155 and dy
    // from 88 to 183, since 12 + 144 = 156 and 88 + 96 = 184 are already outside. The window
    // itself ends in the same way before 168 and 196, so (167, 195) is its last pixel.
    const Case cases[] = {
        {12, 88, true, true},    {155, 183, true, true},  {11, 100, true, false},  {156, 100, true, false},
        {50, 87, true, false},   {50, 184, true, false},  {167, 195, true, false}, {168, 100, false, false},
        {50, 196, false, false}, {-1, 100, false, false},
    };
    for (const auto& c : cases) {
        const auto hit = hit_test(placement, c.dx, c.dy);
        EXPECT_EQ(std::pair(hit.in_window, hit.in_strip), std::pair(c.in_window, c.in_strip)) << c.dx << "," << c.dy;
    }
}

TEST(OverlayStateJson, WritesEveryKeyInOrder) {
    OverlayState state;
    state.consent_granted = true;
    state.presence = {OverlayRequest::Hidden, OverlaySystemState::Suspended};
    // The effective presence is a stored field and is set by hand here; writing the state does not
    // derive it from the request and the system state.
    state.effective = EffectivePresence::Hidden;
    state.creatures = {{.creature_id = std::string(testing::creature_a),
                        .name = "Pip",
                        .body_family = "echo",
                        .stage = "baby",
                        .visual = testing::valid_projection().visual,
                        .art_refs = {"body/echo"},
                        .speaks = true}};
    state.placement = place_overlay({full_hd}, {});
    // The placement decides which monitor is marked as current: its name is "DP-1", so the second
    // one is written with `current` false.
    state.monitors = overlay_monitors({full_hd, {"HDMI-1", 1.25, 0, 0, 800, 600}}, state.placement);
    state.capture_exclusion = {CaptureExclusionState::Refused, "no"};
    state.shortcut_label = "Ctrl + Alt + B";
    state.last_error = "late";
    // The placement is written without its margin, strip measures, creature size and position,
    // which therefore stay internal. An absent monitor or fallback is written as null. `supported`
    // is true although the test does not set it.
    EXPECT_EQ(
        testing::compact_of(state),
        R"({"supported":true,"consentGranted":true,"backgroundGranted":false,)"
        R"("presence":{"request":"hidden","system":"suspended"},"effective":"hidden",)"
        R"("preferences":{"schemaVersion":1,"motion":"still","size":"medium","corner":"bottomRight","monitor":null,)"
        R"("sound":false,"discreet":false,"position":{"x":1.0,"y":1.0},"shortcut":{"modifier":"ctrlAlt","key":"keyB"},)"
        R"("hideFromCapture":false,"startWithWindows":false},)"
        R"("repairs":{"positionReplaced":false,"monitorDropped":false,"schemaVersionCorrected":false},)"
        R"("creatures":[{"creatureId":"01HZY3K5Q8V6W4R2T0M9N7P5XA","name":"Pip","bodyFamily":"echo","stage":"baby",)"
        R"("visual":{"palette":"palette-moss-2","pattern":"pattern/spots","earOrAntenna":"ear-long",)"
        R"("tailOrAccessory":"tail/short","baseExpression":"face-calm"},"artRefs":["body/echo"],"speaks":true}],)"
        R"("placement":{"monitorName":"DP-1","x":1752,"y":844,"width":168,"height":196,"scale":1.0,"fallback":null},)"
        R"("monitors":[{"name":"DP-1","width":1920,"height":1040,"scale":1.0,"current":true},)"
        R"({"name":"HDMI-1","width":800,"height":600,"scale":1.25,"current":false}],)"
        R"("captureExclusion":{"state":"refused","reason":"no"},"menuOpen":false,"interactive":false,)"
        R"("shortcutLabel":"Ctrl + Alt + B","artVendored":false,"lastError":"late"})");
    // A missing reason is left out altogether, unlike the monitor and the fallback, which are
    // written as null. A reader of this record has to allow for the missing key.
    EXPECT_EQ(testing::compact_of(CaptureExclusion{CaptureExclusionState::NoWindow, std::nullopt}),
              R"({"state":"noWindow"})");
}

TEST(OverlayCreatures, ShowThePrincipalAndTheFirstCompanionsTheStoreHolds) {
    constexpr std::string_view c = "01HZY3K5Q8V6W4R2T0M9N7P5XC";
    constexpr std::string_view d = "01HZY3K5Q8V6W4R2T0M9N7P5XD";
    // Reduces the creatures to identifier and speaking flag, in the order returned, so that the
    // comparisons cover the selection and ignore names and looks.
    auto ids = [](const std::vector<OverlayCreature>& creatures) {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& creature : creatures) out.emplace_back(creature.creature_id, creature.speaks);
        return out;
    };
    auto store = testing::store_with({testing::creature_a, testing::creature_b, c, d});
    store.selection = {std::string(testing::creature_a), {std::string(testing::creature_b), std::string(c)}, {}};
    // The principal comes first and is the only one that speaks. The fourth creature is in the
    // store but not selected, so it does not appear.
    EXPECT_EQ(ids(overlay_creatures(store)),
              (std::vector<std::pair<std::string, bool>>{{std::string(testing::creature_a), true},
                                                         {std::string(testing::creature_b), false},
                                                         {std::string(c), false}}));
    // A companion missing from the store is left out without a replacement; without a
    // principal nobody speaks.
    store.creatures.erase(std::string(testing::creature_b));
    // The erased creature stays in the selection, so the list has to be checked against the store
    // when it is built. The other two keep the order of the selection.
    store.selection = {std::nullopt, {std::string(testing::creature_b), std::string(c), std::string(d)}, {}};
    EXPECT_EQ(ids(overlay_creatures(store)),
              (std::vector<std::pair<std::string, bool>>{{std::string(c), false}, {std::string(d), false}}));
}

TEST(OverlayMonitors, UnnamedMonitorsAreNamedFromTheirPlaceAndSize) {
    // The number in a made-up name is the monitor's index in the whole list, not a count of the
    // unnamed ones: the third monitor gets 2 although it is only the second without a name. A
    // monitor that has a name keeps it.
    const auto named =
        name_monitors({{"", 1.0, 0, 0, 1920, 1040}, {"DP-2", 2.0, 0, 0, 800, 600}, {"", 1.0, 0, 0, 10, 20}});
    EXPECT_EQ(named[0].name, "monitor-0-1920x1040");
    EXPECT_EQ(named[1].name, "DP-2");
    EXPECT_EQ(named[2].name, "monitor-2-10x20");
}

TEST(OverlayViews, WritePresenceAndCandidatesCompactly) {
    EXPECT_EQ(testing::compact_of(OverlayPresence{OverlayRequest::Hidden, OverlaySystemState::Suspended}),
              R"({"request":"hidden","system":"suspended"})");
    EXPECT_EQ(testing::compact_of(EffectivePresence::Still), R"("still")");
    // The caption gathers the characters that JSON has to escape: quotes, a backslash, a tab and a
    // control character. The accented letters are expected unescaped in the output.
    const std::vector<WindowCandidate> offer{{"w-1", "Som \"saída\"\\\t\x01"}, {"w-2", "Ecrã"}};
    const std::string written = testing::compact_of(offer);
    EXPECT_EQ(written, R"([{"candidateId":"w-1","caption":"Som \"saída\"\\\t\u0001"},)"
                       R"({"candidateId":"w-2","caption":"Ecrã"}])");
    // Reading the text back proves that the escaping loses nothing, which the comparison with a
    // literal alone would not show.
    EXPECT_EQ(json::read_text<std::vector<json::Value>>(written).value()[0]["caption"], offer[0].caption);
    EXPECT_EQ(testing::compact_of(std::vector<WindowCandidate>{}), "[]");
}

}  // namespace
}  // namespace zelvo::companions
