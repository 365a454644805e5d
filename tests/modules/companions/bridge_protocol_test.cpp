// The bridge's lines: what the hub writes byte for byte, what it reads from the game, the
// line limit, request ids and the failure kinds' messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "modules/companions/bridge_protocol.hpp"
#include "support/english_messages.hpp"

namespace zelvo::companions {
namespace {

using ::testing::MatchesRegex;

// English wording of the general failure. The table of kinds below uses it for names that are not
// recognized, and the last test compares it with bridge_unavailable() itself, so both must resolve
// to the same sentence.
const std::string unavailable = "Sync unavailable.";

// Comparing whole strings pins the order of the keys, the lack of blanks and the closing line
// feed. An optional field without a value leaves its key out: a hello without a session has no
// sessionToken at all, not a null one. The intent case carries 18446744073709551615, the largest
// 64-bit value, which must be written digit for digit; a trip through a double would round it to
// 18446744073709551616.
TEST(BridgeLines, AreCompactWithTheirKeysInOrderAndALineFeed) {
    const std::string token(64, 'a');
    const struct {
        const char* name;
        std::expected<std::string, Message> line;
        // The JSON stands in a raw string, where \n would be two characters, so the line feed is a
        // second, ordinary literal that the language joins on. The hello with a session shows the
        // escaping: the quote in the token becomes \" while é stays as its UTF-8 bytes.
        std::string expected;
    } cases[] = {
        {"hello without a session", bridge_line(HelloLine{.listener_token = "l", .hub_instance_id = "hub-1"}),
         R"({"type":"hello","protocol":"zelvo-companions-bridge/1","listenerToken":"l","hubInstanceId":"hub-1"})"
         "\n"},
        {"hello with a session",
         bridge_line(HelloLine{.listener_token = "l", .hub_instance_id = "hub-1", .session_token = "s\"é"}),
         R"({"type":"hello","protocol":"zelvo-companions-bridge/1","listenerToken":"l","hubInstanceId":"hub-1","sessionToken":"s\"é"})"
         "\n"},
        {"projection of every creature", bridge_line(ProjectionGetLine{.request_id = "p-00"}),
         R"({"type":"projection.get","requestId":"p-00"})"
         "\n"},
        {"projection of one creature", bridge_line(ProjectionGetLine{.request_id = "p-00", .creature_id = "c1"}),
         R"({"type":"projection.get","requestId":"p-00","creatureId":"c1"})"
         "\n"},
        {"intent",
         bridge_line(IntentLine{.request_id = "i-01",
                                .creature_id = "c1",
                                .expected_revision = 18446744073709551615u,
                                .kind = BridgeIntentKind::FeedBasic}),
         R"({"type":"intent","requestId":"i-01","creatureId":"c1","expectedRevision":18446744073709551615,"kind":"feedBasic"})"
         "\n"},
        {"bye", bridge_line(ByeLine{}), "{\"type\":\"bye\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test here on a refused line, because the next line dereferences the result and
        // that needs a value.
        ASSERT_TRUE(c.line.has_value());
        EXPECT_EQ(*c.line, c.expected);
    }
}

// The limit counts the line feed, so the JSON text itself must stay at least one byte below it.
// The test walks up to that border with requests of exact size.
TEST(BridgeLines, RefuseAJsonTextThatReachesTheLineLimit) {
    // Bytes of the JSON text with an empty request id; the 1 taken off is the line feed. Here that
    // is the 40 bytes of {"type":"projection.get","requestId":""}.
    const auto around_the_id = bridge_line(ProjectionGetLine{}).value().size() - 1;
    // Pads the id with x, which needs no escaping, so the JSON text comes out at exactly json_size
    // bytes. The argument must not be below around_the_id, as the unsigned subtraction would wrap.
    const auto request = [&](std::size_t json_size) {
        return bridge_line(ProjectionGetLine{.request_id = std::string(json_size - around_the_id, 'x')});
    };
    // With a limit of 98304 this is a text of 98303 bytes, holding an id of 98263 characters. The
    // line feed brings the line to exactly 98304, which is still accepted; one more character is
    // refused.
    const auto longest = request(bridge_line_limit - 1);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), bridge_line_limit);
    EXPECT_EQ(request(bridge_line_limit).error(), bridge_unavailable());
}

