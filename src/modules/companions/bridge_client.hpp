#pragma once
// The hub's end of the companion game bridge: one connection in the bridge slot of the
// companions state, opened by connect_bridge with the game's pairing, and the two request
// exchanges over it. Every exchange blocks its caller, who holds the slot's own lock
// throughout, so no two exchanges share the connection; the companions lock is never held
// across the network. Neither token is ever logged.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "core/random.hpp"
#include "core/unique_fd.hpp"
#include "modules/companions/bridge_protocol.hpp"
#include "modules/companions/bridge_records.hpp"

namespace zelvo::companions {

// The bridge as the interface sees it; kept with the companions state, beside the slot.
struct BridgeStatus {
    bool connected = false;
    bool paired = false;
    std::optional<std::string> pairing_code;
    std::optional<std::string> unavailable_reason{};
    friend bool operator==(const BridgeStatus&, const BridgeStatus&) = default;
};

constexpr auto json_record(json::For<BridgeStatus>) {
    using json::field;
    return json::record("BridgeStatus", field("connected", &BridgeStatus::connected),
                        field("paired", &BridgeStatus::paired), field("pairingCode", &BridgeStatus::pairing_code),
                        field("unavailableReason", &BridgeStatus::unavailable_reason));
}

// The game's answer to an intent; "accepted": false is an answer, not a failure.
struct BridgeIntentOutcome {
    std::string request_id{};
    bool accepted = false;
    std::uint64_t revision = 0;
    std::optional<std::string> reason;
    friend bool operator==(const BridgeIntentOutcome&, const BridgeIntentOutcome&) = default;
};

constexpr auto json_record(json::For<BridgeIntentOutcome>) {
    using json::field;
    return json::record("BridgeIntentOutcome", field("requestId", &BridgeIntentOutcome::request_id),
                        field("accepted", &BridgeIntentOutcome::accepted),
                        field("revision", &BridgeIntentOutcome::revision),
                        field("reason", &BridgeIntentOutcome::reason));
}

// The time limits of the bridge; tests shorten them. Each is a deadline that also bounds the
// read under way, so a game that drips its bytes cannot stretch an exchange.
struct BridgeLimits {
    std::chrono::milliseconds connect{3'000};
    // Each write, and each line read whole.
    std::chrono::milliseconds read_write{25'000};
    // From after hello until the opening ends.
    std::chrono::milliseconds pairing{130'000};
    // Of a projection or intent exchange, from after its request.
    std::chrono::milliseconds exchange{25'000};
};

// A projection request keeps at most this many pushed values; the game's stream is unbounded.
inline constexpr std::size_t pushed_projections_limit = 256;

// The established stream: the writing socket and a reader over a duplicate of it.
class BridgeConnection {
public:
    // Connected to 127.0.0.1 at `port` and checked to be the effective user's peer.
    [[nodiscard]] static std::expected<BridgeConnection, Message> open(std::uint16_t port, const BridgeLimits& limits,
                                                                       RandomSource& random);

    [[nodiscard]] std::expected<void, Message> send(const std::expected<std::string, Message>& line);
    // One message, whole by `deadline`.
    [[nodiscard]] std::expected<ServerMessage, Message> read(BridgeClock::time_point deadline) {
        return read_server_message(reader_, deadline);
    }
    [[nodiscard]] std::string next_request_id(char prefix) { return request_ids_.next(prefix); }
    // Sends bye, ignoring a failure, and closes both handles.
    void close();

private:
    BridgeConnection(UniqueFd socket, UniqueFd reading, RandomSource& random);

    UniqueFd socket_;
    UniqueFd reading_;
    BridgeLineReader reader_;
    BridgeRequestIds request_ids_;
};

// The bridge slot: at most one established connection, with the limits and the random source
// of its exchanges.
class BridgeClient {
public:
    explicit BridgeClient(RandomSource& random = system_random()) : random_(&random) {}

    [[nodiscard]] std::optional<BridgeConnection>& connection() { return connection_; }
    [[nodiscard]] RandomSource& random() const { return *random_; }

    // Closes the connection, when there is one, with a bye.
    void drop();

    BridgeLimits limits{};

private:
    RandomSource* random_;
    std::optional<BridgeConnection> connection_{};
};

// The status of a slot that has just been opened.
[[nodiscard]] inline BridgeStatus established_status() {
    return {.connected = true, .paired = true, .pairing_code = {}, .unavailable_reason = {}};
}

// Where connect_bridge finds the game, and whom it tells of the pairing: each "pairing.pending"
// as it comes, and nothing once the game has decided ("pairing.result").
struct BridgeOpening {
    std::optional<std::filesystem::path> endpoint;
    std::function<void(const PairingPending* pending)> pairing{};
};

// Drops the slot's connection, then opens a new one and runs the opening exchange; on success
// the slot holds it. `record` gains a hub instance id, a new session token or loses a refused
// one, whatever the outcome.
[[nodiscard]] std::expected<void, Message> connect_bridge(BridgeClient& client, BridgeRecord& record,
                                                          const BridgeOpening& opening);

// Pushed values first, in arrival order, then the answered one; "notReady" ends it with what
// was gathered. Needs an established connection, which it never changes.
[[nodiscard]] std::expected<std::vector<json::Value>, Message> request_projection(
    BridgeClient& client, const std::optional<std::string>& creature_id);

[[nodiscard]] std::expected<BridgeIntentOutcome, Message> send_bridge_intent(BridgeClient& client,
                                                                             const std::string& creature_id,
                                                                             std::uint64_t expected_revision,
                                                                             BridgeIntentKind kind);

}  // namespace zelvo::companions
