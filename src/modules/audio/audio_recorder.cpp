/*
 * Records sound to a WAV file on a worker thread, one recording at a time per AudioRecorder.
 * start() checks the config, picks free names and gives a Worker its own copies plus a shared stop
 * flag and live status. The worker drains capture packets into a partial file, rewrites the header
 * and renames the file to its final name. A finished worker is joined by a later start(), stop()
 * or status(), or by the destructor. Callers take the recorder's state lock before the live status
 * lock; the worker takes only the latter.
 */
#include "modules/audio/audio_recorder.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "platform/audio_capture.hpp"
#include "platform/environment.hpp"
#include "platform/user_folders.hpp"
#include "services/audio_dsp/block_levels.hpp"

namespace zelvo::audio {
namespace {

// Shared by all recorders in the process, so two recordings started in the same millisecond still
// get different ids: at 5000 ms, counters 3 and 4 give "5000-3" and "5000-4".
std::atomic<std::uint64_t> recording_counter{1};

// Must equal the size of the array wav_header returns; keep_failed_partial uses it to tell a file
// with sound from one that holds a header alone.
constexpr std::uintmax_t wav_header_bytes = 44;

RecorderError broken_lock(Poisoned) { return {RecorderErrorKind::Poisoned, {}}; }

RecorderError io_error(int error) { return {RecorderErrorKind::Io, std::system_category().message(error)}; }

// The failing step and the platform's own description of the failure.
std::string capture_text(const platform::CaptureStepFailure& failure) { return failure.step + ": " + failure.text; }

RecorderError capture_error(const platform::CaptureStepFailure& failure) {
    return {RecorderErrorKind::Capture, capture_text(failure)};
}

// Runs before start() touches the disk or the state, so a refused config leaves no folder, file or
// changed status behind. The checks go in a fixed order and the first failure is the one reported.
std::expected<void, RecorderError> validate(const RecordingConfig& config) {
    if (config.sample_rate != 44100 && config.sample_rate != 48000 && config.sample_rate != 96000)
        return std::unexpected(RecorderError{RecorderErrorKind::InvalidSampleRate, {}});
    if (config.channels != 1 && config.channels != 2)
        return std::unexpected(RecorderError{RecorderErrorKind::InvalidChannels, {}});
    if (config.max_duration_seconds && (*config.max_duration_seconds < 1 || *config.max_duration_seconds > 86400))
        return std::unexpected(RecorderError{RecorderErrorKind::InvalidDuration, {}});
    if (const auto* application = std::get_if<ApplicationSource>(&config.source);
        application && application->process_id == 0)
        return std::unexpected(RecorderError{RecorderErrorKind::InvalidProcessId, {}});
    // An absent id is accepted, while a present one must be 1 to 2048 bytes long without a NUL:
    // nullopt passes and an empty string is refused.
    const auto endpoint_ok = [](const std::optional<std::string>& id) {
        return !id || (!id->empty() && id->size() <= 2048 && id->find('\0') == std::string::npos);
    };
    const bool endpoints_ok = std::visit(
        [&](const auto& source) {
            // An application source has no endpoint_id member, so the other branch must not even
            // be compiled for it; hence if constexpr.
            if constexpr (std::is_same_v<std::decay_t<decltype(source)>, ApplicationSource>) return true;
            else return endpoint_ok(source.endpoint_id);
        },
        config.source);
    if (!endpoints_ok) return std::unexpected(RecorderError{RecorderErrorKind::InvalidEndpointId, {}});
    return {};
}

std::expected<std::uint64_t, RecorderError> unix_time_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which the unsigned cast below would turn
    // into a huge time.
    if (since.count() < 0) return std::unexpected(RecorderError{RecorderErrorKind::PathUnavailable, {}});
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

platform::CaptureSourceRequest capture_request(const RecordingConfig& config,
                                               std::chrono::milliseconds activation_limit) {
    platform::CaptureSourceRequest request;
    request.sample_rate = config.sample_rate;
    request.channels = config.channels;
    request.activation_limit = activation_limit;
    using Kind = platform::CaptureSourceRequest::Kind;
    std::visit(
        [&](const auto& source) {
            using T = std::decay_t<decltype(source)>;
            // The last branch stands for ApplicationSource. A new alternative in the variant would
            // land there and fail to compile unless it also had process_id and include_tree.
            if constexpr (std::is_same_v<T, SystemOutputSource>) {
                request.kind = Kind::SystemOutput;
                request.endpoint_id = source.endpoint_id;
            } else if constexpr (std::is_same_v<T, MicrophoneSource>) {
                request.kind = Kind::Microphone;
                request.endpoint_id = source.endpoint_id;
            } else {
                request.kind = Kind::Application;
                request.process_id = source.process_id;
                request.include_tree = source.include_tree;
            }
        },
        config.source);
    return request;
}

// Writes all of `bytes` at the current offset; an interrupted write is retried.
std::expected<void, RecorderError> write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the buffer, so the span is advanced by what was taken:
        // 1000 bytes with 600 written leave 400 for the next round.
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return std::unexpected(io_error(errno));
        // Zero bytes for a non-empty buffer is treated as a failure, since retrying could loop
        // forever without progress.
        if (done == 0) return std::unexpected(RecorderError{RecorderErrorKind::Io, "failed to write whole buffer"});
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return {};
}

// What the worker owns for one recording.
struct Worker {
    RecordingConfig config;
    std::filesystem::path final_path;
    std::filesystem::path partial_path;
    // Shared with the Active record, so the status outlives whichever side lets go of it first.
    std::shared_ptr<Poisonable<RecordingStatus>> live;
    // Set by AudioRecorder::stop(), by its destructor, or by the worker itself when the time limit
    // passes.
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<platform::AudioCapture> capture;
    std::uint64_t data_limit = riff_data_limit;
    std::chrono::milliseconds activation_limit{5000};

