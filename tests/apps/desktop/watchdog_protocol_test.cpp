/*
 * Checks the watchdog's line protocol without starting a process: the hello, readiness, command
 * and response lines as written and read, then the checks a hello has to pass before it is
 * accepted. Most lines to be read are assembled here from JSON text and an HMAC rather than by the
 * writer, so an error shared by writer and reader would still show. The tables pair an input with
 * the exact error text or with the value to be read. The writer ends a line with a line feed,
 * which the readers are given without.
 */
#include "apps/desktop/watchdog_protocol.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "support/english_messages.hpp"

namespace zelvo::desktop {
namespace {

// The bytes 0 to 31, the same key as in the openssl command below. Changing it makes the MAC
// written out in the readiness test wrong.
constexpr std::array<std::uint8_t, 32> session_key = [] {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}();
// Lower case throughout, so that a case below can differ from it in nothing but the case of some
// letters.
const std::string nonce = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const SessionIdentity session{"display-42-1", nonce};

// An envelope line around `payload` exactly as given, with the MAC of `signed_text`: by
// default those very bytes; for a payload the reader takes in a lenient form, its
// canonical encoding (the MAC covers the payload as read, encoded again).
std::string line_of(std::string_view payload, std::string_view beside = "", std::string_view signed_text = "") {
    // An empty `signed_text` means that the payload is signed as it stands, which is right for any
    // payload already in canonical form.
    if (signed_text.empty()) signed_text = payload;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(signed_text.data()),
                                              signed_text.size());
    // `beside` lands after the MAC but inside the envelope, outside what is signed, and so has to
    // bring its own comma: `,"note":[1]` adds a member there.
    return std::string(R"({"payload":)") + std::string(payload) + R"(,"mac":")" +
           hex_lower(crypto::hmac_sha256(session_key, bytes)) + '"' + std::string(beside) + "}";
}

// Also asserts that the line ended in a line feed, so each use checks the writer on that point
// too.
std::string without_line_feed(std::string line) {
    EXPECT_EQ(line.back(), '\n');
    line.pop_back();
    return line;
}

// Leaves out the protocol version so that a case can put a different, repeated or oddly spaced one
// in front; common() adds the regular one.
std::string identity(std::string_view request_id = "display-42-1", std::string_view client_nonce = nonce) {
    return R"("requestId":")" + std::string(request_id) + R"(","clientNonce":")" + std::string(client_nonce) + '"';
}

std::string common(std::string_view request_id = "display-42-1", std::string_view client_nonce = nonce) {
    return R"("protocolVersion":1,)" + identity(request_id, client_nonce);
}

TEST(WatchdogProtocol, ReadinessLineIsTheCanonicalEnvelope) {
    // The MAC from: printf '%s' '<payload>' | openssl dgst -sha256 -mac HMAC -macopt hexkey:000102...1f
    const std::string expected = R"({"payload":{"protocolVersion":1,"requestId":"display-42-1","clientNonce":")" +
                                 nonce +
                                 R"("},"mac":"7cfa7b044711980b2bd7743a33f263a33f9a320d26b431edff843b872229c944"})"
                                 "\n";
    const auto line = write_line(ProcessReady{1, session.request_id, nonce}, session_key);
    ASSERT_TRUE(line.has_value()) << line.error();
    // Compares every byte, because member order and spacing are part of the format: the MAC is
    // taken over exactly this text.
    EXPECT_EQ(*line, expected);
    EXPECT_TRUE(read_ready_line(without_line_feed(*line), session_key, session).has_value());
}

