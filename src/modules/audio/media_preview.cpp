/*
 * Records a short clip of system audio or microphone into a temporary WAV and renders it,
 * untouched and processed, as two data URLs for comparison. A capture holds device leases and a
 * ledger entry from start_capture until finish_capture, which runs under the state lock from
 * whichever comes first: the supervisor thread, a stop, a status read or the exit. While a capture
 * runs, the clip before it travels inside the capture, and it returns if the new recording fails.
 * Rendering reads the completed clip back from disk and is refused during a capture.
 */
#include "modules/audio/media_preview.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "modules/voice/voice.hpp"
#include "services/audio_dsp/system_audio_dynamics.hpp"
#include "services/audio_dsp/voice_dsp_chain.hpp"
#include "services/device_leases/lease_refusal.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio {
namespace {

namespace fs = std::filesystem;

// Matches the names the recorder gives when it is started without a title, as start_capture does.
// Passing a title there would make check_clip_path refuse the recording.
constexpr std::string_view clip_prefix = "ZelvoAudio-";
// 16 MiB. The longest capture allowed, 15 seconds of 48 kHz stereo at 16 bits, takes 15 * 48000 *
// 4 = 2880000 bytes of data, far below it.
constexpr std::uint64_t clip_size_limit = 16777216;
constexpr std::uint64_t young_clips_limit = 67108864;

// Shared by the engines of this process. Together with the process id it gives each capture its
// own lease owner name.
std::atomic<std::uint64_t> capture_counter{1};

std::string key_text(std::string_view key) { return i18n::translate(key); }
std::string key_error(std::string_view key, const std::string& error) {
    return i18n::translate_with(key, {{"error", error}});
}

// Partial files, named "ZelvoAudio-<id>.partial.wav", pass as well since they also end in ".wav".
// The cleanup and the deletion of a failed recording's remains depend on that.
bool clip_name(const fs::path& path) {
    const std::string name = path.filename().string();
    return is_valid_utf8(name) && name.size() >= clip_prefix.size() && name.starts_with(clip_prefix) &&
           name.ends_with(".wav");
}

RecordingStatus idle_status() { return RecordingStatus{}; }

// Complete maps to Idle because a finished recording counts only once its clip has been taken
// over; describe then replaces the phase with Ready.
MediaPreviewCapturePhase preview_phase(RecordingPhase phase) {
    switch (phase) {
        case RecordingPhase::Idle:
        case RecordingPhase::Complete: return MediaPreviewCapturePhase::Idle;
        case RecordingPhase::Starting: return MediaPreviewCapturePhase::Starting;
        case RecordingPhase::Recording: return MediaPreviewCapturePhase::Recording;
        case RecordingPhase::Stopping: return MediaPreviewCapturePhase::Stopping;
        case RecordingPhase::Failed: return MediaPreviewCapturePhase::Failed;
    }
    return MediaPreviewCapturePhase::Idle;
}

// Works on a copy and keeps the other fields, so a partialPath already in the status still reaches
// finish_capture.
RecordingStatus failed_copy(RecordingStatus status, std::string error) {
    status.phase = RecordingPhase::Failed;
    status.error = std::move(error);
    return status;
}

// Leftover clips of an earlier run: 24 hours or older go; of the younger ones the oldest go
// while together they exceed 64 MiB. Nothing here is reported.
void clean_up(const fs::path& folder, fs::file_time_type now) {
    struct Kept {
        fs::file_time_type modified;
        std::uint64_t size;
        fs::path path;
    };
    std::vector<Kept> kept;
    std::uint64_t total = 0;
    std::error_code listing;
    // An error while listing, such as a missing folder, ends the loop quietly, and what was
    // gathered up to then is still trimmed.
    for (fs::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing)) {
        std::error_code read;
        // Does not follow links, so a symbolic link with a clip's name is passed over and neither
        // counted nor deleted.
        const auto status = it->symlink_status(read);
        if (read || !fs::is_regular_file(status) || !clip_name(it->path())) continue;
        const auto modified = it->last_write_time(read);
        if (read) continue;
        const auto size = it->file_size(read);
        if (read) continue;
        // A time in the future fails the first test, so a clock that was set back does not make a
        // file count as old; it joins the younger clips.
        if (modified <= now && now - modified >= std::chrono::hours(24)) {
            (void)delete_temporary_clip(folder, it->path());
            continue;
        }
        kept.push_back({modified, size, it->path()});
        total = saturating_add(total, std::uint64_t{size});
    }
    std::ranges::stable_sort(kept, {}, &Kept::modified);
    for (const Kept& clip : kept) {
        if (total <= young_clips_limit) break;
        // A clip that cannot be deleted still counts, and the next oldest is tried. With 30, 25
        // and 20 MiB, oldest first, the total of 75 drops to 45 after one deletion and the loop
        // ends.
        if (delete_temporary_clip(folder, clip.path)) total -= std::min(total, clip.size);
    }
}

