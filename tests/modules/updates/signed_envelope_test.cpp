/*
 * Checks how a signed update manifest is judged, from the raw envelope text through key choice,
 * signature and body to the validity window and the configured trust. The envelope tests sign
 * texts with freshly generated keys and pass them to verify_signed_envelope with two parallel
 * lists, key ids and raw keys, where a position in one names the entry in the other. The expected
 * errors pin the order of the steps: envelope shape, then schema and key id, then the signature,
 * and last the body. The window, time and trust tests work on fixed inputs and share nothing with
 * the envelope fixture.
 */
#include "modules/updates/signed_envelope.hpp"

#include <gtest/gtest.h>

#include "modules/updates/trust.hpp"
#include "support/ed25519_forms.hpp"
#include "support/test_support.hpp"
#include "updates_fixtures.hpp"

namespace zelvo::updates {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using namespace zelvo::updates::testing;
using EnvelopeKind = EnvelopeError::Kind;

// A body with one string member, so that {"text":1} is well-formed JSON and still no Note. The
// defaulted equality lets a test compare the whole returned body with an expected one.
struct Note {
    std::string text;
    friend bool operator==(const Note&, const Note&) = default;
};
constexpr auto json_record(json::For<Note>) { return json::record("Note", json::field("text", &Note::text)); }

// Takes the decoded value unchecked, so it is meant for literals in this file that are known to be
// well-formed hex.
std::vector<std::uint8_t> hex(std::string_view text) { return decode_hex(text).value(); }

class SignedEnvelopeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no key pair outlives its test. Both keys
    // must stay declared above the key list, which is initialised from them in declaration order.
    crypto::Ed25519PrivateKey first = crypto::Ed25519PrivateKey::generate().value();
    crypto::Ed25519PrivateKey second = crypto::Ed25519PrivateKey::generate().value();
    // Ids and keys pair up by position: v1 goes with the first key and v2 with the second.
    // Reordering one list without the other makes good signatures fail.
    std::vector<std::string> ids{"zelvo-app-updates-v1", "zelvo-app-updates-v2"};
    std::vector<std::vector<std::uint8_t>> keys{raw_key(first), raw_key(second)};

    [[nodiscard]] std::expected<Note, EnvelopeError> verify(std::string_view envelope) const {
        return verify_signed_envelope<Note>(envelope, ids, keys);
    }
};

TEST_F(SignedEnvelopeTest, ReturnsTheBodyOfAnEnvelopeSignedByEitherKey) {
    const std::string body = R"({"text":"hello"})";
    // Each envelope names the id at its own signer's position. Trying both positions shows that
    // the id selects the key, not merely that the first key works.
    EXPECT_THAT(verify(signed_envelope(first, "zelvo-app-updates-v1", body)), HoldsValue(Note{"hello"}));
    EXPECT_THAT(verify(signed_envelope(second, "zelvo-app-updates-v2", body)), HoldsValue(Note{"hello"}));
    // White space after the object is fine.
    EXPECT_THAT(verify(signed_envelope(first, "zelvo-app-updates-v1", body) + " \n"), HoldsValue(Note{"hello"}));
}

