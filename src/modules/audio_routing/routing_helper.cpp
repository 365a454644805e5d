/*
 * Answers one sealed request per run. The session key is taken out of the environment, an envelope
 * is read from standard input, and its operation is carried out through the routing policy and
 * answered on standard output. run_helper keeps that order, and execute_operation sees a request
 * after accept_request has authenticated and validated it. A refusal before that point ends the
 * run with an exit value and no output, whereas a failed policy call still becomes a sealed error
 * response. SystemHelperProcess supplies the real environment and descriptors behind these steps.
 */
#include "modules/audio_routing/routing_helper.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "core/text.hpp"
#include "platform/process_identity.hpp"

namespace zelvo::audio_routing {
namespace {

constexpr std::size_t max_request_id_bytes = 96;
// Counted in bytes, so an id with multi-byte characters reaches the limit with fewer than 1024 of
// them.
constexpr std::size_t max_endpoint_id_bytes = 1024;

// Plain ASCII ranges do not depend on the locale and, unlike isalnum, are well defined for a
// negative char.
bool is_request_id_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// C0 controls and DEL as single bytes; C1 controls (U+0080..U+009F) as 0xC2 0x80..0x9F.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20, so
        // ordinary UTF-8 text would be refused.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // The second byte decides: C2 85 is a control, while C2 A0, the no-break space, passes. A
        // C2 at the very end has no second byte to look at and passes too.
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

// Here and in the validators below a returned text is the reason for refusal, and an empty result
// means valid. Both numbers are needed because a process id alone can be reused.
std::optional<std::string_view> validate_identity(const ProcessIdentity& identity) {
    if (identity.process_id == 0 || identity.creation_time_100ns == 0) return "invalid process identity";
    return std::nullopt;
}

// std::visit picks the overload by the operation's type, so a new operation does not compile until
// it has a validator here.
std::optional<std::string_view> validate_operation(const CapabilityProbe&) { return std::nullopt; }

std::optional<std::string_view> validate_operation(const SetDefaultOutput& operation) {
    if (auto reason = validate_request_endpoint_id(operation.endpoint_id)) return reason;
    if (operation.roles.empty() || operation.roles.size() > 3) return "invalid role set";
    // Compares each role with those after it, which is at most three comparisons for three roles.
    // In the list A, B, A the first A finds the last one.
    for (auto role = operation.roles.begin(); role != operation.roles.end(); ++role) {
        if (std::find(std::next(role), operation.roles.end(), *role) != operation.roles.end()) return "duplicate role";
    }
    return std::nullopt;
}

std::optional<std::string_view> validate_operation(const GetApplicationOutput& operation) {
    return validate_identity(operation.application);
}

std::optional<std::string_view> validate_operation(const SetApplicationOutput& operation) {
    if (auto reason = validate_identity(operation.application)) return reason;
    // An absent endpoint id is valid and reaches the policy as such; one that is present but empty
    // is refused.
    if (operation.endpoint_id) return validate_request_endpoint_id(*operation.endpoint_id);
    return std::nullopt;
}

// The visitor that turns an operation into its policy call. It holds references and is built for a
// single visit, so it must not be kept.
struct Operations {
    RoutingPolicy& policy;
    const IdentityCheck& identity_matches;

    std::expected<RoutingResult, RoutingError> operator()(const CapabilityProbe&) const {
        return CapabilityProbeResult{policy.probe_capabilities()};
    }

    std::expected<RoutingResult, RoutingError> operator()(const SetDefaultOutput& operation) const {
        auto changed = policy.set_default_output(operation.endpoint_id, operation.roles);
        // The kind of the failure is all that crosses over to the client; other details of the
        // failed call stay behind.
        if (!changed) return std::unexpected(routing_error_for(changed.error().kind));
        return DefaultOutputChanged{operation.endpoint_id, operation.roles, true};
    }

    // The target is checked before the policy call and again after it; a target that went
    // stale after a confirmed change keeps the change (it is not undone) but is answered stale.
    template <class Result, class Call>
    std::expected<RoutingResult, RoutingError> on_target(const ProcessIdentity& target, Call call) const {
        if (!identity_matches(target)) return std::unexpected(stale_identity_error());
        auto route = call();
        if (!route) return std::unexpected(routing_error_for(route.error().kind));
        // The process may have ended during the call and its id gone to another one. For a read
        // this discards the route, since it may describe the newcomer.
        if (!identity_matches(target)) return std::unexpected(stale_identity_error());
        return Result{std::move(*route), true};
    }

