// The exit steps at the end of the event loop, in the exit order, each failure ignored.
#include "shell/run_events.hpp"

#include <array>

#include <gtest/gtest.h>

#include "apps/desktop/desktop.hpp"
#include "apps/desktop/shortcut_dispatch.hpp"
#include "hub/module.hpp"
#include "support/exit_fakes.hpp"
#include "support/no_events.hpp"

namespace zelvo::shell {
namespace {

using desktop::ShortcutDispatchSlot;
using desktop::ShortcutWorker;
using testing::logged_step;

// The hotkey worker, noting whether the slot still held the application handle when it stopped.
class Hotkeys final : public ShortcutWorker {
public:
    // Keeps plain references, so both must be alive whenever stop() runs.
    Hotkeys(testing::ExitStepLog& log, const ShortcutDispatchSlot& slot) : log_(log), slot_(slot) {}
    // The slot is read at the moment of the call and the answer goes into the step's name:
    // emptying the slot after the stop instead of before it would log "hotkeys.stop (slot full)"
    // and fail the comparisons below.
    void stop() override { (void)log_.step(slot_.holds_handle() ? "hotkeys.stop (slot full)" : "hotkeys.stop", ""); }

private:
    testing::ExitStepLog& log_;
    const ShortcutDispatchSlot& slot_;
};

// Modules placed out of their start-up order, around the desktop's own step.
constinit const hub::ModuleDescriptor files_module{
    .name = "files",
    .exit = {.ask_to_stop = {50, logged_step<"files.ask_to_stop", "fa">},
             .loop_end = {40, logged_step<"files.stop_watcher_and_shutdown", "fs">}},
};
constinit const hub::ModuleDescriptor editor_module{
    .name = "editor",
    .exit = {.loop_end = {20, logged_step<"editor.cancel_all", "e">}},
};
constinit const hub::ModuleDescriptor backup_module{
    .name = "backup",
    .exit = {.loop_end = {30, logged_step<"backup.cancel_all_jobs_and_stop_scheduler", "b">}},
};
// The roster runs files, editor, desktop, backup, while the expected log runs editor (20), backup
// (30), files (40). Walking the roster as it stands would put the files step ahead of the editor
// step.
constexpr auto roster = std::to_array<const hub::ModuleDescriptor*>(
    {&files_module, &editor_module, &desktop::desktop_descriptor, &backup_module});

class RunEvents : public ::testing::Test {
protected:
    // The body runs once all members are built, so it can use log, slot and app although they are
    // declared further down. The handle goes into the slot here, which gives the exit something to
    // empty.
    RunEvents() {
        log->fail = true;
        states.manage(log);
        states.manage(slot);
        desktop::store_setup_app_handle(*slot, app);
        states.manage<ShortcutWorker>(std::make_shared<Hotkeys>(*log, *slot));
    }

    std::shared_ptr<testing::ExitStepLog> log = std::make_shared<testing::ExitStepLog>();  // every step fails
    testing::NoEvents events;
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    // Built from the three members above it, so it must stay declared after them.
    hub::AppHandle app{states, runtime, events};
    std::shared_ptr<ShortcutDispatchSlot> slot = std::make_shared<ShortcutDispatchSlot>();
};

// The expected list has no files.ask_to_stop: the Exit event runs the loop_end steps and leaves
// ask_to_stop alone. Each logged step fails, yet the next one still runs.
TEST_F(RunEvents, TheExitRunsEveryLoopEndStepInOrderWhateverFails) {
    testing::manage_roster(states, roster);
    on_run_event(app, hub::RunEvent::Exit);
    EXPECT_FALSE(slot->holds_handle());
    EXPECT_EQ(log->steps, (std::vector<std::string>{"hotkeys.stop", "editor.cancel_all",
                                                    "backup.cancel_all_jobs_and_stop_scheduler",
                                                    "files.stop_watcher_and_shutdown"}));
}

TEST_F(RunEvents, TheReadyEventChangesNothing) {
    testing::manage_roster(states, roster);
    on_run_event(app, hub::RunEvent::Ready);
    EXPECT_TRUE(slot->holds_handle());
    EXPECT_TRUE(log->steps.empty());
}

TEST_F(RunEvents, WithOnlyTheDesktopOnlyTheSlotIsEmptiedAndItsHotkeysStopped) {
    const std::array<const hub::ModuleDescriptor*, 1> only_desktop = {&desktop::desktop_descriptor};
    testing::manage_roster(states, only_desktop);
    on_run_event(app, hub::RunEvent::Exit);
    EXPECT_FALSE(slot->holds_handle());
    EXPECT_EQ(log->steps, (std::vector<std::string>{"hotkeys.stop"}));
}

}  // namespace
}  // namespace zelvo::shell
