/*
 * Turns the four messages between hub and watchdog into authenticated single lines and back.
 * write_line encodes a payload as compact JSON, seals it with an HMAC-SHA-256 over those bytes and
 * appends a line feed; read_line parses the envelope, encodes the payload again and checks the mac
 * against the result. Both ends must therefore encode equal payloads to equal bytes, and a change
 * to a payload's record changes what is authenticated. Readiness, command and response are also
 * matched against the session's request id and nonce. The hello, which introduces those two, goes
 * through accept_hello instead.
 */
#include "apps/desktop/watchdog_protocol.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/json_forms.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {

using json::field;

// Empty alternatives skip every member beside their tag.
template <class T>
constexpr auto tag_only(std::string_view name) {
    return json::record<T>(name).with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<KeepDisplays>) { return tag_only<KeepDisplays>("KeepDisplays"); }
constexpr auto json_record(json::For<RevertNow>) { return tag_only<RevertNow>("RevertNow"); }
constexpr auto json_record(json::For<ReportKept>) { return tag_only<ReportKept>("ReportKept"); }
constexpr auto json_record(json::For<ReportRestored>) { return tag_only<ReportRestored>("ReportRestored"); }
constexpr auto json_record(json::For<ReportRestoredSingleScreen>) {
    return tag_only<ReportRestoredSingleScreen>("ReportRestoredSingleScreen");
}
// The one report alternative with content beside its tag: the reason travels to the parent as part
// of the response.
constexpr auto json_record(json::For<ReportRestoreFailed>) {
    return json::record("ReportRestoreFailed", field("reason", &ReportRestoreFailed::reason))
        .with(json::UnknownFields::Ignore);
}

namespace {

// The words carry no type names, so their position is what pairs them with the message's
// alternatives. Reordering either side alone would make one verb read as the other.
constexpr std::array<std::string_view, 2> message_verbs{"keep", "revert-now"};
// Shared by json_read and json_write below, so a report is written and read with the same words.
constexpr std::array<std::string_view, 4> report_outcomes{"kept", "restored", "restoredSingleScreen", "restoreFailed"};

}  // namespace

std::expected<WatchdogMessage, json::ReadError> json_read(json::For<WatchdogMessage>, const json::Node& node) {
    return read_tagged<WatchdogMessage>(node, message_verbs, "verb", "WatchdogMessage");
}
json::Value json_write(json::For<WatchdogMessage>, const WatchdogMessage& message) {
    // The same "verb" key as in json_read above; the two must change together or a written command
    // can't be read back.
    return tagged_value(message, message_verbs, "verb");
}
std::expected<WatchdogReport, json::ReadError> json_read(json::For<WatchdogReport>, const json::Node& node) {
    return read_tagged<WatchdogReport>(node, report_outcomes, "outcome", "WatchdogReport");
}
json::Value json_write(json::For<WatchdogReport>, const WatchdogReport& report) {
    return tagged_value(report, report_outcomes, "outcome");
}

// The text names here and in the records below are part of the authenticated bytes. Renaming one
// breaks the exchange with a peer that still uses the old name.
constexpr auto json_record(json::For<WatchdogHello>) {
    return json::record("WatchdogHello", field("version", &WatchdogHello::version),
                        field("deadlineMs", &WatchdogHello::deadline_ms), field("previous", &WatchdogHello::previous));
}
// The pid and the start time travel together because a pid alone may be reused; identify_parent
// compares both. The display state to go back to is nested under "watchdog".
constexpr auto json_record(json::For<ProcessHello>) {
    return json::record("ProcessHello", field("protocolVersion", &ProcessHello::protocol_version),
                        field("requestId", &ProcessHello::request_id),
                        field("clientNonce", &ProcessHello::client_nonce),
                        field("parentPid", &ProcessHello::parent_pid),
                        field("parentCreationTime100ns", &ProcessHello::parent_creation_time_100ns),
                        field("watchdog", &ProcessHello::watchdog));
}
constexpr auto json_record(json::For<ProcessReady>) {
    return json::record("ProcessReady", field("protocolVersion", &ProcessReady::protocol_version),
                        field("requestId", &ProcessReady::request_id),
                        field("clientNonce", &ProcessReady::client_nonce));
}
// The verb sits inside the payload, next to the session's identity, so the mac covers both and a
// verb can't be moved to another session's command.
constexpr auto json_record(json::For<ProcessCommand>) {
    return json::record("ProcessCommand", field("protocolVersion", &ProcessCommand::protocol_version),
                        field("requestId", &ProcessCommand::request_id),
                        field("clientNonce", &ProcessCommand::client_nonce),
                        field("message", &ProcessCommand::message));
}
constexpr auto json_record(json::For<ProcessResponse>) {
    return json::record("ProcessResponse", field("protocolVersion", &ProcessResponse::protocol_version),
                        field("requestId", &ProcessResponse::request_id),
                        field("clientNonce", &ProcessResponse::client_nonce),
                        field("report", &ProcessResponse::report));
}
// Members beside `payload` and `mac` are skipped.
template <class Payload>
constexpr auto json_record(json::For<AuthenticatedEnvelope<Payload>>) {
    using Envelope = AuthenticatedEnvelope<Payload>;
    // The mac is computed over the payload alone, so a skipped member has no influence on whether
    // a line is accepted.
    return json::record("AuthenticatedEnvelope", field("payload", &Envelope::payload), field("mac", &Envelope::mac))
        .with(json::UnknownFields::Ignore);
}

