#pragma once
// Cryptographic primitives over OpenSSL 3 (EVP interfaces) and libargon2: SHA-2, HMAC-SHA256,
// AES-256-GCM, Ed25519 and Argon2id. Nothing here logs; secrets held here are wiped when
// they go away.
//
// Hashing and HMAC cannot fail on any input; OpenSSL fails there only when memory runs out,
// which is reported as std::bad_alloc like any other allocation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/random.hpp"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX, kept out of this header

namespace zelvo::crypto {

enum class CryptoError {
    InvalidKeyLength,        // a key of the wrong size for the algorithm
    InvalidNonceLength,      // an AES-GCM nonce other than 12 bytes
    InvalidSignatureLength,  // an Ed25519 signature other than 64 bytes
    InvalidPublicKey,        // 32 bytes that are not an Ed25519 point in canonical form
    AuthenticationFailed,    // AES-GCM: wrong key, nonce or associated data, or altered bytes
    VerificationFailed,      // a signature that does not verify
    InvalidParameters,       // Argon2 parameters, salt or output length refused
    NoRandomness,            // the random source failed
    LibraryFailure,          // OpenSSL or libargon2 could not run (out of memory, in practice)
};

inline constexpr std::size_t sha256_size = 32;
inline constexpr std::size_t sha512_size = 64;
inline constexpr std::size_t aes256_key_size = 32;
inline constexpr std::size_t aes_gcm_nonce_size = 12;
inline constexpr std::size_t aes_gcm_tag_size = 16;
inline constexpr std::size_t ed25519_seed_size = 32;
inline constexpr std::size_t ed25519_public_key_size = 32;
inline constexpr std::size_t ed25519_signature_size = 64;

using Sha256Digest = std::array<std::uint8_t, sha256_size>;
using Sha512Digest = std::array<std::uint8_t, sha512_size>;
using Ed25519Signature = std::array<std::uint8_t, ed25519_signature_size>;

// Key material that is wiped (OPENSSL_cleanse) when it is destroyed or replaced. Move-only,
// so no silent copy outlives it.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    [[nodiscard]] std::span<std::uint8_t> bytes() { return bytes_; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }

private:
    void wipe();
    std::vector<std::uint8_t> bytes_;
};

// Overwrites a secret received as text (a passphrase) with zeros in a way the compiler cannot
// leave out, then empties it.
void wipe(std::string& text);

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);
[[nodiscard]] Sha512Digest sha512(std::span<const std::uint8_t> data);

// The SHA-256 of everything from the descriptor's position to its end; the system's error
// when a read fails.
[[nodiscard]] std::expected<Sha256Digest, std::error_code> sha256_of_descriptor(int fd);

// Incremental SHA-256, for files and other data read in pieces.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::span<const std::uint8_t> data);
    // The digest of everything fed since construction or the last finish; the hasher then
    // starts again from empty.
    [[nodiscard]] Sha256Digest finish();

private:
    evp_md_ctx_st* ctx_;
};

// HMAC-SHA256 (RFC 2104) with a key of any length, the empty key included.
[[nodiscard]] Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// The same over the concatenation of `parts`, fed one after another without joining them.
[[nodiscard]] Sha256Digest hmac_sha256_parts(std::span<const std::uint8_t> key,
                                             std::span<const std::span<const std::uint8_t>> parts);
// True when `tag` is the HMAC-SHA256 of `data` under `key`. The comparison takes the same
// time wherever the tags differ; a tag of another length is false.
[[nodiscard]] bool hmac_sha256_verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                                      std::span<const std::uint8_t> tag);

// Equal length and equal bytes, in time independent of where they differ. Lengths are not
// hidden: only compare values whose length is public.
[[nodiscard]] bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// AES-256-GCM with a 32-byte key and a 12-byte nonce. The result is the ciphertext (as long
// as the plaintext) followed by the 16-byte tag. A nonce must never repeat under one key.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError> aes256_gcm_seal(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> associated_data);
// The plaintext of ciphertext||tag, or AuthenticationFailed when anything (key, nonce,
// associated data, ciphertext, tag) differs from what was sealed; no unauthenticated byte
// is returned.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError> aes256_gcm_open(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> sealed,
    std::span<const std::uint8_t> associated_data);

// An Ed25519 public key that is known to decode as a curve point.
class Ed25519PublicKey {
public:
    // Refuses other than 32 bytes (InvalidKeyLength), and bytes that are not the canonical
    // encoding of a curve point (InvalidPublicKey). Points of small order load, but no
    // signature verifies under them.
    [[nodiscard]] static std::expected<Ed25519PublicKey, CryptoError> from_raw(std::span<const std::uint8_t> raw);

    [[nodiscard]] const std::array<std::uint8_t, ed25519_public_key_size>& raw() const { return raw_; }

    // Strict RFC 8032 verification: the signature must be 64 bytes (InvalidSignatureLength);
    // its scalar half must be below the group order, neither its point half nor this key
    // may be a point of small order, and the verification equation is checked without the
    // cofactor. Any failure is VerificationFailed.
    [[nodiscard]] std::expected<void, CryptoError> verify(std::span<const std::uint8_t> message,
                                                          std::span<const std::uint8_t> signature) const;

    friend bool operator==(const Ed25519PublicKey&, const Ed25519PublicKey&) = default;

private:
    explicit Ed25519PublicKey(const std::array<std::uint8_t, ed25519_public_key_size>& raw) : raw_(raw) {}
    std::array<std::uint8_t, ed25519_public_key_size> raw_;
};

// An Ed25519 signing key: its 32-byte seed (wiped on destruction) and its public key.
class Ed25519PrivateKey {
public:
    // A fresh key from 32 bytes of the random source; NoRandomness when the source fails.
    [[nodiscard]] static std::expected<Ed25519PrivateKey, CryptoError> generate(RandomSource& random = system_random());
    // The key of a given 32-byte seed (InvalidKeyLength otherwise).
    [[nodiscard]] static std::expected<Ed25519PrivateKey, CryptoError> from_seed(std::span<const std::uint8_t> seed);

    [[nodiscard]] const Ed25519PublicKey& public_key() const { return public_key_; }
    [[nodiscard]] std::expected<Ed25519Signature, CryptoError> sign(std::span<const std::uint8_t> message) const;

private:
    Ed25519PrivateKey(SecretBytes seed, Ed25519PublicKey public_key)
        : seed_(std::move(seed)), public_key_(public_key) {}
    SecretBytes seed_;
    Ed25519PublicKey public_key_;
};

struct Argon2Params {
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;
};

// Argon2id, version 0x13, without secret or associated data, into out_len bytes.
// InvalidParameters for what the function refuses (salt under 8 bytes, output under 4,
// memory under 8 KiB per lane, zero passes or lanes); LibraryFailure when its memory
// cannot be had.
[[nodiscard]] std::expected<SecretBytes, CryptoError> argon2id(std::span<const std::uint8_t> password,
                                                               std::span<const std::uint8_t> salt,
                                                               const Argon2Params& params, std::size_t out_len);

}  // namespace zelvo::crypto