// Writes the samples as a data URL and its digest.
std::pair<std::string, std::string> data_url(const std::vector<std::uint8_t>& wav) {
    // The digest covers the WAV bytes, not the base64 text.
    return {"data:audio/wav;base64," + encode_base64(wav), hex_lower(crypto::sha256(wav))};
}

// The untouched side is also encoded anew from the float samples rather than copied from the file,
// so equal samples give equal URLs and digests on both sides.
std::expected<MediaPreviewRenderResult, std::string> render_result(MediaPreviewKind kind, const PreviewSamples& clip,
                                                                   std::span<const float> after) {
    const auto before_wav = TRY(encode_preview_wav(clip, clip.samples));
    const auto after_wav = TRY(encode_preview_wav(clip, after));
    MediaPreviewRenderResult result;
    result.kind = kind;
    std::tie(result.beforeDataUrl, result.beforeSha256) = data_url(before_wav);
    std::tie(result.afterDataUrl, result.afterSha256) = data_url(after_wav);
    // Samples are interleaved, so dividing by the channels first gives frames: 480000 stereo
    // samples are 240000 frames, times 1000 / 48000 is 5000 ms.
    result.durationMs = clip.samples.size() / clip.channels * 1000 / clip.sampleRate;
    result.sampleRate = clip.sampleRate;
    result.channels = clip.channels;
    return result;
}

// Changes the samples in place, with t as the intensity from 0 to 1. At t = 0.5 the threshold is
// -23 dB, the ratio 4.5, the makeup 1.5 dB, the ceiling -1.6 dB and the mix 0.225.
void apply_system_effect(const PreviewSamples& clip, std::vector<float>& samples, float t,
                         audio_dsp::AudioPreviewEffect effect) {
    audio_dsp::SystemAudioDynamics stage;
    stage.set_sample_rate(static_cast<float>(clip.sampleRate));
    // The effect's numeric value is the stage's mode, and reset and the parameters must be given
    // the same one.
    const auto mode = static_cast<std::uint8_t>(effect);
    stage.reset(mode);
    const audio_dsp::SystemAudioDynamicsParams params{.thresholdDb = -30 * t - 8,
                                                      .ratio = 7 * t + 1,
                                                      .attackMs = 12,
                                                      .releaseMs = 120,
                                                      .makeupDb = 3 * t,
                                                      .ceilingDb = -2.8f * t - 0.2f,
                                                      .roomSize = 0.55f * t + 0.35f,
                                                      .damping = 0.5f,
                                                      .mix = 0.45f * t,
                                                      .mode = mode};
    if (clip.channels == 1) {
        // The mono sample is fed to both sides and just the left result is kept.
        for (float& s : samples) s = stage.process_frame(s, s, params).first;
        return;
    }
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        std::tie(samples[i], samples[i + 1]) = stage.process_frame(samples[i], samples[i + 1], params);
}