namespace {

// The word every failure of a kind carries, and its longest line without the line feed.
struct LineKind {
    // Put into the failure text by line_failure, so a message names the kind of line that failed.
    std::string_view label;
    // Counted without the line feed: a command of 4095 bytes takes 4096 on the pipe, which is just
    // what the watchdog's command buffer admits.
    std::size_t limit;
};

template <class Payload>
constexpr LineKind line_kind() {
    // The last branch takes whatever type is left, today ProcessResponse. A new payload type needs
    // its own branch, or it would be reported as a "response" and get that limit.
    if constexpr (std::is_same_v<Payload, ProcessHello>) return {"hello", 65535};
    else if constexpr (std::is_same_v<Payload, ProcessReady>) return {"readiness", 65535};
    else if constexpr (std::is_same_v<Payload, ProcessCommand>) return {"command", 4095};
    else return {"response", 65535};
}

template <class Payload>
std::string line_failure(std::string_view what) {
    // For a ProcessCommand and "identity mismatch" this gives "display watchdog command identity
    // mismatch".
    return fmt::format("display watchdog {} {}", line_kind<Payload>().label, what);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    // A view, not a copy: the text must stay alive and unchanged while the span is used.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class Payload>
std::expected<std::string, std::string> encode(const Payload& payload) {
    // seal and verify both go through here, which keeps the bytes under the mac the same on both
    // sides.
    return json::write_compact(json::to_value(payload));
}

// Lines are read strictly, nesting up to 128 levels.
template <class Payload>
std::expected<Payload, std::string> read_line(std::string_view line, WatchdogKey key) {
    // Expects a line as take_line returns it, already without its line feed. The size is checked
    // before parsing, so an overlong line costs no parse.
    if (line.empty() || line.size() > line_kind<Payload>().limit || line.find('\n') != std::string_view::npos)
        return std::unexpected(line_failure<Payload>("is invalid"));
    auto envelope = json::read_text<AuthenticatedEnvelope<Payload>>(line, json::ParseLimits{.max_depth = 128});
    // The parser's own message is dropped; the caller learns only which kind of line was invalid.
    if (!envelope) return std::unexpected(line_failure<Payload>("is invalid"));
    // Has to precede the return, so that no caller sees a field of a payload whose mac did not
    // match. The several reasons verify can give become one text here.
    if (!verify(*envelope, key)) return std::unexpected(line_failure<Payload>("authentication failed"));
    return std::move(envelope->payload);
}

template <class Payload>
std::expected<Payload, std::string> read_session_line(std::string_view line, WatchdogKey key,
                                                      const SessionIdentity& session) {
    // Authentication comes first: a line with a wrong mac fails as such, and its identity is never
    // compared.
    auto payload = read_line<Payload>(line, key);
    if (!payload) return payload;
    // All three must match. The nonce is compared as text, so the same digits in another letter
    // case are a mismatch although is_nonce takes both cases. This refuses a line from another
    // session even if its mac fits the key.
    if (payload->protocol_version != watchdog_protocol_version || payload->request_id != session.request_id ||
        payload->client_nonce != session.client_nonce)
        return std::unexpected(line_failure<Payload>("identity mismatch"));
    return payload;
}

// ASCII only, whatever the process's locale.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_request_id(std::string_view id) {
    // From 1 to 96 characters: "req-7_a" passes, while "req 7" fails on its space. The emptiness
    // test is needed because all_of holds for an empty text.
    return !id.empty() && id.size() <= 96 && std::ranges::all_of(id, [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-';
    });
}

// 64 digits stand for 32 bytes; both letter cases are accepted.
bool is_nonce(std::string_view nonce) { return nonce.size() == 64 && std::ranges::all_of(nonce, is_hex_digit); }

}  // namespace

