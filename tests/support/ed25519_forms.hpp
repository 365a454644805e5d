#pragma once
// Ed25519 signatures in forms a strict verifier must refuse, for the tests of the verifier
// and of what verifies through it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo::testing {

// Adds the group order L to the scalar half: the same signature in a non-canonical form.
inline std::vector<std::uint8_t> with_scalar_plus_group_order(std::vector<std::uint8_t> signature) {
    static constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + order[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return signature;
}

}  // namespace zelvo::testing
