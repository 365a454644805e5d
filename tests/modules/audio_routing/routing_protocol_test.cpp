/*
 * Checks how helper requests and responses are turned into canonical bytes, sealed with a MAC, and
 * read and opened again. The canonical form is pinned as exact text, and the HMAC is compared with
 * the one the openssl command computes. Reading an envelope settles only its form, while opening
 * it checks the MAC, so the tests take those steps in that order. The MAC covers the canonical
 * bytes of the parsed message and not the text received, which is why differently written texts
 * can share one MAC. The openssl cases need that program on the path and a POSIX `popen`.
 */
#include "modules/audio_routing/routing_protocol.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "modules/audio_routing/routing_test_support.hpp"

namespace zelvo::audio_routing {
namespace {

using testing::test_key;

// Computes the reference MAC outside the program under test. The message goes through a file so
// that its length is exact, zero included, and `-r` prints the digest first on the line, so the
// first 64 characters are the 32 bytes in hex. If openssl prints nothing the result is empty,
// which cannot equal a real digest, so the test fails instead of passing unnoticed.
std::string openssl_hmac(std::string_view key_hex, std::string_view message) {
    const std::string path = ::testing::TempDir() + "/hmac_message";
    // Every call reuses this path; opening for writing truncates it, so nothing of an earlier
    // message remains.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(message.data(), 1, message.size(), file);
    std::fclose(file);
    const std::string command = "openssl dgst -sha256 -mac HMAC -macopt hexkey:" + std::string(key_hex) + " -r " + path;
    std::FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::string(line, 64) : std::string();
}

TEST(RoutingProtocolMac, MatchesOpensslAtBlockBoundaries) {
    const auto key = test_key();
    // SHA-256 works in 64-byte blocks and its padding takes at least 9 bytes. 55 + 9 = 64 still
    // fits one block, while 56 spills into another; 63, 64 and 65 surround a full block. HMAC puts
    // one whole key block before the message, so these edges stay where they are.
    for (std::size_t length : {0, 55, 56, 63, 64, 65}) {
        SCOPED_TRACE(length);
        const std::string message(length, 'm');
        EXPECT_EQ(hex_lower(crypto::hmac_sha256(key.bytes(), bytes_of(message))),
                  openssl_hmac(testing::test_key_hex, message));
    }
}

// All members but the operation are fixed, so two requests built here differ only in what they
// ask. The other tests repeat the same request id and nonce in their literal texts and must change
// along with these.
RoutingRequest request_with(RoutingOperation operation) {
    return {std::string(protocol_version), "routing-1-1", std::string(64, 'a'), std::move(operation)};
}

TEST(RoutingProtocolCanonical, WritesDeclaredOrderAndMinimalEscapes) {
    const std::string head = R"({"protocolVersion":"zelvo-audio-routing-helper/1.0","requestId":"routing-1-1",)"
                             R"("clientNonce":")" +
                             std::string(64, 'a') + R"(","operation":)";
    const struct {
        const char* name;
        RoutingOperation operation;
        std::string operation_json;
    } cases[] = {
        {"probe", CapabilityProbe{}, R"({"kind":"capability_probe"})"},
        {"escapes",
         SetDefaultOutput{"a\"b\\c/\b\t\n\f\r\x01\x1f\x7f", {DefaultRole::Communications, DefaultRole::Console}},
         R"({"kind":"set_default_output","endpoint_id":"a\"b\\c/\b\t\n\f\r\u0001\u001f)"
         "\x7f"
         R"(","roles":["communications","console"]})"},
        {"non-ascii", SetDefaultOutput{"{0.0.0}.caf\xc3\xa9\xe2\x82\xac", {DefaultRole::Multimedia}},
         "{\"kind\":\"set_default_output\",\"endpoint_id\":\"{0.0.0}.caf\xc3\xa9\xe2\x82\xac\",\"roles\":["
         "\"multimedia\"]}"},
        {"get", GetApplicationOutput{{4294967295u, 18446744073709551615ull}},
         R"({"kind":"get_application_output","application":{"processId":4294967295,)"
         R"("creationTime100ns":18446744073709551615}})"},
        {"reset", SetApplicationOutput{{7, 9}, std::nullopt},
         R"({"kind":"set_application_output","application":{"processId":7,"creationTime100ns":9},"endpoint_id":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared byte for byte, because the MAC is taken over these bytes: one changed blank or
        // another member order would make the two sides disagree.
        EXPECT_EQ(canonical_bytes(request_with(c.operation)), head + c.operation_json + "}");
    }
}

