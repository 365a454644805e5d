/*
 * Builds each desktop view in memory, writes it as JSON and compares the whole string, so key
 * names, key order, nulls and fixed wording are all pinned at once. Values pass through written(),
 * which converts the view with json::to_value and then prints it with json::write_compact. The
 * tests share no changing state and need no display or supervisor. full_hd and full_hd_view are
 * the value and its text, reused inside larger views, so a change to one needs the same change in
 * the other.
 */
#include "apps/desktop/desktop_views.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

template <class View>
std::string written(const View& view) {
    // Writing can fail, so the result is checked and not simply unwrapped. On failure the test is
    // marked as failed and an empty string is returned, which then also fails the caller's
    // comparison without ending the program.
    auto text = json::write_compact(json::to_value(view));
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// The refresh rate is in thousandths of a hertz: 60000 becomes "60.0 Hz" in the label, while
// refreshMhz keeps the raw number.
const DisplayMode full_hd{"A", 1920, 1080, 60000, 0};
constexpr std::string_view full_hd_view =
    R"j({"monitor":"A","label":"1920×1080 at 60.0 Hz","width":1920,"height":1080,"refreshMhz":60000,"orientationDegrees":0})j";

TEST(DesktopViews, InspectionWritesNullsForAbsentValues) {
    // The absent scale and notice must come out as null with their keys still present. The second
    // window's empty title, application and monitor are real empty strings and stay "". The left
    // edge of -7 checks that negative positions survive.
    const InspectionView view{
        .revision = 7,
        .monitors = {{"A", "Ecrã principal (1920×1080)", true, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, std::nullopt}},
        .windows = {{"t1", "Notas", "notepad.exe", 0, "A", {-7, 0, 974, 1047}, true, std::nullopt},
                    {"t2", "", "", 3, "", {0, 0, 0, 0}, false, "esta janela não tem uma área utilizável"}},
        .follow_session = false,
        .capability = {{{"A", "Ecrã principal (1920×1080)", true, 100, true}}, false, false, true, {"limite"}},
    };
    // The j in the raw string delimiters is needed: labels such as "Ecrã principal (1920×1080)"
    // contain a closing parenthesis followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(
        written(view),
        R"j({"revision":7,"monitors":[{"key":"A","label":"Ecrã principal (1920×1080)","primary":true,)j"
        R"j("bounds":{"left":0,"top":0,"width":1920,"height":1080},"workArea":{"left":0,"top":0,"width":1920,"height":1040},)j"
        R"j("scalePercent":null}],"windows":[{"token":"t1","title":"Notas","application":"notepad.exe",)j"
        R"j("instanceOrdinal":0,"monitor":"A","rect":{"left":-7,"top":0,"width":974,"height":1047},"manageable":true,)j"
        R"j("notice":null},{"token":"t2","title":"","application":"","instanceOrdinal":3,"monitor":"",)j"
        R"j("rect":{"left":0,"top":0,"width":0,"height":0},"manageable":false,)j"
        R"j("notice":"esta janela não tem uma área utilizável"}],"followSession":false,)j"
        R"j("capability":{"monitors":[{"key":"A","label":"Ecrã principal (1920×1080)","primary":true,)j"
        R"j("scalePercent":100,"placementAvailable":true}],"remoteSession":false,"elevated":false,)j"
        R"j("scaleObserved":true,"limitations":["limite"]}})j");
}

