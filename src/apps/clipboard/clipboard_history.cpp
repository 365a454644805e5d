/*
 * Judges each clipboard change against the history's state and limits, keeps the texts that pass,
 * and searches them. evaluate_change runs its checks in a fixed order, has make_entry build the
 * entry, appends it, and lets trim_history drop what the policy no longer allows. All of this
 * relies on the deque running from oldest to newest: removal starts at the front, the repeat check
 * looks at the back, and the search walks it in reverse. No lock is taken here, so the caller must
 * keep the history to itself during a call.
 */
#include "apps/clipboard/clipboard_history.hpp"

#include <algorithm>
#include <ranges>

#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::clipboard {
namespace {

// Characters, not bytes, and without the ellipsis: a shortened preview is 121 characters long.
constexpr std::size_t preview_characters = 120;
constexpr std::string_view ellipsis = "\u2026";

// Leaves last_sequence alone. It serves the cases where the number has not been read yet (off,
// paused) or is already the stored one.
ChangeOutcome ignored(ClipboardHistory& history, ChangeOutcome outcome) {
    ++history.ignored;
    return outcome;
}

// Not captured, but seen: the next notification of the same change is a repeat.
ChangeOutcome ignored_at(ClipboardHistory& history, std::uint64_t sequence, ChangeOutcome outcome) {
    history.last_sequence = sequence;
    return ignored(history, outcome);
}

// Two marks a program can leave with its content. The first counts by being present, whatever it
// holds; the second refuses only with the value 0, so a missing or non-zero one lets the change
// through.
bool asks_not_to_be_recorded(platform::ClipboardReader& reader) {
    if (reader.has_format(platform::exclude_from_monitoring_format)) return true;
    const auto include = reader.read_format_dword(platform::include_in_history_format);
    return include && *include == 0;
}

// The oldest entry that is not pinned, else the oldest; answers its bytes.
std::uint64_t remove_oldest(std::deque<ClipboardEntry>& entries) {
    auto victim = std::ranges::find_if(entries, [](const ClipboardEntry& entry) { return !entry.pinned; });
    // Pinning delays removal but does not rule it out: once every entry is pinned, the oldest
    // goes. `entries` must not be empty, which both loops in trim_history ensure.
    if (victim == entries.end()) victim = entries.begin();
    // Read before the erase, which invalidates the iterator.
    const std::uint64_t bytes = victim->bytes;
    entries.erase(victim);
    return bytes;
}

}  // namespace

std::string preview_of(std::string_view text) {
    const std::u16string units = utf8_to_utf16_lossy(text);
    std::u16string line;
    line.reserve(units.size());
    bool blank = false;
    for (char16_t unit : units) {
        // Control characters become blanks first, so the next test folds them together with real
        // white space.
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) unit = u' ';
        if (is_unicode_whitespace(unit)) {
            // A blank is only remembered here and written once a visible unit follows. Leading
            // white space is dropped because the line is still empty, trailing because nothing
            // follows: "  a\t\n b  " becomes "a b".
            blank = !line.empty();
            continue;
        }
        if (blank) line.push_back(u' ');
        blank = false;
        line.push_back(unit);
    }
    std::string preview = utf16_to_utf8_lossy(line);
    if (count_characters(preview) <= preview_characters) return preview;
    std::string cut(truncate_to_characters(preview, preview_characters));
    cut += ellipsis;
    return cut;
}

ClipboardEntry make_entry(std::uint64_t id, std::string text, std::uint64_t at_ms, std::optional<std::string> source) {
    ClipboardEntry entry{.id = id,
                         .preview = preview_of(text),
                         .characters = count_characters(text),
                         .bytes = text.size(),
                         .at_ms = at_ms,
                         .source = std::move(source),
                         .folded = unicode_lower(text)};
    // Moved last, because the preview, the counts and the folded form above are all read from
    // `text`. As a member initializer it would run before them and leave them a moved-from string.
    entry.text = std::move(text);
    return entry;
}

