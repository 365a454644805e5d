/*
 * Runs the hub's side of the bridge: it opens a loopback connection, completes hello and pairing,
 * then exchanges requests for answers. connect_bridge empties the client's slot, and fills it only
 * when run_opening succeeds; request_projection and send_bridge_intent need that filled slot. The
 * three exchanges share run_exchange, which feeds incoming messages to a set of handlers until one
 * yields an ending or time runs out. Answers are matched by request id, so messages meant for
 * something else are passed over.
 */
#include "modules/companions/bridge_client.hpp"

#include <fcntl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <utility>
#include <variant>

#include "core/overloaded.hpp"
#include "core/result.hpp"
#include "modules/companions/bridge_socket.hpp"

namespace zelvo::companions {
namespace {

using Clock = std::chrono::steady_clock;

// What a handler makes of one message: nothing to keep reading, or the exchange's end.
template <class Result>
using Ending = std::optional<std::expected<Result, Message>>;

// Ending has two layers: an empty optional means read on, and a filled one holds success or
// failure. Building the inner expected explicitly keeps a failure from being confused with the
// empty case.
template <class Result>
Ending<Result> failed(Message message) {
    return std::expected<Result, Message>(std::unexpect, std::move(message));
}

// Reads messages until `handle` ends the exchange or its window does: each line must be whole
// within the read limit and before the window's end, so no read outlasts the exchange. A read
// cut short by the window's end fails as the window does.
template <class Result, class Handle>
std::expected<Result, Message> run_exchange(BridgeConnection& connection, const BridgeLimits& limits,
                                            std::chrono::milliseconds window, const Message& expired, Handle handle) {
    const auto end = Clock::now() + window;
    while (true) {
        // The nearer deadline wins. With the default limits, a read begun 120 seconds into the
        // 130-second pairing window gets 10 seconds, not 25.
        auto message = connection.read(std::min(Clock::now() + limits.read_write, end));
        if (!message) return std::unexpected(Clock::now() >= end ? expired : message.error());
        // The message is visited as an rvalue, so handlers taking && can move its contents out. An
        // ending is returned before the clock is checked, so a deciding message read just as the
        // window closes still counts.
        if (Ending<Result> ended = std::visit(handle, std::move(*message))) return std::move(*ended);
        // Without this check, a peer that always has another line ready would keep the loop going
        // past the window, since its reads would not need to fail.
        if (Clock::now() >= end) return std::unexpected(expired);
    }
}

void tell_pairing(const BridgeOpening& opening, const PairingPending* pending) {
    if (opening.pairing) opening.pairing(pending);
}

// Tells of a new pairing code at most `pairing_codes_told` times in any `pairing_code_span`:
// a game that sends codes without pause cannot flood the page with them; the codes between
// are not told.
constexpr std::size_t pairing_codes_told = 4;
constexpr std::chrono::seconds pairing_code_span{4};

// Keeps the times of the last four codes told in a ring. It holds the opening by reference, so it
// must not outlive it.
class PairingTeller {
public:
    explicit PairingTeller(const BridgeOpening& opening) : opening_(opening) {}

