// The exit steps at the end of the event loop, in order, each failure ignored.
#include "shell/run_events.hpp"

#include <gtest/gtest.h>

#include "services/lifecycle/module_exit.hpp"
#include "shell/shortcut_dispatch.hpp"

namespace zelvo::shell {
namespace {

class NoEvents final : public EventSink {
public:
    void emit(std::string_view, const json::Value&) override {}
};

// Stands for the editor, the backups, the files app and the hotkey worker; every step fails.
class ExitSteps final : public EditorExit, public BackupExit, public FilesExit, public ShortcutWorker {
public:
    explicit ExitSteps(const ShortcutDispatchSlot& slot) : slot_(slot) {}
    std::vector<std::string> steps;

    void stop() override { steps.push_back(slot_.holds_handle() ? "hotkeys.stop (slot full)" : "hotkeys.stop"); }
    std::optional<std::string> cancel_all() override {
        steps.push_back("editor.cancel_all");
        return "refused";
    }
    std::expected<void, std::string> cancel_all_jobs() override { return fail("backup.cancel_all_jobs"); }
    std::expected<void, std::string> stop_scheduler() override { return fail("backup.stop_scheduler"); }
    std::expected<void, std::string> stop_watcher() override { return fail("files.stop_watcher"); }
    std::expected<void, std::string> shutdown(std::chrono::milliseconds within) override {
        return fail("files.shutdown " + std::to_string(within.count()));
    }

private:
    std::expected<void, std::string> fail(std::string step) {
        steps.push_back(std::move(step));
        return std::unexpected(std::string("refused"));
    }
    const ShortcutDispatchSlot& slot_;
};

class RunEvents : public ::testing::Test {
protected:
    RunEvents() {
        states.manage(slot);
        store_setup_app_handle(*slot, app);
    }
    void manage_exit_steps() {
        states.manage<EditorExit>(steps);
        states.manage<BackupExit>(steps);
        states.manage<FilesExit>(steps);
        states.manage<ShortcutWorker>(steps);
    }

    NoEvents events;
    StateRegistry states;
    Runtime runtime{1, 1};
    AppHandle app{states, runtime, events};
    std::shared_ptr<ShortcutDispatchSlot> slot = std::make_shared<ShortcutDispatchSlot>();
    std::shared_ptr<ExitSteps> steps = std::make_shared<ExitSteps>(*slot);
};

TEST_F(RunEvents, TheExitRunsEveryStepInOrderWhateverFails) {
    manage_exit_steps();
    on_run_event(app, RunEvent::Exit);
    EXPECT_FALSE(slot->holds_handle());
    EXPECT_EQ(steps->steps, (std::vector<std::string>{"hotkeys.stop", "editor.cancel_all", "backup.cancel_all_jobs",
                                                     "backup.stop_scheduler", "files.stop_watcher",
                                                     "files.shutdown 5000"}));
}

TEST_F(RunEvents, TheReadyEventChangesNothing) {
    manage_exit_steps();
    on_run_event(app, RunEvent::Ready);
    EXPECT_TRUE(slot->holds_handle());
    EXPECT_TRUE(steps->steps.empty());
}

TEST_F(RunEvents, WithoutTheModulesOnlyTheSlotIsEmptied) {
    states.manage<ShortcutWorker>(steps);
    on_run_event(app, RunEvent::Exit);
    EXPECT_FALSE(slot->holds_handle());
    EXPECT_EQ(steps->steps, (std::vector<std::string>{"hotkeys.stop"}));
}

}  // namespace
}  // namespace zelvo::shell
