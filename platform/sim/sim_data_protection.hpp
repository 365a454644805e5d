#pragma once
// Test double of the data protection: sealing marks the bytes instead of encrypting them, and
// fails on demand.
#include <mutex>
#include <optional>
#include <string>

#include "platform/data_protection.hpp"

namespace zelvo::platform {

class SimDataProtection final : public DataProtection {
public:
    // What every sealed value starts with.
    static constexpr std::string_view mark = "sim-sealed:";

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> seal(
        std::span<const std::uint8_t> plain) override;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> sealed) override;

    // Every seal from now fails with `reason`; nothing: they succeed again.
    void fail_with(std::optional<std::string> reason);

private:
    std::mutex mutex_;
    std::optional<std::string> failure_;
};

}  // namespace zelvo::platform