// An id is the given letter, a dash and sixteen lower-case hexadecimal digits in both modes, so a
// reader of the line can't tell from the shape whether the digits were random or counted.
TEST(BridgeRequestIds, AreFreshRandomDigitsOrACountWhileTheSourceFails) {
    BridgeRequestIds random_ids;
    const auto first = random_ids.next('p');
    EXPECT_THAT(first, MatchesRegex("p-[0-9a-f]{16}"));
    EXPECT_NE(random_ids.next('p'), first);

    // With a source that fails, next still returns an id instead of an error. The count belongs to
    // the BridgeRequestIds object and is shared by the letters: after two ids for 'i' the first
    // one for 'p' ends in 2, not 0, so the digits stay unique within one connection.
    FailingRandom failing;
    BridgeRequestIds counted(failing);
    EXPECT_EQ(counted.next('i'), "i-0000000000000000");
    EXPECT_EQ(counted.next('i'), "i-0000000000000001");
    EXPECT_EQ(counted.next('p'), "p-0000000000000002");
    // Another connection counts afresh.
    EXPECT_EQ(BridgeRequestIds(failing).next('i'), "i-0000000000000000");
}

// Kinds are compared byte for byte. A capital letter, a trailing blank, an empty string or a name
// that is not in the list falls back to the general sentence, so a kind the hub doesn't know still
// gives the user a message.
TEST(BridgeErrorMessage, NamesTheKindsExactlyAndOtherwiseSaysUnavailable) {
    const struct {
        const char* kind;
        std::string text;
    } cases[] = {
        {"timeout", "The game did not respond in time and nothing was changed in the game."},
        {"unpaired", "The game does not recognize this connection. You must pair again."},
        {"notReady", "The game does not have a creature to show yet."},
        {"pairingRefused", "Pairing was not confirmed in the game window."},
        {"protocolMismatch", "This version of Zelvo and the game's version are not compatible. Update both."},
        {"pairingInProgress", "A pairing request is already waiting in the game window."},
        {"Timeout", unavailable},
        {"timeout ", unavailable},
        {"", unavailable},
        {"somethingElse", unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(zelvo::testing::english(bridge_error_message(c.kind)), c.text);
    }
}

// A message may come as an object, with its members in any order and unknown ones ignored, or as
// an array with the type first and the fields in a set order. In ["hello.result","x",false,true]
// the third element is paired and the fourth awaitingConfirmation. Fields left out of an expected
// value keep their defaults, so PairingResult{} stands for not accepted, no token and no reason,
// and an explicit null reads the same as a missing optional field.
TEST(ServerLines, ReadEachTypeAsObjectOrArray) {
    // Only two members, far fewer than a full projection has, and the line is still read: parsing
    // keeps the projection as plain JSON and doesn't check what is in it.
    const json::Value projection = json::Value::parse(R"({"creatureId":"c1","revision":3})");
    const struct {
        const char* line;
        ServerMessage message;
    } cases[] = {
        {R"({"paired":true,"type":"hello.result","protocol":"x","awaitingConfirmation":false})",
         HelloResult{.protocol = "x", .paired = true}},
        {R"(["hello.result","x",false,true])", HelloResult{.protocol = "x", .awaiting_confirmation = true}},
        {R"({"type":"pairing.pending","code":"123-456","expiresInSeconds":10})",
         PairingPending{.code = "123-456", .expires_in_seconds = 10}},
        {R"({"type":"pairing.result","accepted":false,"sessionToken":null})", PairingResult{}},
        {R"(["pairing.result",true,"t","r"])", PairingResult{.accepted = true, .session_token = "t", .reason = "r"}},
        // The optional fields may be left out at the end of the array form.
        {R"(["pairing.result",false])", PairingResult{}},
        {R"(["pairing.result",true,"t"])", PairingResult{.accepted = true, .session_token = "t"}},
        {R"(["intent.result","i-1",true,4])", IntentResult{.request_id = "i-1", .accepted = true, .revision = 4}},
        {R"(["error","timeout"])", BridgeError{.kind = "timeout"}},
        {R"({"type":"projection.value","requestId":"p-1","projection":{"creatureId":"c1","revision":3}})",
         ProjectionValue{.request_id = "p-1", .projection = projection}},
        {R"({"type":"projection.push","projection":null})", ProjectionPush{}},
        {R"({"type":"intent.result","requestId":"i-1","accepted":false,"revision":18446744073709551615,"reason":"busy"})",
         IntentResult{.request_id = "i-1", .revision = 18446744073709551615u, .reason = "busy"}},
        {R"({"type":"pong","anything":[1,2]})", Pong{}},
        {R"(["pong"])", Pong{}},
        {R"({"type":"error","kind":"notReady"})", BridgeError{.kind = "notReady"}},
        {R"(["error","timeout","i-2"])", BridgeError{.kind = "timeout", .request_id = "i-2"}},
        {"{\"type\":\"pong\"} \t\r\n", Pong{}},
        {"{\"type\":\"pong\"}\xc2\xa0\n", Pong{}},  // a no-break space is white space too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto read = parse_server_line(c.line);
        ASSERT_TRUE(read.has_value());
        // The comparison covers the variant's alternative as well as its fields. On a mismatch the
        // index shows which alternative was read.
        EXPECT_TRUE(*read == c.message) << "alternative " << read->index();
    }
}

// Several refusals are near neighbours of accepted lines. A push without a projection member is
// refused while one with null is read; 10.0 is no integer; 18446744073709551616 is one above the
// 64-bit range. An array may lack only trailing optional fields and may not have extra ones. A
// repeated type, a second value on the line, a leading byte-order mark and invalid UTF-8, even
// inside a member that would be ignored, each spoil the whole line.
TEST(ServerLines, RefuseAnythingButExactlyOneKnownMessage) {
    const char* cases[] = {
        R"({"type":"Pong"})",
        R"({"type":"ping"})",
        R"({"kind":"timeout"})",
        R"({"type":null})",
        R"({"type":{"pong":null}})",
        R"(["Pong"])",
        R"([])",
        R"("pong")",
        R"({"type":"pong","type":"pong"})",
        R"({"type":"pong"}{"type":"pong"})",
        R"({"type":"error"})",
        R"({"type":"hello.result","protocol":"x","paired":"true","awaitingConfirmation":false})",
        R"({"type":"pairing.pending","code":"1","expiresInSeconds":10.0})",
        R"({"type":"pairing.pending","code":"1","expiresInSeconds":-1})",
        R"({"type":"intent.result","requestId":"i","accepted":true,"revision":18446744073709551616})",
        R"({"type":"projection.push"})",
        R"(["error"])",
        R"(["intent.result","i-1",true])",
        R"(["intent.result","i-1",true,4,null,"more"])",
        "\xef\xbb\xbf{\"type\":\"pong\"}",
        "{\"type\":\"pong\",\"x\":\"\xff\"}",
        "",
        " \r\n",
    };
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_server_line(line).error(), bridge_unavailable());
    }
}