TEST(DesktopViews, LayoutPlansAndTheirApplication) {
    // Only three members are set. The rest come from the view's defaults: plan revision 1, empty
    // lists written as [] and not null, and needsResolution false.
    EXPECT_EQ(
        written(LayoutPlanView{.plan_id = 3, .inspection_revision = 9, .title = "Alinhar janelas"}),
        R"j({"planId":3,"planRevision":1,"inspectionRevision":9,"title":"Alinhar janelas","steps":[],)j"
        R"j("ambiguities":[],"missingEntries":[],"protectedEntries":[],"missingMonitors":[],"needsResolution":false})j");

    // The plan id is the largest 64-bit unsigned value. It has to be printed digit for digit,
    // which a detour through a double or a signed integer would spoil.
    const LayoutPlanView plan{
        .plan_id = 18446744073709551615u,
        .inspection_revision = 2,
        .title = "Aplicar «x»",
        .steps = {{1, "Notas", {0, 0, 960, 1040}, std::nullopt}, {2, "Mail", {960, 0, 960, 1040}, "fora"}},
        .ambiguities = {{4, {{"t9", "Mail", "mail.exe", 1, "B", {1, 2, 3, 4}, true, std::nullopt}}}},
        .missing_entries = {5},
        .protected_entries = {"admin"},
        .missing_monitors = {"C"},
        .needs_resolution = true,
    };
    EXPECT_EQ(
        written(plan),
        R"j({"planId":18446744073709551615,"planRevision":1,"inspectionRevision":2,"title":"Aplicar «x»",)j"
        R"j("steps":[{"entryId":1,"label":"Notas","target":{"left":0,"top":0,"width":960,"height":1040},)j"
        R"j("approximation":null},{"entryId":2,"label":"Mail","target":{"left":960,"top":0,"width":960,"height":1040},)j"
        R"j("approximation":"fora"}],"ambiguities":[{"entryId":4,"candidates":[{"token":"t9","title":"Mail",)j"
        R"j("application":"mail.exe","instanceOrdinal":1,"monitor":"B","rect":{"left":1,"top":2,"width":3,"height":4},)j"
        R"j("manageable":true,"notice":null}]}],"missingEntries":[5],"protectedEntries":["admin"],)j"
        R"j("missingMonitors":["C"],"needsResolution":true})j");

    // The entry ids run 5, 6, 1, 2, 3, 4 on purpose: the lines are written in the order given and
    // are not sorted by id.
    const LayoutApplication application{
        .lines = {{5, "", WindowMissing{}},
                  {6, "", Protected{"admin"}},
                  {1, "Notas", Applied{}},
                  {2, "Mail", AppliedDifferently{"O sistema colocou a janela em 974×1047 na posição -7, 0."}},
                  {3, "Web", MonitorMissing{"C", "vai para A"}},
                  {4, "Chat", Unsupported{"Não foi movida porque paraste a operação."}}},
        .cancelled = true,
    };
    // Each outcome is an object tagged by its kind that holds just the fields of that kind, so
    // applied has nothing but the tag. The test sets neither atomicBatch nor atomicityNote; the
    // view adds both, so the reader is told that a stopped run leaves some windows moved.
    EXPECT_EQ(written(application),
              R"j({"lines":[{"entryId":5,"label":"","outcome":{"kind":"windowMissing"}},{"entryId":6,)j"
              R"j("label":"","outcome":{"kind":"protected","reason":"admin"}},{"entryId":1,"label":"Notas",)j"
              R"j("outcome":{"kind":"applied"}},{"entryId":2,"label":"Mail",)j"
              R"j("outcome":{"kind":"appliedDifferently","observedNote":"O sistema colocou a janela em )j"
              R"j(974×1047 na posição -7, 0."}},{"entryId":3,"label":"Web",)j"
              R"j("outcome":{"kind":"monitorMissing","monitor":"C","approximation":"vai para A"}},)j"
              R"j({"entryId":4,"label":"Chat","outcome":{"kind":"unsupported","reason":"Não foi movida )j"
              R"j(porque paraste a operação."}}],"cancelled":true,"atomicBatch":false,"atomicityNote":"Each )j"
              R"j(window is moved on its own; the whole is not one operation. If you stop halfway, the )j"
              R"j(windows already moved stay where they were placed."})j");
    // The Portuguese note, which the other locales translate.
    const i18n::Localiser portuguese(i18n::embedded_catalogue());
    // The size is in bytes, not characters, and accented letters take two bytes each in UTF-8. Any
    // edit to the Portuguese wording that alters its length has to change this number.
    EXPECT_EQ(portuguese.translate("backend.desktop.views.eachWindowMovedAlone").size(), 150u);
}

TEST(DesktopViews, ProfilesAndZoneLayouts) {
    EXPECT_EQ(written(ProfileSummary{"p1", "Trabalho", 3, {"A", "B"}}),
              R"j({"id":"p1","name":"Trabalho","entryCount":3,"monitors":["A","B"]})j");
    EXPECT_EQ(written(ZoneLayoutView{"main-side", "Principal e lateral", 3, 2, {1, 2, 3}}),
              R"j({"id":"main-side","name":"Principal e lateral","columns":3,"rows":2,"cells":[1,2,3]})j");
}

