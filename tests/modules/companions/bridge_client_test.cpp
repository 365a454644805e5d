// The bridge client against a fake game on 127.0.0.1: the opening with its pairing, the
// projection and intent exchanges, bye, the time limits and the peer checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "bridge_fixtures.hpp"
#include "companions_fixtures.hpp"
#include "core/json_write.hpp"
#include "modules/companions/bridge_client.hpp"
#include "support/english_messages.hpp"
#include "support/unprivileged_user.hpp"

// A namespace of its own: the unity build joins this file with the other tests.
namespace zelvo::companions::client_test {
namespace {

using namespace companions::testing;
using zelvo::testing::close_connection;
using zelvo::testing::english;
using zelvo::testing::FakeBridgeGame;
using zelvo::testing::pause;
using zelvo::testing::receive;
using zelvo::testing::send;
using zelvo::testing::send_bytes;

// Bad tokens, another protocol, overlong lines, a closed connection and read time-outs all end in
// this one text, so a case that expects it must be built to allow a single cause.
const std::string unavailable = "Sync unavailable.";
// The two tokens differ in their letter, so a test can tell a kept token from a replaced one. Both
// have 64 bytes; the case with 63 shows that a shorter one is not taken.
const std::string stored_token(64, 's');
const std::string new_token(64, 'n');
// In the two good answers exactly one of the flags is true. With both false the opening fails, as
// the case "neither paired nor awaiting" shows.
const std::string hello_result_paired =
    R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":true,"awaitingConfirmation":false})";
const std::string hello_result_awaiting =
    R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":false,"awaitingConfirmation":true})";

// pending("AB12", 10) gives {"type":"pairing.pending","code":"AB12","expiresInSeconds":10}. The
// code goes in unescaped, so it must hold no quote or backslash.
std::string pending(std::string_view code, int seconds = 60) {
    return R"({"type":"pairing.pending","code":")" + std::string(code) + R"(","expiresInSeconds":)" +
           std::to_string(seconds) + "}";
}
std::string accepted(const std::string& token) {
    return R"({"type":"pairing.result","accepted":true,"sessionToken":")" + token + "\"}";
}

// Limits that let the time-outs run in well under a second, with reads long enough for a
// loaded machine.
BridgeLimits short_limits() { return {.connect = 2s, .read_write = 3s, .pairing = 3s, .exchange = 300ms}; }

// A client, its record and the folder of an endpoint that names the game.
struct Hub {
    // The random source is a parameter so that a test can make it fail. The game must already be
    // listening, since its port is written into the endpoint file here.
    explicit Hub(const FakeBridgeGame& game, RandomSource& random = system_random()) : client(random) {
        client.limits = short_limits();
        opening.endpoint = write_endpoint(local.path(), game.port());
        // The callback captures this, so a Hub must stay where it was built: a copy or a move
        // would keep writing into the old object. A null pointer means that there is no code to
        // show any more, which empties pairing_code but leaves the history in announced.
        opening.pairing = [this](const PairingPending* pending) {
            pairing_code = pending ? std::optional(pending->code) : std::nullopt;
            if (pending) announced.push_back(*pending);
        };
        // A preset id keeps the expected hello a fixed string and spares the opening a draw from
        // the random source. Tests about creating the id clear it first.
        record.hub_instance_id = "hub-0123456789abcdef";
    }
    // Success and failure become one string, so a table can hold either as its outcome. "ok" is no
    // failure text, so the two cannot be mixed up.
    std::string connect() {
        auto connected = connect_bridge(client, record, opening);
        return connected ? "ok" : english(connected.error());
    }

