#include "modules/camera/frame_protocol.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/result.hpp"

namespace zelvo::camera {
namespace {

using namespace protocol_error;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }

std::size_t read_u32_be(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return (std::size_t{bytes[offset]} << 24) | (std::size_t{bytes[offset + 1]} << 16) |
           (std::size_t{bytes[offset + 2]} << 8) | std::size_t{bytes[offset + 3]};
}

void append_u32_be(std::vector<std::uint8_t>& out, std::size_t value) {
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <class Json>
std::expected<std::string, ControlProtocolError> canonical(const Json& value) {
    std::string out;
    TRY_VOID(write_canonical_json(value, out));
    return out;
}

// The marker check and the prefix of a frame kind: its bytes are there, or what is missing.
std::expected<void, ControlProtocolError> check_prefix(std::span<const std::uint8_t> input, std::uint8_t marker,
                                                       std::size_t prefix) {
    if (input.empty()) return std::unexpected(IncompleteFrame{1, 0});
    if (input[0] != marker) return std::unexpected(UnexpectedFrameType{marker, input[0]});
    if (input.size() < prefix) return std::unexpected(IncompleteFrame{prefix, input.size()});
    return {};
}

// Reads the frame's JSON, which must be an object written canonically.
std::expected<JsonObject, ControlProtocolError> read_canonical_object(std::span<const std::uint8_t> bytes) {
    const std::string_view text = text_of(bytes);
    JsonValue value = TRY(read_frame_json(text));
    auto* object = value.get<JsonObject>();
    if (object == nullptr) return std::unexpected(JsonRootMustBeObject{});
    const std::string written = TRY(canonical(value));
    if (written != text) return std::unexpected(NonCanonicalJson{});
    return std::move(*object);
}

// Takes the mac member out of the object and decodes its 64 lowercase hexadecimal digits.
std::expected<FrameMac, ControlProtocolError> take_mac(JsonObject& object) {
    const auto found = object.find("mac");
    if (found == object.end()) return std::unexpected(MissingField{"mac"});
    const auto* text = found->second.get<std::string>();
    if (text == nullptr) return std::unexpected(InvalidField{"mac"});
    if (text->size() != frame_mac_bytes * 2 || !std::ranges::all_of(*text, is_lower_hex))
        return std::unexpected(InvalidMacEncoding{});
    const auto bytes = decode_hex(*text);
    FrameMac mac{};
    std::ranges::copy(*bytes, mac.begin());
    object.erase(found);
    return mac;
}

// Compares every byte, wherever the first difference lies.
std::expected<void, ControlProtocolError> check_mac(const FrameMac& received, std::span<const std::uint8_t> key,
                                                    std::span<const std::span<const std::uint8_t>> parts) {
    const FrameMac expected = compute_frame_mac(key, parts);
    if (!crypto::constant_time_equal(received, expected)) return std::unexpected(MacMismatch{});
    return {};
}

// Every required member present (the first absent one reported), then none other (the first
// in key order reported).
template <std::size_t N>
std::expected<void, ControlProtocolError> check_members(const JsonObject& object,
                                                        const std::array<std::string_view, N>& required) {
    for (const auto key : required) {
        if (!object.contains(key)) return std::unexpected(MissingField{std::string(key)});
    }
    for (const auto& [key, value] : object) {
        if (std::ranges::find(required, key) == required.end()) return std::unexpected(UnexpectedField{key});
    }
    return {};
}

const std::string* string_member(const JsonObject& object, std::string_view key) {
    return object.find(key)->second.get<std::string>();
}

std::expected<std::uint64_t, ControlProtocolError> unsigned_member(const JsonObject& object, std::string_view key,
                                                                   std::uint64_t max) {
    const auto value = object.find(key)->second.as_unsigned(max);
    if (!value) return std::unexpected(InvalidField{std::string(key)});
    return *value;
}

std::expected<void, ControlProtocolError> check_exact_text(const JsonObject& object, std::string_view key,
                                                           std::string_view expected) {
    const auto* text = string_member(object, key);
    if (text == nullptr || *text != expected) return std::unexpected(InvalidField{std::string(key)});
    return {};
}

constexpr std::array<std::string_view, 4> control_members{"name", "payload", "protocol", "requestId"};
constexpr std::array<std::string_view, 10> preview_members{"encoding",      "event",    "generation", "height",
                                                           "payloadLength", "protocol", "sequence",   "timestampNs",
                                                           "variant",       "width"};

}  // namespace

std::expected<void, ControlProtocolError> validate_request_id(std::string_view request_id) {
    const auto allowed = [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == ':' || c == '_';
    };
    if (request_id.empty() || request_id.size() > 64 ||
        !(is_ascii_letter(request_id[0]) || is_ascii_digit(request_id[0])) || !std::ranges::all_of(request_id, allowed))
        return std::unexpected(InvalidRequestId{});
    return {};
}

std::expected<void, ControlProtocolError> validate_message_name(std::string_view name) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto allowed = [&](char c) { return lower(c) || is_ascii_digit(c) || c == '_'; };
    if (name.empty() || name.size() > 48 || !lower(name[0]) || !std::ranges::all_of(name, allowed))
        return std::unexpected(InvalidMessageName{});
    return {};
}

