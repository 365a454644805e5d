#include "core/random.hpp"

#include <sys/random.h>

#include <system_error>

#include "core/encoding.hpp"
#include "core/result.hpp"

namespace zelvo {

std::string describe(RandomError error) {
    // error_code's message is thread-safe where strerror is not.
    return std::error_code(error.code, std::generic_category()).message() + " (errno " + std::to_string(error.code) +
           ")";
}

std::expected<void, RandomError> SystemRandom::fill(std::span<std::uint8_t> out) {
    // A call may return fewer bytes than asked: older kernels cap one read at 32 MiB - 1,
    // and a signal can cut a large read short. Keep asking until the buffer is full.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(RandomError{errno});
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<void, RandomError> FailingRandom::fill(std::span<std::uint8_t> /*out*/) {
    return std::unexpected(RandomError{code_});
}

RandomSource& system_random() {
    static SystemRandom source;  // stateless, so sharing it across threads is safe
    return source;
}

std::expected<std::vector<std::uint8_t>, RandomError> random_bytes(std::size_t n, RandomSource& source) {
    std::vector<std::uint8_t> bytes(n);
    TRY_VOID(source.fill(bytes));
    return bytes;
}

std::expected<std::string, RandomError> random_hex(std::size_t n_bytes, RandomSource& source) {
    return hex_lower(TRY(random_bytes(n_bytes, source)));
}

}  // namespace zelvo
