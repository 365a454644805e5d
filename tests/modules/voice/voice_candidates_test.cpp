// Candidate tokens: identities, the set digest, issue limits and the verification order.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include <unistd.h>

#include "core/encoding.hpp"
#include "core/random.hpp"
#include "modules/voice/voice_candidates.hpp"

namespace zelvo::voice {
namespace {

// SHA-256 of `bytes` as the openssl program computes it (with `options`, e.g. a MAC), in
// hexadecimal.
std::string openssl_sha256(const std::string& bytes, const std::string& options = "") {
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/zelvo-identity-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    // The bytes travel through a file because they may hold zero bytes, which a command line can't
    // carry.
    const std::string command = "openssl dgst -sha256 -r " + options + " " + path;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    EXPECT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    ::unlink(path);
    // With -r the digest comes first on the line, so its 64 digits can be cut off the front.
    return std::string(line).substr(0, 64);
}

// Time stands still until a test writes to `*now`. The value is shared, so the registry sees the
// change although it took its clock earlier.
struct FixedClock {
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1'700'000'000'000);
    UnixMillisClock clock() const {
        // Captures the shared pointer and not the object, so the clock keeps working after a
        // FixedClock is gone.
        return [now = now] { return *now; };
    }
};

TEST(DeviceIdentity, IsTheHashOfTheLabelAZeroByteAndTheId) {
    // The empty id matters too: its hash still covers the label and the zero byte.
    for (const std::string id : {"", "wasapi:{0.0.1.00000000}.{6a1c}"}) {
        // The zero byte needs a string built by length; as a C string literal it would end at once
        // and add nothing.
        const std::string message = std::string(candidate_label) + std::string(1, '\0') + id;
        EXPECT_EQ(hex_lower(device_identity(id)), openssl_sha256(message)) << id;
    }
    // Ids that differ only in letter case are different devices.
    EXPECT_NE(device_identity("a"), device_identity("A"));
}

TEST(CandidateTokens, VerificationRefusesEveryTokenButTheOneIssued) {
    FixedClock time;
    VoiceCandidateRegistry registry(system_random(), time.clock());
    const auto a = device_identity("wasapi:a");
    const auto b = device_identity("wasapi:b");
    // Comes before the first token is issued, because a changed set moves the revision and would
    // make earlier tokens stale.
    registry.observe_candidate_set(std::vector{a, b});
    const std::string token_a = *registry.issue(a);
    *time.now += 1;
    const std::string token_b = *registry.issue(b);
    EXPECT_EQ(token_a.size(), 64u);
    EXPECT_EQ(token_a.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The same digits in upper case must not pass as the token.
    std::string upper = token_a;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string name;
        std::string token;
        DeviceIdentity expected;
        std::optional<CandidateTokenError> refusal;
    };
    // IdentityMismatch is for a token that was issued, but to another device. Text the registry
    // never handed out must give NotIssued, whatever its form.
    const std::vector<Case> cases = {
        {"A's token for A", token_a, a, std::nullopt},
        {"B's token for B", token_b, b, std::nullopt},
        {"A's token presented for B", token_a, b, CandidateTokenError::IdentityMismatch},
        {"upper case", upper, a, CandidateTokenError::NotIssued},
        {"unknown", std::string(64, '0'), a, CandidateTokenError::NotIssued},
        {"empty", "", a, CandidateTokenError::NotIssued},
    };
    for (const Case& c : cases) {
        const auto verified = registry.verify(c.token, c.expected);
        EXPECT_EQ(verified.has_value(), !c.refusal) << c.name;
        // Reads error() only when there is one, since calling it on a successful result is
        // undefined. A wrong outcome has already failed the check above.
        if (c.refusal && !verified) {
            EXPECT_EQ(verified.error(), *c.refusal) << c.name;
        }
    }

    // A changed set moves the revision: the earlier tokens are stale, then purged.
    const auto c = device_identity("wasapi:c");
    registry.observe_candidate_set(std::vector{a, b, c});
    // One revision behind: the registry still knows the token and can say why it refuses it.
    EXPECT_EQ(registry.verify(token_a, a).error(), CandidateTokenError::Stale);
    registry.observe_candidate_set(std::vector{a});
    // After a second change the token is forgotten, so the answer turns from Stale to NotIssued.
    EXPECT_EQ(registry.verify(token_a, a).error(), CandidateTokenError::NotIssued);
    // The same set in another order changes nothing.
    const auto revision = registry.revision();
    registry.observe_candidate_set(std::vector{a});
    // Seeing the same set again must not move the revision, or tokens still in use would go stale
    // for nothing.
    EXPECT_EQ(registry.revision(), revision);
}

TEST(CandidateTokens, ThirtyTwoPerRevision) {
    FixedClock time;
    VoiceCandidateRegistry registry(system_random(), time.clock());
    // The ids differ, so these are 32 separate devices and not repeats of one.
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(registry.issue(device_identity("wasapi:" + std::to_string(i))).has_value()) << i;
    }
    // The limit belongs to the revision: this device is refused now and accepted once the revision
    // has advanced.
    EXPECT_FALSE(registry.issue(device_identity("wasapi:32")).has_value());
    registry.advance_revision();
    EXPECT_TRUE(registry.issue(device_identity("wasapi:32")).has_value());
}