    zelvo::testing::TempDir local;
    BridgeClient client;
    BridgeRecord record;
    BridgeOpening opening;
    // The code the opening last told of, and every announced one.
    std::optional<std::string> pairing_code;
    // This grows with each announced code and is never cleared, while pairing_code holds just the
    // latest state. After AB12, CD34 and an acceptance, announced has two entries and pairing_code
    // is empty.
    std::vector<PairingPending> announced;
};

// The slot is the client's connection, filled in the "ok" cases alone. The stored token has three
// fates here: replaced by a whole token on acceptance, removed on "unpaired", and kept otherwise,
// even when the game refuses the pairing.
TEST(BridgeOpening, PairsOrFailsWithEffectsOnTheSlotAndTheRecord) {
    const std::optional<std::string> none;
    // The overlong line is sized with its newline: 20 bytes before the filler, 98304 - 22 = 98282
    // of filler, 2 to close and 1 newline make 98305, one more than the limit.
    const struct {
        const char* name;
        GameScript game;
        std::string outcome;
        // A pairing.result takes the code back, whether it accepts or refuses. A failure of
        // another kind leaves the last code standing, so the case with "Pong" still expects AB12
        // here.
        std::optional<std::string> pairing_code;
        std::optional<std::string> token_after;
        std::vector<std::string> announced;
    } cases[] = {
        {"paired at once keeps the stored token", {send(hello_result_paired)}, "ok", none, stored_token, {}},
        {"confirmed in the game",
         {send(hello_result_awaiting), send(pending("AB12", 10)), send(R"({"type":"pong"})"), send(pending("CD34")),
          send(accepted(new_token))},
         "ok",
         none,
         new_token,
         {"AB12", "CD34"}},
        {"accepted with 63 bytes",
         {send(pending("AB12")), send(accepted(std::string(63, 'n')))},
         unavailable,
         none,
         stored_token,
         {"AB12"}},
        {"accepted without a token",
         {send(R"({"type":"pairing.result","accepted":true})")},
         unavailable,
         none,
         stored_token,
         {}},
        {"refused without a reason",
         {send(pending("AB12")), send(R"({"type":"pairing.result","accepted":false})")},
         "Pairing was not confirmed in the game window.",
         none,
         stored_token,
         {"AB12"}},
        {"refused for a time-out",
         {send(R"({"type":"pairing.result","accepted":false,"reason":"timeout"})")},
         "The game did not respond in time and nothing was changed in the game.",
         none,
         stored_token,
         {}},
        {"unpaired forgets the token",
         {send(R"({"type":"error","kind":"unpaired","requestId":"x"})")},
         "The game does not recognize this connection. You must pair again.",
         none,
         none,
         {}},
        {"another protocol",
         {send(
             R"({"type":"hello.result","protocol":"zelvo-companions-bridge/2","paired":true,"awaitingConfirmation":false})")},
         unavailable,
         none,
         stored_token,
         {}},
        {"neither paired nor awaiting",
         {send(
             R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":false,"awaitingConfirmation":false})")},
         unavailable,
         none,
         stored_token,
         {}},
        {"a type in the wrong case",
         {send(pending("AB12")), send(R"({"type":"Pong"})")},
         unavailable,
         "AB12",
         stored_token,
         {"AB12"}},
        {"the game closes", {send(hello_result_awaiting), close_connection()}, unavailable, none, stored_token, {}},
        {"a line of 98305 bytes",
         {send_bytes(R"({"type":"pong","x":")" + std::string(bridge_line_limit - 22, 'x') + "\"}\n")},
         unavailable,
         none,
         stored_token,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client speaks first, so the game has to read the hello before the answers of the
        // case go out.
        GameScript script{receive()};
        script.insert(script.end(), c.game.begin(), c.game.end());
        FakeBridgeGame game({script});
        Hub hub(game);
        // Every case starts with a token, which makes a kept, a replaced and a removed one
        // distinguishable afterwards.
        hub.record.session_token = stored_token;
        EXPECT_EQ(hub.connect(), c.outcome);
        const bool ok = c.outcome == "ok";
        EXPECT_EQ(hub.pairing_code, c.pairing_code);
        EXPECT_EQ(hub.client.connection().has_value(), ok);
        EXPECT_EQ(hub.record.session_token, c.token_after);
        std::vector<std::string> codes;
        for (const auto& announced : hub.announced) codes.push_back(announced.code);
        EXPECT_EQ(codes, c.announced);
        // The drop has to come before the lines are read: the bye it sends is what the last check
        // looks for.
        hub.client.drop();
        const auto lines = game.lines(0);
        ASSERT_FALSE(lines.empty());
        // The hello carries the old token even in the cases that later replace or remove it,
        // because it leaves before any answer arrives. The comparison of the whole line also pins
        // the order of the fields.
        EXPECT_EQ(lines[0], R"({"type":"hello","protocol":"zelvo-companions-bridge/1","listenerToken":")" +
                                listener_token + R"(","hubInstanceId":"hub-0123456789abcdef","sessionToken":")" +
                                stored_token + "\"}");
        // Only an established connection says goodbye.
        EXPECT_EQ(lines.back() == R"({"type":"bye"})", ok);
    }
}

