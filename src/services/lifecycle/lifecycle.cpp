#include "services/lifecycle/lifecycle.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "hub/blocking.hpp"
#include "services/lifecycle/module_exit.hpp"
#include "hub/host.hpp"
#include "hub/state_registry.hpp"

namespace zelvo {
namespace {

using namespace std::chrono_literals;

constexpr auto editor_wait = 20s;
constexpr auto editor_poll = 25ms;
constexpr auto files_shutdown_limit = 5s;
constexpr auto apps_wait = 20s;
constexpr auto apps_poll = 50ms;
// Sent as it is in every locale: the interface turns it into the user's language (it is the
// "pt-PT" text of backend.text.appLifecycle.oZelvoContinuaActivo).
constexpr std::string_view background_mode_message =
    "O Zelvo continua activo em segundo plano. Carrega no ícone Zelvo junto ao relógio para voltar.";

bool is_editor(ActiveWorkModule module) { return module == ActiveWorkModule::ZelvoEditor; }

// The nine app modules are ZelvoFiles to ZelvoAgenda, in AppId order.
bool is_app(ActiveWorkModule module) {
    return module >= ActiveWorkModule::ZelvoFiles && module <= ActiveWorkModule::ZelvoAgenda;
}

std::size_t count_owned(const ActiveWorkSnapshot& snapshot, bool (*owned)(ActiveWorkModule)) {
    std::size_t count = 0;
    for (const auto& entry : snapshot.entries)
        if (owned(entry.owner.module())) ++count;
    return count;
}

// Reads the ledger every `every` until no entry `owned` selects is left or `within` has
// passed since the first read: the entries left (0 when none), or the ledger's error.
std::expected<std::size_t, ActiveWorkError> wait_until_gone(const ActiveWorkLedger& ledger,
                                                            bool (*owned)(ActiveWorkModule),
                                                            std::chrono::milliseconds within,
                                                            std::chrono::milliseconds every, const ExitTiming& timing) {
    const std::uint64_t deadline = timing.clock->now_ms() + static_cast<std::uint64_t>(within.count());
    for (;;) {
        const std::size_t left = count_owned(TRY(ledger.snapshot()), owned);
        if (left == 0 || timing.clock->now_ms() >= deadline) return left;
        timing.sleep(every);
    }
}

void occlude_browser(const ExitParticipants& participants) {
    if (participants.browser) participants.browser->set_surface_occluded(true);
}

std::string labelled(std::string_view label, std::string_view failure) {
    return std::string(label) + ": " + std::string(failure);
}

// What the steps of one stop for exit share: the modules, the failures gathered in order,
// and the two failures the first phase holds for the blocking sequence.
struct StopRun {
    const shell::AppHandle& app;
    const ExitParticipants& modules;
    std::vector<std::string> failures;
    std::optional<std::string> duplicates_join;
    std::optional<std::string> editor_cancel;
};

// One step of the stop: asks one module (when registered) and adds its failures. A step
// that fails does not stop the later ones.
using ExitStep = void (*)(StopRun&);

void stop_duplicates_scan(StopRun& run) {
    if (!run.modules.duplicates) return;
    run.modules.duplicates->request_cancel();
    run.duplicates_join = run.modules.duplicates->join_worker();
}

void close_link_sessions(StopRun& run) {
    if (!run.modules.link) return;
    for (const auto& failure : run.modules.link->close_all_sessions())
        run.failures.push_back(labelled(translate("catalogue.link.name"), failure));
}

void close_meeting_sessions(StopRun& run) {
    if (!run.modules.agenda) return;
    for (const auto& failure : run.modules.agenda->close_all_meeting_sessions())
        run.failures.push_back(labelled("Zelvo Agenda", failure));
}

void stop_clipboard_collector(StopRun& run) {
    if (!run.modules.clipboard) return;
    if (auto stopped = run.modules.clipboard->stop_collecting_if_active(); !stopped)
        run.failures.push_back(labelled(translate("catalogue.clipboard.name"), stopped.error()));
}

void stop_files_watcher(StopRun& run) {
    if (!run.modules.files) return;
    if (auto stopped = run.modules.files->stop_watcher(); !stopped)
        run.failures.push_back(translate_with("backend.apps.main.zelvoFiles", {{"failure", stopped.error()}}));
}

void stop_media_batches(StopRun& run) {
    if (!run.modules.media) return;
    if (auto stopped = run.modules.media->stop_running_batches(); !stopped)
        run.failures.push_back(translate_with("backend.apps.main.zelvoMultimedia", {{"failure", stopped.error()}}));
}

void cancel_backup_jobs(StopRun& run) {
    if (!run.modules.backup) return;
    if (auto cancelled = run.modules.backup->cancel_all_jobs(); !cancelled)
        run.failures.push_back(labelled(translate("catalogue.backup.name"), cancelled.error()));
}

void cancel_editor_operations(StopRun& run) {
    if (run.modules.editor) run.editor_cancel = run.modules.editor->cancel_all();
}

void report_editor_cancel(StopRun& run) {
    if (run.editor_cancel) run.failures.push_back(labelled("Zelvo Editor", *run.editor_cancel));
}

void shut_down_files(StopRun& run) {
    if (!run.modules.files) return;
    if (auto stopped = run.modules.files->shutdown(files_shutdown_limit); !stopped)
        run.failures.push_back(translate_with("backend.appLifecycle.zelvoFiles", {{"error", stopped.error()}}));
}

void stop_backup_scheduler(StopRun& run) {
    if (!run.modules.backup) return;
    if (auto stopped = run.modules.backup->stop_scheduler(); !stopped)
        run.failures.push_back(labelled(translate("catalogue.backup.name"), stopped.error()));
}

void report_duplicates_join(StopRun& run) {
    if (run.duplicates_join)
        run.failures.push_back(labelled(translate("catalogue.duplicates.name"), *run.duplicates_join));
}

void close_camera(StopRun& run) {
    if (!run.modules.camera) return;
    if (auto closed = run.modules.camera->close_for_exit(); !closed)
        run.failures.push_back(labelled("ZelvoCam", closed.error()));
}

void stop_companion_overlay(StopRun& run) {
    if (run.modules.companion_overlay) run.modules.companion_overlay->stop_for_exit();
}

void clear_external_context(StopRun& run) {
    if (run.modules.external_context) run.modules.external_context->clear();
}

void stop_system_audio(StopRun& run) {
    if (!run.modules.audio) return;
    if (auto failure = run.modules.audio->exit_readiness()) run.failures.push_back(labelled("Zelvo Audio", *failure));
}

void stop_audio_monitoring(StopRun& run) {
    if (!run.modules.reconciliation) return;
    if (auto failure = run.modules.reconciliation->exit_readiness(run.app))
        run.failures.push_back(translate_with("backend.appLifecycle.zelvoAudioMonitoring", {{"error", *failure}}));
}

void prepare_media_preview(StopRun& run) {
    if (!run.modules.media_preview) return;
    if (auto failure = run.modules.media_preview->prepare_exit())
        run.failures.push_back(translate_with("backend.appLifecycle.bPreview", {{"error", *failure}}));
}

void close_voice_session(StopRun& run) {
    if (!run.modules.voice) return;
    if (auto closed = run.modules.voice->close_for_exit(); !closed)
        run.failures.push_back(labelled("Zelvo Voice", closed.error()));
}

void cancel_browser_downloads(StopRun& run) {
    if (!run.modules.browser) return;
    if (auto cancelled = run.modules.browser->cancel_downloads_for_exit(); !cancelled)
        run.failures.push_back(labelled("Zelvo Browser", cancelled.error()));
}

// The exit order. The first phase runs on the stop's task: it asks work to stop and starts
// the failure list with the apps' share; the duplicates' join and the editor's cancel are
// held for the blocking sequence.
constexpr auto first_phase = std::to_array<ExitStep>({
    stop_duplicates_scan,
    // The apps' share, in this order.
    close_link_sessions,
    close_meeting_sessions,
    stop_clipboard_collector,
    stop_files_watcher,
    stop_media_batches,
    cancel_backup_jobs,
    cancel_editor_operations,
});

// The blocking sequence after the editor's entries have left the ledger (or its wait ran
// out); the apps' wait and the final count follow.
constexpr auto after_editor_wait = std::to_array<ExitStep>({
    shut_down_files,
    stop_backup_scheduler,
    report_duplicates_join,
    close_camera,
    stop_companion_overlay,
    clear_external_context,
    stop_system_audio,
    stop_audio_monitoring,
    prepare_media_preview,
    close_voice_session,
    cancel_browser_downloads,
});

std::expected<ShellActionResult, std::string> stop_on_blocking_pool(StopRun& run, const ActiveWorkLedger& ledger,
                                                                    const ExitTiming& timing) {
    report_editor_cancel(run);
    // Running out of time adds nothing here: a stuck editor entry shows in the final count.
    if (auto waited = wait_until_gone(ledger, is_editor, editor_wait, editor_poll, timing); !waited)
        return std::unexpected(waited.error().text());
    for (const ExitStep step : after_editor_wait) step(run);

    auto& failures = run.failures;
    auto apps_left = wait_until_gone(ledger, is_app, apps_wait, apps_poll, timing);
    if (!apps_left)
        failures.push_back(translate_with("backend.apps.main.couldNotConfirmWork", {{"error", apps_left.error().text()}}));
    else if (*apps_left != 0)
        failures.push_back(translate_with("backend.apps.main.operationSOfNew",
                                          {{"count", std::to_string(*apps_left)},
                                           {"eXITSTOPDEADLINE", std::to_string(apps_wait.count())}}));

    auto final_snapshot = ledger.snapshot();
    if (!final_snapshot) return std::unexpected(final_snapshot.error().text());
    if (!final_snapshot->entries.empty())
        failures.push_back(translate_with("backend.appLifecycle.zelvoOperationSRemain",
                                          {{"snapshot", std::to_string(final_snapshot->entries.size())}}));

    if (failures.empty()) return ShellActionResult{true, translate("backend.appLifecycle.allZelvoWorkWas")};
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

std::expected<ExitReadiness, std::string> read_exit_readiness(const ActiveWorkLedger& ledger) {
    auto snapshot = ledger.snapshot();
    if (!snapshot) return std::unexpected(snapshot.error().text());
    const auto count = static_cast<std::uint64_t>(snapshot->entries.size());
    return ExitReadiness{snapshot->revision, count, count != 0};
}

std::expected<void, std::string> create_background_tray_icon(shell::Host& host) {
    auto icon = host.default_window_icon();
    if (!icon) return std::unexpected(std::string("the application has no default Zelvo window icon"));
    const shell::TrayIconSpec spec{std::string(background_tray_id), std::string(background_tray_tooltip),
                                   std::move(*icon), false};
    TRY_VOID(host.create_tray_icon(spec, [&host] { show_main_window(host); }));
    // Hidden until background mode, whatever the host shows a new icon as.
    return host.set_tray_icon_visible(background_tray_id, false);
}

void show_main_window(shell::Host& host) {
    if (!host.has_window(shell::main_window_label)) return;
    log_if_failed("showing the main window", host.set_window_visible(shell::main_window_label, true));
    log_if_failed("unminimizing the main window", host.unminimize_window(shell::main_window_label));
    log_if_failed("focusing the main window", host.focus_window(shell::main_window_label));
    log_if_failed("hiding the background tray icon", host.set_tray_icon_visible(background_tray_id, false));
}

void guard_main_window_close(const shell::AppHandle& app, const shell::WindowEvent& event,
                             shell::CloseControl& close) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested || event.window != shell::main_window_label) return;
    const auto ledger = app.states().find<ActiveWorkLedger>();
    // Start-up registers the ledger before anything else; without it nothing can be confirmed.
    auto readiness = ledger ? read_exit_readiness(*ledger)
                            : std::expected<ExitReadiness, std::string>(
                                  std::unexpected(std::string("the active-work ledger is not registered")));
    if (readiness && !readiness->needs_decision) return;
    close.prevent_close();
    occlude_browser(find_exit_participants(app.states()));
    if (!readiness)
        app.emit(exit_guard_failed_event,
                 json::Value(translate_with("backend.appLifecycle.zelvoCouldNotConfirm", {{"error", readiness.error()}})));
    else
        app.emit(exit_decision_event, json::to_value(*readiness));
}

std::expected<ShellActionResult, std::string> continue_in_background(shell::Host* host,
                                                                     const ActiveWorkLedger& ledger) {
    const auto readiness = TRY(read_exit_readiness(ledger));
    if (!readiness.needs_decision) return ShellActionResult{false, translate("backend.appLifecycle.thereIsNoActive")};
    if (host == nullptr || !host->has_tray_icon(background_tray_id))
        return std::unexpected(translate("backend.appLifecycle.zelvoBackgroundIconIs"));
    if (!host->has_window(shell::main_window_label))
        return std::unexpected(translate("backend.appLifecycle.zelvoMainWindowIs"));
    if (auto shown = host->set_tray_icon_visible(background_tray_id, true); !shown)
        return std::unexpected(translate_with("backend.appLifecycle.couldNotShowZelvo", {{"error", shown.error()}}));
    if (auto hidden = host->set_window_visible(shell::main_window_label, false); !hidden) {
        // The answer reports the window; the icon left showing only gets a line in the log.
        log_if_failed("hiding the background tray icon again", host->set_tray_icon_visible(background_tray_id, false));
        return std::unexpected(translate_with("backend.appLifecycle.couldNotKeepZelvo", {{"error", hidden.error()}}));
    }
    return ShellActionResult{true, std::string(background_mode_message)};
}

ExitTiming ExitTiming::real() {
    return ExitTiming{std::make_shared<MonotonicClock>(),
                      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

std::expected<ShellActionResult, std::string> stop_all_active_work_for_exit(
    const shell::AppHandle& app, const std::shared_ptr<ActiveWorkLedger>& ledger, const ExitTiming& timing) {
    const ExitParticipants modules = find_exit_participants(app.states());
    StopRun run{app, modules, {}, {}, {}};
    for (const ExitStep step : first_phase) step(run);

    auto outcome = shell::wait_on_blocking_pool(
        app, [&run, &ledger, &timing] { return stop_on_blocking_pool(run, *ledger, timing); });
    if (!outcome)
        return std::unexpected(
            translate_with("backend.appLifecycle.outputCoordinatorTerminatedUnexpecte", {{"error", outcome.error()}}));
    return std::move(*outcome);
}

ExitParticipants find_exit_participants(const shell::StateRegistry& states) {
    return ExitParticipants{
        .duplicates = states.find<DuplicatesExit>(),
        .link = states.find<LinkExit>(),
        .agenda = states.find<AgendaExit>(),
        .clipboard = states.find<ClipboardExit>(),
        .files = states.find<FilesExit>(),
        .media = states.find<MediaExit>(),
        .backup = states.find<BackupExit>(),
        .editor = states.find<EditorExit>(),
        .camera = states.find<CameraExit>(),
        .companion_overlay = states.find<CompanionOverlayExit>(),
        .external_context = states.find<ExternalContextExit>(),
        .audio = states.find<AudioEngineExit>(),
        .reconciliation = states.find<ReconciliationExit>(),
        .media_preview = states.find<MediaPreviewExit>(),
        .voice = states.find<VoiceExit>(),
        .browser = states.find<BrowserExit>(),
    };
}

void end_process(int exit_code) {
    flush_logs();
    std::fflush(nullptr);
    ::_exit(exit_code);
}

}  // namespace zelvo
