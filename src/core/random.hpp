#pragma once
// Cryptographic randomness from the operating system's generator. Identifiers, codes,
// tokens, nonces and keys all come from here, written as lowercase hexadecimal.
//
// Services take a RandomSource& so a test can hand them a FailingRandom; the helpers
// default to the process-wide system generator.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zelvo {

// The generator produced nothing usable. `code` is the system's errno value.
struct RandomError {
    int code = 0;
    friend bool operator==(const RandomError&, const RandomError&) = default;
};

// For logs and messages: the system's description of the code and the number itself.
[[nodiscard]] std::string describe(RandomError error);

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills every byte or fails; on failure the buffer's content is unspecified and must
    // not be used.
    [[nodiscard]] virtual std::expected<void, RandomError> fill(std::span<std::uint8_t> out) = 0;
};

// getrandom(2) on the kernel's generator: blocks only until the kernel pool is first
// seeded at boot, retries interrupted calls and loops over short reads.
class SystemRandom final : public RandomSource {
public:
    [[nodiscard]] std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override;
};

// Test double: every draw fails with the given errno value.
class FailingRandom final : public RandomSource {
public:
    explicit FailingRandom(int code = EIO) : code_(code) {}
    [[nodiscard]] std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override;

private:
    int code_;
};

// The process-wide system generator; safe to use from any thread.
[[nodiscard]] RandomSource& system_random();

// n fresh bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, RandomError> random_bytes(
    std::size_t n, RandomSource& source = system_random());
// n fresh bytes as 2n lowercase hexadecimal digits.
[[nodiscard]] std::expected<std::string, RandomError> random_hex(std::size_t n_bytes,
                                                                 RandomSource& source = system_random());

}  // namespace zelvo
