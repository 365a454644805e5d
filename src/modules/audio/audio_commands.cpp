// The system-audio recording commands, the audio file and factory sound-profile commands, and
// the audio module's place in the start-up order. Every body but the decoder status runs on the
// runtime's blocking pool; the engine's lock serialises the recording ones.
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/audio/audio.hpp"
#include "modules/audio/audio_contract.hpp"
#include "modules/audio/audio_shortcuts.hpp"
#include "modules/audio/zelvo_audio_engine.hpp"
#include "modules/audio_routing/audio_routing.hpp"
#include "platform/backends.hpp"
#include "services/audio_dsp/sound_profiles.hpp"
#include "services/audio_inspection/audio_inspection.hpp"

namespace zelvo::audio {
namespace {

constexpr auto on_engine = hub::bind<ZelvoAudioEngine>({"engine"});
constexpr auto on_call = hub::bind<>({});

using hub::Call;

constexpr std::string_view audio_handler_failed_text = "O Zelvo Audio não respondeu.";

using hub::WorkerText;

hub::Outcome<AudioEngineStatus> start_audio_system_recording(Call& call, ZelvoAudioEngine& engine) {
    const auto key = TRY(call.optional_arg<std::string>("endpointKey"));
    const auto revision = TRY(call.optional_arg<std::uint64_t>("expectedDiscoveryRevision"));
    const auto max_duration = TRY(call.optional_arg<std::uint32_t>("maxDurationSeconds"));
    if ((key && revision.value_or(0) == 0) || (!key && revision))
        return std::unexpected("the chosen audio endpoint requires its current discovery revision");
    if (max_duration && (*max_duration < 1 || *max_duration > 86400))
        return std::unexpected("the requested recording duration limit was invalid");
    std::optional<std::string> endpoint_id;
    if (key) {
        const auto routing = TRY(call.state<audio_routing::OutputEndpointResolver>("routing"));
        endpoint_id = TRY(routing->resolve_output_endpoint(*key, *revision));
    }
    return hub::on_blocking_pool(
        call, [&engine, endpoint_id, max_duration] { return engine.start_recording(endpoint_id, max_duration); },
        WorkerText::prefix("the audio recording worker stopped unexpectedly: "));
}

hub::Outcome<AudioEngineStatus> stop_audio_recording(Call& call, ZelvoAudioEngine& engine) {
    return hub::on_blocking_pool(
        call, [&engine] { return engine.stop_recording(); },
        WorkerText::prefix("the audio stop worker stopped unexpectedly: "));
}

hub::Outcome<AudioEngineStatus> get_audio_recording_status(Call& call, ZelvoAudioEngine& engine) {
    return hub::on_blocking_pool(
        call, [&engine] { return engine.recording_status(); },
        WorkerText::prefix("the audio status worker stopped unexpectedly: "));
}

// The path is taken as given; every check on it is the inspection's own.
hub::Outcome<audio_inspection::AudioMediaInspection> inspect_audio_media_file(Call& call) {
    auto path = TRY(call.arg<std::string>("path"));
    return hub::on_blocking_pool(
        call, [path = std::move(path)] { return audio_inspection::inspect_audio_file(std::filesystem::path(path)); },
        WorkerText::prefix("audio inspection worker failed: "));
}

hub::Outcome<audio_inspection::AudioDecoderStatus> get_audio_file_runtime_status() {
    return audio_inspection::in_process_decoder_status();
}

// Every call builds and analyses the presets again; nothing is cached.
hub::Outcome<std::vector<audio_dsp::SoundProfileSummary>> get_audio_factory_profiles(Call& call) {
    return hub::on_blocking_pool(
        call, [] { return audio_dsp::factory_profile_summaries(); },
        WorkerText::prefix("audio profile worker failed: "));
}

void attach_audio_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(audio_handler_failed_text); });
    on_engine.attach<audio_contract, "start_audio_system_recording">(module, start_audio_system_recording);
    on_engine.attach<audio_contract, "stop_audio_recording">(module, stop_audio_recording);
    on_engine.attach<audio_contract, "get_audio_recording_status">(module, get_audio_recording_status);
    on_call.attach<audio_contract, "inspect_audio_media_file">(module, inspect_audio_media_file);
    on_call.attach<audio_contract, "get_audio_file_runtime_status">(module, get_audio_file_runtime_status);
    on_call.attach<audio_contract, "get_audio_factory_profiles">(module, get_audio_factory_profiles);
}

// The engine on the ledger and the coordinator, recording through the platform's capture
// clients; also what the shell snapshot and the exit ask of it.
std::expected<void, std::string> start_audio(const hub::StartContext& start) {
    auto ledger = start.states.find<active_work::ActiveWorkLedger>();
    auto leases = start.states.find<device_leases::DeviceLeaseCoordinator>();
    if (!ledger || !leases || !start.ports.environment)
        return std::unexpected(
            "the audio engine needs the active-work ledger, the lease coordinator and the environment");
    auto engine = std::make_shared<ZelvoAudioEngine>(std::move(ledger), std::move(leases),
                                                     RecorderOptions{.capture = start.ports.audio_capture},
                                                     start.ports.environment);
    TRY_VOID(start.manage(engine));
    return start.manage<AudioShortcuts>(engine);
}

void stop_recording_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto engine = app.states().find<ZelvoAudioEngine>();
    if (!engine) return;
    if (auto failure = engine->exit_readiness()) failures.push_back("Zelvo Audio: " + *failure);
}

}  // namespace

constexpr hub::SettingsFile audio_settings[] = {{"com.zelvo.audio", "audio"}};

constinit const hub::ModuleDescriptor audio_descriptor{
    .name = "audio",
    .id = "com.zelvo.audio",
    .tab_place = 2,
    .start = start_audio,
    .attach_commands = attach_audio_commands,
    .exit = {.wind_down = {80, stop_recording_for_exit}},
    .shell_report = {.entry = "com.zelvo.audio", .place = 40, .describe = describe_audio},
    .quick_actions = {.module = "com.zelvo.audio", .check_catalogue = true, .run = run_audio_quick_action},
    .settings = audio_settings,
};

}  // namespace zelvo::audio
