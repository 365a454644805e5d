// A routing helper that misbehaves on request, for the client's tests. ZELVO_FAKE_ROUTING_MODE
// names the behaviour; ZELVO_FAKE_ROUTING_TRACE names a folder where it notes what it did
// ("started", "requests" with each request id, "grandchild" with that process's id, "runs"
// with a start and an end line).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "modules/audio_routing/routing_protocol.hpp"

namespace {

using namespace zelvo::audio_routing;

// getenv returns null for an unset variable, and a std::string must not be built from null, so
// unset and empty both come back as an empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void note(const std::string& file, const std::string& line) {
    const std::string trace = environment("ZELVO_FAKE_ROUTING_TRACE");
    if (trace.empty()) return;
    // The temporary stream opens in append mode and closes at the end of the statement, so notes
    // from several helper runs gather in one file, and each is on disk before the next step, even
    // one that crashes.
    std::ofstream(trace + "/" + file, std::ios::app) << line << "\n";
}

std::string read_input() {
    std::string bytes;
    char chunk[4096];
    // Reads until end of input, so the helper goes no further until the client closes its end of
    // the pipe.
    for (;;) {
        const ssize_t count = ::read(0, chunk, sizeof chunk);
        if (count <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

void write_output(std::string_view bytes) {
    // One write to a pipe may take only part of the bytes, so the rest is offered again until none
    // is left or a write fails.
    while (!bytes.empty()) {
        const ssize_t count = ::write(1, bytes.data(), bytes.size());
        if (count <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// The answer to the request: a capability probe's, changed as the mode says.
std::string answer(const RoutingRequest& request, std::string_view mode, std::span<const std::uint8_t> key) {
    RoutingResponse response{request.protocol_version,
                             request.request_id,
                             request.client_nonce,
                             ResponseStatus::Ok,
                             RoutingResult{CapabilityProbeResult{}},
                             std::nullopt};
    if (mode == "other_nonce") response.client_nonce = std::string(64, 'f');
    if (mode == "other_request_id") response.request_id += "0";
    // The status stays Ok and the result stays set, so the answer contradicts itself although its
    // seal is good.
    if (mode == "inconsistent") response.error = RoutingError{"windows_error", "windows_audio_policy_error", false};
    if (mode == "refuse") {
        response.status = ResponseStatus::Error;
        response.result.reset();
        response.error = RoutingError{"rollback_failed", "windows_did_not_restore_the_previous_route", true};
    }
    // Sealing comes after the changes, so the seal covers the altered fields and only a comparison
    // with the request can expose them.
    return *write_envelope(*seal_response(std::move(response), key));
}

}  // namespace

int main() {
    const std::string mode = environment("ZELVO_FAKE_ROUTING_MODE");
    note("started", std::to_string(::getpid()));
    // Leaves before reading, so the client may still be writing its request when the pipe closes.
    if (mode == "exit_early") return 0;
    const auto key = decode_session_key(environment(std::string(session_key_variable).c_str()));
    const std::string input = read_input();
    if (mode == "hang") std::this_thread::sleep_for(std::chrono::minutes(1));
    if (mode == "crash_after_read") __builtin_trap();
    if (mode == "oversize") {
        write_output(std::string(max_envelope_bytes + 1, ' '));
        return 0;
    }
    const auto envelope = read_request_envelope(input);
    // Without a usable key or a request that opens under it, the helper exits with 2 and writes
    // nothing.
    if (!key || !envelope || !open_request_envelope(*envelope, key->bytes())) return 2;
    note("requests", envelope->payload.request_id);
    std::string bytes = answer(envelope->payload, mode, key->bytes());
    if (mode == "trailing") bytes += "\nx";
    if (mode == "wrong_key") bytes = answer(envelope->payload, mode, std::vector<std::uint8_t>(32, 7));
    if (mode == "grandchild") {
        // The child inherits standard output and keeps it open after the helper exits, so a client
        // that waits for end of output would wait out the minute.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            std::this_thread::sleep_for(std::chrono::minutes(1));
            std::_Exit(0);
        }
        note("grandchild", std::to_string(grandchild));
    }
    if (mode == "detached_grandchild") {  // outside the helper's process group, holding its output
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            std::this_thread::sleep_for(std::chrono::minutes(1));
            std::_Exit(0);
        }
        note("grandchild", std::to_string(grandchild));
    }
    if (mode == "slow") {
        note("runs", "start");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        note("runs", "end");
    }
    write_output(bytes);
    // The exit status is the only fault here: the full, valid answer has already been written.
    return mode == "exit2_valid" ? 2 : 0;
}
