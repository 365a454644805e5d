#pragma once
// Sealing small secrets for the user the hub runs as: what is sealed opens only for that user
// and only unaltered. The hub keeps credentials at rest this way, never in plain.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelvo::platform {

class DataProtection {
public:
    virtual ~DataProtection() = default;
    // The sealed form of `plain`, always longer than `plain`; the reason in English when the
    // user's protection cannot be had.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::string> seal(
        std::span<const std::uint8_t> plain) = 0;
    // The plain bytes, or nothing when `sealed` was not sealed for this user or was altered.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> sealed) = 0;
};

}  // namespace zelvo::platform
