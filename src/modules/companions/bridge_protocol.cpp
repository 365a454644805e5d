/*
 * Turns the hub's message structs into JSON lines and the game's lines into a ServerMessage. The
 * json_record tables drive both directions: bridge_line hands a struct to encode_line, which
 * writes it through its table. On the way in, BridgeLineReader cuts one line out of the byte
 * stream, parse_server_line checks and parses it, and the type text becomes an index that selects
 * both the variant alternative and the table that reads it. The reader keeps unread bytes between
 * calls, so one reader has to serve a stream for its whole life.
 */
#include "modules/companions/bridge_protocol.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/text.hpp"

namespace zelvo::companions {
namespace {

// Eight bytes give 16 hexadecimal digits, the width the counter in BridgeRequestIds::next is
// padded to.
constexpr std::size_t request_id_bytes = 8;

// The value comes from the captured view, not from the message, so the text behind it must outlive
// the table; the callers pass string literals.
template <class T>
constexpr auto type_key(std::string_view type) {
    return json::computed<T>("type", [type](const T&) { return type; });
}

// Read only: the type key is skipped as an unknown field, like every key a type does not define.
// An optional field (json::IfMissing::KeepDefault) may also be left out at the end of the
// array form.
template <class T, class... Fields>
constexpr auto server_record(std::string_view name, Fields... fields) {
    // The array form has no keys, so there the order of the fields in a table is part of the wire
    // format: moving one changes what the game's arrays mean.
    return json::record<T>(name, fields...).with(json::UnknownFields::Ignore).with(json::ArrayForm::Accept);
}

}  // namespace

// The tables stay outside the unnamed namespace, where argument-dependent lookup finds them.

// Written only: "type" first, then the fields in order.
constexpr auto json_record(json::For<HelloLine>) {
    using json::field;
    return json::record("HelloLine", type_key<HelloLine>("hello"),
                        json::computed<HelloLine>("protocol", [](const HelloLine&) { return bridge_protocol_name; }),
                        field("listenerToken", &HelloLine::listener_token),
                        field("hubInstanceId", &HelloLine::hub_instance_id),
                        field("sessionToken", &HelloLine::session_token, json::IfAbsent::Omit));
}

constexpr auto json_record(json::For<ProjectionGetLine>) {
    using json::field;
    return json::record("ProjectionGetLine", type_key<ProjectionGetLine>("projection.get"),
                        field("requestId", &ProjectionGetLine::request_id),
                        field("creatureId", &ProjectionGetLine::creature_id, json::IfAbsent::Omit));
}

constexpr auto json_record(json::For<IntentLine>) {
    using json::field;
    // The kind goes out as its json_enum name, for example "feedBasic".
    return json::record("IntentLine", type_key<IntentLine>("intent"), field("requestId", &IntentLine::request_id),
                        field("creatureId", &IntentLine::creature_id),
                        field("expectedRevision", &IntentLine::expected_revision), field("kind", &IntentLine::kind));
}

constexpr auto json_record(json::For<ByeLine>) { return json::record<ByeLine>("ByeLine", type_key<ByeLine>("bye")); }

constexpr auto json_record(json::For<HelloResult>) {
    using json::field;
    return server_record<HelloResult>("HelloResult", field("protocol", &HelloResult::protocol),
                                      field("paired", &HelloResult::paired),
                                      field("awaitingConfirmation", &HelloResult::awaiting_confirmation));
}

constexpr auto json_record(json::For<PairingPending>) {
    using json::field;
    return server_record<PairingPending>("PairingPending", field("code", &PairingPending::code),
                                         field("expiresInSeconds", &PairingPending::expires_in_seconds));
}

constexpr auto json_record(json::For<PairingResult>) {
    using json::field;
    // The table does not tie the optional fields to the verdict: an accepted result without a
    // token reads too, and whoever uses it must check session_token.
    return server_record<PairingResult>(
        "PairingResult", field("accepted", &PairingResult::accepted),
        field("sessionToken", &PairingResult::session_token, json::IfMissing::KeepDefault),
        field("reason", &PairingResult::reason, json::IfMissing::KeepDefault));
}

constexpr auto json_record(json::For<ProjectionValue>) {
    using json::field;
    return server_record<ProjectionValue>("ProjectionValue", field("requestId", &ProjectionValue::request_id),
                                          field("projection", &ProjectionValue::projection));
}

constexpr auto json_record(json::For<ProjectionPush>) {
    return server_record<ProjectionPush>("ProjectionPush", json::field("projection", &ProjectionPush::projection));
}

constexpr auto json_record(json::For<IntentResult>) {
    using json::field;
    // In array form ["intent.result", "i-1", true, 7] gives request_id "i-1", accepted true and
    // revision 7, and reason stays empty.
    return server_record<IntentResult>("IntentResult", field("requestId", &IntentResult::request_id),
                                       field("accepted", &IntentResult::accepted),
                                       field("revision", &IntentResult::revision),
                                       field("reason", &IntentResult::reason, json::IfMissing::KeepDefault));
}

constexpr auto json_record(json::For<Pong>) { return server_record<Pong>("Pong"); }

constexpr auto json_record(json::For<BridgeError>) {
    using json::field;
    // The kind is kept as plain text, so one that kind_messages does not list still reads and only
    // later gets the unavailable text.
    return server_record<BridgeError>("BridgeError", field("kind", &BridgeError::kind),
                                      field("requestId", &BridgeError::request_id, json::IfMissing::KeepDefault));
}

namespace {

// In the order of ServerMessage's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<ServerMessage>> server_message_types{
    "hello.result",    "pairing.pending", "pairing.result", "projection.value",
    "projection.push", "intent.result",   "pong",           "error"};

// Pairs a failure kind as the game spells it with the catalogue key of the user's message.
struct KindMessage {
    std::string_view kind;
    std::string_view key;
};

constexpr KindMessage kind_messages[] = {
    {"timeout", "backend.companions.bridgeClient.gameDidNotRespond"},
    {"unpaired", "backend.companions.bridgeClient.gameDoesNotRecognize"},
    {"notReady", "backend.companions.bridgeClient.gameDoesNotHave"},
    {"pairingRefused", "backend.companions.bridgeClient.pairingWasNotConfirmed"},
    {"protocolMismatch", "backend.companions.bridgeClient.thisVersionOfZelvo"},
    {"pairingInProgress", "backend.companions.bridgeClient.pairingRequestIsAlready"},
};

// The size is checked before the line feed is added: a text of 98303 bytes becomes a line of
// 98304, the longest a BridgeLineReader takes, while a text of 98304 is refused.
template <class T>
std::expected<std::string, Message> encode_line(const T& message) {
    auto text = json::write_compact(json::to_value(message));
    if (!text || text->size() >= bridge_line_limit) return std::unexpected(bridge_unavailable());
    text->push_back('\n');
    return std::move(*text);
}

template <std::size_t I = 0>
std::optional<ServerMessage> read_alternative(std::size_t index, const json::Value& fields) {
    if constexpr (I == std::variant_size_v<ServerMessage>) {
        return std::nullopt;
    } else {
        if (index != I) return read_alternative<I + 1>(index, fields);
        auto value = json::read<std::variant_alternative_t<I, ServerMessage>>(fields);
        if (!value) return std::nullopt;
        // Built by position, so the alternative is the one the index named and not one chosen by
        // type conversion.
        return ServerMessage(std::in_place_index<I>, std::move(*value));
    }
}

// The position in server_message_types is the variant index, "pong" giving 6, so the two lists
// must change together. The string test comes first because get_ref throws on a value of another
// type.
std::optional<std::size_t> type_index(const json::Value& type) {
    if (!type.is_string()) return std::nullopt;
    const auto found = std::ranges::find(server_message_types, type.get_ref<const std::string&>());
    if (found == server_message_types.end()) return std::nullopt;
    return static_cast<std::size_t>(found - server_message_types.begin());
}

std::optional<ServerMessage> read_message(const json::Value& value) {
    if (value.is_object()) {
        const auto type = value.find("type");
        if (type == value.end()) return std::nullopt;
        const auto index = type_index(*type);
        if (!index) return std::nullopt;
        // The object is passed whole, its "type" key included, which works because the server
        // tables ignore unknown fields.
        return read_alternative(*index, value);
    }
    // An empty array has no front(), so it must be turned away before the type is looked at.
    if (value.is_array() && !value.empty()) {
        const auto index = type_index(value.front());
        if (!index) return std::nullopt;
        // The type is cut off by copying the rest into a new array, so that the first field of the
        // table meets element 0. ["pong"] leaves an empty array, which suits a table without
        // fields.
        return read_alternative(*index, json::Value(value.begin() + 1, value.end()));
    }
    return std::nullopt;
}

// The line up to its last character that is not white space.
std::string_view without_trailing_space(std::string_view line) {
    // The trim works on both ends, but only its end is used; the offset relies on the result being
    // a view into the line. For two spaces, "{}" and a line feed it is 2 + 2 = 4, so the leading
    // spaces stay for the parser to judge.
    const auto trimmed = trim_unicode_whitespace(line);
    // With nothing left, the pointer of the trimmed view need not lie in the line, so no offset
    // may be taken from it.
    if (trimmed.empty()) return {};
    return line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
}

}  // namespace

