// The media preview's six commands and its place in the start-up order. Each body runs on the
// runtime's blocking pool; the engine's locks order them.
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/audio/audio.hpp"
#include "modules/audio/audio_contract.hpp"
#include "modules/audio/media_preview.hpp"
#include "platform/backends.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio {
namespace {

// Shared by the six attach calls below; it supplies the MediaPreviewEngine& that the handlers take
// as their second parameter.
constexpr auto on_engine = hub::bind<MediaPreviewEngine>({"engine"});

using hub::Call;

constexpr std::string_view preview_handler_failed_text = "A pré-visualização não respondeu.";

using hub::WorkerText;

// The arguments and the duration are checked before any work is queued, and the first failure
// returns at once. A duration of 7 is refused here; 10 goes on to the engine.
hub::Outcome<MediaPreviewCaptureStatus> start_media_preview_capture(Call& call, MediaPreviewEngine& engine) {
    const auto kind = TRY(call.arg<MediaPreviewKind>("kind"));
    const auto seconds = TRY(call.arg<std::uint32_t>("durationSeconds"));
    TRY_VOID(check_capture_duration(seconds));
    // kind and seconds are copied into the lambda, so the worker doesn't read this frame's locals.
    // The engine goes by reference and must outlive the work.
    return hub::on_blocking_pool(
        call, [&engine, kind, seconds] { return engine.start_capture(kind, seconds); },
        WorkerText::key("backend.mediaPreview.previewWorkerTerminatedUnexpectedly"));
}

// Takes no arguments, since the engine has at most one active capture to stop.
hub::Outcome<MediaPreviewCaptureStatus> stop_media_preview_capture(Call& call, MediaPreviewEngine& engine) {
    return hub::on_blocking_pool(
        call, [&engine] { return engine.stop_capture(); },
        WorkerText::key("backend.mediaPreview.stopWorkerEndedUnexpectedly"));
}

// Even a status query goes to the pool, because it can wait on the engine's locks while another
// command holds them.
hub::Outcome<MediaPreviewCaptureStatus> get_media_preview_capture_status(Call& call, MediaPreviewEngine& engine) {
    return hub::on_blocking_pool(
        call, [&engine] { return engine.capture_status(); },
        WorkerText::key("backend.mediaPreview.statusWorkerEndedUnexpectedly"));
}

hub::Outcome<MediaPreviewCaptureStatus> clear_media_preview(Call& call, MediaPreviewEngine& engine) {
    return hub::on_blocking_pool(
        call, [&engine] { return engine.clear(); },
        WorkerText::key("backend.mediaPreview.clearWorkerEndedUnexpectedly"));
}

hub::Outcome<MediaPreviewRenderResult> render_audio_preview(Call& call, MediaPreviewEngine& engine,
                                                            const voice::AudioPreviewRenderRequest& request) {
    // isfinite is needed for NaN, which compares false with both bounds and would otherwise pass.
    // The bounds themselves, 0 and 100, are accepted.
    if (!std::isfinite(request.intensityPercent) || request.intensityPercent < 0 || request.intensityPercent > 100)
        return std::unexpected(
            i18n::translate_with("backend.mediaPreview.dspParameterOutOfRange", {{"name", "intensityPercent"}}));
    // request is only a reference here, so the lambda keeps its own copy for the worker.
    return hub::on_blocking_pool(
        call, [&engine, request] { return engine.render_audio_preview(request.intensityPercent, request.effect); },
        WorkerText::key("backend.mediaPreview.audioDspWorkerTerminated"));
}

hub::Outcome<MediaPreviewRenderResult> render_voice_preview(Call& call, MediaPreviewEngine& engine,
                                                            const audio_dsp::VoicePreviewRenderRequest& request) {
    // Runs before the pool call, so an invalid request returns without occupying a worker.
    TRY_VOID(voice::validate_voice_preview_request(request));
    return hub::on_blocking_pool(
        call, [&engine, request = std::move(request)] { return engine.render_voice_preview(request); },
        WorkerText::key("backend.mediaPreview.voiceDspWorkerEndedUnexpectedly"));
}

void attach_media_preview_commands(hub::CommandRegistry& commands) {
    // The constant is a string_view, so the lambda builds a new std::string each time the text is
    // wanted.
    auto module = commands.module([] { return std::string(preview_handler_failed_text); });
    // The command name is a template argument, fixed at compile time, and has to be paired with
    // the handler of the same purpose by hand.
    on_engine.attach<audio_contract, "start_media_preview_capture">(module, start_media_preview_capture);
    on_engine.attach<audio_contract, "stop_media_preview_capture">(module, stop_media_preview_capture);
    on_engine.attach<audio_contract, "get_media_preview_capture_status">(module, get_media_preview_capture_status);
    on_engine.attach<audio_contract, "clear_media_preview">(module, clear_media_preview);
    on_engine.attach<audio_contract, "render_audio_preview">(module, render_audio_preview);
    on_engine.attach<audio_contract, "render_voice_preview">(module, render_voice_preview);
}

// The engine in <data>/previews/media, recording through the platform's capture clients.
std::expected<void, std::string> start_media_preview(const hub::StartContext& start) {
    // Both services must be registered before this module starts. If either is absent the start
    // fails with a text and no engine is created.
    auto ledger = start.states.find<active_work::ActiveWorkLedger>();
    auto leases = start.states.find<device_leases::DeviceLeaseCoordinator>();
    if (!ledger || !leases)
        return std::unexpected("the media preview needs the active-work ledger and the lease coordinator");
    // The two pointers are moved, so ledger and leases are empty after this call. Only the capture
    // backend is set; the poll interval and the clock keep their defaults.
    auto engine =
        MediaPreviewEngine::create(std::move(leases), std::move(ledger), start.data_folder / "previews" / "media",
                                   MediaPreviewOptions{.recorder = {.capture = start.ports.audio_capture}});
    // Hands the engine to the hub's managed states, where the exit step below looks it up by type.
    return start.manage(engine);
}

// Appends to failures instead of returning early, so a preview problem is reported along with
// those of other modules.
void prepare_previews_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto engine = app.states().find<MediaPreviewEngine>();
    // Without a managed engine, for instance after a failed start, there is nothing to wind down.
    if (!engine) return;
    // prepare_exit returns a text only on failure; an empty optional adds nothing to the list.
    if (auto failure = engine->prepare_exit())
        failures.push_back(i18n::translate_with("backend.appLifecycle.bPreview", {{"error", *failure}}));
}

}  // namespace

// constinit makes the compiler reject any run-time initialisation, so the descriptor is complete
// before dynamic initialisers run and can be read at any point of start-up.
constinit const hub::ModuleDescriptor media_preview_descriptor{
    .name = "media_preview",
    .start = start_media_preview,
    .attach_commands = attach_media_preview_commands,
    .exit = {.wind_down = {100, prepare_previews_for_exit}},
};

}  // namespace zelvo::audio
