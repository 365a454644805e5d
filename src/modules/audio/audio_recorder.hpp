#pragma once
// The recorder: one audio source captured to a WAV file as it arrives, on a worker thread of
// its own ("zelvo-audio-recorder"), one recording at a time per recorder. The file is written
// under "ZelvoAudio-<id>.partial.wav" with a zero header, given its header at the end and moved
// to "ZelvoAudio-<id>.wav" when the recording completes. A failed recording removes its partial
// file, unless sound was recorded into it before the failure: that file stays and its status
// names it. Failures inside the worker end the recording as failed and show in its status.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"

namespace zelvo::platform {
class AudioCapture;
class Environment;
}  // namespace zelvo::platform

namespace zelvo::audio {

enum class RecordingEncoding { Pcm16, Float32 };
constexpr auto json_enum(json::For<RecordingEncoding>) {
    return json::enum_names<RecordingEncoding>(
        {{RecordingEncoding::Pcm16, "pcm16"}, {RecordingEncoding::Float32, "float32"}});
}

enum class RecordingPhase { Idle, Starting, Recording, Stopping, Complete, Failed };
constexpr auto json_enum(json::For<RecordingPhase>) {
    using P = RecordingPhase;
    return json::enum_names<P>({{P::Idle, "idle"},
                                {P::Starting, "starting"},
                                {P::Recording, "recording"},
                                {P::Stopping, "stopping"},
                                {P::Complete, "complete"},
                                {P::Failed, "failed"}});
}

// Starting or recording: the recording has not ended.
[[nodiscard]] constexpr bool is_capturing(RecordingPhase phase) {
    return phase == RecordingPhase::Starting || phase == RecordingPhase::Recording;
}

// Whole-system output: the loopback of the endpoint, or of the default output.
struct SystemOutputSource {
    std::optional<std::string> endpoint_id;
    friend bool operator==(const SystemOutputSource&, const SystemOutputSource&) = default;
};
struct MicrophoneSource {
    std::optional<std::string> endpoint_id;
    friend bool operator==(const MicrophoneSource&, const MicrophoneSource&) = default;
};
// One application's process tree (include_tree), or everything but it.
struct ApplicationSource {
    std::uint32_t process_id = 0;
    bool include_tree = true;
    friend bool operator==(const ApplicationSource&, const ApplicationSource&) = default;
};
using RecordingSource = std::variant<SystemOutputSource, MicrophoneSource, ApplicationSource>;

struct RecordingConfig {
    std::optional<std::uint32_t> max_duration_seconds;
    RecordingSource source = SystemOutputSource{};
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    RecordingEncoding encoding = RecordingEncoding::Pcm16;
};

struct RecordingStatus {
    RecordingPhase phase = RecordingPhase::Idle;
    std::optional<std::string> recordingId;
    std::optional<RecordingSource> source;
    std::optional<std::string> outputPath;
    std::optional<std::string> partialPath;  // a failed recording whose partial file exists
    std::uint32_t sampleRate = 48000;
    std::uint16_t channels = 2;
    RecordingEncoding encoding = RecordingEncoding::Pcm16;
    std::optional<std::uint64_t> startedAtUnixMs;
    std::uint64_t elapsedMs = 0;
    std::uint64_t framesWritten = 0;
    std::uint64_t bytesWritten = 0;  // the finished data chunk; 0 until complete
    float peak = 0;                  // of the latest packet
    float rms = 0;
    std::uint32_t discontinuities = 0;
    std::uint32_t timestampErrors = 0;
    std::optional<std::string> error;
    friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};

// A float sample as 16-bit PCM: NaN and infinities as 0, clamped to -1..1, times 32767
// rounded half away from zero.
[[nodiscard]] std::int16_t pcm16_sample(float sample);

// The 44-byte header of a WAV file with one 16-byte "fmt " chunk and `data_bytes` of data.
[[nodiscard]] std::array<std::byte, 44> wav_header(std::uint32_t sample_rate, std::uint16_t channels,
                                                   RecordingEncoding encoding, std::uint64_t data_bytes);

// The double whose shortest text is the float's (0.1f is written 0.1); NaN and infinities
// stay as they are.
[[nodiscard]] double shortest_double(float value);

// The source as {"kind": ..., members in snake_case}.
[[nodiscard]] json::Value json_write(json::For<RecordingSource>, const RecordingSource& source);

constexpr auto json_record(json::For<RecordingStatus>) {
    using json::field;
    using S = RecordingStatus;
    return json::record("RecordingStatus", field("phase", &S::phase), field("recordingId", &S::recordingId),
                        field("source", &S::source), field("outputPath", &S::outputPath),
                        field("partialPath", &S::partialPath), field("sampleRate", &S::sampleRate),
                        field("channels", &S::channels), field("encoding", &S::encoding),
                        field("startedAtUnixMs", &S::startedAtUnixMs), field("elapsedMs", &S::elapsedMs),
                        field("framesWritten", &S::framesWritten), field("bytesWritten", &S::bytesWritten),
                        json::computed<S>("peak", [](const S& s) { return shortest_double(s.peak); }),
                        json::computed<S>("rms", [](const S& s) { return shortest_double(s.rms); }),
                        field("discontinuities", &S::discontinuities), field("timestampErrors", &S::timestampErrors),
                        field("error", &S::error));
}

enum class RecorderErrorKind {
    AlreadyActive,
    NotActive,
    InvalidSampleRate,
    InvalidChannels,
    InvalidDuration,
    InvalidProcessId,
    InvalidEndpointId,
    RiffLimit,
    PathUnavailable,
    WorkerPanicked,
    Capture,  // detail: the capture text
    Io,       // detail: the system's text
    Poisoned,
};

struct RecorderError {
    RecorderErrorKind kind;
    std::string detail;
    // The user's text: fixed English sentences, the detail appended where there is one.
    [[nodiscard]] std::string message() const;
    friend bool operator==(const RecorderError&, const RecorderError&) = default;
};

// The largest data chunk whose RIFF size (data + 36) fits in 32 bits.
inline constexpr std::uint64_t riff_data_limit = 4294967259;

struct RecorderOptions {
    std::shared_ptr<platform::AudioCapture> capture;
    std::uint64_t data_limit = riff_data_limit;  // tests lower it
    // The process-loopback activation counts as failed after this long.
    std::chrono::milliseconds activation_limit{5000};
};

// "<music folder>/Zelvo Audio", the user's music folder as platform/user_folders.hpp finds it;
// path unavailable when none is known.
[[nodiscard]] std::expected<std::filesystem::path, RecorderError> default_recording_folder(
    const platform::Environment& environment);

// A moment as the local date and time a file name can hold: "2026-12-28 14.05.09".
[[nodiscard]] std::string local_stamp(std::uint64_t unix_ms);

// How many " (n)" a readable recording name tries before the folder counts as unavailable.
constexpr int readable_name_attempts = 100;

struct RecordingPaths {
    std::filesystem::path final_path;
    std::filesystem::path partial_path;
};

// "<stem>.wav" and its partial file "<stem>.partial.wav", or "<stem> (2).wav" and on up to
// `attempts` names while either file is taken.
[[nodiscard]] std::expected<RecordingPaths, RecorderError> free_recording_paths(const std::filesystem::path& folder,
                                                                                const std::string& stem, int attempts);

class AudioRecorder {
public:
    explicit AudioRecorder(RecorderOptions options);
    // Stops a running recording and waits for its worker; its outcome is not reported.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Validates, creates the folder, starts the worker; the status in phase starting. Does
    // not wait for the device. With a `title` the file is "<title> <local start time>.wav"
    // ("Gravação 2026-12-28 14.05.09.wav", then " (2)" and on while a name is taken); without,
    // "ZelvoAudio-<id>.wav".
    [[nodiscard]] std::expected<RecordingStatus, RecorderError> start(const RecordingConfig& config,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view title = {});
    // Asks the recording to end, waits for its worker and answers the final status.
    [[nodiscard]] std::expected<RecordingStatus, RecorderError> stop();
    // The live status of a running recording, or the last one.
    [[nodiscard]] std::expected<RecordingStatus, RecorderError> status();

    void poison_for_test() { state_.poison_for_test(); }

private:
    struct Active {
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<Poisonable<RecordingStatus>> live;
        std::shared_ptr<std::atomic<bool>> ended;     // the worker has returned
        std::shared_ptr<std::atomic<bool>> panicked;  // ... by an exception
        std::thread worker;
    };
    struct State {
        RecordingStatus last;
        std::optional<Active> active;
    };
    [[nodiscard]] static std::expected<void, RecorderError> reap(State& state);
    [[nodiscard]] static std::expected<RecordingStatus, RecorderError> finish(Active& active);

    RecorderOptions options_;
    Poisonable<State> state_;
};

}  // namespace zelvo::audio