TEST(RoutingProtocolCanonical, ResponseWritesAllSixMembers) {
    // An error response still writes `result`, as null, and an ok response writes `error` as null,
    // so the set and order of members never depend on the status.
    RoutingResponse response{std::string(protocol_version),
                             "r",
                             "n",
                             ResponseStatus::Error,
                             std::nullopt,
                             RoutingError{"windows_error", "windows_audio_policy_error", false}};
    EXPECT_EQ(canonical_bytes(response),
              R"({"protocolVersion":"zelvo-audio-routing-helper/1.0","requestId":"r","clientNonce":"n",)"
              R"("status":"error","result":null,"error":{"code":"windows_error",)"
              R"("detailCode":"windows_audio_policy_error","rollbackFailed":false}})");
    // Status, error and result are changed together, since the writer's expected text shows each
    // of them separately.
    response.status = ResponseStatus::Ok;
    response.error.reset();
    response.result = CapabilityProbeResult{
        {{true, true, "default_output_policy_available"}, {false, true, "application_output_policy_unavailable"}}};
    EXPECT_EQ(canonical_bytes(response),
              R"({"protocolVersion":"zelvo-audio-routing-helper/1.0","requestId":"r","clientNonce":"n",)"
              R"("status":"ok","result":{"kind":"capability_probe","capabilities":{"defaultOutput":)"
              R"({"available":true,"internalApi":true,"detailCode":"default_output_policy_available"},)"
              R"("applicationOutput":{"available":false,"internalApi":true,)"
              R"("detailCode":"application_output_policy_unavailable"}}},"error":null})");
}

// Wire texts that all mean the same request: each must authenticate with the MAC computed
// over the canonical bytes of that request.
TEST(RoutingProtocolOpen, AuthenticatesTheRequestAsUnderstood) {
    const auto key = test_key();
    const RoutingRequest request = request_with(SetApplicationOutput{{42, 1000}, std::nullopt});
    // Made once from the typed request. None of the texts below has a MAC of its own, so a text
    // passes only if reading it gives back exactly this request.
    const std::string mac = seal_request(request, key.bytes())->mac;
    const std::string nonce(64, 'a');
    const std::string canonical = *canonical_bytes(request);
    // Leaving out `endpoint_id` means the same as null, because the canonical bytes write the null
    // back in. Arrays are taken by position in declared order, so [42,1000] is process 42 created
    // at 1000. The last text also ends in a line break, which reading must tolerate.
    const std::string cases[] = {
        R"({"payload":)" + canonical + R"(,"mac":")" + mac + "\"}",
        // members reordered, blanks between tokens, `kind` last, endpoint_id left out
        R"( { "mac" : ")" + mac +
            R"(" , "payload" : { "operation" : { "application" : { "creationTime100ns" : 1000, )"
            R"("processId" : 42 } , "kind" : "set_application_output" } , "clientNonce" : ")" +
            nonce + R"(" , "requestId" : "routing-1-1" , "protocolVersion" : "zelvo-audio-routing-helper/1.0" } } )",
        // unknown members inside and beside the payload, identity as a positional array
        R"({"extra":[1,{"x":null}],"payload":{"protocolVersion":"zelvo-audio-routing-helper/1.0","future":true,)"
        R"("requestId":"routing-1-1","clientNonce":")" +
            nonce +
            R"(","operation":{"kind":)"
            R"("set_application_output","application":[42,1000],"endpoint_id":null,"hint":"x"}},"mac":")" +
            mac + "\"}",
        // the whole envelope and request as positional arrays, MAC in upper case
        R"([["zelvo-audio-routing-helper/1.0","routing-1-1",")" + nonce +
            R"(",{"kind":"set_application_output","application":{"processId":42,"creationTime100ns":1000}}],")" +
            testing::upper(mac) + "\"]\r\n",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const auto envelope = read_request_envelope(text);
        ASSERT_TRUE(envelope.has_value()) << envelope.error();
        // Unknown members such as `future` and `hint` must leave no trace in the payload, or the
        // canonical bytes and with them the MAC would differ.
        EXPECT_EQ(envelope->payload, request);
        EXPECT_TRUE(open_request_envelope(*envelope, key.bytes()).has_value());
    }
}

