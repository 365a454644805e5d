#pragma once
// Documents the hub signs, read and verified the one way every reader here shares (the update
// channel, the feature-pack and game catalogues): a strict envelope, the body's Ed25519
// signature under the key its keyId names, and only then the body as its own record. Also
// the validity window those documents carry. Pure: no file, lock, network or log.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.hpp"
#include "modules/updates/trust.hpp"
#include "modules/updates/utc_time.hpp"

namespace zelvo::updates {

struct SignedEnvelope {
    std::uint32_t schema_version = 0;
    std::string key_id{};
    std::string body_json{};
    std::string signature{};  // standard base64 of 64 bytes
};

constexpr auto json_record(json::For<SignedEnvelope>) {
    using json::field;
    return json::record("SignedEnvelope", field("schemaVersion", &SignedEnvelope::schema_version),
                        field("keyId", &SignedEnvelope::key_id), field("bodyJson", &SignedEnvelope::body_json),
                        field("signature", &SignedEnvelope::signature));
}

struct EnvelopeError {
    enum class Kind {
        UnsupportedSchemaOrKeyId,
        MalformedEnvelope,
        KeyNotRawEd25519,
        KeyNotValidPoint,
        SignatureNotBase64,
        SignatureNot64Bytes,
        SignatureDoesNotVerify,
        MalformedBody,
    };
    Kind kind;
    std::string detail{};  // the reader's description, for the two malformed kinds
    // The fixed English text the error displays.
    [[nodiscard]] std::string text() const;
    friend bool operator==(const EnvelopeError&, const EnvelopeError&) = default;
};

// The signed body's bytes once the envelope is read and its signature verified under the
// accepted key its keyId names (key_ids[i] belongs to keys[i]).
[[nodiscard]] std::expected<std::string, EnvelopeError> verified_envelope_body(
    std::string_view envelope, std::span<const std::string> key_ids, std::span<const std::vector<std::uint8_t>> keys);

// The verified body read as T by T's own rules.
template <class T>
[[nodiscard]] std::expected<T, EnvelopeError> verify_signed_envelope(std::string_view envelope,
                                                                     std::span<const std::string> key_ids,
                                                                     std::span<const std::vector<std::uint8_t>> keys) {
    auto body = verified_envelope_body(envelope, key_ids, keys);
    if (!body) return std::unexpected(std::move(body).error());
    auto record = json::read_text<T>(*body);
    if (!record) return std::unexpected(EnvelopeError{EnvelopeError::Kind::MalformedBody, record.error().text()});
    return std::move(*record);
}

// A caller's trusted keys as the two parallel lists the verification takes.
struct AcceptedKeys {
    std::vector<std::string> key_ids{};
    std::vector<std::vector<std::uint8_t>> keys{};
};
[[nodiscard]] AcceptedKeys accepted_keys(const std::vector<TrustedKey>& trusted);

enum class WindowVerdict {
    GeneratedAtUnreadable,
    ExpiresAtUnreadable,
    GeneratedInFuture,
    Expired,
    WindowInvalid,
    Valid
};

// The document's validity window against now: generatedAt at most 300 s ahead, expiresAt
// after now and after generatedAt, and a span of at most max_days days.
[[nodiscard]] WindowVerdict check_manifest_window(std::string_view generated_at, std::string_view expires_at,
                                                  std::int64_t max_days, UtcInstant now);

}  // namespace zelvo::updates
