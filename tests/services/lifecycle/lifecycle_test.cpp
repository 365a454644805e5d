// The hub's lifecycle: exit readiness, the close guard, background mode and the tray icon,
// and the ordered stop for exit with its waits on a manual clock.
#include "services/lifecycle/lifecycle.hpp"

#include <array>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "hub/module.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "services/active_work/active_work.hpp"
#include "shell/scripted_host.hpp"
#include "support/exit_fakes.hpp"
#include "support/no_events.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using json::Value;
using testing::logged_step;
using testing::ScriptedHost;

// The ledger's poisoned-lock text, which the lifecycle passes on untranslated.
constexpr std::string_view ledger_text = "the active-work ledger is unavailable because its state lock was poisoned";

// Opens a LongJob entry and hands its guard to the caller, who must keep it in a variable: the
// entry counts as open until the guard is finished or destroyed. The fixed kind is why the texts
// expected from tests using this helper say "long_job".
active_work::ActiveWorkGuard begin(active_work::ActiveWorkLedger& ledger, active_work::ActiveWorkModule module) {
    auto guard = ledger.begin(module, active_work::ActiveWorkKind::LongJob);
    EXPECT_TRUE(guard.has_value());
    return std::move(*guard);
}

// Walks one ledger through empty, one entry, finished and unreadable, checking both the struct and
// its JSON, since the key names and their order are part of what is compared.
TEST(ExitReadiness, ComesFromTheLedgerSnapshot) {
    auto ledger = active_work::ActiveWorkLedger::create();
    EXPECT_THAT(lifecycle::read_exit_readiness(*ledger), testing::HoldsValue(lifecycle::ExitReadiness{0, 0, false}));
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoCam);
    // Beginning one piece of work moves the revision from 0 to 1 and the count from 0 to 1, and
    // any open work makes a decision necessary.
    const lifecycle::ExitReadiness one{1, 1, true, {{"com.zelvo.cam", "long_job"}}};
    EXPECT_THAT(lifecycle::read_exit_readiness(*ledger), testing::HoldsValue(one));
    EXPECT_EQ(
        json::to_value(one).dump(),
        R"({"revision":1,"activeWorkCount":1,"needsDecision":true,"work":[{"module":"com.zelvo.cam","kind":"long_job"}]})");
    // With no open work left, the revision is still the ledger's.
    EXPECT_FALSE(std::move(work).finish());
    // Finishing is a change of its own: begin gave revision 1, finish gives 2, while the count
    // falls back to 0. The revision therefore can't stand in for the count.
    EXPECT_THAT(lifecycle::read_exit_readiness(*ledger), testing::HoldsValue(lifecycle::ExitReadiness{2, 0, false}));
    // An empty work list is still written as "work":[] and not dropped, so a reader of the JSON
    // can rely on the key.
    EXPECT_EQ(json::to_value(lifecycle::ExitReadiness{2, 0, false}).dump(),
              R"({"revision":2,"activeWorkCount":0,"needsDecision":false,"work":[]})");
    // Poisoning comes last because later reads of this ledger fail. The readiness is then an error
    // and not an empty result, which could be mistaken for "nothing is running".
    ledger->poison_for_test();
    EXPECT_THAT(lifecycle::read_exit_readiness(*ledger), testing::HoldsError(std::string(ledger_text)));
}

// The entries are begun as backup, audio, camera but expected as camera, audio, backup, so a
// readiness that listed them in order of starting would fail here.
TEST(ExitReadiness, NamesEachPieceOfWorkByItsModuleAndKindInLedgerOrder) {
    auto ledger = active_work::ActiveWorkLedger::create();
    auto copy = begin(*ledger, active_work::ActiveWorkModule::ZelvoBackup);
    auto recording = ledger->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::Recording);
    auto camera = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::VirtualCamera);
    // The guards stay wrapped in their results until the end of the test, which keeps all three
    // entries open while the snapshot is read.
    ASSERT_TRUE(recording && camera);
    const auto readiness = lifecycle::read_exit_readiness(*ledger);
    ASSERT_TRUE(readiness);
    EXPECT_EQ(readiness->active_work_count, 3u);
    EXPECT_EQ(readiness->work, (std::vector<lifecycle::RunningWork>{{"com.zelvo.cam", "virtual_camera"},
                                                                    {"com.zelvo.audio", "recording"},
                                                                    {"com.zelvo.backup", "long_job"}}));
}

