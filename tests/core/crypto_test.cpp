/*
 * Checks the hash, MAC, cipher, signature and key-derivation functions against published vectors,
 * then against altered, mis-sized and extreme inputs. Most vectors are written as hex and decoded
 * by the small helpers at the top, which the tests share. Operations that can fail give either a
 * value or a CryptoError, and the tests check which error came back, so a key of the wrong length
 * stays distinct from a failed authentication. Seal and open, and sign and verify, are also run on
 * each other's output. No state passes from one test to the next.
 */
#include "core/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <string>

#include "core/encoding.hpp"
#include "support/ed25519_forms.hpp"
#include "support/test_support.hpp"

namespace zelvo::crypto {
namespace {

using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using zelvo::testing::with_scalar_plus_group_order;
using Bytes = std::vector<std::uint8_t>;

// value() throws on text that is not valid hex, so a mistyped vector ends the test at once instead
// of being compared as some other input.
Bytes hex(std::string_view text) { return decode_hex(text).value(); }

// Copies the characters into a vector of its own, which the case tables can keep and the tests can
// alter.
Bytes bytes(std::string_view text) {
    const auto view = bytes_of(text);
    return {view.begin(), view.end()};
}

// Takes its input by value, so the caller's bytes stay intact for the next case. One bit is the
// smallest change a check can be asked to notice, and at() throws if the index is past the end.
Bytes with_bit_flipped(Bytes in, std::size_t index) {
    in.at(index) ^= 0x01;
    return in;
}

// ---- SHA-2 -------------------------------------------------------------------------------

TEST(Sha2, MatchesThePublishedVectors) {
    const struct {
        std::string_view message;
        std::string_view sha256;
        std::string_view sha512;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(hex_lower(sha256(bytes_of(c.message))), c.sha256);
        EXPECT_EQ(hex_lower(sha512(bytes_of(c.message))), c.sha512);
    }
}

TEST(Sha256Hasher, AMillionAFedInFileSizedPiecesGivesThePublishedDigest) {
    const Bytes piece(65536, 'a');
    Sha256 hasher;
    std::size_t left = 1'000'000;
    while (left > 0) {
        // 1'000'000 bytes make 15 full pieces of 65'536 and a last one of 16'960, so the hasher
        // also sees a piece that does not end on a 64-byte block.
        const std::size_t n = std::min(left, piece.size());
        hasher.update(std::span(piece).first(n));
        left -= n;
    }
    EXPECT_EQ(hex_lower(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Hasher, AnySplitOfTheInputGivesTheOneShotDigest) {
    const std::string_view message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const auto expected = sha256(bytes_of(message));
    // The message has 56 bytes, and with the padding byte and the 8-byte length it needs 65, so
    // the digest takes a second block. Both end values of split pass one empty update, which must
    // not change the result.
    for (std::size_t split = 0; split <= message.size(); ++split) {
        SCOPED_TRACE(split);
        Sha256 hasher;
        hasher.update(bytes_of(message.substr(0, split)));
        hasher.update(bytes_of(message.substr(split)));
        EXPECT_EQ(hasher.finish(), expected);
    }
}

TEST(Sha256Hasher, StartsAgainFromEmptyAfterFinish) {
    Sha256 hasher;
    hasher.update(bytes_of("abc"));
    (void)hasher.finish();
    // finish() resets the hasher, so a second call without any update gives the digest of empty
    // input and not the previous one again.
    EXPECT_EQ(hasher.finish(), sha256({}));
    hasher.update(bytes_of("abc"));
    EXPECT_EQ(hasher.finish(), sha256(bytes_of("abc")));
}

TEST(Sha256Hasher, KeepsWorkingAfterAMove) {
    Sha256 first;
    first.update(bytes_of("ab"));
    // The move happens halfway through a message. The "ab" already taken in has to travel with the
    // state, or the digest would be that of "c" alone.
    Sha256 second(std::move(first));
    second.update(bytes_of("c"));
    EXPECT_EQ(second.finish(), sha256(bytes_of("abc")));
}

// ---- HMAC-SHA256 and comparison ----------------------------------------------------------

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block), and the empty key.
TEST(HmacSha256, MatchesThePublishedVectors) {
    const struct {
        std::string name;
        Bytes key;
        Bytes data;
        std::string_view mac;
    } cases[] = {
        {"rfc4231-1", Bytes(20, 0x0b), bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"rfc4231-2", bytes("Jefe"), bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"rfc4231-6", Bytes(131, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"empty key and data", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex_lower(hmac_sha256(c.key, c.data)), c.mac);
        // The verifier takes the raw tag of 32 bytes, so the hex text is decoded first.
        EXPECT_TRUE(hmac_sha256_verify(c.key, c.data, hex(c.mac)));
    }
}

TEST(HmacSha256Parts, EqualsTheMacOfTheJoinedParts) {
    const Bytes key(32, 0x42);
    const Bytes data = bytes("Test Using Larger Than Block-Size Key - Hash Key First, and then some more bytes");
    // The data has 80 bytes. Cuts at 0 and 80 leave an outer part empty, 1 splits inside a block,
    // and 64 falls exactly on the border of a SHA-256 block.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{64}, data.size()}) {
        SCOPED_TRACE(cut);
        const std::span<const std::uint8_t> whole(data);
        // The empty middle part must add nothing. The borders between parts leave no trace in the
        // tag, so a caller for whom they matter has to put them into the data, for example as
        // lengths.
        const std::array<std::span<const std::uint8_t>, 3> parts{whole.first(cut), {}, whole.subspan(cut)};
        EXPECT_EQ(hmac_sha256_parts(key, parts), hmac_sha256(key, data));
    }
    EXPECT_EQ(hmac_sha256_parts({}, {}), hmac_sha256({}, {}));
}

TEST(HmacSha256Verify, RefusesAnyOtherTagKeyOrData) {
    const Bytes key(32, 0x42);
    const Bytes data = bytes("payload");
    const auto mac = hmac_sha256(key, data);
    const Bytes tag(mac.begin(), mac.end());
    // Shows first that the untouched inputs verify. Without this, the refusals below would also
    // pass with a verifier that refuses everything.
    ASSERT_TRUE(hmac_sha256_verify(key, data, tag));

    // The first, a middle and the last byte, so a comparison that covers only part of the tag is
    // noticed.
    for (const std::size_t index : {0u, 15u, 31u}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(hmac_sha256_verify(key, data, with_bit_flipped(tag, index)));
    }
    // The first 16 bytes are correct, yet the tag is refused: all 32 are required, and the length
    // given by the caller must not decide how much is compared.
    EXPECT_FALSE(hmac_sha256_verify(key, data, std::span(tag).first(16)));  // truncated tag
    EXPECT_FALSE(hmac_sha256_verify(key, data, {}));
    EXPECT_FALSE(hmac_sha256_verify(with_bit_flipped(key, 0), data, tag));
    EXPECT_FALSE(hmac_sha256_verify(key, bytes("payloaD"), tag));
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
    const struct {
        std::string name;
        Bytes a;
        Bytes b;
        bool equal;
    } cases[] = {
        {"both empty", {}, {}, true},
        {"same", {1, 2, 3}, {1, 2, 3}, true},
        {"first byte differs", {9, 2, 3}, {1, 2, 3}, false},
        {"last byte differs", {1, 2, 3}, {1, 2, 9}, false},
        {"prefix", {1, 2}, {1, 2, 3}, false},
        {"one empty", {}, {1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal);
        // Swapping the arguments matters for unequal lengths: a loop over the first argument alone
        // would find {1, 2} equal to the start of {1, 2, 3}.
        EXPECT_EQ(constant_time_equal(c.b, c.a), c.equal);
    }
}

// ---- AES-256-GCM -------------------------------------------------------------------------

// Test cases 13, 14 and 16 of the GCM paper by McGrew and Viega, 256-bit key.
TEST(Aes256Gcm, MatchesThePublishedVectors) {
    const struct {
        std::string name;
        Bytes key;
        Bytes nonce;
        Bytes plaintext;
        Bytes aad;
        // Ciphertext followed by the 16-byte tag in one buffer. Case 13 has no plaintext, so its
        // output is the tag alone, and the 60 bytes of case 16 become 76.
        std::string_view sealed;
    } cases[] = {
        {"13", Bytes(32, 0), Bytes(12, 0), {}, {}, "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14",
         Bytes(32, 0),
         Bytes(12, 0),
         Bytes(16, 0),
         {},
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"16", hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"), hex("cafebabefacedbaddecaf888"),
         hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"),
         hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
         "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sealed = aes256_gcm_seal(c.key, c.nonce, c.plaintext, c.aad);
        ASSERT_THAT(sealed, HasValue());
        EXPECT_EQ(hex_lower(*sealed), c.sealed);
        EXPECT_THAT(aes256_gcm_open(c.key, c.nonce, *sealed, c.aad), HoldsValue(c.plaintext));
    }
}

TEST(Aes256Gcm, OpenRefusesAnyChangeToWhatWasSealed) {
    const Bytes key(32, 0x11);
    const Bytes nonce(12, 0x22);
    const Bytes aad = bytes("header digest, index, last flag");
    const Bytes plaintext = bytes("a chunk of archive records");
    const Bytes sealed = aes256_gcm_seal(key, nonce, plaintext, aad).value();
    // The 26 plaintext bytes are sealed into 42, so the tag starts at offset 26. The cases use
    // this offset to change the ciphertext and the tag separately.
    const std::size_t tag_start = sealed.size() - aes_gcm_tag_size;

    const struct {
        std::string name;
        Bytes key;
        Bytes nonce;
        Bytes sealed;
        // Associated data is authenticated but not stored in the sealed bytes, so open needs
        // exactly the same bytes again, and leaving them out counts as a change.
        Bytes aad;
    } cases[] = {
        {"ciphertext bit", key, nonce, with_bit_flipped(sealed, 0), aad},
        {"tag bit", key, nonce, with_bit_flipped(sealed, tag_start), aad},
        {"last tag bit", key, nonce, with_bit_flipped(sealed, sealed.size() - 1), aad},
        {"associated data", key, nonce, sealed, with_bit_flipped(aad, 40 % aad.size())},
        {"no associated data", key, nonce, sealed, {}},
        {"nonce", key, with_bit_flipped(nonce, 11), sealed, aad},
        {"key", with_bit_flipped(key, 31), nonce, sealed, aad},
        {"tag cut off", key, nonce, Bytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(tag_start)),
         aad},
        {"last byte dropped", key, nonce, Bytes(sealed.begin(), sealed.end() - 1), aad},
        {"shorter than a tag", key, nonce, Bytes(15, 0), aad},
        {"empty", key, nonce, {}, aad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gives the same error, including input too short to hold a tag. That length has
        // to be checked before the tag size is taken off, since 15 - 16 in std::size_t wraps round
        // to a huge number.
        EXPECT_THAT(aes256_gcm_open(c.key, c.nonce, c.sealed, c.aad), HoldsError(CryptoError::AuthenticationFailed));
    }
}

TEST(Aes256Gcm, RefusesKeysAndNoncesOfTheWrongSize) {
    const struct {
        std::string name;
        Bytes key;
        Bytes nonce;
        CryptoError error;
    } cases[] = {
        {"16-byte key", Bytes(16, 1), Bytes(12, 2), CryptoError::InvalidKeyLength},
        {"33-byte key", Bytes(33, 1), Bytes(12, 2), CryptoError::InvalidKeyLength},
        {"empty key", {}, Bytes(12, 2), CryptoError::InvalidKeyLength},
        {"8-byte nonce", Bytes(32, 1), Bytes(8, 2), CryptoError::InvalidNonceLength},
        {"16-byte nonce", Bytes(32, 1), Bytes(16, 2), CryptoError::InvalidNonceLength},
    };
    // Long enough to hold a tag, so the error from open has to be about the key or nonce and not
    // about the sealed input.
    const Bytes sealed(32, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions must report the same error. Were a 33-byte key cut to 32 when sealing,
        // data could be written under a key other than the one the caller meant.
        EXPECT_THAT(aes256_gcm_seal(c.key, c.nonce, bytes("x"), {}), HoldsError(c.error));
        EXPECT_THAT(aes256_gcm_open(c.key, c.nonce, sealed, {}), HoldsError(c.error));
    }
}

TEST(Aes256Gcm, RoundTripsAFullArchiveChunk) {
    const Bytes key(32, 0x5c);
    const Bytes nonce = hex("0102030400000000000000ff");
    Bytes chunk(1u << 20);
    // 31 is odd, so the low byte takes all 256 values before the pattern repeats. Neighbouring
    // 16-byte blocks therefore differ, and a block put in the wrong place would show.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const auto sealed = aes256_gcm_seal(key, nonce, chunk, bytes("aad"));
    ASSERT_THAT(sealed, HasValue());
    // The output is 1'048'576 bytes plus the tag, so nothing is padded to a block size.
    EXPECT_EQ(sealed->size(), chunk.size() + aes_gcm_tag_size);
    EXPECT_THAT(aes256_gcm_open(key, nonce, *sealed, bytes("aad")), HoldsValue(chunk));
}

// ---- Ed25519 -----------------------------------------------------------------------------

struct Rfc8032Case {
    std::string_view name;
    // The binary fields are hex text, which allows a constexpr table; each test decodes what it
    // needs. An empty string stands for a message of no bytes.
    std::string_view seed;
    std::string_view public_key;
    std::string_view message;
    std::string_view signature;
};

// RFC 8032 section 7.1, tests 1 and 2.
constexpr Rfc8032Case rfc8032_cases[] = {
    {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
};

TEST(Ed25519, SignsAndVerifiesThePublishedVectors) {
    for (const auto& c : rfc8032_cases) {
        SCOPED_TRACE(c.name);
        const auto key = Ed25519PrivateKey::from_seed(hex(c.seed));
        ASSERT_THAT(key, HasValue());
        EXPECT_EQ(hex_lower(key->public_key().raw()), c.public_key);
        const auto signature = key->sign(hex(c.message));
        ASSERT_THAT(signature, HasValue());
        // Ed25519 derives its nonce from the key and the message instead of drawing it at random,
        // so the signature can be compared byte for byte.
        EXPECT_EQ(hex_lower(*signature), c.signature);

        // The public key is loaded again from its raw bytes, so verification does not depend on
        // anything held by the private key object.
        const auto public_key = Ed25519PublicKey::from_raw(hex(c.public_key));
        ASSERT_THAT(public_key, HasValue());
        EXPECT_THAT(public_key->verify(hex(c.message), hex(c.signature)), HasValue());
    }
}

TEST(Ed25519, VerifyRefusesAlteredOrMalleatedSignatures) {
    const auto& c = rfc8032_cases[1];
    const auto key = Ed25519PublicKey::from_raw(hex(c.public_key)).value();
    const Bytes message = hex(c.message);
    const Bytes signature = hex(c.signature);

    const struct {
        std::string name;
        Bytes message;
        // R fills bytes 0 to 31 and S bytes 32 to 63, low byte first. Adding the group order L to
        // S leaves the verification equation true, since S counts only modulo L, so that row is
        // refused only if S must also be below L.
        Bytes signature;
    } cases[] = {
        {"other message", bytes("s"), signature},
        {"empty message", {}, signature},
        {"R bit", message, with_bit_flipped(signature, 0)},
        {"S bit", message, with_bit_flipped(signature, 32)},
        {"S plus L", message, with_scalar_plus_group_order(signature)},
        {"all zero", message, Bytes(64, 0)},
    };
    for (const auto& cc : cases) {
        SCOPED_TRACE(cc.name);
        EXPECT_THAT(key.verify(cc.message, cc.signature), HoldsError(CryptoError::VerificationFailed));
    }
    // A wrong length has its own error and is not reported as a failed verification, whether a
    // byte is missing or, as below, added.
    EXPECT_THAT(key.verify(message, std::span(signature).first(63)), HoldsError(CryptoError::InvalidSignatureLength));
    Bytes longer = signature;
    longer.push_back(0);
    EXPECT_THAT(key.verify(message, longer), HoldsError(CryptoError::InvalidSignatureLength));
}

// Under the identity as public key, R = identity and S = 0 satisfy the verification
// equation for every message; a plain verifier accepts this "signature".
TEST(Ed25519, VerifyRefusesASmallOrderPublicKey) {
    // A point is stored as its y coordinate, low byte first, with the sign of x in the top bit.
    // The identity is x = 0, y = 1, hence a single 1 in the first byte.
    Bytes identity(32, 0);
    identity[0] = 1;
    const auto key = Ed25519PublicKey::from_raw(identity);
    ASSERT_THAT(key, HasValue());  // a valid point: it loads, but nothing verifies under it
    Bytes forged = identity;
    // The first half stays the identity as R, and the added zeros are S = 0. With A as identity,
    // [k]A vanishes whatever k is, so the message has no influence.
    forged.resize(64, 0);
    for (const std::string_view message : {"", "any message", "another one"}) {
        SCOPED_TRACE(message);
        EXPECT_THAT(key->verify(bytes_of(message), forged), HoldsError(CryptoError::VerificationFailed));
    }
}

// With the signer's scalar a and R = identity, S = k·a mod L satisfies [S]B - [k]A = R.
// The equation holds, but a small-order R is refused in the strict form.
TEST(Ed25519, VerifyRefusesASmallOrderR) {
    const auto& c = rfc8032_cases[0];
    const auto key = Ed25519PrivateKey::from_seed(hex(c.seed)).value();
    const Bytes message = bytes("small-order R");

    // The private scalar is the first half of the SHA-512 of the seed. It is derived by hand here
    // because the forged S needs the number itself.
    const auto expanded = sha512(hex(c.seed));
    std::array<std::uint8_t, 32> scalar{};
    std::copy(expanded.begin(), expanded.begin() + 32, scalar.begin());
    // The standard Ed25519 clamping: the low three bits are cleared, which makes the scalar a
    // multiple of 8, then bit 255 is cleared and bit 254 set. Without it, the scalar would not
    // belong to the public key.
    scalar[0] &= 248;
    scalar[31] &= 127;
    scalar[31] |= 64;

    Bytes r(32, 0);
    r[0] = 1;
    // The challenge k is the SHA-512 of R, then A, then the message. A verifier hashes them in
    // this order, so any other order would give a different k and the equation would no longer
    // hold.
    Bytes to_hash = r;
    to_hash.insert(to_hash.end(), key.public_key().raw().begin(), key.public_key().raw().end());
    to_hash.insert(to_hash.end(), message.begin(), message.end());
    const auto k_bytes = sha512(to_hash);

    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    // Ed25519 numbers are stored low byte first, hence the lebin conversions here and when S is
    // written back. All 64 hash bytes go in, and the reduction modulo L follows below.
    Bn k(BN_lebin2bn(k_bytes.data(), 64, nullptr), BN_free);
    Bn a(BN_lebin2bn(scalar.data(), 32, nullptr), BN_free);
    Bn order(nullptr, BN_free);
    // BN_dec2bn allocates the number when the pointer it is given is null, and it needs the
    // address of a plain pointer. Ownership passes to the unique_ptr right after.
    BIGNUM* order_raw = nullptr;
    ASSERT_NE(BN_dec2bn(&order_raw, "7237005577332262213973186563042994240857116359379907606001950938285454250989"), 0);
    order.reset(order_raw);
    Bn s(BN_new(), BN_free);
    // The OpenSSL constructors return null when they fail, so all of them are checked before the
    // multiplication uses them.
    ASSERT_TRUE(ctx && k && a && s);
    // The result is below L, so a range check on S passes and the small order of R is the only
    // ground for refusal.
    ASSERT_EQ(BN_mod_mul(s.get(), k.get(), a.get(), order.get(), ctx.get()), 1);

    Bytes signature = r;
    signature.resize(64);
    // Pads S with zeros to 32 bytes, so a small value still fills the second half, and returns the
    // number of bytes written or -1 if S does not fit.
    ASSERT_EQ(BN_bn2lebinpad(s.get(), signature.data() + 32, 32), 32);
    EXPECT_THAT(key.public_key().verify(message, signature), HoldsError(CryptoError::VerificationFailed));
}

TEST(Ed25519PublicKey, FromRawRefusesWrongSizesAndNonPoints) {
    const struct {
        std::string name;
        Bytes raw;
        // A wrong size is InvalidKeyLength, whatever the bytes hold. The decoding of the point
        // comes into play only at 32 bytes, and its failures are InvalidPublicKey.
        CryptoError error;
    } cases[] = {
        {"empty", {}, CryptoError::InvalidKeyLength},
        {"31 bytes", Bytes(31, 1), CryptoError::InvalidKeyLength},
        {"33 bytes", Bytes(33, 1), CryptoError::InvalidKeyLength},
        {"64 bytes", Bytes(64, 1), CryptoError::InvalidKeyLength},
        // y = 2: (y^2 - 1) / (d y^2 + 1) is not a square, so no x exists.
        {"y off the curve", hex("0200000000000000000000000000000000000000000000000000000000000000"),
         CryptoError::InvalidPublicKey},
        // y = p, which would reduce to 0: not canonical.
        {"y equal to p", hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
         CryptoError::InvalidPublicKey},
        {"all bits set", Bytes(32, 0xff), CryptoError::InvalidPublicKey},
        // y = 1 gives x = 0, which has no negative form.
        {"x = 0 with sign bit", hex("0100000000000000000000000000000000000000000000000000000000000080"),
         CryptoError::InvalidPublicKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(Ed25519PublicKey::from_raw(c.raw), HoldsError(c.error));
    }
}

TEST(Ed25519PublicKey, FromRawAcceptsPointsWithEitherSign) {
    for (const auto& c : rfc8032_cases) {
        SCOPED_TRACE(c.name);
        const Bytes raw = hex(c.public_key);
        Bytes negated = raw;
        // The top bit of the last byte is the sign of x. Flipping it gives the point with x
        // negated, which lies on the curve too, so both forms must load.
        negated[31] ^= 0x80;
        EXPECT_THAT(Ed25519PublicKey::from_raw(raw), HasValue());
        EXPECT_THAT(Ed25519PublicKey::from_raw(negated), HasValue());
    }
}

TEST(Ed25519PrivateKey, GeneratedKeysAreDistinctAndSignForTheirPublicKey) {
    const auto first = Ed25519PrivateKey::generate();
    const auto second = Ed25519PrivateKey::generate();
    ASSERT_THAT(first, HasValue());
    ASSERT_THAT(second, HasValue());
    EXPECT_NE(first->public_key(), second->public_key());

    const Bytes message = bytes("{\"schemaVersion\":1}");
    const auto signature = first->sign(message);
    ASSERT_THAT(signature, HasValue());
    EXPECT_THAT(first->public_key().verify(message, *signature), HasValue());
    // Shows that the signature is tied to the key. A verifier that ignored the public key would
    // pass the check before this one.
    EXPECT_THAT(second->public_key().verify(message, *signature), HoldsError(CryptoError::VerificationFailed));
}

TEST(Ed25519PrivateKey, GenerateReportsAFailingRandomSource) {
    FailingRandom failing;
    // With a source that cannot deliver, the caller gets an error and no key, so a key made from
    // unfilled bytes can never be taken for a random one.
    EXPECT_THAT(Ed25519PrivateKey::generate(failing), HoldsError(CryptoError::NoRandomness));
}

TEST(Ed25519PrivateKey, FromSeedRefusesOtherThan32Bytes) {
    // The sizes next to 32 show that a seed is neither padded nor cut, and 64 that the excess of a
    // longer input is not ignored.
    for (const std::size_t size : {0u, 31u, 33u, 64u}) {
        SCOPED_TRACE(size);
        EXPECT_THAT(Ed25519PrivateKey::from_seed(Bytes(size, 7)), HoldsError(CryptoError::InvalidKeyLength));
    }
}

// ---- Argon2id ----------------------------------------------------------------------------

// The reference implementation's own test vector: Argon2id v19, t=2, m=2^16 KiB, p=1.
TEST(Argon2id, MatchesTheReferenceVector) {
    const auto key = argon2id(bytes_of("password"), bytes_of("somesalt"),
                              {.memory_kib = 65536, .iterations = 2, .parallelism = 1}, 32);
    ASSERT_THAT(key, HasValue());
    EXPECT_EQ(hex_lower(key->bytes()), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

TEST(Argon2id, EachInputChangesTheKey) {
    // 8192 KiB is 8 MiB, which with a single pass keeps the six derivations of this test quick.
    const Argon2Params params{.memory_kib = 8192, .iterations = 1, .parallelism = 1};
    const Bytes salt(16, 0x02);
    const auto base = argon2id(bytes_of("correct horse"), salt, params, 32).value();
    // True only if the other derivation succeeded and gave different bytes. An error counts as
    // false, so a refused parameter cannot pass for a changed key.
    const auto differs = [&](const std::expected<SecretBytes, CryptoError>& other) {
        return other.has_value() && !std::ranges::equal(other->bytes(), base.bytes());
    };
    EXPECT_TRUE(differs(argon2id(bytes_of("correct horsE"), salt, params, 32)));
    EXPECT_TRUE(differs(argon2id(bytes_of("correct horse"), with_bit_flipped(salt, 0), params, 32)));
    // The braces follow the member order: memory in KiB, iterations, parallelism. From here on,
    // one of the three changes at a time.
    EXPECT_TRUE(differs(argon2id(bytes_of("correct horse"), salt, {8200, 1, 1}, 32)));
    EXPECT_TRUE(differs(argon2id(bytes_of("correct horse"), salt, {8192, 2, 1}, 32)));
    EXPECT_TRUE(differs(argon2id(bytes_of("correct horse"), salt, {8192, 1, 2}, 32)));
}

TEST(Argon2id, RefusesParametersTheFunctionDoesNotAccept) {
    const Bytes salt(16, 0x02);
    const struct {
        std::string name;
        Bytes salt;
        Argon2Params params;
        // Argon2 needs a salt of at least 8 bytes and an output of at least 4, so 7 and 3 are each
        // one too few. Four lanes need 4 * 8 = 32 KiB, which makes 31 the largest refused amount.
        std::size_t out_len;
    } cases[] = {
        {"salt of 7 bytes", Bytes(7, 0x02), {8192, 1, 1}, 32},
        {"empty salt", {}, {8192, 1, 1}, 32},
        {"output of 3 bytes", salt, {8192, 1, 1}, 3},
        {"no output", salt, {8192, 1, 1}, 0},
        {"zero passes", salt, {8192, 0, 1}, 32},
        {"zero lanes", salt, {8192, 1, 0}, 32},
        {"memory under 8 KiB per lane", salt, {31, 1, 4}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(argon2id(bytes_of("passphrase"), c.salt, c.params, c.out_len),
                    HoldsError(CryptoError::InvalidParameters));
    }
}

TEST(Argon2id, AcceptsAnEmptyPassword) {
    // Only the password may be empty; an empty salt is refused with InvalidParameters.
    const auto key = argon2id({}, Bytes(16, 0x02), {8192, 1, 1}, 32);
    ASSERT_THAT(key, HasValue());
    EXPECT_EQ(key->size(), 32u);
}

// ---- SecretBytes -------------------------------------------------------------------------

TEST(SecretBytes, MovingHandsOverTheBytesAndEmptiesTheSource) {
    // The decoded vector is a temporary that is gone after this statement, so the object must hold
    // its own copy for the later checks to find the bytes.
    SecretBytes first(std::span<const std::uint8_t>(hex("0102")));
    SecretBytes second(std::move(first));
    EXPECT_EQ(first.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(hex_lower(second.bytes()), "0102");
    // Starts with 4 bytes so that the move assignment meets a target that already holds something:
    // the old content and its size must both give way to the 2 bytes moved in.
    SecretBytes third(4);
    third = std::move(second);
    EXPECT_EQ(second.size(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(hex_lower(third.bytes()), "0102");
}

}  // namespace
}  // namespace zelvo::crypto