// The voice chain over the clip, delay-compensated so the output lines up with the input.
std::expected<void, std::string> apply_voice_effect(const PreviewSamples& clip, std::vector<float>& samples,
                                                    const audio_dsp::VoicePreviewRenderRequest& request) {
    const bool tuning_on = request.tuning && request.tuning->enabled;
    // Leaves the samples as they are when neither the effect nor the tuning would be heard. Tuning
    // has to be enabled and above 0.001 to count, and is then enough by itself at zero intensity.
    if (request.intensityPercent <= 0 && (!tuning_on || request.tuning->amount <= 0.001f)) return {};
    auto chain = audio_dsp::VoiceDspChain::create(clip.sampleRate);
    if (!chain) return std::unexpected(i18n::translate("backend.mediaPreview.voiceProcessingStateBecame"));
    if (!chain->configure(audio_dsp::voice_effects_to_dsp_settings(request)))
        return std::unexpected(i18n::translate("backend.mediaPreview.voiceProcessingStateBecame"));
    // Matches the largest block handed to process below.
    chain->reserve_output(512);
    const std::size_t delay = chain->latency_samples();
    const std::size_t n = samples.size();
    // The chain's output runs late by its latency, so as many zeros are appended to push the end
    // of the clip out. With a latency of 480, a clip of 240000 samples is processed as 240480;
    // dropping the first 480 leaves 240000, aligned with the input.
    samples.resize(n + delay, 0.0f);
    for (std::size_t at = 0; at < samples.size(); at += 512)
        chain->process(std::span<float>(samples).subspan(at, std::min<std::size_t>(512, samples.size() - at)));
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(delay));
    samples.resize(n);
    return {};
}

// Reads little-endian, as WAV stores its numbers, without a bounds check. read_clip calls these
// helpers only once it has at least 44 bytes, and the last byte they touch there is 43.
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The top byte is widened before the shift, since a value of 128 or more shifted by 24 would
    // not fit in a signed int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}
bool tag_at(const std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::expected<void, std::string> check_capture_duration(std::uint32_t seconds) {
    if (seconds == 5 || seconds == 10 || seconds == 15) return {};
    return std::unexpected(key_text("backend.mediaPreview.chooseDurationOf5"));
}

// Gate for each path that is read or deleted here: the file must lie directly in the folder and
// carry a clip's name. The parent is compared as written, without asking the file system, so the
// same folder spelled through "." or a link is refused.
std::expected<void, std::string> check_clip_path(const fs::path& folder, const fs::path& path) {
    if (!path.has_filename() || !is_valid_utf8(path.filename().string()))
        return std::unexpected(key_text("backend.mediaPreview.internalClipNameIs"));
    if (path.parent_path() != folder || !clip_name(path))
        return std::unexpected(key_text("backend.mediaPreview.clipWasOutsideAllowed"));
    return {};
}

std::expected<void, std::string> delete_temporary_clip(const fs::path& folder, const fs::path& path) {
    TRY_VOID(check_clip_path(folder, path));
    std::error_code removed;
    fs::remove(path, removed);
    // A file that is already gone counts as deleted, so finish_capture can name files that may
    // never have been created and a retry can succeed.
    if (removed && removed != std::errc::no_such_file_or_directory)
        return std::unexpected(key_error("backend.mediaPreview.couldNotDeleteTemporary", removed.message()));
    return {};
}

// Accepts just the form the recorder writes for a preview: a 44-byte header, then 16-bit PCM at 48
// kHz in one or two channels. The result holds interleaved floats.
std::expected<PreviewSamples, std::string> read_clip(const fs::path& folder, const fs::path& path) {
    TRY_VOID(check_clip_path(folder, path));
    std::error_code inspected;
    const auto status = fs::symlink_status(path, inspected);
    if (inspected) return std::unexpected(key_error("backend.mediaPreview.couldNotInspectClip", inspected.message()));
    // Links are not followed, so one fails as not being a regular file, under the same message as
    // a wrong size.
    const std::uint64_t size = fs::is_regular_file(status) ? fs::file_size(path, inspected) : 0;
    if (!fs::is_regular_file(status) || inspected || size > clip_size_limit)
        return std::unexpected(key_text("backend.mediaPreview.wavClipSizeIs"));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(
            key_error("backend.mediaPreview.couldNotReadClip", std::system_category().message(errno)));
    std::vector<std::uint8_t> bytes;
    // Room for one byte beyond the limit, so a file that grew after the size was taken shows up as
    // too large instead of being cut off unnoticed.
    bytes.resize(clip_size_limit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail flags but not bad, which is why only
    // bad is tested and gcount gives the real length.
    if (in.bad()) return std::unexpected(key_error("backend.mediaPreview.couldNotReadClip", "read failed"));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() < 44 || bytes.size() > clip_size_limit)
        return std::unexpected(key_text("backend.mediaPreview.wavClipSizeIs"));
    // The tags are expected at fixed offsets, so a WAV with another chunk before "data" is refused
    // even if it is otherwise valid.
    if (!tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "WAVE") || !tag_at(bytes, 12, "fmt ") ||
        !tag_at(bytes, 36, "data"))
        return std::unexpected(key_text("backend.mediaPreview.wavClipDoesNot"));
    const std::uint16_t channels = u16_at(bytes, 22);
    // Offset 20 holds the format, where 1 is PCM, 22 the channels, 24 the sample rate and 34 the
    // bits per sample.
    if (u16_at(bytes, 20) != 1 || (channels != 1 && channels != 2) || u16_at(bytes, 34) != 16 ||
        u32_at(bytes, 24) != 48000)
        return std::unexpected(key_text("backend.mediaPreview.clipPcmFormatDoes"));
    const std::uint32_t data_size = u32_at(bytes, 40);
    // The data must lie within the file and consist of whole frames: stereo frames take 4 bytes,
    // so a size of 10 is refused. Bytes after the data are ignored.
    if (data_size > bytes.size() - 44 || data_size % (channels * 2u) != 0)
        return std::unexpected(key_text("backend.mediaPreview.clipPcmDataIs"));
    return PreviewSamples{voice::pcm16_to_f32(std::span(bytes).subspan(44, data_size)), 48000, channels};
}