// Pins the spelling of names with several words: module ids join them with hyphens
// ("pc-diagnostics"), kinds with underscores ("audio_routing_monitor"). Cinderhoof has no Zelvo
// prefix in the enum, yet its id still starts with "com.zelvo.".
TEST(ExitReadiness, NamesModulesAndKindsOfSeveralWordsAsTheCatalogueAndTheInterfaceDo) {
    const std::vector<std::pair<active_work::ActiveWorkModule, active_work::ActiveWorkKind>> begun = {
        {active_work::ActiveWorkModule::ZelvoPcDiagnostics, active_work::ActiveWorkKind::AudioRoutingMonitor},
        {active_work::ActiveWorkModule::ZelvoEyeTracker, active_work::ActiveWorkKind::VirtualMicrophone},
        {active_work::ActiveWorkModule::Cinderhoof, active_work::ActiveWorkKind::LongJob},
    };
    auto ledger = active_work::ActiveWorkLedger::create();
    // Holds the guards beyond the loop. Without it each guard would be destroyed at the end of its
    // pass and the snapshot would find no work.
    std::vector<active_work::ActiveWorkGuard> open;
    for (const auto& [module, kind] : begun) {
        auto work = ledger->begin(module, kind);
        ASSERT_TRUE(work);
        open.push_back(std::move(*work));
    }
    const auto readiness = lifecycle::read_exit_readiness(*ledger);
    ASSERT_TRUE(readiness);
    // Only the names matter here, so the order is left open; the test before this one fixes it.
    EXPECT_THAT(readiness->work, ::testing::UnorderedElementsAre(
                                     lifecycle::RunningWork{"com.zelvo.pc-diagnostics", "audio_routing_monitor"},
                                     lifecycle::RunningWork{"com.zelvo.eye-tracker", "virtual_microphone"},
                                     lifecycle::RunningWork{"com.zelvo.cinderhoof", "long_job"}));
}

// ---- Close guard ----

// A module that hides a surface of its own while the user decides.
constinit const hub::ModuleDescriptor occluding_module{
    .name = "occluding",
    .exit = {.close_refused = {10, logged_step<"browser.occlude">}},
};
// The registry takes a roster of pointers, so the descriptor itself needs static storage that
// outlives each fixture.
constexpr std::array<const hub::ModuleDescriptor*, 1> occluding_roster = {&occluding_module};

// Runs the close guard against a scripted host and a real ledger. Members are built in the order
// they are declared, before the constructor body runs, so the app handle comes after the registry,
// runtime and host it is made from, and the body can already hand the ledger and the step log to
// the registry.
class CloseGuard : public ::testing::Test {
protected:
    CloseGuard() {
        states.manage(ledger);
        states.manage(browser_steps);
        testing::manage_roster(states, occluding_roster);
    }
    // Sends one window event through the guard and returns true when the window may close. Each
    // call gets a fresh control, so a refusal from an earlier call can't leak into the next.
    bool close(std::string window, hub::WindowEvent::Kind kind = hub::WindowEvent::Kind::CloseRequested) {
        hub::CloseControl control;
        lifecycle::guard_main_window_close(app, {kind, std::move(window)}, control);
        return !control.close_prevented();
    }

    std::shared_ptr<testing::ExitStepLog> browser_steps = std::make_shared<testing::ExitStepLog>();
    ScriptedHost host;
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    // The scripted host fills both of the last two places, so what the guard emits can be read
    // back from host.events.
    hub::AppHandle app{states, runtime, host, host};
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
};