TEST(WatchdogProtocol, HelloCarriesThePreviousTopology) {
    // The creation time needs 64 bits and has to appear in the line as plain digits, without an
    // exponent. The monitor name holds backslashes, which JSON doubles, and the missing primary is
    // written as null rather than left out.
    const ProcessHello hello{
        1,
        session.request_id,
        nonce,
        4242,
        133'000'000'000'000'000,
        WatchdogHello{1, 15000, {TopologyMode::Extend, {{R"(\\.\DISPLAY1)", 1920, 1080, 59940, 0}}, std::nullopt}}};
    const auto line = write_line(hello, session_key);
    ASSERT_TRUE(line.has_value()) << line.error();
    // Stops at the start of the MAC, whose digits are not fixed here; that it fits is shown by
    // reading the line back.
    EXPECT_TRUE(line->starts_with(
        R"({"payload":{)" + common() +
        R"(,"parentPid":4242,"parentCreationTime100ns":133000000000000000,"watchdog":{"version":1,)"
        R"("deadlineMs":15000,"previous":{"mode":"extend","modes":[{"monitor":"\\\\.\\DISPLAY1",)"
        R"("width":1920,"height":1080,"refreshMhz":59940,"orientationDegrees":0}],"primary":null}}},"mac":")"))
        << *line;
    const auto read = read_hello_line(without_line_feed(*line), session_key);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->watchdog.previous, hello.watchdog.previous);
    EXPECT_EQ(read->parent_creation_time_100ns, hello.parent_creation_time_100ns);
    // Reading checks form and MAC; whether the version, identity and deadline are acceptable is a
    // second step that the caller has to take.
    EXPECT_TRUE(accept_hello(*read, DeadlineRule::Fixed).has_value());
}

TEST(WatchdogProtocol, LinesThatAreRefused) {
    const std::string ready = "{" + common() + "}";
    const std::string mac = R"(,"mac":")";
    // Cuts out the 64 digits that follow the `"mac":"` label. with_mac() then puts altered digits
    // around the same valid payload, so the MAC is the one thing that varies.
    const std::string good_mac = line_of(ready).substr(line_of(ready).find(mac) + mac.size(), 64);
    auto with_mac = [&](std::string_view digits) {
        return R"({"payload":)" + ready + mac + std::string(digits) + R"("})";
    };
    std::string upper = good_mac;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The three errors tell how far reading got. "Invalid" means the line lacks the required
    // shape. "Authentication failed" means the payload was readable but its canonical encoding
    // does not fit the MAC: `"protocolVersion": 1` was signed with its space, yet is encoded again
    // without it. "Identity mismatch" means an authentic line of another version or session. Extra
    // members are tolerated in the envelope but not in the payload.
    const struct {
        std::string name;
        std::string line;
        std::string error;  // empty: read
    } cases[] = {
        {"the canonical line", line_of(ready), ""},
        {"a MAC in upper case", with_mac(upper), ""},
        {"a MAC of 63 digits", with_mac(good_mac.substr(1)), "display watchdog readiness authentication failed"},
        {"a MAC of 65 digits", with_mac(good_mac + "0"), "display watchdog readiness authentication failed"},
        {"a MAC with a g", with_mac("g" + good_mac.substr(1)), "display watchdog readiness authentication failed"},
        {"a space after a colon", line_of(R"({"protocolVersion": 1,)" + identity() + "}"),
         "display watchdog readiness authentication failed"},
        {"members in another order",
         line_of(R"({"requestId":"display-42-1","protocolVersion":1,"clientNonce":")" + nonce + "\"}"),
         "display watchdog readiness authentication failed"},
        {"an escaped letter",
         line_of(R"({"protocolVersion":1,"requestId":"displ\u0061y-42-1","clientNonce":")" + nonce + "\"}"),
         "display watchdog readiness authentication failed"},
        {"an extra envelope member", line_of(ready, R"(,"note":[1])"), ""},
        {"white space after the envelope", line_of(ready) + " \t\r", ""},
        {"text after the envelope", line_of(ready) + "x", "display watchdog readiness is invalid"},
        {"an extra payload member", line_of("{" + common() + R"(,"extra":1})"),
         "display watchdog readiness is invalid"},
        {"a payload without its nonce", line_of(R"({"protocolVersion":1,"requestId":"display-42-1"})"),
         "display watchdog readiness is invalid"},
        {"an empty line", "", "display watchdog readiness is invalid"},
        {"a line feed inside", line_of(ready) + "\n", "display watchdog readiness is invalid"},
        {"a repeated member", line_of(R"({"protocolVersion":1,"protocolVersion":1,)" + identity() + "}"),
         "display watchdog readiness is invalid"},
        {"another protocol version", line_of(R"({"protocolVersion":2,)" + identity() + "}"),
         "display watchdog readiness identity mismatch"},
        {"a nonce in another case",
         line_of("{" + common("display-42-1", "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff") +
                 "}"),
         "display watchdog readiness identity mismatch"},
        {"another request id", line_of("{" + common("display-42-2") + "}"),
         "display watchdog readiness identity mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_ready_line(c.line, session_key, session);
        // Turns a successful read into an empty text, so accepted and refused lines go through one
        // comparison.
        EXPECT_EQ(read ? std::string() : read.error(), c.error);
    }
}

