#pragma once
// Inputs shared by the routing tests: one session key and small text helpers.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "modules/audio_routing/routing_protocol.hpp"

namespace zelvo::audio_routing::testing {

inline constexpr std::string_view test_key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

inline crypto::SecretBytes test_key() { return *decode_session_key(test_key_hex); }

inline std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace zelvo::audio_routing::testing
