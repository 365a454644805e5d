#include "shell/run_events.hpp"

#include <vector>

#include "core/logging.hpp"
#include "hub/module.hpp"

namespace zelvo::shell {
namespace {

// Nothing waits for the outcome of bringing the window forward for a later start: a step that
// fails is logged and the later steps still run.
void log_if_failed(std::string_view step, const std::expected<void, std::string>& done) {
    if (!done) log_warn("{} for a later start failed: {}", step, done.error());
}

}  // namespace

void on_run_event(const hub::AppHandle& app, hub::RunEvent event) {
    if (event != hub::RunEvent::Exit) return;
    std::vector<std::string> ignored;  // the loop has ended: nobody is left to tell
    run_exit_phase(app, &hub::ExitSteps::loop_end, ignored);
}

void on_second_instance(hub::Host& host) {
    if (!host.has_window(hub::main_window_label)) return;
    log_if_failed("unminimizing the main window", host.unminimize_window(hub::main_window_label));
    log_if_failed("showing the main window", host.set_window_visible(hub::main_window_label, true));
    log_if_failed("focusing the main window", host.focus_window(hub::main_window_label));
}

}  // namespace zelvo::shell