TEST(WatchdogProtocol, CommandsAndReports) {
    // A command without a value here must be refused as invalid although its MAC is right: an
    // unknown verb and a missing one are errors of form, not of authentication.
    const struct {
        std::string tail;
        std::optional<WatchdogMessage> message;
    } commands[] = {
        {R"("message":{"verb":"keep"})", KeepDisplays{}},
        {R"("message":{"verb":"revert-now"})", RevertNow{}},
        {R"("message":{"verb":"stay"})", std::nullopt},
        {R"("message":{})", std::nullopt},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.tail);
        const auto read = read_command_line(line_of("{" + common() + "," + c.tail + "}"), session_key, session);
        if (c.message) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, *c.message);
        } else {
            EXPECT_EQ(read.error(), "display watchdog command is invalid");
        }
    }
    // canonical_tail is set where the reader drops something. A reason beside "kept" is not part
    // of that report, so the MAC has to cover `{"outcome":"kept"}` alone. A failed restore, in
    // contrast, must have its reason, and outcome names are matched with their case. The letter
    // beyond ASCII is signed as its UTF-8 bytes, not as an escape.
    const struct {
        std::string tail;
        std::optional<WatchdogReport> report;
        std::string canonical_tail = "";
    } responses[] = {
        {R"("report":{"outcome":"kept"})", ReportKept{}},
        {R"("report":{"reason":"x","outcome":"kept"})", ReportKept{}, R"("report":{"outcome":"kept"})"},
        {R"("report":{"outcome":"restoredSingleScreen"})", ReportRestoredSingleScreen{}},
        {R"("report":{"outcome":"restoreFailed","reason":"não"})", ReportRestoreFailed{"não"}},
        {R"("report":{"outcome":"restoreFailed"})", std::nullopt},
        {R"("report":{"outcome":"Restored"})", std::nullopt},
    };
    for (const auto& c : responses) {
        SCOPED_TRACE(c.tail);
        // Left empty, it makes line_of() sign the payload as sent.
        const std::string canonical = c.canonical_tail.empty() ? "" : "{" + common() + "," + c.canonical_tail + "}";
        const auto read =
            read_response_line(line_of("{" + common() + "," + c.tail + "}", "", canonical), session_key, session);
        if (c.report && !canonical.empty()) {  // the MAC of the bytes as sent does not cover the form as read
            EXPECT_EQ(read_response_line(line_of("{" + common() + "," + c.tail + "}"), session_key, session).error(),
                      "display watchdog response authentication failed");
        }
        if (c.report) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, *c.report);
        } else {
            EXPECT_EQ(read.error(), "display watchdog response is invalid");
        }
    }
    const auto report =
        write_line(ProcessResponse{1, session.request_id, nonce, ReportRestoreFailed{"r"}}, session_key);
    ASSERT_TRUE(report.has_value());
    // The text runs on into the MAC member, which shows that nothing follows the reason inside the
    // payload.
    EXPECT_NE(report->find(R"("report":{"outcome":"restoreFailed","reason":"r"}},"mac")"), std::string::npos);
}