TEST(DesktopViews, DisplayModesAndTopologies) {
    EXPECT_EQ(written(ModeView{full_hd}), full_hd_view);
    // A cloned layout has no primary screen, which is written as null. Each screen appears in its
    // labelled form, the same text as a single ModeView.
    EXPECT_EQ(written(TopologyView{{TopologyMode::Clone, {full_hd}, std::nullopt}}),
              std::string(R"j({"mode":"clone","screens":[)j") + std::string(full_hd_view) + R"j(],"primary":null})j");

    // The state is not passed in. It follows from the reason: without one the screen is "ready",
    // and with one, as in the next case, it is "unavailable".
    EXPECT_EQ(
        written(MonitorModesView{"A", "Ecrã principal (1920×1080)", true, std::nullopt, full_hd, full_hd, {full_hd}}),
        std::string(R"j({"monitor":"A","label":"Ecrã principal (1920×1080)","primary":true,"state":"ready",)j") +
            R"j("reason":null,"current":)j" + std::string(full_hd_view) + R"j(,"preferred":)j" +
            std::string(full_hd_view) + R"j(,"modes":[)j" + std::string(full_hd_view) + "]}");
    // A screen that could not be read keeps its label and gives the reason, while its current and
    // preferred modes are null and its list is empty. The keys stay, so a reader can handle both
    // states in the same way.
    EXPECT_EQ(written(MonitorModesView{"B", "B (1280×1024)", false, "não leu", std::nullopt, std::nullopt, {}}),
              R"j({"monitor":"B","label":"B (1280×1024)","primary":false,"state":"unavailable","reason":"não leu",)j"
              R"j("current":null,"preferred":null,"modes":[]})j");
}

TEST(DesktopViews, TopologyPlansCarryTheReversalNoticeOfTheirWatchdog) {
    const Topology previous{TopologyMode::Internal, {full_hd}, "A"};
    const Topology requested{TopologyMode::Extend, {}, std::nullopt};
    // The part common to both plans, ending with the comma before crashSurvival. What follows it
    // differs by the flag and its notice alone. The requested layout has no screens and no
    // primary, so it also shows [] and null.
    const std::string head = R"j({"planId":1,"planRevision":1,"previous":{"mode":"internal","screens":[)j" +
                             std::string(full_hd_view) +
                             R"j(],"primary":"A"},"requested":{"mode":"extend","screens":[],"primary":null},)j"
                             R"j("warnings":["w"],"reversalSeconds":15,)j";
    // The last argument says whether the restore outlives the application. It selects the notice,
    // so the promise made to the user cannot disagree with the flag beside it.
    EXPECT_EQ(written(TopologyPlanView{1, 1, previous, requested, {"w"}, true}),
              head + R"j("crashSurvival":true,"reversalNotice":"The automatic reversal is done by a separate )j"
                     R"j(process, so it still works even if Zelvo closes suddenly."})j");
    EXPECT_EQ(written(TopologyPlanView{1, 1, previous, requested, {"w"}, false}),
              head + R"j("crashSurvival":false,"reversalNotice":"If Zelvo closes suddenly during the change, this )j"
                     R"j(automatic reversal does not happen. In that case use the system's display settings."})j");
}