    // A poisoned status lock skips the change without an error, so a recording goes on even when
    // its progress can no longer be published.
    template <class F>
    void update(F&& change) const {
        if (auto status = live->lock()) change(**status);
    }

    // Writes one packet's floats as the file's encoding; the bytes that went to the file.
    std::expected<std::uint64_t, RecorderError> write_packet(int fd, std::span<const float> samples,
                                                             std::vector<std::int16_t>& pcm) const {
        // The float samples already have the file's layout here, so they are written without a
        // conversion or a copy.
        if (config.encoding == RecordingEncoding::Float32) {
            TRY_VOID(write_all(fd, std::as_bytes(samples)));
            return samples.size_bytes();
        }
        // The caller keeps `pcm` across packets, so its storage is reused instead of being
        // allocated for each one.
        pcm.resize(samples.size());
        std::ranges::transform(samples, pcm.begin(), pcm16_sample);
        TRY_VOID(write_all(fd, std::as_bytes(std::span<const std::int16_t>(pcm))));
        return pcm.size() * sizeof(std::int16_t);
    }

    // The loop from the stream's start to the stop flag; the data bytes written so far are
    // kept in `data_bytes` whatever ends it.
    std::expected<void, RecorderError> capture_loop(int fd, platform::CaptureClient& client,
                                                    std::chrono::steady_clock::time_point started,
                                                    std::uint64_t& data_bytes) const {
        std::vector<std::byte> bytes;
        std::vector<float> samples;
        std::vector<std::int16_t> pcm;
        // This limit goes by the clock and ends the recording even if the source delivers no
        // packets at all; limit_covered goes by frames and ends only the inner drain.
        const auto limit_reached = [&] {
            return config.max_duration_seconds &&
                   std::chrono::steady_clock::now() - started >= std::chrono::seconds(*config.max_duration_seconds);
        };
        // The frames of the whole time limit are in the file.
        std::uint64_t frames_written = 0;
        // The product needs 64 bits: 86400 seconds at 96000 Hz is 8,294,400,000 frames, beyond a
        // 32-bit range. At 10 seconds and 48000 Hz the drain stops once 480,000 frames are
        // written. The packet that crosses the limit is still written whole.
        const auto limit_covered = [&] {
            return config.max_duration_seconds &&
                   frames_written >= std::uint64_t{*config.max_duration_seconds} * config.sample_rate;
        };
        while (!stop->load()) {
            client.wait(std::chrono::milliseconds(200));
            // A stop is honoured between packets too, and the time limit once its frames are
            // written: a source that delivers faster than they are written would otherwise keep
            // the drain, and a stop waiting on it, going for good.
            while (!stop->load() && !limit_covered()) {
                const std::uint32_t frames = TRY_MAP(client.next_packet_size(), capture_error);
                // An empty queue ends the drain, not the recording; the outer loop then checks the
                // clock and waits again.
                if (frames == 0) break;
                const platform::PacketFlags flags = TRY_MAP(client.read_packet(bytes), capture_error);
                // Packets hold 32-bit floats whatever the file's encoding, so 480 stereo frames
                // must arrive as 480 * 2 * 4 = 3840 bytes.
                const std::uint64_t expected = std::uint64_t{frames} * config.channels * 4;
                // The size is checked before the samples are copied, and for silent packets too.
                // Writing a short or long packet would put the file out of step with the frame
                // count and could split a frame between channels.
                if (bytes.size() != expected)
                    return std::unexpected(RecorderError{
                        RecorderErrorKind::Capture, fmt::format("capture returned {} bytes for {} frames, expected {}",
                                                                bytes.size(), frames, expected)});
                samples.resize(bytes.size() / sizeof(float));
                // For a packet flagged silent the buffer's content is ignored and zeros are
                // written instead, so silence keeps its length in the file and later sound stays
                // at its right time.
                if (flags.silent) std::ranges::fill(samples, 0.0f);
                else std::memcpy(samples.data(), bytes.data(), bytes.size());
                // The bytes this packet will take in the file: the 3840 bytes of 480 stereo float
                // frames become 1920 as Pcm16.
                const std::uint64_t output = config.encoding == RecordingEncoding::Pcm16 ? expected / 2 : expected;
                // Tested before the write, so `data_bytes` never goes past `data_limit` and a
                // packet that would cross it is not begun. The sound recorded up to then stays in
                // the file, though the recording ends as failed.
                if (data_bytes + output > data_limit)
                    return std::unexpected(RecorderError{RecorderErrorKind::RiffLimit, {}});
                // Added only after the whole packet is written. If a write fails midway, the
                // header still counts just the complete packets before it.
                data_bytes += TRY(write_packet(fd, samples, pcm));
                frames_written += frames;
                const audio_dsp::BlockLevels levels = audio_dsp::measure_levels(samples);
                const auto elapsed = std::chrono::steady_clock::now() - started;
                // The levels are those of the latest packet, not a running maximum, and are capped
                // at 1.0 because float samples may exceed full scale.
                update([&](RecordingStatus& status) {
                    status.framesWritten = saturating_add(status.framesWritten, std::uint64_t{frames});
                    status.elapsedMs = static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
                    status.peak = std::min(levels.peak, 1.0f);
                    status.rms = std::min(levels.rms, 1.0f);
                    if (flags.discontinuity) status.discontinuities = saturating_add(status.discontinuities, 1u);
                    if (flags.timestamp_error) status.timestampErrors = saturating_add(status.timestampErrors, 1u);
                });
            }
            // Sets the shared flag rather than breaking out, so a limit reached by the clock ends
            // the loop by the same path as a requested stop.
            if (limit_reached()) stop->store(true);
        }
        return {};
    }

