#include "shell/run_events.hpp"

#include <chrono>

#include "core/logging.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "services/lifecycle/module_exit.hpp"
#include "shell/shortcut_dispatch.hpp"

namespace zelvo::shell {
namespace {

constexpr std::chrono::milliseconds files_shutdown_limit = std::chrono::seconds(5);

// Nothing waits for the outcome of bringing the window forward for a later start: a step that
// fails is logged and the later steps still run.
void log_if_failed(std::string_view step, const std::expected<void, std::string>& done) {
    if (!done) log_warn("{} for a later start failed: {}", step, done.error());
}

}  // namespace

void on_run_event(const AppHandle& app, RunEvent event) {
    if (event != RunEvent::Exit) return;
    const auto& states = app.states();
    const auto hotkeys = states.find<ShortcutWorker>();
    if (const auto slot = states.find<ShortcutDispatchSlot>())
        release_setup_app_handle(*slot, hotkeys.get());
    else if (hotkeys)
        hotkeys->stop();
    const ExitParticipants modules = find_exit_participants(states);
    if (modules.editor) (void)modules.editor->cancel_all();
    if (modules.backup) {
        (void)modules.backup->cancel_all_jobs();
        (void)modules.backup->stop_scheduler();
    }
    if (modules.files) {
        (void)modules.files->stop_watcher();
        (void)modules.files->shutdown(files_shutdown_limit);
    }
}

void on_second_instance(Host& host) {
    if (!host.has_window(main_window_label)) return;
    log_if_failed("unminimizing the main window", host.unminimize_window(main_window_label));
    log_if_failed("showing the main window", host.set_window_visible(main_window_label, true));
    log_if_failed("focusing the main window", host.focus_window(main_window_label));
}

}  // namespace zelvo::shell
