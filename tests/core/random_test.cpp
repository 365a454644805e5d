#include "core/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.hpp"

namespace zelvo {
namespace {

using testing::HasValue;
using testing::HoldsError;

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

TEST(SystemRandom, FillsTheWholeBufferWithFreshBytes) {
    std::vector<std::uint8_t> first(64), second(64);
    ASSERT_THAT(system_random().fill(first), HasValue());
    ASSERT_THAT(system_random().fill(second), HasValue());
    EXPECT_FALSE(all_zero(first));
    EXPECT_NE(first, second);
}

// Older kernels return at most 32 MiB - 1 bytes per getrandom call; the rest must come
// from further calls.
TEST(SystemRandom, FillsBuffersLargerThanOneKernelRead) {
    std::vector<std::uint8_t> big(40u << 20);
    ASSERT_THAT(SystemRandom().fill(big), HasValue());
    const std::span<const std::uint8_t> tail(big.end() - 4096, big.end());
    EXPECT_FALSE(all_zero(tail));
}

TEST(SystemRandom, AcceptsAnEmptyBuffer) { EXPECT_THAT(SystemRandom().fill({}), HasValue()); }

TEST(RandomHex, WritesTwoLowercaseDigitsPerByte) {
    for (const std::size_t n : {0u, 1u, 16u, 32u}) {
        SCOPED_TRACE(n);
        const auto hex = random_hex(n);
        ASSERT_THAT(hex, HasValue());
        EXPECT_EQ(hex->size(), 2 * n);
        EXPECT_TRUE(std::ranges::all_of(*hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            << *hex;
    }
    EXPECT_NE(random_hex(16).value(), random_hex(16).value());
}

TEST(RandomBytes, GivesTheRequestedCount) {
    const auto bytes = random_bytes(48);
    ASSERT_THAT(bytes, HasValue());
    EXPECT_EQ(bytes->size(), 48u);
}

TEST(FailingRandom, ItsFailureReachesEveryHelperWithTheSystemCode) {
    FailingRandom failing(ENOSYS);
    std::vector<std::uint8_t> buffer(8);
    EXPECT_THAT(failing.fill(buffer), HoldsError(RandomError{ENOSYS}));
    EXPECT_THAT(random_bytes(8, failing), HoldsError(RandomError{ENOSYS}));
    EXPECT_THAT(random_hex(8, failing), HoldsError(RandomError{ENOSYS}));
}

TEST(RandomError, DescriptionNamesTheSystemCode) {
    const std::string text = describe(RandomError{ENOSYS});
    EXPECT_NE(text.find("errno " + std::to_string(ENOSYS)), std::string::npos) << text;
    EXPECT_NE(text.find("not implemented"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvo
