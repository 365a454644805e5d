#pragma once
// When a maintenance task falls due: the next date from its rule and its last completion (or
// its anchor date), the dates that follow it, and the view of one task in an item's detail.
// Pure computations on the task and a date.
//
// Months and years keep the day of month, reduced to the month's last day when the month is
// shorter; the reduced day carries over to the following dates (31 January monthly gives 28
// February, then 28 March). No date past 9999-12-31 is produced: the coming dates stop before
// it, and a next due date beyond it counts as none.
#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_views.hpp"

namespace zelvo::apps::house {

// A rule predicts dates when its unit is counted and its count is 1 to 1000; a stored rule
// outside that (an imported one) is taken as "manual".
[[nodiscard]] bool predicts_dates(const MaintenanceRule& rule);

// `date` moved on by one interval of a rule that predicts dates; none past 9999-12-31.
[[nodiscard]] std::optional<CivilDate> after_interval(const CivilDate& date, const MaintenanceRule& rule);

// NoFrequency for a rule that predicts nothing (and for a date beyond the calendar's end),
// NoStart without a last completion and an anchor date.
[[nodiscard]] std::expected<CivilDate, NoDueDate> next_due(const MaintenanceTask& task);

// The next due date and the dates following it, each with its state against today: `count`
// of them, 0 counted as 1 and at most 60. Empty without a next due date.
[[nodiscard]] std::vector<MaintenanceOccurrence> list_occurrences(const MaintenanceTask& task, const CivilDate& today,
                                                                  std::size_t count);

// The task with its rule in words, its next due date and its next five dates.
[[nodiscard]] MaintenanceSchedule build_maintenance_view(const MaintenanceTask& task, const CivilDate& today);

}  // namespace zelvo::apps::house
