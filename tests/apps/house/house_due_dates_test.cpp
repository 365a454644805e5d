// Next due dates and the dates that follow them.
#include "apps/house/house_due_dates.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;

// With neither last nor anchor given the task has no start at all, which the "no start" row relies
// on. The fixed ids are the ones the occurrence test expects to find copied into its results.
MaintenanceTask task_of(MaintenanceRule rule, std::optional<CivilDate> last, std::optional<CivilDate> anchor = {}) {
    return MaintenanceTask{.id = "task-1",
                           .item_id = "item-1",
                           .name = "Filtro",
                           .rule = rule,
                           .anchor_date = anchor,
                           .last_completed_on = last};
}

// A completion date wins over the anchor: 2025-05-01 with an anchor in 2020 gives 2025-05-02.
// Month and year steps shorten the day to fit the target month, so 14 months from 2024-12-31 land
// on 2026-02-28. A count of 1001 years is refused for its size, since 3026 would still fit the
// calendar, while 1000 years from 9500 is refused because the result lies past 9999-12-31. Both
// give NoFrequency, the same answer as a manual rule.
TEST(HouseDueDates, NextDueByRule) {
    const struct {
        const char* name;
        MaintenanceTask task;
        std::expected<CivilDate, NoDueDate> next;
    } cases[] = {
        {"monthly from 31 January", task_of({RuleUnit::Months, 1}, date(2025, 1, 31)), date(2025, 2, 28)},
        {"monthly in a leap year", task_of({RuleUnit::Months, 1}, date(2024, 1, 31)), date(2024, 2, 29)},
        {"yearly from 29 February", task_of({RuleUnit::Years, 1}, {}, date(2024, 2, 29)), date(2025, 2, 28)},
        {"every 2 weeks", task_of({RuleUnit::Weeks, 2}, date(2025, 3, 10)), date(2025, 3, 24)},
        {"days across a year", task_of({RuleUnit::Days, 3}, date(2024, 12, 30)), date(2025, 1, 2)},
        {"14 months", task_of({RuleUnit::Months, 14}, date(2024, 12, 31)), date(2026, 2, 28)},
        {"the anchor once completed", task_of({RuleUnit::Days, 1}, date(2025, 5, 1), date(2020, 1, 1)),
         date(2025, 5, 2)},
        {"no start", task_of({RuleUnit::Days, 1}, {}), std::unexpected(NoDueDate::NoStart)},
        {"manual", task_of({RuleUnit::Manual, 0}, date(2025, 1, 1)), std::unexpected(NoDueDate::NoFrequency)},
        {"count 0", task_of({RuleUnit::Days, 0}, date(2025, 1, 1)), std::unexpected(NoDueDate::NoFrequency)},
        {"count 1001", task_of({RuleUnit::Years, 1001}, date(2025, 1, 1)), std::unexpected(NoDueDate::NoFrequency)},
        {"the last day", task_of({RuleUnit::Days, 1}, date(9999, 12, 30)), date(9999, 12, 31)},
        {"past the last day", task_of({RuleUnit::Days, 1}, date(9999, 12, 31)),
         std::unexpected(NoDueDate::NoFrequency)},
        {"1000 years on", task_of({RuleUnit::Years, 1000}, date(9500, 1, 1)), std::unexpected(NoDueDate::NoFrequency)},
    };
    // Comparing the whole std::expected makes a wrong refusal reason fail just as a wrong date
    // does.
    for (const auto& c : cases) EXPECT_EQ(next_due(c.task), c.next) << c.name;
}

// Drops state and ids so that a test can compare a plain list of dates.
std::vector<CivilDate> dates_of(const std::vector<MaintenanceOccurrence>& occurrences) {
    std::vector<CivilDate> dates;
    for (const auto& occurrence : occurrences) dates.push_back(occurrence.date);
    return dates;
}

// Later dates are counted from the one before, not from the completion date: 31 January gives 28
// February, and then 28 March rather than 31 March.
TEST(HouseDueDates, OccurrencesCarryTheReducedDayAndKeepTheirCount) {
    const MaintenanceTask monthly = task_of({RuleUnit::Months, 1}, date(2025, 1, 31));
    EXPECT_EQ(dates_of(list_occurrences(monthly, date(2025, 1, 1), 3)),
              (std::vector{date(2025, 2, 28), date(2025, 3, 28), date(2025, 4, 28)}));
    // The requested count is held between 1 and 60, so 0 still yields one date and 61 yields 60.
    EXPECT_EQ(list_occurrences(monthly, date(2025, 1, 1), 0).size(), 1u);
    EXPECT_EQ(list_occurrences(monthly, date(2025, 1, 1), 61).size(), 60u);
    // The minimum of one doesn't apply to a rule that has no next date.
    EXPECT_TRUE(list_occurrences(task_of({RuleUnit::Manual, 0}, date(2025, 1, 1)), date(2025, 1, 1), 5).empty());
    // The dates stop before the calendar's end.
    EXPECT_EQ(dates_of(list_occurrences(task_of({RuleUnit::Months, 1}, date(9999, 10, 31)), date(2025, 1, 1), 5)),
              (std::vector{date(9999, 11, 30), date(9999, 12, 30)}));
}

// Weekly from 3 March falls on 10 and 17 March. The list starts at the first due date even when
// today is later, so on 18 March both dates come back as overdue instead of being skipped.
TEST(HouseDueDates, EachDateHasItsStateAgainstToday) {
    const MaintenanceTask weekly = task_of({RuleUnit::Weeks, 1}, date(2025, 3, 3));
    const auto on_the_day = list_occurrences(weekly, date(2025, 3, 10), 2);
    EXPECT_EQ(on_the_day[0].state, MaintenanceDueState::Due);
    EXPECT_EQ(on_the_day[1].state, MaintenanceDueState::Planned);
    const auto later = list_occurrences(weekly, date(2025, 3, 18), 2);
    EXPECT_EQ(later[0].state, MaintenanceDueState::Overdue);
    EXPECT_EQ(later[1].state, MaintenanceDueState::Overdue);
    EXPECT_EQ(later[0].task_id, "task-1");
    EXPECT_EQ(later[0].item_id, "item-1");
}

TEST(HouseDueDates, TheViewShowsTheNoteInsteadOfADate) {
    // The expected note is English text, so the locale has to be set before the view is built.
    ASSERT_TRUE(i18n::set_locale("en-US"));
    const auto without_start = build_maintenance_view(task_of({RuleUnit::Days, 1}, {}), date(2025, 1, 1));
    // The two keys are matched as one piece of text, which also pins their order and the explicit
    // null.
    EXPECT_EQ(view_text(without_start).find(R"("nextDue":null,"scheduleNote":"Indicate the last maintenance date)") !=
                  std::string::npos,
              true)
        << view_text(without_start);
    EXPECT_TRUE(without_start.upcoming.empty());
    const auto planned = build_maintenance_view(task_of({RuleUnit::Days, 1}, date(2025, 1, 1)), date(2025, 1, 1));
    EXPECT_EQ(planned.upcoming.size(), 5u);
    EXPECT_NE(view_text(planned).find(R"("nextDue":"2025-01-02","scheduleNote":null)"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::apps::house
