// The calendar reader (lines, content lines, the block state machine, one event at a time)
// and the writer.
#include "apps/agenda/agenda_ics.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "apps/agenda/agenda_error.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::agenda {
namespace {

constexpr std::string_view alarm_marker = "X-ZELVO-SAW-VALARM";

// The fixed sentences of the warnings in the reference locale, shown through their catalogue
// texts (backend.text.agendaIcs.*).
constexpr std::string_view no_frequency_sentence =
    "A repetição deste compromisso não indica uma frequência que o Zelvo trate. Foi importado sem repetição.";
constexpr std::string_view weekdays_sentence =
    "A repetição deste compromisso combina dias da semana com uma frequência que o Zelvo não trata assim. Foi "
    "importado sem repetição.";
constexpr std::string_view exception_sentence =
    "Uma das datas excluídas deste compromisso não foi entendida e não foi aplicada.";
constexpr std::string_view participants_sentence =
    "Este compromisso trazia participantes ou organizador. O Zelvo não os importa e não envia convites nem respostas.";

// The properties the agenda does not import: each line of one gives its warning.
struct IgnoredProperty {
    std::string_view name;
    std::string_view sentence;
};
constexpr std::array<IgnoredProperty, 7> ignored_properties{{
    {"URL",
     "Este compromisso trazia um endereço. Foi ignorado; o Zelvo não abre endereços por importar um "
     "calendário."},
    {"RDATE", "Este compromisso trazia datas adicionais (RDATE) que o Zelvo ainda não trata. Não foram importadas."},
    {"ATTACH", "Este compromisso trazia um anexo. O Zelvo não o importa nem o vai buscar à rede."},
    {"ATTENDEE", participants_sentence},
    {"ORGANIZER", participants_sentence},
    {"RECURRENCE-ID",
     "Este bloco altera uma ocorrência de uma série. O Zelvo importa-o como um compromisso "
     "separado; confirma-o antes de guardar."},
    {alarm_marker,
     "Este compromisso trazia um alarme próprio. O Zelvo não o importa: define tu os avisos que queres, "
     "para não receberes avisos que não escolheste."},
}};

constexpr std::array<std::string_view, 7> weekday_codes{"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::string trimmed_text(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }
std::string trimmed_upper(std::string_view text) { return ascii_uppercase(trim_unicode_whitespace(text)); }

// A name from the file as a warning quotes it: its bytes as text, without control characters
// or direction marks, at most 64 characters (then "…").
constexpr std::size_t max_quoted_characters = 64;
std::string quoted_name(std::string_view name) {
    const std::string shown = remove_bidi_controls(remove_control_characters(utf8_lossy(name)));
    if (count_characters(shown) <= max_quoted_characters) return shown;
    return std::string(truncate_to_characters(shown, max_quoted_characters)) + "\u2026";
}

// Calls `take` with every piece of `text` between the separators, empty pieces included.
template <class Take>
void for_each_piece(std::string_view text, char separator, Take take) {
    for (;;) {
        const std::size_t at = text.find(separator);
        take(text.substr(0, at));
        if (at == std::string_view::npos) return;
        text.remove_prefix(at + 1);
    }
}

// ---- lines ----

// The text split at line feeds (one carriage return before each dropped) and unfolded.
std::vector<std::string> unfolded_lines(std::string_view text) {
    std::vector<std::string> lines;
    for_each_piece(text, '\n', [&](std::string_view piece) {
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (!lines.empty() && (piece.starts_with(' ') || piece.starts_with('\t'))) lines.back().append(piece.substr(1));
        else lines.emplace_back(piece);
    });
    return lines;
}

bool names_calendar(std::string_view line) { return trimmed_upper(line) == "BEGIN:VCALENDAR"; }

struct ContentLine {
    std::string name;  // upper case
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string value;  // as written

    [[nodiscard]] const std::string* parameter(std::string_view wanted) const {
        const auto found = std::ranges::find(parameters, wanted, &std::pair<std::string, std::string>::first);
        return found == parameters.end() ? nullptr : &found->second;
    }
};

// Split at the first colon outside double quotes; none for a line without one or without a name.
std::optional<ContentLine> content_line(std::string_view line) {
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) colon = i;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    ContentLine content{.name = {}, .parameters = {}, .value = std::string(line.substr(colon + 1))};
    bool first = true;
    for_each_piece(line.substr(0, colon), ';', [&](std::string_view piece) {
        if (std::exchange(first, false)) {
            content.name = trimmed_upper(piece);
            return;
        }
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) return;
        std::string_view value = trim_unicode_whitespace(piece.substr(equals + 1));
        while (value.starts_with('"')) value.remove_prefix(1);
        while (value.ends_with('"')) value.remove_suffix(1);
        content.parameters.emplace_back(trimmed_upper(piece.substr(0, equals)), std::string(value));
    });
    if (content.name.empty()) return std::nullopt;
    return content;
}