// A game that sends a new code without pause: the page hears of the first few, not of each.
TEST(BridgeOpening, AGameSendingCodesWithoutPauseIsToldOfAFewOnly) {
    GameScript script{receive(), send(hello_result_awaiting)};
    for (int code = 0; code < 200; ++code) script.push_back(send(pending("C" + std::to_string(code))));
    // The acceptance stands behind all 200 codes, so "ok" proves that codes which are not
    // announced are still read and do not end the opening.
    script.push_back(send(accepted(new_token)));
    FakeBridgeGame game({script});
    Hub hub(game);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(hub.connect(), "ok");
    // The cast cuts off the fraction of a second, and the bound below makes up for it with one
    // spare group of four. An opening of under four seconds may announce 4 * (1 + 0 + 1) = 8
    // codes, one of five seconds 4 * (1 + 1 + 1) = 12.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // Four at once, then four more for each four seconds the opening took.
    EXPECT_LE(hub.announced.size(), 4u * (1 + static_cast<std::size_t>(seconds.count()) / 4 + 1));
    ASSERT_FALSE(hub.announced.empty());
    // The limit must not hold back the first code, or the player would wait for something to
    // confirm.
    EXPECT_EQ(hub.announced.front().code, "C0");
    hub.client.drop();
}

TEST(BridgeOpening, AHelloAfterUnpairedCarriesNoTokenAndAReconnectSaysByeFirst) {
    // The outer list has one script for each connection in the order they come, and lines(n) gives
    // what the game heard on connection n.
    FakeBridgeGame game({{receive(), send(hello_result_paired)},
                         {receive(), send(R"({"type":"error","kind":"unpaired"})")},
                         {receive(), send(hello_result_paired)}});
    Hub hub(game);
    // This wipes the id that Hub has set, so the first opening must create one, and the token is
    // put back alone.
    hub.record = {};
    hub.record.session_token = stored_token;
    EXPECT_EQ(hub.connect(), "ok");
    EXPECT_THAT(hub.record.hub_instance_id, ::testing::MatchesRegex("hub-[0-9a-f]{16}"));
    const std::string id = hub.record.hub_instance_id;
    // This attempt begins while the first connection is still up. The client says bye on the old
    // one before it tries anew, so the failure leaves the slot empty instead of falling back to
    // the earlier connection.
    EXPECT_NE(hub.connect(), "ok");
    EXPECT_FALSE(hub.client.connection().has_value()) << "the failed attempt left no connection";
    EXPECT_EQ(hub.connect(), "ok");
    // "unpaired" costs the record its token but not its id: the game goes on seeing the same hub
    // when it pairs again.
    EXPECT_EQ(hub.record.hub_instance_id, id);
    hub.client.drop();
    const std::string hello = R"({"type":"hello","protocol":"zelvo-companions-bridge/1","listenerToken":")" +
                              listener_token + R"(","hubInstanceId":")" + id + "\"";
    EXPECT_EQ(game.lines(0),
              (std::vector<std::string>{hello + R"(,"sessionToken":")" + stored_token + "\"}", R"({"type":"bye"})"}));
    EXPECT_EQ(game.lines(1).at(0), hello + R"(,"sessionToken":")" + stored_token + "\"}");
    // The closing brace follows the id directly, so the token field is left out altogether and not
    // sent empty.
    EXPECT_EQ(game.lines(2).at(0), hello + "}");
}

TEST(BridgeOpening, EndsWhenThePairingWindowOrAReadRunsOut) {
    {
        FakeBridgeGame game({{receive(), send(hello_result_awaiting), send(pending("AB12")), pause(600ms),
                              send(R"({"type":"pong"})")}});
        Hub hub(game);
        // The window of 400 ms is over before the pong due after 600 ms, and the read limit of 3 s
        // is still far off. The pairing text therefore can come from the window alone.
        hub.client.limits.pairing = 400ms;
        EXPECT_EQ(hub.connect(), "Pairing expired without confirmation in the game.");
        EXPECT_EQ(hub.pairing_code, "AB12");
        EXPECT_FALSE(hub.client.connection().has_value());
    }
    {
        // The pairing window is reached only while the game keeps talking.
        FakeBridgeGame game({{receive(), send(hello_result_awaiting), send(pending("AB12"))}});
        Hub hub(game);
        // Now the read limit of 200 ms is the shorter one against a pairing window of 3 s, and the
        // silence after the code ends the opening with the general text.
        hub.client.limits.read_write = 200ms;
        EXPECT_EQ(hub.connect(), unavailable);
        EXPECT_EQ(hub.pairing_code, "AB12");
    }
}