// With nothing running the guard leaves no trace: the close goes through, no event is sent and no
// module is asked to hide anything.
TEST_F(CloseGuard, TheMainWindowClosesWithAnEmptyLedger) {
    EXPECT_TRUE(close("main"));
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(browser_steps->steps.empty());
}

// A refused close has three effects, all checked: the close is prevented, one event carries the
// readiness to the interface, and the modules' close_refused steps run.
TEST_F(CloseGuard, WorkKeepsTheMainWindowOpenAndAsksForADecision) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoVoice);
    EXPECT_FALSE(close("main"));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].first, "zelvo://exit-decision-required");
    EXPECT_EQ(
        host.events[0].second.dump(),
        R"({"revision":1,"activeWorkCount":1,"needsDecision":true,"work":[{"module":"com.zelvo.voice","kind":"long_job"}]})");
    // Comparing the whole list also proves that the step ran once and not twice.
    EXPECT_EQ(browser_steps->steps, std::vector<std::string>{"browser.occlude"});
}

// Work is open throughout, so a guarded close would be refused; a close that passes shows that the
// guard ignored the event. The label is compared exactly, so "Main" is not "main", and for the
// main window the other kinds of event pass as well.
TEST_F(CloseGuard, OnlyACloseRequestOfTheMainWindowIsGuarded) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoVoice);
    const struct {
        std::string window;
        hub::WindowEvent::Kind kind;
    } cases[] = {
        {"companion-overlay", hub::WindowEvent::Kind::CloseRequested},
        {"Main", hub::WindowEvent::Kind::CloseRequested},
        {"main", hub::WindowEvent::Kind::Destroyed},
        {"main", hub::WindowEvent::Kind::Focused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window + " " + std::to_string(static_cast<int>(c.kind)));
        EXPECT_TRUE(close(c.window, c.kind));
    }
    // The cases share one host, so this single check covers events from all four of them.
    EXPECT_TRUE(host.events.empty());
}

// A ledger that can't be read is treated like one with work: the close is refused. It is told
// apart by its own event name and by a payload that is plain text, since there is no readiness to
// send.
TEST_F(CloseGuard, AnUnreadableLedgerKeepsTheWindowOpenForSafety) {
    ledger->poison_for_test();
    EXPECT_FALSE(close("main"));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].first, "zelvo://exit-guard-failed");
    EXPECT_EQ(host.events[0].second,
              Value("O Zelvo não conseguiu confirmar se há trabalho ativo; a janela ficou aberta por segurança: " +
                    std::string(ledger_text)));
    // The modules' surfaces are hidden on this path too, just as when work is found.
    EXPECT_EQ(browser_steps->steps, std::vector<std::string>{"browser.occlude"});
}

// ---- Tray icon and background mode ----

TEST(BackgroundTrayIcon, IsCreatedHiddenWithTheWindowIcon) {
    ScriptedHost host;
    ASSERT_THAT(lifecycle::create_background_tray_icon(host), testing::HasValue());
    const auto& tray = host.trays.at("zelvo-background");
    // The escaped bytes are the UTF-8 form of an em dash. The space after them matters: a hex
    // escape runs on for as long as hex digits follow.
    EXPECT_EQ(tray.spec.tooltip, "Zelvo \xE2\x80\x94 trabalho em segundo plano");
    EXPECT_EQ(tray.spec.image.rgba, host.icon->rgba);
    // The icon is created ahead of need and starts hidden; entering background mode is what shows
    // it.
    EXPECT_FALSE(tray.spec.visible);
}

// Without an icon image the creation fails as a whole: an error is returned and no tray entry is
// left behind.
TEST(BackgroundTrayIcon, NeedsTheDefaultWindowIcon) {
    ScriptedHost host;
    host.icon.reset();
    const auto created = lifecycle::create_background_tray_icon(host);
    ASSERT_FALSE(created.has_value());
    EXPECT_NE(created.error().find("default Zelvo window icon"), std::string::npos);
    EXPECT_TRUE(host.trays.empty());
}

