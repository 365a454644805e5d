/*
 * Turns device ids into fixed-size identities and issues tokens tied to the revision of the list
 * they came from. The listed identities go to observe_candidate_set, issue then makes a token for
 * one of them, and verify later takes that token back with the identity expected. These steps
 * share one token map and one revision number, so a changed device set makes the tokens issued
 * before it stale.
 */
#include "modules/voice/voice_candidates.hpp"

#include <algorithm>
#include <chrono>

#include "core/encoding.hpp"
#include "core/saturating.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

constexpr std::size_t key_bytes = 32;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::array<std::uint8_t, 8> little_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

}  // namespace

DeviceIdentity device_identity(std::string_view deviceId) {
    crypto::Sha256 hash;
    hash.update(bytes_of(candidate_label));
    // The 0 after the label keeps this hash apart from the set digest in observe_candidate_set,
    // which puts a 1 in the same place.
    const std::uint8_t separator = 0;
    hash.update({&separator, 1});
    hash.update(bytes_of(deviceId));
    return hash.finish();
}

std::string text(CandidateTokenError error) {
    switch (error) {
        case CandidateTokenError::KeyUnavailable:
            return i18n::translate("backend.text.voiceCandidates.oSistemaNaoForneceu");
        // Leaves the switch for the general sentence at the end, which therefore also answers a
        // value outside the enumeration.
        case CandidateTokenError::NotIssued: break;
        case CandidateTokenError::IdentityMismatch:
            return i18n::translate("backend.text.voiceCandidates.oMicrofoneEscolhidoNao2");
        case CandidateTokenError::Stale: return i18n::translate("backend.text.voiceCandidates.aListaDeMicrofones");
    }
    return i18n::translate("backend.text.voiceCandidates.oMicrofoneEscolhidoNao");
}

std::uint64_t system_unix_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Tested before the cast, because a negative count would become a huge unsigned time.
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

VoiceCandidateRegistry::VoiceCandidateRegistry(RandomSource& random, UnixMillisClock clock) : clock_(std::move(clock)) {
    crypto::SecretBytes key(key_bytes);
    // When the draw fails key_ stays empty, and issue then refuses every identity.
    if (random.fill(key.bytes())) key_.emplace(std::move(key));
}

void VoiceCandidateRegistry::advance_revision() { revision_ = saturating_add(revision_, 1); }

void VoiceCandidateRegistry::observe_candidate_set(std::span<const DeviceIdentity> identities) {
    std::vector<DeviceIdentity> sorted(identities.begin(), identities.end());
    // Sorting makes the digest independent of listing order, so {A, B} and {B, A} leave the
    // revision alone. Duplicates still count: {A, A} differs from {A}.
    std::ranges::sort(sorted);
    crypto::Sha256 hash;
    hash.update(bytes_of(candidate_label));
    const std::uint8_t separator = 1;
    hash.update({&separator, 1});
    for (const DeviceIdentity& identity : sorted) hash.update(identity);
    const DeviceIdentity digest = hash.finish();
    // The first call finds no digest, so even an empty list moves the revision from 1 to 2.
    if (setDigest_ == digest) return;
    setDigest_ = digest;
    advance_revision();
    // The previous revision is kept so that verify can answer Stale for it. Going from 4 to 5
    // keeps the tokens of 4 and drops those of 3, which then count as NotIssued.
    std::erase_if(tokens_, [this](const auto& entry) {
        const std::uint64_t r = entry.second.revision;
        return r != revision_ && saturating_add(r, 1) != revision_;
    });
}

std::string VoiceCandidateRegistry::token_for(const CandidateTokenRecord& record) const {
    // Named locals, because the spans in parts point into them until the tag is computed.
    // Dereferencing key_ below needs a key, which both callers check first.
    const auto revision = little_endian(record.revision);
    const auto issued = little_endian(record.issuedAtMs);
    const std::array<std::span<const std::uint8_t>, 4> parts = {bytes_of(candidate_label), revision, record.identity,
                                                                issued};
    const auto tag = crypto::hmac_sha256_parts(key_->bytes(), parts);
    return hex_lower(tag);
}

std::optional<std::string> VoiceCandidateRegistry::issue(const DeviceIdentity& identity) {
    if (!key_) return std::nullopt;
    // Only the current revision counts towards the limit, so leftovers of the previous one take no
    // place.
    const auto current = static_cast<std::size_t>(
        std::ranges::count_if(tokens_, [this](const auto& entry) { return entry.second.revision == revision_; }));
    if (current >= candidate_token_limit) return std::nullopt;
    const CandidateTokenRecord record{identity, revision_, clock_()};
    std::string token = token_for(record);
    if (const auto found = tokens_.find(token); found != tokens_.end() && found->second.identity != identity)
        return std::nullopt;
    // The same identity in the same millisecond and revision gives the same token, and its entry
    // is simply replaced.
    tokens_.insert_or_assign(token, record);
    return token;
}

std::expected<void, CandidateTokenError> VoiceCandidateRegistry::verify(std::string_view token,
                                                                        const DeviceIdentity& expected) const {
    const auto found = tokens_.find(token);
    if (found == tokens_.end()) return std::unexpected(CandidateTokenError::NotIssued);
    const CandidateTokenRecord& record = found->second;
    // Revision comes before identity, so an old token for another device is reported as Stale, not
    // as a mismatch.
    if (record.revision != revision_) return std::unexpected(CandidateTokenError::Stale);
    if (record.identity != expected) return std::unexpected(CandidateTokenError::IdentityMismatch);
    if (!key_) return std::unexpected(CandidateTokenError::KeyUnavailable);
    const std::string recomputed = token_for(record);
    if (!crypto::constant_time_equal(bytes_of(recomputed), bytes_of(token)))
        return std::unexpected(CandidateTokenError::IdentityMismatch);
    return {};
}

}  // namespace zelvo::voice