// ---- zones ----

// The zone ICU's table of Windows zone names ("Pacific Standard Time") gives, for the world
// region, when it is one of the six.
std::optional<ZoneId> zone_of_windows_name(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString zone;
    icu::TimeZone::getIDForWindowsID(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size()))), nullptr,
        zone, status);
    if (U_FAILURE(status) || zone.isEmpty()) return std::nullopt;
    std::string iana;
    return zone_from_name(zone.toUTF8String(iana));
}

// The zone a TZID names, when it is one of the six: by its name; for a name that begins with
// "/" (a calendar built on libical writes "/freeassociation.sourceforge.net/America/New_York",
// another "/citadel.org/20190914_1/Europe/Berlin"), by the components it ends in; else by its
// Windows name.
std::optional<ZoneId> zone_from_tzid(std::string_view tzid) {
    tzid = trim_unicode_whitespace(tzid);
    if (const auto zone = zone_from_name(tzid)) return zone;
    if (tzid.starts_with('/')) {
        for (std::size_t slash = tzid.find('/'); slash != std::string_view::npos; slash = tzid.find('/', slash + 1))
            if (const auto zone = zone_from_name(tzid.substr(slash + 1))) return zone;
        return std::nullopt;
    }
    return zone_of_windows_name(tzid);
}

// ---- values ----

