// The appointment commands of AgendaState: save (new, whole series, one occurrence),
// duplicate, delete, and the house's maintenance links.
#include <algorithm>
#include <charconv>
#include <ranges>

#include "apps/agenda/agenda_collections.hpp"
#include "apps/agenda/agenda_occurrences.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::agenda {
namespace {

// 1440 minutes are 24 hours. Only an appointment that a link creates gets this reminder; a later
// update of the same link leaves the reminders as they are.
constexpr std::uint32_t link_reminder_minutes = 1440;
// Becomes part of the stored uid, so a change here reaches only appointments made afterwards.
constexpr std::string_view uid_suffix = "@zelvo-agenda";

using Code = AgendaError::Code;

AgendaError error(Code code) { return AgendaError::of(code); }

// An absent text is never too long, and a text of exactly `characters` characters still passes.
bool longer_than(const std::optional<std::string>& text, std::size_t characters) {
    return text && count_characters(*text) > characters;
}

// The checks of a saved appointment, in their order, before any lock is taken. Lengths are
// counted on the texts as sent, before trimming.
AgendaResult<void> check_input(const EventInput& input) {
    if (trim_unicode_whitespace(input.title).empty()) return std::unexpected(error(Code::TitleRequired));
    if (count_characters(input.title) > max_title_characters)
        return std::unexpected(AgendaError::field_too_long("backend.agenda.commands.fieldTitle"));
    if (longer_than(input.location, max_location_characters))
        return std::unexpected(AgendaError::field_too_long("backend.agenda.commands.fieldLocation"));
    if (longer_than(input.notes, max_notes_characters))
        return std::unexpected(AgendaError::field_too_long("backend.agenda.commands.fieldNotes"));
    // Compares the two wall-clock values as sent, without a zone. An end equal to the start
    // passes, so 09:00 to 09:00 is accepted and 09:00 to 08:59 is refused.
    if (naive_seconds(input.end) < naive_seconds(input.start)) return std::unexpected(error(Code::EndBeforeStart));
    if (input.reminders.size() > max_reminders_per_event) return std::unexpected(error(Code::TooManyReminders));
    if (input.recurrence && !is_usable(*input.recurrence)) return std::unexpected(error(Code::InvalidRecurrence));
    return {};
}

// The sent fields over an appointment; its id, uid, creation, link and lists stay.
void apply_input(Event& event, const EventInput& input, ZoneId zone, std::uint64_t now_ms) {
    event.title = std::string(trim_unicode_whitespace(input.title));
    event.location = trim_optional_text(input.location);
    event.notes = trim_optional_text(input.notes);
    event.start = input.start;
    event.end = input.end;
    event.all_day = input.all_day;
    event.zone = zone;
    // Taken over even when absent: saving a series without a recurrence turns it into a single
    // appointment. The reminders below are likewise replaced as a whole, not merged.
    event.recurrence = input.recurrence;
    event.reminders = input.reminders;
    event.updated_at_ms = now_ms;
}

// Fills only the identity and the two times; the callers add the rest. The uid is built from the
// id before the id is moved into the event, so these two lines cannot change places.
Event new_event(std::string id, std::uint64_t now_ms) {
    Event event;
    event.uid = id + std::string(uid_suffix);
    event.id = std::move(id);
    event.created_at_ms = now_ms;
    event.updated_at_ms = now_ms;
    return event;
}

// Matches on the start the series itself gives the occurrence, not on the start it was moved to.
// An occurrence moved from 09:00 to 11:00 is therefore found under 09:00. Without a match nothing
// changes.
void remove_overrides_at(Event& event, const CivilDateTime& original_start) {
    std::erase_if(event.overrides, [&](const OccurrenceOverride& o) { return o.original_start == original_start; });
}

// One occurrence of a series changed on its own: its start, end and texts replace any earlier
// change of the same occurrence.
void override_occurrence(Event& event, const EventInput& input, const CivilDateTime& original_start,
                         std::uint64_t now_ms) {
    // Removing first keeps a repeated edit of one occurrence from leaving two overrides with the
    // same original start.
    remove_overrides_at(event, original_start);
    // An override holds only these values. The zone, all-day flag, recurrence and reminders of the
    // input are not taken, and the series keeps its own.
    event.overrides.push_back({.original_start = original_start,
                               .start = input.start,
                               .end = input.end,
                               .title = std::string(trim_unicode_whitespace(input.title)),
                               .location = trim_optional_text(input.location),
                               .notes = trim_optional_text(input.notes)});
    event.updated_at_ms = now_ms;
}

// Gives a mutable iterator into the caller's own vector, which erase needs, or its end when no id
// matches.
std::vector<Event>::iterator find_event(std::vector<Event>& events, std::string_view id) {
    return std::ranges::find(events, id, &Event::id);
}

// ---- house links ----

// A whole part parsed as the number type, a leading "+" allowed.
template <class Number>
std::optional<Number> number_of(std::string_view part) {
    // std::from_chars accepts no leading plus, so one is cut off here; a second one makes the
    // parse fail.
    if (part.starts_with('+')) part.remove_prefix(1);
    Number value{};
    const auto [end, failure] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Both tests are needed: "12x" parses as 12 but stops before the end, while an empty part or a
    // number too large for the type sets the error code.
    if (failure != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// "YYYY-MM-DD" (unpadded numbers accepted) as a real date of the years 1 to 9999.
AgendaResult<CivilDateTime> due_date(std::string_view text) {
    const auto format_error = [] {
        return AgendaError::text(Code::TimeText, Message::key("backend.agenda.tasks.dueDateFormat"));
    };
    std::vector<std::string_view> parts;
    for (const auto part : std::views::split(text, '-')) parts.emplace_back(part.begin(), part.end());
    // Every hyphen splits, so a leading minus gives an empty first part: "-2024-01-05" has four
    // parts and is refused for its format.
    if (parts.size() != 3) return std::unexpected(format_error());
    const auto year = number_of<std::int32_t>(parts[0]);
    const auto month = number_of<std::uint32_t>(parts[1]);
    const auto day = number_of<std::uint32_t>(parts[2]);
    if (!year || !month || !day) return std::unexpected(format_error());
    // The month is tested before the day because days_in_month is called with it, and the short
    // circuit keeps a month such as 13 from getting there. "2023-2-29" has three valid numbers but
    // fails here, as that month has 28 days, and so gets the date text instead of the format text.
    if (*year < 1 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
        return std::unexpected(
            AgendaError::text(Code::TimeText, Message::key("backend.agenda.timezone.thisDateOrTime")));
    return CivilDateTime{*year, *month, *day, 0, 0};
}

// Works on its own copy of the date, so apply_link can derive both start and end from the same
// `due`.
CivilDateTime at(CivilDateTime date, std::uint32_t hour, std::uint32_t minute) {
    date.hour = hour;
    date.minute = minute;
    return date;
}

// The link's appointment placed again at 09:00 to 09:30 of its due date, with its texts.
void apply_link(Event& event, const MaintenanceLinkInput& link, const CivilDateTime& due, std::uint64_t now_ms) {
    // Title, times and notes are written anew each time the link arrives, so changes made to them
    // by hand are lost. The zone, recurrence and reminders are not touched.
    event.title = link.task_name + " \u2014 " + link.item_name;
    event.start = at(due, 9, 0);
    event.end = at(due, 9, 30);
    event.notes = link.rule_description;
    event.origin_sentence = link.origin_sentence;
    event.updated_at_ms = now_ms;
}

}  // namespace

// Replaces the whole list, for commands that touch several appointments or remove one. The
// revision rises only after the write succeeded, because TRY_VOID returns first on failure. The
// callers hold the agenda lock.
AgendaResult<void> AgendaState::commit_events(LoadedAgenda& agenda, std::vector<Event> events) {
    TRY_VOID(write_collection_change(store(), "events", agenda.events, std::move(events)));
    ++agenda.revision;
    return {};
}

// The same order of write and revision for a single record. The callers pass a complete
// appointment, either a new one or an edited copy of a stored one.
AgendaResult<void> AgendaState::commit_event(LoadedAgenda& agenda, Event event) {
    TRY_VOID(write_record(store(), "events", agenda.events, std::move(event)));
    ++agenda.revision;
    return {};
}

AgendaResult<AgendaOverview> AgendaState::save_event(const SaveEventRequest& request) {
    const EventInput& input = request.event;
    TRY_VOID(check_input(input));
    // Opened before the agenda lock is taken, as in the other commands here, and used only for the
    // overview at the end.
    const auto sessions = TRY(open_session_meetings());
    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    // An edit that sends no zone also lands in the working zone, not in the zone the appointment
    // had.
    const ZoneId zone = input.zone.value_or(agenda.working_zone);
    const std::vector<Event>& events = agenda.events.records;
    Event event;
    if (!input.id) {
        // Only an added appointment counts against the limit; with max_events stored, edits still
        // work.
        if (events.size() >= max_events) return std::unexpected(error(Code::TooManyEvents));
        event = new_event(TRY(new_id("evt")), request.now_ms);
        apply_input(event, input, zone, request.now_ms);
    } else {
        const auto found = std::ranges::find(events, *input.id, &Event::id);
        if (found == events.end()) return std::unexpected(error(Code::EventNotFound));
        // The edit runs on a copy, so each early return below leaves the stored appointment as it
        // was.
        event = *found;
        const SeriesEditScope scope = request.scope.value_or(SeriesEditScope::WholeSeries);
        // An appointment without a recurrence takes the other branch even when a single occurrence
        // is asked for, as it has no occurrences to tell apart.
        if (event.recurrence && scope == SeriesEditScope::ThisOccurrence) {
            if (!request.original_start) return std::unexpected(error(Code::OccurrenceNotFound));
            override_occurrence(event, input, *request.original_start, request.now_ms);
        } else {
            apply_input(event, input, zone, request.now_ms);
            // Exceptions and overrides are keyed by original starts, which a new start or rule may
            // no longer produce: after a 09:00 series moves to 10:00, an entry for 09:00 fits
            // nothing. They are cleared on every whole-series save, so occurrences deleted earlier
            // come back.
            if (scope == SeriesEditScope::WholeSeries) {
                event.exceptions.clear();
                event.overrides.clear();
            }
        }
    }
    TRY_VOID(commit_event(agenda, std::move(event)));
    return build_overview(agenda, sessions);
}

AgendaResult<AgendaOverview> AgendaState::duplicate_event(const DuplicateEventRequest& request) {
    const auto sessions = TRY(open_session_meetings());
    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    const std::vector<Event>& events = agenda.events.records;
    if (events.size() >= max_events) return std::unexpected(error(Code::TooManyEvents));
    const auto found = std::ranges::find(events, request.event_id, &Event::id);
    if (found == events.end()) return std::unexpected(error(Code::EventNotFound));
    // Starts from the full record, so zone, recurrence, reminders, exceptions and overrides come
    // along; what must differ is replaced below.
    Event copy = *found;
    const Event fresh = new_event(TRY(new_id("evt")), request.now_ms);
    copy.id = fresh.id;
    copy.uid = fresh.uid;
    copy.title = render(Message::key("backend.agenda.commands.copy", {{"title", found->title}}));
    // receive_links finds its appointment by this key. A copy that kept it would share the key
    // with the original, and an update could land on either.
    copy.origin_link_key.reset();
    copy.origin_sentence.reset();
    copy.created_at_ms = fresh.created_at_ms;
    copy.updated_at_ms = fresh.updated_at_ms;
    TRY_VOID(commit_event(agenda, std::move(copy)));
    return build_overview(agenda, sessions);
}

AgendaResult<AgendaOverview> AgendaState::delete_event(const DeleteEventRequest& request) {
    const auto sessions = TRY(open_session_meetings());
    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    const auto stored = std::ranges::find(agenda.events.records, request.event_id, &Event::id);
    if (stored == agenda.events.records.end()) return std::unexpected(error(Code::EventNotFound));
    if (stored->recurrence && request.scope == SeriesEditScope::ThisOccurrence) {
        if (!request.original_start) return std::unexpected(error(Code::OccurrenceNotFound));
        Event event = *stored;
        // Each start is listed once, so deleting the same occurrence again adds no second entry.
        if (std::ranges::find(event.exceptions, *request.original_start) == event.exceptions.end())
            event.exceptions.push_back(*request.original_start);
        // A deleted occurrence must not leave its changed version behind.
        remove_overrides_at(event, *request.original_start);
        event.updated_at_ms = request.now_ms;
        TRY_VOID(commit_event(agenda, std::move(event)));
        return build_overview(agenda, sessions);
    }
    // `stored` points into the agenda and cannot erase from this copy, so the appointment is
    // looked up again. The lookup succeeds, since the lock has been held since `stored` was found.
    std::vector<Event> events = agenda.events.records;
    const auto found = find_event(events, request.event_id);
    // The meetings scheduled on it lose their link first, written even when none changed.
    std::vector<Meeting> meetings = agenda.meetings.records;
    for (Meeting& meeting : meetings) {
        if (meeting.scheduled_event_id != found->id) continue;
        meeting.scheduled_event_id.reset();
        meeting.updated_at_ms = request.now_ms;
    }
    // Comes after the loop, which still reads the id through `found`.
    events.erase(found);
    // Meetings are written before the appointments. If the second write fails, the appointment is
    // still there without its meetings, and no meeting names a deleted appointment.
    TRY_VOID(write_collection_change(store(), "meetings", agenda.meetings, std::move(meetings)));
    TRY_VOID(commit_events(agenda, std::move(events)));
    return build_overview(agenda, sessions);
}

// Applies the links to a copy of the appointments and commits once, so one bad date or a full
// agenda refuses the whole request.
AgendaResult<LinksReceipt> AgendaState::receive_links(const ReceiveLinksRequest& request) {
    const auto sessions = TRY(open_session_meetings());
    std::vector<std::string> ids;  // drawn first, so a failing random source changes nothing
    for (std::size_t i = 0; i < request.links.size(); ++i) ids.push_back(TRY(new_id("evt")));
    const auto guard = TRY(lock_at_revision(request.revision));
    LoadedAgenda& agenda = **guard;
    std::vector<Event> events = agenda.events.records;
    LinksReceipt receipt;
    for (std::size_t i = 0; i < request.links.size(); ++i) {
        const MaintenanceLinkInput& link = request.links[i];
        const CivilDateTime due = TRY(due_date(link.next_due));
        // Searches the growing copy, so a key sent twice in one request is added once and then
        // updated: the receipt counts one added and one updated, and the second drawn id goes
        // unused.
        const auto linked = std::ranges::find(events, std::optional(link.link_key), &Event::origin_link_key);
        if (linked != events.end()) {
            apply_link(*linked, link, due, request.now_ms);
            ++receipt.updated;
            continue;
        }
        if (events.size() >= max_events) return std::unexpected(error(Code::TooManyEvents));
        // The reference holds only until the next emplace_back may move the vector, so it is not
        // kept beyond this round.
        Event& event = events.emplace_back(new_event(std::move(ids[i]), request.now_ms));
        apply_link(event, link, due, request.now_ms);
        event.zone = agenda.working_zone;
        event.reminders = {Reminder{link_reminder_minutes}};
        event.origin_link_key = link.link_key;
        ++receipt.added;
    }
    TRY_VOID(commit_events(agenda, std::move(events)));
    receipt.snapshot = build_overview(agenda, sessions);
    return receipt;
}

}  // namespace zelvo::apps::agenda
