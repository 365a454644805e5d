#include "apps/house/house_due_dates.hpp"

#include <algorithm>
#include <cstdint>

#include "apps/house/house_error.hpp"
#include "apps/house/house_model_texts.hpp"

namespace zelvo::apps::house {

namespace {

constexpr std::size_t max_occurrences = 60;
constexpr std::size_t occurrences_in_view = 5;

// Days since 0000-03-01 of the proleptic Gregorian calendar, and back.
std::int64_t day_number(const CivilDate& date) {
    const std::int64_t year = date.year() - (date.month() <= 2 ? 1 : 0);
    const std::int64_t era = year / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month = date.month() > 2 ? date.month() - 3 : date.month() + 9;
    const std::int64_t day_of_year = (153 * month + 2) / 5 + date.day() - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era;
}

std::optional<CivilDate> date_of_day_number(std::int64_t days) {
    const std::int64_t era = days / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year > 9999) return std::nullopt;
    auto date = CivilDate::make(static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month),
                                static_cast<std::uint32_t>(day));
    return date ? std::optional(*date) : std::nullopt;
}

std::optional<CivilDate> after_months(const CivilDate& date, std::int64_t months) {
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

bool predicts_dates(const MaintenanceRule& rule) {
    return rule.unit != RuleUnit::Manual && rule.every >= 1 && rule.every <= max_rule_every;
}

std::optional<CivilDate> after_interval(const CivilDate& date, const MaintenanceRule& rule) {
    const std::int64_t every = rule.every;
    switch (rule.unit) {
        case RuleUnit::Days: return date_of_day_number(day_number(date) + every);
        case RuleUnit::Weeks: return date_of_day_number(day_number(date) + 7 * every);
        case RuleUnit::Months: return after_months(date, every);
        case RuleUnit::Years: return after_months(date, 12 * every);
        case RuleUnit::Manual: break;
    }
    return std::nullopt;
}

std::expected<CivilDate, NoDueDate> next_due(const MaintenanceTask& task) {
    if (!predicts_dates(task.rule)) return std::unexpected(NoDueDate::NoFrequency);
    const std::optional<CivilDate>& base = task.last_completed_on ? task.last_completed_on : task.anchor_date;
    if (!base) return std::unexpected(NoDueDate::NoStart);
    auto next = after_interval(*base, task.rule);
    if (!next) return std::unexpected(NoDueDate::NoFrequency);
    return *next;
}

std::vector<MaintenanceOccurrence> list_occurrences(const MaintenanceTask& task, const CivilDate& today,
                                                    std::size_t count) {
    const std::size_t wanted = std::clamp<std::size_t>(count, 1, max_occurrences);
    std::vector<MaintenanceOccurrence> occurrences;
    auto first = next_due(task);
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
