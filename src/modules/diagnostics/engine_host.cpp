/*
 * Runs one request through the engine process and gives back its checked reply.
 * run_pc_diagnostic_operation takes the leases, gets an open descriptor from
 * verify_engine_integrity and passes it as a plain number to run_diagnostic_engine; run_smoke_test
 * does the same without leases. A run uses two threads: the caller's watches for exit,
 * cancellation and the deadline, while a reader thread collects the output up to the same
 * deadline. They meet at the join, after which a reader's error is reported ahead of a
 * supervisor's.
 */
#include "modules/diagnostics/engine_host.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/diagnostics/response_validation.hpp"
#include "platform/kill_on_close_job.hpp"
#include "platform/process_launcher.hpp"
#include "platform/signals.hpp"
#include "services/device_leases/lease_refusal.hpp"

namespace zelvo::diagnostics {

namespace {

namespace fs = std::filesystem;

// The texts that end in a colon and a space expect a cause, which fail() appends as its second
// argument; the others are complete as they stand.
constexpr struct {
    std::string_view missing = "the internal Zelvo PC Diagnostic engine is missing";
    std::string_view record_missing = "the PC Diagnostic engine integrity record is missing";
    std::string_view record_invalid = "the PC Diagnostic engine integrity record is invalid";
    std::string_view other_build = "the PC Diagnostic engine integrity record does not match this Zelvo build";
    std::string_view unreadable = "the PC Diagnostic engine could not be read";
    std::string_view tampered = "the PC Diagnostic engine failed its integrity check";
    std::string_view encode = "could not encode the diagnostic request: ";
    std::string_view request_too_long = "the PC Diagnostic request exceeded its internal limit";
    std::string_view cancelled_before_start = "the PC Diagnostic observation was cancelled before it started";
    std::string_view start = "could not start the internal diagnostic engine: ";
    std::string_view send = "could not send the diagnostic request: ";
    std::string_view no_input = "the diagnostic engine input pipe is unavailable";
    std::string_view no_output = "the diagnostic engine output pipe is unavailable";
    std::string_view cancelled = "the PC Diagnostic observation was cancelled before it completed";
    std::string_view supervise = "could not supervise the diagnostic engine: ";
    std::string_view too_slow = "the PC Diagnostic observation exceeded its time limit";
    std::string_view reader_stopped = "the diagnostic response reader stopped unexpectedly";
    std::string_view read = "could not read the diagnostic response: ";
    std::string_view too_long = "the PC Diagnostic response exceeded its internal limit";
    std::string_view invalid = "the PC Diagnostic engine returned an invalid response";
    std::string_view payload = "the packaged Zelvo PC Diagnostic payload is incomplete";
} host_texts;

std::unexpected<std::string> fail(std::string_view text, std::string_view detail = {}) {
    return std::unexpected(std::string(text) + std::string(detail));
}

// Accepts whatever exists and is not a folder, following links. verify_engine_integrity is
// stricter: its open refuses a final link and its fstat check wants a regular file, so a path can
// pass here and still end as "could not be read".
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

bool same_ignoring_case(std::string_view a, std::string_view b) { return ascii_lowercase(a) == ascii_lowercase(b); }

// A SHA-256 digest is 32 bytes, so 64 hex digits in either case. A record that also holds a file
// name after the digest is too long and is refused.
bool is_hex_digest(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Text that is not valid UTF-8 gives the same empty result as a file that cannot be opened, so the
// caller reports both as a missing record.
std::optional<std::string> read_record(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !is_valid_utf8(text)) return std::nullopt;
    return text;
}

// The engine's bytes read whole, to the end of the file, one byte past what the reply may
// hold being no concern here.
std::expected<std::string, int> read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    // A write may take fewer bytes than offered, so the view shrinks by what was taken: of 8000
    // bytes with 4096 accepted, 3904 remain for the next round. An empty view writes nothing and
    // succeeds.
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(host_texts.send, std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

using Clock = std::chrono::steady_clock;

// Whether the output has bytes (or its end) before the deadline; the system's text on a failure.
std::expected<bool, std::string> readable_before(int output, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so a remainder of 0.4 ms becomes a wait of 1 ms instead of counting as
        // expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wanted{.fd = output, .events = POLLIN, .revents = 0};
        // Waits in slices of at most one second, which also keeps the value within poll's int.
        // With 2500 ms left the slices are about 1000, 1000 and 500 ms, the remainder being taken
        // afresh from the clock each round.
        const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<decltype(left)>(left, 1'000)));
        // A positive result also covers a hang-up or error on the descriptor; the caller's read
        // then returns 0 or the error.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return fail(host_texts.read, std::strerror(errno));
    }
}

// The reader thread's body: up to one byte past the largest reply, then the end, within the
// run's deadline (a process that escaped the boundary could hold the output open for ever).
std::expected<std::string, std::string> read_engine_response(UniqueFd output, Clock::time_point deadline) {
    std::string bytes;
    char buffer[16384];
    while (bytes.size() <= max_reply_bytes) {
        if (!TRY(readable_before(output.get(), deadline))) return fail(host_texts.too_slow);
        // The spare byte tells a full reply from one that is too long. After 65536 bytes room is
        // 1: a read of 0 means the reply just fits, while one more byte makes 65537, ends the loop
        // and lets run_diagnostic_engine refuse it.
        const std::size_t room = std::min(sizeof buffer, max_reply_bytes + 1 - bytes.size());
        const ssize_t count = ::read(output.get(), buffer, room);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(host_texts.read, std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// A null flag means the run cannot be cancelled.
bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

// Either failure is set, or the engine has exited and exited_with_zero tells how; the flag means
// nothing beside a failure.
struct Supervision {
    std::optional<std::string> failure;
    bool exited_with_zero = false;
};

Supervision supervise(platform::AttachedChild& child, const EngineRun& run, Clock::time_point deadline) {
    for (;;) {
        // Cancellation is looked at before the exit status, so a run cancelled just as the engine
        // ends still counts as cancelled.
        if (cancelled(run.cancel)) return {.failure = std::string(host_texts.cancelled)};
        auto status = child.try_wait();
        if (!status) return {.failure = std::string(host_texts.supervise) + status.error()};
        if (*status) return {.failure = std::nullopt, .exited_with_zero = (*status)->code == 0};
        // Tested after the exit status, so an engine found to have ended is not reported as too
        // slow, even when the deadline passed during the last sleep.
        if (Clock::now() >= deadline) return {.failure = std::string(host_texts.too_slow)};
        std::this_thread::sleep_for(supervision_poll);
    }
}

}  // namespace

std::expected<EnginePaths, std::string> resolve_engine_files(const fs::path& folder) {
    EnginePaths paths{.executable = folder / engine_file_name, .record = folder / record_file_name};
    if (!is_file(paths.executable) || !is_file(paths.record)) return fail(host_texts.missing);
    return paths;
}

std::expected<UniqueFd, std::string> verify_engine_integrity(const EnginePaths& paths, std::string_view pinned_digest) {
    const auto record = read_record(paths.record);
    if (!record) return fail(host_texts.record_missing);
    // Trimming lets the record end in a newline. The view points into record, which must stay
    // alive until the last comparison below.
    const std::string_view digest = trim_unicode_whitespace(*record);
    if (!is_hex_digest(digest)) return fail(host_texts.record_invalid);
    // The length test refuses a pin that is not a full digest before the two are compared.
    if (pinned_digest.size() != 64 || !same_ignoring_case(digest, pinned_digest)) return fail(host_texts.other_build);
    UniqueFd file(::open(paths.executable.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(host_texts.unreadable);
    const auto bytes = read_all(file.get());
    if (!bytes) return fail(host_texts.unreadable);
    const auto actual = crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!same_ignoring_case(hex_lower(actual), digest)) return fail(host_texts.tampered);
    return file;
}

DiagnosticLeaseHold::~DiagnosticLeaseHold() {
    // A moved-from hold has a null coordinator, so one release is made however often the hold is
    // moved. Release goes by owner, not by single grant.
    if (coordinator_) (void)coordinator_->release_owner(owner_);
}

std::expected<DiagnosticLeaseHold, std::string> acquire_diagnostic_leases(
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator, const device_leases::LeaseOwner& owner) {
    using device_leases::ResourceKind;
    auto granted = coordinator->acquire_kinds({ResourceKind::SystemDiagnostics, ResourceKind::StorageIo}, owner);
    // On a refusal no hold is built, so no release is made from here.
    if (!granted) return std::unexpected(device_leases::refusal_text(granted.error()));
    return DiagnosticLeaseHold(std::move(coordinator), owner);
}

std::expected<PcQuickScanResponse, std::string> run_diagnostic_engine(const EngineRun& run) {
    // Without this, writing to an engine that has already exited would raise SIGPIPE and by
    // default end the whole program; ignored, the write fails with EPIPE and becomes an ordinary
    // error text.
    platform::ignore_sigpipe();
    auto encoded = json::write_compact(json::to_value(run.request));
    if (!encoded) return fail(host_texts.encode, encoded.error());
    // Exactly 8192 bytes still pass. This and the cancel test come before the start, so neither
    // refusal leaves a process to clean up.
    if (encoded->size() > max_request_bytes) return fail(host_texts.request_too_long);
    if (cancelled(run.cancel)) return fail(host_texts.cancelled_before_start);

    // The warden ends every process the engine starts, also one that leaves the engine's group.
    auto child = run.launcher.start_attached(
        {.program_fd = run.program_fd, .argv = {std::string(engine_file_name)}, .end_descendants = true});
    if (!child) return fail(host_texts.start, platform::describe(child.error()));
    // From here dropping `child` kills and reaps the engine; the job ends its group as well.
    auto job = platform::create_kill_on_close_job(child->pid());
    if (!job) {
        child->kill();
        child->wait();
        return std::unexpected(platform::describe(job.error()));
    }
    {
        // The inner scope closes the pipe once the request is written, giving the engine the end
        // of its input before any reply is awaited.
        UniqueFd input = child->take_input();
        if (!input.valid()) return fail(host_texts.no_input);
        TRY_VOID(write_all(input.get(), *encoded));
    }
    UniqueFd output = child->take_output();
    if (!output.valid()) return fail(host_texts.no_output);
    // One deadline for the engine and for its output.
    const auto deadline = Clock::now() + run.time_limit;
    // A packaged_task carries an exception from the reader into the future; thrown straight out of
    // a thread function it would end the program. The lambda is mutable because it moves the
    // descriptor out of its capture.
    std::packaged_task<std::expected<std::string, std::string>()> reading(
        [output = std::move(output), deadline]() mutable { return read_engine_response(std::move(output), deadline); });
    auto read = reading.get_future();
    // Add no early return between here and the join: destroying a std::thread that is still
    // joinable calls std::terminate.
    std::thread reader(std::move(reading));

    const Supervision supervision = supervise(*child, run, deadline);
    // Must come before the join. A process started by the engine may still hold the output open,
    // and the reader would then wait for the end of the stream until the deadline.
    job->close();
    if (supervision.failure) {
        child->kill();
        child->wait();
    }
    reader.join();

    std::expected<std::string, std::string> bytes;
    try {
        // Rethrows what the reader threw, such as a failed allocation, which becomes one fixed
        // text.
        bytes = read.get();
    } catch (...) {
        return fail(host_texts.reader_stopped);
    }
    if (!bytes) return std::unexpected(std::move(bytes).error());
    // When the run is cancelled the reader usually sees a normal end of output, so its partial
    // bytes must not be parsed; the supervision failure is returned first.
    if (supervision.failure) return std::unexpected(*supervision.failure);
    if (bytes->size() > max_reply_bytes) return fail(host_texts.too_long);
    auto reply = parse_engine_response(*bytes);
    if (!reply) return fail(host_texts.invalid);
    // A non-zero exit is no failure by itself here; the validator gets it together with the reply
    // and the operation and id that were asked for.
    TRY_VOID(validate_diagnostic_response(*reply, run.request.operation, run.request.request_id,
                                          supervision.exited_with_zero));
    return std::move(*reply);
}

std::expected<PcQuickScanResponse, std::string> run_pc_diagnostic_operation(DiagnosticJob job) {
    // Declared first, destroyed last: the ledger entry goes after the leases.
    std::optional<active_work::ActiveWorkGuard> work = std::move(job.work);
    auto leases = TRY(acquire_diagnostic_leases(job.coordinator, job.owner));
    // Must live until the run returns, as EngineRun carries the bare number and does not own the
    // descriptor. Verification happens with the leases already held.
    const UniqueFd engine = TRY(verify_engine_integrity(job.paths, job.pinned_digest));
    return run_diagnostic_engine({.launcher = *job.launcher,
                                  .program_fd = engine.get(),
                                  .request = std::move(job.request),
                                  .time_limit = engine_time_limit,
                                  .cancel = job.cancel});
}

std::expected<void, std::string> run_smoke_test(const fs::path& base, platform::ProcessLauncher& launcher,
                                                std::string_view pinned_digest) {
    const fs::path folder = base / engine_folder;
    const EnginePaths paths{.executable = folder / engine_file_name, .record = folder / record_file_name};
    // The same test as resolve_engine_files, with a text that speaks of an incomplete package.
    if (!is_file(paths.executable) || !is_file(paths.record)) return fail(host_texts.payload);
    const UniqueFd engine = TRY(verify_engine_integrity(paths, pinned_digest));
    // The process id sets apart the ids of runs going on at once: process 4321 sends
    // "pcdiag-artifact-smoke-4321".
    const DiagnosticRequest request{.protocol_version = 2,
                                    .operation = "quick_scan",
                                    .request_id = "pcdiag-artifact-smoke-" + std::to_string(::getpid()),
                                    .sample_duration_ms = 1000};
    // The reply is dropped; reaching the next line means that it was parsed and passed validation.
    TRY(run_diagnostic_engine({.launcher = launcher, .program_fd = engine.get(), .request = request}));
    return {};
}

}  // namespace zelvo::diagnostics