std::expected<std::vector<std::uint8_t>, std::string> encode_preview_wav(const PreviewSamples& clip,
                                                                         std::span<const float> samples) {
    // An effect must return as many samples as it was given, or the two sides could no longer be
    // compared moment by moment. clip.channels must not be 0 here.
    if (samples.size() != clip.samples.size() || samples.size() % clip.channels != 0)
        return std::unexpected(key_text("backend.mediaPreview.dspResultDidNot"));
    if (samples.size() >= (std::size_t{1} << 31)) return std::unexpected("O resultado DSP excede o limite WAV.");
    const auto header = wav_header(clip.sampleRate, clip.channels, RecordingEncoding::Pcm16, samples.size() * 2);
    std::vector<std::uint8_t> wav(44 + samples.size() * 2);
    std::memcpy(wav.data(), header.data(), header.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(pcm16_sample(samples[i]));
        // Low byte first. The cast to unsigned keeps the bit pattern: -2 becomes 0xFFFE and is
        // stored as FE FF.
        wav[44 + 2 * i] = static_cast<std::uint8_t>(value);
        wav[45 + 2 * i] = static_cast<std::uint8_t>(value >> 8);
    }
    return wav;
}

// recorder_ is built from options_, so options_ has to be declared before it in the class: members
// are initialised in declaration order, whatever the order of this list.
MediaPreviewEngine::MediaPreviewEngine(std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                                       std::shared_ptr<active_work::ActiveWorkLedger> ledger, fs::path folder,
                                       MediaPreviewOptions options)
    : folder_(std::move(folder)),
      leases_(std::move(leases)),
      ledger_(std::move(ledger)),
      options_(std::move(options)),
      recorder_(std::make_shared<AudioRecorder>(options_.recorder)) {}

