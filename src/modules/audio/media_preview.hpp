/*
 * Declares the JSON shapes the preview commands answer with, the checks and WAV helpers for clip
 * files, and the engine behind them. The engine works on one State under state_: at most one
 * capture in progress, at most one completed clip, and the paths still to be deleted. The four
 * capture calls answer with the same status record, while the two render calls answer with a
 * before and after pair. Rendering has its own lock, which is taken ahead of the state lock. An
 * engine comes from create and lives in a shared_ptr.
 */
#pragma once
// The effect previews: one short clip recorded from the microphone (voice) or from the system
// output (systemAudio) into the preview folder, kept as the completed clip, and rendered before
// and after an effect as WAV data URLs. The engine only ever touches files of the preview folder
// named "ZelvoAudio-*.wav". Lock order: render lock, state lock, the recorder's own lock.
// Errors are user texts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "modules/audio/audio_recorder.hpp"
#include "modules/voice/voice.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::audio {

enum class MediaPreviewKind { Voice, SystemAudio };
// The JSON spelling is separate from the enumerator: SystemAudio travels as "systemAudio".
// Changing a string here changes what callers of the commands must send.
constexpr auto json_enum(json::For<MediaPreviewKind>) {
    return json::enum_names<MediaPreviewKind>(
        {{MediaPreviewKind::Voice, "voice"}, {MediaPreviewKind::SystemAudio, "systemAudio"}});
}

// Not the same set as the recorder's RecordingPhase, which ends in Complete where this one has
// Ready.
enum class MediaPreviewCapturePhase { Idle, Starting, Recording, Stopping, Ready, Failed };
constexpr auto json_enum(json::For<MediaPreviewCapturePhase>) {
    using P = MediaPreviewCapturePhase;
    return json::enum_names<P>({{P::Idle, "idle"},
                                {P::Starting, "starting"},
                                {P::Recording, "recording"},
                                {P::Stopping, "stopping"},
                                {P::Ready, "ready"},
                                {P::Failed, "failed"}});
}

// Built by describe from the engine's state and a recorder status. The defaults are the idle
// answer: nothing active, no kind, no duration, zero levels.
struct MediaPreviewCaptureStatus {
    MediaPreviewCapturePhase phase = MediaPreviewCapturePhase::Idle;
    // Optional, so that "no kind" can be told from Voice, the first enumerator.
    std::optional<MediaPreviewKind> kind;
    bool active = false;
    bool sourceReady = false;
    // Whole seconds, while elapsedMs counts milliseconds: a request of 10 corresponds to an
    // elapsedMs of 10000.
    std::optional<std::uint32_t> requestedDurationSeconds;
    std::uint64_t elapsedMs = 0;
    float peak = 0;
    float rms = 0;
    std::optional<std::string> lastError;
};
constexpr auto json_record(json::For<MediaPreviewCaptureStatus>) {
    using json::field;
    using S = MediaPreviewCaptureStatus;
    // peak and rms go through shortest_double because widening a float to double exposes its
    // rounding: 0.1f would become 0.10000000149011612.
    return json::record(
        "MediaPreviewCaptureStatus", field("phase", &S::phase), field("kind", &S::kind), field("active", &S::active),
        field("sourceReady", &S::sourceReady), field("requestedDurationSeconds", &S::requestedDurationSeconds),
        field("elapsedMs", &S::elapsedMs),
        json::computed<S>("peak", [](const S& s) { return shortest_double(s.peak); }),
        json::computed<S>("rms", [](const S& s) { return shortest_double(s.rms); }), field("lastError", &S::lastError));
}

// Both clips travel inside the answer as text, so it can be large: 15 seconds of 16-bit stereo at
// 48000 Hz is 2880000 bytes of samples per clip before the data URL encoding. There is one
// duration, rate and channel count for the pair, so both clips must share them.
struct MediaPreviewRenderResult {
    MediaPreviewKind kind = MediaPreviewKind::Voice;
    std::string beforeDataUrl;
    std::string afterDataUrl;
    std::string beforeSha256;
    std::string afterSha256;
    std::uint64_t durationMs = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
};
constexpr auto json_record(json::For<MediaPreviewRenderResult>) {
    using json::field;
    using R = MediaPreviewRenderResult;
    return json::record("MediaPreviewRenderResult", field("kind", &R::kind), field("beforeDataUrl", &R::beforeDataUrl),
                        field("afterDataUrl", &R::afterDataUrl), field("beforeSha256", &R::beforeSha256),
                        field("afterSha256", &R::afterSha256), field("durationMs", &R::durationMs),
                        field("sampleRate", &R::sampleRate), field("channels", &R::channels));
}

// A decoded clip: interleaved samples, 48000 Hz, one or two channels.
struct PreviewSamples {
    // One frame is `channels` values in a row, so the frame count is size / channels: a second of
    // stereo is 96000 floats, a second of mono 48000.
    std::vector<float> samples;
    std::uint32_t sampleRate = 48000;
    std::uint16_t channels = 1;
};

// Accepts 5, 10 and 15 seconds.
[[nodiscard]] std::expected<void, std::string> check_capture_duration(std::uint32_t seconds);
// A clip must be "ZelvoAudio-*.wav" directly in the preview folder.
[[nodiscard]] std::expected<void, std::string> check_clip_path(const std::filesystem::path& folder,
                                                               const std::filesystem::path& path);
