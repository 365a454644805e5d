// The update commands and the module's place in start-up. Each command's work runs as one
// blocking task; the acting commands announce the view they answer with
// zelvo://update-state-changed. The updater's outcomes come back inside the view: a command
// fails only when its task does not come back.
#include <memory>
#include <thread>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/command_contract.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "modules/updates/status_view.hpp"
#include "modules/updates/update_controller.hpp"
#include "modules/updates/updates.hpp"
#include "modules/updates/updates_contract.hpp"
#include "platform/registry.hpp"
#include "services/active_work/active_work.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::updates {
namespace {

using hub::Call;
using hub::Outcome;
using hub::WorkerText;

constexpr std::string_view state_changed_event = "zelvo://update-state-changed";
constexpr std::string_view exit_decision_event = "zelvo://exit-decision-required";

constexpr auto on_reader = hub::bind<UpdateStateReader, platform::Registry>({"state", "registry"});
constexpr auto on_controller = hub::bind<UpdateController>({"controller"});
constexpr auto on_ledger_and_controller =
    hub::bind<active_work::ActiveWorkLedger, UpdateController>({"activeWork", "controller"});

// The update settings change only through the update commands (a fixed text, not translated).
constexpr hub::SettingsFile updates_settings[] = {
    {"com.zelvo.updates", "updates", "As definições de atualização só podem ser alteradas pelo comando dedicado."}};

void announce(const hub::AppHandle& app, const UpdateStatusView& view) {
    app.emit(state_changed_event, json::to_value(view));
}

Outcome<UpdateStatusView> get_update_state(Call& call, UpdateStateReader& reader, platform::Registry& registry) {
    return hub::on_blocking_pool(
        call, [&reader, &registry] { return read_update_status(reader.folder(), registry); },
        WorkerText::key("backend.updateState.updateReaderDidNot"));
}

// Runs `work` on the controller as a blocking task.
template <class Work>
Outcome<UpdateStatusView> run_blocking(const Call& call, UpdateController& controller, std::string_view failure_key,
                                       Work work) {
    return hub::on_blocking_pool(
        call, [&controller, work = std::move(work)] { return work(controller); }, WorkerText::key(failure_key));
}

// Runs `work` on the controller as a blocking task and announces the view it answers.
template <class Work>
Outcome<UpdateStatusView> acting(const Call& call, UpdateController& controller, std::string_view failure_key,
                                 Work work) {
    auto view = TRY(run_blocking(call, controller, failure_key, std::move(work)));
    announce(call.app(), view);
    return view;
}

Outcome<UpdateStatusView> check_for_updates_now(const Call& call, UpdateController& controller) {
    return acting(call, controller, "backend.appUpdates.updateCheckDidNot",
                  [](UpdateController& updater) { return updater.check(true); });
}

// The controller announces every view of the download, its final one included, so the answer
// is not announced again after the task returns: it could come after a later announcement.
Outcome<UpdateStatusView> start_update_download(const Call& call, UpdateController& controller) {
    const hub::AppHandle app = call.app();
    return run_blocking(call, controller, "backend.appUpdates.updateDownloadDidNot", [app](UpdateController& updater) {
        return updater.download([&app](const UpdateStatusView& view) { announce(app, view); });
    });
}

// The view is announced from the controller, ordered against the running download's final
// announcement.
Outcome<UpdateStatusView> cancel_update_download(const Call& call, UpdateController& controller) {
    const hub::AppHandle app = call.app();
    return run_blocking(
        call, controller, "backend.appUpdates.cancellationDidNotRespond", [app](UpdateController& updater) {
            return updater.cancel_download([&app](const UpdateStatusView& view) { announce(app, view); });
        });
}

Outcome<UpdateStatusView> set_update_check_enabled(const Call& call, UpdateController& controller) {
    const bool enabled = TRY(call.arg<bool>("enabled"));
    return acting(call, controller, "backend.appUpdates.updatePreferenceDidNot",
                  [enabled](UpdateController& updater) { return updater.set_check_enabled(enabled); });
}

Outcome<UpdateStatusView> install_update(const Call& call, active_work::ActiveWorkLedger& ledger,
                                         UpdateController& controller) {
    const hub::AppHandle app = call.app();
    const InstallEvents events{
        .exit_decision_required = [app](const json::Value& readiness) { app.emit(exit_decision_event, readiness); },
        .close_main_window =
            [app] {
                if (hub::Host* host = app.host()) (void)host->close_window("main");
            },
    };
    return acting(call, controller, "backend.appUpdates.installationDidNotRespond",
                  [&ledger, events](UpdateController& updater) { return updater.install(ledger, events); });
}

void attach_updates_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the updater failed unexpectedly"); });
    on_reader.attach<updates_contract, "get_update_state">(module, get_update_state);
    on_controller.attach<updates_contract, "check_for_updates_now">(module, check_for_updates_now);
    on_controller.attach<updates_contract, "start_update_download">(module, start_update_download);
    on_controller.attach<updates_contract, "cancel_update_download">(module, cancel_update_download);
    on_controller.attach<updates_contract, "set_update_check_enabled">(module, set_update_check_enabled);
    on_ledger_and_controller.attach<updates_contract, "install_update">(module, install_update);
}

std::expected<void, std::string> start_updates(const hub::StartContext& start) {
    TRY_VOID(start.manage(std::make_shared<UpdateStateReader>(start.data_folder)));
    ControllerPorts ports{.channel = std::make_shared<HubChannelSource>(),
                          .registry = start.ports.registry,
                          .authenticode = start.ports.authenticode,
                          .clock = std::make_shared<SystemUtcClock>(),
                          .installer_launcher = start.ports.installer_launcher};
    return start.manage(std::make_shared<UpdateController>(updates_folder(start.data_folder), std::move(ports)));
}

// The start-up reconciliation runs here, before the event loop, so it is done before any
// command meets the state and never writes after the hub has gone; the schedule of automatic
// checks runs on a detached thread for the life of the process.
std::expected<void, std::string> set_up_updates(const hub::AppHandle& app) {
    auto controller = app.states().find<UpdateController>();
    auto store = app.states().find<settings::ModuleSettingsStore>();
    if (!controller || !store)
        return std::unexpected(std::string("the updates need their controller and the settings store"));
    const ViewAnnouncer announcer = [app](const UpdateStatusView& view) { announce(app, view); };
    run_startup_worker(*controller, *store, announcer);
    std::thread([controller, announcer] {
        ThreadSleeper sleeper;
        run_schedule_worker(*controller, sleeper, announcer);
    }).detach();
    return {};
}

}  // namespace

constinit const hub::ModuleDescriptor updates_descriptor{
    .name = "updates",
    .start = start_updates,
    .set_up = set_up_updates,
    .attach_commands = attach_updates_commands,
    .settings = updates_settings,
};

}  // namespace zelvo::updates