// The attempt fails before the game hears anything: no connection, or no hello.
TEST(BridgeOpening, NeverTalksToAnEndpointOrAPeerOfAnotherUser) {
    // The game has no script, as it is there just to lend its port and to count connections.
    FakeBridgeGame game({});
    {
        Hub hub(game);
        // With 0666 any user could rewrite the endpoint file and point the hub elsewhere, so the
        // client refuses it before it connects.
        std::filesystem::permissions(*hub.opening.endpoint, std::filesystem::perms(0666));
        EXPECT_EQ(hub.connect(), unavailable);
        // No endpoint at all gives the same text as a refused one.
        hub.opening.endpoint.reset();
        EXPECT_EQ(hub.connect(), unavailable);
    }
    {
        FailingRandom failing;
        Hub hub(game, failing);
        // An empty id forces the opening to draw random bytes, which is where the failing source
        // strikes.
        hub.record.hub_instance_id.clear();
        EXPECT_EQ(hub.connect(), "The system could not create a secure key for pairing.");
        // The failed draw must leave no half-made id behind, since a later opening would keep any
        // id it finds.
        EXPECT_EQ(hub.record, BridgeRecord{});
    }
    // This covers all three attempts above, so it has to stand after both blocks. It also comes
    // before the skip, and so runs without root.
    EXPECT_EQ(game.connections(), 0u);

    // The hub runs as a user of its own: root's listener is another user's, and hears nothing;
    // a listener of that user's own pairs.
    if (!zelvo::testing::running_as_root()) GTEST_SKIP() << "a listener of another user needs root";
    // The socket is created before the switch of user, which is what makes it root's.
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    // The port was bound as 0, so the kernel picked one, and this call reads it back for the
    // endpoint file.
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    zelvo::testing::TempDir local;
    // The folder was made by root. Without the new owner the unprivileged user could not write the
    // endpoint files into it.
    ASSERT_EQ(::chown(local.path().c_str(), zelvo::testing::unprivileged_uid, zelvo::testing::unprivileged_gid), 0);
    zelvo::testing::as_unprivileged_user([&] {
        BridgeClient client;
        client.limits = short_limits();
        BridgeRecord record{.hub_instance_id = "hub-1", .session_token = stored_token};
        EXPECT_FALSE(
            connect_bridge(client, record, {.endpoint = write_endpoint(local / "root", ntohs(address.sin_port))}));
        // The counterpart to the refusal: this game is started after the switch, so its listener
        // has the same user as the client, and the same record now connects.
        FakeBridgeGame own({{receive(), send(hello_result_paired)}});
        EXPECT_TRUE(connect_bridge(client, record, {.endpoint = write_endpoint(local / "own", own.port())}));
        client.drop();
    });
    // The kernel completes a connection before anyone accepts it, so the refused attempt still
    // waits in the queue. Non-blocking mode turns a missing connection into a failed check instead
    // of a hang.
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    ASSERT_TRUE(accepted.valid()) << "the hub did connect";
    char heard[16] = {};
    // A result of 0 means that the peer closed without sending a byte. A positive result would be
    // a hello that leaked, and -1 a connection still open.
    EXPECT_EQ(::recv(accepted.get(), heard, sizeof heard, 0), 0) << "the listener of another user heard " << heard;
}

// A dual-stack listener's accepted socket is an IPv6 one, listed in the tcp6 table.
TEST(BridgeOpening, FindsThePeerBehindADualStackListener) {
    UniqueFd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) GTEST_SKIP() << "no IPv6 here";
    const int both = 0;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    // The client connects over IPv4, which the IPv6 loopback address would not take. The wildcard
    // address, with IPV6_V6ONLY off, receives it as a mapped address.
    address.sin6_addr = in6addr_any;
    socklen_t length = sizeof address;
    // The option has to be set before bind, as Linux refuses to change it afterwards.
    ASSERT_EQ(::setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both), 0);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    zelvo::testing::TempDir local;
    BridgeClient client;
    client.limits = short_limits();
    // The opening is bound to time out here, so a short read limit saves the test the usual three
    // seconds.
    client.limits.read_write = 100ms;
    BridgeRecord record{.hub_instance_id = "hub-1"};
    // Nobody answers, so the opening runs out; the hello must have gone out first.
    EXPECT_FALSE(connect_bridge(client, record, {.endpoint = write_endpoint(local.path(), ntohs(address.sin6_port))}));
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    ASSERT_TRUE(accepted.valid());
    char heard[16] = {};
    // Reading 15 of the 16 bytes keeps the last one zero, so heard is a proper C string. The
    // prefix checked next is exactly 15 bytes long.
    ASSERT_GT(::recv(accepted.get(), heard, sizeof heard - 1, 0), 0);
    EXPECT_THAT(heard, ::testing::StartsWith(R"({"type":"hello")"));
}

