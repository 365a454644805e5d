#include "services/lifecycle/lifecycle.hpp"

#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "hub/blocking.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "hub/state_registry.hpp"
#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::lifecycle {
namespace {

using namespace std::chrono_literals;

constexpr auto editor_wait = 20s;
constexpr auto editor_poll = 25ms;
constexpr auto apps_wait = 20s;
constexpr auto apps_poll = 50ms;
// Sent as it is in every locale: the interface turns it into the user's language (it is the
// "pt-PT" text of backend.text.appLifecycle.oZelvoContinuaActivo).
constexpr std::string_view background_mode_message =
    "O Zelvo continua activo em segundo plano. Carrega no ícone Zelvo junto ao relógio para voltar.";

// A ledger name ("ZelvoPcDiagnostics", "AudioRoutingMonitor") in lower case, its words joined
// by `separator`: "zelvo-pc-diagnostics", "audio_routing_monitor".
std::string words_joined(std::string_view name, char separator) {
    std::string joined;
    for (const char c : name) {
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper && !joined.empty()) joined += separator;
        joined += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return joined;
}

// The catalogue id of the module that owns a piece of work: the ledger's "ZelvoPcDiagnostics"
// is the catalogue's id ending in "pc-diagnostics".
std::string module_id(active_work::ActiveWorkModule module) {
    std::string_view name = active_work::to_string(module);
    if (name.starts_with("Zelvo")) name.remove_prefix(std::string_view("Zelvo").size());
    return "com.zelvo." + words_joined(name, '-');
}

bool is_editor(active_work::ActiveWorkModule module) { return module == active_work::ActiveWorkModule::ZelvoEditor; }

// The nine app modules are ZelvoFiles to ZelvoAgenda, in AppId order.
bool is_app(active_work::ActiveWorkModule module) {
    return module >= active_work::ActiveWorkModule::ZelvoFiles && module <= active_work::ActiveWorkModule::ZelvoAgenda;
}

std::size_t count_owned(const active_work::ActiveWorkSnapshot& snapshot, bool (*owned)(active_work::ActiveWorkModule)) {
    std::size_t count = 0;
    for (const auto& entry : snapshot.entries)
        if (owned(entry.owner.module())) ++count;
    return count;
}

// Reads the ledger every `every` until no entry `owned` selects is left or `within` has
// passed since the first read: the entries left (0 when none), or the ledger's error.
std::expected<std::size_t, active_work::ActiveWorkError> wait_until_gone(const active_work::ActiveWorkLedger& ledger,
                                                                         bool (*owned)(active_work::ActiveWorkModule),
                                                                         std::chrono::milliseconds within,
                                                                         std::chrono::milliseconds every,
                                                                         const ExitTiming& timing) {
    const std::uint64_t deadline = timing.clock->now_ms() + static_cast<std::uint64_t>(within.count());
    for (;;) {
        const std::size_t left = count_owned(TRY(ledger.snapshot()), owned);
        if (left == 0 || timing.clock->now_ms() >= deadline) return left;
        timing.sleep(every);
    }
}

// The second phase: waits for the editor's entries, then winds every module down, waits for
// the apps' entries and makes the final count.
std::expected<ShellActionResult, std::string> stop_on_blocking_pool(const hub::AppHandle& app,
                                                                    std::vector<std::string>& failures,
                                                                    const active_work::ActiveWorkLedger& ledger,
                                                                    const ExitTiming& timing) {
    // Running out of time adds nothing here: a stuck editor entry shows in the final count.
    if (auto waited = wait_until_gone(ledger, is_editor, editor_wait, editor_poll, timing); !waited)
        return std::unexpected(waited.error().text());
    hub::run_exit_phase(app, &hub::ExitSteps::wind_down, failures);

    auto apps_left = wait_until_gone(ledger, is_app, apps_wait, apps_poll, timing);
    if (!apps_left)
        failures.push_back(
            i18n::translate_with("backend.apps.main.couldNotConfirmWork", {{"error", apps_left.error().text()}}));
    else if (*apps_left != 0)
        failures.push_back(i18n::translate_with(
            "backend.apps.main.operationSOfNew",
            {{"count", std::to_string(*apps_left)}, {"eXITSTOPDEADLINE", std::to_string(apps_wait.count())}}));

    auto final_snapshot = ledger.snapshot();
    if (!final_snapshot) return std::unexpected(final_snapshot.error().text());
    if (!final_snapshot->entries.empty())
        failures.push_back(i18n::translate_with("backend.appLifecycle.zelvoOperationSRemain",
                                                {{"snapshot", std::to_string(final_snapshot->entries.size())}}));

    if (failures.empty()) return ShellActionResult{true, i18n::translate("backend.appLifecycle.allZelvoWorkWas")};
    std::string message;
    for (const auto& failure : failures) {
        if (!message.empty()) message += ' ';
        message += failure;
    }
    return ShellActionResult{false, std::move(message)};
}

// For steps whose caller has nobody to answer: the failure is logged and the later steps still run.
void log_if_failed(std::string_view step, const std::expected<void, std::string>& done) {
    if (!done) log_warn("{} failed: {}", step, done.error());
}

}  // namespace