std::expected<ControlMessage, ControlProtocolError> ControlMessage::make(std::string request_id, std::string name,
                                                                         JsonObject payload) {
    TRY_VOID(validate_request_id(request_id));
    TRY_VOID(validate_message_name(name));
    return ControlMessage(std::move(request_id), std::move(name), std::move(payload));
}

FrameMac compute_frame_mac(std::span<const std::uint8_t> key, std::span<const std::span<const std::uint8_t>> parts) {
    return crypto::hmac_sha256_parts(key, parts);
}

std::expected<std::vector<std::uint8_t>, ControlProtocolError> encode_control_frame(const ControlMessage& message,
                                                                                    std::span<const std::uint8_t> key) {
    TRY_VOID(validate_request_id(message.request_id()));
    JsonObject object{{"name", message.name()},
                      {"payload", message.payload()},
                      {"protocol", control_protocol},
                      {"requestId", message.request_id()}};
    const std::string unsigned_json = TRY(canonical(object));
    const std::array<std::span<const std::uint8_t>, 2> parts{control_label, bytes_of(unsigned_json)};
    object.emplace("mac", hex_lower(compute_frame_mac(key, parts)));
    const std::string json = TRY(canonical(object));
    if (json.size() > max_control_json_bytes) return std::unexpected(ControlJsonTooLarge{json.size()});

    std::vector<std::uint8_t> frame;
    frame.reserve(control_prefix_bytes + json.size());
    frame.push_back(control_marker);
    append_u32_be(frame, json.size());
    frame.insert(frame.end(), json.begin(), json.end());
    return frame;
}

std::expected<ControlFrame, ControlProtocolError> decode_control_frame(std::span<const std::uint8_t> input,
                                                                       std::span<const std::uint8_t> key) {
    TRY_VOID(check_prefix(input, control_marker, control_prefix_bytes));
    const std::size_t length = read_u32_be(input, 1);
    if (length > max_control_json_bytes) return std::unexpected(ControlJsonTooLarge{length});
    const std::size_t consumed = control_prefix_bytes + length;
    if (input.size() < consumed) return std::unexpected(IncompleteFrame{consumed, input.size()});

    JsonObject object = TRY(read_canonical_object(input.subspan(control_prefix_bytes, length)));
    const FrameMac mac = TRY(take_mac(object));
    const std::string unsigned_json = TRY(canonical(object));
    const std::array<std::span<const std::uint8_t>, 2> parts{control_label, bytes_of(unsigned_json)};
    TRY_VOID(check_mac(mac, key, parts));

    TRY_VOID(check_members(object, control_members));
    const auto* protocol = string_member(object, "protocol");
    if (protocol == nullptr) return std::unexpected(InvalidField{"protocol"});
    if (*protocol != control_protocol)
        return std::unexpected(IncompatibleControlProtocol{std::string(control_protocol), *protocol});
    auto* request_id = object.find("requestId")->second.get<std::string>();
    if (request_id == nullptr) return std::unexpected(InvalidField{"requestId"});
    TRY_VOID(validate_request_id(*request_id));
    auto* name = object.find("name")->second.get<std::string>();
    if (name == nullptr) return std::unexpected(InvalidField{"name"});
    TRY_VOID(validate_message_name(*name));
    auto* payload = object.find("payload")->second.get<JsonObject>();
    if (payload == nullptr) return std::unexpected(InvalidField{"payload"});
    return ControlFrame{std::move(*request_id), std::move(*name), std::move(*payload), consumed};
}