std::shared_ptr<MediaPreviewEngine> MediaPreviewEngine::create(
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
    std::shared_ptr<active_work::ActiveWorkLedger> ledger, fs::path folder, MediaPreviewOptions options) {
    // Runs before the engine exists, so none of its own clips can be among the files removed. The
    // engine must be owned by a shared_ptr because start_capture calls shared_from_this.
    clean_up(folder, options.now());
    return std::shared_ptr<MediaPreviewEngine>(
        new MediaPreviewEngine(std::move(leases), std::move(ledger), std::move(folder), std::move(options)));
}

std::expected<Poisonable<MediaPreviewEngine::State>::Guard, std::string> MediaPreviewEngine::lock_state() {
    auto state = state_.lock();
    if (!state) return std::unexpected(key_text("backend.mediaPreview.previewStateBecameUnavailable"));
    return std::move(*state);
}

// A completed clip shows as Ready even if the latest recording failed and the clip is the earlier
// one given back; the failure is then visible in lastError alone.
MediaPreviewCaptureStatus MediaPreviewEngine::describe(const State& state, const RecordingStatus& status) {
    MediaPreviewCaptureStatus out;
    out.phase = preview_phase(status.phase);
    if (state.active) {
        out.kind = state.active->kind;
        out.requestedDurationSeconds = state.active->requestedDurationSeconds;
        out.active = true;
        // False during a capture, because start_capture has moved the earlier clip out of
        // completedClip.
        out.sourceReady = state.completedClip.has_value();
    } else if (state.completedClip) {
        out.phase = MediaPreviewCapturePhase::Ready;
        out.kind = state.completedClip->kind;
        out.requestedDurationSeconds = state.completedClip->durationSeconds;
        out.sourceReady = true;
    }
    out.elapsedMs = status.elapsedMs;
    out.peak = status.peak;
    out.rms = status.rms;
    out.lastError = status.error;
    return out;
}

// Takes the whole list and puts back the paths that still cannot be deleted. An error the caller
// already noted is kept in favour of later ones.
void MediaPreviewEngine::retry_pending_deletions(State& state, std::optional<std::string>& first_error) const {
    std::vector<fs::path> still;
    for (const fs::path& path : std::exchange(state.pendingDeletions, {})) {
        if (auto deleted = delete_temporary_clip(folder_, path); !deleted) {
            if (!first_error) first_error = deleted.error();
            still.push_back(path);
        }
    }
    state.pendingDeletions = std::move(still);
}

// Ends the active capture; the caller holds the state lock. Several paths may notice the same end,
// and the later ones find no active capture and do nothing. The leases are released before the
// files are looked at, so no file error can keep the devices held.
std::expected<void, std::string> MediaPreviewEngine::finish_capture(State& state, const RecordingStatus& status) {
    if (!state.active) return {};
    Capture capture = std::move(*state.active);
    state.active.reset();
    (void)leases_->release_owner(capture.leaseOwner);
    // Also right when there was no earlier clip: completedClip is then empty.
    const auto give_back = [&] { state.completedClip = std::move(capture.previousClip); };
    // A recording that failed after capturing sound leaves its partial file behind, so both names
    // are deleted. The result is a success, since callers take the recording's own error from its
    // status.
    if (status.phase != RecordingPhase::Complete) {
        (void)delete_temporary_clip(folder_, capture.clipPath);
        if (status.partialPath) (void)delete_temporary_clip(folder_, *status.partialPath);
        give_back();
        return {};
    }
    if (!status.outputPath) {
        (void)delete_temporary_clip(folder_, capture.clipPath);
        give_back();
        return std::unexpected(key_text("backend.mediaPreview.completedRecordingDidNot"));
    }
    // Both destinations are deleted, but delete_temporary_clip refuses a path outside the folder,
    // so a file elsewhere is left alone.
    if (fs::path(*status.outputPath) != capture.clipPath) {
        (void)delete_temporary_clip(folder_, capture.clipPath);
        (void)delete_temporary_clip(folder_, *status.outputPath);
        give_back();
        return std::unexpected("O gravador devolveu um destino diferente do previamente validado.");
    }
    state.completedClip = Clip{capture.clipPath, capture.requestedDurationSeconds, capture.kind};
    // The earlier clip goes only now that the new one has taken its place. If it cannot be
    // deleted, its path is noted once, and clear or prepare_exit tries again.
    if (capture.previousClip && !delete_temporary_clip(folder_, capture.previousClip->path) &&
        std::ranges::find(state.pendingDeletions, capture.previousClip->path) == state.pendingDeletions.end())
        state.pendingDeletions.push_back(capture.previousClip->path);
    return {};  // the capture's ledger entry ends with it
}