// Each step of the verification in order: the first failing one decides.
TEST_F(SignedEnvelopeTest, RefusesEachFaultWithItsError) {
    const std::string body = R"({"text":"hello"})";
    const std::string good = signature_of(first, body);
    // S plus the group order L satisfies the same curve equation as S, because L times the base
    // point is the identity. Only a range check on S can refuse it, which is what this value
    // tests.
    const auto s_plus_l = zelvo::testing::with_scalar_plus_group_order(decode_base64(good).value());
    // An Ed25519 signature is 32 bytes of R followed by 32 bytes of S. The fill and the 1 replace
    // R alone; S stays as signed.
    std::vector<std::uint8_t> small_order_r = decode_base64(good).value();
    std::fill(small_order_r.begin(), small_order_r.begin() + 32, 0);
    small_order_r[0] = 1;  // the identity point as R
    std::string trailing_bits = good;
    {
        // The last quantum "XY==" carries 8 bits; Y's lowest bits are unused and must be zero.
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // 64 bytes encode to 88 characters: 84 for the first 63 bytes, then X at index 84, Y at 85
        // and "==". Flipping the lowest bit of Y's alphabet position, say Q (16) to R (17), leaves
        // the decoded bytes alone, so a lenient decoder would still accept the signature.
        trailing_bits[85] = alphabet[alphabet.find(trailing_bits[85]) ^ 1];
    }
    // The same JSON value as the body but other bytes. The signature covers the text as sent, so
    // parsing and writing a body again before verification would break it.
    std::string reindented = R"({ "text": "hello" })";

    // Each case is sound up to the step it aims at, so an earlier check cannot hide the one under
    // test. The number 4294967296 is 2 to the 32nd, one more than a u32 holds; cutting the
    // signature at 86 characters drops just its "=="; and the last case is properly signed, so
    // that the body step is reached.
    const struct {
        std::string name;
        std::string envelope;
        // The text part stays empty in the table because the loop compares the kind alone. The
        // wording has a test of its own below.
        EnvelopeError error;
    } cases[] = {
        {"not JSON", "{", {EnvelopeKind::MalformedEnvelope, ""}},
        {"schemaVersion as text",
         envelope_text("zelvo-app-updates-v1", body, good, "\"1\""),
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"schemaVersion 1.0",
         envelope_text("zelvo-app-updates-v1", body, good, "1.0"),
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"schemaVersion -1",
         envelope_text("zelvo-app-updates-v1", body, good, "-1"),
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"schemaVersion above u32",
         envelope_text("zelvo-app-updates-v1", body, good, "4294967296"),
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"extra member",
         R"({"schemaVersion":1,"keyId":"zelvo-app-updates-v1","bodyJson":"{}","signature":"","x":1})",
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"second signature",
         R"({"schemaVersion":1,"keyId":"zelvo-app-updates-v1","bodyJson":"{}","signature":"","signature":""})",
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"missing signature",
         R"({"schemaVersion":1,"keyId":"zelvo-app-updates-v1","bodyJson":"{}"})",
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"text after the object",
         signed_envelope(first, "zelvo-app-updates-v1", body) + "x",
         {EnvelopeKind::MalformedEnvelope, ""}},
        {"schema 2",
         envelope_text("zelvo-app-updates-v1", body, good, "2"),
         {EnvelopeKind::UnsupportedSchemaOrKeyId, ""}},
        {"unknown key id",
         envelope_text("zelvo-app-updates-v3", body, good),
         {EnvelopeKind::UnsupportedSchemaOrKeyId, ""}},
        {"key id in another case",
         envelope_text("Zelvo-App-Updates-V1", body, good),
         {EnvelopeKind::UnsupportedSchemaOrKeyId, ""}},
        {"unpadded signature",
         envelope_text("zelvo-app-updates-v1", body, good.substr(0, 86)),
         {EnvelopeKind::SignatureNotBase64, ""}},
        {"non-zero trailing bits",
         envelope_text("zelvo-app-updates-v1", body, trailing_bits),
         {EnvelopeKind::SignatureNotBase64, ""}},
        {"63 bytes",
         envelope_text("zelvo-app-updates-v1", body, encode_base64(std::vector<std::uint8_t>(63, 7))),
         {EnvelopeKind::SignatureNot64Bytes, ""}},
        {"signed by the other key",
         envelope_text("zelvo-app-updates-v1", body, signature_of(second, body)),
         {EnvelopeKind::SignatureDoesNotVerify, ""}},
        {"re-indented body",
         envelope_text("zelvo-app-updates-v1", reindented, good),
         {EnvelopeKind::SignatureDoesNotVerify, ""}},
        {"S plus L",
         envelope_text("zelvo-app-updates-v1", body, encode_base64(s_plus_l)),
         {EnvelopeKind::SignatureDoesNotVerify, ""}},
        {"small-order R",
         envelope_text("zelvo-app-updates-v1", body, encode_base64(small_order_r)),
         {EnvelopeKind::SignatureDoesNotVerify, ""}},
        {"signed body that is no Note",
         signed_envelope(first, "zelvo-app-updates-v1", R"({"text":1})"),
         {EnvelopeKind::MalformedBody, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = verify(c.envelope);
        // An ASSERT ends the whole test at the first accepted envelope, since error() may not be
        // read from a result that holds a value. The trace above says which case it was.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.error.kind) << result.error().text();
    }
}

TEST_F(SignedEnvelopeTest, NamesWhatTheReaderFoundInTheMalformedTexts) {
    // The id "k" is not configured and the signature is empty, yet the unknown member is what gets
    // reported: the shape is judged first. Columns count from 1, and 65 is the closing quote of
    // "x".
    auto envelope = verify(R"({"schemaVersion":1,"keyId":"k","bodyJson":"{}","signature":"","x":1})");
    ASSERT_FALSE(envelope.has_value());
    EXPECT_EQ(envelope.error().text(),
              "malformed envelope: unknown field `x`, expected one of `schemaVersion`, `keyId`, `bodyJson`, "
              "`signature` at line 1 column 65");
    // The position counts within the signed body and not within the envelope around it: in
    // {"text":1} the digit is the ninth character.
    auto body = verify(signed_envelope(first, "zelvo-app-updates-v1", R"({"text":1})"));
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().text(),
              "malformed signed body: invalid type: integer `1`, expected a string at line 1 column 9");
}

TEST_F(SignedEnvelopeTest, RefusesUnusableConfiguredKeys) {
    // Signed by the first key but naming v2, so the lookup goes to position 1, the place the cases
    // vary. The key errors expected below therefore come before any verdict on the signature.
    const std::string envelope = signed_envelope(first, "zelvo-app-updates-v2", R"({"text":"x"})");
    // The identity point: a valid encoding of a point of small order, under which nothing verifies.
    auto identity = hex("0100000000000000000000000000000000000000000000000000000000000000");
    const struct {
        std::string name;
        std::vector<std::vector<std::uint8_t>> keys;
        EnvelopeKind kind;
    } cases[] = {
        {"no key at the id's position", {raw_key(first)}, EnvelopeKind::KeyNotRawEd25519},
        {"31 bytes", {raw_key(first), std::vector<std::uint8_t>(31, 1)}, EnvelopeKind::KeyNotRawEd25519},
        {"not a point",
         {raw_key(first), hex("0200000000000000000000000000000000000000000000000000000000000000")},
         EnvelopeKind::KeyNotValidPoint},
        {"small-order key", {raw_key(first), identity}, EnvelopeKind::SignatureDoesNotVerify},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = verify_signed_envelope<Note>(envelope, ids, c.keys);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
    }
    // A forgery that holds for every message under the identity: R = identity, S = 0.
    std::vector<std::uint8_t> forged = identity;
    // The identity's 32 bytes serve as R and the zero fill up to 64 as S. The equation S*B = R +
    // h*A then reads 0 = 0 + h*0 and holds whatever the message hash h is, so the refusal has to
    // come from a check on the points themselves.
    forged.resize(64, 0);
    const std::string forged_envelope = envelope_text("zelvo-app-updates-v2", R"({"text":"x"})", encode_base64(forged));
    EXPECT_THAT(verify_signed_envelope<Note>(forged_envelope, ids, {{raw_key(first), identity}}),
                HoldsError(EnvelopeError{EnvelopeKind::SignatureDoesNotVerify, ""}));
    // An empty key list still reads the envelope first.
    EXPECT_THAT(verify_signed_envelope<Note>(envelope, {}, {}),
                HoldsError(EnvelopeError{EnvelopeKind::UnsupportedSchemaOrKeyId, ""}));
    // With the same empty lists, a text that is no object fails on its shape before the key id is
    // looked up.
    EXPECT_EQ(verify_signed_envelope<Note>("[]", {}, {}).error().kind, EnvelopeKind::MalformedEnvelope);
}

// RFC 8032 section 7.1, tests 1 and 2: the published signatures verify over their messages,
// which are no Note, so the body step is reached and refuses them.
TEST(SignedEnvelope, AcceptsThePublishedSignaturesUpToTheBody) {
    // The signatures are split into adjacent literals, which the compiler joins into one hex
    // string of 128 digits.
    const struct {
        std::string public_key;
        std::string message;
        std::string signature;
    } vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655"
         "141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "r",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00"
         "d291612bb0c00"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.public_key);
        const std::string envelope = envelope_text("k", v.message, encode_base64(hex(v.signature)));
        // MalformedBody doubles as the sign of success here: the body is read after the signature
        // has verified, and neither the empty text nor "r" is JSON.
        auto result = verify_signed_envelope<Note>(envelope, {{"k"}}, {{hex(v.public_key)}});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, EnvelopeKind::MalformedBody);
        // One added space changes the signed bytes, and the error moves back from the body to the
        // signature. Without this half, a verifier that skipped the signature would pass the test.
        auto other = verify_signed_envelope<Note>(envelope_text("k", v.message + " ", encode_base64(hex(v.signature))),
                                                  {{"k"}}, {{hex(v.public_key)}});
        EXPECT_EQ(other.error().kind, EnvelopeKind::SignatureDoesNotVerify);
    }
}

