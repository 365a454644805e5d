#pragma once
// The routing helper's request cycle: take the session key from the environment, read one
// sealed request from standard input, validate it, carry it out against the audio policy and
// write one sealed answer. A library, so the cycle runs in-process with fakes as well as in
// ZelvoAudioRoutingHelper.
//
// A refused request gets no answer at all (exit 2) and no stream says why; an operation that
// fails gets a sealed answer with status "error" (exit 0). Internal texts never leave here.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modules/audio_routing/routing_protocol.hpp"
#include "platform/audio_failure.hpp"

namespace zelvo::audio_routing {

enum class HelperExit : int {
    Answered = 0,         // an answer was written whole
    Refused = 2,          // refused, or no answer could be written
    KeyNotRemoved = 101,  // the key variable stayed in the environment
};

// What the cycle uses of its process.
class HelperProcess {
public:
    virtual ~HelperProcess() = default;
    // The key variable's value; nothing when it is unset or not valid UTF-8.
    [[nodiscard]] virtual std::optional<std::string> read_key_variable() = 0;
    // Overwrites the value where the environment holds it, then removes the variable; the
    // system's error text when it refuses.
    [[nodiscard]] virtual std::expected<void, std::string> remove_key_variable() = 0;
    // Standard input up to its end or `limit` bytes, whichever comes first; nothing when a
    // read fails.
    [[nodiscard]] virtual std::optional<std::string> read_input(std::size_t limit) = 0;
    // Writes all of `bytes` to standard output and flushes; false when either fails.
    [[nodiscard]] virtual bool write_output(std::string_view bytes) = 0;
    // The one report the helper writes to standard error.
    virtual void report_fatal(std::string_view text) = 0;
};

// The audio policy operations as the cycle calls them; each change is read back and undone
// when it does not hold.
class RoutingPolicy {
public:
    virtual ~RoutingPolicy() = default;
    [[nodiscard]] virtual PolicyCapabilities probe_capabilities() = 0;
    [[nodiscard]] virtual std::expected<void, platform::WindowsAudioFailure> set_default_output(
        std::string_view endpoint_id, std::span<const DefaultRole> roles) = 0;
    // The endpoint the process is routed to; nothing when it follows the default.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, platform::WindowsAudioFailure>
    read_application_output(std::uint32_t process_id) = 0;
    // Routes the process (nothing: back to the default); the route as read back.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, platform::WindowsAudioFailure>
    set_application_output(std::uint32_t process_id, const std::optional<std::string>& endpoint_id) = 0;
};

// True when a running process has this id and exactly this start time.
using IdentityCheck = std::function<bool(const ProcessIdentity&)>;
// The check against the running system (/proc).
[[nodiscard]] bool is_running_process(const ProcessIdentity& identity);

// Why a request may not be carried out, or nothing; checks in a fixed order.
[[nodiscard]] std::optional<std::string_view> validate_request(const RoutingRequest& request);
[[nodiscard]] std::optional<std::string_view> validate_request_endpoint_id(std::string_view endpoint_id);

// The answer for each failure kind of the audio layer, and for a stale target process.
[[nodiscard]] RoutingError routing_error_for(platform::AudioFailureKind kind);
[[nodiscard]] RoutingError stale_identity_error();

[[nodiscard]] std::expected<RoutingResult, RoutingError> execute_operation(const RoutingOperation& operation,
                                                                           RoutingPolicy& policy,
                                                                           const IdentityCheck& identity_matches);

[[nodiscard]] HelperExit run_helper(HelperProcess& process, RoutingPolicy& policy,
                                    const IdentityCheck& identity_matches);

// The process of ZelvoAudioRoutingHelper: its environment and standard streams. SIGPIPE is
// ignored from construction, so a closed standard output is a failed write.
class SystemHelperProcess final : public HelperProcess {
public:
    SystemHelperProcess();
    [[nodiscard]] std::optional<std::string> read_key_variable() override;
    [[nodiscard]] std::expected<void, std::string> remove_key_variable() override;
    [[nodiscard]] std::optional<std::string> read_input(std::size_t limit) override;
    [[nodiscard]] bool write_output(std::string_view bytes) override;
    void report_fatal(std::string_view text) override;
};

}  // namespace zelvo::audio_routing
