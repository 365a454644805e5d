// The window layout, profile and presentation commands through zelvo-invoke, on a simulated
// desktop: one 1920 × 1080 screen with a 40-pixel taskbar and three windows of three programs.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

using nlohmann::json;

// The tests compare these texts whole with the "err" string of an answer, so a reworded or
// retranslated message fails here until the constant follows it.
constexpr std::string_view no_previous_layout =
    "Esta operação não é suportada nesta sessão: não há nenhuma disposição anterior guardada";
constexpr std::string_view window_gone = "Essa janela já não faz parte da lista observada. Actualiza a lista.";
constexpr std::string_view list_changed = "A lista mudou entretanto. Revê o que está aberto antes de continuar.";
constexpr std::string_view stopped = "Não foi movida porque paraste a operação.";

// Builds one window entry of the simulated desktop. The handle doubles as the process id, so
// windows with different handles belong to different processes even when they share a process
// name, as windows 201 and 202 do in the profile test.
json app_window(std::uint64_t handle, std::string_view process, std::string_view title, json rect,
                std::string_view window_class = "Main", bool visible = true) {
    return {{"handle", handle}, {"processId", handle},     {"processName", process}, {"className", window_class},
            {"title", title},   {"rect", std::move(rect)}, {"visible", visible}};
}

// The titles must stay distinct because Desktop::inspect() files tokens under them. The order
// matters too: tests read windows[0] as notes and expect handle 101 to be mail.
json three_windows() {
    return json::array(
        {app_window(100, "notes.exe", "notes", {{"left", 100}, {"top", 50}, {"width", 960}, {"height", 540}}),
         app_window(101, "mail.exe", "mail", {{"left", 300}, {"top", 200}, {"width", 800}, {"height", 600}}),
         app_window(102, "web.exe", "web", {{"left", 500}, {"top", 300}, {"width", 700}, {"height", 500}})});
}

// Describes the same screen twice, once as a display and once for the desktop, and the two entries
// are joined by the key "DISPLAY1". The taskbar takes 40 of the 1080 rows, which leaves the 1920 ×
// 1040 work area that the expected targets are computed from. The delay slows down window moves
// and stays 0 except in the cancel test.
json scenario(json windows, std::uint32_t move_delay_ms = 0) {
    return {{"display",
             {{"monitors", json::array({{{"key", "DISPLAY1"},
                                         {"x", 0},
                                         {"y", 0},
                                         {"active", true},
                                         {"current", {{"width", 1920}, {"height", 1080}, {"refreshMhz", 60000}}}}})},
              {"primary", "DISPLAY1"}}},
            {"desktop",
             {{"monitors", json::array({{{"key", "DISPLAY1"}, {"taskbarHeight", 40}}})},
              {"windows", std::move(windows)},
              {"moveDelayMs", move_delay_ms}}}};
}

// A hub on a scenario, spoken to one command at a time.
class Desktop {
public:
    // The comma expression writes the scenario file first and then yields the data folder as the
    // session's first argument, so the file exists before the program that reads it through
    // --desktop is started. Two Desktops on one data folder share what is stored there, which the
    // ambiguous profile test relies on; a different name keeps their scenario files apart.
    Desktop(const testing::TempDir& data, const json& desktop, std::string_view name = "scenario.json")
        : scenario_(data / std::string(name)),
          session_((testing::write_text(scenario_, desktop.dump()), data.path()), {}, ZELVO_INVOKE_PATH,
                   {"--desktop", scenario_.string()}) {}

    // Wraps the request in the command envelope and waits for the reply. No id is sent, so the
    // answer holds just "ok" or "err" and can be compared whole, as the profile test does.
    json call(std::string_view command, const json& request = json::object()) {
        return json::parse(session_.ask(json{{"cmd", command}, {"args", {{"request", request}}}}.dump()));
    }
    // A refusal is recorded as a test failure but does not stop the test: the caller then gets a
    // null value, and reading a field of it with at() throws. Commands that answer null on success
    // return the same value, so the recorded failure is what tells the two apart.
    json ok(std::string_view command, const json& request = json::object()) {
        const json answer = call(command, request);
        EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
        return answer.value("ok", json());
    }
    // The mirror of ok(): an unexpected success is recorded as a failure and gives an empty
    // string.
    std::string err(std::string_view command, const json& request = json::object()) {
        const json answer = call(command, request);
        EXPECT_TRUE(answer.contains("err")) << command << ": " << answer.dump();
        return answer.value("err", std::string());
    }

