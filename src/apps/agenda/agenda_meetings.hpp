#pragma once
// The rules of meeting plans that need no state: the refusals of the meeting commands, the
// tally of the date options, who has not answered, and who may move a task to which state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_error.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {

inline constexpr std::size_t max_meetings = 500;
inline constexpr std::size_t max_meeting_participants = 16;
inline constexpr std::size_t max_date_options = 24;
inline constexpr std::size_t max_tasks = 200;
inline constexpr std::size_t max_expenses = 500;

enum class MeetingRule : std::uint8_t {
    MeetingGone,
    ParticipantGone,
    DateOptionGone,
    TaskGone,
    ExpenseGone,
    NotOwnResponse,
    AssigneeOnly,
    ExpenseOfOther,
    TooManyMeetings,
    TooManyParticipants,
    TooManyDateOptions,
    TooManyTasks,
    TooManyExpenses,
    NameRequired,
    ParticipantNameRequired,
    BalanceOutOfRange,  // an amount that would take a balance beyond 64 bits
};

// The refusal as the agenda error that carries its text, rendered now.
[[nodiscard]] AgendaError refused(MeetingRule rule);
// A finished text of the phone sessions, the hub or a split, carried the same way.
[[nodiscard]] AgendaError refused(const Message& text);

// The tally of every date option, in option order.
[[nodiscard]] std::vector<OptionTally> tally_of(const Meeting& meeting);
// The participants, in order, without a vote on any option.
[[nodiscard]] std::vector<std::string> outstanding_of(const Meeting& meeting);

// Whether `actor` (none: the organiser at this computer) may move the task to `wanted`.
[[nodiscard]] std::expected<void, AgendaError> check_task_move(const MeetingTask& task, TaskState wanted,
                                                               const std::optional<std::string>& actor);

}  // namespace zelvo::apps::agenda