TEST(RoutingProtocolOpen, RefusesBadMacsByReason) {
    const auto key = test_key();
    auto envelope = *seal_request(request_with(CapabilityProbe{}), key.bytes());
    const std::string good = envelope.mac;
    std::string flipped = good;
    // Picks a digit that is sure to differ from the one there. The text stays 64 valid hex digits,
    // so it gets past the form check and fails only in the comparison.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    // The two failures are kept apart: 63 or 65 digits, or a "g" among them, is not a MAC at all,
    // whereas a well-formed but different one fails authentication. Upper case is accepted, as in
    // the envelope texts above.
    const struct {
        std::string mac;
        std::optional<OpenFailure> failure;
    } cases[] = {
        {good, std::nullopt},
        {testing::upper(good), std::nullopt},
        {good.substr(0, 63), OpenFailure::InvalidAuthenticator},
        {good + "0", OpenFailure::InvalidAuthenticator},
        {good.substr(0, 63) + "g", OpenFailure::InvalidAuthenticator},
        {flipped, OpenFailure::AuthenticationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        // Only the MAC is replaced; the payload stays the one that was sealed, so each result
        // depends on the MAC alone.
        envelope.mac = c.mac;
        const auto opened = open_request_envelope(envelope, key.bytes());
        if (c.failure) {
            EXPECT_EQ(opened, std::unexpected(*c.failure));
        } else {
            EXPECT_TRUE(opened.has_value());
        }
    }
    // A MAC over the bytes as sent, in another member order, is not the canonical one.
    const std::string reordered = R"({"requestId":"routing-1-1","protocolVersion":"zelvo-audio-routing-helper/1.0",)"
                                  R"("clientNonce":")" +
                                  std::string(64, 'a') + R"(","operation":{"kind":"capability_probe"}})";
    // Same key and same request, with only the first two members swapped.
    envelope.mac = hex_lower(crypto::hmac_sha256(key.bytes(), bytes_of(reordered)));
    EXPECT_EQ(open_request_envelope(envelope, key.bytes()), std::unexpected(OpenFailure::AuthenticationFailed));
    // An unknown member under the MAC is dropped before the check, so the MAC no longer fits.
    const auto with_extra =
        read_request_envelope(R"({"payload":{"protocolVersion":"zelvo-audio-routing-helper/1.0",)"
                              R"("requestId":"routing-1-1","clientNonce":")" +
                              std::string(64, 'a') + R"(","operation":{"kind":"capability_probe"},"x":1},"mac":")" +
                              hex_lower(crypto::hmac_sha256(key.bytes(), bytes_of("x"))) + "\"}");
    // Reading succeeds despite the unknown member, so the refusal comes from opening. The MAC was
    // computed over the single byte "x", which makes it well formed but not the one for this
    // payload.
    ASSERT_TRUE(with_extra.has_value());
    EXPECT_EQ(open_request_envelope(*with_extra, key.bytes()), std::unexpected(OpenFailure::AuthenticationFailed));
}

