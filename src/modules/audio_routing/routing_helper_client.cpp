#include "modules/audio_routing/routing_helper_client.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "platform/kill_on_close_job.hpp"

namespace zelvo::audio_routing {

namespace {

using Failed = helper_outcome::Failed;

// One counter per process; the first request is number 1.
std::atomic<std::uint64_t> request_counter{1};

// What the reader keeps: one byte past the limit shows the excess.
constexpr std::size_t response_read_limit = max_envelope_bytes + 1;

Failed fail(std::string text) { return Failed{std::move(text)}; }

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

// The record's digest, trimmed; a failure is the client's text.
std::expected<std::string, Failed> read_integrity_record(const std::filesystem::path& path) {
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) return std::unexpected(fail("the audio routing helper integrity record is missing"));
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const auto count = file_ops::read_some(file->fd.get(), chunk.data(), chunk.size());
        if (!count) return std::unexpected(fail("the audio routing helper integrity record is missing"));
        if (*count == 0) break;
        // The record is 64 digits and some white space; anything far longer is not one.
        if (text.size() > 64 * 1024)
            return std::unexpected(fail("the audio routing helper integrity record is invalid"));
        text.append(chunk.data(), *count);
    }
    if (!is_valid_utf8(text)) return std::unexpected(fail("the audio routing helper integrity record is missing"));
    const std::string_view digest = trim_unicode_whitespace(text);
    if (!is_hex_of_length(digest, crypto::sha256_size))
        return std::unexpected(fail("the audio routing helper integrity record is invalid"));
    return std::string(digest);
}

// The helper, opened once and hashed through the descriptor that will run it.
std::expected<UniqueFd, Failed> open_checked_helper(const std::filesystem::path& path, std::string_view record) {
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) return std::unexpected(fail("the audio routing helper executable could not be read"));
    const auto digest = crypto::sha256_of_descriptor(file->fd.get());
    if (!digest) return std::unexpected(fail("the audio routing helper executable could not be read"));
    if (!equal_ignoring_ascii_case(hex_lower(*digest), record))
        return std::unexpected(fail("the audio routing helper failed its integrity check"));
    // The descriptor was opened without blocking, for the check; the exec does not care.
    return std::move(file->fd);
}

// The secret of one run: the key's bytes and the text the helper's environment carries.
struct SessionSecret {
    crypto::SecretBytes key{session_key_size};
    std::string hex;
    SessionSecret() = default;
    SessionSecret(const SessionSecret&) = delete;
    SessionSecret& operator=(const SessionSecret&) = delete;
    ~SessionSecret() { ::explicit_bzero(hex.data(), hex.size()); }
};

std::expected<void, Failed> draw(RandomSource& random, std::span<std::uint8_t> bytes) {
    if (auto filled = random.fill(bytes); !filled)
        return std::unexpected(fail(fmt::format("Windows could not create an audio routing session secret: {}",
                                                -static_cast<long long>(filled.error().code))));
    return {};
}

struct SealedRequest {
    RoutingRequest request;
    std::string envelope;
};

std::expected<SealedRequest, Failed> seal(RoutingOperation operation, std::string_view nonce,
                                          std::span<const std::uint8_t> key) {
    RoutingRequest request{std::string(protocol_version),
                           fmt::format("routing-{}-{}", ::getpid(), request_counter.fetch_add(1)), std::string(nonce),
                           std::move(operation)};
    auto sealed = seal_request(request, key);
    if (!sealed) return std::unexpected(fail("could not authenticate the routing request: " + sealed.error().message));
    auto envelope = write_envelope(*sealed);
    if (!envelope) return std::unexpected(fail("could not encode the routing request: " + envelope.error().message));
    if (envelope->size() > max_envelope_bytes)
        return std::unexpected(fail("the audio routing request exceeded its internal limit"));
    return SealedRequest{std::move(request), std::move(*envelope)};
}

// The reader thread's hand-over: the bytes, or the read's failure text.
struct ReaderResult {
    std::expected<std::string, std::string> bytes = std::string();
    bool ended_abnormally = false;
};