TEST(WatchdogProtocol, CommandLinesEndAt4095Bytes) {
    const ProcessCommand shortest{1, "", nonce, KeepDisplays{}};
    // The length of the line with an empty request id. Each `r` put into the id adds one byte, as
    // it needs no escape, so `size - base` of them give a line of exactly `size` bytes.
    const std::size_t base = without_line_feed(*write_line(shortest, session_key)).size();
    for (const std::size_t size : {std::size_t{4095}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        const std::string request_id(size - base, 'r');
        const ProcessCommand command{1, request_id, nonce, KeepDisplays{}};
        const auto written = write_line(command, session_key);
        const std::string line = line_of("{" + common(request_id) + R"(,"message":{"verb":"keep"}})");
        // Confirms that arithmetic on the line built by hand before the limit itself is tested.
        ASSERT_EQ(line.size(), size);
        const auto read = read_command_line(line, session_key, {request_id, nonce});
        // The limit counts the line without its line feed, so 4095 bytes pass and 4096 do not.
        // Writer and reader both hold to it, each with its own message. The long id does no harm
        // here: its length is limited when a hello is accepted, not when a command is read.
        if (size == 4095) {
            ASSERT_TRUE(written.has_value()) << written.error();
            EXPECT_EQ(without_line_feed(*written), line);
            EXPECT_TRUE(read.has_value());
        } else {
            EXPECT_EQ(written.error(), "display watchdog command exceeded its limit");
            EXPECT_EQ(read.error(), "display watchdog command is invalid");
        }
    }
}

TEST(WatchdogProtocol, HelloTopologyReadingRules) {
    // `beside` goes into the watchdog object, after the topology and not into it, which is what
    // tells the two cases with an extra member apart.
    auto payload = [](std::string_view previous, std::string_view beside = "") {
        return "{" + common() +
               R"(,"parentPid":7,"parentCreationTime100ns":9,"watchdog":{"version":1,)"
               R"("deadlineMs":15000,"previous":)" +
               std::string(previous) + std::string(beside) + "}}";
    };
    // `canonical` is the topology as the reader re-encodes it.
    auto hello = [&](std::string_view previous, std::string_view beside = "", std::string_view canonical = "") {
        // With a canonical topology given, the MAC covers the hello as the reader will encode it
        // again; without one it covers the text as sent.
        return line_of(payload(previous, beside), "", canonical.empty() ? "" : payload(canonical));
    };
    // The topology is read more leniently than what surrounds it: a missing orientation becomes 0,
    // a missing primary becomes null and unknown members are dropped, and the MAC has to cover
    // that completed form. The mode may also come as an object with one null member. An
    // orientation of 65536 is one more than 16 bits can hold.
    const struct {
        std::string name;
        std::string line;
        std::optional<Topology> previous;
    } cases[] = {
        {"absent orientation",
         hello(
             R"({"mode":"clone","modes":[{"monitor":"A","width":1,"height":2,"refreshMhz":3}],"primary":null})", "",
             R"({"mode":"clone","modes":[{"monitor":"A","width":1,"height":2,"refreshMhz":3,"orientationDegrees":0}],"primary":null})"),
         Topology{TopologyMode::Clone, {{"A", 1, 2, 3, 0}}, std::nullopt}},
        {"the object form of a mode and no primary",
         hello(R"({"mode":{"clone":null},"modes":[]})", "", R"({"mode":"clone","modes":[],"primary":null})"),
         Topology{TopologyMode::Clone, {}, std::nullopt}},
        {"an extra member in the topology",
         hello(R"({"mode":"internal","modes":[],"primary":"A","note":1})", "",
               R"({"mode":"internal","modes":[],"primary":"A"})"),
         Topology{TopologyMode::Internal, {}, "A"}},
        {"an extra member in the hello around it", hello(R"({"mode":"internal","modes":[]})", R"(,"note":1)"),
         std::nullopt},
        {"a capitalised mode", hello(R"({"mode":"Clone","modes":[]})"), std::nullopt},
        {"an orientation of 65536",
         hello(
             R"({"mode":"clone","modes":[{"monitor":"A","width":1,"height":2,"refreshMhz":3,"orientationDegrees":65536}]})"),
         std::nullopt},
        {"no refresh rate", hello(R"({"mode":"clone","modes":[{"monitor":"A","width":1,"height":2}]})"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_hello_line(c.line, session_key);
        if (c.previous) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(read->watchdog.previous, *c.previous);
        } else {
            // The refused topologies are called invalid rather than unauthenticated, so their form
            // is judged before the MAC.
            EXPECT_EQ(read.error(), "display watchdog hello is invalid");
        }
    }
}

TEST(WatchdogProtocol, AcceptingAHelloChecksInOrder) {
    // Starts from a hello that passes and lets the case spoil it, so a refusal can be traced to
    // the change.
    auto hello = [](auto change) {
        ProcessHello value{1, "display-42-1", nonce, 7, 9, WatchdogHello{1, 15000, {}}};
        change(value);
        return value;
    };
    using Rule = DeadlineRule;
    // The values sit at the edges of what is allowed: an id of 96 characters passes and one of 97
    // does not, and a nonce of 63 is one short. The fixed rule takes 15000 ms and refuses 14999 as
    // well as 20000. Test mode takes 200 but neither 0 nor 20000.
    const struct {
        std::string name;
        ProcessHello hello;
        Rule rule;
        std::string error;
    } cases[] = {
        {"as the hub writes it", hello([](ProcessHello&) {}), Rule::Fixed, ""},
        {"protocol 2 and a bad id", hello([](ProcessHello& h) {
             // Two faults at once: the version is reported and the empty id is not, which shows
             // that the version is checked first.
             h.protocol_version = 2;
             h.request_id = "";
         }),
         Rule::Fixed, "display watchdog protocol version is not supported"},
        {"contract 2", hello([](ProcessHello& h) { h.watchdog.version = 2; }), Rule::Fixed,
         "display watchdog protocol version is not supported"},
        {"an id of 96", hello([](ProcessHello& h) { h.request_id = std::string(96, '_'); }), Rule::Fixed, ""},
        {"an id of 97", hello([](ProcessHello& h) { h.request_id = std::string(97, '-'); }), Rule::Fixed,
         "display watchdog request identity is invalid"},
        {"an id with a space", hello([](ProcessHello& h) { h.request_id = "a b"; }), Rule::Fixed,
         "display watchdog request identity is invalid"},
        {"an id with a letter beyond ASCII", hello([](ProcessHello& h) { h.request_id = "é"; }), Rule::Fixed,
         "display watchdog request identity is invalid"},
        {"a nonce in upper case", hello([](ProcessHello& h) { h.client_nonce = std::string(64, 'F'); }), Rule::Fixed,
         ""},
        {"a nonce of 63", hello([](ProcessHello& h) { h.client_nonce = std::string(63, 'a'); }), Rule::Fixed,
         "display watchdog client nonce is invalid"},
        {"no parent pid", hello([](ProcessHello& h) { h.parent_pid = 0; }), Rule::Fixed,
         "display watchdog parent identity is invalid"},
        {"no creation time", hello([](ProcessHello& h) { h.parent_creation_time_100ns = 0; }), Rule::Fixed,
         "display watchdog parent identity is invalid"},
        {"a shorter deadline", hello([](ProcessHello& h) { h.watchdog.deadline_ms = 14999; }), Rule::Fixed,
         "display watchdog deadline does not match the parent contract"},
        {"a shorter deadline in test mode", hello([](ProcessHello& h) { h.watchdog.deadline_ms = 200; }),
         Rule::TestMode, ""},
        {"deadline 0 in test mode", hello([](ProcessHello& h) { h.watchdog.deadline_ms = 0; }), Rule::TestMode,
         "display watchdog deadline is outside its fixed bound"},
        {"deadline 20000", hello([](ProcessHello& h) { h.watchdog.deadline_ms = 20000; }), Rule::Fixed,
         "display watchdog deadline does not match the parent contract"},
        {"deadline 20000 in test mode", hello([](ProcessHello& h) { h.watchdog.deadline_ms = 20000; }), Rule::TestMode,
         "display watchdog deadline is outside its fixed bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto accepted = accept_hello(c.hello, c.rule);
        EXPECT_EQ(accepted ? std::string() : accepted.error(), c.error);
    }
    // The contract version can also be checked on its own, before there is a process hello around
    // it; the message then names the version found.
    EXPECT_TRUE(check_watchdog_hello_version(WatchdogHello{1, 15000, {}}).has_value());
    EXPECT_EQ(check_watchdog_hello_version(WatchdogHello{2, 15000, {}}).error(),
              "the automatic display restore is not compatible (version 2)");
}

}  // namespace
}  // namespace zelvo::desktop
