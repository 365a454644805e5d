/*
 * Works out when a plan's daily copies are due and what a scheduler tick should do about them.
 * Every moment comes in as an argument and nothing is kept between calls, so equal arguments give
 * equal answers. decide_tick and schedule_status both count through missed_schedule_times, whose
 * interval leaves out its start and includes its end; ticks that pass the previous tick's time as
 * the start therefore do not count a time twice. Once the decisions are carried out,
 * failure_after_tick reduces their outcomes to one text.
 */
#include "apps/backup/schedule.hpp"

#include <algorithm>

#include "core/json_write.hpp"
#include "core/overloaded.hpp"

namespace zelvo::apps::backup {

namespace {

// A schedule that can make times at all.
bool schedules_times(const ScheduleSpec& spec) {
    // The empty list is tested apart because valid_daily_minutes accepts it, while
    // next_opportunity takes a minimum, which is undefined for no elements.
    return spec.enabled && !spec.daily_minutes.empty() && valid_daily_minutes(spec.daily_minutes);
}

}  // namespace

bool needs_worker(const PlanRecord& record) {
    return record.schedule.enabled && !(record.authorisation && record.authorisation->revoked);
}

bool valid_daily_minutes(const std::vector<std::uint32_t>& minutes) {
    return minutes.size() <= max_daily_times &&
           std::ranges::all_of(minutes, [](std::uint32_t minute) { return minute <= last_minute_of_day; });
}

std::vector<std::uint64_t> missed_schedule_times(const ScheduleSpec& spec, std::uint64_t after, std::uint64_t until,
                                                 std::uint64_t today_start) {
    std::vector<std::uint64_t> times;
    // Also protects the unsigned subtraction below, which would wrap if `until` lay before
    // `after`.
    if (!schedules_times(spec) || until <= after) return times;
    // One day more than the interval spans, since the interval need not start at midnight.
    const std::uint64_t days = std::min((until - after) / day_ms, missed_days_examined - 1) + 1;
    times.reserve((days + 1) * spec.daily_minutes.size());
    // Day 0 is today. From 23:00 yesterday to 01:00 today is 0 whole days, plus 1, so yesterday is
    // examined too and its 23:30 is found. The cap gives at most 30 + 1 = 31 days back.
    for (std::uint64_t back = 0; back <= days; ++back) {
        // Days before the epoch are clamped to 0 instead of wrapping; several may then give the
        // same times, which the removal of repeats below takes out.
        const std::uint64_t day_start = today_start >= back * day_ms ? today_start - back * day_ms : 0;
        for (const std::uint32_t minute : spec.daily_minutes) {
            const std::uint64_t time = day_start + minute * minute_ms;
            if (after < time && time <= until) times.push_back(time);
        }
    }
    // The days were walked backwards and the minutes may be in any order; unique drops only
    // neighbours, so the sort must come first.
    std::ranges::sort(times);
    const auto repeats = std::ranges::unique(times);
    times.erase(repeats.begin(), repeats.end());
    return times;
}

std::optional<std::uint64_t> next_opportunity(const ScheduleSpec& spec, std::uint64_t now, std::uint64_t today_start) {
    if (!schedules_times(spec)) return std::nullopt;
    const std::uint32_t earliest = std::ranges::min(spec.daily_minutes);
    std::optional<std::uint64_t> next;
    for (const std::uint32_t minute : spec.daily_minutes) {
        const std::uint64_t time = today_start + minute * minute_ms;
        // A time equal to `now` is already due, as missed_schedule_times counts it, so it is not
        // the next one.
        if (time > now && (!next || time < *next)) next = time;
    }
    // All of today's times have passed. With minutes 480 and 1200 and now at minute 1300, the
    // answer is 480 * 60,000 + 86,400,000 = 115,200,000 ms after today_start.
    return next ? next : today_start + earliest * minute_ms + day_ms;
}

ScheduleStatus schedule_status(const ScheduleSpec& spec, std::uint64_t now, std::uint64_t today_start,
                               std::optional<std::uint64_t> last_attempt_ms,
                               std::optional<std::string> last_completed_version) {
    return ScheduleStatus{
        .enabled = spec.enabled,
        .daily_minutes = spec.daily_minutes,
        .next_opportunity_ms = next_opportunity(spec, now, today_start),
        .last_attempt_ms = last_attempt_ms,
        .last_completed_version = std::move(last_completed_version),
        .missed = last_attempt_ms ? missed_schedule_times(spec, *last_attempt_ms, now, today_start)
                                  : std::vector<std::uint64_t>{},
        .catch_up = spec.catch_up,
    };
}

std::optional<TickDecision> decide_tick(const std::string& plan_id, const PlanRecord& record,
                                        std::optional<std::uint64_t> previous, std::uint64_t now,
                                        std::uint64_t today_start) {
    if (!needs_worker(record) || record.schedule.daily_minutes.empty()) return std::nullopt;
    using Kind = TickDecision::Kind;
    // Stays Run for every tick after the first, so the catch-up policy has no say while the
    // program is open.
    Kind kind = Kind::Run;
    std::uint64_t count = 0;
    if (previous) {
        // Several times between two ticks still make one decision, with their number in its count.
        count = missed_schedule_times(record.schedule, *previous, now, today_start).size();
    } else if (record.last_attempt_ms) {
        // The first tick since the start: the times missed while the program was closed.
        count = missed_schedule_times(record.schedule, *record.last_attempt_ms, now, today_start).size();
        switch (record.schedule.catch_up) {
            case CatchUpPolicy::Ask: kind = Kind::Ask; break;
            case CatchUpPolicy::Skip: kind = Kind::Skip; break;
            case CatchUpPolicy::RunOnceOnReturn: kind = Kind::Run; break;
        }
    }
    // Also ends the first tick of a plan never attempted: it has no moment to count from, so its
    // count stays 0.
    if (count == 0) return std::nullopt;
    return TickDecision{.kind = kind, .plan_id = plan_id, .missed_count = count, .plan_revision = record.plan_revision};
}

json::Value json_write(json::For<ScheduledRunOutcome>, const ScheduledRunOutcome& outcome) {
    return std::visit(
        Overloaded{
            [](const RunCompleted& completed) {
                return json::Value::object(
                    {{"completed", json::Value::object({{"version_id", completed.version_id}})}});
            },
            [](const RunAsk&) { return json::Value("ask"); },
            [](const RunSkipped&) { return json::Value("skipped"); },
            [](const RunCancelled&) { return json::Value("cancelled"); },
            [](const RunIncomplete&) { return json::Value("incomplete"); },
            [](const RunFailed& failed) {
                return json::Value::object({{"failed", json::Value::object({{"message", failed.message}})}});
            },
        },
        outcome);
}

// The outer optional says whether the text changes, the inner one holds the new text or, when
// empty, clears it.
std::optional<std::optional<std::string>> failure_after_tick(
    const std::expected<std::vector<ScheduledRun>, BackupError>& tick) {
    if (!tick) return std::optional<std::string>(render(tick.error().message()));
    bool completed = false;
    for (const ScheduledRun& run : *tick) {
        std::optional<std::string> reason;
        if (std::holds_alternative<RunIncomplete>(run.outcome)) reason = "scheduled copy was incomplete";
        if (const auto* failed = std::get_if<RunFailed>(&run.outcome)) reason = failed->message;
        // The first failure in the list wins, even if a plan before it completed.
        if (reason) return std::optional<std::string>("scheduled plan " + run.plan_id + " failed: " + *reason);
        completed = completed || std::holds_alternative<RunCompleted>(run.outcome);
    }
    // An outer value holding an empty inner one, which clears the text; the nullopt below leaves
    // it alone, as after a tick with only asked, skipped or cancelled runs.
    if (completed) return std::optional<std::string>();
    return std::nullopt;
}

}  // namespace zelvo::apps::backup