ChangeOutcome evaluate_change(ClipboardHistory& history, platform::ClipboardReader& reader, std::uint64_t now_ms) {
    if (history.state == CollectingState::Off) return ignored(history, ChangeOutcome::Off);
    if (history.state == CollectingState::Paused) return ignored(history, ChangeOutcome::Paused);
    const std::uint64_t sequence = reader.sequence_number();
    // last_sequence is empty until a first change has been judged, and an empty optional equals no
    // number, so that first change is never taken for a repeat.
    if (history.last_sequence == sequence) return ignored(history, ChangeOutcome::Unchanged);
    // The marks and the source application are checked before read_text, so content that must not
    // be recorded is not even read.
    if (asks_not_to_be_recorded(reader)) return ignored_at(history, sequence, ChangeOutcome::PrivateContent);
    std::optional<std::string> source = reader.source_application();
    // Lower-cased to match the form the set holds. A change whose source is unknown cannot be
    // excluded and goes on.
    if (source && history.excluded_applications.contains(unicode_lower(*source)))
        return ignored_at(history, sequence, ChangeOutcome::ExcludedApplication);
    std::optional<std::string> text = reader.read_text();
    if (!text) return ignored_at(history, sequence, ChangeOutcome::NotText);
    // Trimmed for this test only; a captured text keeps its outer white space.
    if (trim_unicode_whitespace(*text).empty()) return ignored_at(history, sequence, ChangeOutcome::Empty);
    if (text->size() > history.policy.max_entry_bytes) return ignored_at(history, sequence, ChangeOutcome::TooLarge);
    // Compared with the newest entry alone: copying A, B and A again leaves three entries.
    if (!history.entries.empty() && history.entries.back().text == *text)
        return ignored_at(history, sequence, ChangeOutcome::SameAsNewest);

    history.last_sequence = sequence;
    history.entries.push_back(make_entry(history.next_id++, std::move(*text), now_ms, std::move(source)));
    trim_history(history, now_ms);
    return ChangeOutcome::Captured;
}

void trim_history(ClipboardHistory& history, std::uint64_t now_ms) {
    auto& entries = history.entries;
    const HistoryPolicy& policy = history.policy;
    std::erase_if(entries, [&](const ClipboardEntry& entry) {
        // With the clock set back, an entry can lie in the future. It then counts as age 0, where
        // the unsigned subtraction would wrap to a huge age and delete it.
        const std::uint64_t age = now_ms > entry.at_ms ? now_ms - entry.at_ms : 0;
        // An entry exactly max_age_ms old goes too, and a pin does not spare it.
        return age >= policy.max_age_ms;
    });
    while (entries.size() > policy.max_entries) (void)remove_oldest(entries);
    // Summed after the age and count limits have been applied, so only the survivors count towards
    // the size.
    std::uint64_t total = 0;
    for (const ClipboardEntry& entry : entries) total += entry.bytes;
    while (total > policy.max_total_bytes && !entries.empty()) total -= std::min(total, remove_oldest(entries));
}

std::vector<ClipboardEntry> search_entries(const ClipboardHistory& history, std::string_view query) {
    // A query of nothing but white space becomes empty and so lists every entry.
    const std::string wanted = unicode_lower(trim_unicode_whitespace(query));
    std::vector<ClipboardEntry> found;
    for (const ClipboardEntry& entry : std::ranges::reverse_view(history.entries)) {
        if (!wanted.empty() && entry.folded.find(wanted) == std::string::npos) continue;
        // `folded` is left out, so a result does not carry its text a second time.
        found.push_back({.id = entry.id,
                         .text = entry.text,
                         .preview = entry.preview,
                         .characters = entry.characters,
                         .bytes = entry.bytes,
                         .at_ms = entry.at_ms,
                         .pinned = entry.pinned,
                         .source = entry.source});
    }
    return found;
}

}  // namespace zelvo::apps::clipboard
