/*
 * Keeps live pairing sessions in one locked map and takes a device from a typed code to a token it
 * can act with. Opening a session stores its certificate, code and id together; pairing spends the
 * code and files the device under the hash of a new token; authorising finds the session from that
 * hash and renews its activity time. Closing drops a session's devices at once, but its entry
 * stays until the next sweep, run by close_idle and early in open_session. Failures come back as
 * error values that yield a user message or a diagnostic text.
 */
#include "apps/shared/transport/session_hub.hpp"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <ostream>
#include <utility>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "hub/module.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::transport {
namespace {

// Sizes count random bytes, and each byte becomes two hexadecimal digits: 16 bytes give a 32-digit
// session id, and 32 bytes give a 64-digit token.
constexpr std::size_t session_id_bytes = 16;
constexpr std::size_t token_bytes = 32;
// Four times the eight symbols a code needs, so one draw nearly always suffices: a second is
// needed only when 25 or more of the 32 bytes are rejected.
constexpr std::size_t code_draw_bytes = 32;
// The largest multiple of 25 that fits a byte is 250: bytes up to 249 map evenly onto the alphabet.
constexpr std::uint8_t highest_unbiased_byte = 249;

// A failed generator is described in the handle store's words, whichever service hit it.
std::string no_randomness_text() { return apps::HandleError{.code = apps::HandleError::Code::NoRandomness}.text(); }

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a code is added. The "?" is reached only by a value outside the enumeration.
std::string_view code_name(PairingError::Code value) {
    switch (value) {
        case PairingError::Code::CodeMismatch: return "CodeMismatch";
        case PairingError::Code::CodeExpired: return "CodeExpired";
        case PairingError::Code::CodeUsed: return "CodeUsed";
        case PairingError::Code::CodeTooManyAttempts: return "CodeTooManyAttempts";
        case PairingError::Code::CodeRandomnessFailed: return "CodeRandomnessFailed";
    }
    return "?";
}

std::string_view code_name(SessionError::Code value) {
    switch (value) {
        case SessionError::Code::SessionNotOpen: return "SessionNotOpen";
        case SessionError::Code::SessionClosed: return "SessionClosed";
        case SessionError::Code::UnknownToken: return "UnknownToken";
        case SessionError::Code::RequestNotAuthorised: return "RequestNotAuthorised";
        case SessionError::Code::DeviceNotAuthorised: return "DeviceNotAuthorised";
        case SessionError::Code::TooManySessions: return "TooManySessions";
        case SessionError::Code::TooManyDevices: return "TooManyDevices";
        case SessionError::Code::ClosedForInactivity: return "ClosedForInactivity";
        case SessionError::Code::Pairing: return "Pairing";
        case SessionError::Code::CertificateFailed: return "CertificateFailed";
        case SessionError::Code::CredentialsFailed: return "CredentialsFailed";
        case SessionError::Code::HubUnavailable: return "HubUnavailable";
    }
    return "?";
}

// Fits only codes that carry no data, since the other fields keep their defaults: TooManySessions
// built this way would report a count of 0.
SessionError error(SessionError::Code code) { return SessionError{.code = code}; }

SessionError unavailable() { return error(SessionError::Code::HubUnavailable); }

SessionError credentials_failed() {
    return SessionError{.code = SessionError::Code::CredentialsFailed, .detail = no_randomness_text()};
}

// Callers read the clock before they wait for the lock, so another thread may already have stored
// a later time. With since 1005 and now 1000 the answer is 0; a plain unsigned subtraction would
// wrap to a huge number and make a fresh session look idle.
std::uint64_t elapsed_ms(std::uint64_t since, std::uint64_t now) { return now >= since ? now - since : 0; }

// The typed code as it is compared: ASCII letters and digits only, letters in upper case, so
// "k7m-q 9ta" and "K7MQ9TA" read the same.
std::string normalise_typed_code(std::string_view typed) {
    // Anything else, including each byte of a non-ASCII character, is dropped rather than
    // rejected. Misread symbols are not corrected: a typed O stays O, which no generated code
    // contains, so it ends as a mismatch.
    std::string normalised;
    for (const char c : typed) {
        if (c >= 'a' && c <= 'z') {
            normalised.push_back(static_cast<char>(c - 'a' + 'A'));
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            normalised.push_back(c);
        }
    }
    return normalised;
}

// The key a device is kept under.
crypto::Sha256Digest token_key(std::string_view token) { return crypto::sha256(bytes_of(token)); }

// The plain token has to come from the caller, because the session holds only its hash. Taking it
// by value lets pair_device move its token out without a copy.
PairedDevice paired_device(std::string token, const HubSession& session, const KnownDevice& device) {
    return PairedDevice{.token = std::move(token), .session_id = session.id, .name = device.name, .kind = device.kind};
}

// Token lookups go through the devices map, so clearing it makes the session's tokens unknown at
// once. The entry must not be erased here: close_idle_sessions calls this inside a range-for over
// the same map, and erasing would invalidate the loop's iterator.
void close_session(HubSession& session) {
    session.closed = true;
    session.devices.clear();
}

std::string pairing_link(std::string_view host, std::string_view session_id, std::string_view code,
                         std::string_view fingerprint) {
    return fmt::format("zelvo1://{}?s={}&c={}&f={}", host, session_id, code, fingerprint);
}

}  // namespace

