/*
 * Checks the frame codec from three sides: fixed tables of inputs with their expected error texts,
 * comparison with the openssl program and stored seed frames, and seeded random mutations. Helpers
 * build either raw bytes, for faults found before the MAC is compared, or frames signed with
 * session_key after a change, for faults found behind it. Results are reduced to one string, so a
 * table row can state success and failure in the same way. Many rows break two rules at once and
 * thereby fix the order of the decoder's checks, so reordering those checks fails tests even if
 * each check still works.
 */
#include "modules/camera/frame_protocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/fuzz_frame_decoder.hpp"
#include "core/encoding.hpp"
#include "support/test_support.hpp"

namespace zelvo::camera {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::frame_with_valid_mac;
using fuzz::session_key;

// Writes the marker and then each length as four bytes, highest first: 65537 becomes 0, 1, 0, 1.
// One length gives the five-byte control prefix, two give the nine-byte preview prefix. The
// lengths are not compared with any content, so a row can declare sizes that the input does not
// hold.
Bytes prefix(std::uint8_t marker, std::initializer_list<std::size_t> lengths) {
    Bytes out{marker};
    for (const std::size_t length : lengths)
        for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(length >> shift));
    return out;
}

// A control frame around any JSON text, its length declared truthfully.
Bytes raw_control(std::string_view json) {
    Bytes out = prefix(control_marker, {json.size()});
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// The members of a valid control frame except its mac, which comes with signing. A table row
// changes one or two of them before that, so the frame still carries a matching MAC and the fault
// is found by the member checks.
JsonObject control_members() {
    return {{"name", "hello"}, {"payload", JsonObject{}}, {"protocol", control_protocol}, {"requestId", "r-1"}};
}

// A valid preview header without its mac. The image length is a parameter because payloadLength
// has to agree with the image that is signed along with it, otherwise decoding ends in
// PreviewPayloadLengthMismatch.
JsonObject preview_header(std::size_t jpeg_length) {
    return {{"encoding", "jpeg"},
            {"event", "previewFrame"},
            {"generation", 7},
            {"height", 540},
            {"payloadLength", jpeg_length},
            {"protocol", preview_protocol},
            {"sequence", 3},
            {"timestampNs", 99},
            {"variant", "after"},
            {"width", 960}};
}

// The result is dereferenced without a test, so pass only objects that frame_with_valid_mac can
// turn into a frame.
Bytes signed_control(JsonObject object) { return *frame_with_valid_mac(std::move(object), control_marker); }

Bytes signed_preview(JsonObject header, const Bytes& jpeg) {
    return *frame_with_valid_mac(std::move(header), preview_marker, jpeg);
}

// Takes the object by value and returns the altered copy, which lets the edit stand inside a table
// row as one expression and leaves the caller's object as it was.
template <class Change>
JsonObject changed(JsonObject object, Change change) {
    change(object);
    return object;
}

// Works for both decoders and for the encoders, since the type of the value is a template
// parameter. On success the value itself is dropped; tests that need its content decode again and
// look at the fields.
template <class T>
std::string outcome(const std::expected<T, ControlProtocolError>& result) {
    return result ? "decoded" : to_text(result.error());
}

// Has the length and the digits a MAC needs, so text that carries it gets past the encoding check
// and stops at the comparison. In the tables MacMismatch therefore means that the earlier checks
// were passed.
const std::string zero_mac(64, '0');

// Written by hand rather than by the encoder, so that the payload can hold spellings the encoder
// would not produce. The members around it are already in key order without blanks, which leaves
// the payload as the only possible cause of a NonCanonicalJson result. The payload text goes in
// unescaped.
std::string with_payload(std::string_view payload) {
    return R"({"mac":")" + zero_mac + R"(","name":"x","payload":)" + std::string(payload) +
           R"(,"protocol":"zelvocam-control/1.4","requestId":"r1"})";
}

// The rows follow the decoder's order: marker, prefix, declared size, available bytes, JSON
// syntax, root type, floats, canonical form, MAC, then the members. A size over the limit is
// reported although the bytes are missing as well: 65537 is refused by its prefix alone, while 10
// asks for 5 + 10 = 15 bytes.
TEST(DecodeControlFrame, ChecksEachStepInOrder) {
    const struct {
        std::string name;
        Bytes input;
        std::string_view error;
    } cases[] = {
        {"empty", {}, "IncompleteFrame { required: 1, available: 0 }"},
        {"preview marker", {'J', 0, 0}, "UnexpectedFrameType { expected: 67, found: 74 }"},
        {"short prefix", {'C', 0, 0, 0}, "IncompleteFrame { required: 5, available: 4 }"},
        {"declared too large, nothing more needed", prefix(control_marker, {65537}),
         "ControlJsonTooLarge { declared: 65537 }"},
        {"declared beyond the input", prefix(control_marker, {10}), "IncompleteFrame { required: 15, available: 5 }"},
        {"empty JSON", raw_control(""), "InvalidJson"},
        {"array root", raw_control("[]"), "JsonRootMustBeObject"},
        {"float before the canonical check", raw_control(R"({"a": 1.0})"), "FloatingPointNumber"},
        {"blank after a colon", raw_control(R"({"a": 1})"), "NonCanonicalJson"},
        {"no mac", raw_control("{}"), R"(MissingField("mac"))"},
        {"mac a number", raw_control(R"({"mac":1})"), R"(InvalidField("mac"))"},
        {"mac uppercase", raw_control(R"({"mac":")" + std::string(64, 'A') + "\"}"), "InvalidMacEncoding"},
        {"mac of 63 digits", raw_control(R"({"mac":")" + std::string(63, 'a') + "\"}"), "InvalidMacEncoding"},
        {"mac of 65 digits", raw_control(R"({"mac":")" + std::string(65, 'a') + "\"}"), "InvalidMacEncoding"},
        {"wrong mac beats missing members", raw_control(R"({"mac":")" + zero_mac + "\"}"), "MacMismatch"},
        {"altered after signing",
         [&] {
             // Signing comes first and the edit second, so the MAC belongs to the old name.
             // Changing the members before signing would give a valid frame instead.
             auto frame = signed_control(control_members());
             // The h of the name is the only one in the frame: it is no hexadecimal digit, no
             // other member contains it, and the JSON length of 154 is a different byte. The mac
             // text and the prefix thus stay as they were and only authenticated content changes.
             std::ranges::replace(frame, std::uint8_t{'h'}, std::uint8_t{'j'});  // "hello" -> "jello"
             return frame;
         }(),
         "MacMismatch"},
        {"missing members named in order",
         signed_control(changed(control_members(),
                                [](auto& o) {
                                    // With two members gone, the error names the one that comes
                                    // first in the order of checking, whatever the order of the
                                    // erase calls.
                                    o.erase("name");
                                    o.erase("requestId");
                                })),
         R"(MissingField("name"))"},
        {"missing before unexpected",
         signed_control(changed(control_members(),
                                [](auto& o) {
                                    // The extra key sorts before every expected one, yet the
                                    // missing member is reported. The decoder thus looks for
                                    // absent members before it looks for surplus ones.
                                    o.erase("requestId");
                                    o["aaa"] = 1;
                                })),
         R"(MissingField("requestId"))"},
        {"unexpected member", signed_control(changed(control_members(), [](auto& o) { o["zzz"] = 1; })),
         R"(UnexpectedField("zzz"))"},
        {"protocol not a text, before a bad request id",
         signed_control(changed(control_members(),
                                [](auto& o) {
                                    // Both values are wrong and only the protocol is reported, so
                                    // its check has to stay ahead of the request id.
                                    o["protocol"] = 1;
                                    o["requestId"] = "-";
                                })),
         R"(InvalidField("protocol"))"},
        {"another protocol",
         signed_control(changed(control_members(), [](auto& o) { o["protocol"] = "zelvocam-control/1.3"; })),
         R"(IncompatibleControlProtocol { expected: "zelvocam-control/1.4", received: "zelvocam-control/1.3" })"},
        {"request id not a text", signed_control(changed(control_members(), [](auto& o) { o["requestId"] = 1; })),
         R"(InvalidField("requestId"))"},
        {"request id rule, before the name",
         signed_control(changed(control_members(),
                                [](auto& o) {
                                    // The id breaks its rule by starting with a hyphen and the
                                    // name has the wrong type. The id wins, which shows that the
                                    // type and rule of one member are settled before the next
                                    // member is looked at.
                                    o["requestId"] = "-a";
                                    o["name"] = 5;
                                })),
         "InvalidRequestId"},
        {"name not a text", signed_control(changed(control_members(), [](auto& o) { o["name"] = 5; })),
         R"(InvalidField("name"))"},
        {"name rule", signed_control(changed(control_members(), [](auto& o) { o["name"] = "Hello"; })),
         "InvalidMessageName"},
        {"payload not an object",
         signed_control(changed(control_members(), [](auto& o) { o["payload"] = JsonArray{}; })),
         R"(InvalidField("payload"))"},
        {"valid", signed_control(control_members()), "decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_control_frame(c.input, session_key)), c.error);
    }
}