// These four overloads give callers the exact bytes the mac is computed over, without the envelope
// around them.
std::expected<std::string, std::string> canonical_encoding(const ProcessHello& payload) { return encode(payload); }
std::expected<std::string, std::string> canonical_encoding(const ProcessReady& payload) { return encode(payload); }
std::expected<std::string, std::string> canonical_encoding(const ProcessCommand& payload) { return encode(payload); }
std::expected<std::string, std::string> canonical_encoding(const ProcessResponse& payload) { return encode(payload); }

template <class Payload>
std::expected<AuthenticatedEnvelope<Payload>, std::string> seal(Payload payload, WatchdogKey key) {
    // Encoded while the payload is still whole; it is moved into the envelope only in the return
    // below.
    auto bytes = encode(payload);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    const auto mac = crypto::hmac_sha256(key, bytes_of(*bytes));
    // The 32 bytes of the mac become 64 lower-case digits, the length verify insists on.
    return AuthenticatedEnvelope<Payload>{std::move(payload), hex_lower(mac)};
}

template <class Payload>
std::expected<void, std::string> verify(const AuthenticatedEnvelope<Payload>& envelope, WatchdogKey key) {
    // Two digits for each of the 32 bytes make 64. With the length fixed first, a successful
    // decode can't yield a shorter or longer mac for the comparison.
    if (envelope.mac.size() != 2 * crypto::sha256_size) return std::unexpected("invalid authenticator");
    const auto mac = decode_hex(envelope.mac);
    if (!mac) return std::unexpected("invalid authenticator");
    // The payload is encoded anew rather than taken from the received text, so spacing or member
    // order in the line plays no part. What counts is the values that were read, which are also
    // the ones the caller gets.
    const auto bytes = encode(envelope.payload);
    if (!bytes) return std::unexpected("invalid payload");
    // The comparison is left to the crypto helper, which recomputes the mac from key and bytes.
    if (!crypto::hmac_sha256_verify(key, bytes_of(*bytes), *mac)) return std::unexpected("authentication failed");
    return {};
}

template <class Payload>
std::expected<std::string, std::string> write_line(Payload payload, WatchdogKey key) {
    auto envelope = seal(std::move(payload), key);
    // Every failure of this function passes through line_failure, so it names the kind of line
    // that could not be written.
    if (!envelope) return std::unexpected(line_failure<Payload>("encode failed: " + envelope.error()));
    auto line = json::write_compact(json::to_value(*envelope));
    if (!line) return std::unexpected(line_failure<Payload>("encode failed: " + line.error()));
    // Measured before the line feed is added, the same way read_line measures, so a line that
    // passes here is not refused for its length there.
    if (line->size() > line_kind<Payload>().limit) return std::unexpected(line_failure<Payload>("exceeded its limit"));
    line->push_back('\n');
    return line;
}

// There is no session to compare with yet. The result is authentic but its values are unchecked,
// so accept_hello must follow before they are used.
std::expected<ProcessHello, std::string> read_hello_line(std::string_view line, WatchdogKey key) {
    return read_line<ProcessHello>(line, key);
}

std::expected<ProcessReady, std::string> read_ready_line(std::string_view line, WatchdogKey key,
                                                         const SessionIdentity& session) {
    return read_session_line<ProcessReady>(line, key, session);
}