TEST(BackgroundTrayIcon, ALeftClickBringsTheMainWindowBackAndHidesTheIcon) {
    ScriptedHost host;
    ASSERT_THAT(lifecycle::create_background_tray_icon(host), testing::HasValue());
    host.windows["main"] = {false, true, false};
    // Shows the icon first, as background mode would, so that hiding it on the click is a real
    // change.
    ASSERT_THAT(host.set_tray_icon_visible("zelvo-background", true), testing::HasValue());
    // Creating and showing the icon may have logged calls of their own; clearing them leaves only
    // what the click does.
    host.calls.clear();

    host.trays.at("zelvo-background").on_left_click();
    // The order is part of the contract: the window is shown, restored and focused before the icon
    // goes, so the user is never left without both.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"set_window_visible main", "unminimize_window main",
                                                    "focus_window main", "set_tray_icon_visible false"}));
    EXPECT_FALSE(host.trays.at("zelvo-background").spec.visible);

    // Without the window the icon stays.
    host.windows.clear();
    // The first click hid the icon, so it has to be shown again before the second click can prove
    // that it stays. Hiding it with no window to return to would leave no way back.
    ASSERT_THAT(host.set_tray_icon_visible("zelvo-background", true), testing::HasValue());
    host.trays.at("zelvo-background").on_left_click();
    EXPECT_TRUE(host.trays.at("zelvo-background").spec.visible);
}

// Starts from a created, hidden icon and the visible main window that the scripted host has by
// default, with an empty ledger. Tests that need work open it themselves.
class BackgroundMode : public ::testing::Test {
protected:
    BackgroundMode() { EXPECT_THAT(lifecycle::create_background_tray_icon(host), testing::HasValue()); }
    ScriptedHost host;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
};

TEST_F(BackgroundMode, WithWorkShowsTheIconAndHidesTheWindow) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoAudio);
    const ShellActionResult done{
        true, "O Zelvo continua activo em segundo plano. Carrega no ícone Zelvo junto ao relógio para voltar."};
    // The host goes in as a pointer because having none is a case of its own, tested further down.
    EXPECT_THAT(lifecycle::continue_in_background(&host, *ledger), testing::HoldsValue(done));
    EXPECT_TRUE(host.trays.at("zelvo-background").spec.visible);
    EXPECT_FALSE(host.windows.at("main").visible);
}

// Having nothing to keep running is an answer and not a failure: the result holds a value with
// false and a message, and neither the icon nor the window changes.
TEST_F(BackgroundMode, WithoutWorkNothingChanges) {
    EXPECT_THAT(lifecycle::continue_in_background(&host, *ledger),
                testing::HoldsValue(ShellActionResult{false, "Não há trabalho ativo para manter em segundo plano."}));
    EXPECT_FALSE(host.trays.at("zelvo-background").spec.visible);
    EXPECT_TRUE(host.windows.at("main").visible);
}

