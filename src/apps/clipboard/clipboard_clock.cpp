#include "apps/clipboard/clipboard_clock.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace zelvo::apps::clipboard {

std::int64_t local_time_ms(std::int64_t unix_ms) {
    const auto seconds = static_cast<std::time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
    ::tzset();  // the zone as it is now, not as it was at the first call
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return unix_ms;
    return unix_ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
}

std::int64_t local_now_ms() {
    const auto since_1970 =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return local_time_ms(std::max<std::int64_t>(0, since_1970.count()));
}

}  // namespace zelvo::apps::clipboard