std::string push(int n) { return R"({"type":"projection.push","projection":)" + std::to_string(n) + "}"; }

// An answer as compact JSON, or its failure's text.
template <class T>
std::string text_of(const std::expected<T, Message>& answer) {
    // Failures come out as plain text and answers as JSON, so an empty list of projections reads
    // "[]" and cannot be taken for a failure.
    if (!answer) return english(answer.error());
    return json::write_compact(json::to_value(*answer)).value();
}

// What the game answers to the one request of an exchange, and what the exchange gives.
struct ExchangeCase {
    const char* name;
    // In a script, {id} stands for the id of the request the game has just read, which the test
    // cannot know beforehand because ids are drawn at random.
    GameScript game;
    std::string outcome;
};

GameScript answering(const GameScript& answer) {
    // The receive() takes the request itself. Without it the answers would go out before there is
    // an id to put into them.
    GameScript rest{receive()};
    rest.insert(rest.end(), answer.begin(), answer.end());
    return paired_then(rest);
}

// This tells outcome_of which operation to run, so one table can hold the opening and both kinds
// of exchange.
enum class Exchange { Opening, Projection, Intent };

// The exchange's answer, or its failure's text.
std::string outcome_of(Hub& hub, Exchange exchange) {
    if (exchange == Exchange::Opening) return hub.connect();
    // The text differs from every outcome in the table, so an opening that fails cannot pass for
    // the expected failure of the exchange after it.
    if (hub.connect() != "ok") return "no connection";
    if (exchange == Exchange::Projection) return text_of(request_projection(hub.client, std::nullopt));
    return text_of(send_bridge_intent(hub.client, "c", 1, BridgeIntentKind::Rest));
}

