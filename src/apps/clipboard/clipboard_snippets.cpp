/*
 * Keeps text snippets and their folders in two stored collections, and finds and fills the
 * {{name}} placeholders in a snippet's body. The ClipboardState operations read the collections
 * they need from the store on each call, work on that copy and write changes back, so no snippet
 * is cached here between calls. parse_placeholders serves both ends: validate_snippet counts its
 * result before a save, and fill_placeholders takes from it the names to resolve. Three names are
 * filled from the clock; the others need a value from the caller, and as long as one is lacking
 * the fill answers with the missing names instead of a text.
 */
#include "apps/clipboard/clipboard_snippets.hpp"

#include <algorithm>
#include <cstdio>
#include <ranges>
#include <set>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/clipboard/clipboard_state.hpp"
#include "apps/shared/record_json_definitions.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/civil_time.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps {
// Explicit instantiations: the JSON conversions of the two record types are generated in this
// translation unit, from the template definitions included above.
template std::expected<clipboard::Snippet, std::string> read_record_value<clipboard::Snippet>(const json::Value&);
template json::Value to_record_value<clipboard::Snippet>(const clipboard::Snippet&);
template std::expected<clipboard::SnippetFolder, std::string> read_record_value<clipboard::SnippetFolder>(
    const json::Value&);
template json::Value to_record_value<clipboard::SnippetFolder>(const clipboard::SnippetFolder&);
}  // namespace zelvo::apps

namespace zelvo::apps::clipboard {
namespace {

// The names the store knows the collections by. Changing one would read a different collection and
// leave the records saved so far behind.
constexpr std::string_view snippets_collection = "snippets";
constexpr std::string_view folders_collection = "folders";

// parse_placeholders counts on both marks being two bytes long, with its literal 2 and 4.
constexpr std::string_view opening = "{{";
constexpr std::string_view closing = "}}";

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// An exact, case-sensitive match: "data" is today's date, while "Data" is an ordinary field the
// caller must fill. The three names must stay the same as those in local_values.
PlaceholderKind kind_of(std::string_view name) {
    if (name == "data") return PlaceholderKind::Date;
    if (name == "hora") return PlaceholderKind::Time;
    if (name == "data_hora") return PlaceholderKind::DateTime;
    return PlaceholderKind::Field;
}

// ---- stored collections ----

template <class Record>
ClipboardResult<StoredRecords<Record>> read_stored(const RecordStore& store, std::string_view collection) {
    // Carries a store failure on as its message, so that the callers deal with one error type.
    return TRY_MAP(read_records<Record>(store, collection), std::mem_fn(&StoreError::message));
}

// Stores `record` in place of the record of its id, or after the others, as one change of the
// collection (the other records are not written again).
template <class Record>
ClipboardResult<void> write_one_stored(const RecordStore& store, std::string_view collection,
                                       StoredRecords<Record>& read, Record record) {
    TRY_VOID_MAP(write_one(store, collection, read, std::move(record), &Record::id), std::mem_fn(&StoreError::message));
    return {};
}

// The id of a new record; refused once the largest id stored is the 64-bit maximum.
template <class Record>
ClipboardResult<std::uint64_t> next_id(const StoredRecords<Record>& read) {
    const std::optional<std::uint64_t> id = read.next_id();
    if (!id) return std::unexpected(Message::key("backend.clipboard.main.itWasNotPossible"));
    return *id;
}

// `name` has to be the one the message text uses for its value, which is why save_folder passes a
// different one from the others.
Message limit(std::string key, std::string_view name, std::size_t value) {
    return Message::key(std::move(key), {{std::string(name), std::to_string(value)}});
}

// The limits in this order: title, its length, body, its bytes, its fields, the count, the folder.
ClipboardResult<void> validate_snippet(const Snippet& snippet, std::size_t others,
                                       const std::vector<SnippetFolder>& folders) {
    // Blank means nothing but white space. The title is tested trimmed but stored as given.
    if (is_blank(snippet.title)) return std::unexpected(Message::key("backend.clipboard.snippets.giveSnippetTitle"));
    if (count_characters(snippet.title) > max_title_characters)
        return std::unexpected(limit("backend.clipboard.snippets.titleHasMaximumOf", "maximum", max_title_characters));
    if (is_blank(snippet.body)) return std::unexpected(Message::key("backend.clipboard.snippets.emptySnippetIsOf"));
    // The body is limited in bytes, the title above in characters.
    if (snippet.body.size() > max_body_bytes)
        return std::unexpected(limit("backend.clipboard.snippets.snippetHasMaximumOf", "maximum", max_body_bytes));
    // Counts distinct names, since parse_placeholders lists each once: {{a}} {{a}} {{b}} counts as
    // 2.
    if (parse_placeholders(snippet.body).size() > max_placeholders)
        return std::unexpected(limit("backend.clipboard.snippets.snippetHasMaximumOf2", "maximum", max_placeholders));
    // `others` leaves out the record being replaced, so a full collection can still be edited:
    // there `others` is max_snippets - 1 for a change and max_snippets for a new snippet.
    if (others >= max_snippets)
        return std::unexpected(limit("backend.clipboard.snippets.zelvoSavesMaximumOf", "maximum", max_snippets));
    // A snippet without a folder passes; a folder that is named must still exist.
    if (snippet.folder_id && std::ranges::find(folders, *snippet.folder_id, &SnippetFolder::id) == folders.end())
        return std::unexpected(Message::key("backend.clipboard.snippets.thisSnippetsFolderNo"));
    return {};
}

// ---- filling ----

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    // Judged by the first byte alone, without checking those that follow: 0xE2 gives 3, and a
    // continuation byte such as 0x80 falls through to 1.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Past the white space that starts at `at`.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        // Clipped to what is left, so a sequence cut off at the end of the text does not carry
        // `at` past it.
        const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
        // A white-space character trims away to nothing and the loop moves on; any other keeps its
        // full length and ends it. Going character by character is what lets white space of
        // several bytes be recognised.
        if (trim_unicode_whitespace(text.substr(at, length)).size() == length) break;
        at += length;
    }
    return at;
}