// Takes leases, ledger entry and recorder in that order, and a step that fails gives back what
// came before it. Returns once the recorder has started, without waiting for the device.
std::expected<MediaPreviewCaptureStatus, std::string> MediaPreviewEngine::start_capture(MediaPreviewKind kind,
                                                                                        std::uint32_t seconds) {
    RecordingStatus started;
    std::string recording_id;
    {
        // The lock ends with this block because stop_capture and the final status below take it
        // again.
        auto state = TRY(lock_state());
        if (state->active) return std::unexpected(key_text("backend.mediaPreview.activePreviewRecordingAlready"));
        std::error_code created;
        fs::create_directories(folder_, created);
        if (created)
            return std::unexpected(key_error("backend.mediaPreview.couldNotPreparePreview", created.message()));
        const bool voice = kind == MediaPreviewKind::Voice;
        auto owner =
            device_leases::LeaseOwner::create(voice ? "com.zelvo.voice.preview" : "com.zelvo.audio.preview",
                                              fmt::format("capture-{}-{}", capture_counter.fetch_add(1), ::getpid()));
        if (!owner) return std::unexpected(text(owner.error()));
        const std::vector kinds =
            voice ? std::vector{device_leases::ResourceKind::Microphone, device_leases::ResourceKind::StorageIo}
                  : std::vector{device_leases::ResourceKind::AudioOutput, device_leases::ResourceKind::StorageIo};
        if (auto leased = leases_->acquire_kinds(kinds, *owner); !leased)
            return std::unexpected(device_leases::refusal_text(leased.error()));
        auto work = ledger_->begin(
            voice ? active_work::ActiveWorkModule::ZelvoVoice : active_work::ActiveWorkModule::ZelvoAudio,
            active_work::ActiveWorkKind::Recording);
        if (!work) {
            (void)leases_->release_owner(*owner);
            return std::unexpected(work.error().text());
        }
        RecordingConfig config;
        // The recorder is given the time limit; nothing in this engine measures it, the supervisor
        // just notices that the recording has ended.
        config.max_duration_seconds = seconds;
        config.source = voice ? RecordingSource{MicrophoneSource{}} : RecordingSource{SystemOutputSource{}};
        // render_voice_preview accepts only a mono clip.
        config.channels = voice ? 1 : 2;
        auto recording = recorder_->start(config, folder_);
        if (!recording) {
            (void)leases_->release_owner(*owner);
            return std::unexpected(recording.error().message());
        }
        std::optional<Clip> previous = std::move(state->completedClip);
        // Needed after the move: a moved-from optional still holds a value, so completedClip would
        // keep an emptied clip.
        state->completedClip.reset();
        // For failures after the recorder has started. It uses previous and owner, so it must not
        // be called once they have been moved into the Capture below.
        const auto undo = [&](std::string error) -> std::unexpected<std::string> {
            (void)recorder_->stop();
            state->completedClip = std::move(previous);
            (void)leases_->release_owner(*owner);
            return std::unexpected(std::move(error));
        };
        if (!recording->recordingId) return undo(key_text("backend.mediaPreview.recorderDidNotReturn"));
        if (!recording->outputPath) return undo(key_text("backend.mediaPreview.recorderDidNotReturn2"));
        // Checked up front because reading and deleting the clip later go through the same check,
        // and a path that fails it could be neither rendered nor removed.
        if (auto checked = check_clip_path(folder_, *recording->outputPath); !checked) return undo(checked.error());
        state->lastRecorderStatus = *recording;
        state->active = Capture{std::move(*owner),
                                *recording->outputPath,
                                std::move(*work),
                                *recording->recordingId,
                                std::move(previous),
                                seconds,
                                kind};
        started = *recording;
        recording_id = *recording->recordingId;
    }
    // The thread's shared_ptr keeps the engine alive while it polls. If no thread can be started
    // the capture is stopped at once; otherwise its leases would stay held until someone asked for
    // the status, stopped it or exited.
    try {
        std::thread([engine = shared_from_this(), recording_id] { engine->supervise(recording_id); }).detach();
    } catch (const std::system_error& failure) {
        (void)stop_capture();
        return std::unexpected(key_error("backend.mediaPreview.couldNotStartRecording", failure.code().message()));
    }
    auto state = TRY(lock_state());
    return describe(*state, started);
}

