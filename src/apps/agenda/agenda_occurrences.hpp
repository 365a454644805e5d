#pragma once
// Unfolding appointments into the occurrences that overlap a UTC window, and the calendar
// view built from them. Occurrences are computed afresh on every call, never stored.
//
// A series is always walked from its start, so candidates before the window count towards
// the walk's bound (max_occurrence_candidates): a daily series begun decades ago reaches the
// bound before a present-day window and is reported as truncated.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_records.hpp"

namespace zelvo::apps::agenda {

inline constexpr std::int64_t max_view_window_ms = 95'040'000'000;  // 1100 days
inline constexpr std::uint64_t max_view_occurrences = 1000;
inline constexpr std::uint64_t max_occurrence_candidates = 8000;

// Whether a repetition can be unfolded: interval 1..1000, a count of 1..1000, at most seven
// weekdays and only on a weekly rule. An appointment whose repetition is not usable shows once.
[[nodiscard]] bool is_usable(const Recurrence& recurrence);

struct OccurrenceExpansion {
    std::vector<OccurrenceView> occurrences;  // in the order found
    std::optional<std::string> note;          // set with truncated
    bool truncated = false;
};

// The occurrences of `event` with start < window_end and end > window_start, at most `cap`
// (0 is taken as 1).
[[nodiscard]] OccurrenceExpansion expand_occurrences(const Event& event, std::int64_t window_start_ms,
                                                     std::int64_t window_end_ms, std::uint64_t cap);

// The window is not empty and at most 1100 days long.
[[nodiscard]] bool is_viewable_window(std::int64_t window_start_ms, std::int64_t window_end_ms);

// The view of `events` in a checked window: gathered appointment by appointment until `limit`
// occurrences (none or above 1000: 1000) are held, then sorted by start and appointment id.
[[nodiscard]] AgendaView build_view(std::span<const Event> events, std::int64_t window_start_ms,
                                    std::int64_t window_end_ms, std::optional<std::uint64_t> limit);

}  // namespace zelvo::apps::agenda