    // Opens the client, captures until stopped and writes the header: the data bytes.
    std::expected<std::uint64_t, RecorderError> capture_to_wav(int fd) const {
        // An absent capture becomes an ordinary failed recording. As only the placeholder header
        // is in the file by then, run() removes it.
        if (!capture)
            return std::unexpected(RecorderError{RecorderErrorKind::Capture, "no audio capture is available"});
        auto client = TRY_MAP(capture->open(capture_request(config, activation_limit)), capture_error);
        TRY_VOID_MAP(client->start(), capture_error);
        const auto started = std::chrono::steady_clock::now();
        update([](RecordingStatus& status) { status.phase = RecordingPhase::Recording; });
        std::uint64_t data_bytes = 0;
        // The outcome is kept rather than returned at once: after a failed loop the client must
        // still be stopped and the header written, so the sound captured so far has a header with
        // its true size.
        const auto looped = capture_loop(fd, *client, started, data_bytes);
        // Measured again after the loop, because the last packet's elapsed time leaves out any
        // wait that followed it.
        update([&](RecordingStatus& status) {
            status.elapsedMs = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
        });
        const auto stopped = client->stop();
        std::expected<void, RecorderError> headed;
        const auto header = wav_header(config.sample_rate, config.channels, config.encoding, data_bytes);
        // The placeholder at the start of the file is overwritten in place, as the sizes are known
        // only now. The fsync comes last so that it covers both the samples and the header.
        if (::lseek(fd, 0, SEEK_SET) != 0) headed = std::unexpected(io_error(errno));
        else if (auto written = write_all(fd, header); !written) headed = std::unexpected(written.error());
        else if (::fsync(fd) != 0) headed = std::unexpected(io_error(errno));
        // All three steps have run by now, and the earliest failure wins: the loop's error hides
        // one from stopping the client, which hides one from the header.
        if (!looped) return std::unexpected(looped.error());
        if (!stopped) return std::unexpected(capture_error(stopped.error()));
        if (!headed) return std::unexpected(headed.error());
        return data_bytes;
    }

