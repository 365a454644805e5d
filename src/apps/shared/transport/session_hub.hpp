#pragma once
// The session hub: devices on the local network work with the hub only inside a session that
// the user opened on the PC. Opening a session makes a fresh TLS certificate, an 8-symbol
// pairing code and the pairing link the interface shows. A device that types the right code
// within two minutes is paired and receives a random token; its later requests carry the
// token, which authorise_request checks against the kind of session the caller serves. A
// session ends when the user closes it or after 30 minutes without activity, and its devices
// are forgotten. Nothing is stored: sessions, codes and tokens die with the process.
//
// One mutex guards the sessions; each operation takes it once and reads the clock before.
// A failed operation leaves the hub as it was, except that a wrong code uses up an attempt
// and a request that finds its session idle closes it. A poisoned lock is HubUnavailable.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/shared/transport/certificate.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::transport {

inline constexpr std::size_t max_sessions = 8;
inline constexpr std::size_t max_devices_per_session = 16;
inline constexpr std::uint64_t pairing_code_lifetime_ms = 120'000;
inline constexpr std::uint32_t pairing_code_attempts = 3;
// A session closes once more than this has passed since its last activity.
inline constexpr std::uint64_t session_idle_limit_ms = 1'800'000;
inline constexpr std::size_t pairing_code_length = 8;
// No symbol that is easily misread for another (0/O, 1/I/L, 2/Z, 5/S, 8/B).
inline constexpr std::string_view pairing_code_alphabet = "34679ACDEFGHJKMNPQRTUVWXY";
inline constexpr std::size_t device_name_max_characters = 48;
inline constexpr std::string_view default_device_name = "Dispositivo";

// What a paired device may do; a device acts only in sessions of its own kind.
enum class SessionKind : std::uint8_t { Transfer, Present, Meet };
// "transfer", "present", "meet".
[[nodiscard]] std::string_view to_string(SessionKind kind);
// The note that tells the user what a device paired into such a session can do.
[[nodiscard]] Message scope_note(SessionKind kind);

struct PairingError {
    enum class Code { CodeMismatch, CodeExpired, CodeUsed, CodeTooManyAttempts, CodeRandomnessFailed };
    Code code;
    std::uint32_t attempts_left = 0;  // CodeMismatch
    std::string detail{};             // CodeRandomnessFailed: why the generator failed

    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string describe() const;
    friend bool operator==(const PairingError&, const PairingError&) = default;
};
std::ostream& operator<<(std::ostream& out, const PairingError& error);

struct SessionError {
    enum class Code {
        SessionNotOpen,
        SessionClosed,
        UnknownToken,
        RequestNotAuthorised,
        DeviceNotAuthorised,
        TooManySessions,
        TooManyDevices,
        ClosedForInactivity,
        Pairing,
        CertificateFailed,
        CredentialsFailed,
        HubUnavailable,
    };
    Code code;
    std::size_t count = 0;                          // TooManySessions, TooManyDevices: how many there were
    std::string detail{};                           // RequestNotAuthorised, CredentialsFailed
    std::optional<PairingError> pairing{};          // Pairing
    std::optional<CertificateError> certificate{};  // CertificateFailed

    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string describe() const;
    friend bool operator==(const SessionError&, const SessionError&) = default;
};
std::ostream& operator<<(std::ostream& out, const SessionError& error);

// The code a device types to pair: fresh, then used (one pairing), expired (after
// pairing_code_lifetime_ms) or exhausted (after pairing_code_attempts wrong tries).
struct PairingCode {
    std::string code;  // pairing_code_length symbols of pairing_code_alphabet
    std::uint64_t created_at_ms = 0;
    std::uint32_t attempts = 0;
    bool used = false;

    // Symbols drawn without bias (bytes above 249 are skipped). CodeRandomnessFailed when the
    // generator fails.
    [[nodiscard]] static std::expected<PairingCode, PairingError> generate(std::uint64_t now_ms,
                                                                           RandomSource& random = system_random());
    // Checks, in order: used, expired, exhausted; then counts the attempt and compares the
    // typed text, reduced to its ASCII letters and digits in upper case, over every byte.
    // A match marks the code used.
    [[nodiscard]] std::expected<void, PairingError> check(std::string_view typed, std::uint64_t now_ms);
};