std::expected<ExitReadiness, std::string> read_exit_readiness(const active_work::ActiveWorkLedger& ledger) {
    auto snapshot = ledger.snapshot();
    if (!snapshot) return std::unexpected(snapshot.error().text());
    const auto count = static_cast<std::uint64_t>(snapshot->entries.size());
    ExitReadiness readiness{snapshot->revision, count, count != 0};
    for (const auto& entry : snapshot->entries)
        readiness.work.push_back(
            {module_id(entry.owner.module()), words_joined(active_work::to_string(entry.kind), '_')});
    return readiness;
}

std::expected<void, std::string> create_background_tray_icon(hub::Host& host) {
    auto icon = host.default_window_icon();
    if (!icon) return std::unexpected(std::string("the application has no default Zelvo window icon"));
    const hub::TrayIconSpec spec{std::string(background_tray_id), std::string(background_tray_tooltip),
                                 std::move(*icon), false};
    TRY_VOID(host.create_tray_icon(spec, [&host] { show_main_window(host); }));
    // Hidden until background mode, whatever the host shows a new icon as.
    return host.set_tray_icon_visible(background_tray_id, false);
}

void show_main_window(hub::Host& host) {
    if (!host.has_window(hub::main_window_label)) return;
    log_if_failed("showing the main window", host.set_window_visible(hub::main_window_label, true));
    log_if_failed("unminimizing the main window", host.unminimize_window(hub::main_window_label));
    log_if_failed("focusing the main window", host.focus_window(hub::main_window_label));
    log_if_failed("hiding the background tray icon", host.set_tray_icon_visible(background_tray_id, false));
}

void guard_main_window_close(const hub::AppHandle& app, const hub::WindowEvent& event, hub::CloseControl& close) {
    if (event.kind != hub::WindowEvent::Kind::CloseRequested || event.window != hub::main_window_label) return;
    const auto ledger = app.states().find<active_work::ActiveWorkLedger>();
    // Start-up registers the ledger before anything else; without it nothing can be confirmed.
    auto readiness = ledger ? read_exit_readiness(*ledger)
                            : std::expected<ExitReadiness, std::string>(
                                  std::unexpected(std::string("the active-work ledger is not registered")));
    if (readiness && !readiness->needs_decision) return;
    close.prevent_close();
    std::vector<std::string> ignored;  // what the modules do here is not the guard's concern
    hub::run_exit_phase(app, &hub::ExitSteps::close_refused, ignored);
    if (!readiness)
        app.emit(exit_guard_failed_event, json::Value(i18n::translate_with("backend.appLifecycle.zelvoCouldNotConfirm",
                                                                           {{"error", readiness.error()}})));
    else app.emit(exit_decision_event, json::to_value(*readiness));
}

std::expected<ShellActionResult, std::string> continue_in_background(hub::Host* host,
                                                                     const active_work::ActiveWorkLedger& ledger) {
    const auto readiness = TRY(read_exit_readiness(ledger));
    if (!readiness.needs_decision)
        return ShellActionResult{false, i18n::translate("backend.appLifecycle.thereIsNoActive")};
    if (host == nullptr || !host->has_tray_icon(background_tray_id))
        return std::unexpected(i18n::translate("backend.appLifecycle.zelvoBackgroundIconIs"));
    if (!host->has_window(hub::main_window_label))
        return std::unexpected(i18n::translate("backend.appLifecycle.zelvoMainWindowIs"));
    if (auto shown = host->set_tray_icon_visible(background_tray_id, true); !shown)
        return std::unexpected(
            i18n::translate_with("backend.appLifecycle.couldNotShowZelvo", {{"error", shown.error()}}));
    if (auto hidden = host->set_window_visible(hub::main_window_label, false); !hidden) {
        // The answer reports the window; the icon left showing only gets a line in the log.
        log_if_failed("hiding the background tray icon again", host->set_tray_icon_visible(background_tray_id, false));
        return std::unexpected(
            i18n::translate_with("backend.appLifecycle.couldNotKeepZelvo", {{"error", hidden.error()}}));
    }
    return ShellActionResult{true, std::string(background_mode_message)};
}

ExitTiming ExitTiming::real() {
    return ExitTiming{std::make_shared<MonotonicClock>(),
                      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

std::expected<ShellActionResult, std::string> stop_all_active_work_for_exit(const hub::AppHandle& app,
                                                                            active_work::ActiveWorkLedger& ledger,
                                                                            const ExitTiming& timing) {
    // The first phase runs on the stop's task: every module is asked to stop its work.
    std::vector<std::string> failures;
    hub::run_exit_phase(app, &hub::ExitSteps::ask_to_stop, failures);

    auto outcome = hub::wait_on_blocking_pool(
        app, [&app, &failures, &ledger, &timing] { return stop_on_blocking_pool(app, failures, ledger, timing); });
    if (!outcome)
        return std::unexpected(i18n::translate_with("backend.appLifecycle.outputCoordinatorTerminatedUnexpecte",
                                                    {{"error", outcome.error()}}));
    return std::move(*outcome);
}

void end_process(int exit_code) {
    flush_logs();
    std::fflush(nullptr);
    ::_exit(exit_code);
}

}  // namespace zelvo::lifecycle