    std::expected<std::uint64_t, RecorderError> record() const {
        // O_EXCL makes the open fail if the partial name was taken after free_recording_paths
        // looked, instead of truncating another file.
        const int fd = ::open(partial_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return std::unexpected(io_error(errno));
        // Reserves the header's 44 bytes so the samples land right behind it; capture_to_wav later
        // fills in the real header.
        constexpr std::array<std::byte, 44> zero_header{};
        std::expected<std::uint64_t, RecorderError> result;
        if (auto zeroed = write_all(fd, zero_header); !zeroed) result = std::unexpected(zeroed.error());
        else result = capture_to_wav(fd);
        ::close(fd);
        if (!result) return result;
        std::error_code moved;
        // The rename happens only after the header is synced and the file closed, so the final
        // name never shows a recording still in progress. If it fails, the sound remains under the
        // partial name.
        std::filesystem::rename(partial_path, final_path, moved);
        if (moved) return std::unexpected(RecorderError{RecorderErrorKind::Io, moved.message()});
        return result;
    }

    // A failed recording takes its partial file with it unless the file holds recorded sound
    // (more than the header): that sound is the person's, kept under the partial name.
    [[nodiscard]] bool keep_failed_partial() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(partial_path, error);
        // A file whose size cannot be read, for instance because it was never created, counts as
        // not kept, so no partial path is reported for it.
        if (error) return false;
        if (size > wav_header_bytes) return true;
        std::filesystem::remove(partial_path, error);
        // True here means the removal did not succeed and a file without sound is still there.
        return std::filesystem::exists(partial_path, error);
    }

    void run() const {
        const auto result = record();
        const bool partial_left = !result && keep_failed_partial();
        // The final phase is published after the file work, in one change under the status lock,
        // so a reader never sees Complete without its byte count or Failed without its error text.
        // has_ended relies on this being the worker's last status update.
        update([&](RecordingStatus& status) {
            status.peak = 0;
            status.rms = 0;
            if (result) {
                status.phase = RecordingPhase::Complete;
                // Counts sample data only, without the 44-byte header.
                status.bytesWritten = *result;
                status.partialPath.reset();
                status.error.reset();
            } else {
                status.phase = RecordingPhase::Failed;
                status.error = result.error().message();
                if (partial_left) status.partialPath = utf8_lossy(partial_path.string());
            }
        });
    }
};

}  // namespace

namespace {

// Writes the low byte first, as RIFF requires, whatever the machine's own byte order. In put_u32,
// 48000 (0xBB80) becomes 80 BB 00 00.
void put_u16(std::array<std::byte, 44>& header, std::size_t at, std::uint16_t value) {
    for (std::size_t i = 0; i < 2; ++i) header[at + i] = std::byte(value >> (8 * i));
}
void put_u32(std::array<std::byte, 44>& header, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) header[at + i] = std::byte(value >> (8 * i));
}
// Reads exactly four characters, so a shorter tag must be padded, as "fmt " is with its trailing
// space.
void put_tag(std::array<std::byte, 44>& header, std::size_t at, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i) header[at + i] = std::byte(tag[i]);
}

}  // namespace