// Work is open in each case, so the refusal comes from the broken host and not from an empty
// ledger. The icon must be shown before the window is hidden; whichever step fails, the window
// ends up visible and the icon hidden.
TEST_F(BackgroundMode, RefusesWhatItCannotDo) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoAudio);
    const struct {
        std::string name;
        std::function<void(ScriptedHost&)> break_host;
        std::string error;
        bool tray_visible_after;
    } cases[] = {
        {"no tray icon", [](ScriptedHost& h) { h.trays.clear(); },
         "O ícone de segundo plano do Zelvo não está disponível.", false},
        {"no main window", [](ScriptedHost& h) { h.windows.clear(); },
         "A janela principal do Zelvo não está disponível.", false},
        {"icon not shown", [](ScriptedHost& h) { h.refuse.insert("set_tray_icon_visible"); },
         "Não foi possível mostrar o ícone do Zelvo: set_tray_icon_visible refused", false},
        // The window stays: the icon it showed is taken down again.
        {"window not hidden", [](ScriptedHost& h) { h.refuse.insert("set_window_visible"); },
         "Não foi possível manter o Zelvo em segundo plano: set_window_visible refused", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps one case's missing parts and refusals out of the next,
        // while the ledger is shared.
        ScriptedHost broken;
        ASSERT_THAT(lifecycle::create_background_tray_icon(broken), testing::HasValue());
        // The host is broken only after the icon exists; otherwise clearing the trays would remove
        // nothing and the cases would not start alike.
        c.break_host(broken);
        EXPECT_THAT(lifecycle::continue_in_background(&broken, *ledger), testing::HoldsError(c.error));
        // Two of the cases remove the icon or the window altogether, and looking up a missing key
        // with at() would throw, so each part is checked only if it is still there.
        if (broken.trays.contains("zelvo-background")) {
            EXPECT_EQ(broken.trays.at("zelvo-background").spec.visible, c.tray_visible_after);
        }
        if (broken.windows.contains("main")) {
            EXPECT_TRUE(broken.windows.at("main").visible);
        }
    }
    // No host at all gives the same text as a missing icon.
    EXPECT_THAT(lifecycle::continue_in_background(nullptr, *ledger),
                testing::HoldsError(std::string("O ícone de segundo plano do Zelvo não está disponível.")));
    ledger->poison_for_test();
    // Here the host is intact and work is open, so the ledger's own error is the only possible
    // cause. It comes last because the cases above need a readable ledger.
    EXPECT_THAT(lifecycle::continue_in_background(&host, *ledger), testing::HoldsError(std::string(ledger_text)));
}

// ---- Stop for exit ----

// Fake modules listed in start-up order, their exit steps' places out of it: the stop runs
// each phase in the order of the places.
constinit const hub::ModuleDescriptor voice_module{
    .name = "voice",
    .exit = {.wind_down = {110, logged_step<"voice.close_for_exit", "Zelvo Voice: v">}},
};
// Has a step in both phases with unrelated places, 50 in the first and 20 in the second, so the
// two phases have to be ordered separately.
constinit const hub::ModuleDescriptor files_module{
    .name = "files",
    .exit = {.ask_to_stop = {50, logged_step<"files.stop_watcher", "Zelvo Ficheiros: fw">},
             .wind_down = {20, logged_step<"files.shutdown", "Zelvo Ficheiros: fs">}},
};
constinit const hub::ModuleDescriptor media_module{
    .name = "media",
    .exit = {.ask_to_stop = {60, logged_step<"media.stop_running_batches", "Zelvo Multimédia: m">}},
};
// Cancelling has no failure text because its outcome is reported later: editor.report_cancel has
// place 10, the lowest of the second phase, and so runs first once the wait for the editor is
// over.
constinit const hub::ModuleDescriptor editor_module{
    .name = "editor",
    .exit = {.ask_to_stop = {80, logged_step<"editor.cancel_all">},
             .wind_down = {10, logged_step<"editor.report_cancel", "Zelvo Editor: e">}},
};
constinit const hub::ModuleDescriptor camera_module{
    .name = "camera",
    .exit = {.wind_down = {50, logged_step<"camera.close_for_exit", "ZelvoCam: cam">}},
};
// Listed last but with place 10 in the first phase, so its cancel request is the very first step
// of the stop.
constinit const hub::ModuleDescriptor duplicates_module{
    .name = "duplicates",
    .exit = {.ask_to_stop = {10, logged_step<"duplicates.request_cancel">},
             .wind_down = {40, logged_step<"duplicates.join_worker", "Zelvo Duplicados: dj">}},
};
// Following this list instead of the places would run voice.close_for_exit first in the second
// phase, though its place, 110, is the highest.
constexpr auto every_module = std::to_array<const hub::ModuleDescriptor*>(
    {&voice_module, &files_module, &media_module, &editor_module, &camera_module, &duplicates_module});

