#include "modules/audio_routing/routing_protocol.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::audio_routing {

// The tagged objects have hooks of their own (below); the tables reach them by lookup.
std::expected<RoutingOperation, json::ReadError> json_read(json::For<RoutingOperation>, const json::Node& node);
json::Value json_write(json::For<RoutingOperation>, const RoutingOperation& value);
std::expected<RoutingResult, json::ReadError> json_read(json::For<RoutingResult>, const json::Node& node);
json::Value json_write(json::For<RoutingResult>, const RoutingResult& value);

// The JSON forms. Plain records skip unknown members and also read as positional arrays;
// the variants of a tagged object skip unknown members too, `kind` among them.
using json::field;

constexpr auto json_enum(json::For<ResponseStatus>) {
    return json::enum_names<ResponseStatus>({{ResponseStatus::Ok, "ok"}, {ResponseStatus::Error, "error"}});
}

template <class Record>
constexpr auto plain(Record record) {
    return record.with(json::UnknownFields::Ignore).with(json::ArrayForm::Accept);
}
template <class Record>
constexpr auto variant_members(Record record) {
    return record.with(json::UnknownFields::Ignore);
}

constexpr auto json_record(json::For<ProcessIdentity>) {
    return plain(json::record("ProcessIdentity", field("processId", &ProcessIdentity::process_id),
                              field("creationTime100ns", &ProcessIdentity::creation_time_100ns)));
}
constexpr auto json_record(json::For<CapabilityProbe>) {
    return variant_members(json::record<CapabilityProbe>("CapabilityProbe"));
}
constexpr auto json_record(json::For<SetDefaultOutput>) {
    return variant_members(json::record("SetDefaultOutput", field("endpoint_id", &SetDefaultOutput::endpoint_id),
                                        field("roles", &SetDefaultOutput::roles)));
}
constexpr auto json_record(json::For<GetApplicationOutput>) {
    return variant_members(
        json::record("GetApplicationOutput", field("application", &GetApplicationOutput::application)));
}
constexpr auto json_record(json::For<SetApplicationOutput>) {
    return variant_members(json::record("SetApplicationOutput",
                                        field("application", &SetApplicationOutput::application),
                                        field("endpoint_id", &SetApplicationOutput::endpoint_id)));
}
constexpr auto json_record(json::For<PolicyCapability>) {
    return plain(json::record("PolicyCapability", field("available", &PolicyCapability::available),
                              field("internalApi", &PolicyCapability::internal_api),
                              field("detailCode", &PolicyCapability::detail_code)));
}
constexpr auto json_record(json::For<PolicyCapabilities>) {
    return plain(json::record("PolicyCapabilities", field("defaultOutput", &PolicyCapabilities::default_output),
                              field("applicationOutput", &PolicyCapabilities::application_output)));
}
constexpr auto json_record(json::For<CapabilityProbeResult>) {
    return variant_members(
        json::record("CapabilityProbeResult", field("capabilities", &CapabilityProbeResult::capabilities)));
}
constexpr auto json_record(json::For<DefaultOutputChanged>) {
    return variant_members(
        json::record("DefaultOutputChanged", field("endpoint_id", &DefaultOutputChanged::endpoint_id),
                     field("roles", &DefaultOutputChanged::roles), field("verified", &DefaultOutputChanged::verified)));
}
constexpr auto json_record(json::For<ApplicationOutputObserved>) {
    return variant_members(json::record("ApplicationOutputObserved",
                                        field("endpoint_id", &ApplicationOutputObserved::endpoint_id),
                                        field("verified", &ApplicationOutputObserved::verified)));
}
constexpr auto json_record(json::For<ApplicationOutputChanged>) {
    return variant_members(json::record("ApplicationOutputChanged",
                                        field("endpoint_id", &ApplicationOutputChanged::endpoint_id),
                                        field("verified", &ApplicationOutputChanged::verified)));
}
constexpr auto json_record(json::For<RoutingError>) {
    return plain(json::record("RoutingError", field("code", &RoutingError::code),
                              field("detailCode", &RoutingError::detail_code),
                              field("rollbackFailed", &RoutingError::rollback_failed)));
}
constexpr auto json_record(json::For<RoutingRequest>) {
    return plain(json::record("RoutingRequest", field("protocolVersion", &RoutingRequest::protocol_version),
                              field("requestId", &RoutingRequest::request_id),
                              field("clientNonce", &RoutingRequest::client_nonce),
                              field("operation", &RoutingRequest::operation)));
}
constexpr auto json_record(json::For<RoutingResponse>) {
    return plain(json::record("RoutingResponse", field("protocolVersion", &RoutingResponse::protocol_version),
                              field("requestId", &RoutingResponse::request_id),
                              field("clientNonce", &RoutingResponse::client_nonce),
                              field("status", &RoutingResponse::status), field("result", &RoutingResponse::result),
                              field("error", &RoutingResponse::error)));
}
template <class Payload>
constexpr auto json_record(json::For<AuthenticatedEnvelope<Payload>>) {
    using Envelope = AuthenticatedEnvelope<Payload>;
    return plain(
        json::record("AuthenticatedEnvelope", field("payload", &Envelope::payload), field("mac", &Envelope::mac)));
}