std::optional<std::uint32_t> digits_value(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A whole unsigned 32-bit decimal, trimmed, a leading "+" allowed.
std::optional<std::uint32_t> rule_number(std::string_view text) {
    text = trim_unicode_whitespace(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return digits_value(text);
}

// The minutes of a DURATION value ("P1W", "P1DT2H30M", "PT45M", a leading "+" allowed), its
// seconds dropped; none for a value that is not one, or that goes back in time.
std::optional<std::int64_t> duration_minutes(std::string_view text) {
    std::string value = trimmed_upper(text);
    std::string_view rest = value;
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (!rest.starts_with('P')) return std::nullopt;
    rest.remove_prefix(1);
    constexpr std::string_view date_units = "WD";
    constexpr std::string_view time_units = "HMS";
    constexpr std::array<std::int64_t, 2> date_seconds{7 * seconds_per_day, seconds_per_day};
    constexpr std::array<std::int64_t, 3> time_seconds{3600, 60, 1};
    std::int64_t seconds = 0;
    bool in_time = false;
    bool any = false;
    std::size_t next_unit = 0;  // units come in their order, each once
    while (!rest.empty()) {
        if (rest.front() == 'T' && !in_time) {
            in_time = true;
            next_unit = 0;
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string_view::npos) return std::nullopt;
        const auto number = digits_value(rest.substr(0, digits));
        const std::string_view units = in_time ? time_units : date_units;
        const std::size_t unit = units.find(rest[digits], next_unit);
        if (!number || unit == std::string_view::npos) return std::nullopt;
        seconds += std::int64_t{*number} * (in_time ? time_seconds.at(unit) : date_seconds.at(unit));
        next_unit = unit + 1;
        any = true;
        rest.remove_prefix(digits + 1);
    }
    if (!any) return std::nullopt;
    return seconds / 60;
}

// `civil` read in `from`, given as the reading in `to` of the same instant.
CivilDateTime moved_between_zones(const CivilDateTime& civil, ZoneId from, ZoneId to) {
    if (from == to) return civil;
    return ZonedTime::from_utc_ms(ZonedTime::from_civil(civil, from).utc_ms, to).local;
}

// A value in the event's zone: a UTC value, or a date-time of another of the six zones, is
// moved into it; anything else is taken as written.
CivilDateTime in_event_zone(const CalendarDateTime& value, std::optional<ZoneId> value_zone, ZoneId event_zone) {
    if (value.utc) return moved_between_zones(value.civil, ZoneId::Utc, event_zone);
    if (value_zone && !value.date_only) return moved_between_zones(value.civil, *value_zone, event_zone);
    return value.civil;
}

CivilDateTime at_time(CivilDateTime civil, std::uint32_t hour, std::uint32_t minute) {
    civil.hour = hour;
    civil.minute = minute;
    return civil;
}

std::string cut(std::string_view text, std::size_t characters) {
    return std::string(truncate_to_characters(text, characters));
}

std::string translated(std::string key, Message::Values values) {
    return render(Message::key(std::move(key), std::move(values)));
}

std::optional<Frequency> frequency_named(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, Frequency>, 4> names{{{"DAILY", Frequency::Daily},
                                                                           {"WEEKLY", Frequency::Weekly},
                                                                           {"MONTHLY", Frequency::Monthly},
                                                                           {"YEARLY", Frequency::Yearly}}};
    const auto found = std::ranges::find(names, name, &std::pair<std::string_view, Frequency>::first);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

std::string_view frequency_name(Frequency frequency) {
    constexpr std::array<std::string_view, 4> names{"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    return names.at(static_cast<std::size_t>(frequency));
}

// ---- repetition ----

struct RuleReading {
    std::optional<Recurrence> recurrence;
    std::optional<std::string> warning;  // the sentence of the RRULE warning
};

// What an RRULE value says, read part by part.
struct RuleParts {
    std::optional<Frequency> frequency;
    std::uint32_t interval = 1;
    std::optional<std::uint32_t> count;
    std::optional<CivilDateTime> until;
    std::vector<Weekday> days;
    std::vector<std::string> unsupported;

    void take(std::string_view part, ZoneId zone) {
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos) return;
        const std::string key = trimmed_upper(part.substr(0, equals));
        const std::string_view value = part.substr(equals + 1);
        if (key == "FREQ") {
            frequency = frequency_named(trimmed_upper(value));
        } else if (key == "INTERVAL") {
            interval = rule_number(value).value_or(1);
        } else if (key == "COUNT") {
            count = rule_number(value);
        } else if (key == "UNTIL") {
            const auto parsed = parse_calendar_date_time(value);
            until = parsed ? std::optional(in_event_zone(*parsed, std::nullopt, zone)) : std::nullopt;
        } else if (key == "BYDAY") {
            for_each_piece(value, ',', [&](std::string_view item) { take_day(trim_unicode_whitespace(item)); });
        } else if (key != "WKST") {
            unsupported.push_back(key);
        }
    }

    void take_day(std::string_view item) {
        const auto day = item.size() < 3 ? parse_weekday_code(item) : std::nullopt;
        if (day) days.push_back(*day);
        else unsupported.push_back("BYDAY=" + std::string(item));
    }
};

std::uint32_t clamped(std::uint32_t value) { return std::clamp<std::uint32_t>(value, 1, 1000); }

RuleReading read_rule(std::string_view value, ZoneId zone) {
    RuleParts parts;
    for_each_piece(value, ';', [&](std::string_view part) { parts.take(part, zone); });
    if (!parts.frequency)
        return {.recurrence = std::nullopt, .warning = i18n::translate_source_text(no_frequency_sentence)};
    if (!parts.unsupported.empty()) {
        std::string list;
        for (const std::string& item : parts.unsupported) list += (list.empty() ? "" : ", ") + item;
        return {.recurrence = std::nullopt,
                .warning = translated("backend.agenda.ics.recurrenceForThisEvent", {{"unsupported", list}})};
    }
    if (!parts.days.empty() && parts.frequency != Frequency::Weekly)
        return {.recurrence = std::nullopt, .warning = i18n::translate_source_text(weekdays_sentence)};
    std::ranges::sort(parts.days);
    parts.days.erase(std::ranges::unique(parts.days).begin(), parts.days.end());
    Recurrence recurrence{.frequency = *parts.frequency,
                          .interval = clamped(parts.interval),
                          .end = {std::monostate{}},
                          .by_weekday = std::move(parts.days)};
    if (parts.count) recurrence.end.rule = clamped(*parts.count);
    else if (parts.until) recurrence.end.rule = *parts.until;
    return {.recurrence = std::move(recurrence), .warning = std::nullopt};
}

// ---- events ----

const ContentLine* first_named(const std::vector<ContentLine>& lines, std::string_view name) {
    const auto found = std::ranges::find(lines, name, &ContentLine::name);
    return found == lines.end() ? nullptr : &*found;
}

// What a text of the file keeps of its line breaks: the notes keep them; a title or a place is
// one line, its lines joined by ", " (the empty ones dropped).
enum class LineBreaks : std::uint8_t { Kept, Joined };

std::string joined_lines(std::string_view text) {
    std::string joined;
    for_each_piece(text, '\n', [&](std::string_view piece) {
        piece = trim_unicode_whitespace(piece);
        if (piece.empty()) return;
        if (!joined.empty()) joined += ", ";
        joined += piece;
    });
    return joined;
}

std::optional<std::string> text_value(const ContentLine* line, std::size_t characters, LineBreaks breaks) {
    if (line == nullptr) return std::nullopt;
    std::string text = unescape_text_value(line->value);
    // A title or a place is shown as a name, and must read in the order its characters stand.
    if (breaks == LineBreaks::Joined) text = remove_bidi_controls(joined_lines(text));
    return cut(remove_control_characters(text, breaks == LineBreaks::Kept ? U"\t\n" : U"\t"), characters);
}

// The zone a value's TZID names, when it is one of the six.
std::optional<ZoneId> zone_parameter(const ContentLine& line) {
    const std::string* tzid = line.parameter("TZID");
    return tzid != nullptr ? zone_from_tzid(*tzid) : std::nullopt;
}

// The end of an event that gives its length: a timed one that many minutes after its start;
// an all-day one at 23:59 of its last day, a whole day at least.
CivilDateTime end_after(const CivilDateTime& start, bool all_day, std::int64_t minutes) {
    if (!all_day) return add_minutes(start, minutes);
    constexpr std::int64_t minutes_per_day = 24 * 60;
    const std::int64_t days = std::max<std::int64_t>(1, (minutes + minutes_per_day - 1) / minutes_per_day);
    return add_minutes(start, days * minutes_per_day - 1);
}

// An id for an event the file gives none: a digest of its lines but its stamp, which a
// program writes anew at each export, so that the same event read again is the same
// appointment.
std::string derived_uid(const std::vector<ContentLine>& lines) {
    std::string content;
    for (const ContentLine& line : lines) {
        if (line.name == "DTSTAMP" || line.name == "UID") continue;
        content += line.name;
        for (const auto& [name, value] : line.parameters) content += ";" + name + "=" + value;
        content += ":" + line.value + "\n";
    }
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    return "zelvo-" + hex_lower(std::span(digest).first(16)) + "@import";
}

// The end of an event as read, in the event's zone; none when an all-day end falls outside
// the calendar.
std::optional<CivilDateTime> end_of(const ContentLine* line, const CalendarDateTime& start_value,
                                    const CivilDateTime& start, ZoneId zone) {
    const auto end = line != nullptr ? parse_calendar_date_time(line->value) : std::nullopt;
    if (!end) return start_value.date_only ? at_time(start, 23, 59) : add_minutes(start, 60);
    if (end->utc || !start_value.date_only || !end->date_only) return in_event_zone(*end, zone_parameter(*line), zone);
    const CivilDateTime day_before = add_minutes(end->civil, -1);
    if (day_before.year < 1 || day_before.year > 9999) return std::nullopt;
    return day_before;
}

// Reads the events of one file into its preview.
class PreviewBuilder {
public:
    PreviewBuilder(const std::set<std::string, std::less<>>& existing_uids, ZoneId default_zone)
        : existing_uids_(existing_uids), default_zone_(default_zone) {}

    void take(const std::vector<std::string>& lines) {
        for (const std::string& raw : lines) {
            if (raw.empty()) continue;
            if (auto line = content_line(raw)) take(std::move(*line));
        }
    }

    CalendarImportPreview preview() && {
        warn_of_zone_definition();
        return std::move(preview_);
    }

private:
    // A zone definition outside the events, with the warnings of its blocks held back until
    // its end tells whether it defines one of the six zones, whose rules the agenda has.
    struct ZoneDefinition {
        std::vector<ImportWarning> warnings;
        std::optional<ZoneId> zone;
    };

    void take(ContentLine line) {
        const bool begins = line.name == "BEGIN";
        if (begins || line.name == "END") {
            const std::string block = trimmed_upper(line.value);
            if (begins ? begin_block(block) : end_block(block)) return;
        }
        if (nested_) return;
        if (open_) open_->push_back(std::move(line));
        else if (zone_definition_ && line.name == "TZID") zone_definition_->zone = zone_from_tzid(line.value);
    }

    // Whether the line was a block line; an END of no open block is not.
    bool begin_block(const std::string& block) {
        if (block == "VEVENT") {
            warn_of_zone_definition();
            open_.emplace();
        } else if (open_) {
            nested_ = block;
            if (block == "VALARM") open_->push_back({.name = std::string(alarm_marker), .parameters = {}, .value = {}});
        } else if (block != "VCALENDAR") {
            if (block == "VTIMEZONE") {
                warn_of_zone_definition();
                zone_definition_.emplace();
            }
            const std::string quoted = quoted_name(block);
            ImportWarning warning{
                .uid = std::nullopt,
                .property = quoted,
                .sentence = translated("backend.agenda.ics.thisCalendarContainsBlock", {{"other", quoted}})};
            (zone_definition_ ? zone_definition_->warnings : preview_.file_warnings).push_back(std::move(warning));
        }
        return true;
    }

    bool end_block(const std::string& block) {
        if (block == "VEVENT") {
            if (open_) complete(*std::exchange(open_, std::nullopt));
            return true;
        }
        if (nested_) {
            nested_.reset();
            return true;
        }
        if (block != "VTIMEZONE" || !zone_definition_) return false;
        if (!zone_definition_->zone) warn_of_zone_definition();
        zone_definition_.reset();
        return true;
    }

    // The held-back warnings of a zone definition that did not end as one of the six.
    void warn_of_zone_definition() {
        if (!zone_definition_) return;
        std::ranges::move(zone_definition_->warnings, std::back_inserter(preview_.file_warnings));
        zone_definition_.reset();
    }

    void complete(const std::vector<ContentLine>& lines) {
        if (preview_.candidates.size() >= max_import_candidates) {
            preview_.truncated = true;
            ++preview_.left_out_events;
            return;
        }
        if (auto candidate = candidate_of(lines)) preview_.candidates.push_back(std::move(*candidate));
        else ++preview_.unreadable_events;
    }

    // The event's UID; for one without, the id derived from its lines, told apart from an
    // identical event earlier in the file by its place among them.
    std::string uid_of(const std::vector<ContentLine>& lines) {
        const ContentLine* uid_line = first_named(lines, "UID");
        std::string uid = uid_line != nullptr ? trimmed_text(unescape_text_value(uid_line->value)) : std::string();
        if (!uid.empty()) return uid;
        const std::string derived = derived_uid(lines);
        uid = derived;
        for (std::size_t repeat = 2; !derived_uids_.insert(uid).second; ++repeat)
            uid = fmt::format("{}-{}", derived, repeat);
        return uid;
    }

    std::optional<ImportCandidate> candidate_of(const std::vector<ContentLine>& lines) {
        const ContentLine* start_line = first_named(lines, "DTSTART");
        if (start_line == nullptr) return std::nullopt;
        std::string uid = uid_of(lines);
        const auto start_value = parse_calendar_date_time(start_line->value);
        if (contains_control_character(uid)) {
            preview_.file_warnings.push_back(
                {.uid = std::nullopt,
                 .property = "UID",
                 .sentence = translated("backend.agenda.ics.eventUidHoldsControlCharacters", {})});
            return std::nullopt;
        }
        if (!start_value) return std::nullopt;

        ImportCandidate candidate;
        std::optional<ImportWarning> zone_warning;
        candidate.zone = zone_of(*start_line, *start_value, zone_warning);
        candidate.all_day = start_value->date_only;
        candidate.start = start_value->utc ? moved_between_zones(start_value->civil, ZoneId::Utc, candidate.zone)
                                           : start_value->civil;
        const ContentLine* end_line = first_named(lines, "DTEND");
        const ContentLine* duration_line = end_line == nullptr ? first_named(lines, "DURATION") : nullptr;
        const auto duration = duration_line != nullptr ? duration_minutes(duration_line->value) : std::nullopt;
        // A length that takes the end beyond the calendar is not understood either.
        std::optional<CivilDateTime> end;
        if (duration) end = end_after(candidate.start, candidate.all_day, *duration);
        const bool duration_unread = duration_line != nullptr && (!end || end->year > 9999);
        if (!duration || duration_unread) end = end_of(end_line, *start_value, candidate.start, candidate.zone);
        if (!end) return std::nullopt;
        candidate.end = *end;
        candidate.title = text_value(first_named(lines, "SUMMARY"), max_title_characters, LineBreaks::Joined)
                              .value_or(render(Message::key("backend.agenda.ics.untitledEvent")));
        candidate.location = text_value(first_named(lines, "LOCATION"), max_location_characters, LineBreaks::Joined);
        candidate.notes = text_value(first_named(lines, "DESCRIPTION"), max_notes_characters, LineBreaks::Kept);
        candidate.action = existing_uids_.contains(uid) ? ImportAction::Update : ImportAction::Add;
        candidate.uid = std::move(uid);

        if (zone_warning) {
            zone_warning->uid = candidate.uid;
            candidate.warnings.push_back(std::move(*zone_warning));
        }
        if (duration_unread)
            add_warning(candidate, "DURATION", translated("backend.agenda.ics.durationIsNotUnderstood", {}));
        if (const ContentLine* rule = first_named(lines, "RRULE")) {
            RuleReading reading = read_rule(rule->value, candidate.zone);
            candidate.recurrence = std::move(reading.recurrence);
            if (reading.warning) add_warning(candidate, "RRULE", std::move(*reading.warning));
        }
        for (const ContentLine& line : lines)
            if (line.name == "EXDATE") take_exceptions(candidate, line);
        for (const ContentLine& line : lines) {
            const auto ignored = std::ranges::find(ignored_properties, line.name, &IgnoredProperty::name);
            if (ignored != ignored_properties.end())
                add_warning(candidate, line.name, i18n::translate_source_text(ignored->sentence));
        }
        return candidate;
    }

    // The zone of the first TZID of DTSTART when it is one of the six, else the default zone
    // (with a warning when the value names an unknown zone or is a floating time).
    ZoneId zone_of(const ContentLine& start_line, const CalendarDateTime& start,
                   std::optional<ImportWarning>& warning) const {
        const std::string default_name(zone_name(default_zone_));
        if (const std::string* tzid = start_line.parameter("TZID")) {
            if (const auto zone = zone_from_tzid(*tzid)) return *zone;
            warning =
                ImportWarning{.uid = std::nullopt,
                              .property = "DTSTART;TZID",
                              .sentence = translated("backend.agenda.ics.timezoneIsNotOne",
                                                     {{"tzid", quoted_name(*tzid)}, {"defaultZone", default_name}})};
        } else if (!start.utc && !start.date_only) {
            warning = ImportWarning{
                .uid = std::nullopt,
                .property = "DTSTART",
                .sentence = translated("backend.agenda.ics.thisEventDoesNot", {{"defaultZone", default_name}})};
        }
        return default_zone_;
    }

    static void take_exceptions(ImportCandidate& candidate, const ContentLine& line) {
        const auto value_zone = zone_parameter(line);
        for_each_piece(line.value, ',', [&](std::string_view piece) {
            if (const auto value = parse_calendar_date_time(piece))
                candidate.exceptions.push_back(in_event_zone(*value, value_zone, candidate.zone));
            else add_warning(candidate, "EXDATE", i18n::translate_source_text(exception_sentence));
        });
    }

    static void add_warning(ImportCandidate& candidate, std::string property, std::string sentence) {
        candidate.warnings.push_back(
            {.uid = candidate.uid, .property = std::move(property), .sentence = std::move(sentence)});
    }

    const std::set<std::string, std::less<>>& existing_uids_;
    ZoneId default_zone_;
    CalendarImportPreview preview_;
    std::optional<std::vector<ContentLine>> open_;
    std::optional<std::string> nested_;
    std::optional<ZoneDefinition> zone_definition_;
    std::set<std::string, std::less<>> derived_uids_;
};

// ---- writing ----

std::string date_text(const CivilDateTime& civil) {
    return fmt::format("{:04}{:02}{:02}", civil.year, civil.month, civil.day);
}

std::string date_time_text(const CivilDateTime& civil) {
    return fmt::format("{}T{:02}{:02}00", date_text(civil), civil.hour, civil.minute);
}

// "YYYYMMDDTHHMMSSZ" of the whole second at or before `now_ms`.
std::string stamp_text(std::int64_t now_ms) {
    const std::int64_t seconds = now_ms / 1000 - (now_ms % 1000 < 0 ? 1 : 0);
    const CivilDateTime civil = civil_of_naive(seconds);
    return fmt::format("{}T{:02}{:02}{:02}Z", date_text(civil), civil.hour, civil.minute,
                       seconds - naive_seconds(civil));
}

std::string rule_text(const Event& event, const Recurrence& recurrence) {
    std::string text = "FREQ=" + std::string(frequency_name(recurrence.frequency));
    if (recurrence.interval != 1) text += fmt::format(";INTERVAL={}", recurrence.interval);
    if (const auto* until = std::get_if<CivilDateTime>(&recurrence.end.rule)) {
        // Beside a zoned start the end of a series is a UTC time; beside a date, a date.
        text += event.all_day ? ";UNTIL=" + date_text(*until)
                              : ";UNTIL=" + date_time_text(moved_between_zones(*until, event.zone, ZoneId::Utc)) + "Z";
    } else if (const auto* count = std::get_if<std::uint32_t>(&recurrence.end.rule)) {
        text += fmt::format(";COUNT={}", *count);
    }
    if (!recurrence.by_weekday.empty()) {
        text += ";BYDAY=";
        for (std::size_t i = 0; i < recurrence.by_weekday.size(); ++i)
            text += (i == 0 ? "" : ",") + std::string(weekday_code(recurrence.by_weekday[i]));
    }
    return text;
}

class CalendarLines {
public:
    void line(std::string_view content) {
        text_ += fold_content_line(content);
        text_ += "\r\n";
    }
    std::string text() && { return std::move(text_); }

private:
    std::string text_;
};

// "+0100", "-0500": an offset as a zone definition gives it.
std::string offset_text(std::int32_t minutes) {
    const std::int32_t size = minutes < 0 ? -minutes : minutes;
    return fmt::format("{}{:02}{:02}", minutes < 0 ? '-' : '+', size / 60, size % 60);
}

// One part of a zone's definition: the offset from `before` to `after` since 1970, on the
// day and hour of `change` each year, or for good without one.
void write_zone_part(CalendarLines& out, std::string_view part, std::int32_t before, std::int32_t after,
                     std::optional<ClockChange> change) {
    out.line(fmt::format("BEGIN:{}", part));
    if (change) {
        const std::int64_t onset =
            change_day(*change, 1970) * seconds_per_day + std::int64_t{change->local_hour} * 3600;
        out.line("DTSTART:" + date_time_text(civil_of_naive(onset)));
        out.line(fmt::format("RRULE:FREQ=YEARLY;BYMONTH={};BYDAY={}SU", change->month, change->week));
    } else {
        out.line("DTSTART:19700101T000000");
    }
    out.line("TZOFFSETFROM:" + offset_text(before));
    out.line("TZOFFSETTO:" + offset_text(after));
    out.line(fmt::format("END:{}", part));
}

// The zone's definition by the rules the agenda places its times with, so that another
// program reads the same instants.
void write_zone(CalendarLines& out, ZoneId zone) {
    const std::int32_t standard = standard_offset_minutes(zone);
    out.line("BEGIN:VTIMEZONE");
    out.line(fmt::format("TZID:{}", zone_name(zone)));
    if (const auto rule = daylight_rule(zone)) {
        const std::int32_t summer = *summer_offset_minutes(zone);
        write_zone_part(out, "STANDARD", summer, standard, rule->to_standard);
        write_zone_part(out, "DAYLIGHT", standard, summer, rule->to_summer);
    } else {
        write_zone_part(out, "STANDARD", standard, standard, std::nullopt);
    }
    out.line("END:VTIMEZONE");
}

// The zones the timed appointments name, in the order of ZoneId.
std::set<ZoneId> zones_named(std::span<const Event> events) {
    std::set<ZoneId> zones;
    for (const Event& event : events)
        if (!event.all_day) zones.insert(event.zone);
    return zones;
}

void write_event(CalendarLines& out, const Event& event, std::string_view stamp) {
    const std::string_view zone = zone_name(event.zone);
    out.line("BEGIN:VEVENT");
    out.line("UID:" + escape_text_value(event.uid));
    out.line(fmt::format("DTSTAMP:{}", stamp));
    if (event.all_day) {
        out.line("DTSTART;VALUE=DATE:" + date_text(event.start));
        out.line("DTEND;VALUE=DATE:" + date_text(add_minutes(at_time(event.end, 0, 0), 24 * 60)));
    } else {
        out.line(fmt::format("DTSTART;TZID={}:{}", zone, date_time_text(event.start)));
        out.line(fmt::format("DTEND;TZID={}:{}", zone, date_time_text(event.end)));
    }
    out.line("SUMMARY:" + escape_text_value(event.title));
    if (event.location) out.line("LOCATION:" + escape_text_value(*event.location));
    if (event.notes) out.line("DESCRIPTION:" + escape_text_value(*event.notes));
    if (event.recurrence) out.line("RRULE:" + rule_text(event, *event.recurrence));
    for (const CivilDateTime& exception : event.exceptions)
        out.line(event.all_day ? "EXDATE;VALUE=DATE:" + date_text(exception)
                               : fmt::format("EXDATE;TZID={}:{}", zone, date_time_text(exception)));
    out.line("END:VEVENT");
}

}  // namespace

Message calendar_read_failure_message(CalendarReadFailure failure) {
    switch (failure) {
        case CalendarReadFailure::TooLarge:
            return Message::key("backend.agenda.ics.zelvoReadsCalendarFiles", {{"mAXICSBYTES", "8"}});
        case CalendarReadFailure::NotUtf8: return Message::key("backend.agenda.ics.thisFileIsNotUtf8");
        case CalendarReadFailure::NotACalendar: return Message::key("backend.agenda.ics.thisFileIsNot");
        case CalendarReadFailure::NoEvents: break;
    }
    return Message::key("backend.agenda.ics.thisCalendarHasNo");
}

std::optional<CalendarDateTime> parse_calendar_date_time(std::string_view value) {
    value = trim_unicode_whitespace(value);
    CalendarDateTime parsed;
    if (value.ends_with('Z')) {
        parsed.utc = true;
        value.remove_suffix(1);
    }
    std::string digits;
    for (const char c : value)
        if (c != 'T') digits += c;
    if (digits.size() != 8 && digits.size() != 14) return std::nullopt;
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t length) { return *digits_value(digits.substr(at, length)); };
    parsed.date_only = digits.size() == 8;
    parsed.civil = {static_cast<std::int32_t>(field(0, 4)), field(4, 2), field(6, 2), 0, 0};
    if (!parsed.date_only) {
        parsed.civil.hour = field(8, 2);
        parsed.civil.minute = field(10, 2);
    }
    const CivilDateTime& c = parsed.civil;
    if (c.year < 1 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > days_in_month(c.year, c.month) || c.hour > 23 || c.minute > 59)
        return std::nullopt;
    return parsed;
}

std::string unescape_text_value(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const char next = value[++i];
        if (next == 'n' || next == 'N') text += '\n';
        else if (next == ',' || next == ';' || next == '\\') text += next;
        else (text += '\\') += next;
    }
    return text;
}

