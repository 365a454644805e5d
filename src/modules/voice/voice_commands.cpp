// The voice session's commands, its outputs' and the device diagnostics, and its place in the
// start-up order. Every body runs on the
// runtime's blocking pool; the session's lock serialises them.
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/voice/voice.hpp"
#include "modules/voice/voice_contract.hpp"
#include "modules/voice/voice_devices.hpp"
#include "modules/voice/voice_session.hpp"
#include "platform/audio_devices.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

// The binder fixes what a handler receives after the call: the voice session for on_session, the
// audio device layer for on_devices. The two diagnostics use the second and so never touch the
// session.
constexpr auto on_session = hub::bind<VoicePhysicalSession>({"session"});
constexpr auto on_devices = hub::bind<platform::AudioDevices>({"devices"});

using hub::Call;

constexpr std::string_view voice_handler_failed_key = "backend.voiceSession.didNotAnswer";

// A job that did not end normally answers this text with the runtime's description.
constexpr hub::WorkerText session_worker = hub::WorkerText::key("backend.voiceSession.voiceWorkerEndedUnexpectedly");

// The job captures the session by reference, so the session has to outlive every job started here.
// The same holds for the other session handlers below.
hub::Outcome<VoicePhysicalSessionStatus> get_voice_physical_status(Call& call, VoicePhysicalSession& session) {
    return hub::on_blocking_pool(
        call, [&session] { return session.status(); }, session_worker);
}

hub::Outcome<PhysicalInputRefresh> refresh_voice_physical_inputs(Call& call, VoicePhysicalSession& session) {
    // Listing the microphones is a job of its own, finished before the session is asked to
    // refresh. If it fails, TRY returns that error at once and refresh_inputs is not called, so a
    // failed listing is never passed on as an empty one.
    auto microphones = TRY(hub::on_blocking_pool(
        call, [&session] { return enumerate_physical_microphones(*session.capture_setup().devices); }, session_worker));
    return hub::on_blocking_pool(
        call, [&session, microphones = std::move(microphones)] { return session.refresh_inputs(microphones); },
        session_worker);
}

hub::Outcome<VoicePhysicalSessionStatus> start_voice_physical_session(Call& call, VoicePhysicalSession& session,
                                                                      const StartVoicePhysicalSessionRequest& request) {
    // The request arrives as a const reference, so this capture makes a copy even with std::move.
    // The job reads its own copy and does not depend on the caller's request.
    return hub::on_blocking_pool(
        call, [&session, request = std::move(request)] { return session.start(request); }, session_worker);
}

hub::Outcome<VoicePhysicalSessionStatus> stop_voice_physical_session(Call& call, VoicePhysicalSession& session,
                                                                     const StopVoicePhysicalSessionRequest& request) {
    return hub::on_blocking_pool(
        call, [&session, request] { return session.stop(request); }, session_worker);
}

// Answers with the same status type as starting, stopping and the plain query, so the caller gets
// the session's status from the change itself and needs no second command.
hub::Outcome<VoicePhysicalSessionStatus> update_voice_physical_effects(Call& call, VoicePhysicalSession& session,
                                                                       const VoiceProcessingRequest& request) {
    return hub::on_blocking_pool(
        call, [&session, request = std::move(request)] { return session.update_effects(request); }, session_worker);
}

hub::Outcome<VoiceOutputRefresh> refresh_voice_outputs(Call& call, VoicePhysicalSession& session) {
    // Works like the microphone refresh: the endpoints are listed in a first job, and only a
    // complete list reaches refresh_outputs in the second.
    auto endpoints = TRY(hub::on_blocking_pool(
        call, [&session] { return list_render_endpoints(session.render_endpoints()); }, session_worker));
    return hub::on_blocking_pool(
        call, [&session, endpoints = std::move(endpoints)] { return session.refresh_outputs(endpoints); },
        session_worker);
}

hub::Outcome<VoicePhysicalSessionStatus> start_voice_output(Call& call, VoicePhysicalSession& session,
                                                            const StartVoiceOutputRequest& request) {
    return hub::on_blocking_pool(
        call, [&session, request = std::move(request)] { return session.start_output(request); }, session_worker);
}

hub::Outcome<VoicePhysicalSessionStatus> stop_voice_output(Call& call, VoicePhysicalSession& session,
                                                           const StopVoiceOutputRequest& request) {
    return hub::on_blocking_pool(
        call, [&session, request] { return session.stop_output(request); }, session_worker);
}

// The two diagnostics carry their own worker texts, so a job that ends abnormally is reported as a
// device or latency problem and not as one of the voice session.
hub::Outcome<AudioDeviceList> list_voice_devices(Call& call, platform::AudioDevices& devices) {
    return hub::on_blocking_pool(
        call, [&devices] { return list_voice_devices_blocking(devices); },
        hub::WorkerText::key("backend.voiceRuntime.deviceWorkerStoppedUnexpectedly"));
}

