#pragma once
// Candidate tokens: the interface names a listed device only by an opaque token, never by its
// system id. A token is the HMAC-SHA256, under the registry's random key, of the label, the
// registry revision, the device identity and the issue time; a start verifies that the token
// was issued in the current revision for exactly the device the session expects.
//
// The key lives only in this object's memory (wiped when it goes); it is never written,
// logged or shown. The registry has no lock: its owner's lock serialises every call.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/random.hpp"

namespace zelvo::voice {

inline constexpr std::string_view candidate_label = "zelvo-voice-physical-input-v1";
inline constexpr std::size_t candidate_token_limit = 32;

using DeviceIdentity = crypto::Sha256Digest;

// SHA-256 of the label, one byte 0 and the id's bytes.
[[nodiscard]] DeviceIdentity device_identity(std::string_view deviceId);

enum class CandidateTokenError : std::uint8_t { KeyUnavailable, NotIssued, IdentityMismatch, Stale };
// The sentence of each refusal, in the active locale.
[[nodiscard]] std::string text(CandidateTokenError error);

struct CandidateTokenRecord {
    DeviceIdentity identity{};
    std::uint64_t revision = 0;
    std::uint64_t issuedAtMs = 0;
};

// Milliseconds since 1970-01-01 UTC now; 0 before it.
using UnixMillisClock = std::function<std::uint64_t()>;
[[nodiscard]] std::uint64_t system_unix_millis();

class VoiceCandidateRegistry {
public:
    // Revision 1, no tokens, no set digest; a 32-byte key drawn from `random`, or none when the
    // draw fails.
    explicit VoiceCandidateRegistry(RandomSource& random = system_random(), UnixMillisClock clock = system_unix_millis);

    // Records the digest of the listed identities; a changed set raises the revision and
    // purges tokens older than the revision before the new one.
    void observe_candidate_set(std::span<const DeviceIdentity> identities);
    // Raises the revision by one (saturating).
    void advance_revision();
    void clear_tokens() { tokens_.clear(); }
    // A 64-character lowercase hexadecimal token; nothing without a key, with 32 tokens of the
    // current revision, or when the token is already recorded for another identity.
    [[nodiscard]] std::optional<std::string> issue(const DeviceIdentity& identity);
    [[nodiscard]] std::expected<void, CandidateTokenError> verify(std::string_view token,
                                                                  const DeviceIdentity& expected) const;

    [[nodiscard]] std::uint64_t revision() const { return revision_; }
    [[nodiscard]] bool has_key() const { return key_.has_value(); }
    [[nodiscard]] std::size_t token_count() const { return tokens_.size(); }
    void set_revision_for_test(std::uint64_t revision) { revision_ = revision; }

private:
    [[nodiscard]] std::string token_for(const CandidateTokenRecord& record) const;

    std::map<std::string, CandidateTokenRecord, std::less<>> tokens_;
    std::uint64_t revision_ = 1;
    std::optional<crypto::SecretBytes> key_;
    std::optional<DeviceIdentity> setDigest_;
    UnixMillisClock clock_;
};

}  // namespace zelvo::voice