// Where the placeholder {{ name }} that starts at `at` ends, if one does.
std::optional<std::size_t> placeholder_end(std::string_view text, std::size_t at, std::string_view name) {
    // No position handed to substr here exceeds the text's size, beyond which it would throw:
    // skip_blanks stops at the end, and each starts_with has proved that the bytes stepped over
    // exist.
    if (!text.substr(at).starts_with(opening)) return std::nullopt;
    std::size_t next = skip_blanks(text, at + opening.size());
    if (!text.substr(next).starts_with(name)) return std::nullopt;
    next = skip_blanks(text, next + name.size());
    // Also turns away longer names that merely begin with `name`: looking for "city" in {{city2}},
    // the text goes on with "2}}" here and not with the closing mark.
    if (!text.substr(next).starts_with(closing)) return std::nullopt;
    return next + closing.size();
}

// One pass from left to right. An inserted value goes to `out` and is not scanned again, so a
// value that contains its own placeholder does not make the loop endless.
std::string replaced(std::string_view text, std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t found = text.find(opening, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        if (const auto end = placeholder_end(text, found, name)) {
            out.append(value);
            at = *end;
        } else {
            // Steps over one brace, not two, because a placeholder may begin at the second. For
            // the name x, "{{{x}}" fails at position 0 and matches at 1, leaving the first brace
            // in front of the value.
            out.push_back(text[found]);
            at = found + 1;
        }
    }
    // The rest after the last placeholder or opening mark, empty when a placeholder ended the
    // text.
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

struct LocalStamp {
    std::string date;
    std::string time;
};
// Applies no time-zone shift, so `now_ms` must already be local time counted as Unix milliseconds.
// 51,330,000 ms into a day gives "14:15"; seconds are dropped, not rounded.
LocalStamp local_stamp(std::int64_t now_ms) {
    constexpr std::int64_t day_ms = 86'400'000;
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again: -1 becomes 86,399,999, which is 23:59 of the day before 1970.
    const std::int64_t into_day = (now_ms % day_ms + day_ms) % day_ms;
    char time_text[8];
    (void)std::snprintf(time_text, sizeof time_text, "%02d:%02d", static_cast<int>(into_day / 3'600'000),
                        static_cast<int>(into_day % 3'600'000 / 60'000));
    return {date_text(civil_from_days(day_of_unix_ms(now_ms))), time_text};
}

}  // namespace

// Answers the names in the order they first appear, each once. This is the order in which
// fill_placeholders reports missing fields.
std::vector<Placeholder> parse_placeholders(std::string_view body) {
    std::vector<Placeholder> found;
    // Views into `body`, which does not change during the call. Views of the strings in `found`
    // could dangle when the vector grows.
    std::set<std::string_view> seen;
    std::size_t at = 0;
    // Four bytes is the shortest form with both marks, "{{}}"; with fewer left, none can begin.
    while (at + 4 <= body.size()) {
        if (!body.substr(at).starts_with(opening)) {
            ++at;
            continue;
        }
        // The nearest closing mark ends the name, whatever stands between, so a name may hold
        // inner blanks: {{ first name }} is the field "first name".
        const std::size_t end = body.find(closing, at + opening.size());
        if (end == std::string_view::npos) {
            ++at;
            continue;
        }
        const std::string_view name = trim_unicode_whitespace(body.substr(at + 2, end - at - 2));
        // An empty name such as {{ }} is passed over and stays in the text as it is. insert
        // reports false for a name already seen, which keeps the list free of repeats.
        if (!name.empty() && seen.insert(name).second)
            found.push_back(Placeholder{.name = std::string(name), .kind = kind_of(name)});
        at = end + closing.size();
    }
    return found;
}

// A further name here also needs its line in kind_of and, for a new kind, a case in the switch of
// fill_placeholders.
std::vector<LocalValue> local_values() {
    return {{"data", "Data de hoje"}, {"hora", "Hora actual"}, {"data_hora", "Data e hora"}};
}

// Reads neither the clock nor the store: the same snippet, values and time give the same outcome.
FillOutcome fill_placeholders(const Snippet& snippet, const std::map<std::string, std::string>& values,
                              std::int64_t now_ms) {
    const LocalStamp now = local_stamp(now_ms);
    // Holds views only: of the names in `placeholders`, and of `now`, `date_time` and the caller's
    // `values`. All of these must stay unchanged until the last replacement is done.
    std::map<std::string_view, std::string_view> filled;  // in byte order of the names
    std::vector<std::string> missing;
    const std::vector<Placeholder> placeholders = parse_placeholders(snippet.body);
    const std::string date_time = now.date + " " + now.time;
    for (const Placeholder& placeholder : placeholders) {
        switch (placeholder.kind) {
            // `continue` goes to the next placeholder, past the lookup below, so a value the
            // caller gives under one of the three clock names is not used.
            case PlaceholderKind::Date: filled[placeholder.name] = now.date; continue;
            case PlaceholderKind::Time: filled[placeholder.name] = now.time; continue;
            case PlaceholderKind::DateTime: filled[placeholder.name] = date_time; continue;
            case PlaceholderKind::Field: break;
        }
        const auto given = values.find(placeholder.name);
        // A value of white space alone counts as missing. The loop goes on after a missing one, so
        // that the caller learns of all of them at once.
        if (given == values.end() || is_blank(given->second)) missing.push_back(placeholder.name);
        else filled[placeholder.name] = given->second;
    }
    // All or nothing: one missing field and no partly filled text is returned.
    if (!missing.empty()) return FillMissing{std::move(missing)};
    std::string text = snippet.body;
    for (const auto& [name, value] : filled) text = replaced(text, name, value);
    return FillReady{std::move(text)};
}

// "outcome" tells the reader which other key to expect: {"outcome": "ready", "text": ...} or
// {"outcome": "missing", "fields": [...]}.
json::Value json_write(json::For<FillOutcome>, const FillOutcome& outcome) {
    json::Value object = json::Value::object();
    if (const auto* ready = std::get_if<FillReady>(&outcome)) {
        object["outcome"] = "ready";
        object["text"] = ready->text;
    } else {
        object["outcome"] = "missing";
        object["fields"] = std::get<FillMissing>(outcome).fields;
    }
    return object;
}

// ---- the state's operations ----

ClipboardResult<SnippetsView> ClipboardState::snippets() const {
    auto folders = TRY(read_stored<SnippetFolder>(store_, folders_collection));
    auto snippets = TRY(read_stored<Snippet>(store_, snippets_collection));
    return SnippetsView{
        .folders = std::move(folders.records), .snippets = std::move(snippets.records), .local_values = local_values()};
}

// Id 0 asks for a new folder; any other id renames the folder that has it and is refused when
// there is none.
ClipboardResult<SnippetFolder> ClipboardState::save_folder(const SaveFolderRequest& request) const {
    if (is_blank(request.name)) return std::unexpected(Message::key("backend.clipboard.main.nameFolder"));
    auto folders = TRY(read_stored<SnippetFolder>(store_, folders_collection));
    SnippetFolder folder{.id = request.id, .name = request.name};
    if (request.id != 0) {
        if (!folders.index_of(request.id))
            return std::unexpected(Message::key("backend.clipboard.main.thisFolderNoLonger"));
    } else {
        // Checked for new folders only, so a folder can still be renamed when the collection is
        // full.
        if (folders.records.size() >= max_folders)
            return std::unexpected(limit("backend.clipboard.main.zelvoSavesMaximumOf", "mAXFOLDERS", max_folders));
        folder.id = TRY(next_id(folders));
    }
    // Passed as a copy, because the folder with its final id is also the answer.
    TRY_VOID(write_one_stored(store_, folders_collection, folders, folder));
    return folder;
}

ClipboardResult<Snippet> ClipboardState::save_snippet(const SaveSnippetRequest& request) const {
    // Read once, so that a new snippet's created and updated times are equal.
    const std::int64_t now = clock_();
    auto snippets = TRY(read_stored<Snippet>(store_, snippets_collection));
    const auto folders = TRY(read_stored<SnippetFolder>(store_, folders_collection));
    Snippet snippet{.id = request.id,
                    .folder_id = request.folder_id,
                    .title = request.title,
                    .body = request.body,
                    .tags = request.tags,
                    .created_ms = now,
                    .updated_ms = now};
    // Unlike save_folder, an id that is not found is no refusal: the snippet is stored under that
    // id as a further record, with a fresh creation time, and counts in full against the limit.
    const auto replaced = request.id != 0 ? snippets.index_of(request.id) : std::nullopt;
    std::size_t others = snippets.records.size();
    if (replaced) {
        // An edit keeps the first creation time; only updated_ms moves on.
        snippet.created_ms = snippets.records[*replaced].created_ms;
        --others;
    }
    // The id is settled before the checks, but nothing is stored until they pass, so a refused
    // snippet uses up no id.
    if (request.id == 0) snippet.id = TRY(next_id(snippets));
    TRY_VOID(validate_snippet(snippet, others, folders.records));
    TRY_VOID(write_one_stored(store_, snippets_collection, snippets, snippet));
    return snippet;
}

// Answers how many snippets remain, not how many were removed.
ClipboardResult<std::uint64_t> ClipboardState::delete_snippet(std::uint64_t id) const {
    const auto snippets = TRY(read_stored<Snippet>(store_, snippets_collection));
    // Starts as the collection unchanged; a place that is reset below is a record to be dropped,
    // and the others stay as they were read.
    auto places = snippets.unchanged();
    std::size_t removed = 0;
    for (auto& place : places)
        if (place->id == id) {
            place.reset();
            ++removed;
        }
    // Refused before the write, so an unknown id does not touch the store.
    if (removed == 0) return std::unexpected(Message::key("backend.clipboard.main.thisSnippetNoLonger"));
    TRY_VOID_MAP(write_records_as_change(store_, snippets_collection, snippets, places),
                 std::mem_fn(&StoreError::message));
    return snippets.records.size() - removed;
}

ClipboardResult<StoreSnapshot> ClipboardState::export_snippets() const {
    return TRY_MAP(store_.export_snapshot({}), std::mem_fn(&StoreError::message));
}

ClipboardResult<std::vector<std::string>> ClipboardState::import_snippets(StoreSnapshot snapshot) const {
    // Generic, because it serves both record types: a record is identified by its id in decimal
    // digits.
    const auto id_text = [](const auto& record) { return std::to_string(record.id); };
    // One reader for each collection, so that the records of an import are read as the type
    // belonging to their collection.
    const ImportReader readers[] = {import_reader<Snippet>(snippets_collection, id_text),
                                    import_reader<SnippetFolder>(folders_collection, id_text)};
    return TRY_MAP(store_.import_snapshot(std::move(snapshot), readers), std::mem_fn(&StoreError::message));
}

// Missing fields are no error here: they come back as FillMissing in a successful result, while
// the error side is kept for a store failure or an unknown id. The filled text is only returned,
// not copied to the clipboard.
ClipboardResult<FillOutcome> ClipboardState::fill_snippet(std::uint64_t id,
                                                          const std::map<std::string, std::string>& values) const {
    const std::int64_t now = clock_();
    const auto snippets = TRY(read_stored<Snippet>(store_, snippets_collection));
    const auto index = snippets.index_of(id);
    if (!index) return std::unexpected(Message::key("backend.clipboard.main.thisSnippetNoLonger"));
    return fill_placeholders(snippets.records[*index], values, now);
}

}  // namespace zelvo::apps::clipboard
