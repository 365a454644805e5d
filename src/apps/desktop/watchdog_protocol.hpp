#pragma once
// The display watchdog's wire protocol: the records that travel between the supervisor in
// the hub and the watchdog process, one authenticated line each, and their encoding,
// sealing, verification and checks. Pure encoding over buffers: no threads, files or pipes.
//
// A session: the supervisor writes a hello; the watchdog answers a readiness; the
// supervisor writes at most one command; the watchdog writes one response and exits.
// Every line is {"payload":<record>,"mac":<64 hex digits>}, the MAC an HMAC-SHA256 under
// the session's 32-byte key over the payload's canonical (compact) encoding. Failures are
// fixed English texts ("display watchdog <label> is invalid", ...).
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "apps/desktop/display_values.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::desktop {

inline constexpr std::uint32_t watchdog_protocol_version = 1;
inline constexpr std::uint32_t watchdog_contract_version = 1;
inline constexpr std::uint64_t watchdog_deadline_ms = 15000;
inline constexpr std::size_t watchdog_key_size = 32;
using WatchdogKey = std::span<const std::uint8_t, watchdog_key_size>;

struct WatchdogHello {
    std::uint32_t version = watchdog_contract_version;
    std::uint64_t deadline_ms = watchdog_deadline_ms;
    Topology previous;  // the configuration to restore
};

struct ProcessHello {
    std::uint32_t protocol_version = watchdog_protocol_version;
    std::string request_id;
    std::string client_nonce;
    std::uint32_t parent_pid = 0;
    std::uint64_t parent_creation_time_100ns = 0;
    WatchdogHello watchdog;
};

struct ProcessReady {
    std::uint32_t protocol_version = watchdog_protocol_version;
    std::string request_id;
    std::string client_nonce;
};

struct KeepDisplays {
    friend bool operator==(const KeepDisplays&, const KeepDisplays&) = default;
};
struct RevertNow {
    friend bool operator==(const RevertNow&, const RevertNow&) = default;
};
// Tagged by `verb`: "keep" or "revert-now".
using WatchdogMessage = std::variant<KeepDisplays, RevertNow>;

struct ProcessCommand {
    std::uint32_t protocol_version = watchdog_protocol_version;
    std::string request_id;
    std::string client_nonce;
    WatchdogMessage message;
};

struct ReportKept {
    friend bool operator==(const ReportKept&, const ReportKept&) = default;
};
struct ReportRestored {
    friend bool operator==(const ReportRestored&, const ReportRestored&) = default;
};
struct ReportRestoredSingleScreen {
    friend bool operator==(const ReportRestoredSingleScreen&, const ReportRestoredSingleScreen&) = default;
};
struct ReportRestoreFailed {
    std::string reason;
    friend bool operator==(const ReportRestoreFailed&, const ReportRestoreFailed&) = default;
};
// Tagged by `outcome`: "kept", "restored", "restoredSingleScreen", "restoreFailed".
using WatchdogReport = std::variant<ReportKept, ReportRestored, ReportRestoredSingleScreen, ReportRestoreFailed>;

struct ProcessResponse {
    std::uint32_t protocol_version = watchdog_protocol_version;
    std::string request_id;
    std::string client_nonce;
    WatchdogReport report;
};

template <class Payload>
struct AuthenticatedEnvelope {
    Payload payload;
    std::string mac;  // 64 hexadecimal digits, written lowercase
};

// Payload in the table order, written as the canonical encoding of its record.
[[nodiscard]] std::expected<std::string, std::string> canonical_encoding(const ProcessHello& payload);
[[nodiscard]] std::expected<std::string, std::string> canonical_encoding(const ProcessReady& payload);
[[nodiscard]] std::expected<std::string, std::string> canonical_encoding(const ProcessCommand& payload);
[[nodiscard]] std::expected<std::string, std::string> canonical_encoding(const ProcessResponse& payload);

// The envelope of `payload`, or the encoder's error.
template <class Payload>
[[nodiscard]] std::expected<AuthenticatedEnvelope<Payload>, std::string> seal(Payload payload, WatchdogKey key);
// "invalid authenticator", "invalid payload" or "authentication failed". The MAC is
// checked over the payload as read, encoded again, and compared in constant time.
template <class Payload>
[[nodiscard]] std::expected<void, std::string> verify(const AuthenticatedEnvelope<Payload>& envelope, WatchdogKey key);

// The line's bytes: the envelope's canonical encoding and one line feed.
template <class Payload>
[[nodiscard]] std::expected<std::string, std::string> write_line(Payload payload, WatchdogKey key);

// `line` without its line feed. The hello's content is checked by accept_hello.
[[nodiscard]] std::expected<ProcessHello, std::string> read_hello_line(std::string_view line, WatchdogKey key);

// What the later lines of a session must echo.
struct SessionIdentity {
    std::string request_id;
    std::string client_nonce;
};
[[nodiscard]] std::expected<ProcessReady, std::string> read_ready_line(std::string_view line, WatchdogKey key,
                                                                       const SessionIdentity& session);
[[nodiscard]] std::expected<WatchdogMessage, std::string> read_command_line(std::string_view line, WatchdogKey key,
                                                                            const SessionIdentity& session);
[[nodiscard]] std::expected<WatchdogReport, std::string> read_response_line(std::string_view line, WatchdogKey key,
                                                                            const SessionIdentity& session);

// Whether the hello's deadline is the fixed one or, in the test mode, the hello's own.
enum class DeadlineRule { Fixed, TestMode };
// The watchdog's checks of a hello's values, in order; the first refusal's text.
[[nodiscard]] std::expected<void, std::string> accept_hello(const ProcessHello& hello, DeadlineRule rule);

// A contract version other than 1: the translated refusal.
[[nodiscard]] std::expected<void, std::string> check_watchdog_hello_version(const WatchdogHello& hello);

}  // namespace zelvo::desktop