    std::expected<RoutingResult, RoutingError> operator()(const GetApplicationOutput& operation) const {
        return on_target<ApplicationOutputObserved>(
            operation.application, [&] { return policy.read_application_output(operation.application.process_id); });
    }

    std::expected<RoutingResult, RoutingError> operator()(const SetApplicationOutput& operation) const {
        return on_target<ApplicationOutputChanged>(operation.application, [&] {
            return policy.set_application_output(operation.application.process_id, operation.endpoint_id);
        });
    }
};

// Echoes the request id and the nonce, which tie the answer to its request. Exactly one of result
// and error is filled, in step with the status.
RoutingResponse response_to(const RoutingRequest& request, std::expected<RoutingResult, RoutingError> outcome) {
    RoutingResponse response{std::string(protocol_version),
                             request.request_id,
                             request.client_nonce,
                             ResponseStatus::Ok,
                             std::nullopt,
                             std::nullopt};
    if (outcome) {
        response.result = std::move(*outcome);
    } else {
        response.status = ResponseStatus::Error;
        response.error = std::move(outcome).error();
    }
    return response;
}

// The request as the client sent it, authenticated and valid; nothing for a refusal.
std::optional<RoutingRequest> accept_request(HelperProcess& process, const crypto::SecretBytes& key) {
    // Asks for one byte beyond the limit so that too long an input shows: an envelope of exactly
    // max_envelope_bytes passes, and one byte more is refused instead of being cut short.
    const auto input = process.read_input(max_envelope_bytes + 1);
    if (!input || input->size() > max_envelope_bytes) return std::nullopt;
    auto envelope = read_request_envelope(*input);
    if (!envelope) return std::nullopt;
    // The envelope is opened with the key before its payload is judged, so the validators work on
    // authenticated content.
    if (!open_request_envelope(*envelope, key.bytes())) return std::nullopt;
    // A returned reason means refusal; its text is dropped here, and the client gets no response.
    if (validate_request(envelope->payload)) return std::nullopt;
    return std::move(envelope->payload);
}

}  // namespace

std::optional<std::string_view> validate_request_endpoint_id(std::string_view endpoint_id) {
    if (endpoint_id.empty() || endpoint_id.size() > max_endpoint_id_bytes || has_control_character(endpoint_id))
        return "invalid endpoint id";
    return std::nullopt;
}

// The first failing check names the reason. The operation comes last, once the frame around it has
// passed.
std::optional<std::string_view> validate_request(const RoutingRequest& request) {
    if (request.protocol_version != protocol_version) return "protocol version mismatch";
    if (request.request_id.empty() || request.request_id.size() > max_request_id_bytes ||
        !std::ranges::all_of(request.request_id, is_request_id_byte))
        return "invalid request id";
    if (!is_hex_of_length(request.client_nonce, client_nonce_size)) return "invalid client nonce";
    return std::visit([](const auto& operation) { return validate_operation(operation); }, request.operation);
}

// Gives each failure kind a fixed code and message. The last field is true for RestoreFailed
// alone, the case where the previous route could not be put back.
RoutingError routing_error_for(platform::AudioFailureKind kind) {
    using enum platform::AudioFailureKind;
    switch (kind) {
        case NotWindows: return {"unsupported_platform", "windows_audio_policy_requires_windows", false};
        case WindowsCallFailed: return {"windows_error", "windows_audio_policy_error", false};
        case EndpointNotFound: return {"endpoint_not_found", "selected_endpoint_is_no_longer_available", false};
        case SessionNotFound: return {"session_not_found", "selected_audio_session_is_no_longer_available", false};
        case VolumeOutOfRange: return {"invalid_request", "invalid_audio_volume", false};
        case SettingsPageFailed: return {"unsupported_operation", "settings_launch_is_not_a_helper_operation", false};
        case NoDefaultRole: return {"invalid_request", "at_least_one_default_role_is_required", false};
        case EndpointFlowMismatch: return {"endpoint_flow_mismatch", "selected_endpoint_is_not_an_output", false};
        case ProcessIdZero: return {"invalid_request", "application_process_identity_is_invalid", false};
        case PolicyUnavailable: return {"policy_unavailable", "windows_audio_policy_is_unavailable", false};
        case ChangeNotConfirmed: return {"verification_failed", "windows_did_not_confirm_the_requested_route", false};
        case RestoreFailed: return {"rollback_failed", "windows_did_not_restore_the_previous_route", true};
    }
    // Reached for a value outside the enumerators. With no default label in the switch, a compiler
    // can warn when a new kind lacks its case.
    return {"windows_error", "windows_audio_policy_error", false};
}

RoutingError stale_identity_error() {
    return {"stale_application_identity", "application_identity_changed_before_policy_operation", false};
}

// The creation time tells a process from a later one with the same id. If id 42 now belongs to a
// process created at another time, or to none, the answer is false.
bool is_running_process(const ProcessIdentity& identity) {
    const auto running = platform::process_identity_of(identity.process_id);
    return running && running->creation_time_100ns == identity.creation_time_100ns;
}

std::expected<RoutingResult, RoutingError> execute_operation(const RoutingOperation& operation, RoutingPolicy& policy,
                                                             const IdentityCheck& identity_matches) {
    return std::visit(Operations{policy, identity_matches}, operation);
}

HelperExit run_helper(HelperProcess& process, RoutingPolicy& policy, const IdentityCheck& identity_matches) {
    auto key_text = process.read_key_variable();
    if (!key_text) return HelperExit::Refused;
    // Removed before its value is looked at, so no path leaves it behind.
    if (auto removed = process.remove_key_variable(); !removed) {
        process.report_fatal(std::string(session_key_variable) +
                             " could not be removed from the environment: " + removed.error());
        return HelperExit::KeyNotRemoved;
    }
    const auto key = decode_session_key(*key_text);
    // Wiped before the decoding result is tested, so the text is cleared for a malformed key as
    // well. explicit_bzero is used because a plain memset on memory not read again may be
    // optimised away.
    explicit_bzero(key_text->data(), key_text->size());
    if (!key) return HelperExit::Refused;

    const auto request = accept_request(process, *key);
    if (!request) return HelperExit::Refused;
    // The operation runs here, before sealing and writing. A Refused exit after this line
    // therefore does not show that nothing was changed.
    auto sealed = seal_response(response_to(*request, execute_operation(request->operation, policy, identity_matches)),
                                key->bytes());
    if (!sealed) return HelperExit::Refused;
    const auto bytes = write_envelope(*sealed);
    if (!bytes || !process.write_output(*bytes)) return HelperExit::Refused;
    return HelperExit::Answered;
}

// With SIGPIPE ignored, writing to a client that has closed its end fails with EPIPE and
// write_output returns false, instead of the signal ending the process. The setting is
// process-wide.
SystemHelperProcess::SystemHelperProcess() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::string> SystemHelperProcess::read_key_variable() {
    const char* value = std::getenv(std::string(session_key_variable).c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    // A copy, because remove_key_variable overwrites the environment's own bytes; run_helper wipes
    // this one after decoding.
    return std::string(value);
}

std::expected<void, std::string> SystemHelperProcess::remove_key_variable() {
    const std::string name(session_key_variable);
    // unsetenv only drops the pointer: the text would stay readable in /proc/<pid>/environ.
    if (char* value = std::getenv(name.c_str())) explicit_bzero(value, std::strlen(value));
    // Has to follow the wipe: once the name is unset, getenv no longer finds the text to
    // overwrite.
    if (::unsetenv(name.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

std::optional<std::string> SystemHelperProcess::read_input(std::size_t limit) {
    std::string input;
    std::array<char, 4096> chunk{};
    while (input.size() < limit) {
        // The smaller of the two sizes keeps the input within the limit: with a limit of 5000 and
        // 4096 bytes already read, the next call asks for 904.
        const ssize_t count = ::read(STDIN_FILENO, chunk.data(), std::min(chunk.size(), limit - input.size()));
        // End of input returns what has arrived so far, which may be nothing at all.
        if (count == 0) return input;
        if (count > 0) {
            input.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            // An interrupted read is tried again; another error discards the partial input, so a
            // cut-off envelope is not taken for a whole one.
            return std::nullopt;
        }
    }
    return input;
}

// A pipe may take part of the bytes: if 4 of 10 are written, the loop goes on with the remaining
// 6. Empty output succeeds without a write.
bool SystemHelperProcess::write_output(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;  // unbuffered descriptor: nothing is left to flush
}

// The line is put together first and sent with one call. A failed write is ignored, and the
// caller's exit value still reports the failure.
void SystemHelperProcess::report_fatal(std::string_view text) {
    const std::string line = "ZelvoAudioRoutingHelper: " + std::string(text) + "\n";
    (void)::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace zelvo::audio_routing
