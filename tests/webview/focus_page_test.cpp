// The focus page in zelvo's own window, as a new user works in a prepared session: opening the
// tab starts nothing; a preparation is made with two micro-tasks and a material file chosen
// through the dialog; a countdown session starts from it and is seen counting down, a task is
// ticked, the session is paused and resumed and then finished, and the history lists it with
// its totals. The running session is photographed and checked by axe-core, and the page reads
// in one language in Portuguese and then in English. An interval session of two short work
// periods is followed to its end and counts only them as worked.
#include <string>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string page_helpers = tab_helpers("com.zelvo.focus", "[data-focus=\"busy\"]") + R"(
    const timer = () => q('[data-focus="timer"]');
    const clock = () => q('[data-focus="clock"]')?.textContent ?? null;
    const totals = () => q('[data-focus="totals"]')?.dataset ?? {};
)";

// Opening the tab reads what is there and leaves it so for a while: no session, no history.
constexpr std::string_view open_page = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.focus"]'))).click();
    await waitFor(() => q('[data-focus="no-session"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return { noSession: q('[data-focus="no-session"]') !== null, live: q('[data-focus="live"]') !== null,
             sessions: totals().sessions, preparations: all('[data-focus-preparation]').length };)";

constexpr std::string_view prepare = R"(
    await press('[data-focus="new-preparation"]');
    enter(await waitFor(() => q('[data-focus="goal-field"]')), 'Escrever o relatório');
    enter(q('[data-focus="planned-field"]'), 25);
    for (const task of ['Ler as notas', 'Escrever a conclusão']) {
      enter(q('[data-focus="new-task"]'), task);
      (await waitFor(() => q('[data-focus="add-task"]:not([disabled])'))).click();
      await waitFor(() => q('[data-focus="new-task"]').value === '');
    }
    q('.focus-editor .chooser button').click();
    const chosen = await waitFor(() => (q('.focus-editor .chooser-state')?.textContent.includes('notas.txt') ? q('.focus-editor .chooser-state') : null)
      || q('.focus-editor [role="alert"]'));
    if (chosen.getAttribute('role') === 'alert') throw new Error(chosen.textContent);
    await press('[data-focus="save-preparation"]');
    const saved = await waitFor(() => q('[data-focus-preparation="Escrever o relatório"]'));
    return { tasks: [...saved.querySelectorAll('.focus-task-list li')].map((task) => task.textContent),
             materials: [...saved.querySelectorAll('[data-focus-material]')].map((material) => [material.dataset.focusMaterial, material.dataset.status]),
             editorClosed: q('[data-focus="editor"]') === null };)";

// The countdown starts from the preparation (its planned 25 minutes) and is observed counting down.
constexpr std::string_view start_countdown = R"(
    const option = [...q('[data-focus="start-from"]').options].find((each) => each.textContent === 'Escrever o relatório');
    choose('[data-tab-panel="com.zelvo.focus"] [data-focus="start-from"]', option.value);
    q('[data-focus-mode="countdown"]').click();
    await waitFor(() => q('[data-focus="mode-countdown"]')?.value === '25');
    await press('[data-focus="start"]');
    await waitFor(() => q('[data-focus="live"]'));
    const first = clock();
    await waitFor(() => clock() !== first && clock() !== '25:00');
    return { first, later: clock(), goal: q('[data-focus="goal"]').textContent, state: timer().dataset.state,
             tasks: all('[data-focus-task]').map((task) => task.textContent), materials: all('.focus-live [data-focus-material]').length };)";

constexpr std::string_view tick_task = R"(
    (await waitFor(() => q('[data-focus-task="1"] input:not([disabled])'))).click();
    await waitFor(() => q('[data-focus-task="1"][data-done="yes"]') || failure());
    await idle();
    if (failure()) throw new Error(failure().textContent);
    // The clock goes on after the tick: the page still observes the session.
    const before = clock();
    await waitFor(() => clock() !== before);
    return { legend: q('.focus-tasks legend').textContent, second: q('[data-focus-task="2"]').dataset.done };)";