Message bridge_unavailable() { return Message::key(std::string(bridge_unavailable_key)); }

Message bridge_error_message(std::string_view kind) {
    const auto found = std::ranges::find(kind_messages, kind, &KindMessage::kind);
    if (found == std::end(kind_messages)) return bridge_unavailable();
    return Message::key(std::string(found->key));
}

// These overloads are the only way in to encode_line from outside, so a new hub message needs a
// table above and an overload here.
std::expected<std::string, Message> bridge_line(const HelloLine& hello) { return encode_line(hello); }
std::expected<std::string, Message> bridge_line(const ProjectionGetLine& request) { return encode_line(request); }
std::expected<std::string, Message> bridge_line(const IntentLine& intent) { return encode_line(intent); }
std::expected<std::string, Message> bridge_line(const ByeLine& bye) { return encode_line(bye); }

std::string BridgeRequestIds::next(char prefix) {
    auto digits = random_hex(request_id_bytes, *random_);
    // The counter moves only when the random source fails: the first such id is
    // "p-0000000000000000" for prefix 'p', the next ends in 1 whatever its prefix.
    if (!digits) digits = fmt::format("{:016x}", fallback_++);
    return fmt::format("{}-{}", prefix, *digits);
}

// Bytes from start_ to end_ are read but not yet handed out, so two lines that arrive together
// serve two calls. The deadline reaches only source_: a line already whole in the buffer is
// returned even after it has passed.
std::optional<std::string> BridgeLineReader::read_line(BridgeClock::time_point deadline) {
    std::string line;
    while (true) {
        // The buffer is refilled only once it is used up, since source_ writes from its beginning
        // and would overwrite unread bytes.
        if (start_ == end_) {
            const auto count = source_(buffer_, deadline);
            if (!count) return std::nullopt;
            if (*count == 0) return line.empty() ? std::nullopt : std::optional(std::move(line));
            start_ = 0;
            end_ = *count;
        }
        const std::string_view available(buffer_.data() + start_, end_ - start_);
        // The line never holds more than the limit here, so the subtraction cannot wrap and at
        // least one byte is wanted. With 98304 bytes and no line feed yet, one more is taken, and
        // the check below then refuses the line whatever that byte is.
        const auto wanted = std::min(available.size(), bridge_line_limit + 1 - line.size());
        const auto feed = available.substr(0, wanted).find('\n');
        const auto taken = feed == std::string_view::npos ? wanted : feed + 1;
        line.append(available.substr(0, taken));
        // Moved on before the limit is checked, so after a refused line the next call starts in
        // the middle of it.
        start_ += taken;
        if (line.size() > bridge_line_limit) return std::nullopt;
        if (feed != std::string_view::npos) return line;
    }
}

std::expected<ServerMessage, Message> parse_server_line(std::string_view line) {
    // Checked on the raw bytes, before the Unicode trim and the parser work on them.
    if (!is_valid_utf8(line)) return std::unexpected(bridge_unavailable());
    const auto document = json::parse(without_trailing_space(line));
    if (!document) return std::unexpected(bridge_unavailable());
    auto message = read_message(document->value());
    if (!message) return std::unexpected(bridge_unavailable());
    return std::move(*message);
}

// A timeout, a closed stream and an overlong line all give the same message, so the caller cannot
// tell them apart. A last line without a line feed is still parsed.
std::expected<ServerMessage, Message> read_server_message(BridgeLineReader& reader, BridgeClock::time_point deadline) {
    const auto line = reader.read_line(deadline);
    if (!line) return std::unexpected(bridge_unavailable());
    return parse_server_line(*line);
}

}  // namespace zelvo::companions
