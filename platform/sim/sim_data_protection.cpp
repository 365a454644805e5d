/*
 * Seals by putting a fixed mark before the plain bytes, and unseals by checking the mark and
 * stripping it, so a round trip returns the same bytes.
 */
#include "platform/sim/sim_data_protection.hpp"

#include <algorithm>

namespace zelvo::platform {

std::expected<std::vector<std::uint8_t>, std::string> SimDataProtection::seal(std::span<const std::uint8_t> plain) {
    const std::scoped_lock lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    std::vector<std::uint8_t> sealed(mark.begin(), mark.end());
    sealed.insert(sealed.end(), plain.begin(), plain.end());
    return sealed;
}

std::optional<std::vector<std::uint8_t>> SimDataProtection::unseal(std::span<const std::uint8_t> sealed) {
    // The size test comes first because taking more elements than the span holds is undefined.
    // Input of just the mark unseals to an empty vector, not to nullopt.
    if (sealed.size() < mark.size() || !std::ranges::equal(sealed.first(mark.size()), mark, {}, {},
                                                           [](char c) { return static_cast<std::uint8_t>(c); }))
        return std::nullopt;
    return std::vector<std::uint8_t>(sealed.begin() + static_cast<std::ptrdiff_t>(mark.size()), sealed.end());
}

void SimDataProtection::fail_with(std::optional<std::string> reason) {
    const std::scoped_lock lock(mutex_);
    failure_ = std::move(reason);
}

}  // namespace zelvo::platform
