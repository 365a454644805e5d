#pragma once
// Searching the chosen base folders for files by name, extension, size and time.
//
// A search walks each base folder depth-first in the order the directories give their
// items, never follows a link (a base folder that is itself a link is entered) and opens
// every folder from the one above it without following links, so a link planted during
// the walk cannot lead it elsewhere. It checks its cancel flag and the visit limit before
// every item, and keeps at most max_search_hits hits. It enters folders at most
// max_search_depth levels below a root, one open descriptor per level; a deeper folder is
// counted unreadable, as a folder it may not open is.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/files/browse.hpp"
#include "apps/files/files_requests.hpp"
#include "core/eviction.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::files {

inline constexpr std::uint64_t max_search_visits = 200'000;
inline constexpr std::size_t max_search_hits = 5000;
inline constexpr std::size_t max_search_depth = 128;
// Searches that may run at once, and how many ended ones (and how much of their hits) the
// table keeps; beyond that the least recently asked about go.
inline constexpr std::uint64_t max_running_searches = 4;
inline constexpr KeepBounds kept_search_bounds{.max_count = 32, .max_bytes = 64ULL * 1024 * 1024};

enum class SearchStopReason { Complete, Cancelled, ResultLimit, VisitLimit };

struct SearchHit {
    std::uint64_t id = 0;  // 1 for the first hit, in the order found
    std::string name;
    std::vector<std::string> folder_trail;  // folders below the base folder down to the file's
    std::filesystem::path path;             // never answered
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> modified_ms;
    EntryKind kind = EntryKind::File;
    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};
constexpr auto json_record(json::For<SearchHit>) {
    using json::field;
    return json::record("SearchHit", field("id", &SearchHit::id), field("name", &SearchHit::name),
                        field("folderTrail", &SearchHit::folder_trail), field("bytes", &SearchHit::bytes),
                        field("modifiedMs", &SearchHit::modified_ms), field("kind", &SearchHit::kind));
}

// Where a hit lies, in tokens of the current selection: the base folder it was found in, a
// folder token for each name of its trail (the last is the folder holding it) and its own.
struct HitPlace {
    std::uint64_t hit_id = 0;
    std::uint64_t root_index = 0;
    std::vector<std::string> folder_tokens;
    std::string file_token;
};
constexpr auto json_record(json::For<HitPlace>) {
    using json::field;
    return json::record("HitPlace", field("hitId", &HitPlace::hit_id), field("rootIndex", &HitPlace::root_index),
                        field("folderTokens", &HitPlace::folder_tokens), field("fileToken", &HitPlace::file_token));
}

// The base folder among `roots` the hit was found in: the one its trail and name lead from
// to its path; none when the roots changed since the search.
[[nodiscard]] std::optional<std::size_t> hit_root(std::span<const std::filesystem::path> roots, const SearchHit& hit);

struct SearchOutcome {
    std::vector<SearchHit> hits;
    std::uint64_t visited = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t links_not_followed = 0;
    std::uint64_t roots_covered = 0;
    bool complete = false;
    SearchStopReason reason = SearchStopReason::Complete;
    friend bool operator==(const SearchOutcome&, const SearchOutcome&) = default;
};

// Written by the search's thread alone, read without a lock.
struct SearchCounters {
    std::atomic<std::uint64_t> visited{0};
    std::atomic<std::uint64_t> matched{0};
    std::atomic<std::uint64_t> unreadable{0};
};

struct SearchStatus {
    std::uint64_t search_id = 0;
    bool running = false;
    std::uint64_t visited = 0;
    std::uint64_t matched = 0;
    std::uint64_t unreadable = 0;
    bool cancelling = false;
    friend bool operator==(const SearchStatus&, const SearchStatus&) = default;
};
constexpr auto json_record(json::For<SearchStatus>) {
    using json::field;
    return json::record("SearchStatus", field("searchId", &SearchStatus::search_id),
                        field("running", &SearchStatus::running), field("visited", &SearchStatus::visited),
                        field("matched", &SearchStatus::matched), field("unreadable", &SearchStatus::unreadable),
                        field("cancelling", &SearchStatus::cancelling));
}

struct SearchResults {
    SearchStatus status;
    std::vector<SearchHit> hits;
    bool complete = false;
    std::string stop_message;
    std::uint64_t roots_covered = 0;
    std::uint64_t links_not_followed = 0;
};
constexpr auto json_record(json::For<SearchResults>) {
    using json::field;
    return json::record("SearchResults", field("status", &SearchResults::status), field("hits", &SearchResults::hits),
                        field("complete", &SearchResults::complete), field("stopMessage", &SearchResults::stop_message),
                        field("rootsCovered", &SearchResults::roots_covered),
                        field("linksNotFollowed", &SearchResults::links_not_followed));
}

// One search of this run. Its thread and the files state share it; the cancel flag and
// the counters need no lock, the outcome is stored once under the job's own lock.
struct SearchJob {
    explicit SearchJob(std::uint64_t search_id = 0) : id(search_id) {}

    // Running until the outcome is stored, and for good when the job's lock is poisoned.
    [[nodiscard]] SearchStatus status();

    const std::uint64_t id;
    std::atomic<bool> cancel{false};
    SearchCounters counters;
    Poisonable<std::optional<SearchOutcome>> outcome;
    std::atomic<std::uint64_t> last_used{0};   // the table's tick of its last start or lookup
    std::atomic<std::uint64_t> kept_bytes{0};  // what its stored outcome holds, roughly
};

// What an outcome holds in memory, roughly: its hits with their names, trails and paths.
[[nodiscard]] std::uint64_t outcome_bytes(const SearchOutcome& outcome);

// Whether the criteria filter anything: a hit limit alone does not.
[[nodiscard]] bool has_search_criterion(const SearchCriteria& criteria);
// max_search_hits when absent, 1 for 0, otherwise at most max_search_hits.
[[nodiscard]] std::size_t search_hit_limit(const SearchCriteria& criteria);

// Walks the roots in order for files that pass every criterion; see the top of this file.
[[nodiscard]] SearchOutcome run_search(std::span<const std::filesystem::path> roots, const SearchCriteria& criteria,
                                       const std::atomic<bool>& cancel, SearchCounters& counters);

// How a search ended, in the active locale.
[[nodiscard]] std::string stop_message(SearchStopReason reason);
// The text of a search that is still running, in the active locale.
[[nodiscard]] std::string still_running_message();

// What the results command answers: the hits only once the search has ended.
[[nodiscard]] SearchResults search_results_of(SearchStatus status, const std::optional<SearchOutcome>& outcome);

}  // namespace zelvo::apps::files