    void tell(const PairingPending& pending) {
        const auto now = Clock::now();
        // told_ counts only codes that were passed on, so once the ring is full this slot holds
        // the oldest of the last four.
        Clock::time_point& oldest = told_at_[told_ % told_at_.size()];
        // Until four codes are told the slots hold no real time, hence the count test. With codes
        // told at 0, 1, 2 and 3 seconds, one at 3.5 is dropped, and one at 4 is told and replaces
        // the time 0.
        if (told_ >= told_at_.size() && now - oldest < pairing_code_span) return;
        oldest = now;
        ++told_;
        tell_pairing(opening_, &pending);
    }

private:
    const BridgeOpening& opening_;
    std::array<Clock::time_point, pairing_codes_told> told_at_{};
    std::size_t told_ = 0;
};

// The opening after hello, with its effects on the record and what it tells of the pairing.
std::expected<void, Message> run_opening(BridgeConnection& connection, const BridgeLimits& limits, BridgeRecord& record,
                                         const BridgeOpening& opening) {
    const Message expired = Message::key("backend.companions.bridgeClient.pairingExpiredWithoutConfirmation");
    PairingTeller teller(opening);
    return run_exchange<void>(
        connection, limits, limits.pairing, expired,
        Overloaded{
            [](const HelloResult& hello) -> Ending<void> {
                if (hello.protocol != bridge_protocol_name) return failed<void>(bridge_unavailable());
                // A game that accepts the session token ends the opening here, and the record
                // keeps the token it has.
                if (hello.paired) return std::expected<void, Message>();
                // Neither paired nor failed yet: reading goes on for the pending code and the
                // user's decision.
                if (hello.awaiting_confirmation) return std::nullopt;
                return failed<void>(bridge_unavailable());
            },
            [&](const PairingPending& pending) -> Ending<void> {
                teller.tell(pending);
                return std::nullopt;
            },
            [&](const PairingResult& result) -> Ending<void> {
                // Null tells the listener that the pending code is over. It is sent before the
                // result is examined, so a refusal or a malformed token clears the code too.
                tell_pairing(opening, nullptr);
                if (!result.accepted)
                    return failed<void>(bridge_error_message(result.reason.value_or("pairingRefused")));
                // Acceptance without a token of the exact length counts as failure, and the
                // record's earlier token stays untouched.
                if (!result.session_token || result.session_token->size() != session_token_length)
                    return failed<void>(bridge_unavailable());
                record.session_token = result.session_token;
                return std::expected<void, Message>();
            },
            [&](const BridgeError& error) -> Ending<void> {
                // The game no longer knows this token. Dropping it lets the next connect_bridge
                // send a hello without one; other errors leave it in place.
                if (error.kind == "unpaired") record.session_token.reset();
                return failed<void>(bridge_error_message(error.kind));
            },
            [](const auto&) -> Ending<void> { return std::nullopt; },
        });
}

// An answer addressed to this request, or to whichever request is waiting.
bool answers(const BridgeError& error, const std::string& request_id) {
    // An error without an id is taken as meant for the current request, since exchanges on a
    // connection do not overlap.
    return !error.request_id || *error.request_id == request_id;
}

// The pointer leads into the client's slot and is good only until the slot is dropped or refilled.
std::expected<BridgeConnection*, Message> established(BridgeClient& client) {
    if (!client.connection()) return std::unexpected(bridge_unavailable());
    return &*client.connection();
}

}  // namespace

BridgeConnection::BridgeConnection(UniqueFd socket, UniqueFd reading, RandomSource& random)
    : socket_(std::move(socket)),
      reading_(std::move(reading)),
      reader_([fd = reading_.get()](std::span<char> out, BridgeClock::time_point deadline) {
          return receive_some(fd, out, deadline);
      }),
      request_ids_(random) {}

std::expected<BridgeConnection, Message> BridgeConnection::open(std::uint16_t port, const BridgeLimits& limits,
                                                                RandomSource& random) {
    auto socket = connect_loopback(port, limits.connect, limits.read_write);
    // The peer's owner is checked before anything is sent, so the listener token in hello does not
    // go to another user's process on that port.
    if (!socket || !peer_belongs_to_user(socket->get())) return std::unexpected(bridge_unavailable());
    // Gives the reader its own descriptor for the same socket, numbered 3 or higher to stay clear
    // of the standard streams, and closed on exec.
    UniqueFd reading(::fcntl(socket->get(), F_DUPFD_CLOEXEC, 3));
    if (!reading.valid()) return std::unexpected(bridge_unavailable());
    return BridgeConnection(std::move(*socket), std::move(reading), random);
}

// Takes the result of bridge_line directly: a line that could not be built is reported with its
// own error and nothing is written.
std::expected<void, Message> BridgeConnection::send(const std::expected<std::string, Message>& line) {
    if (!line) return std::unexpected(line.error());
    if (!send_all(socket_.get(), *line)) return std::unexpected(bridge_unavailable());
    return {};
}

void BridgeConnection::close() {
    (void)send(bridge_line(ByeLine{}));
    reading_.reset();
    socket_.reset();
}

void BridgeClient::drop() {
    // The slot is emptied before the bye is sent, so a second drop finds nothing to close.
    if (auto connection = std::exchange(connection_, std::nullopt)) connection->close();
}

std::expected<void, Message> connect_bridge(BridgeClient& client, BridgeRecord& record, const BridgeOpening& opening) {
    // The old connection goes first, so a failure at any later step leaves the slot empty instead
    // of holding a stale connection.
    client.drop();
    // Must precede hello, which carries the hub instance id from the record.
    TRY_VOID(new_hub_instance_id(record, client.random()));
    const auto endpoint = opening.endpoint ? read_bridge_endpoint(*opening.endpoint) : std::nullopt;
    if (!endpoint) return std::unexpected(bridge_unavailable());
    auto connection = TRY(BridgeConnection::open(endpoint->port, client.limits, client.random()));
    TRY_VOID(connection.send(bridge_line(HelloLine{.listener_token = endpoint->listener_token,
                                                   .hub_instance_id = record.hub_instance_id,
                                                   .session_token = record.session_token})));
    // The connection stays local until the opening succeeds, so the request functions cannot find
    // one that is not yet paired.
    TRY_VOID(run_opening(connection, client.limits, record, opening));
    client.connection() = std::move(connection);
    return {};
}

std::expected<std::vector<json::Value>, Message> request_projection(BridgeClient& client,
                                                                    const std::optional<std::string>& creature_id) {
    BridgeConnection& connection = *TRY(established(client));
    const std::string id = connection.next_request_id('p');
    TRY_VOID(connection.send(bridge_line(ProjectionGetLine{.request_id = id, .creature_id = creature_id})));
    using Values = std::vector<json::Value>;
    Values values;
    return run_exchange<Values>(connection, client.limits, client.limits.exchange, bridge_unavailable(),
                                Overloaded{
                                    [&](ProjectionPush&& push) -> Ending<Values> {
                                        // Pushes beyond the limit are still read, then discarded,
                                        // so the answer behind them can be reached. The answer
                                        // itself is added without this test, which makes 257
                                        // values the largest result.
                                        if (values.size() < pushed_projections_limit)
                                            values.push_back(std::move(push.projection));
                                        return std::nullopt;
                                    },
                                    [&](ProjectionValue&& answer) -> Ending<Values> {
                                        // An answer with another id, such as a late one to a
                                        // request that had timed out, is skipped.
                                        if (answer.request_id != id) return std::nullopt;
                                        values.push_back(std::move(answer.projection));
                                        return std::move(values);
                                    },
                                    [&](const BridgeError& error) -> Ending<Values> {
                                        if (!answers(error, id)) return std::nullopt;
                                        // "notReady" counts as success, possibly with an empty
                                        // list; other errors, and the window's end, discard the
                                        // pushed values gathered so far.
                                        if (error.kind == "notReady") return std::move(values);
                                        return failed<Values>(bridge_error_message(error.kind));
                                    },
                                    [](const auto&) -> Ending<Values> { return std::nullopt; },
                                });
}

// Sends the revision the caller last saw along with the intent and waits for the matching result.
// Projections pushed meanwhile fall to the last handler and are dropped.
std::expected<BridgeIntentOutcome, Message> send_bridge_intent(BridgeClient& client, const std::string& creature_id,
                                                               std::uint64_t expected_revision, BridgeIntentKind kind) {
    BridgeConnection& connection = *TRY(established(client));
    const std::string id = connection.next_request_id('i');
    TRY_VOID(connection.send(bridge_line(IntentLine{
        .request_id = id, .creature_id = creature_id, .expected_revision = expected_revision, .kind = kind})));
    using Outcome = BridgeIntentOutcome;
    return run_exchange<Outcome>(connection, client.limits, client.limits.exchange, bridge_unavailable(),
                                 Overloaded{
                                     [&](IntentResult&& result) -> Ending<Outcome> {
                                         if (result.request_id != id) return std::nullopt;
                                         // A refused intent also comes back as a value, with
                                         // accepted false and the game's reason; only a bridge
                                         // error or a failed read takes the failure path.
                                         return Outcome{.request_id = std::move(result.request_id),
                                                        .accepted = result.accepted,
                                                        .revision = result.revision,
                                                        .reason = std::move(result.reason)};
                                     },
                                     [&](const BridgeError& error) -> Ending<Outcome> {
                                         if (!answers(error, id)) return std::nullopt;
                                         return failed<Outcome>(bridge_error_message(error.kind));
                                     },
                                     [](const auto&) -> Ending<Outcome> { return std::nullopt; },
                                 });
}

}  // namespace zelvo::companions