std::expected<PreviewFrame, ControlProtocolError> decode_preview_frame(std::span<const std::uint8_t> input,
                                                                       std::span<const std::uint8_t> key) {
    TRY_VOID(check_prefix(input, preview_marker, preview_prefix_bytes));
    const std::size_t header_length = read_u32_be(input, 1);
    if (header_length > max_preview_header_bytes) return std::unexpected(PreviewHeaderTooLarge{header_length});
    const std::size_t jpeg_length = read_u32_be(input, 5);
    if (jpeg_length > max_preview_jpeg_bytes) return std::unexpected(PreviewJpegTooLarge{jpeg_length});
    const std::size_t consumed = preview_prefix_bytes + header_length + jpeg_length;
    if (input.size() < consumed) return std::unexpected(IncompleteFrame{consumed, input.size()});

    JsonObject header = TRY(read_canonical_object(input.subspan(preview_prefix_bytes, header_length)));
    const FrameMac mac = TRY(take_mac(header));
    const std::span<const std::uint8_t> jpeg = input.subspan(preview_prefix_bytes + header_length, jpeg_length);
    const std::string unsigned_json = TRY(canonical(header));
    const std::array<std::span<const std::uint8_t>, 3> parts{preview_label, bytes_of(unsigned_json), jpeg};
    TRY_VOID(check_mac(mac, key, parts));

    TRY_VOID(check_members(header, preview_members));
    TRY_VOID(check_exact_text(header, "protocol", preview_protocol));
    TRY_VOID(check_exact_text(header, "event", "previewFrame"));
    constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
    PreviewFrame frame;
    frame.generation = TRY(unsigned_member(header, "generation", u64_max));
    frame.sequence = TRY(unsigned_member(header, "sequence", u64_max));
    frame.timestamp_ns = TRY(unsigned_member(header, "timestampNs", u64_max));
    frame.width = static_cast<std::uint32_t>(TRY(unsigned_member(header, "width", u32_max)));
    frame.height = static_cast<std::uint32_t>(TRY(unsigned_member(header, "height", u32_max)));
    const auto* variant = string_member(header, "variant");
    if (variant == nullptr || (*variant != "before" && *variant != "after"))
        return std::unexpected(InvalidField{"variant"});
    frame.variant = *variant == "before" ? PreviewVariant::Before : PreviewVariant::After;
    TRY_VOID(check_exact_text(header, "encoding", "jpeg"));
    const std::uint64_t declared = TRY(unsigned_member(header, "payloadLength", u32_max));
    if (declared != jpeg_length) return std::unexpected(PreviewPayloadLengthMismatch{declared, jpeg_length});
    frame.jpeg.assign(jpeg.begin(), jpeg.end());
    frame.consumed = consumed;
    return frame;
}

std::expected<std::vector<std::uint8_t>, ControlProtocolError> encode_preview_frame(const PreviewFrame& frame,
                                                                                    std::span<const std::uint8_t> key) {
    JsonObject header{{"encoding", "jpeg"},
                      {"event", "previewFrame"},
                      {"generation", frame.generation},
                      {"height", frame.height},
                      {"payloadLength", frame.jpeg.size()},
                      {"protocol", preview_protocol},
                      {"sequence", frame.sequence},
                      {"timestampNs", frame.timestamp_ns},
                      {"variant", frame.variant == PreviewVariant::Before ? "before" : "after"},
                      {"width", frame.width}};
    const std::string unsigned_json = TRY(canonical(header));
    const std::array<std::span<const std::uint8_t>, 3> parts{preview_label, bytes_of(unsigned_json), frame.jpeg};
    header.emplace("mac", hex_lower(compute_frame_mac(key, parts)));
    const std::string json = TRY(canonical(header));

    std::vector<std::uint8_t> bytes;
    bytes.reserve(preview_prefix_bytes + json.size() + frame.jpeg.size());
    bytes.push_back(preview_marker);
    append_u32_be(bytes, json.size());
    append_u32_be(bytes, frame.jpeg.size());
    bytes.insert(bytes.end(), json.begin(), json.end());
    bytes.insert(bytes.end(), frame.jpeg.begin(), frame.jpeg.end());
    return bytes;
}

}  // namespace zelvo::camera
