/*
 * Expands appointments into the occurrences that touch a time window and merges them into one
 * sorted view. A series is walked candidate by candidate from its own start in civil time, and
 * each candidate passes the end rule, the weekday filter and the exceptions before it is placed in
 * its zone and compared with the window in UTC milliseconds. Overrides and exceptions are matched
 * by the original civil start, so that value identifies an occurrence even after it was moved.
 * Caps on candidates and on results bound the work, and reaching them marks the result as
 * truncated.
 */
#include "apps/agenda/agenda_occurrences.hpp"

#include <algorithm>
#include <limits>
#include <ranges>

#include "apps/agenda/agenda_zones.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {
namespace {

constexpr std::uint32_t max_interval = 1000;
constexpr std::uint32_t max_count = 1000;
constexpr std::size_t max_weekdays = 7;
constexpr std::int64_t monthly_tries = 1000;  // the next month, then 999 further
constexpr std::int64_t yearly_tries = 400;    // the next year, then 399 further

// One occurrence placed on the time line, before its texts are copied.
struct Placement {
    const OccurrenceOverride* override_ = nullptr;
    CivilDateTime original_start;
    CivilDateTime start;
    ZonedTime zoned_start;
    ZonedTime zoned_end;
};

// An override may move the start, the end or both. If it gives just a start, the series' length is
// added to the new start: a 60-minute appointment moved to 14:00 ends at 15:00. Start and end are
// resolved in the zone separately, so across a clock change the elapsed UTC time can differ from
// the civil length.
Placement place(const Event& event, const CivilDateTime& original_start, std::int64_t duration_minutes) {
    const auto found = std::ranges::find(event.overrides, original_start, &OccurrenceOverride::original_start);
    const OccurrenceOverride* override_ = found == event.overrides.end() ? nullptr : &*found;
    const CivilDateTime start = override_ != nullptr && override_->start ? *override_->start : original_start;
    const CivilDateTime end =
        override_ != nullptr && override_->end ? *override_->end : add_minutes(start, duration_minutes);
    return {override_, original_start, start, ZonedTime::from_civil(start, event.zone),
            ZonedTime::from_civil(end, event.zone)};
}

// The override's text where it has one, else the appointment's.
std::optional<std::string> text_of(const OccurrenceOverride* override_,
                                   std::optional<std::string> OccurrenceOverride::*field,
                                   const std::optional<std::string>& series) {
    // An absent field means "as in the series", so an override cannot remove a text by leaving it
    // out; a present but empty text does replace it.
    if (override_ != nullptr && override_->*field) return override_->*field;
    return series;
}

// The shown start and end are the local times after zone resolution, which can differ from the
// civil times asked for. Resolution and offset describe the start, and the zone warning is taken
// for the year of the start as moved by the override.
OccurrenceView occurrence_of(const Event& event, const Placement& placed, bool is_recurring) {
    const OccurrenceOverride* override_ = placed.override_;
    return {.event_id = event.id,
            .uid = event.uid,
            .original_start = placed.original_start,
            .start = placed.zoned_start.local,
            .end = placed.zoned_end.local,
            .zone = event.zone,
            .all_day = event.all_day,
            .title = override_ != nullptr && override_->title ? *override_->title : event.title,
            .location = text_of(override_, &OccurrenceOverride::location, event.location),
            .notes = text_of(override_, &OccurrenceOverride::notes, event.notes),
            .recurrence = event.recurrence,
            .reminders = event.reminders,
            .start_utc_ms = placed.zoned_start.utc_ms,
            .end_utc_ms = placed.zoned_end.utc_ms,
            .offset_minutes = placed.zoned_start.offset_minutes,
            .resolution = placed.zoned_start.resolution,
            .resolution_sentence = resolution_sentence(placed.zoned_start.resolution),
            .is_override = override_ != nullptr,
            .is_recurring = is_recurring,
            .zone_rule_warning = zone_rule_warning(event.zone, placed.start.year)};
}

// A candidate without an override and with a length of 0 or more ends by the window's start
// when even the latest placement of its end does; such candidates need no placing, which
// spares the walk through a series' past.
bool surely_ends_by(const Event& event, const CivilDateTime& candidate, std::int64_t duration_minutes,
                    std::int64_t window_start_ms) {
    // With a negative length the end lies before the start, so the bound on the end would prove
    // nothing about the start.
    if (duration_minutes < 0) return false;
    if (std::ranges::find(event.overrides, candidate, &OccurrenceOverride::original_start) != event.overrides.end())
        return false;
    const std::int64_t latest_end = naive_seconds(candidate) + duration_minutes * 60 + latest_placement_after_naive;
    // Bounds the seconds so that the multiplication by 1000 below cannot overflow. Beyond the
    // upper bound the end is later than any window start, and below the lower bound it is earlier
    // than any.
    constexpr std::int64_t widest = std::numeric_limits<std::int64_t>::max() / 1000;
    if (latest_end > widest) return false;
    if (latest_end < -widest) return true;
    return latest_end * 1000 <= window_start_ms;
}

bool is_excepted(const Event& event, const CivilDateTime& candidate) {
    return std::ranges::find(event.exceptions, candidate) != event.exceptions.end();
}

// Integer division rounds towards zero, so times before day 0 need the correction: -1 second gives
// quotient 0 and a negative remainder, hence day -1, while exactly one day before gives remainder
// 0 and stays at -1.
std::int64_t day_of(const CivilDateTime& civil) {
    const std::int64_t seconds = naive_seconds(civil);
    return seconds / seconds_per_day - (seconds % seconds_per_day < 0 ? 1 : 0);
}

// Sunday-to-Saturday weeks from the series' first week, for a weekly rule with weekdays.
bool is_weekday_candidate(const Recurrence& rule, const CivilDateTime& first, const CivilDateTime& candidate) {
    const std::int64_t day = day_of(candidate);
    const int weekday = weekday_of(day);
    if (std::ranges::find(rule.by_weekday, static_cast<Weekday>(weekday)) == rule.by_weekday.end()) return false;
    const std::int64_t first_day = day_of(first);
    // Subtracting the weekday yields the Sunday of each week. With the first day 20 (weekday 3)
    // and a candidate on day 32 (weekday 1), the Sundays are 17 and 31, two weeks apart, so an
    // interval of 2 accepts it. The interval must not be 0, which is_usable ensures.
    const std::int64_t weeks = ((day - weekday) - (first_day - weekday_of(first_day))) / 7;
    return weeks % rule.interval == 0;
}

CivilDateTime plus_days(const CivilDateTime& civil, std::int64_t days) {
    return civil_of_naive(naive_seconds(civil) + days * seconds_per_day);
}

// The first month (or year) `interval`, 2 x `interval`, ... after the candidate's that has the
// series' day; none when the tries run out.
std::optional<CivilDateTime> next_monthly(const CivilDateTime& candidate, const CivilDateTime& first,
                                          std::uint32_t interval) {
    // Months are counted from year 0 in one running number, so steps across a year's end need no
    // special case.
    const std::int64_t base = std::int64_t{candidate.year} * 12 + std::int64_t{candidate.month} - 1;
    for (std::int64_t k = 1; k <= monthly_tries; ++k) {
        const std::int64_t index = base + k * interval;
        // Rounds down for negative numbers too: index -1 becomes year -1, month 12.
        const std::int64_t year = index / 12 - (index % 12 < 0 ? 1 : 0);
        const auto month = static_cast<std::uint32_t>(index - year * 12 + 1);
        // The day comes from the series' start, not from the last candidate, so it is never
        // shortened for good. A series from 31 January with interval 1 skips February and
        // continues on 31 March.
        if (first.day >= 1 && first.day <= days_in_month(year, month))
            return CivilDateTime{static_cast<std::int32_t>(year), month, first.day, first.hour, first.minute};
    }
    return std::nullopt;
}

std::optional<CivilDateTime> next_yearly(const CivilDateTime& candidate, const CivilDateTime& first,
                                         std::uint32_t interval) {
    if (first.month < 1 || first.month > 12) return std::nullopt;
    // A series on 29 February with interval 1 goes from 2024 to 2028 at k = 4. Leap years repeat
    // every 400 years, so k + 400 meets the same kind of year as k and further tries would find
    // nothing new.
    for (std::int64_t k = 1; k <= yearly_tries; ++k) {
        const std::int64_t year = std::int64_t{candidate.year} + k * interval;
        if (first.day >= 1 && first.day <= days_in_month(year, first.month))
            return CivilDateTime{static_cast<std::int32_t>(year), first.month, first.day, first.hour, first.minute};
    }
    return std::nullopt;
}

std::optional<CivilDateTime> next_candidate(const Recurrence& rule, const CivilDateTime& first,
                                            const CivilDateTime& candidate) {
    switch (rule.frequency) {
        case Frequency::Daily: return plus_days(candidate, rule.interval);
        case Frequency::Weekly:
            // With weekdays given, the walk goes day by day and is_weekday_candidate sorts out the
            // weeks as well; without them, an interval of 2 jumps 14 days at once.
            return plus_days(candidate, rule.by_weekday.empty() ? std::int64_t{7} * rule.interval : 1);
        case Frequency::Monthly: return next_monthly(candidate, first, rule.interval);
        case Frequency::Yearly: return next_yearly(candidate, first, rule.interval);
    }
    return std::nullopt;
}

// Whether the series ended before this candidate (an until time passed, a count reached).
bool series_ended(const RecurrenceEnd& end, const CivilDateTime& candidate, std::uint64_t matched) {
    if (const auto* until = std::get_if<CivilDateTime>(&end.rule))
        return naive_seconds(candidate) > naive_seconds(*until);
    if (const auto* count = std::get_if<std::uint32_t>(&end.rule)) return matched >= *count;
    return false;
}

std::string truncation_note(std::uint64_t cap) {
    return render(Message::key("backend.agenda.recurrence.thisSeriesHasMore", {{"limit", std::to_string(cap)}}));
}

OccurrenceExpansion expand_single(const Event& event, std::int64_t window_start_ms, std::int64_t window_end_ms,
                                  std::int64_t duration_minutes) {
    OccurrenceExpansion expansion;
    const Placement placed = place(event, event.start, duration_minutes);
    // The window is open at both edges of the comparison: starting exactly at its end or ending
    // exactly at its start does not count as touching it.
    if (placed.zoned_start.utc_ms < window_end_ms && placed.zoned_end.utc_ms > window_start_ms &&
        !is_excepted(event, event.start))
        expansion.occurrences.push_back(occurrence_of(event, placed, false));
    return expansion;
}

}  // namespace

