/*
 * Computes maintenance dates by stepping one interval at a time from a task's last completion or
 * anchor date. Days and weeks go through a day count, months and years through a month index, and
 * both give nothing once the year passes 9999. next_due takes the first step and list_occurrences
 * repeats it from each result, so a day shortened by one month stays shortened.
 */
#include "apps/house/house_due_dates.hpp"

#include <algorithm>
#include <cstdint>

#include "apps/house/house_error.hpp"
#include "apps/house/house_model_texts.hpp"
#include "core/civil_time.hpp"

namespace zelvo::apps::house {

namespace {

constexpr std::size_t max_occurrences = 60;
constexpr std::size_t occurrences_in_view = 5;

// The date `days` after `date`, or nothing past 9999-12-31.
std::optional<CivilDate> days_after(const CivilDate& date, std::int64_t days) {
    const zelvo::CivilDate moved =
        civil_from_days(days_from_civil({.year = date.year(), .month = date.month(), .day = date.day()}) + days);
    // Tested before the year is narrowed to 32 bits for make().
    if (moved.year > 9999) return std::nullopt;
    auto made = CivilDate::make(static_cast<std::int32_t>(moved.year), moved.month, moved.day);
    return made ? std::optional(*made) : std::nullopt;
}

std::optional<CivilDate> after_months(const CivilDate& date, std::int64_t months) {
    // Counts months from year 0 with January as 0, so division gives the year and the remainder
    // the month. 31 January 2027 plus 1 is 2027 * 12 + 0 + 1 = 24325: year 2027, remainder 1,
    // February, and the day drops from 31 to 28. December 2027 plus 1 is 24336: year 2028,
    // remainder 0, January.
    const std::int64_t index = std::int64_t{date.year()} * 12 + (date.month() - 1) + months;
    const std::int64_t year = index / 12;
    if (year > 9999) return std::nullopt;
    const auto month = static_cast<std::uint32_t>(index % 12 + 1);
    const std::uint32_t day = std::min(date.day(), days_in_month(static_cast<std::int32_t>(year), month));
    auto moved = CivilDate::make(static_cast<std::int32_t>(year), month, day);
    return moved ? std::optional(*moved) : std::nullopt;
}

MaintenanceDueState state_against(const CivilDate& date, const CivilDate& today) {
    if (date < today) return MaintenanceDueState::Overdue;
    return date == today ? MaintenanceDueState::Due : MaintenanceDueState::Planned;
}

}  // namespace

// The lower bound matters to the stepping: a count of 0 would return the same date again and
// again.
bool predicts_dates(const MaintenanceRule& rule) {
    return rule.unit != RuleUnit::Manual && rule.every >= 1 && rule.every <= max_rule_every;
}

std::optional<CivilDate> after_interval(const CivilDate& date, const MaintenanceRule& rule) {
    const std::int64_t every = rule.every;
    switch (rule.unit) {
        case RuleUnit::Days: return days_after(date, every);
        case RuleUnit::Weeks: return days_after(date, 7 * every);
        case RuleUnit::Months: return after_months(date, every);
        // 29 February 2028 plus one year gives 28 February 2029.
        case RuleUnit::Years: return after_months(date, 12 * every);
        case RuleUnit::Manual: break;
    }
    return std::nullopt;
}

std::expected<CivilDate, NoDueDate> next_due(const MaintenanceTask& task) {
    if (!predicts_dates(task.rule)) return std::unexpected(NoDueDate::NoFrequency);
    // A completion outranks the anchor, so finishing late or early shifts the dates that follow.
    const std::optional<CivilDate>& base = task.last_completed_on ? task.last_completed_on : task.anchor_date;
    if (!base) return std::unexpected(NoDueDate::NoStart);
    // The start itself is never due: an anchor of 1 January with a rule of 6 months is first due
    // on 1 July.
    auto next = after_interval(*base, task.rule);
    if (!next) return std::unexpected(NoDueDate::NoFrequency);
    return *next;
}

// Missed dates are listed, not skipped. A weekly task last done on 1 March, seen on 20 March,
// gives 8 and 15 March as overdue and 22 March as planned.
std::vector<MaintenanceOccurrence> list_occurrences(const MaintenanceTask& task, const CivilDate& today,
                                                    std::size_t count) {
    const std::size_t wanted = std::clamp<std::size_t>(count, 1, max_occurrences);
    std::vector<MaintenanceOccurrence> occurrences;
    auto first = next_due(task);
    // The reason for having no date is dropped here; build_maintenance_view keeps it in its own
    // next_due.
    std::optional<CivilDate> date = first ? std::optional(*first) : std::nullopt;
    while (date && occurrences.size() < wanted) {
        occurrences.push_back({task.id, task.item_id, *date, state_against(*date, today)});
        date = after_interval(*date, task.rule);
    }
    return occurrences;
}

MaintenanceSchedule build_maintenance_view(const MaintenanceTask& task, const CivilDate& today) {
    return MaintenanceSchedule{.task = task,
                               .rule_description = describe_maintenance_rule(task.rule),
                               .next_due = next_due(task),
                               .upcoming = list_occurrences(task, today, occurrences_in_view)};
}

}  // namespace zelvo::apps::house