constexpr std::string_view pause_and_resume = R"(
    await press('[data-focus="pause"]');
    await waitFor(() => timer().dataset.state === 'paused');
    const paused = clock();
    await new Promise((resolve) => setTimeout(resolve, 2200));
    const stillPaused = clock();
    const pausedLabel = q('[data-focus="state-label"]').textContent;
    await press('[data-focus="resume"]');
    await waitFor(() => timer().dataset.state === 'running');
    return { paused, stillPaused, pausedLabel, runningLabel: q('[data-focus="state-label"]').textContent };)";

constexpr std::string_view finish = R"(
    await press('[data-focus="finish"]');
    await waitFor(() => q('[data-focus="finished"]'));
    await waitFor(() => totals().sessions === '1');
    const row = q('.focus-history tbody tr');
    return { finished: q('[data-focus="finished"]').textContent, live: q('[data-focus="live"]') !== null,
             sessions: totals().sessions, worked: Number(totals().worked), tasksDone: totals().tasksDone, tasksTotal: totals().tasksTotal,
             row: row.textContent, rows: all('.focus-history tbody tr').length };)";

// An interval plan of two work periods of 3 s with breaks of 12 s, started through the page's
// bridge (the page's own fields take whole minutes) before the page is opened, and run through
// to its end: the worked time the page shows holds still through the first break, which says it
// does not count, and the session's and the history's worked time is the two work periods alone.
constexpr std::string_view interval_of_two_periods =
    R"({ request: { goal: 'Duas voltas', mode: { kind: 'interval', workMs: 3000, breakMs: 12000, cycles: 2 } } })";

constexpr std::string_view follow_two_periods = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.focus"]'))).click();
    await waitFor(() => q('[data-focus="live"]'));
    await waitFor(() => timer()?.dataset.phase === 'break' && timer().dataset.state === 'running');
    const explanation = q('[data-focus="explanation"]').textContent;
    const duringBreak = new Set();
    await waitFor(() => {
      if (timer().dataset.phase !== 'break') return true;
      duringBreak.add(q('[data-focus="worked"]').textContent);
      return false;
    });
    const secondPhase = [timer().dataset.phase, q('[data-focus="phase"]').textContent];
    await waitFor(() => timer().dataset.state === 'finished', 40000);
    await press('[data-focus="finish"]');
    await waitFor(() => q('[data-focus="finished"]') && totals().sessions === '1');
    const row = q('.focus-history tbody tr');
    return { explanation, duringBreak: [...duringBreak], secondPhase, finished: q('[data-focus="finished"]').textContent,
             worked: Number(totals().worked), row: row.textContent };)";

// The texts the focus app and the shell give the page, and what the person wrote, left out
// of the language check.
constexpr std::string_view focus_theirs =
    ".page-header-titles, .module-note, .toast-text, .error-text, [data-focus=\"explanation\"], "
    "[data-focus=\"state-label\"], [data-focus=\"ownership\"], [data-focus=\"completion\"], "
    "[data-focus=\"history-completion\"], .focus-policy-notices, [data-focus-alert] span:first-child, "
    "[data-focus=\"goal\"], [data-focus-preparation] strong, .focus-task-list, [data-focus-task], "
    "[data-focus-material], .chooser-state, select, tbody td:first-child, [data-focus=\"finished\"]";

class ZelvoFocusPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        write_text(material, "as notas da reunião\n");
        // The file dialog answers the one material.
        start_answering({material});
    }

    const TempDir files;
    const fs::path material = files / "notas.txt";
};