std::expected<WatchdogMessage, std::string> read_command_line(std::string_view line, WatchdogKey key,
                                                              const SessionIdentity& session) {
    // Once the identity has matched, the wrapper is of no more use and the caller gets just the
    // verb.
    auto command = read_session_line<ProcessCommand>(line, key, session);
    if (!command) return std::unexpected(std::move(command).error());
    return command->message;
}

std::expected<WatchdogReport, std::string> read_response_line(std::string_view line, WatchdogKey key,
                                                              const SessionIdentity& session) {
    auto response = read_session_line<ProcessResponse>(line, key, session);
    if (!response) return std::unexpected(std::move(response).error());
    // Moved out, since the response is a local that ends here.
    return std::move(response->report);
}

// Checks the hello's values without touching the system; whether the parent really is the named
// process is left to identify_parent. The first failing check decides the message.
std::expected<void, std::string> accept_hello(const ProcessHello& hello, DeadlineRule rule) {
    const std::uint64_t deadline = hello.watchdog.deadline_ms;
    // In TestMode the hello's deadline is compared with itself, so the equality test below passes
    // and only the range test limits it. Under Fixed, any value other than watchdog_deadline_ms is
    // refused.
    const std::uint64_t expected_deadline = rule == DeadlineRule::TestMode ? deadline : watchdog_deadline_ms;
    // Two separate numbers: one for the exchange of lines, one for the restoration request nested
    // in the hello.
    if (hello.protocol_version != watchdog_protocol_version || hello.watchdog.version != watchdog_contract_version)
        return std::unexpected("display watchdog protocol version is not supported");
    if (!is_request_id(hello.request_id)) return std::unexpected("display watchdog request identity is invalid");
    if (!is_nonce(hello.client_nonce)) return std::unexpected("display watchdog client nonce is invalid");
    // Zero stands for an absent value in both fields; either one alone makes the parent impossible
    // to identify.
    if (hello.parent_pid == 0 || hello.parent_creation_time_100ns == 0)
        return std::unexpected("display watchdog parent identity is invalid");
    if (deadline != expected_deadline)
        return std::unexpected("display watchdog deadline does not match the parent contract");
    // This is what bounds a test deadline: 0 is refused, 1 is the shortest allowed, and a test can
    // shorten the fixed deadline but not lengthen it.
    if (deadline < 1 || deadline > watchdog_deadline_ms)
        return std::unexpected("display watchdog deadline is outside its fixed bound");
    return {};
}

// Looks at the nested restoration version alone, and unlike accept_hello answers with a translated
// text that includes the number received.
std::expected<void, std::string> check_watchdog_hello_version(const WatchdogHello& hello) {
    if (hello.version == watchdog_contract_version) return {};
    return std::unexpected(i18n::translate_with("backend.desktop.watchdog.restorationProtocolVersionIs",
                                                {{"version", std::to_string(hello.version)}}));
}

// The template bodies stand in this source file, so other sources can link only against the types
// instantiated here. A new payload type needs a line in each of the three groups: seal, verify and
// write_line.
template std::expected<AuthenticatedEnvelope<ProcessHello>, std::string> seal(ProcessHello, WatchdogKey);
template std::expected<AuthenticatedEnvelope<ProcessReady>, std::string> seal(ProcessReady, WatchdogKey);
template std::expected<AuthenticatedEnvelope<ProcessCommand>, std::string> seal(ProcessCommand, WatchdogKey);
template std::expected<AuthenticatedEnvelope<ProcessResponse>, std::string> seal(ProcessResponse, WatchdogKey);
template std::expected<void, std::string> verify(const AuthenticatedEnvelope<ProcessHello>&, WatchdogKey);
template std::expected<void, std::string> verify(const AuthenticatedEnvelope<ProcessReady>&, WatchdogKey);
template std::expected<void, std::string> verify(const AuthenticatedEnvelope<ProcessCommand>&, WatchdogKey);
template std::expected<void, std::string> verify(const AuthenticatedEnvelope<ProcessResponse>&, WatchdogKey);
template std::expected<std::string, std::string> write_line(ProcessHello, WatchdogKey);
template std::expected<std::string, std::string> write_line(ProcessReady, WatchdogKey);
template std::expected<std::string, std::string> write_line(ProcessCommand, WatchdogKey);
template std::expected<std::string, std::string> write_line(ProcessResponse, WatchdogKey);

}  // namespace zelvo::desktop