namespace {

// Objects tagged by `kind`: the alternatives of the variant, in order, and their `kind`.
template <class Variant>
struct Tags;
template <>
struct Tags<RoutingOperation> {
    static constexpr std::array<std::string_view, 4> names{"capability_probe", "set_default_output",
                                                           "get_application_output", "set_application_output"};
};
template <>
struct Tags<RoutingResult> {
    static constexpr std::array<std::string_view, 4> names{"capability_probe", "default_output_changed",
                                                           "application_output_observed", "application_output_changed"};
};

template <class Variant, std::size_t I = 0>
std::expected<Variant, json::ReadError> read_alternative(const json::Node& node, std::size_t index) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index != I) return read_alternative<Variant, I + 1>(node, index);
        using Alternative = std::variant_alternative_t<I, Variant>;
        auto value = json::read_record(node, json_record(json::For<Alternative>{}));
        if (!value) return std::unexpected(std::move(value).error());
        return Variant(std::in_place_index<I>, std::move(*value));
    } else {
        return std::unexpected(node.invalid_value("a known kind"));
    }
}

template <class Variant>
std::expected<Variant, json::ReadError> read_tagged(const json::Node& node, std::string_view record_name) {
    if (node.kind() != json::Kind::Object) return std::unexpected(node.invalid_type(record_name));
    const auto members = node.members();
    const auto tag = std::ranges::find(members, std::string_view("kind"), &json::Member::key);
    if (tag == members.end()) return std::unexpected(json::detail::missing_field(node, "kind"));
    auto index = json::read_variant(tag->value, Tags<Variant>::names);
    if (!index) return std::unexpected(std::move(index).error());
    return read_alternative<Variant>(node, *index);
}

template <class Variant>
json::Value write_tagged(const Variant& value) {
    json::Value object = json::Value::object();
    object["kind"] = std::string(Tags<Variant>::names[value.index()]);
    std::visit(
        [&](const auto& alternative) {
            json::Value members = json::to_value(alternative);
            for (auto& [key, member] : members.items()) object[key] = std::move(member);
        },
        value);
    return object;
}

}  // namespace

std::expected<RoutingOperation, json::ReadError> json_read(json::For<RoutingOperation>, const json::Node& node) {
    return read_tagged<RoutingOperation>(node, "internally tagged enum RoutingOperation");
}
json::Value json_write(json::For<RoutingOperation>, const RoutingOperation& value) { return write_tagged(value); }
std::expected<RoutingResult, json::ReadError> json_read(json::For<RoutingResult>, const json::Node& node) {
    return read_tagged<RoutingResult>(node, "internally tagged enum RoutingResult");
}
json::Value json_write(json::For<RoutingResult>, const RoutingResult& value) { return write_tagged(value); }