std::string_view to_string(SessionKind value) {
    switch (value) {
        case SessionKind::Transfer: return "transfer";
        case SessionKind::Present: return "present";
        case SessionKind::Meet: return "meet";
    }
    return "?";
}

Message scope_note(SessionKind value) {
    switch (value) {
        case SessionKind::Transfer: return Message::key("backend.text.sharedTransport.esteDispositivoVaiPoder");
        case SessionKind::Present: return Message::key("backend.text.sharedTransport.esteDispositivoVaiPoder2");
        case SessionKind::Meet: return Message::key("backend.text.sharedTransport.esteDispositivoVaiPoder3");
    }
    return Message::key("backend.text.sharedTransport.esteDispositivoVaiPoder");
}

// The third wrong code leaves no attempts and gets a text of its own instead of a count of 0. The
// generator's detail is left out here and appears only in describe().
Message PairingError::message() const {
    switch (code) {
        case Code::CodeMismatch:
            if (attempts_left == 0) return Message::key("backend.shared.pairing.codeDoesNotMatchNoAttempts");
            return Message::key("backend.shared.pairing.codeDoesNotMatch",
                                {{"attemptsLeft", std::to_string(attempts_left)}});
        case Code::CodeExpired: return Message::key("backend.shared.pairing.thisCodeHasExpired");
        case Code::CodeUsed: return Message::key("backend.shared.pairing.codeAlreadyUsed");
        case Code::CodeTooManyAttempts: return Message::key("backend.shared.pairing.tooManyAttemptsWith");
        case Code::CodeRandomnessFailed: return Message::key("backend.shared.pairing.windowsCouldNotGenerate");
    }
    return Message::key("backend.shared.pairing.windowsCouldNotGenerate");
}

// Diagnostic form, with the data a code carries: a first wrong try reads "CodeMismatch {
// attempts_left: 2 }". The {:?} format quotes and escapes the detail, so control characters in it
// cannot break up a log line.
std::string PairingError::describe() const {
    switch (code) {
        case Code::CodeMismatch: return fmt::format("CodeMismatch {{ attempts_left: {} }}", attempts_left);
        case Code::CodeRandomnessFailed: return fmt::format("CodeRandomnessFailed({:?})", detail);
        case Code::CodeExpired:
        case Code::CodeUsed:
        case Code::CodeTooManyAttempts: break;
    }
    return std::string(code_name(code));
}

std::ostream& operator<<(std::ostream& out, const PairingError& error) { return out << error.describe(); }

