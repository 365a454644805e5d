#pragma once
// The lines the hub and the companion game exchange over the loopback bridge: one compact
// JSON object per line, ended by a line feed, at most 98304 bytes with it. The hub writes
// hello, projection.get, intent and bye; the game answers with one of eight messages, an
// object tagged by its "type" (anywhere in it) or an array whose first element is the type.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "core/random.hpp"

namespace zelvo::companions {

inline constexpr std::string_view bridge_protocol_name = "zelvo-companions-bridge/1";
// A line with its line feed; the hub sends only JSON texts shorter than this.
inline constexpr std::size_t bridge_line_limit = 98304;

// Every transport failure of the bridge, said in the active locale: the game and the wire say
// no more. A catalogue key.
inline constexpr std::string_view bridge_unavailable_key = "backend.companions.bridgeClient.syncUnavailable";
[[nodiscard]] Message bridge_unavailable();

// The user's message for a failure kind the game names ("timeout", "notReady", ...); any
// other text, a kind differing only in case included, is the unavailable text.
[[nodiscard]] Message bridge_error_message(std::string_view kind);

// ---- Hub to game ----------------------------------------------------------------------

enum class BridgeIntentKind { ShowCreature, OpenCare, FeedBasic, Rest };

constexpr auto json_enum(json::For<BridgeIntentKind>) {
    return json::enum_names<BridgeIntentKind>({{BridgeIntentKind::ShowCreature, "showCreature"},
                                               {BridgeIntentKind::OpenCare, "openCare"},
                                               {BridgeIntentKind::FeedBasic, "feedBasic"},
                                               {BridgeIntentKind::Rest, "rest"}});
}

// The session token is left out, never null, while the hub holds none.
struct HelloLine {
    std::string listener_token;
    std::string hub_instance_id;
    std::optional<std::string> session_token{};
};

// Without a creature the game sends every projection it has.
struct ProjectionGetLine {
    std::string request_id;
    std::optional<std::string> creature_id{};
};

struct IntentLine {
    std::string request_id;
    std::string creature_id;
    std::uint64_t expected_revision = 0;
    BridgeIntentKind kind = BridgeIntentKind::ShowCreature;
};

struct ByeLine {};

// The compact line with its keys in order and its line feed; a JSON text of 98304 bytes or
// more is the unavailable text, and nothing may be sent.
[[nodiscard]] std::expected<std::string, Message> bridge_line(const HelloLine& hello);
[[nodiscard]] std::expected<std::string, Message> bridge_line(const ProjectionGetLine& request);
[[nodiscard]] std::expected<std::string, Message> bridge_line(const IntentLine& intent);
[[nodiscard]] std::expected<std::string, Message> bridge_line(const ByeLine& bye);

// "p-" for a projection request, "i-" for an intent, then 16 lowercase hexadecimal digits of
// fresh random bytes. While the random source fails, the digits count up per connection
// instead, so that no two requests of one connection share an id and a late answer never
// matches the wrong request.
class BridgeRequestIds {
public:
    explicit BridgeRequestIds(RandomSource& random = system_random()) : random_(&random) {}
    [[nodiscard]] std::string next(char prefix);

private:
    RandomSource* random_;
    std::uint64_t fallback_ = 0;
};

// ---- Game to hub ----------------------------------------------------------------------

struct HelloResult {
    std::string protocol;
    bool paired = false;
    bool awaiting_confirmation = false;
    friend bool operator==(const HelloResult&, const HelloResult&) = default;
};

struct PairingPending {
    std::string code;
    std::uint64_t expires_in_seconds = 0;
    friend bool operator==(const PairingPending&, const PairingPending&) = default;
};

struct PairingResult {
    bool accepted = false;
    std::optional<std::string> session_token{};
    std::optional<std::string> reason{};
    friend bool operator==(const PairingResult&, const PairingResult&) = default;
};

// The projection is carried as it came; the store checks it.
struct ProjectionValue {
    std::string request_id;
    json::Value projection;
    friend bool operator==(const ProjectionValue&, const ProjectionValue&) = default;
};

struct ProjectionPush {
    json::Value projection;
    friend bool operator==(const ProjectionPush&, const ProjectionPush&) = default;
};

struct IntentResult {
    std::string request_id;
    bool accepted = false;
    std::uint64_t revision = 0;
    std::optional<std::string> reason{};
    friend bool operator==(const IntentResult&, const IntentResult&) = default;
};

struct Pong {
    friend bool operator==(const Pong&, const Pong&) = default;
};

struct BridgeError {
    std::string kind;
    std::optional<std::string> request_id{};
    friend bool operator==(const BridgeError&, const BridgeError&) = default;
};

using ServerMessage = std::variant<HelloResult, PairingPending, PairingResult, ProjectionValue, ProjectionPush,
                                   IntentResult, Pong, BridgeError>;

using BridgeClock = std::chrono::steady_clock;
inline constexpr BridgeClock::time_point no_deadline = BridgeClock::time_point::max();

// Reads at most out.size() bytes into out, waiting for them until `deadline` at most: the
// count, 0 at the end of the stream, nothing on a failure or once the deadline has passed.
using BridgeByteSource =
    std::function<std::optional<std::size_t>(std::span<char> out, BridgeClock::time_point deadline)>;

// Lines from the game's stream through an 8 KiB buffer.
class BridgeLineReader {
public:
    explicit BridgeLineReader(BridgeByteSource source) : source_(std::move(source)) {}

    // The next line with its line feed, or the last one ended by the end of the stream.
    // Nothing when the stream fails, ends before a byte, holds no line feed within the limit,
    // or the line is not whole by `deadline` (a game that drips its bytes gets no longer); the
    // bytes taken by a failed read (at most one more than the limit) are gone.
    [[nodiscard]] std::optional<std::string> read_line(BridgeClock::time_point deadline = no_deadline);

private:
    BridgeByteSource source_;
    std::array<char, 8192> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// One line read and parsed: UTF-8, trailing white space cut, exactly one message. Every
// failure is the unavailable text.
[[nodiscard]] std::expected<ServerMessage, Message> read_server_message(BridgeLineReader& reader,
                                                                        BridgeClock::time_point deadline = no_deadline);
[[nodiscard]] std::expected<ServerMessage, Message> parse_server_line(std::string_view line);

}  // namespace zelvo::companions