namespace {

template <class Payload>
std::expected<std::string, SealFailure> canonical(const Payload& payload) {
    auto bytes = json::write_compact(json::to_value(payload));
    if (!bytes) return std::unexpected(SealFailure{std::move(bytes).error()});
    return std::move(*bytes);
}

template <class Payload>
std::expected<AuthenticatedEnvelope<Payload>, SealFailure> seal(Payload payload, std::span<const std::uint8_t> key) {
    auto bytes = canonical(payload);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    const auto mac = crypto::hmac_sha256(key, bytes_of(*bytes));
    return AuthenticatedEnvelope<Payload>{std::move(payload), hex_lower(mac)};
}

template <class Payload>
std::expected<void, OpenFailure> open(const AuthenticatedEnvelope<Payload>& envelope,
                                      std::span<const std::uint8_t> key) {
    if (!is_hex_of_length(envelope.mac, crypto::sha256_size)) return std::unexpected(OpenFailure::InvalidAuthenticator);
    const auto claimed = decode_hex(envelope.mac);
    if (!claimed) return std::unexpected(OpenFailure::InvalidAuthenticator);
    const auto bytes = canonical(envelope.payload);
    if (!bytes) return std::unexpected(OpenFailure::InvalidPayload);
    const auto computed = crypto::hmac_sha256(key, bytes_of(*bytes));
    if (!crypto::constant_time_equal(*claimed, computed)) return std::unexpected(OpenFailure::AuthenticationFailed);
    return {};
}

template <class Payload>
std::expected<std::string, SealFailure> write(const AuthenticatedEnvelope<Payload>& envelope) {
    return canonical(envelope);
}

template <class Payload>
std::expected<AuthenticatedEnvelope<Payload>, std::string> read(std::string_view bytes) {
    if (bytes.size() > max_envelope_bytes) return std::unexpected("envelope too large");
    auto envelope = json::read_text<AuthenticatedEnvelope<Payload>>(bytes, {.max_depth = max_envelope_depth});
    if (!envelope) return std::unexpected(envelope.error().text());
    return std::move(*envelope);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string_view reason_text(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::InvalidAuthenticator: return "invalid authenticator";
        case OpenFailure::InvalidPayload: return "invalid payload";
        case OpenFailure::AuthenticationFailed: return "authentication failed";
    }
    return {};
}

std::expected<std::string, SealFailure> canonical_bytes(const RoutingRequest& request) { return canonical(request); }
std::expected<std::string, SealFailure> canonical_bytes(const RoutingResponse& response) { return canonical(response); }

std::expected<RequestEnvelope, SealFailure> seal_request(RoutingRequest request, std::span<const std::uint8_t> key) {
    return seal(std::move(request), key);
}
std::expected<ResponseEnvelope, SealFailure> seal_response(RoutingResponse response,
                                                           std::span<const std::uint8_t> key) {
    return seal(std::move(response), key);
}

std::expected<void, OpenFailure> open_request_envelope(const RequestEnvelope& envelope,
                                                       std::span<const std::uint8_t> key) {
    return open(envelope, key);
}
std::expected<void, OpenFailure> open_response_envelope(const ResponseEnvelope& envelope,
                                                        std::span<const std::uint8_t> key) {
    return open(envelope, key);
}

std::expected<std::string, SealFailure> write_envelope(const RequestEnvelope& envelope) { return write(envelope); }
std::expected<std::string, SealFailure> write_envelope(const ResponseEnvelope& envelope) { return write(envelope); }

std::expected<RequestEnvelope, std::string> read_request_envelope(std::string_view bytes) {
    return read<RoutingRequest>(bytes);
}
std::expected<ResponseEnvelope, std::string> read_response_envelope(std::string_view bytes) {
    return read<RoutingResponse>(bytes);
}

bool is_hex_of_length(std::string_view text, std::size_t byte_count) {
    return text.size() == 2 * byte_count && std::ranges::all_of(text, is_hex_digit);
}

std::optional<crypto::SecretBytes> decode_session_key(std::string_view text) {
    if (!is_hex_of_length(text, session_key_size)) return std::nullopt;
    auto bytes = decode_hex(text);
    if (!bytes) return std::nullopt;
    crypto::SecretBytes key(*bytes);
    std::ranges::fill(*bytes, std::uint8_t{0});
    return key;
}

}  // namespace zelvo::audio_routing