// A stream that hands out its bytes a few at a time, then ends or fails.
struct ScriptedStream {
    std::string bytes;
    // Most bytes handed out per call, whatever room the caller offers; small values split a line
    // over many reads.
    std::size_t chunk = 8192;
    // Chooses what follows the last byte: false gives the orderly end of a stream, true a read
    // error.
    bool fails_at_end = false;
    // Position of the next byte to hand out. It lives in the stream and not in the callable, so it
    // carries over from one read_line to the next.
    std::size_t offset = 0;

    // The callable keeps a pointer to this object, so the stream must stay in place and outlive
    // the reader that uses it. The deadline argument is ignored: this source never times out.
    BridgeByteSource source() {
        return [this](std::span<char> out, BridgeClock::time_point) -> std::optional<std::size_t> {
            // A count of 0 tells the reader that the stream has ended, while nullopt tells it that
            // the read failed. The reader treats bytes left without a line feed differently in the
            // two cases.
            if (offset == bytes.size()) return fails_at_end ? std::nullopt : std::optional<std::size_t>(0);
            // The smallest of the room offered, the chunk and what is left. With a chunk of 7,
            // room for 8192 and 3 bytes left, the call copies 3.
            const auto count = std::min({out.size(), chunk, bytes.size() - offset});
            std::copy_n(bytes.data() + offset, count, out.data());
            offset += count;
            return count;
        };
    }
};

