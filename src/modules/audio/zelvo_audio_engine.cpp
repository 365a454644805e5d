/*
 * Runs one system-audio recording at a time and holds the leases and the work entry that go with
 * it. A start takes the leases, then the work entry, then starts the recorder, and only then fills
 * session_; a stop empties session_, stops the recorder and releases the rest. The session lock is
 * held through each of these calls, so they can't interleave. Whether a recording counts as active
 * is decided by session_, and recording_status brings it back in line when the recorder has ended
 * by itself. The shortcut goes through the same start and stop, guarded by a revision number.
 */
#include "modules/audio/zelvo_audio_engine.hpp"

#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/environment.hpp"
#include "services/device_leases/lease_refusal.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio {
namespace {

constexpr std::string_view poisoned_text = "the audio engine state was poisoned";
constexpr std::string_view toggle_action = "audio.toggle_system_recording";

// One counter for the whole process, outside any engine's session lock, hence atomic.
std::atomic<std::uint64_t> system_recording_counter{1};

// The switch has no default, so compilers can warn when a new RecordingPhase is left out.
RecorderPhase shortcut_phase(RecordingPhase phase) {
    switch (phase) {
        case RecordingPhase::Idle: return RecorderPhase::Idle;
        case RecordingPhase::Starting: return RecorderPhase::Starting;
        case RecordingPhase::Recording: return RecorderPhase::Recording;
        case RecordingPhase::Stopping: return RecorderPhase::Stopping;
        case RecordingPhase::Complete: return RecorderPhase::Complete;
        case RecordingPhase::Failed: return RecorderPhase::Failed;
    }
    // Reached only for a value outside the enumerators.
    return RecorderPhase::Idle;
}

}  // namespace

ZelvoAudioEngine::ZelvoAudioEngine(std::shared_ptr<active_work::ActiveWorkLedger> ledger,
                                   std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                                   RecorderOptions recorder, std::shared_ptr<const platform::Environment> environment)
    : leases_(std::move(leases)),
      ledger_(std::move(ledger)),
      environment_(std::move(environment)),
      recorder_(std::move(recorder)) {}

// finish consumes the work guard, so session.work must not be used afterwards. outputDirectory is
// left alone, and stop_recording still reads it after this call.
void ZelvoAudioEngine::release(Session& session) {
    (void)leases_->release_owner(session.owner);  // a poisoned coordinator keeps nothing of ours worth a failure
    (void)std::move(session.work).finish();
}

std::expected<AudioEngineStatus, std::string> ZelvoAudioEngine::start_recording(
    std::optional<std::string> endpoint_id, std::optional<std::uint32_t> max_duration_seconds) {
    // Held until the return, also through recorder_.start, so two starts can't both find the
    // session empty.
    auto session = session_.lock();
    if (!session) return std::unexpected(std::string(poisoned_text));
    if (**session) return std::unexpected("a Zelvo Audio recording is already active");
    // The number is used up even if a later step fails. With the process id it makes a distinct
    // owner name, such as "system-recording-3-4242" for the third attempt in process 4242.
    const std::uint64_t counter = system_recording_counter.fetch_add(1);
    auto owner = device_leases::LeaseOwner::create("com.zelvo.audio",
                                                   fmt::format("system-recording-{}-{}", counter, ::getpid()));
    if (!owner) return std::unexpected(text(owner.error()));
    // Both kinds are asked for in one call. A refusal returns directly, as no work entry or
    // recorder has been started yet.
    if (auto leased = leases_->acquire_kinds(
            {device_leases::ResourceKind::AudioOutput, device_leases::ResourceKind::StorageIo}, *owner);
        !leased)
        return std::unexpected(device_leases::refusal_text(leased.error()));
    // From here on each failure path gives the leases back by hand, because release only serves a
    // session that was stored.
    auto work = ledger_->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::Recording);
    if (!work) {
        (void)leases_->release_owner(*owner);
        return std::unexpected(work.error().text());
    }
    const auto folder = default_recording_folder(*environment_);
    if (!folder) {
        (void)leases_->release_owner(*owner);
        return std::unexpected("could not resolve the default recordings folder: " + folder.error().message());
    }
    RecordingConfig config;
    config.max_duration_seconds = max_duration_seconds;
    config.source = SystemOutputSource{std::move(endpoint_id)};
    auto started = recorder_.start(config, *folder, i18n::translate("backend.zelvoAudioEngine.recordingFileTitle"));
    if (!started) {
        (void)leases_->release_owner(*owner);
        return std::unexpected(started.error().message());
    }
    // The session gets a copy and the answer takes the original, so the session must be filled
    // before the move in the return. The text is a lossy UTF-8 form: bytes of the path that aren't
    // valid UTF-8 don't survive in it.
    std::string directory = utf8_lossy(folder->string());
    **session = Session{std::move(*owner), std::move(*work), directory};
    return AudioEngineStatus{std::move(*started), true, std::move(directory)};
}