// The sizes are stored in 32 bits, so `data_bytes` + 36 must fit there; a larger value would wrap
// in the casts. capture_loop bounds the count through `data_limit` before this is called.
std::array<std::byte, 44> wav_header(std::uint32_t sample_rate, std::uint16_t channels, RecordingEncoding encoding,
                                     std::uint64_t data_bytes) {
    const bool pcm16 = encoding == RecordingEncoding::Pcm16;
    // One frame across all channels: stereo Pcm16 gives 4 bytes and, at 48000 Hz, 192000 bytes per
    // second; stereo Float32 gives 8 and 384000.
    const std::uint16_t block_align = static_cast<std::uint16_t>(channels * (pcm16 ? 2 : 4));
    std::array<std::byte, 44> header{};
    put_tag(header, 0, "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is the remaining 36 header bytes plus
    // the data: 1000 data bytes give 1036.
    put_u32(header, 4, static_cast<std::uint32_t>(data_bytes + 36));
    put_tag(header, 8, "WAVE");
    put_tag(header, 12, "fmt ");
    put_u32(header, 16, 16);
    // The format code is 1 for integer PCM and 3 for IEEE float; it has to agree with the bit
    // depth written below.
    put_u16(header, 20, pcm16 ? 1 : 3);
    put_u16(header, 22, channels);
    put_u32(header, 24, sample_rate);
    put_u32(header, 28, sample_rate * block_align);
    put_u16(header, 32, block_align);
    put_u16(header, 34, pcm16 ? 16 : 32);
    put_tag(header, 36, "data");
    put_u32(header, 40, static_cast<std::uint32_t>(data_bytes));
    return header;
}

std::int16_t pcm16_sample(float sample) {
    const double x = std::isfinite(sample) ? std::clamp(static_cast<double>(sample), -1.0, 1.0) : 0.0;
    return static_cast<std::int16_t>(std::clamp(std::round(x * 32767.0), -32768.0, 32767.0));
}

// Goes through the shortest text that identifies the float, so 0.1f becomes the double 0.1 and not
// 0.10000000149011612, the value a plain widening gives. Non-finite values are returned as they
// are.
double shortest_double(float value) {
    if (!std::isfinite(value)) return value;
    char text[32];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    double widened = value;
    std::from_chars(text, printed.ptr, widened);
    return widened;
}

// An absent endpoint is written as an explicit null rather than left out, because the TypeScript
// union declares endpoint_id as always present.
json::Value json_write(json::For<RecordingSource>, const RecordingSource& source) {
    json::Value object = json::Value::object();
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, ApplicationSource>) {
                object["kind"] = "application";
                object["process_id"] = s.process_id;
                object["include_tree"] = s.include_tree;
            } else {
                object["kind"] = std::is_same_v<T, SystemOutputSource> ? "systemOutput" : "microphone";
                object["endpoint_id"] = s.endpoint_id ? json::Value(*s.endpoint_id) : json::Value(nullptr);
            }
        },
        source);
    return object;
}

// Only Capture and Io add `detail` to the text; the other kinds ignore it. For a failed recording
// this text becomes the status's error field.
std::string RecorderError::message() const {
    switch (kind) {
        case RecorderErrorKind::AlreadyActive: return "a recording is already active";
        case RecorderErrorKind::NotActive: return "no recording is active";
        case RecorderErrorKind::InvalidSampleRate: return "sample rate must be 44100, 48000, or 96000 Hz";
        case RecorderErrorKind::InvalidChannels: return "channel count must be mono or stereo";
        case RecorderErrorKind::InvalidDuration: return "maximum duration must be between 1 second and 24 hours";
        case RecorderErrorKind::InvalidProcessId: return "application recording requires a non-zero process id";
        case RecorderErrorKind::InvalidEndpointId: return "the endpoint id is invalid";
        case RecorderErrorKind::RiffLimit: return "this WAV recording reached the 4 GB RIFF limit";
        case RecorderErrorKind::PathUnavailable: return "recording path is unavailable";
        case RecorderErrorKind::WorkerPanicked: return "recording worker panicked";
        case RecorderErrorKind::Capture: return "audio capture failed: " + detail;
        case RecorderErrorKind::Io: return "recording I/O failed: " + detail;
        case RecorderErrorKind::Poisoned: return "recording service state is poisoned";
    }
    // Reached only if `kind` holds a value outside the cases above.
    return "recording service state is poisoned";
}