hub::Outcome<MicrophoneLatencyFloor> measure_voice_latency_floor(Call& call, platform::AudioDevices& devices) {
    return hub::on_blocking_pool(
        call, [&devices] { return measure_voice_latency_floor_blocking(devices); },
        hub::WorkerText::key("backend.voiceRuntime.latencyWorkerStoppedUnexpectedly"));
}

void attach_voice_commands(hub::CommandRegistry& commands) {
    // The text is given as a function, not as a finished string, so the translation is looked up
    // when the function is called and follows the locale active then.
    auto module = commands.module([] { return i18n::translate(voice_handler_failed_key); });
    // Each name below is also an entry of voice_contract, which holds the argument and answer
    // types. A new command needs both: its entry there and its attach line here, through the
    // binder that matches the handler's second parameter.
    on_session.attach<voice_contract, "get_voice_physical_status">(module, get_voice_physical_status);
    on_session.attach<voice_contract, "refresh_voice_physical_inputs">(module, refresh_voice_physical_inputs);
    on_session.attach<voice_contract, "start_voice_physical_session">(module, start_voice_physical_session);
    on_session.attach<voice_contract, "stop_voice_physical_session">(module, stop_voice_physical_session);
    on_session.attach<voice_contract, "update_voice_physical_effects">(module, update_voice_physical_effects);
    on_session.attach<voice_contract, "refresh_voice_outputs">(module, refresh_voice_outputs);
    on_session.attach<voice_contract, "start_voice_output">(module, start_voice_output);
    on_session.attach<voice_contract, "stop_voice_output">(module, stop_voice_output);
    on_devices.attach<voice_contract, "list_voice_devices">(module, list_voice_devices);
    on_devices.attach<voice_contract, "measure_voice_latency_floor">(module, measure_voice_latency_floor);
}

// The inert session on the ledger, the coordinator and the audio port; also what the shell
// snapshot and the exit ask of it.
std::expected<void, std::string> start_voice(const hub::StartContext& start) {
    // Both objects are looked up in the start-up states, so whatever registers them has to run
    // before this module starts. A missing one, or a missing audio port, ends the start with an
    // error before anything is built.
    auto ledger = start.states.find<active_work::ActiveWorkLedger>();
    auto leases = start.states.find<device_leases::DeviceLeaseCoordinator>();
    if (!ledger || !leases || !start.ports.audio_devices || !start.ports.render_endpoints)
        return std::unexpected(
            "the voice session needs the active-work ledger, the lease coordinator, the audio "
            "devices and the render endpoints");
    // The ledger and the leases are moved into the setup, so the local variables must not be used
    // after this point. The audio devices go in with the capture options, the render endpoints by
    // name just below.
    VoiceSessionSetup setup{std::move(ledger), std::move(leases),
                            MultirouteOptions{CaptureSetup{start.ports.audio_devices}}};
    setup.outputs.endpoints = start.ports.render_endpoints;
    auto session = VoicePhysicalSession::create(std::move(setup));
    if (!session) return std::unexpected("the voice runtime could not be built: " + session.error());
    // The session is handed over before the shortcuts, which are built on it. If this step fails,
    // TRY_VOID returns and no shortcuts are made.
    TRY_VOID(start.manage(*session));
    return start.manage<VoiceShortcuts>(*session);
}

void close_session_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto session = app.states().find<VoicePhysicalSession>();
    // Without a session there is nothing to close, and the exit goes on without recording a
    // failure. A failed close is added to the shared list instead of being returned, which leaves
    // earlier entries in place.
    if (!session) return;
    if (auto closed = session->close_for_exit(); !closed) failures.push_back("Zelvo Voice: " + closed.error());
}

}  // namespace

// An array at namespace scope lives for the whole run, so the descriptor below can refer to it
// without owning it.
constexpr hub::SettingsFile voice_settings[] = {{"com.zelvo.voice", "voice"}};

// Initialised at compile time, so code that runs during static initialisation elsewhere can
// already read it. The extern declaration in voice.hpp gives this const object external linkage.
// The id is repeated in the settings, the shell report and the quick actions, and as the lease
// namespace in voice_output.cpp; these strings have to change together.
constinit const hub::ModuleDescriptor voice_descriptor{
    .name = "voice",
    .id = "com.zelvo.voice",
    .tab_place = 3,
    .start = start_voice,
    .attach_commands = attach_voice_commands,
    .exit = {.wind_down = {110, close_session_for_exit}},
    .shell_report = {.entry = "com.zelvo.voice",
                     .place = 70,
                     .describe = describe_voice,
                     .engine_here = voice_engine_here},
    .quick_actions = {.module = "com.zelvo.voice",
                      .actions = voice_actions,
                      .not_wired = voice_actions_not_wired,
                      .run = run_voice_quick_action},
    .settings = voice_settings,
};

}  // namespace zelvo::voice