// A game that drips a line byte by byte keeps every single read busy; the exchange still ends
// at its deadline, and a line must still be whole within the read limit.
TEST(BridgeExchanges, EndAtTheirDeadlineWhileTheGameDripsALine) {
    using zelvo::testing::drip;
    // 1500 bytes 20 ms apart: half a minute, far past every limit below.
    const auto dripping = drip(R"({"type":"pong","x":")" + std::string(1500, 'x'), 20ms);
    // In each row one limit is 400 ms and the other waiting limits are 5 s, so the result shows
    // which of them ended the operation.
    const struct {
        const char* name;
        Exchange exchange;
        BridgeLimits limits;
        std::string outcome;
    } cases[] = {
        {"the pairing window",
         Exchange::Opening,
         {.connect = 2s, .read_write = 5s, .pairing = 400ms, .exchange = 5s},
         "Pairing expired without confirmation in the game."},
        {"the read limit within the pairing window",
         Exchange::Opening,
         {.connect = 2s, .read_write = 400ms, .pairing = 5s, .exchange = 5s},
         unavailable},
        {"the projection window",
         Exchange::Projection,
         {.connect = 2s, .read_write = 5s, .pairing = 5s, .exchange = 400ms},
         unavailable},
        {"the intent window",
         Exchange::Intent,
         {.connect = 2s, .read_write = 5s, .pairing = 5s, .exchange = 400ms},
         unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An opening is dripped on while it awaits the confirmation. The other two need a finished
        // pairing first, and the drip starts after their request.
        FakeBridgeGame game({c.exchange == Exchange::Opening
                                 ? GameScript{receive(), send(hello_result_awaiting), dripping}
                                 : paired_then({receive(), dripping})});
        Hub hub(game);
        hub.client.limits = c.limits;
        EXPECT_EQ(outcome_of(hub, c.exchange), c.outcome);
        // The zero wait asks for the lines at once. Waiting would let the game finish and take
        // away the proof that the client ended first.
        EXPECT_TRUE(game.lines(0, 0ms).empty()) << "the game was still dripping when the exchange ended";
    }
}

TEST(BridgeProjection, GathersPushesThenTheAnswerOrStopsAtAFailure) {
    // Pushes are gathered in order, answers to other ids are passed over, and the own answer comes
    // last: 1, 2 and {"a":3} in the first case. "notReady" ends the exchange with what was
    // gathered so far, while other kinds fail it. An error without an id, or with a null one,
    // counts as meant for this request. The longest line allowed is 74 bytes up to the filler with
    // an id of 18, then 98304 - 77 of filler, 2 to close and the newline, 98304 in all.
    const ExchangeCase cases[] = {
        {"pushes first",
         {send(push(1)), send(R"({"type":"projection.value","requestId":"p-other","projection":9})"), send(push(2)),
          send(R"({"type":"intent.result","requestId":"{id}","accepted":true,"revision":1})"),
          send(R"({"type":"projection.value","requestId":"{id}","projection":{"a":3}})")},
         R"([1,2,{"a":3}])"},
        {"not ready without an id", {send(R"({"type":"error","kind":"notReady"})")}, "[]"},
        {"not ready for this id after a push",
         {send(push(1)), send(R"({"type":"error","kind":"notReady","requestId":"{id}"})")},
         "[1]"},
        {"another kind",
         {send(R"({"type":"error","kind":"timeout","requestId":null})")},
         "The game did not respond in time and nothing was changed in the game."},
        {"an error for another request, then the window ends",
         {send(R"({"type":"error","kind":"timeout","requestId":"p-other"})"), pause(500ms), send(push(1))},
         unavailable},
        {"a line ended by CRLF",
         {send_bytes(R"({"type":"projection.value","requestId":"{id}","projection":1})"
                     "\r\n")},
         "[1]"},
        {"a line of 98304 bytes",
         {send(R"({"type":"projection.value","requestId":"{id}","projection":")" +
               std::string(bridge_line_limit - 77, 'x') + "\"}")},
         "[\"" + std::string(bridge_line_limit - 77, 'x') + "\"]"},
        {"bytes that are not UTF-8", {send("{\"type\":\"projection.push\",\"projection\":\"\xff\"}")}, unavailable},
        {"the game closes", {close_connection()}, unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBridgeGame game({answering(c.game)});
        Hub hub(game);
        ASSERT_EQ(hub.connect(), "ok");
        EXPECT_EQ(text_of(request_projection(hub.client, std::nullopt)), c.outcome);
        // Even a closed connection or a broken line leaves the slot filled; emptying it is up to
        // the caller, through drop or a new opening.
        EXPECT_TRUE(hub.client.connection().has_value()) << "an exchange never changes the slot";
    }
}

TEST(BridgeProjection, KeepsAtMost256PushedValues) {
    GameScript rest{receive()};
    // Each push carries its own number, so the checks below can tell which of the 300 were kept.
    for (int i = 0; i < 300; ++i) rest.push_back(send(push(i)));
    rest.push_back(send(R"({"type":"projection.value","requestId":"{id}","projection":"answer"})"));
    FakeBridgeGame game({paired_then(rest)});
    Hub hub(game);
    ASSERT_EQ(hub.connect(), "ok");
    const auto values = request_projection(hub.client, std::string(creature_a));
    ASSERT_TRUE(values.has_value());
    // The answer itself does not count against the limit: 256 pushes and the answer make 257
    // values.
    ASSERT_EQ(values->size(), pushed_projections_limit + 1);
    // Value 255 at index 255 shows that the first 256 are kept and the later ones, 256 to 299, are
    // discarded.
    EXPECT_EQ(values->at(255), 255);
    EXPECT_EQ(values->back(), "answer");
    hub.client.drop();
    EXPECT_THAT(game.lines(0).at(1),
                ::testing::MatchesRegex(R"(\{"type":"projection.get","requestId":"p-[0-9a-f]{16}","creatureId":")" +
                                        std::string(creature_a) + R"("\})"));
}

