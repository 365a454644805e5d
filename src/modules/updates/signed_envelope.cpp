/*
 * Checks signed documents in two separate steps that callers combine. An envelope is parsed, its
 * keyId is matched to a key, and the key and signature are checked for form before the signature
 * is verified. The body text is handed out only after that, so the typed reader in the header
 * never parses an unverified body. The window check is independent: it takes two timestamps and
 * the current time, and returns a verdict instead of an error.
 */
#include "modules/updates/signed_envelope.hpp"

#include <algorithm>

#include "core/crypto.hpp"
#include "core/encoding.hpp"

namespace zelvo::updates {

std::string EnvelopeError::text() const {
    switch (kind) {
        case Kind::UnsupportedSchemaOrKeyId: return "unsupported envelope schema or keyId";
        case Kind::MalformedEnvelope: return "malformed envelope: " + detail;
        case Kind::KeyNotRawEd25519: return "the configured public key is not 32 raw Ed25519 bytes";
        case Kind::KeyNotValidPoint: return "the configured public key is not a valid Ed25519 point";
        case Kind::SignatureNotBase64: return "the signature is not valid base64";
        case Kind::SignatureNot64Bytes: return "the signature is not 64 bytes";
        case Kind::SignatureDoesNotVerify: return "the signature does not verify against any accepted key";
        case Kind::MalformedBody: return "malformed signed body: " + detail;
    }
    // Reached only when kind holds a value outside the enumerators.
    return {};
}

std::expected<std::string, EnvelopeError> verified_envelope_body(std::string_view envelope,
                                                                 std::span<const std::string> key_ids,
                                                                 std::span<const std::vector<std::uint8_t>> keys) {
    using Kind = EnvelopeError::Kind;
    auto read = json::read_text<SignedEnvelope>(envelope);
    if (!read) return std::unexpected(EnvelopeError{Kind::MalformedEnvelope, read.error().text()});
    SignedEnvelope& signed_envelope = *read;
    if (signed_envelope.schema_version != 1) return std::unexpected(EnvelopeError{Kind::UnsupportedSchemaOrKeyId, {}});
    // The position found here also selects the key, so both lists must keep the same order. If an
    // id appears twice, the first one is used.
    const auto named = std::ranges::find(key_ids, signed_envelope.key_id);
    if (named == key_ids.end()) return std::unexpected(EnvelopeError{Kind::UnsupportedSchemaOrKeyId, {}});
    const auto index = static_cast<std::size_t>(named - key_ids.begin());
    // The bounds test comes first, so an id without a matching key is reported as an unusable key
    // instead of reading past the end of keys.
    if (index >= keys.size() || keys[index].size() != crypto::ed25519_public_key_size)
        return std::unexpected(EnvelopeError{Kind::KeyNotRawEd25519, {}});
    auto key = crypto::Ed25519PublicKey::from_raw(keys[index]);
    if (!key) return std::unexpected(EnvelopeError{Kind::KeyNotValidPoint, {}});
    auto signature = decode_base64(signed_envelope.signature);
    if (!signature) return std::unexpected(EnvelopeError{Kind::SignatureNotBase64, {}});
    if (signature->size() != crypto::ed25519_signature_size)
        return std::unexpected(EnvelopeError{Kind::SignatureNot64Bytes, {}});
    // The signature covers the body string as the JSON reader decoded it, not its escaped form in
    // the envelope. Re-serializing the body before this check would change the signed bytes.
    const std::string& body = signed_envelope.body_json;
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    if (!key->verify(message, *signature)) return std::unexpected(EnvelopeError{Kind::SignatureDoesNotVerify, {}});
    return std::move(signed_envelope.body_json);
}

AcceptedKeys accepted_keys(const std::vector<TrustedKey>& trusted) {
    AcceptedKeys accepted;
    for (const TrustedKey& key : trusted) {
        accepted.key_ids.push_back(key.key_id);
        accepted.keys.push_back(key.public_key);
    }
    return accepted;
}

WindowVerdict check_manifest_window(std::string_view generated_at, std::string_view expires_at, std::int64_t max_days,
                                    UtcInstant now) {
    const auto generated = parse_rfc3339(generated_at);
    if (!generated) return WindowVerdict::GeneratedAtUnreadable;
    const auto expires = parse_rfc3339(expires_at);
    if (!expires) return WindowVerdict::ExpiresAtUnreadable;
    // A generatedAt exactly 300 seconds ahead still passes; 301 seconds ahead does not.
    if (*generated > plus_seconds(now, 300)) return WindowVerdict::GeneratedInFuture;
    if (*expires <= now) return WindowVerdict::Expired;
    if (*expires <= *generated) return WindowVerdict::WindowInvalid;
    // Instants lie within ±10,000 years of 1970, so a longer span is no limit at all.
    constexpr std::int64_t unlimited_days = 10'000'000;
    // The limit is tested first, so the multiplication is skipped for huge values that could
    // overflow. With max_days 30 the span may reach 2,592,000 seconds; one second more is
    // WindowInvalid.
    if (max_days<unlimited_days&& * expires> plus_seconds(*generated, max_days * 86'400))
        return WindowVerdict::WindowInvalid;
    return WindowVerdict::Valid;
}

}  // namespace zelvo::updates
