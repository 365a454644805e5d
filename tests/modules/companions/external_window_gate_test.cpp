// The window gate's rules: which windows qualify (on a desktop of frame windows and on this
// one), their captions, the listing's limit and the check of a chosen window, over the
// simulated gate and this desktop's.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_fakes.hpp"
#include "modules/companions/external_window_gate.hpp"
#include "platform/linux/settings_windows.hpp"
#include "platform/sim/sim_settings_windows.hpp"

namespace zelvo::companions {
namespace {

using testing::settings_facts;

// Checks a pure rule, is_settings_window, on facts built by hand, and then the functions that
// apply it to a gate's windows. The helpers here start from facts that pass and let a lambda alter
// one of them, so a refused row points at a single rule. What counts as the settings program is
// passed in as a value, taken from frame_settings_app() or from the gate of this desktop, which
// lets one rule serve both kinds of desktop. Listing comes first in use, and revalidation later
// repeats the check for the window that was picked.
WindowFacts facts_with(auto change) {
    WindowFacts facts = settings_facts();
    change(facts);
    return facts;
}

TEST(SettingsWindowTest, AdmitsOnlyAnUnelevatedVisibleSettingsWindow) {
    struct Case {
        const char* what;
        WindowFacts facts;
        bool passes;
    };
    // Two top-level classes pass, the frame and the core window. Whatever could not be determined
    // is refused like a wrong value: unknown elevation, no image name, no core child.
    // "Windows.UI.Core" is the beginning of the accepted child class, so a comparison by prefix
    // would let that row through.
    const Case cases[] = {
        {"frame window of the Settings app", settings_facts(), true},
        {"core window at the top", facts_with([](auto& f) { f.class_name = "Windows.UI.Core.CoreWindow"; }), true},
        {"elevated", facts_with([](auto& f) { f.elevation = Elevation::Elevated; }), false},
        {"elevation undetermined", facts_with([](auto& f) { f.elevation = Elevation::Undetermined; }), false},
        {"owned", facts_with([](auto& f) { f.unowned = false; }), false},
        {"hidden", facts_with([](auto& f) { f.visible = false; }), false},
        {"another app behind the frame", facts_with([](auto& f) { f.process_image_name = "calculator.exe"; }), false},
        {"image name unknown", facts_with([](auto& f) { f.process_image_name.reset(); }), false},
        {"content not created yet", facts_with([](auto& f) { f.core_child.reset(); }), false},
        {"child of another class", facts_with([](auto& f) { f.core_child->class_name = "Windows.UI.Core"; }), false},
        {"class compared case-sensitively", facts_with([](auto& f) { f.class_name = "applicationframewindow"; }),
         false},
        {"another top-level class", facts_with([](auto& f) { f.class_name = "Notepad"; }), false},
    };
    // The row's text is printed on failure, as the loop gives no other hint of which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(is_settings_window(c.facts, platform::frame_settings_app()), c.passes) << c.what;
}

// A window of GNOME Settings as this desktop's gate reports it: no core child, the process's
// file name as it is.
WindowFacts desktop_settings_facts(auto change) {
    WindowFacts facts{.visible = true,
                      .unowned = true,
                      .class_name = "Gnome-control-center",
                      .core_child = std::nullopt,
                      .process_id = 4242,
                      .process_image_name = "gnome-control-center",
                      .elevation = Elevation::NotElevated};
    // The change comes last, so it can override any of the defaults above.
    change(facts);
    return facts;
}

TEST(SettingsWindowTest, OnThisDesktopAdmitsTheRunningDesktopsOwnSettingsProgram) {
    struct Case {
        const char* what;
        const char* current_desktop;
        WindowFacts facts;
        bool passes;
    };
    // Leaves the facts as they are, for rows where the desktop alone decides.
    const auto same = [](auto&) {};
    // The class plays no part here, as the row with an empty one shows; the program name does, and
    // it must belong to the desktop that is running. In "ubuntu:GNOME" the first name has no
    // settings program of its own, so the lookup must go on to the second. With no known desktop
    // even otherwise perfect facts are refused.
    const Case cases[] = {
        {"GNOME Settings on GNOME", "GNOME", desktop_settings_facts(same), true},
        {"whatever its class", "GNOME", desktop_settings_facts([](auto& f) { f.class_name.clear(); }), true},
        {"the first of several desktops", "ubuntu:GNOME", desktop_settings_facts(same), true},
        {"KDE's settings on KDE", "KDE",
         desktop_settings_facts([](auto& f) { f.process_image_name = "systemsettings"; }), true},
        {"KDE's settings on GNOME", "GNOME",
         desktop_settings_facts([](auto& f) { f.process_image_name = "systemsettings"; }), false},
        {"another desktop's program", "KDE", desktop_settings_facts(same), false},
        {"a desktop without one", "XFCE", desktop_settings_facts(same), false},
        {"no desktop named", "", desktop_settings_facts(same), false},
        {"file name compared exactly", "GNOME",
         desktop_settings_facts([](auto& f) { f.process_image_name = "Gnome-Control-Center"; }), false},
        {"transient for another window", "GNOME", desktop_settings_facts([](auto& f) { f.unowned = false; }), false},
        {"hidden", "GNOME", desktop_settings_facts([](auto& f) { f.visible = false; }), false},
        {"another user's or root's", "GNOME",
         desktop_settings_facts([](auto& f) { f.elevation = Elevation::Elevated; }), false},
        {"process not inspected", "GNOME",
         desktop_settings_facts([](auto& f) { f.elevation = Elevation::Undetermined; }), false},
        {"process name unknown", "GNOME", desktop_settings_facts([](auto& f) { f.process_image_name.reset(); }), false},
    };
    for (const Case& c : cases) {
        // The settings program follows from the desktop's name alone, so the gate needs no window
        // system and nullptr will do.
        const auto app = platform::LinuxWindowGate(nullptr, c.current_desktop).settings_app();
        EXPECT_EQ(is_settings_window(c.facts, app), c.passes) << c.what;
        // The other desktop's marks never admit it: a window of this desktop has no core child.
        EXPECT_FALSE(is_settings_window(c.facts, platform::frame_settings_app())) << c.what;
    }
}

// Both slashes separate, and the last of either kind counts, even when a path mixes them. Lowering
// touches ASCII letters only: "ÉX.exe" becomes "Éx.exe", with the accented capital kept.
TEST(SettingsWindowTest, ImageNameIsTheLastComponentInLowerCase) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(C:\Windows\ImmersiveControlPanel\SystemSettings.exe)", "systemsettings.exe"},
        {"C:/Windows/ImmersiveControlPanel/SYSTEMSETTINGS.EXE", "systemsettings.exe"},
        {R"(C:\mixed/dir\SystemSettings.exe)", "systemsettings.exe"},
        {"SystemSettings.exe", "systemsettings.exe"},
        {R"(C:\Ä\ÉX.exe)", "Éx.exe"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(process_image_name(path), name) << path;
}

TEST(SettingsWindowTest, CaptionDropsControlCharactersAndKeepsSixtyFour) {
    const std::string eighty(80, 'a');
    const std::string sixty_four(64, 'a');
    std::string accented;
    // Each "é" takes two bytes in UTF-8, so this is 70 characters in 140 bytes.
    for (int i = 0; i < 70; ++i) accented += "é";
    // The limit counts characters, not bytes: 64 of the accented ones fill 128 bytes, and a cut at
    // 64 bytes would leave 32. Control characters go before the counting, so the 30 + 40 letters
    // of the mixed row still yield a full 64. The range from U+0080 to U+009F is dropped as well,
    // though each of those takes two bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"Definições", "Definições"},
        {"", ""},
        {eighty, sixty_four},
        {"\t" + eighty.substr(0, 30) + "\n\r" + eighty.substr(0, 40) + "\x7f", sixty_four},
        {"A\u0085B\u009fC", "ABC"},
        {accented, accented.substr(0, 128)},
    };
    for (const auto& [title, caption] : cases) EXPECT_EQ(candidate_caption(title), caption) << title;
}

TEST(SettingsWindowTest, ListingKeepsOrderSkipsFailuresAndStopsAtTheLimit) {
    std::vector<InspectedWindow> windows;
    windows.push_back({1, "Definições", settings_facts()});
    windows.push_back({2, "Other", facts_with([](auto& f) { f.visible = false; })});
    // An empty caption does not disqualify a window; it is listed with its handle and process id.
    windows.push_back({3, "", facts_with([](auto& f) { f.process_id = 99; })});
    EXPECT_EQ(qualifying_windows(windows, platform::frame_settings_app()),
              (std::vector<CandidateWindow>{{"Definições", 1, 4242}, {"", 3, 99}}));

    std::vector<InspectedWindow> many(candidate_limit + 10, InspectedWindow{0, "S", settings_facts()});
    // Numbering the windows by position makes the last one listed show that the first
    // candidate_limit were kept, not some other selection of the same size.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].window = i;
    const auto listed = qualifying_windows(many, platform::frame_settings_app());
    ASSERT_EQ(listed.size(), candidate_limit);
    EXPECT_EQ(listed.back().window, candidate_limit - 1);
}

TEST(SettingsWindowTest, ThisDesktopWithoutAWindowSystemOffersNothing) {
    platform::LinuxWindowGate gate(nullptr, "GNOME");
    EXPECT_TRUE(list_candidate_windows(gate).empty());
    // With no window to look up, the check answers false instead of failing.
    EXPECT_FALSE(revalidate_chosen_window(gate, 1, 1));
}

TEST(SettingsWindowTest, AChosenWindowStillQualifiesOnlyAsItWas) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(platform::SimWindowGate&);
        bool still_qualifies;
    };
    // Process 501 still passes as a settings window, so that row fails on the process id alone.
    // The elevated row keeps id 500 and fails on the facts alone. Revalidation therefore has to
    // check both.
    const Case cases[] = {
        {"unchanged", [](auto&) {}, true},
        {"closed", [](auto& g) { g.remove_window(10); }, false},
        {"shows another process", [](auto& g) { g.change_facts(10, settings_facts(501)); }, false},
        {"now elevated",
         [](auto& g) {
             auto facts = settings_facts(500);
             facts.elevation = Elevation::Elevated;
             g.change_facts(10, facts);
         },
         false},
    };
    for (const Case& c : cases) {
        // A new gate for each row, because the changes would otherwise pile up.
        platform::SimWindowGate gate;
        gate.add_window(testing::settings_window(10, "Definições", 500));
        gate.add_window({11, "Hidden", facts_with([](auto& f) { f.visible = false; })});
        // Shows that window 10 qualified before the change, so a later refusal can only come from
        // the change.
        EXPECT_EQ(list_candidate_windows(gate), (std::vector<CandidateWindow>{{"Definições", 10, 500}})) << c.what;
        c.change(gate);
        EXPECT_EQ(revalidate_chosen_window(gate, 10, 500), c.still_qualifies) << c.what;
    }
}

}  // namespace
}  // namespace zelvo::companions