// A moment as the local date and time a file name can hold: "2026-12-28 14.05.09".
std::string local_stamp(std::uint64_t unix_ms) {
    const auto seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm local{};
    // If the local time cannot be worked out, the plain millisecond count is used, which still
    // makes a valid file name.
    if (::localtime_r(&seconds, &local) == nullptr) return std::to_string(unix_ms);
    // tm counts years from 1900 and months from 0, so 126 and 11 print as 2026-12. Dots separate
    // the time because a colon is not allowed in file names on some systems.
    return fmt::format("{:04}-{:02}-{:02} {:02}.{:02}.{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

// "<stem>.wav" and its partial file, or "<stem> (2).wav" and on while either is taken.
std::expected<RecordingPaths, RecorderError> free_recording_paths(const std::filesystem::path& folder,
                                                                  const std::string& stem, int attempts) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The first attempt uses the bare stem and numbering starts at 2. One attempt therefore
        // means the bare name or PathUnavailable.
        const std::string name = attempt == 1 ? stem : fmt::format("{} ({})", stem, attempt);
        RecordingPaths paths{folder / (name + ".wav"), folder / (name + ".partial.wav")};
        std::error_code probe;
        // Both names must be free, since the partial file is later renamed to the final one. A
        // probe that fails counts as free; nothing is reserved here.
        if (!std::filesystem::exists(paths.final_path, probe) && !std::filesystem::exists(paths.partial_path, probe))
            return paths;
    }
    return std::unexpected(RecorderError{RecorderErrorKind::PathUnavailable, {}});
}

// Only works out the path; start() creates the folder it is given.
std::expected<std::filesystem::path, RecorderError> default_recording_folder(const platform::Environment& environment) {
    const auto music = platform::user_folder(environment, platform::UserFolder::Music);
    if (!music) return std::unexpected(RecorderError{RecorderErrorKind::PathUnavailable, {}});
    return *music / "Zelvo Audio";
}

AudioRecorder::AudioRecorder(RecorderOptions options) : options_(std::move(options)) {}

// Joins under the state lock, which cannot deadlock because the worker never takes that lock. The
// wait lasts until the worker has seen the flag and finished its file, so destruction can block
// for a while.
AudioRecorder::~AudioRecorder() {
    auto state = state_.lock();
    if (!state || !(*state)->active) return;
    Active active = std::move(*(*state)->active);
    (*state)->active.reset();
    active.stop->store(true);
    if (active.worker.joinable()) active.worker.join();
}

namespace {

// The worker publishes the final phase as its last step and then only returns: a recording
// whose status shows it complete or failed is over, whether or not its worker has gone yet.
bool has_ended(const std::atomic<bool>& worker_ended, Poisonable<RecordingStatus>& live) {
    // Covers a worker that threw before it could publish a final phase; without this flag its
    // recording would stay active until someone stopped it.
    if (worker_ended.load()) return true;
    const auto status = live.lock();
    return status && ((*status)->phase == RecordingPhase::Complete || (*status)->phase == RecordingPhase::Failed);
}

}  // namespace

// Must be called with the state lock held, as start(), stop() and status() do. While stop() is
// joining, the thread is no longer in the record and so not joinable here, which leaves the record
// for stop() to finish.
std::expected<void, RecorderError> AudioRecorder::reap(State& state) {
    if (!state.active || !state.active->worker.joinable() || !has_ended(*state.active->ended, *state.active->live))
        return {};
    Active active = std::move(*state.active);
    // Cleared before finish() can fail, so a panicked worker's error is reported by one call and
    // does not block the next start().
    state.active.reset();
    state.last = TRY(finish(active));
    return {};
}

std::expected<RecordingStatus, RecorderError> AudioRecorder::finish(Active& active) {
    // The join comes first: after it the worker can no longer change the flag or the status read
    // below. The thread may already be joined when stop() calls this.
    if (active.worker.joinable()) active.worker.join();
    if (active.panicked->load()) return std::unexpected(RecorderError{RecorderErrorKind::WorkerPanicked, {}});
    auto live = active.live->lock();
    if (!live) return std::unexpected(RecorderError{RecorderErrorKind::Poisoned, {}});
    return **live;
}