std::expected<AudioEngineStatus, std::string> ZelvoAudioEngine::stop_recording() {
    auto session = session_.lock();
    if (!session) return std::unexpected(std::string(poisoned_text));
    if (!**session) return std::unexpected("no Zelvo Audio recording is active");
    // Moving the value out leaves the optional engaged, so the reset that follows is what marks
    // the engine as free. It comes before the recorder's stop, so a failed stop doesn't leave a
    // session that blocks the next start.
    Session held = std::move(***session);
    (*session)->reset();
    auto stopped = recorder_.stop();
    // Comes before the error check, so the leases and the work entry are given back even when the
    // stop failed.
    release(held);
    if (!stopped) return std::unexpected(stopped.error().message());
    return AudioEngineStatus{std::move(*stopped), false, std::move(held.outputDirectory)};
}

std::expected<AudioEngineStatus, std::string> ZelvoAudioEngine::recording_status() {
    auto session = session_.lock();
    if (!session) return std::unexpected(std::string(poisoned_text));
    // Read under the session lock, so no start or stop of this engine can come between the phase
    // and the session it is compared with.
    auto status = recorder_.status();
    if (!status) return std::unexpected(status.error().message());
    // The recorder is no longer capturing but the session remains: the recording ended without
    // stop_recording. Clearing the session here lets a new start through.
    if (!is_capturing(status->phase) && **session) {
        Session ended = std::move(***session);
        (*session)->reset();
        release(ended);
    }
    // Looks at the session again, because the block above may just have emptied it. A directory is
    // returned only with an active session.
    if (**session) return AudioEngineStatus{std::move(*status), true, (**session)->outputDirectory};
    return AudioEngineStatus{std::move(*status), false, std::nullopt};
}

std::expected<std::string, std::string> ZelvoAudioEngine::run_quick_action(std::string_view action_id,
                                                                           std::uint64_t expected_revision) {
    if (action_id != toggle_action) return std::unexpected("Atalho Zelvo Audio desconhecido.");
    // Keeps a stale key press from undoing a newer one: if two presses both carry revision 1 and
    // the first succeeds, the revision becomes 2 and a later check of the second is refused.
    if (expected_revision != shortcutRevision_.load())
        return std::unexpected(i18n::translate("backend.zelvoAudioEngine.shortcutWasOutdatedRefresh"));
    // Only the flag leaves the block. start_recording and stop_recording lock session_ themselves,
    // so the guard must be gone before they are called.
    bool held = false;
    {
        auto session = session_.lock();
        if (!session) return std::unexpected(i18n::translate("backend.zelvoAudioEngine.audioEngineStateBecame"));
        held = (*session)->has_value();
    }
    std::string done;
    if (held) {
        if (auto stopped = stop_recording(); !stopped) return std::unexpected(std::move(stopped).error());
        done = i18n::translate("backend.zelvoAudioEngine.audioRecordingStopped");
    } else {
        // The shortcut offers no choices, so it records the default output and passes no duration
        // limit.
        if (auto started = start_recording(std::nullopt, std::nullopt); !started)
            return std::unexpected(std::move(started).error());
        done = i18n::translate("backend.zelvoAudioEngine.recordingSystemAudio");
    }
    // Reached only after a successful toggle; after a failure the same revision can be used again.
    shortcutRevision_.fetch_add(1);
    return done;
}

// Reads the recorder without the session lock, so it needn't wait for a start or stop that holds
// it. A recorder error gives no status, not a Failed phase.
std::optional<AudioShortcutStatus> ZelvoAudioEngine::shortcut_status() const {
    const auto status = recorder_.status();
    if (!status) return std::nullopt;
    return AudioShortcutStatus{shortcut_phase(status->phase), shortcutRevision_.load()};
}

// Folds both outcomes into one result: the flag tells whether the text is the success message or
// the error.
hub::ShellActionResult ZelvoAudioEngine::run_shortcut(std::string_view action_id, std::uint64_t expected_revision) {
    auto ran = run_quick_action(action_id, expected_revision);
    if (!ran) return {false, std::move(ran).error()};
    return {true, std::move(*ran)};
}

// An empty answer means the exit can go on, either because no session was held or because its
// recording stopped. A poisoned state gives a text.
std::optional<std::string> ZelvoAudioEngine::exit_readiness() {
    {
        auto session = session_.lock();
        if (!session) return i18n::translate("backend.zelvoAudioEngine.zelvoAudioEngineState");
        if (!**session) return std::nullopt;
    }
    // Called after the block has dropped the guard, since stop_recording takes the same lock.
    if (auto stopped = stop_recording(); !stopped) return std::move(stopped).error();
    return std::nullopt;
}

}  // namespace zelvo::audio
