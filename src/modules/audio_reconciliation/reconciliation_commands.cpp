// The audio reconciliation's commands and its place in the start-up order: one runtime on the
// rules file of the data folder, the routing authority, the active-work ledger and the audio
// ports; also what the shell snapshot and the exit ask of it.
#include <filesystem>
#include <utility>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/audio_reconciliation/audio_reconciliation.hpp"
#include "modules/audio_reconciliation/audio_reconciliation_contract.hpp"
#include "modules/audio_reconciliation/reconciliation_runtime.hpp"
#include "modules/audio_routing/audio_routing.hpp"
#include "platform/audio_notifications.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_reconciliation {
namespace {

constexpr auto on_state = hub::bind<AudioReconciliationRuntime>({"state"});

using hub::Call;
// Start and stop wait up to their limits, so they run on the blocking pool; a job that does
// not end normally answers that the monitoring ended unexpectedly.
constexpr hub::WorkerText monitoring_worker =
    hub::WorkerText::key("backend.text.audioReconciliationRuntime.aMonitorizacaoAutomaticaTerminou");

hub::Outcome<AudioReconciliationSnapshot> start_audio_reconciliation(Call& call, AudioReconciliationRuntime& runtime) {
    return hub::on_blocking_pool(
        call, [&runtime, emit = emitter_for(call.app())] { return runtime.start(emit); }, monitoring_worker);
}

hub::Outcome<AudioReconciliationSnapshot> stop_audio_reconciliation(Call& call, AudioReconciliationRuntime& runtime) {
    return hub::on_blocking_pool(
        call, [&runtime, emit = emitter_for(call.app())] { return runtime.stop(emit); }, monitoring_worker);
}

hub::Outcome<AudioReconciliationSnapshot> get_audio_reconciliation_snapshot(AudioReconciliationRuntime& runtime) {
    return hub::in_words(runtime.snapshot());
}

void attach_reconciliation_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return texts::said(texts::ended_unexpectedly); });
    on_state.attach<audio_reconciliation_contract, "start_audio_reconciliation">(module, start_audio_reconciliation);
    on_state.attach<audio_reconciliation_contract, "stop_audio_reconciliation">(module, stop_audio_reconciliation);
    on_state.attach<audio_reconciliation_contract, "get_audio_reconciliation_snapshot">(
        module, get_audio_reconciliation_snapshot);
}

// Loads the rules afresh and binds them to what the system shows now.
Discover discover_on(audio_routing::AudioRoutingAuthority authority,
                     std::shared_ptr<platform::AudioTopologyPort> topology, std::filesystem::path rules_path) {
    return [authority = std::move(authority), topology = std::move(topology),
            rules_path = std::move(rules_path)]() -> std::expected<DiscoveryPass, std::string> {
        auto rules = audio_routing::load_application_rules(rules_path);
        if (!rules) return std::unexpected(rules.error().display());
        auto bound = TRY(authority.bind_application_rules(*topology, *rules));
        return DiscoveryPass{std::move(bound.bindings), bound.snapshot.revision, bound.snapshot.endpoints.size(),
                             bound.snapshot.applications.size()};
    };
}

std::expected<void, std::string> start_reconciliation(const hub::StartContext& start) {
    auto authority = start.states.find<audio_routing::AudioRoutingAuthority>();
    auto ledger = start.states.find<active_work::ActiveWorkLedger>();
    if (!authority || !ledger || !start.ports.audio_topology || !start.ports.audio_notifications)
        return std::unexpected(
            "the audio reconciliation needs the routing authority, the active-work ledger and "
            "the audio topology and notifications");
    auto clock = std::make_shared<MonotonicClock>();
    MonitorPorts ports{
        start.ports.audio_notifications,
        discover_on(*authority, start.ports.audio_topology, audio_routing::application_rules_path(start.data_folder)),
        clock};
    auto runtime = std::make_shared<AudioReconciliationRuntime>(ReconciliationSetup{
        std::move(ledger), [ports](MonitorInputs in) { return run_reconciliation_monitor(std::move(in), ports); },
        clock});
    TRY_VOID(start.manage(runtime));
    return start.manage<ReconciliationShortcuts>(runtime);
}

void stop_monitoring_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto runtime = app.states().find<AudioReconciliationRuntime>();
    if (!runtime) return;
    if (auto failure = runtime->exit_readiness(app))
        failures.push_back(i18n::translate_with("backend.appLifecycle.zelvoAudioMonitoring", {{"error", *failure}}));
}

}  // namespace

namespace {
constexpr std::string_view stop_actions[] = {stop_reconciliation_action};
}  // namespace

constinit const hub::ModuleDescriptor audio_reconciliation_descriptor{
    .name = "audio_reconciliation",
    .start = start_reconciliation,
    .attach_commands = attach_reconciliation_commands,
    .exit = {.wind_down = {90, stop_monitoring_for_exit}},
    // After the audio engine's report, on the audio entry.
    .shell_report = {.entry = "com.zelvo.audio", .place = 50, .describe = describe_reconciliation},
    .quick_actions = {.module = "com.zelvo.audio", .actions = stop_actions, .run = run_reconciliation_quick_action},
};

}  // namespace zelvo::audio_reconciliation
