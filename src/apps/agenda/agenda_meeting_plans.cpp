// The meeting commands of AgendaState: meetings, participants, date options, votes, the
// chosen date, tasks, expenses and settlements. Texts are checked before any lock, a
// participant token is authorised before the agenda lock, and the detail is built after it.
#include <algorithm>

#include "apps/agenda/agenda_collections.hpp"
#include "apps/agenda/agenda_expenses.hpp"
#include "apps/agenda/agenda_meetings.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::agenda {
namespace {

// Both limits are inclusive: a name of 200 characters passes and one of 201 is refused. This one
// also bounds the descriptions of tasks and expenses, while the longer one bounds objectives and
// notes.
constexpr std::size_t max_name_characters = 200;
constexpr std::size_t max_long_text_characters = 8000;
// Written as the author of a revision when the meeting has no organiser among its participants, so
// this value need not match any participant's id.
constexpr std::string_view organiser_author = "organiser";
// Joined with the meeting's id as the origin link key of an appointment made here: meeting "mee1"
// gives "com.zelvo.agenda:meeting:mee1".
constexpr std::string_view meeting_link_prefix = "com.zelvo.agenda:meeting:";
// Stored with each settlement as its declaration note: the record says who paid by hand, moves no
// money and confirms no payment.
constexpr std::string_view settlement_note =
    "Declaração manual de quem pagou. O Zelvo não movimenta dinheiro, não contacta bancos e não confirma pagamentos.";

using Rule = MeetingRule;

// Gives the bare unexpected value, which converts to any AgendaResult type, so one call serves
// functions that return nothing and functions that return a record.
std::unexpected<AgendaError> refuse(Rule rule) { return std::unexpected(refused(rule)); }

// A length check on the text as sent, before trimming.
AgendaResult<void> check_length(std::string_view text, std::size_t characters, std::string field_key) {
    if (count_characters(text) > characters) return std::unexpected(AgendaError::field_too_long(std::move(field_key)));
    return {};
}

// An absent text passes; a present one follows the same limit as check_length.
AgendaResult<void> check_optional_length(const std::optional<std::string>& text, std::size_t characters,
                                         std::string field_key) {
    return text ? check_length(*text, characters, std::move(field_key)) : AgendaResult<void>{};
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Gives an iterator to the first record with this id, or end. The vector is taken as mutable so
// that callers can write through the iterator, which must not be used after the vector grows.
template <class Record>
auto find_by_id(std::vector<Record>& records, std::string_view id) {
    return std::ranges::find(records, id, &Record::id);
}

bool is_participant(const Meeting& meeting, std::string_view id) {
    return std::ranges::find(meeting.participants, id, &Participant::id) != meeting.participants.end();
}

// Guards the ids a request brings in, such as a payer, a voter or an assignee, so that a new
// record does not name someone outside the meeting.
AgendaResult<void> require_participant(const Meeting& meeting, std::string_view id) {
    if (!is_participant(meeting, id)) return refuse(Rule::ParticipantGone);
    return {};
}

// The author of a correction made at this computer: the first organiser, else "organiser".
std::string organiser_id(const Meeting& meeting) {
    const auto organiser = std::ranges::find_if(meeting.participants, &Participant::is_organiser);
    return organiser == meeting.participants.end() ? std::string(organiser_author) : organiser->id;
}

// Runs the split only to learn whether it works: the shares are thrown away and a failure is
// passed on with the split's own message.
AgendaResult<void> check_split(const Expense& expense) {
    if (auto shares = split_expense(expense); !shares) return std::unexpected(refused(shares.error().message()));
    return {};
}

// Adds the expense only when every check has passed: room in the list, a payer and split members
// who belong to the meeting, and a split that works out.
AgendaResult<void> add_expense(Meeting& meeting, Expense expense) {
    // With max_expenses already stored the next one is refused, so the list can reach that number
    // but not pass it. Corrections do not come through here and still work on a full list.
    if (meeting.expenses.size() >= max_expenses) return refuse(Rule::TooManyExpenses);
    TRY_VOID(require_participant(meeting, expense.payer_id));
    for (const std::string& id : split_participant_ids(expense.split)) TRY_VOID(require_participant(meeting, id));
    TRY_VOID(check_split(expense));
    meeting.expenses.push_back(std::move(expense));
    return {};
}

// Changes only the amount, the description and the split. The payer, the currency and the
// recording time stay as first entered, whatever the request carries for them.
AgendaResult<void> correct_expense(Meeting& meeting, const SaveExpenseRequest& request,
                                   const std::optional<std::string>& actor) {
    const auto found = find_by_id(meeting.expenses, *request.expense_id);
    if (found == meeting.expenses.end()) return refuse(Rule::ExpenseGone);
    // A participant may correct only expenses they paid themselves; without an actor the
    // correction is made at this computer and any payer's expense is open to it.
    if (actor && found->payer_id != *actor) return refuse(Rule::ExpenseOfOther);
    // The correction is built on a copy because the split must be checked with the new amount, and
    // because the old values are still needed for the revision below.
    Expense corrected = *found;
    corrected.amount_cents = request.amount_cents;
    corrected.description = trimmed(request.description);
    corrected.split = request.split;
    TRY_VOID(check_split(corrected));
    // Reads the old values from the stored expense, so this must come before it is replaced.
    // Correcting 1000 cents to 1250 stores 1250 and appends a revision with 1000; earlier
    // revisions stay in the list.
    corrected.revisions.push_back({.at_ms = request.now_ms,
                                   .previous_amount_cents = found->amount_cents,
                                   .previous_description = found->description,
                                   .by_participant_id = actor ? *actor : organiser_id(meeting)});
    *found = std::move(corrected);
    return {};
}

// An appointment for the chosen date: the one made before, moved, or a new one.
AgendaResult<void> schedule(std::vector<Event>& events, Meeting& meeting, const DateOption& option,
                            std::string event_id, std::uint64_t now_ms) {
    // A meeting keeps one appointment across changes of date. If the remembered one is no longer
    // among the events, control falls through to make a new one, whose id replaces the old.
    if (meeting.scheduled_event_id) {
        if (const auto earlier = find_by_id(events, *meeting.scheduled_event_id); earlier != events.end()) {
            earlier->start = option.start;
            earlier->end = option.end;
            earlier->zone = option.zone;
            // The title is taken again from the meeting, which may have been renamed since; the
            // appointment's notes are left alone.
            earlier->title = meeting.title;
            earlier->updated_at_ms = now_ms;
            return {};
        }
    }
    // The limit concerns new appointments only, since moving an existing one has already returned
    // above.
    if (events.size() >= max_events) return std::unexpected(AgendaError::of(AgendaError::Code::TooManyEvents));
    Event event;
    // The UID is derived from the id, so "evt1" gives "evt1@zelvo-agenda". Both copies are made
    // here because event_id is moved into the meeting at the end.
    event.uid = event_id + "@zelvo-agenda";
    event.id = event_id;
    event.title = meeting.title;
    event.notes = meeting.objective;
    event.start = option.start;
    event.end = option.end;
    event.zone = option.zone;
    event.origin_link_key = std::string(meeting_link_prefix) + meeting.id;
    // Rendered to text now and stored that way, so the sentence keeps the wording it had when the
    // appointment was made.
    event.origin_sentence = render(Message::key("backend.agenda.commands.meetingCommitmentSetIn"));
    event.created_at_ms = now_ms;
    event.updated_at_ms = now_ms;
    events.push_back(std::move(event));
    // Remembering the id is what lets the next choice of a date move this appointment instead of
    // adding a second one.
    meeting.scheduled_event_id = std::move(event_id);
    return {};
}

}  // namespace

// The shared path of the commands that alter one existing meeting: lock, copy, apply the change,
// write, raise the revision. The change may refuse by returning an error, which ends the call
// before the meetings are written.
template <class Change>
AgendaResult<Meeting> AgendaState::change_meeting(std::uint64_t revision, bool from_phone, std::string_view meeting_id,
                                                  std::uint64_t now_ms, Change change) {
    // A call from a phone takes the lock without comparing revisions, so its request.revision goes
    // unused; a call from this computer passes the revision it was based on. The guard lasts until
    // the return, so the change runs under the lock.
    const auto guard = TRY(from_phone ? lock_opened() : lock_at_revision(revision));
    LoadedAgenda& agenda = **guard;
    // The change works on this copy of the meetings. If it refuses halfway, as when a balance
    // check fails after an expense was appended, the copy is dropped and the records in the agenda
    // stay as they were.
    std::vector<Meeting> meetings = agenda.meetings.records;
    const auto meeting = find_by_id(meetings, meeting_id);
    if (meeting == meetings.end()) return refuse(Rule::MeetingGone);
    TRY_VOID(change(agenda, *meeting));
    // Set after the change succeeds, so the individual commands need not touch it.
    meeting->updated_at_ms = now_ms;
    // Copied before the vector is moved into write_collection, after which the iterator must not
    // be used.
    Meeting written = *meeting;
    TRY_VOID(write_collection(store(), "meetings", agenda.meetings, std::move(meetings)));
    // Reached only when the write succeeded, so a refused or failed change leaves the revision as
    // it was.
    ++agenda.revision;
    return written;
}

// Takes the meeting by value, as a copy already detached from the agenda, and derives the tally,
// the outstanding answers, the settlements and the presence from it without holding the guard.
AgendaResult<MeetingDetail> AgendaState::detail_of(Meeting meeting, std::uint64_t now_ms) {
    auto settlement = summarize_settlements(meeting);
    if (!settlement) return std::unexpected(refused(settlement.error()));
    // The meeting field starts empty because the tally, the outstanding answers and the presence
    // still read the parameter; it is moved in only once they are done.
    MeetingDetail detail{.meeting = {},
                         .tally = tally_of(meeting),
                         .outstanding = outstanding_of(meeting),
                         .settlement = std::move(*settlement),
                         .presence = TRY(presence_of(meeting, now_ms)),
                         .has_open_session = false};
    // Derived from the presence list, so the two cannot disagree: an empty list means no open
    // session.
    detail.has_open_session = !detail.presence.empty();
    detail.meeting = std::move(meeting);
    return detail;
}

// Creates a meeting when the input has no id and otherwise edits the one named. It does not use
// change_meeting, since the record may not exist yet and the answer is the overview, not a detail.
AgendaResult<AgendaOverview> AgendaState::save_meeting(const SaveMeetingRequest& request) {
    const MeetingInput& input = request.meeting;
    if (trim_unicode_whitespace(input.title).empty()) return refuse(Rule::NameRequired);
    TRY_VOID(check_length(input.title, max_name_characters, "backend.agenda.commands.fieldMeetingName"));
    TRY_VOID(
        check_optional_length(input.objective, max_long_text_characters, "backend.agenda.commands.fieldObjective"));
    TRY_VOID(check_optional_length(input.private_notes, max_long_text_characters,
                                   "backend.agenda.commands.fieldPrivateNotes"));
    // Made before the agenda lock, and only for a new meeting; its presence later decides between
    // creating and editing.
    std::optional<std::string> new_meeting_id;
    if (!input.id) new_meeting_id = TRY(new_id("mee"));
    // Gathered before the agenda lock is taken and handed to build_overview at the end, so the
    // session lookup does not run while the agenda is held.
    const auto sessions = TRY(open_session_meetings());

    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    std::vector<Meeting> meetings = agenda.meetings.records;
    auto meeting = meetings.end();
    if (new_meeting_id) {
        if (meetings.size() >= max_meetings) return refuse(Rule::TooManyMeetings);
        // Adding an element may move the vector's storage, so the iterator returned by emplace is
        // used and not one obtained earlier.
        meeting = meetings.emplace(meetings.end());
        meeting->id = std::move(*new_meeting_id);
        meeting->created_at_ms = request.now_ms;
    } else {
        meeting = find_by_id(meetings, *input.id);
        if (meeting == meetings.end()) return refuse(Rule::MeetingGone);
    }
    // From here a new and an edited meeting are treated alike. Each field is overwritten, so a
    // text, budget or currency absent from the input clears the stored one.
    meeting->title = trimmed(input.title);
    meeting->objective = trim_optional_text(input.objective);
    meeting->private_notes = trim_optional_text(input.private_notes);
    meeting->budget_cents = input.budget_cents;
    // The currency is stored in upper case, so "eur" becomes "EUR".
    meeting->currency = input.currency ? std::optional(unicode_upper(*input.currency)) : std::nullopt;
    meeting->updated_at_ms = request.now_ms;
    TRY_VOID(write_collection(store(), "meetings", agenda.meetings, std::move(meetings)));
    ++agenda.revision;
    return build_overview(agenda, sessions);
}

// Returns a copy, so the lock is released before the caller builds the detail from it.
AgendaResult<Meeting> AgendaState::copy_meeting(std::string_view meeting_id) {
    const auto guard = TRY(lock_opened());
    const auto found = find_by_id((*guard)->meetings.records, meeting_id);
    if (found == (*guard)->meetings.records.end()) return refuse(Rule::MeetingGone);
    return *found;
}

// Only reads, so it needs no revision and leaves the agenda's own unchanged.
AgendaResult<MeetingDetail> AgendaState::meeting_detail(const MeetingRequest& request) {
    return detail_of(TRY(copy_meeting(request.meeting_id)), request.now_ms);
}

// Refuses a blank name before anything else. The id is made before the lock and moved into the new
// record, so a failure to make one leaves the meeting untouched.
AgendaResult<MeetingDetail> AgendaState::add_participant(const AddParticipantRequest& request) {
    if (trim_unicode_whitespace(request.display_name).empty()) return refuse(Rule::ParticipantNameRequired);
    TRY_VOID(check_length(request.display_name, max_name_characters, "backend.agenda.commands.fieldName"));
    std::string id = TRY(new_id("par"));
    auto meeting = TRY(change_meeting(request.revision, false, request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
                                          if (m.participants.size() >= max_meeting_participants)
                                              return refuse(Rule::TooManyParticipants);
                                          m.participants.push_back({.id = std::move(id),
                                                                    .display_name = trimmed(request.display_name),
                                                                    .is_organiser = request.is_organiser,
                                                                    .session_token = std::nullopt});
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

AgendaResult<MeetingDetail> AgendaState::add_date_option(const AddDateOptionRequest& request) {
    // Both ends share the option's single zone, so their local times are compared directly. Equal
    // ends pass: 10:00 to 10:00 is accepted, 10:00 to 09:59 is refused.
    if (naive_seconds(request.end) < naive_seconds(request.start))
        return std::unexpected(AgendaError::of(AgendaError::Code::EndBeforeStart));
    TRY_VOID(check_optional_length(request.notes, max_long_text_characters, "backend.agenda.commands.fieldNotes"));
    std::string id = TRY(new_id("opt"));
    // The working zone is read inside the change, under the lock, and is used only when the
    // request names no zone.
    auto meeting = TRY(change_meeting(request.revision, false, request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda& agenda, Meeting& m) -> AgendaResult<void> {
                                          if (m.date_options.size() >= max_date_options)
                                              return refuse(Rule::TooManyDateOptions);
                                          m.date_options.push_back({.id = std::move(id),
                                                                    .start = request.start,
                                                                    .end = request.end,
                                                                    .zone = request.zone.value_or(agenda.working_zone),
                                                                    .notes = trim_optional_text(request.notes)});
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

// An empty actor means the organiser is entering the answer at this computer and may do so for any
// participant; a token limits the caller to their own answer.
AgendaResult<MeetingDetail> AgendaState::record_vote(const RecordVoteRequest& request) {
    const auto actor = TRY(authorise_participant(request.meeting_id, request.participant_token, request.now_ms));
    auto meeting = TRY(change_meeting(
        request.revision, actor.has_value(), request.meeting_id, request.now_ms,
        [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
            if (actor && *actor != request.participant_id) return refuse(Rule::NotOwnResponse);
            TRY_VOID(require_participant(m, request.participant_id));
            if (find_by_id(m.date_options, request.option_id) == m.date_options.end())
                return refuse(Rule::DateOptionGone);
            // Removing the earlier vote first keeps one vote for each pair of option and
            // participant. A second answer replaces the first, and NoResponse removes it without
            // adding another, so no stored vote carries that value.
            std::erase_if(m.votes, [&](const Vote& v) {
                return v.option_id == request.option_id && v.participant_id == request.participant_id;
            });
            if (request.availability != Availability::NoResponse)
                m.votes.push_back(
                    {.option_id = request.option_id,
                     .participant_id = request.participant_id,
                     .availability = request.availability,
                     .source = actor ? ResponseSource::ReceivedFromParticipant : ResponseSource::OrganiserEntered,
                     .recorded_at_ms = request.now_ms});
            return {};
        }));
    return detail_of(std::move(meeting), request.now_ms);
}

// Stores the choice and, on request, makes or moves the appointment for it. The event id is made
// ahead of the lock and goes unused when no appointment is asked for or an earlier one is moved.
AgendaResult<MeetingDetail> AgendaState::choose_date(const ChooseDateRequest& request) {
    std::string event_id = TRY(new_id("evt"));
    auto meeting = TRY(change_meeting(request.revision, false, request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda& agenda, Meeting& m) -> AgendaResult<void> {
                                          const auto option = find_by_id(m.date_options, request.option_id);
                                          if (option == m.date_options.end()) return refuse(Rule::DateOptionGone);
                                          m.chosen_option_id = option->id;
                                          // Without create_event only the choice is stored; no
                                          // appointment is made or moved.
                                          if (!request.create_event) return {};
                                          // The events are changed on a copy and written under the
                                          // same lock. They go before the meetings, which
                                          // change_meeting writes afterwards, so a failed event
                                          // write keeps the meeting from being stored with an id
                                          // that names no appointment.
                                          std::vector<Event> events = agenda.events.records;
                                          TRY_VOID(schedule(events, m, *option, std::move(event_id), request.now_ms));
                                          return write_collection(store(), "events", agenda.events, std::move(events));
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

// Adds a task, or edits the one named by task_id. Editing changes the description, quantity and
// notes only; the assignee and the state have commands of their own.
AgendaResult<MeetingDetail> AgendaState::save_task(const SaveTaskRequest& request) {
    TRY_VOID(check_length(request.description, max_name_characters, "backend.agenda.commands.fieldDescription"));
    TRY_VOID(check_optional_length(request.notes, max_long_text_characters, "backend.agenda.commands.fieldNotes"));
    std::string id = TRY(new_id("tsk"));
    auto meeting = TRY(change_meeting(request.revision, false, request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
                                          MeetingTask* task = nullptr;
                                          if (request.task_id) {
                                              const auto found = find_by_id(m.tasks, *request.task_id);
                                              if (found == m.tasks.end()) return refuse(Rule::TaskGone);
                                              task = &*found;
                                          } else {
                                              if (m.tasks.size() >= max_tasks) return refuse(Rule::TooManyTasks);
                                              // The pointer is taken after the task is added,
                                              // since growing the vector could move its elements.
                                              // The id made above is used only on this branch.
                                              task = &m.tasks.emplace_back();
                                              task->id = std::move(id);
                                          }
                                          task->description = trimmed(request.description);
                                          task->quantity = trim_optional_text(request.quantity);
                                          task->notes = trim_optional_text(request.notes);
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

AgendaResult<MeetingDetail> AgendaState::assign_task(const AssignTaskRequest& request) {
    auto meeting = TRY(change_meeting(request.revision, false, request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
                                          // An absent assignee is allowed and clears the
                                          // assignment; a present one must belong to the meeting.
                                          if (request.assignee_id)
                                              TRY_VOID(require_participant(m, *request.assignee_id));
                                          const auto task = find_by_id(m.tasks, request.task_id);
                                          if (task == m.tasks.end()) return refuse(Rule::TaskGone);
                                          // The state follows the assignee whatever it was before:
                                          // naming someone gives Assigned, clearing the name gives
                                          // Suggested.
                                          task->assignee_id = request.assignee_id;
                                          task->state =
                                              request.assignee_id ? TaskState::Assigned : TaskState::Suggested;
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

AgendaResult<MeetingDetail> AgendaState::set_task_state(const TaskStateRequest& request) {
    const auto actor = TRY(authorise_participant(request.meeting_id, request.participant_token, request.now_ms));
    auto meeting = TRY(change_meeting(request.revision, actor.has_value(), request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
                                          const auto task = find_by_id(m.tasks, request.task_id);
                                          if (task == m.tasks.end()) return refuse(Rule::TaskGone);
                                          // check_task_move decides from the task as stored, so it
                                          // must run before the state is overwritten. It also
                                          // receives the actor, which lets it tell a participant
                                          // from the organiser.
                                          TRY_VOID(check_task_move(*task, request.state, actor));
                                          task->state = request.state;
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

// Adds an expense or corrects one, depending on expense_id. The participant is authorised before
// the lock, and the same actor then decides whether a correction is allowed and who is named as
// its author.
AgendaResult<MeetingDetail> AgendaState::save_expense(const SaveExpenseRequest& request) {
    TRY_VOID(check_length(request.description, max_name_characters, "backend.agenda.commands.fieldDescription"));
    const auto actor = TRY(authorise_participant(request.meeting_id, request.participant_token, request.now_ms));
    std::string id = TRY(new_id("exp"));
    auto meeting = TRY(change_meeting(request.revision, actor.has_value(), request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
                                          if (request.expense_id) TRY_VOID(correct_expense(m, request, actor));
                                          else
                                              TRY_VOID(add_expense(m, {.id = std::move(id),
                                                                       .description = trimmed(request.description),
                                                                       .payer_id = request.payer_id,
                                                                       .currency = request.currency,
                                                                       .amount_cents = request.amount_cents,
                                                                       .split = request.split,
                                                                       .recorded_at_ms = request.now_ms,
                                                                       .revisions = {}}));
                                          // Checked with the expense already in the copy, because
                                          // the limit concerns the resulting balances and not the
                                          // single amount. A refusal discards the copy, so neither
                                          // the expense nor its revision is stored.
                                          if (!balances_fit(m)) return refuse(Rule::BalanceOutOfRange);
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

AgendaResult<MeetingDetail> AgendaState::declare_settlement(const DeclareSettlementRequest& request) {
    const auto actor = TRY(authorise_participant(request.meeting_id, request.participant_token, request.now_ms));
    std::string id = TRY(new_id("set"));
    auto meeting = TRY(change_meeting(request.revision, actor.has_value(), request.meeting_id, request.now_ms,
                                      [&](LoadedAgenda&, Meeting& m) -> AgendaResult<void> {
                                          // A participant may declare only payments they made
                                          // themselves, not ones they received; the organiser may
                                          // enter one between any two participants.
                                          if (actor && *actor != request.from_participant_id)
                                              return refuse(Rule::NotOwnResponse);
                                          TRY_VOID(require_participant(m, request.from_participant_id));
                                          TRY_VOID(require_participant(m, request.to_participant_id));
                                          // Each declaration is appended as a record of its own,
                                          // so two payments between the same people stay separate
                                          // entries.
                                          m.settlements.push_back({.id = std::move(id),
                                                                   .from_participant_id = request.from_participant_id,
                                                                   .to_participant_id = request.to_participant_id,
                                                                   .currency = request.currency,
                                                                   .amount_cents = request.amount_cents,
                                                                   .declared_at_ms = request.now_ms,
                                                                   .declaration_note = std::string(settlement_note)});
                                          // The settlement shifts the balances as an expense does,
                                          // so the range is checked again with it included, before
                                          // change_meeting writes anything.
                                          if (!balances_fit(m)) return refuse(Rule::BalanceOutOfRange);
                                          return {};
                                      }));
    return detail_of(std::move(meeting), request.now_ms);
}

}  // namespace zelvo::apps::agenda