// A rule that fails here is not reported as an error; expand_occurrences then treats the
// appointment as a single one. The lower bound on the interval keeps the walk moving forward and
// the week division valid.
bool is_usable(const Recurrence& recurrence) {
    if (recurrence.interval < 1 || recurrence.interval > max_interval) return false;
    if (const auto* count = std::get_if<std::uint32_t>(&recurrence.end.rule);
        count && (*count < 1 || *count > max_count))
        return false;
    if (recurrence.by_weekday.size() > max_weekdays) return false;
    return recurrence.by_weekday.empty() || recurrence.frequency == Frequency::Weekly;
}

OccurrenceExpansion expand_occurrences(const Event& event, std::int64_t window_start_ms, std::int64_t window_end_ms,
                                       std::uint64_t cap) {
    // A cap of 0 is raised to 1.
    cap = std::max<std::uint64_t>(cap, 1);
    const std::int64_t duration_minutes = (naive_seconds(event.end) - naive_seconds(event.start)) / 60;
    if (!event.recurrence || !is_usable(*event.recurrence))
        return expand_single(event, window_start_ms, window_end_ms, duration_minutes);

    const Recurrence& rule = *event.recurrence;
    const bool by_weekday = rule.frequency == Frequency::Weekly && !rule.by_weekday.empty();
    OccurrenceExpansion expansion;
    std::uint64_t examined = 0;
    std::uint64_t matched = 0;
    std::optional<CivilDateTime> candidate = event.start;
    for (; candidate; candidate = next_candidate(rule, event.start, *candidate)) {
        // Counts each candidate looked at, including days the weekday filter rejects, so a weekly
        // rule with weekdays uses up to seven per week.
        if (examined >= max_occurrence_candidates) {
            expansion.truncated = true;
            break;
        }
        if (series_ended(rule.end, *candidate, matched)) break;
        ++examined;
        if (by_weekday && !is_weekday_candidate(rule, event.start, *candidate)) continue;
        // Counted before the exceptions are checked, so a removed occurrence still uses up one of
        // the series' count: with a count of 5 and one exception, four remain.
        ++matched;
        if (is_excepted(event, *candidate)) continue;
        // The shortcut holds for a proper window, where ending by its start implies starting
        // before its end. In an empty or reversed window a skipped candidate might be the one that
        // should stop the loop below.
        if (window_start_ms < window_end_ms && surely_ends_by(event, *candidate, duration_minutes, window_start_ms))
            continue;
        const Placement placed = place(event, *candidate, duration_minutes);
        if (placed.zoned_start.utc_ms >= window_end_ms) break;
        if (placed.zoned_end.utc_ms <= window_start_ms) continue;
        // Checked after the window tests, so exactly cap occurrences in the window are not
        // truncation; one more is.
        if (expansion.occurrences.size() >= cap) {
            expansion.truncated = true;
            break;
        }
        expansion.occurrences.push_back(occurrence_of(event, placed, true));
    }
    if (expansion.truncated) expansion.note = truncation_note(cap);
    return expansion;
}