// Polls until its own capture has ended, so that leases are released and the clip is taken over
// even when nobody asks for the status.
void MediaPreviewEngine::supervise(std::string recording_id) {
    set_current_thread_name("zelvo-media-preview-supervisor");
    for (;;) {
        // Sleeps before taking the lock, which leaves the state free for other calls between
        // polls.
        std::this_thread::sleep_for(options_.supervisorPoll);
        auto state = state_.lock();
        if (!state) return;
        // The capture was ended elsewhere, or a newer one has begun and has its own supervisor.
        if (!(*state)->active || (*state)->active->recordingId != recording_id) return;
        auto status = recorder_->status();
        // If the recorder cannot be read, the capture is ended as failed rather than left active
        // with its leases.
        if (!status) {
            (*state)->lastRecorderStatus = failed_copy((*state)->lastRecorderStatus, status.error().message());
            (void)finish_capture(**state, (*state)->lastRecorderStatus);
            return;
        }
        (*state)->lastRecorderStatus = *status;
        if (is_capturing(status->phase)) continue;
        (void)finish_capture(**state, *status);  // the next status read shows the outcome
        return;
    }
}

// Holds the state lock while the recorder waits for its worker, so other calls that need the state
// wait too. The answer may be a Ready clip or, after a failed recording, the earlier clip with the
// error.
std::expected<MediaPreviewCaptureStatus, std::string> MediaPreviewEngine::stop_capture() {
    auto state = TRY(lock_state());
    if (!state->active) return std::unexpected(key_text("backend.mediaPreview.noActivePreviewRecording"));
    auto stopped = recorder_->stop();
    if (!stopped) {
        state->lastRecorderStatus = failed_copy(state->lastRecorderStatus, stopped.error().message());
        // Ending it as failed returns the leases and the earlier clip; the caller still receives
        // the recorder's error.
        TRY_VOID(finish_capture(*state, state->lastRecorderStatus));
        return std::unexpected(stopped.error().message());
    }
    state->lastRecorderStatus = *stopped;
    TRY_VOID(finish_capture(*state, *stopped));
    return describe(*state, *stopped);
}

std::expected<MediaPreviewCaptureStatus, std::string> MediaPreviewEngine::capture_status() {
    auto state = TRY(lock_state());
    auto status = recorder_->status();
    if (!status) return std::unexpected(status.error().message());
    state->lastRecorderStatus = *status;
    // Ends a finished capture here too, so the caller sees the outcome without waiting for the
    // supervisor's next poll.
    if (state->active && !is_capturing(status->phase)) TRY_VOID(finish_capture(*state, *status));
    return describe(*state, *status);
}

std::expected<MediaPreviewCaptureStatus, std::string> MediaPreviewEngine::clear() {
    auto state = TRY(lock_state());
    if (state->active) return std::unexpected(key_text("backend.mediaPreview.stopPreviewRecordingFirst"));
    if (state->completedClip) {
        // On failure the clip stays recorded in the state, so it can still be rendered and a later
        // clear can try again.
        TRY_VOID(delete_temporary_clip(folder_, state->completedClip->path));
        state->completedClip.reset();
    }
    std::optional<std::string> first_error;
    // Leftovers that still cannot be deleted do not fail the call; the first such error is
    // reported in lastError.
    retry_pending_deletions(*state, first_error);
    state->lastRecorderStatus = idle_status();
    state->lastRecorderStatus.error = first_error;
    MediaPreviewCaptureStatus cleared;
    cleared.lastError = std::move(first_error);
    return cleared;
}