// A line of blanks whose size includes the line feed, the way the limit is counted. The size must
// be at least 1, since the subtraction is unsigned.
std::string line_of(std::size_t size_with_feed) { return std::string(size_with_feed - 1, ' ') + "\n"; }

// The same stream is read in pieces of 1, 7 and 8192 bytes and must give the same lines each time.
// Reads that end in the middle of a line, or bring several lines at once, must not change where a
// line begins or ends.
TEST(BridgeLineReader, TakesLinesUpToTheLimitAndResumesAfterAnOverlongOne) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
        SCOPED_TRACE(chunk);
        // In order: a short line ending in \r\n, a line of exactly the limit, a line one byte over
        // it, a short line, and a last one without a line feed.
        ScriptedStream stream{.bytes = "{\"type\":\"pong\"}\r\n" + line_of(bridge_line_limit) +
                                       std::string(bridge_line_limit, 'x') + "\n" + "tail\nlast",
                              .chunk = chunk};
        BridgeLineReader reader(stream.source());
        // The line comes back with its ending, carriage return included; it is parse_server_line
        // that puts up with the white space at the end.
        EXPECT_EQ(reader.read_line(), "{\"type\":\"pong\"}\r\n");
        EXPECT_EQ(reader.read_line(), line_of(bridge_line_limit));
        // 98305 bytes with the line feed last: too long, and those bytes are gone.
        EXPECT_EQ(reader.read_line(), std::nullopt);
        // The refused read took exactly the overlong line, 98304 x and the line feed, so the next
        // one starts cleanly at this line.
        EXPECT_EQ(reader.read_line(), "tail\n");
        EXPECT_EQ(reader.read_line(), "last");  // ended by the end of the stream
        EXPECT_EQ(reader.read_line(), std::nullopt);
    }
}

// A refused read uses up the limit plus one byte and doesn't look for the end of the line. What
// comes next therefore depends on how long the line was.
TEST(BridgeLineReader, FailsWithoutALineFeedWithinTheLimitOrWhenTheStreamFails) {
    // 98309 x and a line feed. The first read drops 98305 bytes, which leaves four x and the line
    // feed for the second.
    ScriptedStream overlong{.bytes = std::string(bridge_line_limit + 5, 'x') + "\n"};
    BridgeLineReader reader(overlong.source());
    EXPECT_EQ(reader.read_line(), std::nullopt);
    EXPECT_EQ(reader.read_line(), "xxxx\n");  // the read resumes in the middle of the line

    // Bytes collected before a read error are dropped. Compare "last" above, which is returned
    // because its stream ended in order.
    ScriptedStream failing{.bytes = "partial", .fails_at_end = true};
    BridgeLineReader failing_reader(failing.source());
    EXPECT_EQ(failing_reader.read_line(), std::nullopt);
}

// A bad line doesn't spoil the reader: after three failures of different kinds the next good line
// is still read.
TEST(ReadServerMessage, ParsesOneLineAndReportsEveryFailureAsUnavailable) {
    ScriptedStream stream{.bytes = "{\"type\":\"pong\"}\n{\"type\":\"Pong\"}\n\xff\n" + line_of(bridge_line_limit + 1) +
                                   R"(["error","unpaired",null])"};
    BridgeLineReader reader(stream.source());
    const auto first = read_server_message(reader);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::holds_alternative<Pong>(*first));
    // The three are an unknown type, a line that is not UTF-8, and a line one byte too long. That
    // last one has exactly the 98305 bytes a refused read drops, so the error message after it is
    // met at its beginning.
    for (int failure = 0; failure < 3; ++failure) {
        SCOPED_TRACE(failure);
        const auto read = read_server_message(reader);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), bridge_unavailable());
    }
    const auto error = read_server_message(reader);
    // This last line has no line feed, and its null in third place means no request id; neither
    // prevents it from being read.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(std::get<BridgeError>(*error).kind, "unpaired");
    EXPECT_EQ(read_server_message(reader).error(), bridge_unavailable());  // the game closed the stream
    EXPECT_EQ(zelvo::testing::english(bridge_unavailable()), unavailable);
}

}  // namespace
}  // namespace zelvo::companions
