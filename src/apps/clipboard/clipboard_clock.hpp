#pragma once
// The clipboard app's clock: local wall-clock time counted as Unix milliseconds, so that the
// value read as a UTC instant shows the local date and time. The offset is read afresh at
// every call, so a change of time zone or of daylight saving time shows at once.
#include <cstdint>

namespace zelvo::apps::clipboard {

// `unix_ms` plus the offset of local time from UTC at that instant.
[[nodiscard]] std::int64_t local_time_ms(std::int64_t unix_ms);
// Of the system clock; a clock before 1970 counts as 1970.
[[nodiscard]] std::int64_t local_now_ms();

}  // namespace zelvo::apps::clipboard
