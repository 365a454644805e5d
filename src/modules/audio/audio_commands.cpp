// The system-audio recording commands, the audio file and factory sound-profile commands, and
// the audio module's place in the start-up order. Every body but the decoder status runs on the
// runtime's blocking pool; the engine's lock serialises the recording ones.
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include <fmt/format.h>

#include "hub/blocking.hpp"
#include "hub/dispatcher.hpp"
#include "hub/module.hpp"
#include "modules/audio/zelvo_audio_engine.hpp"
#include "modules/audio_routing/audio_routing.hpp"
#include "platform/backends.hpp"
#include "services/audio_dsp/sound_profiles.hpp"
#include "services/audio_inspection/audio_inspection.hpp"

namespace zelvo::audio {
namespace {

using shell::Call;
using shell::Reply;

constexpr std::string_view audio_handler_failed_text = "O Zelvo Audio não respondeu.";

// The engine's answer as JSON; `worker` names the worker in the text of one that did not end.
template <class F>
Reply answer_engine(const Call& call, F&& work, std::string_view worker) {
    auto ran = shell::wait_on_blocking_pool(call.app(), std::forward<F>(work));
    if (!ran) return std::unexpected(fmt::format("the audio {} worker stopped unexpectedly: {}", worker, ran.error()));
    if (!*ran) return std::unexpected(std::move(*ran).error());
    return json::to_value(**ran);
}

Reply start_audio_system_recording(Call& call) {
    const auto engine = TRY(call.state<ZelvoAudioEngine>("engine"));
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
    return answer_engine(
        call, [engine, endpoint_id, max_duration] { return engine->start_recording(endpoint_id, max_duration); },
        "recording");
}

Reply stop_audio_recording(Call& call) {
    const auto engine = TRY(call.state<ZelvoAudioEngine>("engine"));
    return answer_engine(call, [engine] { return engine->stop_recording(); }, "stop");
}

Reply get_audio_recording_status(Call& call) {
    const auto engine = TRY(call.state<ZelvoAudioEngine>("engine"));
    return answer_engine(call, [engine] { return engine->recording_status(); }, "status");
}

// A worker's answer or its own failure text; `worker_text` and the pool's description when the
// worker did not end normally.
template <class F>
Reply answer_worker(const Call& call, std::string_view worker_text, F&& work) {
    auto ran = shell::wait_on_blocking_pool(call.app(), std::forward<F>(work));
    if (!ran) return std::unexpected(std::string(worker_text) + ran.error());
    return std::move(*ran);
}

// The path is taken as given; every check on it is the inspection's own.
Reply inspect_audio_media_file(Call& call) {
    auto path = TRY(call.arg<std::string>("path"));
    return answer_worker(call, "audio inspection worker failed: ", [path = std::move(path)]() -> Reply {
        return json::to_value(TRY(inspect_audio_file(std::filesystem::path(path))));
    });
}

Reply get_audio_file_runtime_status(Call&) { return json::to_value(in_process_decoder_status()); }

// Every call builds and analyses the presets again; nothing is cached.
Reply get_audio_factory_profiles(Call& call) {
    return answer_worker(call, "audio profile worker failed: ", []() -> Reply {
        return voice::summaries_json(TRY(voice::factory_profile_summaries()));
    });
}

void register_audio_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(audio_handler_failed_text); });
    module.attach("start_audio_system_recording", start_audio_system_recording);
    module.attach("stop_audio_recording", stop_audio_recording);
    module.attach("get_audio_recording_status", get_audio_recording_status);
    module.attach("inspect_audio_media_file", inspect_audio_media_file);
    module.attach("get_audio_file_runtime_status", get_audio_file_runtime_status);
    module.attach("get_audio_factory_profiles", get_audio_factory_profiles);
}

// The engine on the ledger and the coordinator, recording through the platform's capture
// clients; also what the shell snapshot and the exit ask of it.
std::expected<void, std::string> start_audio(const shell::StartContext& start) {
    auto ledger = start.states.find<ActiveWorkLedger>();
    auto leases = start.states.find<DeviceLeaseCoordinator>();
    if (!ledger || !leases || !start.ports.environment)
        return std::unexpected("the audio engine needs the active-work ledger, the lease coordinator and the environment");
    auto engine = std::make_shared<ZelvoAudioEngine>(std::move(ledger), std::move(leases),
                                                     RecorderOptions{.capture = start.ports.audio_capture},
                                                     start.ports.environment);
    TRY_VOID(start.manage(engine));
    TRY_VOID(start.manage<AudioShortcuts>(engine));
    return start.manage<AudioEngineExit>(engine);
}

}  // namespace

constinit const shell::ModuleDescriptor audio_descriptor{"audio", start_audio, register_audio_commands};

}  // namespace zelvo::audio