// Some codes share a text on purpose of display, so a caller that must tell SessionNotOpen from
// SessionClosed has to look at the code. Cases that break out of the switch end at the general
// internal-state message.
Message SessionError::message() const {
    switch (code) {
        case Code::SessionNotOpen:
        case Code::SessionClosed: return Message::key("backend.shared.main.thisSessionIsNo");
        case Code::UnknownToken:
        case Code::DeviceNotAuthorised: return Message::key("backend.shared.main.thisDeviceIsNo");
        case Code::RequestNotAuthorised: return Message::key("backend.shared.main.thisRequestIsNot");
        case Code::TooManySessions:
            return Message::key("backend.shared.main.youAlreadyHaveSessions",
                                {{"maximum", std::to_string(max_sessions)}});
        case Code::TooManyDevices:
            return Message::key("backend.shared.main.thisSessionAcceptsMaximum",
                                {{"maximum", std::to_string(max_devices_per_session)}});
        case Code::ClosedForInactivity: return Message::key("backend.shared.main.sessionWasClosedDue");
        case Code::Pairing:
            // Code Pairing must come with its PairingError. Debug builds stop here when it is
            // absent; with assertions disabled the general message is used instead of reading an
            // empty optional.
            assert(pairing.has_value());
            if (pairing) return pairing->message();
            break;
        case Code::CertificateFailed: return Message::key("backend.shared.main.couldNotPrepareCertificate");
        case Code::CredentialsFailed: return Message::key("backend.shared.main.windowsCouldNotGenerate");
        case Code::HubUnavailable: break;
    }
    return Message::key("backend.shared.main.zelvoSInternalState");
}