std::string escape_text_value(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') escaped += "\\n";
        else if (c == ',' || c == ';' || c == '\\') (escaped += '\\') += c;
        else escaped += c;
    }
    return escaped;
}

std::string fold_content_line(std::string_view line) {
    if (line.size() <= max_line_octets) return std::string(line);
    std::string folded;
    folded.reserve(line.size() + line.size() / 24);
    std::size_t room = max_line_octets;  // octets the current segment can still take
    for (std::size_t at = 0; at < line.size();) {
        std::size_t length = 1;  // the lead byte and its continuation bytes
        while (at + length < line.size() && length < 4 &&
               (static_cast<unsigned char>(line[at + length]) & 0xC0) == 0x80)
            ++length;
        if (length > room) {
            folded += "\r\n ";
            room = max_line_octets - 2;  // a later segment: 74 octets, its leading space included
        }
        folded.append(line.substr(at, length));
        room -= length;
        at += length;
    }
    return folded;
}

std::optional<Weekday> parse_weekday_code(std::string_view code) {
    const auto found = std::ranges::find(weekday_codes, code);
    if (found == weekday_codes.end()) return std::nullopt;
    return static_cast<Weekday>(found - weekday_codes.begin());
}

std::string_view weekday_code(Weekday day) { return weekday_codes.at(static_cast<std::size_t>(day)); }