TEST(RoutingProtocolRead, RefusesMalformedEnvelopes) {
    const std::string nonce(64, 'a');
    const std::string payload =
        R"({"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":{"kind":"capability_probe"}})";
    // Sixty-four zeros are enough, since reading does not verify the MAC. For the same reason the
    // short version, id and nonce in the payload are accepted here.
    const std::string mac(64, '0');
    // The envelope object is itself one level, so 127 nested arrays inside it reach depth 128 and
    // are accepted, while 128 reach 129 and are refused. The brackets sit in an unknown member,
    // which shows that the limit holds for ignored content too.
    const std::string deep = std::string(127, '[') + std::string(127, ']');
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    // Each refused row departs from an acceptable envelope in one respect. 4294967296 is one more
    // than 32 bits can hold and must be refused, not wrapped to 0. The oversized row adds only
    // blanks, which are otherwise allowed at the end, so size is the sole reason left; adding the
    // full limit to a non-empty text exceeds it whatever its value.
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"plain", R"({"payload":)" + payload + R"(,"mac":")" + mac + "\"}", true},
        {"depth 128", R"({"payload":)" + payload + R"(,"mac":")" + mac + R"(","x":)" + deep + "}", true},
        {"depth 129", R"({"payload":)" + payload + R"(,"mac":")" + mac + R"(","x":)" + too_deep + "}", false},
        {"trailing text", R"({"payload":)" + payload + R"(,"mac":")" + mac + "\"}x", false},
        {"repeated mac", R"({"payload":)" + payload + R"(,"mac":")" + mac + R"(","mac":")" + mac + "\"}", false},
        {"missing mac", R"({"payload":)" + payload + "}", false},
        {"repeated kind",
         R"({"payload":{"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":)"
         R"({"kind":"capability_probe","kind":"capability_probe"}},"mac":")" +
             mac + "\"}",
         false},
        {"unknown kind",
         R"({"payload":{"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":)"
         R"({"kind":"open_settings"}},"mac":")" +
             mac + "\"}",
         false},
        {"missing roles",
         R"({"payload":{"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":)"
         R"({"kind":"set_default_output","endpoint_id":"e"}},"mac":")" +
             mac + "\"}",
         false},
        {"unknown role",
         R"({"payload":{"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":)"
         R"({"kind":"set_default_output","endpoint_id":"e","roles":["game"]}},"mac":")" +
             mac + "\"}",
         false},
        {"pid beyond 32 bits",
         R"({"payload":{"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":)"
         R"({"kind":"get_application_output","application":[4294967296,1]}},"mac":")" +
             mac + "\"}",
         false},
        {"short array",
         R"({"payload":{"protocolVersion":"v","requestId":"r","clientNonce":"n","operation":)"
         R"({"kind":"get_application_output","application":[1]}},"mac":")" +
             mac + "\"}",
         false},
        {"payload as string", R"({"payload":")" + std::string("x") + R"(","mac":")" + mac + "\"}", false},
        {"too large", R"({"payload":)" + payload + R"(,"mac":")" + mac + "\"}" + std::string(max_envelope_bytes, ' '),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only acceptance is compared, so the wording of the errors can change freely.
        EXPECT_EQ(read_request_envelope(c.text).has_value(), c.accepted);
    }
}

TEST(RoutingProtocolRead, ResponseRoundTripsAndMissingNullablesAreNull) {
    const auto key = test_key();
    RoutingResponse response{std::string(protocol_version),
                             "r",
                             "n",
                             ResponseStatus::Ok,
                             ApplicationOutputObserved{std::nullopt, true},
                             std::nullopt};
    const auto sealed = seal_response(response, key.bytes());
    ASSERT_TRUE(sealed.has_value());
    // Goes through the written text and not just the structs, so a mismatch between writer and
    // reader shows up here.
    const auto read = read_response_envelope(*write_envelope(*sealed));
    ASSERT_TRUE(read.has_value()) << read.error();
    // The missing endpoint and the missing error must both survive as no value, not as empty
    // strings or objects.
    EXPECT_EQ(read->payload, response);
    EXPECT_TRUE(open_response_envelope(*read, key.bytes()).has_value());

    // `kind` comes after `verified`, so the reader cannot rely on meeting it first. The MAC "00"
    // is far too short to open, but reading leaves that judgement to the opening step.
    const auto without_nullables =
        read_response_envelope(R"({"payload":{"protocolVersion":"p","requestId":"r","clientNonce":"n","status":"ok",)"
                               R"("result":{"verified":true,"kind":"application_output_changed"}},"mac":"00"})");
    ASSERT_TRUE(without_nullables.has_value()) << without_nullables.error();
    // An absent endpoint reads as none, the same value a written null gives.
    EXPECT_EQ(without_nullables->payload.result, RoutingResult(ApplicationOutputChanged{std::nullopt, true}));
    EXPECT_EQ(without_nullables->payload.error, std::nullopt);
}

TEST(RoutingProtocolHex, KeysAndNoncesTakeEitherCase) {
    EXPECT_TRUE(decode_session_key(testing::test_key_hex).has_value());
    EXPECT_TRUE(decode_session_key(testing::upper(std::string(testing::test_key_hex))).has_value());
    const auto upper = decode_session_key(testing::upper(std::string(testing::test_key_hex)));
    // Accepting upper case is not enough: both spellings must decode to the same bytes, or the two
    // sides would compute different MACs.
    EXPECT_TRUE(std::ranges::equal(upper->bytes(), test_key().bytes()));
    // One digit short, one too many, one that is not hex within the right length, and nothing at
    // all. Both checks below must refuse each of them.
    for (const std::string& bad :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_session_key(bad).has_value());
        EXPECT_FALSE(is_hex_of_length(bad, 32));
    }
}

}  // namespace
}  // namespace zelvo::audio_routing