bool is_viewable_window(std::int64_t window_start_ms, std::int64_t window_end_ms) {
    // Compared without overflow: a window reaching across the whole range is too long.
    if (window_end_ms <= window_start_ms) return false;
    // Unsigned subtraction gives the true distance even where the signed one would overflow: from
    // -5 to 10 it yields 15. This relies on the end being later than the start, checked above.
    return static_cast<std::uint64_t>(window_end_ms) - static_cast<std::uint64_t>(window_start_ms) <=
           static_cast<std::uint64_t>(max_view_window_ms);
}

AgendaView build_view(std::span<const Event> events, std::int64_t window_start_ms, std::int64_t window_end_ms,
                      std::optional<std::uint64_t> limit) {
    // The caller's limit can lower the maximum but not raise it. The same number serves as the cap
    // for each event and for the whole view.
    const std::uint64_t held = limit && *limit < max_view_occurrences ? *limit : max_view_occurrences;
    AgendaView view;
    const auto add_note = [&view](const std::optional<std::string>& note) {
        // Equal sentences are kept once, so a series with the same warning on every occurrence
        // adds a single note.
        if (note && std::ranges::find(view.notes, *note) == view.notes.end()) view.notes.push_back(*note);
    };
    for (const Event& event : events) {
        OccurrenceExpansion expansion = expand_occurrences(event, window_start_ms, window_end_ms, held);
        if (expansion.truncated) {
            view.truncated = true;
            view.truncation_note = std::move(expansion.note);
        }
        bool full = false;
        for (OccurrenceView& occurrence : expansion.occurrences) {
            // The notes must be read before the occurrence is moved into the view.
            add_note(occurrence.resolution_sentence);
            add_note(occurrence.zone_rule_warning);
            view.occurrences.push_back(std::move(occurrence));
            if (view.occurrences.size() >= held) {
                full = true;
                break;
            }
        }
        if (full) {
            view.truncated = true;
            break;
        }
    }
    // Needed because the events are expanded one after another. Equal starts are ordered by event
    // id, and the stable sort keeps the expansion order where both are equal.
    std::ranges::stable_sort(view.occurrences, [](const OccurrenceView& a, const OccurrenceView& b) {
        if (a.start_utc_ms != b.start_utc_ms) return a.start_utc_ms < b.start_utc_ms;
        return a.event_id < b.event_id;
    });
    return view;
}

}  // namespace zelvo::apps::agenda