std::expected<MediaPreviewRenderResult, std::string> MediaPreviewEngine::render_audio_preview(
    float intensity_percent, audio_dsp::AudioPreviewEffect effect) {
    // Taken before the state lock, as in render_voice_preview; keep that order in both, or two
    // renders could block each other.
    auto render = renderLock_.lock();
    if (!render) return std::unexpected(key_text("backend.mediaPreview.audioProcessingStateBecame"));
    // The state lock is held through the render, so no capture starts meanwhile.
    auto state = TRY(lock_state());
    if (state->active) return std::unexpected(key_text("backend.mediaPreview.waitForRecordingTo"));
    if (!state->completedClip || state->completedClip->kind != MediaPreviewKind::SystemAudio)
        return std::unexpected(key_text("backend.mediaPreview.firstRecordSystemAudio"));
    const PreviewSamples clip = TRY(read_clip(folder_, state->completedClip->path));
    // The effect works on a copy because the untouched samples are needed for the other side. At
    // intensity 0 the copy stays equal and both sides come out identical.
    std::vector<float> after = clip.samples;
    if (intensity_percent > 0) apply_system_effect(clip, after, intensity_percent / 100.0f, effect);
    return render_result(MediaPreviewKind::SystemAudio, clip, after);
}

std::expected<MediaPreviewRenderResult, std::string> MediaPreviewEngine::render_voice_preview(
    const audio_dsp::VoicePreviewRenderRequest& request) {
    auto render = renderLock_.lock();
    if (!render) return std::unexpected(key_text("backend.mediaPreview.voiceProcessingStateBecame"));
    auto state = TRY(lock_state());
    if (state->active) return std::unexpected(key_text("backend.mediaPreview.waitForRecordingTo"));
    if (!state->completedClip || state->completedClip->kind != MediaPreviewKind::Voice)
        return std::unexpected("Grava primeiro um clip de voz.");
    const PreviewSamples clip = TRY(read_clip(folder_, state->completedClip->path));
    // The voice chain treats the buffer as one run of samples, so interleaved stereo would be
    // processed as if it were a single channel.
    if (clip.channels != 1) return std::unexpected(key_text("backend.mediaPreview.internalVoiceClipIs"));
    std::vector<float> after = clip.samples;
    TRY_VOID(apply_voice_effect(clip, after, request));
    return render_result(MediaPreviewKind::Voice, clip, after);
}

// Carries on past errors so that one failure does not keep the remaining files from being deleted,
// and returns the first error, or nothing when each step succeeded.
std::optional<std::string> MediaPreviewEngine::prepare_exit() {
    auto state = lock_state();
    if (!state) return state.error();
    std::optional<std::string> first;
    const auto note = [&](const std::expected<void, std::string>& step) {
        if (!step && !first) first = step.error();
    };
    if ((*state)->active) {
        auto stopped = recorder_->stop();
        if (!stopped) {
            first = stopped.error().message();
            note(finish_capture(**state, failed_copy((*state)->lastRecorderStatus, *first)));
        } else {
            note(finish_capture(**state, *stopped));
        }
    }
    // Comes after the capture has ended, because finish_capture may have just put a clip here: the
    // new one, or the earlier one given back.
    if ((*state)->completedClip) {
        auto deleted = delete_temporary_clip(folder_, (*state)->completedClip->path);
        if (deleted) (*state)->completedClip.reset();
        note(deleted);
    }
    // Last, since finish_capture may have added the replaced clip to the list.
    retry_pending_deletions(**state, first);
    return first;
}

}  // namespace zelvo::audio