// Runs the stop with a hand-driven clock. Only the ledger is managed at first, so tests about
// waiting see no module steps unless they ask for them.
class StopForExit : public ::testing::Test {
protected:
    StopForExit() { states.manage(ledger); }
    // Members are destroyed in reverse order, so the clock, the ledger and the app handle would go
    // before the runtime. Shutting it down here ends its work while everything it may use still
    // exists.
    ~StopForExit() override { runtime.shut_down(); }

    // Manages the step log along with the modules, because a step receives only the app handle and
    // a list of texts and must reach the log through the managed state.
    void manage_every_module() {
        states.manage(log);
        testing::manage_roster(states, every_module);
    }

    // Runs the stop on the manual clock: each pause of a wait moves the clock on, then runs
    // `during_pause` (which may change the ledger).
    std::expected<ShellActionResult, std::string> stop() {
        // No real time passes, so a wait of twenty seconds ends at once. The count goes up before
        // the hook runs, so during the third pause the hook reads 3.
        const lifecycle::ExitTiming timing{clock, [this](std::chrono::milliseconds pause) {
                                               clock->advance_ms(static_cast<std::uint64_t>(pause.count()));
                                               ++pauses;
                                               if (during_pause) during_pause();
                                           }};
        return lifecycle::stop_all_active_work_for_exit(app, *ledger, timing);
    }
    // The clock starts at 1000 and not at 0, so the start has to be taken off to get the time
    // waited.
    std::uint64_t elapsed_ms() const { return clock->now_ms() - start_ms; }

    std::shared_ptr<testing::ExitStepLog> log = std::make_shared<testing::ExitStepLog>();
    testing::NoEvents events;
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    hub::AppHandle app{states, runtime, events};
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    static constexpr std::uint64_t start_ms = 1000;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(start_ms);
    std::function<void()> during_pause;
    int pauses = 0;
};

// The places behind this order are 10, 50, 60, 80 in the first phase and 10, 20, 40, 50, 110 in
// the second.
const std::vector<std::string> step_order = {
    // First phase, on the stop's task.
    "duplicates.request_cancel", "files.stop_watcher", "media.stop_running_batches", "editor.cancel_all",
    // On the blocking pool, after the editor's wait.
    "editor.report_cancel", "files.shutdown", "duplicates.join_worker", "camera.close_for_exit",
    "voice.close_for_exit"};

TEST_F(StopForExit, WithNothingRunningEveryModuleStopsInOrderAndAllIsSafe) {
    manage_every_module();
    EXPECT_THAT(stop(),
                testing::HoldsValue(ShellActionResult{true, "Todo o trabalho do Zelvo foi parado em segurança."}));
    EXPECT_EQ(log->steps, step_order);
    // The ledger is read before the first pause, so an empty one costs no waiting.
    EXPECT_EQ(pauses, 0);
}

// Failures are gathered and joined with single spaces in the order the steps ran. Nine steps fail
// but only seven texts appear, since the two cancel requests have none. The stop still returns a
// value, with false, and not an error.
TEST_F(StopForExit, EveryFailureIsReportedInOrderAndNoneStopsTheLaterSteps) {
    manage_every_module();
    log->fail = true;
    EXPECT_THAT(stop(), testing::HoldsValue(ShellActionResult{
                            false,
                            "Zelvo Ficheiros: fw Zelvo Multimédia: m Zelvo Editor: e Zelvo Ficheiros: fs "
                            "Zelvo Duplicados: dj ZelvoCam: cam Zelvo Voice: v"}));
    EXPECT_EQ(log->steps, step_order);
}

// The message has two parts: one from the wait that ran out, one from the final count of what is
// still open. The same single entry causes both.
TEST_F(StopForExit, AnAppEntryThatStaysIsWaitedForTwentySecondsThenReported) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoBackup);
    EXPECT_THAT(stop(), testing::HoldsValue(ShellActionResult{
                            false,
                            "1 operação das novas ferramentas Zelvo não chegou a um ponto seguro em 20 "
                            "segundos e continua em curso. 1 operação do Zelvo continua ativa e "
                            "recusou um encerramento seguro."}));
    EXPECT_GE(elapsed_ms(), 20000u);
    // The wait may overrun its limit by less than one pause of 50 ms.
    EXPECT_LT(elapsed_ms(), 20000u + 50u);
    // 20000 ms in pauses of 50 ms makes 400. The editor's wait adds none, because this entry is
    // not the editor's.
    EXPECT_EQ(pauses, 400);  // read every 50 ms
}