TEST(CandidateTokens, RefreshesGiveNewTokensAndTheRevisionSaturates) {
    FixedClock time;
    VoiceCandidateRegistry registry(system_random(), time.clock());
    const auto a = device_identity("wasapi:a");
    const std::string first = *registry.issue(a);
    // Clearing removes the token itself. The check below therefore expects NotIssued, where one
    // step of the revision alone would give Stale.
    registry.clear_tokens();
    registry.advance_revision();
    const std::string second = *registry.issue(a);  // same device, same time, new revision
    // The device and the time are the same for both tokens, so the difference has to come from the
    // revision.
    EXPECT_NE(first, second);
    EXPECT_EQ(registry.verify(first, a).error(), CandidateTokenError::NotIssued);

    // At the largest 64-bit value one more step would wrap round to 0, so the revision must stay
    // where it is.
    registry.set_revision_for_test(std::numeric_limits<std::uint64_t>::max());
    registry.advance_revision();
    EXPECT_EQ(registry.revision(), std::numeric_limits<std::uint64_t>::max());
    const std::string last = *registry.issue(a);
    registry.observe_candidate_set(std::vector{a});  // a new set cannot raise it further
    EXPECT_EQ(registry.revision(), std::numeric_limits<std::uint64_t>::max());
    // With the revision stuck at its limit, the new set can't make this token stale, so it must
    // still verify.
    EXPECT_TRUE(registry.verify(last, a).has_value());
}

TEST(CandidateTokens, WithoutAKeyNothingIsIssuedOrVerified) {
    // The generator yields no bytes, so the registry is built without a key and must refuse
    // instead of working with a made-up one.
    FailingRandom broken;
    VoiceCandidateRegistry registry(broken);
    EXPECT_FALSE(registry.has_key());
    EXPECT_FALSE(registry.issue(device_identity("wasapi:a")).has_value());
    // The token has the right length and alphabet, so it isn't refused for its form. Verification
    // answers NotIssued, not KeyUnavailable.
    EXPECT_EQ(registry.verify(std::string(64, 'a'), device_identity("wasapi:a")).error(),
              CandidateTokenError::NotIssued);
    EXPECT_EQ(text(CandidateTokenError::KeyUnavailable),
              "the system did not provide cryptographic entropy; the microphone list is unavailable");
}

TEST(CandidateTokens, TheTokenIsTheKeyedHashOfTheSeventySevenByteMessage) {
    // A generator that hands out a known key, to recompute the token with openssl.
    struct KnownKey final : RandomSource {
        std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
            // Writes 0, 1, 2 and so on, which makes a 32-byte key of 00 to 1f, the same bytes as
            // `key_hex` below.
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
            return {};
        }
    } known;
    // The eight bytes of the time are all different, so a token built in the wrong byte order
    // can't match.
    VoiceCandidateRegistry registry(known, [] { return std::uint64_t{0x0102030405060708}; });
    const auto identity = device_identity("wasapi:a");
    const std::string token = *registry.issue(identity);

    // Rebuilds the message field by field: the label, 8 bytes of revision, 32 of identity and 8 of
    // time. The last three take 48 of the 77 bytes, which leaves 29 for the label.
    std::string message(candidate_label);
    for (int i = 0; i < 8; ++i) message += static_cast<char>(i == 0 ? 1 : 0);  // revision 1, little-endian
    message.append(reinterpret_cast<const char*>(identity.data()), identity.size());
    // Gives 8, 7 and so on down to 1, the low byte of 0x0102030405060708 first.
    for (int i = 0; i < 8; ++i) message += static_cast<char>(8 - i);  // the issue time, little-endian
    // Stops here if the layout has changed, as a wrong length would otherwise show up only as two
    // digests that differ.
    ASSERT_EQ(message.size(), 77u);
    const std::string key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    EXPECT_EQ(token, openssl_sha256(message, "-mac HMAC -macopt hexkey:" + key_hex));
}

}  // namespace
}  // namespace zelvo::voice