// A clip that is already gone counts as deleted.
[[nodiscard]] std::expected<void, std::string> delete_temporary_clip(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& path);
// A canonical 44-byte-header 16-bit PCM clip at 48000 Hz of at most 16 MiB.
[[nodiscard]] std::expected<PreviewSamples, std::string> read_clip(const std::filesystem::path& folder,
                                                                   const std::filesystem::path& path);
// The samples come apart from the clip, so one clip's format can serve both the recorded and the
// processed samples. The span owns nothing, so its buffer must live until the call returns.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_preview_wav(const PreviewSamples& clip,
                                                                                       std::span<const float> samples);

struct MediaPreviewOptions {
    RecorderOptions recorder;
    // At 50 ms this is about 20 polls a second, or some 300 over the longest capture of 15
    // seconds.
    std::chrono::milliseconds supervisorPoll{50};
    // The clean-up's clock, for the files' ages.
    std::function<std::filesystem::file_time_type()> now = [] { return std::filesystem::file_time_type::clock::now(); };
};

// The constructor is private and create hands out a shared_ptr, which shared_from_this depends on:
// without an owning shared_ptr it would throw std::bad_weak_ptr.
class MediaPreviewEngine final : public std::enable_shared_from_this<MediaPreviewEngine> {
public:
    // Cleans up leftover clips of the folder (24 hours, 64 MiB); never fails.
    [[nodiscard]] static std::shared_ptr<MediaPreviewEngine> create(
        std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
        std::shared_ptr<active_work::ActiveWorkLedger> ledger, std::filesystem::path folder,
        MediaPreviewOptions options = {});

    // The command handler runs check_capture_duration before this call; the parameter type itself
    // admits any number of seconds.
    [[nodiscard]] std::expected<MediaPreviewCaptureStatus, std::string> start_capture(MediaPreviewKind kind,
                                                                                      std::uint32_t seconds);
    [[nodiscard]] std::expected<MediaPreviewCaptureStatus, std::string> stop_capture();
    // Not const, so a status query may also change the engine's state.
    [[nodiscard]] std::expected<MediaPreviewCaptureStatus, std::string> capture_status();
    [[nodiscard]] std::expected<MediaPreviewCaptureStatus, std::string> clear();

    // The command handler lets through only finite values from 0 to 100; a direct caller should
    // keep to the same range.
    [[nodiscard]] std::expected<MediaPreviewRenderResult, std::string> render_audio_preview(
        float intensity_percent, audio_dsp::AudioPreviewEffect effect);
    [[nodiscard]] std::expected<MediaPreviewRenderResult, std::string> render_voice_preview(
        const audio_dsp::VoicePreviewRenderRequest& request);

    // For the exit: stops a capture, deletes the clips, retries the deferred deletions.
    [[nodiscard]] std::optional<std::string> prepare_exit();

    // Returns a reference into the engine, valid only while the engine lives.
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    // Poisons the state lock only; the render lock stays usable.
    void poison_for_test() { state_.poison_for_test(); }

private:
    struct Clip {
        std::filesystem::path path;
        std::uint32_t durationSeconds = 0;
        MediaPreviewKind kind = MediaPreviewKind::Voice;
    };
    // What belongs to a capture in progress. It sits in State::active as one optional, so the
    // lease owner, the work entry and the clip path come and go together.
    struct Capture {
        device_leases::LeaseOwner leaseOwner;
        std::filesystem::path clipPath;
        active_work::ActiveWorkGuard work;
        // supervise is handed such an id, which lets it tell its own capture from a later one.
        std::string recordingId;
        // Empty when there was no earlier clip, as for the first capture.
        std::optional<Clip> previousClip;
        std::uint32_t requestedDurationSeconds = 0;
        MediaPreviewKind kind = MediaPreviewKind::Voice;
    };
    // active and completedClip are separate optionals, so code must not infer one from the other.
    struct State {
        RecordingStatus lastRecorderStatus;
        std::optional<Capture> active;
        // Files whose deletion was put off. Keeping the paths lets a later retry, at the latest
        // prepare_exit, find them again.
        std::vector<std::filesystem::path> pendingDeletions;
        std::optional<Clip> completedClip;
    };
    // Empty on purpose: renderLock_ protects no data and only makes renders take turns, but
    // Poisonable needs a type to hold.
    struct RenderUnit {};

    MediaPreviewEngine(std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                       std::shared_ptr<active_work::ActiveWorkLedger> ledger, std::filesystem::path folder,
                       MediaPreviewOptions options);
    // Turns a poisoned lock into an error text. The lock lasts as long as the returned Guard, so
    // the caller must keep it while it uses the state.
    [[nodiscard]] std::expected<Poisonable<State>::Guard, std::string> lock_state();
    // Takes the State itself, so the caller must already hold the state lock and keep it until the
    // return.
    [[nodiscard]] std::expected<void, std::string> finish_capture(State& state, const RecordingStatus& status);
    [[nodiscard]] static MediaPreviewCaptureStatus describe(const State& state, const RecordingStatus& status);
    // first_error goes in and out, so several failed paths can share one report across calls.
    void retry_pending_deletions(State& state, std::optional<std::string>& first_error) const;
    // Takes the id by value, so it owns the text even if it outlasts its caller.
    void supervise(std::string recording_id);

    std::filesystem::path folder_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger_;
    MediaPreviewOptions options_;
    std::shared_ptr<AudioRecorder> recorder_;
    Poisonable<State> state_;
    // Take this before state_, not after: a thread that held the state and waited here could
    // deadlock with a render that waits for the state.
    Poisonable<RenderUnit> renderLock_;
};

}  // namespace zelvo::audio