TEST(DecodePreviewFrame, ChecksEachStepInOrder) {
    const Bytes jpeg{0xff, 0xd8, 0xff, 0xd9};
    // Signs the header after the change and together with the four-byte image, so these rows pass
    // the MAC and fail on a member. Because the header starts with the true image length, only a
    // row that sets payloadLength itself can disagree with it: 3 declared against 4 actual.
    const auto header = [&](auto change) { return signed_preview(changed(preview_header(jpeg.size()), change), jpeg); };
    // The prefix holds two lengths, and the header's is judged first: with 4097 and 1048577 both
    // too large, the header is named. At the limits the sizes are accepted and the missing bytes
    // are reported: 9 + 4096 + 1048576 = 1052681 required.
    const struct {
        std::string name;
        Bytes input;
        std::string_view error;
    } cases[] = {
        {"empty", {}, "IncompleteFrame { required: 1, available: 0 }"},
        {"control marker", {'C'}, "UnexpectedFrameType { expected: 74, found: 67 }"},
        {"short prefix", {'J', 0, 0, 0, 0, 0, 0, 0}, "IncompleteFrame { required: 9, available: 8 }"},
        {"header too large, before the image size", prefix(preview_marker, {4097, 1048577}),
         "PreviewHeaderTooLarge { declared: 4097 }"},
        {"image too large", prefix(preview_marker, {4096, 1048577}), "PreviewJpegTooLarge { declared: 1048577 }"},
        {"largest lengths, then incomplete", prefix(preview_marker, {4096, 1048576}),
         "IncompleteFrame { required: 1052681, available: 9 }"},
        {"header not JSON",
         [] {
             // Declares a header of one byte and no image, then supplies exactly that byte. The
             // frame is complete, so the lone brace reaches the JSON parser and is refused there
             // rather than as an incomplete frame.
             Bytes frame = prefix(preview_marker, {1, 0});
             frame.push_back('{');
             return frame;
         }(),
         "InvalidJson"},
        {"image altered after signing",
         [&] {
             Bytes frame = signed_preview(preview_header(jpeg.size()), jpeg);
             // Flips the lowest bit of the last image byte, 0xd9 to 0xd8. Header and lengths
             // remain valid, so the mismatch can only come from the image being part of what the
             // MAC covers.
             frame.back() ^= 1;
             return frame;
         }(),
         "MacMismatch"},
        {"missing member", header([](auto& h) {
             // Both keys are missing; encoding is named because it comes first in key order,
             // although width is erased first.
             h.erase("width");
             h.erase("encoding");
         }),
         R"(MissingField("encoding"))"},
        {"unexpected member", header([](auto& h) {
             // Two surplus keys are inserted in reverse order, and the lower one is still the one
             // reported.
             h["zz"] = 1;
             h["aa"] = 1;
         }),
         R"(UnexpectedField("aa"))"},
        {"another protocol is a bad member", header([](auto& h) {
             // Unlike a control frame, which has an error of its own for another protocol version,
             // the preview header reports it as an ordinary bad member. The event is wrong too, so
             // the row also places the protocol check before it.
             h["protocol"] = "zelvocam-preview/1.0";
             h["event"] = 1;
         }),
         R"(InvalidField("protocol"))"},
        {"event", header([](auto& h) { h["event"] = "frame"; }), R"(InvalidField("event"))"},
        {"negative generation, before the width", header([](auto& h) {
             // Each value is out of range for its field: the generation is negative and the width
             // is 4294967296, one more than 32 bits can hold. The generation is read first.
             h["generation"] = -1;
             h["width"] = std::uint64_t{1} << 32;
         }),
         R"(InvalidField("generation"))"},
        {"width over u32", header([](auto& h) { h["width"] = std::uint64_t{1} << 32; }), R"(InvalidField("width"))"},
        {"height a text", header([](auto& h) { h["height"] = "540"; }), R"(InvalidField("height"))"},
        {"variant", header([](auto& h) {
             // Both texts are unknown values, and variant is reported, so it is checked before
             // encoding even though encoding sorts lower.
             h["variant"] = "during";
             h["encoding"] = "png";
         }),
         R"(InvalidField("variant"))"},
        {"encoding", header([](auto& h) { h["encoding"] = "png"; }), R"(InvalidField("encoding"))"},
        {"payload length over u32", header([](auto& h) { h["payloadLength"] = std::uint64_t{1} << 32; }),
         R"(InvalidField("payloadLength"))"},
        {"payload length differs", header([](auto& h) { h["payloadLength"] = 3; }),
         "PreviewPayloadLengthMismatch { declared: 3, actual: 4 }"},
        {"valid", header([](auto&) {}), "decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_preview_frame(c.input, session_key)), c.error);
    }
}

TEST(DecodePreviewFrame, ReadsTheHeaderAndCopiesTheImage) {
    // The largest image that is accepted; the table above refuses one byte more.
    const Bytes jpeg(1048576, 0xab);
    Bytes input = signed_preview(preview_header(jpeg.size()), jpeg);
    // Has to be taken before the extra byte is appended, since it is the value that consumed is
    // compared with below.
    const std::size_t length = input.size();
    input.push_back('C');  // the start of the next frame stays unread
    const auto frame = decode_preview_frame(input, session_key);
    ASSERT_TRUE(frame) << to_text(frame.error());
    EXPECT_EQ(frame->jpeg, jpeg);
    EXPECT_EQ(frame->generation, 7U);
    EXPECT_EQ(frame->sequence, 3U);
    EXPECT_EQ(frame->timestamp_ns, 99U);
    EXPECT_EQ(frame->width, 960U);
    EXPECT_EQ(frame->height, 540U);
    EXPECT_EQ(frame->variant, PreviewVariant::After);
    EXPECT_EQ(frame->consumed, length);
    // Encoding the decoded frame must give back the input byte for byte, MAC included, without the
    // appended byte. This holds only as long as the header has a single valid spelling and
    // decoding loses no member.
    EXPECT_EQ(encode_preview_frame(*frame, session_key), Bytes(input.begin(), input.end() - 1));
}

TEST(DecodeControlFrame, RefusesEveryOtherSpellingOfTheSameContent) {
    // The root and the payload are two levels of their own.
    const auto payload_levels = [](std::size_t levels) {
        // The object counts as one level and the brackets make up the rest: 126 gives the object
        // and 125 arrays, which is 127 with the root and still accepted. One more level reaches
        // 128 and is refused as InvalidJson.
        return R"({"a":)" + std::string(levels - 1, '[') + "1" + std::string(levels - 1, ']') + "}";
    };
    // Keys are ordered by their bytes: Z (0x5a) before a (0x61) before é (0xc3), and a key before
    // a longer one that starts with it. Integers must fit 64 bits: 2^64 - 1 and -2^63 pass, while
    // their neighbours beyond the range, and -0, are treated as floats. A float is reported even
    // if the text also has a blank or lacks its mac.
    const struct {
        std::string name;
        std::string json;
        std::string_view error;  // MacMismatch: the text passed every check before the MAC
    } cases[] = {
        {"canonical", with_payload(R"({"a":"A","b":[1,-2,true,false,null]})"), "MacMismatch"},
        {"blank after a colon", with_payload(R"({"a": 1})"), "NonCanonicalJson"},
        {"blank between members", with_payload(R"({"a":1, "b":2})"), "NonCanonicalJson"},
        {"members out of order", with_payload(R"({"b":1,"a":1})"), "NonCanonicalJson"},
        {"a prefix comes first", with_payload(R"({"a":1,"ab":1})"), "MacMismatch"},
        {"longer key first", with_payload(R"({"ab":1,"a":1})"), "NonCanonicalJson"},
        {"keys by byte, uppercase first", with_payload(R"({"Z":1,"a":1,"é":1})"), "MacMismatch"},
        {"repeated key", with_payload(R"({"a":1,"a":1})"), "NonCanonicalJson"},
        {"escaped letter", with_payload(R"({"a":"\u0041"})"), "NonCanonicalJson"},
        {"escaped solidus", with_payload(R"({"a":"\/"})"), "NonCanonicalJson"},
        {"raw solidus", with_payload(R"({"a":"/"})"), "MacMismatch"},
        {"U+001F in lowercase", with_payload(R"({"a":"\u001f"})"), "MacMismatch"},
        {"U+001F in uppercase", with_payload(R"({"a":"\u001F"})"), "NonCanonicalJson"},
        {"line feed as \\n", with_payload(R"({"a":"\n\"\\"})"), "MacMismatch"},
        {"line feed as \\u000a", with_payload(R"({"a":"\u000a"})"), "NonCanonicalJson"},
        {"escaped non-ASCII", with_payload(R"({"a":"\u00e9"})"), "NonCanonicalJson"},
        {"raw non-ASCII and DEL", with_payload("{\"a\":\"\xc3\xa9\x7f\"}"), "MacMismatch"},
        {"escaped surrogate pair", with_payload(R"({"a":"\ud83d\ude00"})"), "NonCanonicalJson"},
        {"lone surrogate", with_payload(R"({"a":"\ud83d"})"), "InvalidJson"},
        {"raw control character", with_payload("{\"a\":\"\x01\"}"), "InvalidJson"},
        {"invalid UTF-8", with_payload("{\"a\":\"\xff\"}"), "InvalidJson"},
        {"overlong UTF-8", with_payload("{\"a\":\"\xc0\xaf\"}"), "InvalidJson"},
        {"1.0", with_payload(R"({"a":1.0})"), "FloatingPointNumber"},
        {"1e2", with_payload(R"({"a":1e2})"), "FloatingPointNumber"},
        {"minus zero", with_payload(R"({"a":-0})"), "FloatingPointNumber"},
        {"2^64", with_payload(R"({"a":18446744073709551616})"), "FloatingPointNumber"},
        {"2^64 - 1", with_payload(R"({"a":18446744073709551615})"), "MacMismatch"},
        {"-2^63", with_payload(R"({"a":-9223372036854775808})"), "MacMismatch"},
        {"below -2^63", with_payload(R"({"a":-9223372036854775809})"), "FloatingPointNumber"},
        {"float wins over a blank", R"({"a": 1.5})", "FloatingPointNumber"},
        {"leading zero", with_payload(R"({"a":01})"), "InvalidJson"},
        {"plus sign", with_payload(R"({"a":+1})"), "InvalidJson"},
        {"trailing line feed", with_payload("{}") + "\n", "NonCanonicalJson"},
        {"trailing text", with_payload("{}") + "x", "InvalidJson"},
        {"text root", R"("x")", "JsonRootMustBeObject"},
        {"127 levels", with_payload(payload_levels(126)), "MacMismatch"},
        {"128 levels", with_payload(payload_levels(127)), "InvalidJson"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // raw_control declares the true length, so no row can fail on the prefix and the expected
        // error depends on the JSON text alone.
        EXPECT_EQ(outcome(decode_control_frame(raw_control(c.json), session_key)), c.error);
    }
}

TEST(EncodeControlFrame, RoundTripsAndLeavesLaterBytesAlone) {
    // The keys are given out of order and the text mixes a non-ASCII letter with a control
    // character. The expected JSON below has the order a, t, z, keeps the letter raw and writes
    // the control character as a lowercase escape.
    const JsonObject payload{{"z", JsonArray{1, -2, "é\x1f"}}, {"a", JsonObject{{"b", nullptr}}}, {"t", true}};
    const auto message = ControlMessage::make("req:1.a_b-c", "update_live", payload);
    ASSERT_TRUE(message);
    auto frame = encode_control_frame(*message, session_key);
    ASSERT_TRUE(frame);
    const std::size_t length = frame->size();
    // Skips the marker and the four length bytes. The mac is different for each content, so the
    // text is compared only before and after its digits.
    const std::string json(frame->begin() + 5, frame->end());
    EXPECT_TRUE(json.starts_with(R"({"mac":")")) << json;
    EXPECT_TRUE(json.ends_with(R"(","name":"update_live","payload":{"a":{"b":null},"t":true,"z":[1,-2,"é\u001f"]},)"
                               R"("protocol":"zelvocam-control/1.4","requestId":"req:1.a_b-c"})"))
        << json;

    // Adds the beginning of another control frame. The decoder must stop at the declared length
    // and report it as consumed, so that a reader of a stream knows where the next frame starts.
    frame->insert(frame->end(), {'C', 0, 0});
    const auto decoded = decode_control_frame(*frame, session_key);
    ASSERT_TRUE(decoded) << to_text(decoded.error());
    EXPECT_EQ(*decoded, (ControlFrame{"req:1.a_b-c", "update_live", payload, length}));
    EXPECT_EQ(outcome(decode_control_frame(*frame, Bytes(32, 0))), "MacMismatch");
}

TEST(EncodeControlFrame, WritesAnEmptyPayloadAsAnEmptyObject) {
    const auto frame = encode_control_frame(*ControlMessage::make("r", "ping", {}), session_key);
    ASSERT_TRUE(frame);
    // An empty payload is a required member like any other, so it is written out; without it the
    // decoder would answer with a missing field.
    EXPECT_NE(std::string(frame->begin(), frame->end()).find(R"("payload":{})"), std::string::npos);
    EXPECT_EQ(decode_control_frame(*frame, session_key)->payload, JsonObject{});
}

TEST(EncodeControlFrame, RefusesFloatsAndJsonOverTheLimit) {
    // The message itself can be made with a float in its payload. The refusal comes from encoding,
    // so a valid ControlMessage is no promise that a frame can be built from it.
    const auto floating = ControlMessage::make("r", "x", {{"a", JsonFloat{1.0}}});
    EXPECT_EQ(outcome(encode_control_frame(*floating, session_key)), "FloatingPointNumber");

    // The longest JSON is 65536 bytes, the frame 65541.
    const auto of_size = [](std::size_t padding) {
        return encode_control_frame(*ControlMessage::make("r", "x", {{"p", std::string(padding, 'x')}}), session_key);
    };
    // Measures everything but the padding, less the five prefix bytes: 154 bytes for this message.
    // Each x adds exactly one byte, since it needs no escape, so a padding of 65382 gives JSON of
    // exactly 65536. Measuring keeps the test right if the fixed members change in length.
    const std::size_t overhead = of_size(0)->size() - 5;
    const auto largest = of_size(65536 - overhead);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), 65541U);
    EXPECT_EQ(decode_control_frame(*largest, session_key)->consumed, 65541U);
    EXPECT_EQ(outcome(of_size(65537 - overhead)), "ControlJsonTooLarge { declared: 65537 }");
}

