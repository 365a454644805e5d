#include "core/crypto.hpp"

#include <argon2.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace zelvo::crypto {
namespace {

// OpenSSL keeps state per thread (its error queue) that each thread frees as it ends. Its
// clean-up at the process's exit races threads still ending then and drops their state, so
// the library is left for the end of the process to reclaim. The first call into OpenSSL.
[[maybe_unused]] const int openssl_left_to_the_process_end = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// OpenSSL treats a null pointer with length 0 as "no value" in places (an HMAC key, a
// message), so empty inputs get a valid address.
const std::uint8_t* data_of(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

// A failed call leaves entries in the thread's OpenSSL error queue; drop them so they are
// not mistaken later for the cause of an unrelated failure (in TLS code, for instance).
template <class T>
std::expected<T, CryptoError> fail(CryptoError error) {
    ERR_clear_error();
    return std::unexpected(error);
}

[[noreturn]] void out_of_memory() {
    ERR_clear_error();
    throw std::bad_alloc();
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(data_of(data), data.size(), out.data(), &length, md, nullptr) != 1 || length != N) out_of_memory();
    return out;
}

// EVP cipher updates take int lengths; larger inputs go in pieces. GCM writes exactly as
// many bytes as it reads, so `out` advances with the input (null for associated data).
bool cipher_update(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, std::uint8_t* out, bool encrypt) {
    constexpr std::size_t piece = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < in.size(); offset += piece) {
        const int length = static_cast<int>(std::min(piece, in.size() - offset));
        int written = 0;
        std::uint8_t* target = out == nullptr ? nullptr : out + offset;
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, target, &written, in.data() + offset, length)
                               : EVP_DecryptUpdate(ctx, target, &written, in.data() + offset, length);
        if (ok != 1) return false;
    }
    return true;
}

std::expected<void, CryptoError> check_gcm_inputs(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> nonce) {
    if (key.size() != aes256_key_size) return std::unexpected(CryptoError::InvalidKeyLength);
    if (nonce.size() != aes_gcm_nonce_size) return std::unexpected(CryptoError::InvalidNonceLength);
    return {};
}

using Ed25519Raw = std::array<std::uint8_t, ed25519_public_key_size>;

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr Ed25519Raw group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
};

// The y coordinates (little-endian, canonical) of the eight points of small order: y = 0
// (order 4, both signs of x), y = 1 (the identity), y = p - 1 (order 2) and the two of
// order 8. Encodings with y >= p are not listed: a public key with one is refused when
// it loads, and a signature's R with one can never equal the canonical encoding that
// verification computes.
constexpr std::array<Ed25519Raw, 5> small_order_y = {{
    {0x00},
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

bool has_small_order(std::span<const std::uint8_t, 32> point) {
    Ed25519Raw y{};
    std::copy(point.begin(), point.end(), y.begin());
    y[31] &= 0x7f;  // the sign of x
    return std::ranges::find(small_order_y, y) != small_order_y.end();
}

bool scalar_is_canonical(std::span<const std::uint8_t, 32> scalar) {
    for (std::size_t i = 32; i-- > 0;) {
        if (scalar[i] != group_order[i]) return scalar[i] < group_order[i];
    }
    return false;  // equal to L
}

// RFC 8032 point decoding, without computing x: y must be below p = 2^255 - 19 and
// x^2 = (y^2 - 1) / (d y^2 + 1) must be a square mod p; x = 0 with the sign bit set is
// refused. OpenSSL loads any 32 bytes as a key and only fails later, so this is where a
// configured key that is not a point is told apart from a signature that does not verify.
std::expected<bool, CryptoError> decodes_as_point(const Ed25519Raw& encoded) {
    Ed25519Raw y_bytes = encoded;
    const bool x_negative = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7f;

    const BnCtx ctx(BN_CTX_new());
    Bn p(BN_new()), d(BN_new()), y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
    Bn y2(BN_new()), u(BN_new()), v(BN_new()), x2(BN_new()), exponent(BN_new()), euler(BN_new());
    if (!ctx || !p || !d || !y || !y2 || !u || !v || !x2 || !exponent || !euler)
        return fail<bool>(CryptoError::LibraryFailure);
    BIGNUM* p_raw = p.get();
    BIGNUM* d_raw = d.get();
    if (BN_hex2bn(&p_raw, "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed") == 0 ||
        BN_hex2bn(&d_raw, "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3") == 0)
        return fail<bool>(CryptoError::LibraryFailure);
    if (BN_cmp(y.get(), p.get()) >= 0) return false;

    const bool computed = BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) == 1 &&
                          BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get()) == 1 &&
                          BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) == 1 &&
                          BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get()) == 1 &&
                          BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get()) != nullptr &&
                          BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get()) == 1 &&
                          BN_sub(exponent.get(), p.get(), BN_value_one()) == 1 &&
                          BN_rshift1(exponent.get(), exponent.get()) == 1 &&
                          BN_mod_exp(euler.get(), x2.get(), exponent.get(), p.get(), ctx.get()) == 1;
    if (!computed) return fail<bool>(CryptoError::LibraryFailure);
    if (BN_is_zero(x2.get())) return !x_negative;
    return BN_is_one(euler.get()) == 1;  // Euler's criterion: x2^((p-1)/2) = 1 for a square
}

}  // namespace

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::exchange(other.bytes_, {});
    }
    return *this;
}

void SecretBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

Sha256Digest sha256(std::span<const std::uint8_t> data) { return digest<sha256_size>(EVP_sha256(), data); }

std::expected<Sha256Digest, std::error_code> sha256_of_descriptor(int fd) {
    Sha256 hasher;
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(std::error_code(errno, std::system_category()));
        if (count == 0) return hasher.finish();
        hasher.update(std::span(chunk.data(), static_cast<std::size_t>(count)));
    }
}

Sha512Digest sha512(std::span<const std::uint8_t> data) { return digest<sha512_size>(EVP_sha512(), data); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex2(ctx_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        out_of_memory();
    }
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
    }
    return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) out_of_memory();
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, out.data(), &length) != 1 || length != sha256_size ||
        EVP_DigestInit_ex2(ctx_, EVP_sha256(), nullptr) != 1)
        out_of_memory();
    return out;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Sha256Digest out{};
    std::size_t length = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, data_of(key), key.size(), data_of(data), data.size(),
                  out.data(), out.size(), &length) == nullptr ||
        length != sha256_size)
        out_of_memory();
    return out;
}

Sha256Digest hmac_sha256_parts(std::span<const std::uint8_t> key,
                               std::span<const std::span<const std::uint8_t>> parts) {
    using Mac = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC_free>>;
    using MacCtx = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX_free>>;
    const Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    const MacCtx ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char digest_name[] = "SHA256";
    const std::array<OSSL_PARAM, 2> params{OSSL_PARAM_construct_utf8_string("digest", digest_name, 0),
                                           OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), data_of(key), key.size(), params.data()) != 1) out_of_memory();
    for (const auto part : parts) {
        if (EVP_MAC_update(ctx.get(), data_of(part), part.size()) != 1) out_of_memory();
    }
    Sha256Digest out{};
    std::size_t length = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != sha256_size) out_of_memory();
    return out;
}

bool hmac_sha256_verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                        std::span<const std::uint8_t> tag) {
    return constant_time_equal(hmac_sha256(key, data), tag);
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<std::vector<std::uint8_t>, CryptoError> aes256_gcm_seal(std::span<const std::uint8_t> key,
                                                                      std::span<const std::uint8_t> nonce,
                                                                      std::span<const std::uint8_t> plaintext,
                                                                      std::span<const std::uint8_t> associated_data) {
    if (auto checked = check_gcm_inputs(key, nonce); !checked) return std::unexpected(checked.error());
    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail<std::vector<std::uint8_t>>(CryptoError::LibraryFailure);
    std::vector<std::uint8_t> sealed(plaintext.size() + aes_gcm_tag_size);
    int final_length = 0;
    const bool ok = EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) == 1 &&
                    cipher_update(ctx.get(), associated_data, nullptr, true) &&
                    cipher_update(ctx.get(), plaintext, sealed.data(), true) &&
                    EVP_EncryptFinal_ex(ctx.get(), sealed.data() + plaintext.size(), &final_length) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(aes_gcm_tag_size),
                                        sealed.data() + plaintext.size()) == 1;
    if (!ok) return fail<std::vector<std::uint8_t>>(CryptoError::LibraryFailure);
    return sealed;
}

std::expected<std::vector<std::uint8_t>, CryptoError> aes256_gcm_open(std::span<const std::uint8_t> key,
                                                                      std::span<const std::uint8_t> nonce,
                                                                      std::span<const std::uint8_t> sealed,
                                                                      std::span<const std::uint8_t> associated_data) {
    if (auto checked = check_gcm_inputs(key, nonce); !checked) return std::unexpected(checked.error());
    if (sealed.size() < aes_gcm_tag_size) return std::unexpected(CryptoError::AuthenticationFailed);
    const auto ciphertext = sealed.first(sealed.size() - aes_gcm_tag_size);
    std::array<std::uint8_t, aes_gcm_tag_size> tag{};  // the control call wants a mutable buffer
    std::ranges::copy(sealed.last(aes_gcm_tag_size), tag.begin());

    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail<std::vector<std::uint8_t>>(CryptoError::LibraryFailure);
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    const bool ready =
        EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
        cipher_update(ctx.get(), associated_data, nullptr, false) &&
        cipher_update(ctx.get(), ciphertext, plaintext.data(), false);
    if (!ready) return fail<std::vector<std::uint8_t>>(CryptoError::LibraryFailure);
    int final_length = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + plaintext.size(), &final_length) != 1) {
        // The bytes were decrypted before the tag was checked; none of them may leave.
        if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return fail<std::vector<std::uint8_t>>(CryptoError::AuthenticationFailed);
    }
    return plaintext;
}

