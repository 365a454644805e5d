#pragma once
// Listing a folder of the chosen base folders, and naming children inside them.
//
// A folder is reached from the base folder that holds it one component at a time, no link
// followed (inside_roots.hpp), so a link planted on the way after a handle was issued
// cannot lead a listing elsewhere. Containment compares paths exactly, component by
// component, as this file system compares names.
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "apps/files/files_requests.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::platform {
class Environment;
}  // namespace zelvo::platform

namespace zelvo::apps::files {

enum class EntryKind { File, Folder, Link };
constexpr auto json_enum(json::For<EntryKind>) {
    return json::enum_names<EntryKind>(
        {{EntryKind::File, "file"}, {EntryKind::Folder, "folder"}, {EntryKind::Link, "link"}});
}

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::File;
    std::uint64_t bytes = 0;                  // 0 for folders, links and unreadable items
    std::optional<std::int64_t> modified_ms;  // Unix milliseconds; absent when it does not fit
    bool readable = true;
    std::optional<std::string> note;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};
constexpr auto json_record(json::For<FolderEntry>) {
    using json::field;
    return json::record("FolderEntry", field("name", &FolderEntry::name), field("kind", &FolderEntry::kind),
                        field("bytes", &FolderEntry::bytes), field("modifiedMs", &FolderEntry::modified_ms),
                        field("readable", &FolderEntry::readable), field("note", &FolderEntry::note));
}

// At most this many entries are answered, after filtering and sorting.
inline constexpr std::size_t max_listed_entries = 5000;

struct FolderListing {
    std::vector<FolderEntry> entries;
    std::uint64_t total_seen = 0;  // the counts are taken before any filter
    bool truncated = false;
    std::uint64_t unreadable = 0;
    std::uint64_t links = 0;
};
constexpr auto json_record(json::For<FolderListing>) {
    using json::field;
    return json::record("FolderListing", field("entries", &FolderListing::entries),
                        field("totalSeen", &FolderListing::total_seen), field("truncated", &FolderListing::truncated),
                        field("unreadable", &FolderListing::unreadable), field("links", &FolderListing::links));
}

struct BrowseError {
    enum class Code { Outside, NotFolder, Link, Io };
    Code code = Code::Io;
    std::error_code io{};  // for Io: the system's error, never shown
    // The user's text; for Link a fixed text, the same in every locale.
    [[nodiscard]] std::string message() const;
    friend bool operator==(const BrowseError&, const BrowseError&) = default;
};

// Lower-cased names (full Unicode mapping) byte by byte, then the names themselves.
[[nodiscard]] std::strong_ordering compare_names(std::string_view a, std::string_view b);
// Whether `a` goes before `b` in a listing with these options: folders, links, files first
// with `foldersFirst`; then the sort key, ties by name; `descending` reverses the key order,
// the name tie-break included.
[[nodiscard]] bool compare_entries(const BrowseOptions& options, const FolderEntry& a, const FolderEntry& b);
// Whether the entry passes the name and extension filters of the options.
[[nodiscard]] bool entry_matches(const FolderEntry& entry, const BrowseOptions& options);
// Whether a name contains `contains` ignoring case and accents (none or "" passes) and has one of the
// extensions (leading dots dropped, case ignored; an empty list passes).
[[nodiscard]] bool name_matches(std::string_view name, const std::optional<std::string>& contains,
                                std::span<const std::string> extensions);

// name_matches with the text and the extensions lower-cased once, for a walk that tests many
// names: an ASCII name, most names, is then tested without making any text.
class NameFilter {
public:
    NameFilter(const std::optional<std::string>& contains, std::span<const std::string> extensions);
    [[nodiscard]] bool matches(std::string_view name) const;

private:
    std::string contains_;                 // lower-cased, accents dropped; "" passes every name
    std::vector<std::string> extensions_;  // lower-cased, leading dots dropped; none passes every name
};

// The child `name` of `folder` when it is a single name and the child lies in the roots,
// reached from its base folder with no link on the way and not a link itself (a free name
// passes); Outside, Link or Io otherwise.
[[nodiscard]] std::expected<std::filesystem::path, BrowseError> child_path_in_roots(
    std::span<const std::filesystem::path> roots, const std::filesystem::path& folder, std::string_view name,
    const platform::Environment& environment);

// The folder's items in the order the directory gives them, read without following links,
// filtered, sorted (stable) and cut to max_listed_entries.
[[nodiscard]] std::expected<FolderListing, BrowseError> list_directory(std::span<const std::filesystem::path> roots,
                                                                       const std::filesystem::path& folder,
                                                                       const BrowseOptions& options,
                                                                       const platform::Environment& environment);

}  // namespace zelvo::apps::files
