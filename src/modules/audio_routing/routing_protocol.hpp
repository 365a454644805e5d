#pragma once
// The routing helper protocol shared by the hub and ZelvoAudioRoutingHelper: the request and
// response records, the authenticated envelope that carries each of them, its canonical
// bytes and MAC, and the limits of one exchange.
//
// The MAC covers the payload as this writer serialises the parsed record, not the bytes that
// arrived: member order, white space and unknown members on the wire never enter the check.
// Nothing here logs; reasons for refusing an envelope are values for the caller to act on.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/crypto.hpp"
#include "core/json_table.hpp"

namespace zelvo::audio_routing {

inline constexpr std::string_view protocol_version = "zelvo-audio-routing-helper/1.0";
inline constexpr std::string_view session_key_variable = "ZELVO_AUDIO_ROUTING_SESSION_KEY";
// One envelope as bytes on the pipe; readers take one byte more to see the excess.
inline constexpr std::size_t max_envelope_bytes = 16384;
// Deepest nesting of arrays and objects an envelope may have (the envelope itself is 1).
inline constexpr std::size_t max_envelope_depth = 128;
inline constexpr std::size_t session_key_size = 32;
inline constexpr std::size_t client_nonce_size = 32;

enum class DefaultRole : std::uint8_t { Console = 0, Multimedia = 1, Communications = 2 };
// Its JSON words; also read from the one-member object {"console": null}.
constexpr auto json_enum(json::For<DefaultRole>) {
    return json::enum_names<DefaultRole>({{DefaultRole::Console, "console"},
                                          {DefaultRole::Multimedia, "multimedia"},
                                          {DefaultRole::Communications, "communications"}});
}

struct ProcessIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

struct CapabilityProbe {
    friend bool operator==(const CapabilityProbe&, const CapabilityProbe&) = default;
};
struct SetDefaultOutput {
    std::string endpoint_id;
    std::vector<DefaultRole> roles;
    friend bool operator==(const SetDefaultOutput&, const SetDefaultOutput&) = default;
};
struct GetApplicationOutput {
    ProcessIdentity application;
    friend bool operator==(const GetApplicationOutput&, const GetApplicationOutput&) = default;
};
struct SetApplicationOutput {
    ProcessIdentity application;
    std::optional<std::string> endpoint_id;  // none: follow the system default again
    friend bool operator==(const SetApplicationOutput&, const SetApplicationOutput&) = default;
};
using RoutingOperation = std::variant<CapabilityProbe, SetDefaultOutput, GetApplicationOutput, SetApplicationOutput>;

struct RoutingRequest {
    std::string protocol_version;
    std::string request_id;
    std::string client_nonce;
    RoutingOperation operation;
    friend bool operator==(const RoutingRequest&, const RoutingRequest&) = default;
};

struct PolicyCapability {
    bool available = false;
    bool internal_api = true;
    std::string detail_code;
    friend bool operator==(const PolicyCapability&, const PolicyCapability&) = default;
};
struct PolicyCapabilities {
    PolicyCapability default_output;
    PolicyCapability application_output;
    friend bool operator==(const PolicyCapabilities&, const PolicyCapabilities&) = default;
};

struct CapabilityProbeResult {
    PolicyCapabilities capabilities;
    friend bool operator==(const CapabilityProbeResult&, const CapabilityProbeResult&) = default;
};
struct DefaultOutputChanged {
    std::string endpoint_id;
    std::vector<DefaultRole> roles;
    bool verified = true;
    friend bool operator==(const DefaultOutputChanged&, const DefaultOutputChanged&) = default;
};
struct ApplicationOutputObserved {
    std::optional<std::string> endpoint_id;  // none: the application follows the default
    bool verified = true;
    friend bool operator==(const ApplicationOutputObserved&, const ApplicationOutputObserved&) = default;
};
struct ApplicationOutputChanged {
    std::optional<std::string> endpoint_id;
    bool verified = true;
    friend bool operator==(const ApplicationOutputChanged&, const ApplicationOutputChanged&) = default;
};
using RoutingResult =
    std::variant<CapabilityProbeResult, DefaultOutputChanged, ApplicationOutputObserved, ApplicationOutputChanged>;

struct RoutingError {
    std::string code;
    std::string detail_code;
    bool rollback_failed = false;
    friend bool operator==(const RoutingError&, const RoutingError&) = default;
};

enum class ResponseStatus : std::uint8_t { Ok, Error };

struct RoutingResponse {
    std::string protocol_version;
    std::string request_id;
    std::string client_nonce;
    ResponseStatus status = ResponseStatus::Ok;
    std::optional<RoutingResult> result;
    std::optional<RoutingError> error;
    friend bool operator==(const RoutingResponse&, const RoutingResponse&) = default;
};

template <class Payload>
struct AuthenticatedEnvelope {
    Payload payload;
    std::string mac;  // 64 hexadecimal digits; written in lower case
};
using RequestEnvelope = AuthenticatedEnvelope<RoutingRequest>;
using ResponseEnvelope = AuthenticatedEnvelope<RoutingResponse>;

// Why an envelope does not open. The texts stay inside the program that opens it.
enum class OpenFailure : std::uint8_t { InvalidAuthenticator, InvalidPayload, AuthenticationFailed };
[[nodiscard]] std::string_view reason_text(OpenFailure failure);

// A payload holding text that is not UTF-8 has no canonical bytes, so it cannot be sealed.
struct SealFailure {
    std::string message;
};

// The compact canonical JSON of a payload: the bytes its MAC covers.
[[nodiscard]] std::expected<std::string, SealFailure> canonical_bytes(const RoutingRequest& request);
[[nodiscard]] std::expected<std::string, SealFailure> canonical_bytes(const RoutingResponse& response);

[[nodiscard]] std::expected<RequestEnvelope, SealFailure> seal_request(RoutingRequest request,
                                                                       std::span<const std::uint8_t> key);
[[nodiscard]] std::expected<ResponseEnvelope, SealFailure> seal_response(RoutingResponse response,
                                                                         std::span<const std::uint8_t> key);

// Checks the MAC of a parsed envelope against its payload's canonical bytes, in this order:
// the MAC's form (InvalidAuthenticator, before any digest is computed), the canonical bytes
// (InvalidPayload), then the digest compared in constant time (AuthenticationFailed).
[[nodiscard]] std::expected<void, OpenFailure> open_request_envelope(const RequestEnvelope& envelope,
                                                                     std::span<const std::uint8_t> key);
[[nodiscard]] std::expected<void, OpenFailure> open_response_envelope(const ResponseEnvelope& envelope,
                                                                      std::span<const std::uint8_t> key);

// The envelope as sent on the pipe: compact, `payload` then `mac`, no trailing newline.
[[nodiscard]] std::expected<std::string, SealFailure> write_envelope(const RequestEnvelope& envelope);
[[nodiscard]] std::expected<std::string, SealFailure> write_envelope(const ResponseEnvelope& envelope);

// Reads one envelope from the bytes of a pipe: JSON white space around it and nothing else,
// nesting at most max_envelope_depth, unknown members skipped, a repeated member refused, a
// missing member refused unless it may be null, `kind` anywhere in a tagged object, plain
// records also as positional arrays. Bytes beyond max_envelope_bytes are refused here too.
// The failure is the reader's message, for the reader's own diagnostics only.
[[nodiscard]] std::expected<RequestEnvelope, std::string> read_request_envelope(std::string_view bytes);
[[nodiscard]] std::expected<ResponseEnvelope, std::string> read_response_envelope(std::string_view bytes);

// True when `text` is exactly 2 * byte_count hexadecimal digits of either case.
[[nodiscard]] bool is_hex_of_length(std::string_view text, std::size_t byte_count);
// The 32 key bytes of 64 hexadecimal digits of either case; nothing for any other text.
[[nodiscard]] std::optional<crypto::SecretBytes> decode_session_key(std::string_view text);

}  // namespace zelvo::audio_routing