// Nested errors are written inside the outer name, as in "Pairing(CodeMismatch { attempts_left: 2
// })", and an absent one shows as "?". For the two limits, count is what was found and maximum is
// the constant, as in "TooManySessions { count: 8, maximum: 8 }".
std::string SessionError::describe() const {
    std::string text(code_name(code));
    switch (code) {
        case Code::TooManySessions: return fmt::format("{} {{ count: {}, maximum: {} }}", text, count, max_sessions);
        case Code::TooManyDevices:
            return fmt::format("{} {{ count: {}, maximum: {} }}", text, count, max_devices_per_session);
        case Code::RequestNotAuthorised:
        case Code::CredentialsFailed: return fmt::format("{}({:?})", text, detail);
        case Code::Pairing: return fmt::format("{}({})", text, pairing ? pairing->describe() : "?");
        case Code::CertificateFailed: return fmt::format("{}({})", text, certificate ? certificate->describe() : "?");
        case Code::SessionNotOpen:
        case Code::SessionClosed:
        case Code::UnknownToken:
        case Code::DeviceNotAuthorised:
        case Code::ClosedForInactivity:
        case Code::HubUnavailable: break;
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const SessionError& error) { return out << error.describe(); }

std::expected<PairingCode, PairingError> PairingCode::generate(std::uint64_t now_ms, RandomSource& random) {
    std::string code;
    std::array<std::uint8_t, code_draw_bytes> bytes{};
    while (code.size() < pairing_code_length) {
        // A failure on a later draw also discards the symbols gathered so far, so a partial code
        // is never returned.
        if (!random.fill(bytes))
            return std::unexpected(
                PairingError{.code = PairingError::Code::CodeRandomnessFailed, .detail = no_randomness_text()});
        for (const std::uint8_t byte : bytes) {
            // 256 is 10 times 25 plus 6, so keeping bytes 250 to 255 would give the first six
            // symbols 11 chances against 10 for the rest. With the skip, byte 30 gives index 5,
            // "A", and byte 249 gives index 24, "Y". A change in the alphabet's length needs a new
            // limit.
            if (byte > highest_unbiased_byte) continue;
            code.push_back(pairing_code_alphabet[byte % pairing_code_alphabet.size()]);
            // Without this stop the rest of the draw would be appended too, and the code would
            // come out longer than pairing_code_length.
            if (code.size() == pairing_code_length) break;
        }
    }
    return PairingCode{.code = std::move(code), .created_at_ms = now_ms, .attempts = 0, .used = false};
}

std::expected<void, PairingError> PairingCode::check(std::string_view typed, std::uint64_t now_ms) {
    using Code = PairingError::Code;
    // The three refusals before the comparison leave the attempt count alone. A used code reports
    // CodeUsed even after its lifetime, because this test comes first.
    if (used) return std::unexpected(PairingError{.code = Code::CodeUsed});
    // The limit itself is already too late: a code made at 1,000 works at 120,999 and has expired
    // at 121,000.
    if (elapsed_ms(created_at_ms, now_ms) >= pairing_code_lifetime_ms)
        return std::unexpected(PairingError{.code = Code::CodeExpired});
    if (attempts >= pairing_code_attempts) return std::unexpected(PairingError{.code = Code::CodeTooManyAttempts});
    // Counted before the comparison, so empty text and the right code use up an attempt as well.
    // The first wrong try has 0 before it and leaves 3 - 1 - 0 = 2; the third leaves 0. The test
    // above keeps attempts_before at 2 or less, so the unsigned subtraction cannot wrap.
    const std::uint32_t attempts_before = attempts++;
    // Every byte is compared, so the time taken does not tell how much of a guess was right.
    if (!crypto::constant_time_equal(bytes_of(normalise_typed_code(typed)), bytes_of(code)))
        return std::unexpected(
            PairingError{.code = Code::CodeMismatch, .attempts_left = pairing_code_attempts - 1 - attempts_before});
    used = true;
    return {};
}

std::string device_display_name(std::string_view name) {
    // Invalid UTF-8 is replaced first, so the later steps work on whole characters. Removal comes
    // before the cut, so dropped characters do not count towards the 48, and trimming comes last,
    // so a cut that lands just after a space leaves no trailing space.
    const std::string without_controls = remove_bidi_controls(remove_control_characters(utf8_lossy(name)));
    const auto kept = trim_unicode_whitespace(truncate_to_characters(without_controls, device_name_max_characters));
    return kept.empty() ? std::string(default_device_name) : std::string(kept);
}

// The caller must hold the lock and keep no reference to an entry across the call. Only sessions
// closed here for idleness are counted: with one ended by the user, one idle for 1,800,001 ms and
// one active, it returns 1 and leaves one entry.
std::size_t SessionHub::close_idle_sessions(Sessions& sessions, std::uint64_t now_ms) {
    std::size_t closed_for_inactivity = 0;
    for (auto& [id, session] : sessions) {
        if (!session.closed && elapsed_ms(session.last_activity_ms, now_ms) > session_idle_limit_ms) {
            close_session(session);
            ++closed_for_inactivity;
        }
    }
    // Removes the sessions just marked and also those closed earlier by end_session or
    // authorise_request. It runs as a separate pass because the loop above must not lose the entry
    // it stands on.
    std::erase_if(sessions, [](const auto& entry) { return entry.second.closed; });
    return closed_for_inactivity;
}

std::expected<OpenedSession, SessionError> SessionHub::open_session(SessionKind kind,
                                                                    std::span<const std::string> names) {
    const std::uint64_t now = clock_->now_ms();
    auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(unavailable());
    // The first * unwraps the lock result and the second reaches the map. Sweeping before the
    // limit test keeps closed and idle sessions from taking up one of the eight places.
    close_idle_sessions(**sessions, now);
    if ((*sessions)->size() >= max_sessions)
        return std::unexpected(SessionError{.code = SessionError::Code::TooManySessions, .count = (*sessions)->size()});

    // Made under the lock, so two openings at once never pass the limit together.
    auto certificate = create_transport_certificate(names);
    if (!certificate)
        return std::unexpected(
            SessionError{.code = SessionError::Code::CertificateFailed, .certificate = std::move(certificate).error()});
    // This and the other failure returns come before the insertion, so a failed opening adds no
    // session. The sweep above still stands.
    auto code = PairingCode::generate(now, random_);
    if (!code)
        return std::unexpected(SessionError{.code = SessionError::Code::Pairing, .pairing = std::move(code).error()});
    auto id = random_hex(session_id_bytes, random_);
    if (!id) return std::unexpected(credentials_failed());

    // Filled before the insertion, because the code and the certificate are moved into the stored
    // session below and must not be read afterwards.
    OpenedSession opened{
        .session_id = *id,
        .pairing_link = pairing_link((*certificate)->names().front(), *id, code->code, (*certificate)->fingerprint()),
        .pairing_code = code->code,
        .fingerprint = (*certificate)->fingerprint(),
        .scope_note = render(scope_note(kind)),
        .code_lifetime_ms = pairing_code_lifetime_ms,
        .kind = kind,
    };
    // try_emplace leaves an existing entry untouched instead of overwriting it. The result is kept
    // in a variable so that the insertion still happens when assertions are disabled.
    const bool inserted = (*sessions)
                              ->try_emplace(*id, HubSession{.id = *id,
                                                            .pairing_code = std::move(*code),
                                                            .certificate = std::move(*certificate),
                                                            .devices = {},
                                                            .last_activity_ms = now,
                                                            .closed = false,
                                                            .kind = kind})
                              .second;
    assert(inserted);  // 128 random bits do not repeat
    (void)inserted;
    return opened;
}

std::expected<PairedDevice, SessionError> SessionHub::pair_device(std::string_view session_id,
                                                                  std::string_view typed_code, std::string_view name) {
    const std::uint64_t now = clock_->now_ms();
    // Drawn before the lock and before the code is checked, so a failing generator neither uses up
    // an attempt nor spends the code.
    auto token = random_hex(token_bytes, random_);
    if (!token) return std::unexpected(credentials_failed());
    std::string display_name = device_display_name(name);

    auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(unavailable());
    const auto found = (*sessions)->find(session_id);
    if (found == (*sessions)->end()) return std::unexpected(error(SessionError::Code::SessionNotOpen));
    HubSession& session = found->second;
    // A closed session is still found until the next sweep; after that the same id gives
    // SessionNotOpen. No idle test is needed here: the code's two minutes start at opening and run
    // out long before the thirty idle minutes can.
    if (session.closed) return std::unexpected(error(SessionError::Code::SessionClosed));
    // Tested before the code, so a full session costs the device no attempt.
    if (session.devices.size() >= max_devices_per_session)
        return std::unexpected(
            SessionError{.code = SessionError::Code::TooManyDevices, .count = session.devices.size()});
    // The check works on the stored code through the reference, so a counted attempt or a spent
    // code persists after the return. No refusal follows a match, so a spent code goes with a
    // stored device.
    if (auto checked = session.pairing_code.check(typed_code, now); !checked)
        return std::unexpected(
            SessionError{.code = SessionError::Code::Pairing, .pairing = std::move(checked).error()});

    session.last_activity_ms = now;
    const KnownDevice device{.name = std::move(display_name), .kind = session.kind};
    // The key must be computed before the next statement moves the token out; hashing a moved-from
    // string would file the device under a key its token does not match.
    session.devices.emplace(token_key(*token), device);
    return paired_device(std::move(*token), session, device);
}

std::expected<PairedDevice, SessionError> SessionHub::authorise_request(std::string_view token, SessionKind needed) {
    const std::uint64_t now = clock_->now_ms();
    // Hashed before the lock is taken, which keeps that work out of the time other callers wait.
    const auto key = token_key(token);
    auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(unavailable());
    // Sessions are keyed by id and the request carries only a token, so each one is searched in
    // turn; max_sessions keeps this to eight lookups at most.
    for (auto& [id, session] : **sessions) {
        const auto device = session.devices.find(key);
        if (device == session.devices.end()) continue;
        if (session.closed) return std::unexpected(error(SessionError::Code::SessionClosed));
        // Idleness is tested on the request itself, so an overdue session is refused even if no
        // sweep has run. Exactly 1,800,000 ms still passes. This comes before the kind test, so a
        // request of the wrong kind also closes an idle session.
        if (elapsed_ms(session.last_activity_ms, now) > session_idle_limit_ms) {
            // Clears the map that device points into, so the iterator must not be used after this
            // call. A repeat of the same token then gets UnknownToken, because the digest is gone.
            close_session(session);
            return std::unexpected(error(SessionError::Code::ClosedForInactivity));
        }
        // A token answers only for the kind of session it was paired into: a phone paired to
        // move slides must not reach files or a meeting. A refused request is no activity.
        if (device->second.kind != needed)
            return std::unexpected(
                SessionError{.code = SessionError::Code::RequestNotAuthorised,
                             .detail = fmt::format("a device paired for a {} session asked to act in a {} session",
                                                   to_string(device->second.kind), to_string(needed))});
        session.last_activity_ms = now;
        return paired_device(std::string(token), session, device->second);
    }
    return std::unexpected(error(SessionError::Code::UnknownToken));
}

// Ending a session that is closed but still listed succeeds again; once a sweep has removed it,
// the answer is SessionNotOpen. Requests with its tokens fail from the moment this returns.
std::expected<void, SessionError> SessionHub::end_session(std::string_view session_id) {
    auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(unavailable());
    const auto found = (*sessions)->find(session_id);
    if (found == (*sessions)->end()) return std::unexpected(error(SessionError::Code::SessionNotOpen));
    close_session(found->second);
    return {};
}

// Leaves the activity time unchanged, so revoking a device does not prolong its session. It does
// free one of the session's device places.
std::expected<void, SessionError> SessionHub::revoke_token(std::string_view token) {
    const auto key = token_key(token);
    auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(unavailable());
    for (auto& [id, session] : **sessions) {
        if (const auto device = session.devices.find(key); device != session.devices.end()) {
            session.devices.erase(device);
            return {};
        }
    }
    return std::unexpected(error(SessionError::Code::UnknownToken));
}

std::size_t SessionHub::close_idle() {
    const std::uint64_t now = clock_->now_ms();
    auto sessions = sessions_.lock();
    if (!sessions) return 0;
    return close_idle_sessions(**sessions, now);
}

// Folds closed into SessionNotOpen, unlike pair_device, and does not renew the activity time. The
// shared pointer keeps the certificate alive for its holder after the session is swept away.
std::expected<std::shared_ptr<const TransportCertificate>, SessionError> SessionHub::certificate_of(
    std::string_view session_id) {
    auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(unavailable());
    const auto found = (*sessions)->find(session_id);
    if (found == (*sessions)->end() || found->second.closed)
        return std::unexpected(error(SessionError::Code::SessionNotOpen));
    return found->second.certificate;
}

// Takes the lock even when it is poisoned, and does nothing for an unknown id.
void SessionHub::reopen_code_for_test(std::string_view session_id) {
    auto sessions = sessions_.lock_ignoring_poison();
    if (const auto found = sessions->find(session_id); found != sessions->end()) {
        // The creation time is not reset, so a code older than its lifetime still fails as
        // expired.
        found->second.pairing_code.used = false;
        found->second.pairing_code.attempts = 0;
    }
}

namespace {

// Builds the hub with its default clock and random source and hands it to the start context, whose
// result becomes the result of the module's start.
std::expected<void, std::string> start_transport(const hub::StartContext& start) {
    return start.manage(std::make_shared<SessionHub>());
}

}  // namespace

// constinit demands initialisation at compile time, so the descriptor can be read during other
// static initialisation. A const at namespace scope would normally be local to its source file;
// the extern declaration in the header gives it external linkage.
constinit const hub::ModuleDescriptor transport_descriptor{.name = "transport", .start = start_transport};

}  // namespace zelvo::transport
