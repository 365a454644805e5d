/*
 * Turns meeting rules into refusals and derives answers from a Meeting without changing it. A
 * MeetingRule becomes a Message through rule_message, and both refused overloads end in the same
 * error code, so refusals differ by text alone. The tally and the outstanding list are computed
 * afresh from the votes on each call, and check_task_move decides on permission without touching
 * the task.
 */
#include "apps/agenda/agenda_meetings.hpp"

#include <algorithm>

namespace zelvo::apps::agenda {
namespace {

// The limit is written as digits into one named placeholder, so max_meetings = 500 reaches the
// text as "500". Taking the number from the constant keeps the sentence in step with the limit.
Message limit_message(std::string key, std::string placeholder, std::size_t limit) {
    return Message::key(std::move(key), {{std::move(placeholder), std::to_string(limit)}});
}

// The switch has no default, which lets a compiler with enum warnings point out a new MeetingRule
// that lacks a text here.
Message rule_message(MeetingRule rule) {
    using enum MeetingRule;
    switch (rule) {
        case MeetingGone: return Message::key("backend.agenda.meetings.thisMeetingNoLonger");
        case ParticipantGone: return Message::key("backend.agenda.meetings.thisPersonIsNo");
        case DateOptionGone: return Message::key("backend.agenda.meetings.thisDateIsNo");
        case TaskGone: return Message::key("backend.agenda.meetings.thisTaskNoLonger");
        case ExpenseGone: return Message::key("backend.agenda.meetings.thisExpenseNoLonger");
        case NotOwnResponse: return Message::key("backend.agenda.meetings.eachPersonCanOnly");
        case AssigneeOnly: return Message::key("backend.agenda.meetings.onlyAssigneeAnswers");
        case ExpenseOfOther: return Message::key("backend.agenda.expenses.recordedByOther");
        case TooManyMeetings:
            return limit_message("backend.agenda.meetings.zelvoAgendaStoresMaximum", "mAXMEETINGS", max_meetings);
        case TooManyParticipants:
            return limit_message("backend.agenda.meetings.meetingHasMaximumOf", "mAXMEETINGPARTICIPANTS",
                                 max_meeting_participants);
        case TooManyDateOptions:
            return limit_message("backend.agenda.meetings.meetingProposesMaximumOf", "mAXDATEOPTIONS",
                                 max_date_options);
        case TooManyTasks: return limit_message("backend.agenda.meetings.meetingHasMaximumOf2", "mAXTASKS", max_tasks);
        case TooManyExpenses:
            return limit_message("backend.agenda.meetings.meetingHasMaximumOf3", "mAXEXPENSES", max_expenses);
        case NameRequired: return Message::key("backend.agenda.meetings.giveMeetingNameBefore");
        case ParticipantNameRequired: return Message::key("backend.agenda.meetings.giveParticipantNameBefore");
        case BalanceOutOfRange: return Message::key("backend.agenda.expenses.balanceWouldLeaveRange");
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return Message::fixed({});
}

// The catalogue key of a state's label.
std::string_view state_label_key(TaskState state) {
    switch (state) {
        case TaskState::Suggested: return "backend.agenda.taskState.suggested";
        case TaskState::Assigned: return "backend.agenda.taskState.assigned";
        case TaskState::Accepted: return "backend.agenda.taskState.accepted";
        case TaskState::Done: return "backend.agenda.taskState.done";
        case TaskState::Declined: return "backend.agenda.taskState.declined";
    }
    return "backend.agenda.taskState.suggested";
}

// Needs the four lists of the tally already filled, because it works from their sizes. With three
// participants, two available and one silent, the counts are 2, 0, 0 and noResponse 1, which
// selects the second sentence; once nobody is silent, the shorter sentence without that count is
// used.
std::string tally_summary(const Meeting& meeting, const OptionTally& tally) {
    if (meeting.participants.empty()) return render(Message::key("backend.agenda.meetings.thereAreNoParticipants"));
    Message::Values counts{{"available", std::to_string(tally.available.size())},
                           {"ifNeeded", std::to_string(tally.if_needed.size())},
                           {"unavailable", std::to_string(tally.unavailable.size())}};
    if (tally.no_response.empty()) return render(Message::key("backend.agenda.meetings.canIfNecessaryCannot", counts));
    counts.emplace_back("noResponse", std::to_string(tally.no_response.size()));
    return render(Message::key("backend.agenda.meetings.canIfNecessaryCannot2", std::move(counts)));
}

}  // namespace

AgendaError refused(MeetingRule rule) { return refused(rule_message(rule)); }

AgendaError refused(const Message& text) { return AgendaError::text(AgendaError::Code::MeetingText, text); }

// Each participant lands in exactly one list per option, so the four sizes add up to the number of
// participants. Votes by ids that are not among the participants are ignored, and if a pair of
// option and participant has several votes, the first one counts.
std::vector<OptionTally> tally_of(const Meeting& meeting) {
    std::vector<OptionTally> tallies;
    for (const DateOption& option : meeting.date_options) {
        OptionTally tally;
        tally.option_id = option.id;
        for (const Participant& participant : meeting.participants) {
            const auto vote = std::ranges::find_if(meeting.votes, [&](const Vote& v) {
                return v.option_id == option.id && v.participant_id == participant.id;
            });
            // A missing vote and a stored NoResponse are treated alike.
            const Availability answer = vote == meeting.votes.end() ? Availability::NoResponse : vote->availability;
            switch (answer) {
                case Availability::Available: tally.available.push_back(participant.id); break;
                case Availability::IfNeeded: tally.if_needed.push_back(participant.id); break;
                case Availability::Unavailable: tally.unavailable.push_back(participant.id); break;
                case Availability::NoResponse: tally.no_response.push_back(participant.id); break;
            }
        }
        tally.summary = tally_summary(meeting, tally);
        tallies.push_back(std::move(tally));
    }
    return tallies;
}

// One vote record on one option is enough to be left out here, while tally_of still lists that
// person under no_response for the other options. The stored availability is not looked at.
std::vector<std::string> outstanding_of(const Meeting& meeting) {
    std::vector<std::string> outstanding;
    for (const Participant& participant : meeting.participants)
        if (std::ranges::find(meeting.votes, participant.id, &Vote::participant_id) == meeting.votes.end())
            outstanding.push_back(participant.id);
    return outstanding;
}

// Without an actor, Suggested and Assigned are open, and Done as long as nobody is assigned. With
// an actor, the assignee alone may choose Accepted, Done or Declined. The task's current state
// plays no part in the decision.
std::expected<void, AgendaError> check_task_move(const MeetingTask& task, TaskState wanted,
                                                 const std::optional<std::string>& actor) {
    // The state's label is rendered first and then inserted as a value into the refusal sentence.
    const auto not_allowed = [&] {
        return std::unexpected(
            refused(Message::key("backend.agenda.meetings.youCannotMarkThis",
                                 {{"state", render(Message::key(std::string(state_label_key(wanted))))}})));
    };
    if (!actor) {
        const bool allowed = wanted == TaskState::Suggested || wanted == TaskState::Assigned ||
                             (wanted == TaskState::Done && !task.assignee_id);
        if (!allowed) return not_allowed();
        return {};
    }
    // Both sides are optionals, and a task without an assignee never equals an actor that is
    // present, so an unassigned task is refused here as well.
    if (task.assignee_id != actor) return std::unexpected(refused(MeetingRule::AssigneeOnly));
    if (wanted == TaskState::Suggested || wanted == TaskState::Assigned) return not_allowed();
    return {};
}

}  // namespace zelvo::apps::agenda