TEST(ManifestWindow, JudgesTheWindowAgainstNow) {
    const UtcInstant now = parse_rfc3339("2026-03-01T12:00:00Z").value();
    // The cases sit on both sides of each limit. Being 300 s ahead is still accepted, and 1 ns
    // more is not; expiry equal to now already counts as expired. From 1 February 2026, 28 days
    // lead to 1 March, 59 to 1 April and 90 to 2 May, the last instant allowed. Offsets are
    // applied before comparing: 13:05 at +01:00 is 12:05 UTC, 300 s ahead. As 2026 is no leap
    // year, 29 February cannot be read.
    const struct {
        std::string name;
        std::string generated;
        std::string expires;
        WindowVerdict verdict;
    } cases[] = {
        {"generated 300 s ahead", "2026-03-01T12:05:00Z", "2026-03-10T00:00:00Z", WindowVerdict::Valid},
        {"generated 301 s ahead", "2026-03-01T12:05:01Z", "2026-03-10T00:00:00Z", WindowVerdict::GeneratedInFuture},
        {"1 ns past 300 s", "2026-03-01T12:05:00.000000001Z", "2026-03-10T00:00:00Z", WindowVerdict::GeneratedInFuture},
        {"ahead through an offset", "2026-03-01T13:05:00+01:00", "2026-03-10T00:00:00Z", WindowVerdict::Valid},
        {"ahead through a negative offset", "2026-03-01T11:05:01-01:00", "2026-03-10T00:00:00Z",
         WindowVerdict::GeneratedInFuture},
        {"expires now", "2026-02-01T00:00:00Z", "2026-03-01T12:00:00Z", WindowVerdict::Expired},
        {"expires 1 ns after now", "2026-02-01T00:00:00Z", "2026-03-01T12:00:00.000000001Z", WindowVerdict::Valid},
        {"expires when generated", "2026-03-01T12:01:40Z", "2026-03-01T12:01:40Z", WindowVerdict::WindowInvalid},
        {"90 days exactly", "2026-02-01T00:00:00Z", "2026-05-02T00:00:00Z", WindowVerdict::Valid},
        {"90 days and 1 ns", "2026-02-01T00:00:00Z", "2026-05-02T00:00:00.000000001Z", WindowVerdict::WindowInvalid},
        {"90 days and 1 s", "2026-02-01T00:00:00Z", "2026-05-02T00:00:01Z", WindowVerdict::WindowInvalid},
        {"lower-case separators", "2026-02-01t00:00:00z", "2026-03-02T00:00:00.5Z", WindowVerdict::Valid},
        {"generated without offset", "2026-02-01T00:00:00", "2026-03-02T00:00:00Z",
         WindowVerdict::GeneratedAtUnreadable},
        {"expires without offset", "2026-02-01T00:00:00Z", "2026-03-02T00:00:00", WindowVerdict::ExpiresAtUnreadable},
        {"no such day", "2026-02-29T00:00:00Z", "2026-03-02T00:00:00Z", WindowVerdict::GeneratedAtUnreadable},
        {"empty fraction", "2026-02-01T00:00:00.Z", "2026-03-02T00:00:00Z", WindowVerdict::GeneratedAtUnreadable},
        {"hour 24", "2026-02-01T24:00:00Z", "2026-03-02T00:00:00Z", WindowVerdict::GeneratedAtUnreadable},
        {"offset without colon", "2026-02-01T00:00:00+0100", "2026-03-02T00:00:00Z",
         WindowVerdict::GeneratedAtUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 90 is the longest window allowed, in days, from generation to expiry.
        EXPECT_EQ(check_manifest_window(c.generated, c.expires, 90, now), c.verdict);
    }
}

TEST(UtcTime, FormatsSecondsAndOnlyTheFractionThereIs) {
    // An instant is a pair of seconds since 1970 and nanoseconds, and a zero fraction prints no
    // decimal point.
    EXPECT_EQ(format_rfc3339_utc({0, 0}), "1970-01-01T00:00:00Z");
    // The offset is folded into UTC, 13:00 to 12:00, and the trailing zero of .250 is dropped. The
    // next case keeps its leading zeros, since they carry the fraction's place value.
    EXPECT_EQ(format_rfc3339_utc(parse_rfc3339("2026-03-01T13:00:00.250+01:00").value()), "2026-03-01T12:00:00.25Z");
    EXPECT_EQ(format_rfc3339_utc(parse_rfc3339("2024-02-29T23:59:59.000000001Z").value()),
              "2024-02-29T23:59:59.000000001Z");
}

TEST(Trust, WalksTheSlotsAndDropsWhatCannotBeUsed) {
    const std::string key = encode_base64(std::vector<std::uint8_t>(32, 9));
    TrustSlots slots;
    slots.keys[0].key_text = " " + key;  // would decode without the space: still dropped
    slots.keys[1].key_text = key;
    // The slot index fixes the key id, so slot 1 yields v2 even though slot 0 was dropped. The ids
    // must not close up over a gap, or envelopes would be checked with another key.
    EXPECT_EQ(trusted_update_keys(slots),
              (std::vector<TrustedKey>{{"zelvo-app-updates-v2", std::vector<std::uint8_t>(32, 9)}}));
    // This text is valid base64 but decodes to 31 bytes, one short of a raw Ed25519 key, so the
    // slot is skipped and the other stays in use.
    slots.keys[0].key_text = encode_base64(std::vector<std::uint8_t>(31, 9));
    EXPECT_EQ(trusted_update_keys(slots).size(), 1U);
    slots.keys[0].key_text = key;
    EXPECT_EQ(trusted_update_keys(slots).size(), 2U);
    // A blank text and an unset one count alike as an empty slot.
    slots.keys[0].key_text = "   ";
    slots.keys[1].key_text.reset();
    EXPECT_TRUE(trusted_update_keys(slots).empty());

    slots.keys[1].key_text = key;
    EXPECT_FALSE(hub_verification_configured(slots));  // keys but no subject
    // Subjects are trimmed and blank ones dropped, while a key text with a leading space is
    // refused outright.
    slots.subjects = {std::string("  "), std::string(" CN=Zelvo, O=Zelvo, C=PT ")};
    EXPECT_EQ(expected_authenticode_subjects(slots), (std::vector<std::string>{"CN=Zelvo, O=Zelvo, C=PT"}));
    EXPECT_TRUE(hub_verification_configured(slots));
}

TEST(Trust, TheReferenceBuildTrustsNothing) {
    // The test tree runs without ZELVO_TEST_UPDATE_* set here: the build's values, all empty.
    EXPECT_TRUE(trusted_update_keys().empty());
    EXPECT_TRUE(expected_authenticode_subjects().empty());
    EXPECT_FALSE(hub_verification_configured());
    EXPECT_EQ(hub_user_agent(), "Zelvo/0.4.0 hub-update/1");
    // The scheme is stripped even when it stands twice, leaving the bare host name.
    EXPECT_EQ(hub_server_name("https://https://hub.example"), "hub.example");
}

}  // namespace
}  // namespace zelvo::updates