TEST(BridgeIntent, EndsWithItsOwnResultOrAnError) {
    // Unlike a projection request, an intent gathers nothing: pushes are skipped, and "notReady"
    // is a failure. A refusal by the game is still an answer, with accepted false and its reason.
    // The result may also come as an array, whose places are the type, id, accepted, revision and
    // reason. In the last case the pause of 500 ms outlasts the exchange limit of 300 ms, so the
    // good result comes too late.
    const ExchangeCase cases[] = {
        {"another id, pushes, then its own",
         {send(R"({"type":"intent.result","requestId":"i-other","accepted":true,"revision":1})"), send(push(1)),
          send(R"({"type":"error","kind":"timeout","requestId":"i-other"})"),
          send(R"({"type":"intent.result","requestId":"{id}","accepted":false,"revision":8,"reason":"busy"})")},
         R"({"requestId":"{id}","accepted":false,"revision":8,"reason":"busy"})"},
        {"accepted",
         {send(R"(["intent.result","{id}",true,9,null])")},
         R"({"requestId":"{id}","accepted":true,"revision":9,"reason":null})"},
        {"not ready fails an intent",
         {send(R"({"type":"error","kind":"notReady"})")},
         "The game does not have a creature to show yet."},
        {"a kind in the wrong case", {send(R"({"type":"error","kind":"Timeout","requestId":"{id}"})")}, unavailable},
        {"an ignored message past the window",
         {pause(500ms), send(R"({"type":"pong"})"),
          send(R"({"type":"intent.result","requestId":"{id}","accepted":true,"revision":9})")},
         unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBridgeGame game({answering(c.game)});
        Hub hub(game);
        ASSERT_EQ(hub.connect(), "ok");
        const auto outcome =
            text_of(send_bridge_intent(hub.client, std::string(creature_a), 7, BridgeIntentKind::Rest));
        hub.client.drop();
        const auto lines = game.lines(0);
        // The hello, the intent and the bye: the client sends nothing in reply to messages it
        // ignores, and it does not repeat the intent.
        ASSERT_EQ(lines.size(), 3u);
        // The id is random, so it is taken from the request the game heard and then used for both
        // expectations.
        const auto id = json::Value::parse(lines[1])["requestId"].get<std::string>();
        EXPECT_EQ(lines[1], R"({"type":"intent","requestId":")" + id + R"(","creatureId":")" + std::string(creature_a) +
                                R"(","expectedRevision":7,"kind":"rest"})");
        std::string expected = c.outcome;
        // Failure texts have no placeholder and stay as they are. The 4 is the length of "{id}".
        if (const auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, id);
        EXPECT_EQ(outcome, expected);
    }
}

TEST(BridgeExchanges, NeedAConnectionAndCountIdsWhileTheRandomSourceFails) {
    // A client that never connected fails both exchanges with an ordinary error, and dropping it
    // does nothing.
    BridgeClient idle;
    EXPECT_EQ(text_of(send_bridge_intent(idle, "c", 1, BridgeIntentKind::Rest)), unavailable);
    EXPECT_EQ(text_of(request_projection(idle, std::nullopt)), unavailable);
    idle.drop();
    EXPECT_FALSE(idle.connection().has_value());

    FailingRandom failing;
    FakeBridgeGame game({paired_then({receive(), send(R"({"type":"error","kind":"notReady"})"), receive(),
                                      send(R"({"type":"error","kind":"notReady"})")})});
    // The opening succeeds in spite of the failing source because Hub has already set the id, so
    // nothing random is needed until the first request.
    Hub hub(game, failing);
    ASSERT_EQ(hub.connect(), "ok");
    // The same "notReady" gives an empty list here and an error for the intent below.
    EXPECT_EQ(text_of(request_projection(hub.client, std::nullopt)), "[]");
    EXPECT_EQ(text_of(send_bridge_intent(hub.client, "c", 1, BridgeIntentKind::OpenCare)),
              "The game does not have a creature to show yet.");
    hub.client.drop();
    // When no random bytes are to be had, the ids come from a counter in 16 digits. Both kinds of
    // request share it: the projection takes 0 and the intent 1, and the prefixes p- and i- are
    // kept. The hello is compared with itself, as this test is about the lines after it.
    EXPECT_EQ(
        game.lines(0),
        (std::vector<std::string>{
            game.lines(0).at(0), R"({"type":"projection.get","requestId":"p-0000000000000000"})",
            R"({"type":"intent","requestId":"i-0000000000000001","creatureId":"c","expectedRevision":1,"kind":"openCare"})",
            R"({"type":"bye"})"}));
}

}  // namespace
}  // namespace zelvo::companions::client_test