// Returns as soon as the worker is launched, with phase Starting. Failures to open the capture or
// to write the file come later, through status() or stop().
std::expected<RecordingStatus, RecorderError> AudioRecorder::start(const RecordingConfig& config,
                                                                   const std::filesystem::path& folder,
                                                                   std::string_view title) {
    TRY_VOID(validate(config));
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) return std::unexpected(RecorderError{RecorderErrorKind::Io, created.message()});
    auto state = TRY_MAP(state_.lock(), broken_lock);
    // Clears away a recording that ended by itself, for instance at its time limit, so that it
    // does not count as active below.
    TRY_VOID(reap(*state));
    if (state->active) return std::unexpected(RecorderError{RecorderErrorKind::AlreadyActive, {}});
    const std::uint64_t now_ms = TRY(unix_time_ms());
    const std::string id = fmt::format("{}-{}", now_ms, recording_counter.fetch_add(1));
    const auto [final_path, partial_path] =
        TRY(title.empty() ? free_recording_paths(folder, "ZelvoAudio-" + id, 1)
                          : free_recording_paths(folder, fmt::format("{} {}", title, local_stamp(now_ms)),
                                                 readable_name_attempts));

    RecordingStatus status;
    status.phase = RecordingPhase::Starting;
    status.recordingId = id;
    status.source = config.source;
    status.outputPath = utf8_lossy(final_path.string());
    status.sampleRate = config.sample_rate;
    status.channels = config.channels;
    status.encoding = config.encoding;
    status.startedAtUnixMs = now_ms;

    Active active{std::make_shared<std::atomic<bool>>(false),
                  std::make_shared<Poisonable<RecordingStatus>>(status),
                  std::make_shared<std::atomic<bool>>(false),
                  std::make_shared<std::atomic<bool>>(false),
                  {}};
    Worker worker{config,      final_path,       partial_path,        active.live,
                  active.stop, options_.capture, options_.data_limit, options_.activation_limit};
    // The new record is stored only after the thread exists. If the launch throws, `state->active`
    // stays empty and another start() is possible.
    try {
        active.worker = std::thread([worker = std::move(worker), ended = active.ended, panicked = active.panicked] {
            set_current_thread_name("zelvo-audio-recorder");
            // An exception leaving a thread's function would terminate the whole process; here it
            // becomes the flag that finish() reports as WorkerPanicked.
            try {
                worker.run();
            } catch (...) {
                panicked->store(true);
            }
            ended->store(true);
        });
    } catch (const std::system_error& failure) {
        return std::unexpected(io_error(failure.code().value()));
    }
    state->active = std::move(active);
    state->last = status;
    return status;
}

// A recording that has already ended by itself is reaped first, so this answers NotActive and
// status() then gives its result.
std::expected<RecordingStatus, RecorderError> AudioRecorder::stop() {
    Active taken;
    {
        auto state = TRY_MAP(state_.lock(), broken_lock);
        TRY_VOID(reap(*state));
        if (!state->active) return std::unexpected(RecorderError{RecorderErrorKind::NotActive, {}});
        state->active->stop->store(true);
        // Only the two running phases are changed: the worker may have published Complete or
        // Failed since the reap, and that must not be overwritten.
        if (auto live = state->active->live->lock();
            live && ((*live)->phase == RecordingPhase::Starting || (*live)->phase == RecordingPhase::Recording))
            (*live)->phase = RecordingPhase::Stopping;
        // The thread leaves the active record while it is joined, so no other call reaps it.
        taken.worker = std::move(state->active->worker);
    }
    // Joined without the state lock, so status() can still answer while the worker finishes. A
    // start() in that time finds the record still active and is refused.
    if (taken.worker.joinable()) taken.worker.join();
    auto state = TRY_MAP(state_.lock(), broken_lock);
    // The lock was released during the join, so the record is looked up anew instead of being
    // assumed still there.
    if (!state->active) return std::unexpected(RecorderError{RecorderErrorKind::NotActive, {}});
    Active active = std::move(*state->active);
    state->active.reset();
    const RecordingStatus final_status = TRY(finish(active));
    state->last = final_status;
    return final_status;
}

std::expected<RecordingStatus, RecorderError> AudioRecorder::status() {
    auto state = TRY_MAP(state_.lock(), broken_lock);
    TRY_VOID(reap(*state));
    // With nothing active, the last stored status is returned, so a finished recording's result
    // stays readable until the next start() replaces it.
    if (!state->active) return state->last;
    auto live = TRY_MAP(state->active->live->lock(), broken_lock);
    return *live;
}

}  // namespace zelvo::audio