TEST(DesktopViews, TopologyApplicationOutcomes) {
    const Topology observed{TopologyMode::Clone, {full_hd}, std::nullopt};
    // Inside an outcome a layout is written in its plain form: the list is called modes and its
    // items have no label. A TopologyView calls the list screens and labels each one, so the two
    // texts are not interchangeable.
    const std::string stored =
        R"j({"mode":"clone","modes":[{"monitor":"A","width":1920,"height":1080,"refreshMhz":60000,"orientationDegrees":0}],"primary":null})j";
    // Of these four outcomes only applied awaits confirmation. The others have nothing for the
    // user to keep, so the flag is false, while reversalSeconds is written as 15 in each case.
    const struct {
        TopologyApplyOutcome outcome;
        std::string text;
    } cases[] = {
        {TopologyApplied{observed},
         R"j({"outcome":{"kind":"applied","observed":)j" + stored +
             R"j(},"outcomeLabel":"Applied","awaitingConfirmation":true,"reversalSeconds":15})j"},
        {TopologyAppliedDifferently{observed, observed},
         R"j({"outcome":{"kind":"appliedDifferently","requested":)j" + stored + R"j(,"observed":)j" + stored +
             R"j(},"outcomeLabel":"Applied with differences","awaitingConfirmation":false,)j"
             R"j("reversalSeconds":15})j"},
        {TopologyRefused{"não"}, R"j({"outcome":{"kind":"refused","reason":"não"},"outcomeLabel":"Refused",)j"
                                 R"j("awaitingConfirmation":false,"reversalSeconds":15})j"},
        {TopologyUnsupported{"remota"},
         R"j({"outcome":{"kind":"unsupported","reason":"remota"},"outcomeLabel":"Not supported",)j"
         R"j("awaitingConfirmation":false,"reversalSeconds":15})j"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(TopologyApplyView{c.outcome}), c.text);
}

TEST(DesktopViews, WatchdogStatusesWriteNullForWhatTheirKindLacks) {
    // Here the three keys are written for every kind, unlike the layout outcomes above, which
    // leave out what they lack. Waiting{0} must give 0 and not null: a countdown that has run out
    // is different from having no countdown.
    const struct {
        WatchdogStatus status;
        std::string_view text;
    } cases[] = {
        {NotArmed{}, R"j({"kind":"notArmed","remainingMs":null,"reason":null})j"},
        {Waiting{0}, R"j({"kind":"waiting","remainingMs":0,"reason":null})j"},
        {Waiting{14800}, R"j({"kind":"waiting","remainingMs":14800,"reason":null})j"},
        {Kept{}, R"j({"kind":"kept","remainingMs":null,"reason":null})j"},
        {Restored{}, R"j({"kind":"restored","remainingMs":null,"reason":null})j"},
        {RestoredSingleScreen{}, R"j({"kind":"restoredSingleScreen","remainingMs":null,"reason":null})j"},
        {RestoreFailed{"recusou"}, R"j({"kind":"restoreFailed","remainingMs":null,"reason":"recusou"})j"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(WatchdogStatusView{c.status}), c.text);
}

TEST(DesktopViews, ShortcutsFollowSessionAndPresentation) {
    // The closing part of the state object, including its brace, shared by the enabled and the
    // disabled view. The notice is the same in both.
    const std::string notice =
        R"j("notice":"The global shortcuts work only while Zelvo is open. Turning them off frees the )j"
        R"j(combinations for other applications at once."})j";
    // The first shortcut leaves out its last member, which comes out as a null boundAs; the second
    // sets it. A refused combination is kept as text in a list of its own and does not appear
    // among the shortcuts.
    const ShortcutsView on{true,
                           {{"a", "Ctrl + F1", "Aplicar o perfil «p»"}, {"b", "Ctrl + F3", "r", "Ctrl+F3"}},
                           {"Ctrl + F2 já está registado"}};
    EXPECT_EQ(written(ShortcutsToggleView{on, std::nullopt}),
              R"j({"state":{"enabled":true,"shortcuts":[{"id":"a","combination":"Ctrl + F1","action":"Aplicar o )j"
              R"j(perfil «p»","boundAs":null},{"id":"b","combination":"Ctrl + F3","action":"r","boundAs":"Ctrl+F3"}],)j"
              R"j("refused":["Ctrl + F2 já está registado"],)j" +
                  notice + R"j(,"release":null})j");
    // A release that freed nothing is still an object with two empty lists. Null, as in the case
    // above, means that no release took place.
    EXPECT_EQ(written(ShortcutsToggleView{ShortcutsView{}, ShortcutRelease{}}),
              R"j({"state":{"enabled":false,"shortcuts":[],"refused":[],)j" + notice +
                  R"j(,"release":{"released":[],"stillHeld":[]}})j");

    EXPECT_EQ(written(FollowSessionView{true}),
              R"j({"enabled":true,"notice":"The follow session works only while Zelvo is open, including )j"
              R"j(when it is in the notification area. Zelvo does not start with the system for this."})j");

    // Tool names are written in snake_case although the keys around them are in camelCase, and an
    // unavailable tool carries its reason. The last member is left out here and gives a null
    // screenMaySleep; the next case sets it.
    EXPECT_EQ(
        written(PresentationView{2,
                                 true,
                                 false,
                                 {PresentationTool::KeepWindowVisible},
                                 {{PresentationTool::MagnifyRegion, "m"}, {PresentationTool::HighlightCursor, "h"}}}),
        R"j({"sessionId":2,"keepingWindow":true,"captureActive":false,"toolsAvailable":["keep_window_visible"],)j"
        R"j("toolsUnavailable":[{"tool":"magnify_region","reason":"m"},{"tool":"highlight_cursor","reason":"h"}],)j"
        R"j("screenMaySleep":null})j");
    EXPECT_EQ(
        written(PresentationView{1, false, false, {PresentationTool::KeepWindowVisible}, {}, "may sleep"}),
        R"j({"sessionId":1,"keepingWindow":false,"captureActive":false,"toolsAvailable":["keep_window_visible"],)j"
        R"j("toolsUnavailable":[],"screenMaySleep":"may sleep"})j");
    // The report is given two lists, the released windows and those still held. The view itself
    // adds captureStopped.
    EXPECT_EQ(written(PresentationStopReport{{11, 12}, {}}),
              R"j({"releasedWindows":[11,12],"stillHeld":[],"captureStopped":true})j");
}

}  // namespace
}  // namespace zelvo::desktop
