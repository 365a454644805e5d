// The exit steps at the end of the event loop, in order, each failure ignored.
#include "shell/run_events.hpp"

#include <gtest/gtest.h>

#include "services/lifecycle/module_exit.hpp"
#include "shell/shortcut_dispatch.hpp"
#include "support/exit_fakes.hpp"
#include "support/no_events.hpp"

namespace zelvo::shell {
namespace {

// The hotkey worker, noting whether the slot still held the application handle when it stopped.
class Hotkeys final : public ShortcutWorker {
public:
    Hotkeys(testing::ExitStepLog& log, const ShortcutDispatchSlot& slot) : log_(log), slot_(slot) {}
    void stop() override { (void)log_.step(slot_.holds_handle() ? "hotkeys.stop (slot full)" : "hotkeys.stop", ""); }

private:
    testing::ExitStepLog& log_;
    const ShortcutDispatchSlot& slot_;
};

class RunEvents : public ::testing::Test {
protected:
    RunEvents() {
        log.fail = true;
        states.manage(slot);
        store_setup_app_handle(*slot, app);
    }
    void manage_exit_steps() {
        states.manage<EditorExit>(std::make_shared<testing::FakeEditorExit>(log));
        states.manage<BackupExit>(std::make_shared<testing::FakeBackupExit>(log));
        states.manage<FilesExit>(std::make_shared<testing::FakeFilesExit>(log));
        manage_hotkeys();
    }
    void manage_hotkeys() { states.manage<ShortcutWorker>(std::make_shared<Hotkeys>(log, *slot)); }

    testing::ExitStepLog log;  // every step fails
    testing::NoEvents events;
    StateRegistry states;
    Runtime runtime{1, 1};
    AppHandle app{states, runtime, events};
    std::shared_ptr<ShortcutDispatchSlot> slot = std::make_shared<ShortcutDispatchSlot>();
};

TEST_F(RunEvents, TheExitRunsEveryStepInOrderWhateverFails) {
    manage_exit_steps();
    on_run_event(app, RunEvent::Exit);
    EXPECT_FALSE(slot->holds_handle());
    EXPECT_EQ(log.steps, (std::vector<std::string>{"hotkeys.stop", "editor.cancel_all", "backup.cancel_all_jobs",
                                                  "backup.stop_scheduler", "files.stop_watcher", "files.shutdown 5000"}));
}

TEST_F(RunEvents, TheReadyEventChangesNothing) {
    manage_exit_steps();
    on_run_event(app, RunEvent::Ready);
    EXPECT_TRUE(slot->holds_handle());
    EXPECT_TRUE(log.steps.empty());
}

TEST_F(RunEvents, WithoutTheModulesOnlyTheSlotIsEmptied) {
    manage_hotkeys();
    on_run_event(app, RunEvent::Exit);
    EXPECT_FALSE(slot->holds_handle());
    EXPECT_EQ(log.steps, (std::vector<std::string>{"hotkeys.stop"}));
}

}  // namespace
}  // namespace zelvo::shell