// The editor's wait gives no text of its own when it runs out, so only the final count mentions
// the entry.
TEST_F(StopForExit, AnEditorEntryThatStaysDelaysTheStopAndShowsOnlyInTheFinalCount) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoEditor);
    EXPECT_THAT(stop(), testing::HoldsValue(ShellActionResult{
                            false, "1 operação do Zelvo continua ativa e recusou um encerramento seguro."}));
    EXPECT_GE(elapsed_ms(), 20000u);
    EXPECT_LT(elapsed_ms(), 20000u + 25u);
    // 20000 ms in pauses of 25 ms makes 800. An editor entry is not waited for again with the
    // other tools, which would have added 400 more.
    EXPECT_EQ(pauses, 800);  // read every 25 ms
}

TEST_F(StopForExit, WorkThatEndsDuringTheWaitLetsTheStopSucceed) {
    // Kept in an optional so that the hook can end the work in the middle of the wait by
    // destroying the guard.
    std::optional<active_work::ActiveWorkGuard> work = begin(*ledger, active_work::ActiveWorkModule::ZelvoFiles);
    during_pause = [&] {
        if (pauses == 3) work.reset();
    };
    EXPECT_THAT(stop(),
                testing::HoldsValue(ShellActionResult{true, "Todo o trabalho do Zelvo foi parado em segurança."}));
    // The work ends in the third pause, and the next read finds it gone: 3 × 50 ms = 150 ms, with
    // no waiting for the rest of the twenty seconds.
    EXPECT_EQ(elapsed_ms(), 150u);
}

// A camera entry belongs to neither wait, so the stop does not pause at all, yet it can't claim
// success while the final count finds the entry open.
TEST_F(StopForExit, OtherModulesEntriesAreNotWaitedForButCounted) {
    auto work = begin(*ledger, active_work::ActiveWorkModule::ZelvoCam);
    EXPECT_THAT(stop(), testing::HoldsValue(ShellActionResult{
                            false, "1 operação do Zelvo continua ativa e recusou um encerramento seguro."}));
    EXPECT_EQ(pauses, 0);
}

// Unlike a step that fails, an unreadable ledger ends the stop with an error. None of the second
// phase's steps run, because the wait before them can't tell whether the editor has finished.
TEST_F(StopForExit, AnUnreadableLedgerEndsTheStopWithItsText) {
    manage_every_module();
    ledger->poison_for_test();
    EXPECT_THAT(stop(), testing::HoldsError(std::string(ledger_text)));
    // The first phase ran; the blocking part stopped at the editor's wait.
    EXPECT_EQ(log->steps.back(), "editor.cancel_all");
}

// Has the signature of an exit step but throws instead of adding a text to the list, which is how
// an ordinary failure is reported.
void throw_engine_gone(const hub::AppHandle&, std::vector<std::string>&) { throw std::runtime_error("engine gone"); }
constinit const hub::ModuleDescriptor broken_module{
    .name = "broken",
    .exit = {.wind_down = {50, throw_engine_gone}},
};
constexpr std::array<const hub::ModuleDescriptor*, 1> broken_roster = {&broken_module};

// An exception from the blocking part must reach the caller as an error, with its what() text
// after the fixed sentence. The ledger is empty, so nothing else can make this stop fail.
TEST_F(StopForExit, ABlockingPartThatFailsAbnormallyIsACommandError) {
    testing::manage_roster(states, broken_roster);
    EXPECT_THAT(stop(),
                testing::HoldsError(std::string("Uma parte interna da aplicação parou inesperadamente: engine gone")));
}

}  // namespace
}  // namespace zelvo