// The name a device gave, without control characters and bidi controls, cut to its first 48
// characters and trimmed; default_device_name when nothing is left.
[[nodiscard]] std::string device_display_name(std::string_view name);

struct PairedDevice {
    std::string token;  // 64 lowercase hexadecimal digits; the device's key from now on
    std::string session_id;
    std::string name;
    SessionKind kind = SessionKind::Transfer;
    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

// A paired device as its session keeps it: under the SHA-256 of its token, never the token
// itself. A lookup compares digests, whose order tells nothing of the token, and no token
// stays in the hub once it is handed out.
struct KnownDevice {
    std::string name;
    SessionKind kind = SessionKind::Transfer;
};

struct HubSession {
    std::string id;  // 32 lowercase hexadecimal digits
    PairingCode pairing_code;
    std::shared_ptr<const TransportCertificate> certificate;
    std::map<crypto::Sha256Digest, KnownDevice> devices;  // by the SHA-256 of the token
    std::uint64_t last_activity_ms = 0;                   // opening, pairing or the last authorised request
    bool closed = false;
    SessionKind kind = SessionKind::Transfer;
};

// What opening a session answers, for the interface to show.
struct OpenedSession {
    std::string session_id;
    // "zelvo1://<host>?s=<session id>&c=<code>&f=<fingerprint>", host being the first name of
    // the certificate. Nothing needs escaping: hexadecimal, code symbols and checked names.
    std::string pairing_link;
    std::string pairing_code;
    std::string fingerprint;
    std::string scope_note;
    std::uint64_t code_lifetime_ms = pairing_code_lifetime_ms;
    SessionKind kind = SessionKind::Transfer;
};

class SessionHub {
public:
    // Identifiers, codes and tokens come from `random`, which must outlive the hub.
    explicit SessionHub(std::shared_ptr<const Clock> clock = std::make_shared<MonotonicClock>(),
                        RandomSource& random = system_random())
        : clock_(std::move(clock)), random_(random) {}

    // Closes idle sessions first, then refuses a ninth (TooManySessions). The certificate is
    // made for `names` (CertificateFailed); a failing generator gives Pairing
    // (CodeRandomnessFailed) or CredentialsFailed.
    [[nodiscard]] std::expected<OpenedSession, SessionError> open_session(SessionKind kind,
                                                                          std::span<const std::string> names);
    // CredentialsFailed, SessionNotOpen, SessionClosed, TooManyDevices, Pairing (a wrong code
    // stays counted).
    [[nodiscard]] std::expected<PairedDevice, SessionError> pair_device(std::string_view session_id,
                                                                        std::string_view typed_code,
                                                                        std::string_view name);
    // The device that holds the token, when it may act in a session of kind `needed`; keeps
    // the session alive. UnknownToken; SessionClosed; ClosedForInactivity (after more than
    // session_idle_limit_ms, which closes the session); RequestNotAuthorised when the device
    // was paired for another kind of session (the session stays as it was).
    [[nodiscard]] std::expected<PairedDevice, SessionError> authorise_request(std::string_view token,
                                                                              SessionKind needed);
    // Closes the session and forgets its devices; it stays listed as closed until the next
    // removal of closed sessions. SessionNotOpen when unknown.
    [[nodiscard]] std::expected<void, SessionError> end_session(std::string_view session_id);
    // Forgets one device; its session stays open. UnknownToken.
    [[nodiscard]] std::expected<void, SessionError> revoke_token(std::string_view token);
    // Closes idle sessions and removes closed ones; how many closed for inactivity (0 when
    // the lock is poisoned).
    std::size_t close_idle();
    // For the TLS server of the session. SessionNotOpen when unknown or closed.
    [[nodiscard]] std::expected<std::shared_ptr<const TransportCertificate>, SessionError> certificate_of(
        std::string_view session_id);

    // Test hooks: make the session's code fresh again, so one session can pair many devices;
    // poison the lock as a failed holder would.
    void reopen_code_for_test(std::string_view session_id);
    void poison_for_test() { sessions_.poison_for_test(); }

private:
    using Sessions = std::map<std::string, HubSession, std::less<>>;
    static std::size_t close_idle_sessions(Sessions& sessions, std::uint64_t now_ms);

    std::shared_ptr<const Clock> clock_;
    RandomSource& random_;
    Poisonable<Sessions> sessions_;
};

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor transport_descriptor;

}  // namespace zelvo::transport