    // Inspects and keeps each window's token by title.
    std::uint64_t inspect() {
        // Each inspection replaces the token map, so a test that needs a token from an earlier one
        // must copy it out before calling this again. Of two windows with one title, the later
        // would overwrite the earlier.
        const json view = ok("zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
        tokens.clear();
        for (const json& window : view.at("windows")) tokens[window.at("title")] = window.at("token");
        return view.at("revision");
    }

    testing::InvokeSession& session() { return session_; }
    // Looking up an unknown title with [] adds an empty token instead of failing, so a misspelt
    // title shows up as a refusal from the command.
    std::map<std::string, std::string> tokens;

private:
    // Must stay declared above session_: members are initialised in declaration order, and the
    // session's initialiser writes to this path and passes it on.
    std::filesystem::path scenario_;
    testing::InvokeSession session_;
};

// The plan revision is fixed at 1, which the commands accept for a freshly made plan; the refusal
// test overwrites it with 2 to get a mismatch.
json apply_request(std::uint64_t plan, std::uint64_t revision, bool remember = false) {
    return {{"planId", plan}, {"planRevision", 1}, {"inspectionRevision", revision}, {"rememberPrevious", remember}};
}

// Keeps the order of the lines, so a comparison checks both how many steps ran and how each one
// ended.
std::vector<std::string> outcome_kinds(const json& application) {
    std::vector<std::string> kinds;
    for (const json& line : application.at("lines")) kinds.push_back(line.at("outcome").at("kind"));
    return kinds;
}

json rect(int left, int top, int width, int height) {
    return {{"left", left}, {"top", top}, {"width", width}, {"height", height}};
}

// Follows one layout through its whole life: no return is possible at first, a zone plan is
// applied with remembering on, and a second plan then brings the windows back. The steps depend on
// each other, since the return plan exists only because the application before it was asked to
// remember.
TEST(DesktopLayoutCommands, ZonesAppliedWithTheLayoutRememberedAndThenReturnedTo) {
    testing::TempDir data;
    Desktop desktop(data, scenario(three_windows()));
    std::uint64_t revision = desktop.inspect();
    EXPECT_EQ(revision, 1U);
    EXPECT_EQ(desktop.err("zelvo_desktop_plan_return", {{"revision", revision}}), no_previous_layout);

    const json plan =
        desktop.ok("zelvo_desktop_plan_zone", {{"revision", revision},
                                               {"layoutId", "halves"},
                                               {"assignments",
                                                {{{"windowToken", desktop.tokens["notes"]}, {"cellId", 1}},
                                                 {{"windowToken", desktop.tokens["mail"]}, {"cellId", 2}}}}});
    // The refused return plan above used up no number, so the first plan that is really made gets
    // id 1 and the return plan further down gets 2.
    EXPECT_EQ(plan.at("planId"), 1);
    EXPECT_EQ(plan.at("title"), "Arrumar em «Duas metades»");
    EXPECT_EQ(plan.at("needsResolution"), false);
    ASSERT_EQ(plan.at("steps").size(), 2U);
    // Half of the 1920 pixel width is 960, and the height is 1080 less the 40 of the taskbar. The
    // window's own 960 × 540 at 100, 50 plays no part.
    EXPECT_EQ(plan.at("steps")[0].at("target"), rect(0, 0, 960, 1040));

    // The true here is what stores the positions the windows had before the move; the later return
    // plan is built from them.
    const json applied = desktop.ok("zelvo_desktop_apply_layout", apply_request(1, revision, true));
    EXPECT_EQ(outcome_kinds(applied), (std::vector<std::string>{"applied", "applied"}));
    EXPECT_EQ(applied.at("cancelled"), false);
    EXPECT_EQ(applied.at("atomicBatch"), false);
    // An applied plan is used up, so its id is now as unknown as one that never existed.
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", apply_request(1, revision)), window_gone);

    // The windows have moved since the first inspection, so the return plan is made against a new
    // one with its own revision.
    revision = desktop.inspect();
    const json back = desktop.ok("zelvo_desktop_plan_return", {{"revision", revision}});
    EXPECT_EQ(back.at("planId"), 2);
    EXPECT_EQ(back.at("title"), "Voltar à disposição anterior");
    ASSERT_EQ(back.at("steps").size(), 2U);
    // The round trip is not exact to the pixel: notes started at 100, 50 with 960 × 540 and comes
    // back at 99, 49 with 960 × 539. An expectation of the original rectangle would fail.
    EXPECT_EQ(back.at("steps")[0].at("target"), rect(99, 49, 960, 539));
    EXPECT_EQ(outcome_kinds(desktop.ok("zelvo_desktop_apply_layout", apply_request(2, revision))),
              (std::vector<std::string>{"applied", "applied"}));

    // Calls the command directly because the rectangles are needed here, which Desktop::inspect()
    // drops. It shows that the window really stands where the plan said.
    const json after = desktop.ok("zelvo_desktop_inspect", {{"trigger", "explicitAction"}});
    EXPECT_EQ(after.at("windows")[0].at("rect"), rect(99, 49, 960, 539));
    EXPECT_EQ(desktop.session().finish(), 0);
}

TEST(DesktopLayoutCommands, RefusalsOfPlansAndApplications) {
    testing::TempDir data;
    Desktop desktop(data, scenario(three_windows()));
    // Inspects twice on purpose: the first gives a token that the second makes stale, and the
    // second gives the revision the rest of the test works with.
    desktop.inspect();
    const std::string earlier = desktop.tokens["notes"];
    std::uint64_t revision = desktop.inspect();

    // A token of the earlier inspection no longer resolves, even within its 30 minutes.
    const std::string stale_token = desktop.err(
        "zelvo_desktop_plan_align", {{"revision", revision}, {"windowTokens", {earlier}}, {"alignment", "left"}});
    // The wording for a stale token is left open; the test asks just that there is a message and
    // that it differs from the one for a window or plan that is gone.
    EXPECT_FALSE(stale_token.empty());
    EXPECT_NE(stale_token, window_gone);
    // An unknown layout is refused before any token is looked at.
    EXPECT_EQ(desktop.err("zelvo_desktop_plan_zone", {{"revision", revision},
                                                      {"layoutId", "nope"},
                                                      {"assignments", {{{"windowToken", earlier}, {"cellId", 1}}}}}),
              "Esta operação não é suportada nesta sessão: essa disposição não existe");
    // Inspections count up by one, so revision - 1 is the earlier inspection, and a plan asked for
    // against it is turned down.
    EXPECT_EQ(desktop.err("zelvo_desktop_plan_rescue", {{"revision", revision - 1}}), list_changed);
    // Thirty-three copies of one valid token: the limit of 32 counts the entries of the request,
    // not the different windows behind them.
    const std::vector<std::string> thirty_three(33, desktop.tokens["notes"]);
    EXPECT_EQ(desktop.err("zelvo_desktop_plan_distribute",
                          {{"revision", revision}, {"windowTokens", thirty_three}, {"axis", "horizontal"}}),
              "O Zelvo trata no máximo 32 itens de cada vez.");

    const json plan =
        desktop.ok("zelvo_desktop_plan_align", {{"revision", revision},
                                                {"windowTokens", {desktop.tokens["notes"], desktop.tokens["mail"]}},
                                                {"alignment", "top"}});
    EXPECT_EQ(plan.at("title"), "Alinhar janelas");
    // The rescue's plan is named as the page and its shortcut name it.
    EXPECT_EQ(desktop.ok("zelvo_desktop_plan_rescue", {{"revision", revision}}).at("title"),
              "Trazer janelas fora do ecrã");
    // This is the alignment plan, although a rescue plan was made after it. The list_changed
    // answers below, in place of window_gone, show that a newer plan does not push out an older
    // one.
    const std::uint64_t plan_id = plan.at("planId");
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", apply_request(999, revision)), window_gone);
    json other_revision = apply_request(plan_id, revision);
    // The id and the inspection match, so the plan revision alone causes the refusal.
    other_revision["planRevision"] = 2;
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", other_revision), list_changed);

    // A newer inspection: the plan of the older one can no longer be applied.
    const std::uint64_t newer = desktop.inspect();
    // Neither revision helps: the plan's own is no longer the current one, and the current one is
    // not the plan's. Both calls are needed, as a check of just one of the two conditions would
    // let the other request through.
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", apply_request(plan_id, revision)), list_changed);
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", apply_request(plan_id, newer)), list_changed);

    // The plan survived all the refused applications, so it can still be discarded, once. After
    // that, discarding and cancelling both answer as for an unknown plan.
    EXPECT_EQ(desktop.ok("zelvo_desktop_discard_layout", {{"planId", plan_id}}), json());
    EXPECT_EQ(desktop.err("zelvo_desktop_discard_layout", {{"planId", plan_id}}), window_gone);
    EXPECT_EQ(desktop.err("zelvo_desktop_cancel_layout", {{"planId", plan_id}}), window_gone);
    EXPECT_EQ(desktop.session().finish(), 0);
}

TEST(DesktopLayoutCommands, ACancelReachesAnApplicationWhileItsWindowsMove) {
    testing::TempDir data;
    // With 300 ms for a move, three moves take about 900 ms, which leaves time for the cancel to
    // arrive during the application. Without the delay the plan could be finished before the
    // cancel is read.
    Desktop desktop(data, scenario(three_windows(), 300));
    const std::uint64_t revision = desktop.inspect();
    const json plan =
        desktop.ok("zelvo_desktop_plan_zone", {{"revision", revision},
                                               {"layoutId", "thirds"},
                                               {"assignments",
                                                {{{"windowToken", desktop.tokens["notes"]}, {"cellId", 1}},
                                                 {{"windowToken", desktop.tokens["mail"]}, {"cellId", 2}},
                                                 {{"windowToken", desktop.tokens["web"]}, {"cellId", 3}}}}});
    const std::uint64_t plan_id = plan.at("planId");
    // Uses send() and not call(), because call() waits for the answer and the cancel would then go
    // out after the application had ended. The ids let the two replies be told apart.
    desktop.session().send(json{
        {"id", 1}, {"cmd", "zelvo_desktop_apply_layout"}, {"args", {{"request", apply_request(plan_id, revision)}}}}
                               .dump());
    desktop.session().send(
        json{{"id", 2}, {"cmd", "zelvo_desktop_cancel_layout"}, {"args", {{"request", {{"planId", plan_id}}}}}}.dump());
    // The replies may come in either order, as the cancel can be answered while windows still
    // move, so they are filed by id before anything is checked.
    std::map<int, json> answers;
    for (int n = 0; n < 2; ++n) {
        const json answer = json::parse(desktop.session().next_reply());
        answers[answer.at("id").get<int>()] = answer;
    }
    EXPECT_EQ(answers[2], json::parse(R"({"id":2,"ok":null})"));
    // A cancelled application is still answered with "ok": it reports what was done and sets a
    // flag, and is not turned into an error.
    const json& applied = answers[1].at("ok");
    EXPECT_EQ(applied.at("cancelled"), true);
    // The cancel lands before the last of three 300 ms moves; every step after it is skipped.
    const json& last = applied.at("lines").back();
    EXPECT_EQ(last.at("outcome"), json({{"kind", "unsupported"}, {"reason", stopped}}));
    EXPECT_EQ(last.at("label"), "web");
    // Cancelling uses the plan up as well; the skipped windows cannot be moved by applying it
    // again.
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", apply_request(plan_id, revision)), window_gone);
    EXPECT_EQ(desktop.session().finish(), 0);
}

TEST(DesktopProfileCommands, AtMost32ProfilesAndAReplacedOneKeepsItsPlace) {
    testing::TempDir data;
    Desktop desktop(data, scenario(three_windows()));
    const std::uint64_t revision = desktop.inspect();
    // Returns the raw answer, so the same helper serves saves that succeed and the one that must
    // be refused. All profiles hold the same two windows, and most share the name "P": the id is
    // what tells them apart.
    auto save = [&](const std::string& id, const std::string& name) {
        return desktop.call("zelvo_desktop_save_profile",
                            {{"revision", revision},
                             {"profileId", id},
                             {"name", name},
                             {"windowTokens", {desktop.tokens["notes"], desktop.tokens["mail"]}}});
    };
    for (int n = 1; n <= 32; ++n) ASSERT_TRUE(save("p" + std::to_string(n), "P").contains("ok")) << n;
    // A new id is turned away once 32 profiles are stored, while the next call reuses the id p5
    // and is accepted, because replacing adds none to the count.
    EXPECT_EQ(save("p33", "P"), json({{"err", "O Zelvo trata no máximo 32 itens de cada vez."}}));
    EXPECT_EQ(save("p5", "Renamed"),
              json({{"ok", {{"id", "p5"}, {"name", "Renamed"}, {"entryCount", 2}, {"monitors", {"DISPLAY1"}}}}}));
    const json listed = desktop.ok("zelvo_desktop_list_profiles");
    ASSERT_EQ(listed.size(), 32U);
    // Profiles p1 to p32 were saved in order, so index 4 is p5. Had the replacement been removed
    // and appended, it would be at index 31.
    EXPECT_EQ(listed[4].at("name"), "Renamed");
    EXPECT_EQ(desktop.ok("zelvo_desktop_remove_profile", {{"profileId", "p1"}}), json());
    // Compares the two refusals with each other and leaves the text open: removing and planning a
    // profile that no longer exists must give the same message.
    EXPECT_EQ(desktop.err("zelvo_desktop_remove_profile", {{"profileId", "p1"}}),
              desktop.err("zelvo_desktop_plan_profile", {{"revision", revision}, {"profileId", "p1"}}));
    EXPECT_EQ(desktop.ok("zelvo_desktop_list_profiles").size(), 31U);
    EXPECT_EQ(desktop.session().finish(), 0);
}

TEST(DesktopProfileCommands, AnAmbiguousEntryBlocksTheApplicationUntilTheUserChooses) {
    testing::TempDir data;
    {
        // The first program saves the profile and ends inside this block, before the second one
        // starts on the same data folder. What the second finds can thus only have come from disk.
        Desktop saving(data, scenario(json::array({app_window(100, "notes.exe", "draft", rect(100, 50, 960, 540))})),
                       "saving.json");
        const std::uint64_t revision = saving.inspect();
        saving.ok("zelvo_desktop_save_profile", {{"revision", revision},
                                                 {"profileId", "work"},
                                                 {"name", "Trabalho"},
                                                 {"windowTokens", {saving.tokens["draft"]}}});
        EXPECT_EQ(saving.session().finish(), 0);
    }
    // Later the saved window is gone and two others of the same program are open, neither
    // with its title or its instance number.
    Desktop desktop(data,
                    scenario(json::array({app_window(200, "Notes.exe", "hidden", rect(0, 0, 10, 10), "Main", false),
                                          app_window(201, "notes.exe", "a", rect(0, 0, 500, 500)),
                                          app_window(202, "notes.exe", "b", rect(600, 0, 500, 500))})));
    // Three windows are open now, but the hidden one, 200, is not offered as a candidate, which
    // leaves "a" and "b".
    const std::uint64_t revision = desktop.inspect();
    const json ambiguous = desktop.ok("zelvo_desktop_plan_profile", {{"revision", revision}, {"profileId", "work"}});
    EXPECT_EQ(ambiguous.at("title"), "Aplicar «Trabalho»");
    EXPECT_EQ(ambiguous.at("needsResolution"), true);
    ASSERT_EQ(ambiguous.at("ambiguities").size(), 1U);
    const json& candidates = ambiguous.at("ambiguities")[0].at("candidates");
    ASSERT_EQ(candidates.size(), 2U);
    EXPECT_EQ(candidates[1].at("title"), "b");
    // The plan has an id and can be looked at, yet applying it is refused for as long as an entry
    // has no window chosen.
    EXPECT_EQ(desktop.err("zelvo_desktop_apply_layout", apply_request(ambiguous.at("planId"), revision)),
              "Esta operação não é suportada nesta sessão: há janelas por escolher neste plano");

    // The choice is not an edit of the first plan: the profile is planned again with the entry
    // number and the chosen window's token, which gives a complete plan with its own id to apply.
    const json chosen = desktop.ok("zelvo_desktop_plan_profile",
                                   {{"revision", revision},
                                    {"profileId", "work"},
                                    {"resolutions", {{{"entryId", 1}, {"windowToken", candidates[1].at("token")}}}}});
    EXPECT_EQ(chosen.at("needsResolution"), false);
    ASSERT_EQ(chosen.at("steps").size(), 1U);
    EXPECT_EQ(chosen.at("steps")[0].at("label"), "b");
    // Position and size come from the saved window, not from "b", which stands at 600, 0 with 500
    // × 500. The saved 100, 50, 960 × 540 comes back one pixel off in left, top and height, as in
    // the return plan.
    EXPECT_EQ(chosen.at("steps")[0].at("target"), rect(99, 49, 960, 539));
    EXPECT_EQ(outcome_kinds(desktop.ok("zelvo_desktop_apply_layout", apply_request(chosen.at("planId"), revision))),
              std::vector<std::string>{"applied"});
    EXPECT_EQ(desktop.session().finish(), 0);
}

TEST(DesktopPresentationCommands, AWindowKeptVisibleIsPutBackWhenThePresentationStops) {
    testing::TempDir data;
    Desktop desktop(data, scenario(three_windows()));
    desktop.inspect();
    // The same request is sent before and after the start, so the running presentation is the one
    // difference between the refusal and the success.
    const json keep = {{"tool", "keep_window_visible"}, {"windowToken", desktop.tokens["mail"]}};
    EXPECT_EQ(desktop.err("zelvo_desktop_presentation_tool", keep),
              "Esta operação não é suportada nesta sessão: não há nenhuma apresentação a decorrer");
    const json started = desktop.ok("zelvo_desktop_start_presentation");
    EXPECT_EQ(started.at("sessionId"), 1);
    EXPECT_EQ(started.at("toolsAvailable"), json({"keep_window_visible"}));
    EXPECT_EQ(started.at("toolsUnavailable").size(), 2U);
    EXPECT_EQ(desktop.ok("zelvo_desktop_presentation_tool", keep).at("keepingWindow"), true);
    // A tool that is not available is refused with its own explanation even while a presentation
    // runs, so this message differs from the one for no presentation.
    EXPECT_EQ(desktop.err("zelvo_desktop_presentation_tool", {{"tool", "magnify_region"}}),
              "Esta operação não é suportada nesta sessão: A ampliação precisa de captura do ecrã e de uma janela "
              "sobreposta que esta versão do Zelvo ainda não tem. Não é oferecida em vez de fingir que amplia.");
    // Released windows are named by handle and not by token: 101 is the mail window of
    // three_windows(). The empty stillHeld list shows that nothing was left pinned.
    EXPECT_EQ(desktop.ok("zelvo_desktop_stop_presentation"),
              json({{"releasedWindows", {101}}, {"stillHeld", json::array()}, {"captureStopped", true}}));
    EXPECT_EQ(desktop.session().finish(), 0);
}

}  // namespace
}  // namespace zelvo::desktop