TEST_F(ZelvoFocusPage, PreparesRunsAndFinishesACountdownSessionThatTheHistoryTotals) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-focus-failure.png");
    };

    const Json opened = step(open_page);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_TRUE(opened["noSession"]);
    EXPECT_FALSE(opened["live"]);
    EXPECT_EQ(opened["sessions"], "0");
    EXPECT_EQ(opened["preparations"], 0);

    const Json prepared = step(prepare);
    ASSERT_FALSE(prepared.contains("error")) << prepared.dump(2);
    EXPECT_EQ(prepared["tasks"], (Json{"Ler as notas", "Escrever a conclusão"}));
    EXPECT_EQ(prepared["materials"], Json::array({Json::array({"notas.txt", "available"})}));
    EXPECT_TRUE(prepared["editorClosed"]);

    const Json started = step(start_countdown);
    ASSERT_FALSE(started.contains("error")) << started.dump(2);
    EXPECT_EQ(started["goal"], "Escrever o relatório");
    EXPECT_EQ(started["state"], "running");
    EXPECT_EQ(started["tasks"], (Json{"Ler as notas", "Escrever a conclusão"}));
    EXPECT_EQ(started["materials"], 1);
    // Counting down from 25 minutes: the page's face moved on under a minute.
    EXPECT_EQ(started["later"].get<std::string>().substr(0, 3), "24:") << started.dump(2);

    const Json ticked = step(tick_task);
    ASSERT_FALSE(ticked.contains("error")) << ticked.dump(2);
    EXPECT_NE(ticked["legend"].get<std::string>().find("1 de 2"), std::string::npos) << ticked.dump(2);
    EXPECT_EQ(ticked["second"], "no");
    run->photograph("zelvo-focus-session.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    // A paused countdown stands still.
    const Json paused = step(pause_and_resume);
    ASSERT_FALSE(paused.contains("error")) << paused.dump(2);
    EXPECT_EQ(paused["paused"], paused["stillPaused"]);
    EXPECT_EQ(paused["pausedLabel"], "Em pausa");
    EXPECT_EQ(paused["runningLabel"], "A decorrer");

    const Json finished = step(finish);
    ASSERT_FALSE(finished.contains("error")) << finished.dump(2);
    EXPECT_FALSE(finished["live"]);
    EXPECT_EQ(finished["sessions"], "1");
    EXPECT_EQ(finished["tasksDone"], "1");
    EXPECT_EQ(finished["tasksTotal"], "2");
    EXPECT_GT(finished["worked"].get<long>(), 1000);
    EXPECT_LT(finished["worked"].get<long>(), 120'000);
    EXPECT_EQ(finished["rows"], 1);
    EXPECT_NE(finished["row"].get<std::string>().find("Escrever o relatório"), std::string::npos) << finished.dump(2);
    EXPECT_NE(finished["row"].get<std::string>().find("1/2"), std::string::npos) << finished.dump(2);

    // Our texts read in one language, in Portuguese and then in English.
    const std::string to_english = english_on_tab("com.zelvo.focus") + R"(
    await waitFor(() => q('[data-focus="new-preparation"]')?.textContent === 'New preparation');
    await idle();
    return {};)";
    ASSERT_NO_FATAL_FAILURE(expect_one_language_each(step, focus_theirs, to_english, 30));

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

TEST_F(ZelvoFocusPage, CountsOnlyTheWorkPeriodsOfAnIntervalSessionAsWorked) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-focus-interval-failure.png");
    };

    const auto started = run->session.execute_async(page_call("zelvo_focus_start_session", interval_of_two_periods));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_EQ((*started)["ok"], true) << started->dump(2);

    const Json ran = step(follow_two_periods);
    ASSERT_FALSE(ran.contains("error")) << ran.dump(2);
    EXPECT_EQ(ran["explanation"], "A pausa não conta como tempo de trabalho.");
    EXPECT_EQ(ran["duringBreak"], Json{"Trabalhado até agora: 3 s"});
    EXPECT_EQ(ran["secondPhase"], (Json{"work", "Período de trabalho · ciclo 2 de 2"})) << ran.dump(2);
    EXPECT_EQ(ran["worked"], 6000);
    EXPECT_EQ(ran["finished"], "Sessão terminada: Duas voltas, 6 s de trabalho.");
    EXPECT_NE(ran["row"].get<std::string>().find("6 s"), std::string::npos) << ran.dump(2);
    run->photograph("zelvo-focus-interval-finished.png");

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
