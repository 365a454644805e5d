#pragma once
// Signed envelopes for the updates tests: keys the tests generate, bodies signed with them and
// envelopes written around any body and signature text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json.hpp"

namespace zelvo::updates::testing {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// {"schemaVersion":1,"keyId":...,"bodyJson":...,"signature":...}
inline std::string envelope_text(std::string_view key_id, std::string_view body, std::string_view signature,
                                 std::string_view schema = "1") {
    json::Value id = std::string(key_id);
    json::Value text = std::string(body);
    json::Value sig = std::string(signature);
    return "{\"schemaVersion\":" + std::string(schema) + ",\"keyId\":" + json::write_compact(id).value() +
           ",\"bodyJson\":" + json::write_compact(text).value() + ",\"signature\":" + json::write_compact(sig).value() +
           "}";
}

inline std::string signature_of(const crypto::Ed25519PrivateKey& key, std::string_view body) {
    return encode_base64(key.sign(bytes_of(body)).value());
}

inline std::string signed_envelope(const crypto::Ed25519PrivateKey& key, std::string_view key_id,
                                   std::string_view body) {
    return envelope_text(key_id, body, signature_of(key, body));
}

inline std::vector<std::uint8_t> raw_key(const crypto::Ed25519PrivateKey& key) {
    const auto& raw = key.public_key().raw();
    return {raw.begin(), raw.end()};
}

}  // namespace zelvo::updates::testing