std::expected<Ed25519PublicKey, CryptoError> Ed25519PublicKey::from_raw(std::span<const std::uint8_t> raw) {
    if (raw.size() != ed25519_public_key_size) return std::unexpected(CryptoError::InvalidKeyLength);
    Ed25519Raw bytes{};
    std::ranges::copy(raw, bytes.begin());
    const auto is_point = decodes_as_point(bytes);
    if (!is_point) return std::unexpected(is_point.error());
    if (!*is_point) return std::unexpected(CryptoError::InvalidPublicKey);
    return Ed25519PublicKey(bytes);
}

std::expected<void, CryptoError> Ed25519PublicKey::verify(std::span<const std::uint8_t> message,
                                                          std::span<const std::uint8_t> signature) const {
    if (signature.size() != ed25519_signature_size) return std::unexpected(CryptoError::InvalidSignatureLength);
    const auto r = signature.first<32>();
    const auto s = signature.last<32>();
    // OpenSSL already refuses a scalar >= L; checked here too so the strict rules do not hang
    // on one library version. It does not refuse small-order points, which would let one
    // signature verify for many messages (or, under the identity key, for all of them).
    if (!scalar_is_canonical(s) || has_small_order(r) || has_small_order(raw_))
        return std::unexpected(CryptoError::VerificationFailed);

    const PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()));
    const MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail<void>(CryptoError::LibraryFailure);
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data_of(message), message.size()) != 1)
        return fail<void>(CryptoError::VerificationFailed);
    return {};
}

std::expected<Ed25519PrivateKey, CryptoError> Ed25519PrivateKey::generate(RandomSource& random) {
    SecretBytes seed(ed25519_seed_size);
    if (!random.fill(seed.bytes())) return std::unexpected(CryptoError::NoRandomness);
    return from_seed(seed.bytes());
}

std::expected<Ed25519PrivateKey, CryptoError> Ed25519PrivateKey::from_seed(std::span<const std::uint8_t> seed) {
    if (seed.size() != ed25519_seed_size) return std::unexpected(CryptoError::InvalidKeyLength);
    const PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    Ed25519Raw public_raw{};
    std::size_t length = public_raw.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_raw.data(), &length) != 1 || length != public_raw.size())
        return fail<Ed25519PrivateKey>(CryptoError::LibraryFailure);
    auto public_key = Ed25519PublicKey::from_raw(public_raw);
    if (!public_key) return std::unexpected(public_key.error());
    return Ed25519PrivateKey(SecretBytes(seed), *public_key);
}

std::expected<Ed25519Signature, CryptoError> Ed25519PrivateKey::sign(std::span<const std::uint8_t> message) const {
    const PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.bytes().data(), seed_.size()));
    const MdCtx ctx(EVP_MD_CTX_new());
    Ed25519Signature signature{};
    std::size_t length = signature.size();
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, data_of(message), message.size()) != 1 ||
        length != signature.size())
        return fail<Ed25519Signature>(CryptoError::LibraryFailure);
    return signature;
}

std::expected<SecretBytes, CryptoError> argon2id(std::span<const std::uint8_t> password,
                                                 std::span<const std::uint8_t> salt, const Argon2Params& params,
                                                 std::size_t out_len) {
    if (out_len > ARGON2_MAX_OUTLEN) return std::unexpected(CryptoError::InvalidParameters);
    SecretBytes out(out_len);
    // Default flags: the caller's password buffer is left to its owner to wipe; the library
    // clears its own working memory.
    const int status = argon2id_hash_raw(params.iterations, params.memory_kib, params.parallelism,
                                         password.empty() ? nullptr : password.data(), password.size(),
                                         salt.empty() ? nullptr : salt.data(), salt.size(),
                                         out_len == 0 ? nullptr : out.bytes().data(), out_len);
    switch (status) {
        case ARGON2_OK: return out;
        case ARGON2_MEMORY_ALLOCATION_ERROR:
        case ARGON2_THREAD_FAIL: return std::unexpected(CryptoError::LibraryFailure);
        default: return std::unexpected(CryptoError::InvalidParameters);
    }
}

}  // namespace zelvo::crypto