TEST(ControlMessage, AppliesTheRequestIdAndNameRules) {
    // The request id may have 64 characters and must not start with a punctuation mark; inside it,
    // hyphen, dot, colon and underscore are allowed. The name may have 48 and starts with a
    // lowercase letter, followed by lowercase letters, digits or underscores. If both are wrong,
    // the request id is reported.
    const struct {
        std::string request_id;
        std::string name;
        std::string_view outcome;
    } cases[] = {
        {"a", "a", "made"},
        {std::string(64, '7'), std::string(48, 'z'), "made"},
        {"Event-1.b:c_d", "hello_ack2", "made"},
        {std::string(65, '7'), "a", "InvalidRequestId"},
        {"", "a", "InvalidRequestId"},
        {"-a", "a", "InvalidRequestId"},
        {"_a", "a", "InvalidRequestId"},
        {"a b", "a", "InvalidRequestId"},
        {"a/b", "a", "InvalidRequestId"},
        {"-a", "Bad", "InvalidRequestId"},
        {"a", std::string(49, 'z'), "InvalidMessageName"},
        {"a", "", "InvalidMessageName"},
        {"a", "1abc", "InvalidMessageName"},
        {"a", "_abc", "InvalidMessageName"},
        {"a", "helloAck", "InvalidMessageName"},
        {"a", "hello-ack", "InvalidMessageName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request_id + " / " + c.name);
        const auto message = ControlMessage::make(c.request_id, c.name, {});
        EXPECT_EQ(message ? "made" : to_text(message.error()), c.outcome);
    }
}

// The openssl program's HMAC of a file, in lowercase hexadecimal.
std::string openssl_hmac(std::span<const std::uint8_t> key, const Bytes& data) {
    const testing::TempDir folder;
    const auto path = folder / "data";
    testing::write_text(path, std::string(data.begin(), data.end()));
    // The data goes through a file because it may hold any byte, zero included, and the key is
    // passed in hexadecimal for the same reason.
    const std::string command =
        "openssl mac -digest SHA256 -macopt hexkey:" + hex_lower(key) + " -in '" + path.string() + "' HMAC";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // Large enough for the 64 digits and a line end; the next line cuts the buffer to the number
    // of bytes read.
    std::string out(128, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), pipe));
    // Waits for the program to end and yields its exit status, so a missing program or a refused
    // option shows up here and not only as a differing MAC.
    EXPECT_EQ(::pclose(pipe), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The program prints capital digits, while hex_lower and the frames use small ones. The
    // parameter is an unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

TEST(ComputeFrameMac, AgreesWithOpenssl) {
    // Sizes around the 64-byte block of SHA-256: nothing, the longest tail whose padding still
    // fits its block (55 + 1 + 8 = 64), one full block, and one byte more.
    for (const std::size_t size : {0U, 55U, 64U, 65U}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // The same message handed over in two pieces, for 55 bytes as 27 and 28. The MAC must
        // depend on the joined bytes and not on where they are cut; with size 0 both pieces are
        // empty.
        const std::array<std::span<const std::uint8_t>, 2> parts{std::span(data).first(size / 2),
                                                                 std::span(data).subspan(size / 2)};
        EXPECT_EQ(hex_lower(compute_frame_mac(session_key, parts)), openssl_hmac(session_key, data));
    }
}

// What a frame authenticates, cut out of its bytes without the codec: the label, the JSON
// without its mac member, and the image.
Bytes authenticated_bytes(const Bytes& frame, std::span<const std::uint8_t> label, std::size_t prefix_length) {
    std::string json(frame.begin() + static_cast<std::ptrdiff_t>(prefix_length), frame.end());
    const std::size_t mac = json.find(R"("mac":")");
    // Removes 7 characters of key and opening quote, 64 digits, the closing quote and the comma.
    // It needs another member after the mac, because the comma goes with it.
    json.erase(mac, 7 + 64 + 2);  // "mac":"<64 digits>",
    Bytes out(label.begin(), label.end());
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// Reads the 64 digits after the first mac key in the frame. The frame is searched as text, prefix
// and image included, so the key must not occur earlier in it.
std::string mac_of(const Bytes& frame) {
    const std::string text(frame.begin(), frame.end());
    return text.substr(text.find(R"("mac":")") + 7, 64);
}

TEST(ComputeFrameMac, ControlAndPreviewFramesCarryTheMacOpensslComputes) {
    const auto control = encode_control_frame(*ControlMessage::make("r1", "hello", {{"k", "v"}}), session_key);
    ASSERT_TRUE(control);
    EXPECT_EQ(mac_of(*control), openssl_hmac(session_key, authenticated_bytes(*control, control_label, 5)));

    const Bytes jpeg{0xff, 0xd8, 0x00, 0xff, 0xd9};
    const PreviewFrame preview{.jpeg = jpeg,
                               .generation = 1,
                               .sequence = 2,
                               .timestamp_ns = 3,
                               .width = 4,
                               .height = 6,
                               .variant = PreviewVariant::Before};
    const auto frame = encode_preview_frame(preview, session_key);
    ASSERT_TRUE(frame);
    // The five image bytes are cut off before the header is edited as text and put back
    // afterwards, because the MAC covers label, header and image in this order. The prefix here is
    // nine bytes: marker, header length, image length.
    Bytes header_and_image = authenticated_bytes(Bytes(frame->begin(), frame->end() - 5), preview_label, 9);
    header_and_image.insert(header_and_image.end(), jpeg.begin(), jpeg.end());
    EXPECT_EQ(mac_of(*frame), openssl_hmac(session_key, header_and_image));
}

// The fuzz seeds were written by another implementation (Python's json and hmac modules).
TEST(FrameDecoders, AcceptFramesWrittenElsewhere) {
    const auto read = [](const std::string& name) {
        const std::string text = testing::read_text(std::filesystem::path(ZELVO_FRAME_SEEDS) / name);
        return Bytes(text.begin(), text.end());
    };
    const auto state = decode_control_frame(read("control_state.bin"), session_key);
    ASSERT_TRUE(state) << to_text(state.error());
    EXPECT_EQ(state->request_id, "event-1");
    // The largest unsigned 64-bit value, 18446744073709551615. A double cannot hold it exactly, so
    // the comparison fails if the number passes through one on its way.
    EXPECT_EQ(state->payload.at("b").get<JsonObject>()->at("c"), JsonValue(~std::uint64_t{0}));
    EXPECT_EQ(outcome(decode_control_frame(read("control_empty.bin"), session_key)), "decoded");
    EXPECT_EQ(outcome(decode_preview_frame(read("preview.bin"), session_key)), "decoded");
}

void mutate(Bytes& bytes, std::mt19937& random) {
    // The bound is inclusive. An index therefore needs size - 1, which would wrap around for an
    // empty vector and explains the guards below, while an insert position may be size itself,
    // meaning the end.
    const auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
    const auto byte = [&] { return static_cast<std::uint8_t>(pick(255)); };
    switch (pick(4)) {
        case 0:
            if (!bytes.empty()) bytes[pick(bytes.size() - 1)] = byte();
            break;
        case 1: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size())), byte()); break;
        case 2:
            if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size() - 1)));
            break;
        // The new size is at most the old one, so this only shortens the input, possibly to
        // nothing, or leaves it unchanged.
        case 3: bytes.resize(pick(bytes.size())); break;
        default:
            // Picks index 1 to 4, the first length after the marker. In the seeds that hold bare
            // JSON the same positions are text.
            if (bytes.size() > 5) bytes[1 + pick(3)] = byte();
            break;  // a length byte
    }
}