std::expected<CalendarImportPreview, CalendarReadFailure> read_calendar(
    std::string_view text, const std::set<std::string, std::less<>>& existing_uids, ZoneId default_zone) {
    if (text.size() > max_calendar_bytes) return std::unexpected(CalendarReadFailure::TooLarge);
    if (!is_valid_utf8(text)) return std::unexpected(CalendarReadFailure::NotUtf8);
    // The calendar line may stand anywhere, even after the events.
    const std::vector<std::string> lines = unfolded_lines(text);
    if (std::ranges::none_of(lines, names_calendar)) return std::unexpected(CalendarReadFailure::NotACalendar);
    PreviewBuilder builder(existing_uids, default_zone);
    builder.take(lines);
    CalendarImportPreview preview = std::move(builder).preview();
    if (preview.candidates.empty() && preview.unreadable_events == 0)
        return std::unexpected(CalendarReadFailure::NoEvents);
    return preview;
}

std::string write_calendar(std::span<const Event> events, std::int64_t now_ms) {
    CalendarLines out;
    for (const std::string_view line :
         {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Zelvo//Zelvo Agenda//PT", "CALSCALE:GREGORIAN"})
        out.line(line);
    const std::span<const Event> written = events.first(std::min(events.size(), max_written_events));
    for (const ZoneId zone : zones_named(written)) write_zone(out, zone);
    const std::string stamp = stamp_text(now_ms);
    for (const Event& event : written) write_event(out, event, stamp);
    out.line("END:VCALENDAR");
    return std::move(out).text();
}

}  // namespace zelvo::apps::agenda
