#pragma once
// Counters, revisions and deadlines that stop at the largest value instead of wrapping, so
// a huge amount can never come out small.
#include <concepts>
#include <limits>
#include <type_traits>

namespace zelvo {

// a + b, or the largest T when the sum does not fit.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T saturating_add(T a, std::type_identity_t<T> b) {
    return b > std::numeric_limits<T>::max() - a ? std::numeric_limits<T>::max() : static_cast<T>(a + b);
}

// a × b, or the largest T when the product does not fit.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T saturating_mul(T a, std::type_identity_t<T> b) {
    return a != 0 && b > std::numeric_limits<T>::max() / a ? std::numeric_limits<T>::max() : static_cast<T>(a * b);
}

}  // namespace zelvo