// Reads the helper's output until the pipe ends, or, once told the helper has exited, until the
// pipe holds nothing more: everything the helper wrote is in the pipe by then, and a
// descendant that keeps the pipe open must not hold the answer back. Keeps at most
// response_read_limit bytes, then closes the pipe.
class ResponseReader {
public:
    explicit ResponseReader(UniqueFd output)
        : exited_(::eventfd(0, EFD_CLOEXEC)), thread_([this, output = std::move(output)]() mutable {
              try {
                  result_.bytes = read_response(output.get());
              } catch (...) {
                  result_.ended_abnormally = true;
              }
          }) {}
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;
    ~ResponseReader() {
        helper_exited();
        if (thread_.joinable()) thread_.join();
    }
    // Called once the helper has ended (or was killed): reads what is left, stops, and
    // hands over what was read.
    [[nodiscard]] ReaderResult join() {
        helper_exited();
        thread_.join();
        return std::move(result_);
    }

private:
    void helper_exited() {
        const std::uint64_t one = 1;
        if (exited_.valid()) (void)!::write(exited_.get(), &one, sizeof one);
    }

    static std::unexpected<std::string> read_failure(const std::string& reason) {
        return std::unexpected("could not read the audio routing response: " + reason);
    }

    std::expected<std::string, std::string> read_response(int output) {
        if (!exited_.valid()) return read_failure(std::strerror(EMFILE));
        std::string bytes;
        std::array<char, 4096> chunk{};
        bool draining = false;
        while (bytes.size() < response_read_limit) {
            if (!draining) {
                std::array<pollfd, 2> ready{pollfd{.fd = output, .events = POLLIN, .revents = 0},
                                            pollfd{.fd = exited_.get(), .events = POLLIN, .revents = 0}};
                if (::poll(ready.data(), ready.size(), -1) < 0) {
                    if (errno == EINTR) continue;
                    return read_failure(std::strerror(errno));
                }
                if (ready[1].revents != 0 && ready[0].revents == 0) {
                    draining = true;
                    if (::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK) != 0)
                        return read_failure(std::strerror(errno));
                }
            }
            const std::size_t wanted = std::min(chunk.size(), response_read_limit - bytes.size());
            const auto count = file_ops::read_some(output, chunk.data(), wanted);
            if (!count && draining && count.error() == std::errc::resource_unavailable_try_again) break;
            if (!count) return read_failure(count.error().message());
            if (*count == 0) break;
            bytes.append(chunk.data(), *count);
        }
        return bytes;
    }

    ReaderResult result_;
    UniqueFd exited_;
    std::thread thread_;
};

// How supervision ended: an exit code, or the failure text of the query or the time limit.
using Supervision = std::expected<int, std::string>;

Supervision supervise(const RoutingHelperClient& client, platform::AttachedChild& child) {
    const std::uint64_t deadline =
        client.timing.clock->now_ms() + static_cast<std::uint64_t>(helper_time_limit.count());
    for (;;) {
        const auto status = child.try_wait();
        if (!status) return std::unexpected("could not supervise the audio routing helper: " + status.error());
        if (*status) return (*status)->code ? *(*status)->code : 128 + (*status)->signal.value_or(0);
        if (client.timing.clock->now_ms() >= deadline)
            return std::unexpected("the audio routing helper exceeded its time limit");
        client.timing.pause(helper_poll_interval);
    }
}

// Closes the boundary and, when it is not the helper's own end, kills and reaps the helper.
void abort_helper(platform::KillOnCloseJob& job, platform::AttachedChild& child) {
    job.close();
    child.kill();
    child.wait();
}

RoutingHelperOutcome judge(const ReaderResult& reader, const Supervision& supervision, const SealedRequest& sealed,
                           std::span<const std::uint8_t> key) {
    if (reader.ended_abnormally) return fail("the audio routing response reader stopped unexpectedly");
    if (!reader.bytes) return fail(reader.bytes.error());
    if (!supervision) return fail(supervision.error());
    if (reader.bytes->size() > max_envelope_bytes)
        return fail("the audio routing response exceeded its internal limit");
    if (*supervision != 0) return fail("the audio routing helper rejected its request");
    const auto envelope = read_response_envelope(*reader.bytes);
    if (!envelope) return fail("the audio routing helper returned an invalid response");
    if (!open_response_envelope(*envelope, key)) return fail("the audio routing helper response failed authentication");
    return check_routing_response(envelope->payload, sealed.request);
}