TEST(FrameDecoders, SurviveSeededMutationsOfValidFrames) {
    const Bytes jpeg{0xff, 0xd8, 0xff, 0xd9};
    std::vector<Bytes> seeds{
        signed_control(control_members()),
        *encode_control_frame(*ControlMessage::make("e-1", "state_changed", {{"a", JsonArray{1, "x", nullptr}}}),
                              session_key),
        signed_preview(preview_header(jpeg.size()), jpeg),
    };
    // The same frames as JSON to be signed after each mutation, so the checks behind the MAC
    // are reached too.
    for (const auto marker : {'s', 't'}) {
        const Bytes& frame = seeds[marker == 's' ? 0 : 2];
        Bytes json{static_cast<std::uint8_t>(marker)};
        // Leaves out the prefix of 5 or 9 bytes and, for the preview, the four image bytes at the
        // end, so that only JSON follows the marker.
        json.insert(json.end(), frame.begin() + (marker == 's' ? 5 : 9), frame.end() - (marker == 's' ? 0 : 4));
        // May move the vector's storage and leave the reference frame dangling. It is not used
        // after this point and is bound anew in the next pass.
        seeds.push_back(json);
    }
    // A fixed seed makes a failing round repeatable. The standard fixes the engine's numbers but
    // not how the distribution maps them, so a round number may mean another input with a
    // different standard library.
    std::mt19937 random(20240617);
    std::size_t accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes input = seeds[static_cast<std::size_t>(round) % seeds.size()];
        // One to three mutations. With five seeds the pairing repeats only after 15 rounds, so
        // each seed meets each count: seed 0 gets one in round 0, three in round 5 and two in
        // round 10.
        const int mutations = 1 + round % 3;
        for (int m = 0; m < mutations; ++m) mutate(input, random);
        const auto fault = fuzz::frame_decoding_fault(input);
        ASSERT_FALSE(fault) << *fault << " (round " << round << ")";
        // Counts inputs that still decode as either kind. Without any, the loop would have
        // exercised refusals only, which the last expectation rules out.
        if (decode_control_frame(input, session_key) || decode_preview_frame(input, session_key)) ++accepted;
    }
    for (const auto& seed : seeds) EXPECT_FALSE(fuzz::frame_decoding_fault(seed));
    EXPECT_GT(accepted, 0U);  // some mutations leave a frame intact (bytes appended, say)
}

}  // namespace
}  // namespace zelvo::camera
