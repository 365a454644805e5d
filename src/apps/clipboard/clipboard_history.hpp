#pragma once
// The clipboard history: the captured texts (oldest first), its limits, the exclusions, the
// ignored counter and the collecting state, and what happens to one clipboard change. It lives
// in memory only; nothing of it is ever written anywhere.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "platform/clipboard.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::clipboard {

struct HistoryPolicy {
    std::uint64_t max_entries = 100;
    std::uint64_t max_age_ms = 86'400'000;
    std::uint64_t max_entry_bytes = 65'536;
    std::uint64_t max_total_bytes = 2'097'152;
    bool persist_between_sessions = false;  // always: the history is never stored
    friend bool operator==(const HistoryPolicy&, const HistoryPolicy&) = default;
};
constexpr auto json_record(json::For<HistoryPolicy>) {
    using json::field;
    using P = HistoryPolicy;
    return json::record("HistoryPolicy", field("maxEntries", &P::max_entries), field("maxAgeMs", &P::max_age_ms),
                        field("maxEntryBytes", &P::max_entry_bytes), field("maxTotalBytes", &P::max_total_bytes),
                        field("persistBetweenSessions", &P::persist_between_sessions));
}

enum class CollectingState : std::uint8_t { Off, Collecting, Paused };
constexpr auto json_enum(json::For<CollectingState>) {
    return json::enum_names<CollectingState>({{CollectingState::Off, "off"},
                                              {CollectingState::Collecting, "collecting"},
                                              {CollectingState::Paused, "paused"}});
}

struct ClipboardEntry {
    std::uint64_t id = 0;
    std::string text{};
    std::string preview{};
    std::uint64_t characters = 0;
    std::uint64_t bytes = 0;
    std::uint64_t at_ms = 0;  // local wall-clock time counted as Unix milliseconds
    bool pinned = false;
    std::optional<std::string> source{};
    // The text lower-cased once, for the search; not part of the JSON form, nor of a listed copy.
    std::string folded{};
    friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};
constexpr auto json_record(json::For<ClipboardEntry>) {
    using json::field;
    using E = ClipboardEntry;
    return json::record("ClipboardEntry", field("id", &E::id), field("text", &E::text), field("preview", &E::preview),
                        field("characters", &E::characters), field("bytes", &E::bytes), field("atMs", &E::at_ms),
                        field("pinned", &E::pinned), field("source", &E::source));
}

// What became of one change; reported nowhere, its traces are the history, the ignored
// counter and the last sequence number.
enum class ChangeOutcome : std::uint8_t {
    Captured,
    Off,
    Paused,
    Unchanged,
    PrivateContent,
    ExcludedApplication,
    NotText,
    Empty,
    TooLarge,
    SameAsNewest,
};

struct ClipboardHistory {
    std::optional<std::uint64_t> last_sequence;
    std::deque<ClipboardEntry> entries;
    HistoryPolicy policy;
    std::uint64_t next_id = 1;
    std::set<std::string> excluded_applications;  // trimmed and lower-cased, in byte order
    std::uint64_t ignored = 0;
    CollectingState state = CollectingState::Off;
    std::optional<app_work::WorkTicketGuard> ticket;
    std::unique_ptr<platform::ClipboardWatchHandle> listener;
    bool own_window_only = false;  // the listener hears only copies made while the hub has the focus
};

// A one-line form of the text: control characters as blanks, white space folded to single
// blanks, at most 120 characters and then U+2026.
[[nodiscard]] std::string preview_of(std::string_view text);

// A captured entry with its preview, counts and folded text; not pinned.
[[nodiscard]] ClipboardEntry make_entry(std::uint64_t id, std::string text, std::uint64_t at_ms,
                                        std::optional<std::string> source);

// Judges one change against the history at `now_ms`, reading the clipboard through `reader`,
// and captures it or counts it as ignored.
ChangeOutcome evaluate_change(ClipboardHistory& history, platform::ClipboardReader& reader, std::uint64_t now_ms);

// Age, then count, then size; after every capture only.
void trim_history(ClipboardHistory& history, std::uint64_t now_ms);

// Newest first; with a query (trimmed, lower-cased) only the entries whose lower-cased text
// holds it.
[[nodiscard]] std::vector<ClipboardEntry> search_entries(const ClipboardHistory& history, std::string_view query);

}  // namespace zelvo::apps::clipboard