// Steps from the started helper to its judged answer; the helper has ended when it returns.
RoutingHelperOutcome converse(const RoutingHelperClient& client, platform::AttachedChild& child,
                              const SealedRequest& sealed, std::span<const std::uint8_t> key) {
    auto contained = platform::create_kill_on_close_job(child.pid());
    if (!contained) {
        child.kill();
        child.wait();
        return fail(platform::describe(contained.error()));
    }
    platform::KillOnCloseJob& job = *contained;
    {
        UniqueFd input = child.take_input();
        if (!input.valid()) {
            abort_helper(job, child);
            return fail("the audio routing helper input pipe is unavailable");
        }
        if (auto written = file_ops::write_all(input.get(), sealed.envelope); !written) {
            abort_helper(job, child);
            return fail("could not send the audio routing request: " + written.error().message());
        }
    }
    UniqueFd output = child.take_output();
    if (!output.valid()) {
        abort_helper(job, child);
        return fail("the audio routing helper output pipe is unavailable");
    }
    ResponseReader reader(std::move(output));
    const Supervision supervision = supervise(client, child);
    job.close();
    if (!supervision) {
        child.kill();
        child.wait();
    }
    return judge(reader.join(), supervision, sealed, key);
}

RoutingHelperOutcome run_locked(const RoutingHelperClient& client, RoutingOperation operation) {
    auto executable = resolve_internal_resource(client, helper_executable_path);
    if (!executable) return fail(executable.error());
    auto record_path = resolve_internal_resource(client, helper_record_path);
    if (!record_path) return fail(record_path.error());
    auto record = read_integrity_record(*record_path);
    if (!record) return record.error();
    if (!equal_ignoring_ascii_case(*record, client.pinned_digest))
        return fail("the audio routing helper integrity record does not match this Zelvo build");
    auto helper = open_checked_helper(*executable, *record);
    if (!helper) return helper.error();

    SessionSecret secret;
    std::array<std::uint8_t, client_nonce_size> nonce{};
    if (auto drawn = draw(*client.random, secret.key.bytes()); !drawn) return drawn.error();
    if (auto drawn = draw(*client.random, nonce); !drawn) return drawn.error();
    auto sealed = seal(std::move(operation), hex_lower(nonce), secret.key.bytes());
    if (!sealed) return sealed.error();

    secret.hex = hex_lower(secret.key.bytes());
    platform::AttachedLaunchRequest launch{.program_fd = helper->get(),
                                           .argv = {executable->filename().string()},
                                           .environment_additions = {{std::string(session_key_variable), secret.hex}},
                                           .end_descendants = true};
    auto child = client.launcher->start_attached(launch);
    ::explicit_bzero(launch.environment_additions.front().second.data(),
                     launch.environment_additions.front().second.size());
    if (!child)
        return fail("could not start the internal audio routing helper: " +
                    std::string(platform::describe(child.error())));
    return converse(client, *child, *sealed, secret.key.bytes());
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_internal_resource(const RoutingHelperClient& client,
                                                                            std::string_view relative) {
    if (!client.resource_folder)
        return std::unexpected("could not resolve an internal Zelvo resource: " + client.resource_folder.error());
    const std::filesystem::path path = *client.resource_folder / relative;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected(std::string("the internal Zelvo Audio routing helper is missing"));
    return path;
}

RoutingHelperOutcome check_routing_response(const RoutingResponse& response, const RoutingRequest& request) {
    if (response.protocol_version != protocol_version || response.request_id != request.request_id ||
        response.client_nonce != request.client_nonce)
        return fail("the audio routing helper response did not match its request");
    if (response.status == ResponseStatus::Ok && response.result && !response.error)
        return helper_outcome::Completed{*response.result};
    if (response.status == ResponseStatus::Error && response.error && !response.result)
        return helper_outcome::Refused{*response.error};
    return fail("the audio routing helper response state was inconsistent");
}

RoutingHelperOutcome run_routing_helper_request(const RoutingHelperClient& client,
                                                Poisonable<AudioRoutingAuthority::Coordination>& coordinator,
                                                RoutingOperation operation) {
    auto held = coordinator.lock();
    if (!held) return fail("the audio routing helper coordinator was unavailable");
    return run_locked(client, std::move(operation));
}

}  // namespace zelvo::audio_routing
