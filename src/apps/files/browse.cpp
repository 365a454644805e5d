/*
 * Lists a folder as sorted, filtered and bounded entries, and tests names against the same
 * filters. list_directory checks the path, opens the folder through the base folders, then reads
 * every item relative to that one descriptor, so the path is not walked again. Each item is
 * counted first and filtered second; sorting and cutting come last, on what the filter kept.
 * Sorting and filtering both work on lower-cased names made once per listing, and the single-call
 * functions share the same code, so their answers agree with a listing.
 */
#include "apps/files/browse.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "apps/files/files_records.hpp"
#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zelvo::apps::files {
namespace {

BrowseError browse_error(BrowseError::Code code, std::error_code io = {}) { return BrowseError{code, io}; }

// Folders, then links, then files.
int kind_group(EntryKind kind) {
    switch (kind) {
        case EntryKind::Folder: return 0;
        case EntryKind::Link: return 1;
        case EntryKind::File: return 2;
    }
    // Reached only by a value outside the enumeration, which then sorts with the files.
    return 2;
}

// Whether `a` goes before `b` with these options; `name_order` gives the order of their names.
template <class NameOrder>
bool entries_in_order(const BrowseOptions& options, const FolderEntry& a, const FolderEntry& b, NameOrder name_order) {
    // Decided before the direction is looked at, so folders stay on top of a descending listing
    // too.
    if (options.folders_first && kind_group(a.kind) != kind_group(b.kind))
        return kind_group(a.kind) < kind_group(b.kind);
    std::strong_ordering order = std::strong_ordering::equal;
    switch (options.sort_by) {
        case SortKey::Name: break;
        case SortKey::Size: order = a.bytes <=> b.bytes; break;
        case SortKey::Modified: order = a.modified_ms <=> b.modified_ms; break;  // absent first
        case SortKey::Kind: order = kind_group(a.kind) <=> kind_group(b.kind); break;
    }
    // The name order comes in as a callable so that names are compared only on a tie of the sort
    // key, or when the key is the name itself.
    if (order == 0) order = name_order();
    // Both directions are strict: two equal entries give false either way, as the sort requires of
    // its comparison.
    return options.descending ? order > 0 : order < 0;
}

// Names by their lower-cased forms, then as they are.
std::strong_ordering compare_folded(std::string_view folded_a, std::string_view a, std::string_view folded_b,
                                    std::string_view b) {
    const auto folded = folded_a.compare(folded_b);  // char_traits<char> compares bytes unsigned
    if (folded != 0) return folded < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    // Reached when the names differ at most in case: "A.txt" and "a.txt" fold alike, and the bytes
    // then put "A.txt" first (0x41 before 0x61).
    const auto exact = a.compare(b);
    return exact == 0  ? std::strong_ordering::equal
           : exact < 0 ? std::strong_ordering::less
                       : std::strong_ordering::greater;
}

// The listing's entries in order: each name lower-cased once, the entries sorted through
// their places (stable, so ties keep the directory's order).
std::vector<FolderEntry> sorted_entries(std::vector<FolderEntry> entries, const BrowseOptions& options) {
    std::vector<std::string> folded;
    folded.reserve(entries.size());
    for (const FolderEntry& entry : entries) folded.push_back(unicode_lower(entry.name));
    // Only these numbers move during the sort, so folded[i] keeps belonging to entries[i].
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
        return entries_in_order(options, entries[a], entries[b],
                                [&] { return compare_folded(folded[a], entries[a].name, folded[b], entries[b].name); });
    });
    std::vector<FolderEntry> sorted;
    sorted.reserve(entries.size());
    // Entries are moved out only after the sort, whose comparison still reads them. Each place
    // occurs once, so none is moved from twice.
    for (const std::uint32_t i : order) sorted.push_back(std::move(entries[i]));
    return sorted;
}

// The extension as the filters compare it: after the last "." unless that is the first
// character; "" without one.
std::string_view raw_extension(std::string_view name) {
    // "a.tar.gz" gives "gz"; ".profile" (dot at 0) and "README" give "". For "name." the dot is at
    // 4 and substr(5) is the valid empty end of the text.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}
// The same, lower-cased.
std::string filter_extension(std::string_view name) { return unicode_lower(raw_extension(name)); }

// Whether the ASCII text equals `folded` (lower-cased already) ignoring case.
bool equal_folded(std::string_view text, std::string_view folded) {
    // Only the first text is lowered here, so a `folded` still holding capitals would never match.
    // Texts of different lengths are unequal.
    return std::ranges::equal(text, folded, [](char a, char b) { return ascii_lower(a) == b; });
}

// Whether the ASCII text holds `folded` (lower-cased already, not empty) ignoring case.
bool ascii_contains_folded(std::string_view text, std::string_view folded) {
    // The sum stands on the left because text.size() - folded.size() would wrap round for a longer
    // `folded`: with 2 and 5 characters, 0 + 5 <= 2 ends the loop at once.
    for (std::size_t at = 0; at + folded.size() <= text.size(); ++at)
        if (equal_folded(text.substr(at, folded.size()), folded)) return true;
    return false;
}

// The options' name and extension filters, lower-cased once for a whole listing; the
// extensions apply to files alone.
class EntryFilter {
public:
    // Folders and links get an empty extension list, which passes every name: with "txt" listed,
    // the folder "docs" stays while the file "a.pdf" goes.
    explicit EntryFilter(const BrowseOptions& options)
        : files_(options.name_contains, options.extensions), others_(options.name_contains, {}) {}
    [[nodiscard]] bool matches(const FolderEntry& entry) const {
        return (entry.kind == EntryKind::File ? files_ : others_).matches(entry.name);
    }

private:
    NameFilter files_;
    NameFilter others_;
};

// Adds to the listing's unreadable and link counts as it goes, so it must run once per item and
// before the filter.
FolderEntry read_entry(int folder, const char* raw_name, FolderListing& listing) {
    FolderEntry entry;
    // The shown name may have had bytes replaced, so the system call below takes the raw name; the
    // replaced form might not exist in the folder.
    entry.name = utf8_lossy(raw_name);
    struct stat info {};
    // The attributes are those of the item itself, even for a link. An item that fails here is
    // still listed, with the default kind File, so the extension filter applies to it.
    if (::fstatat(folder, raw_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        ++listing.unreadable;
        entry.readable = false;
        entry.note = i18n::translate("backend.files.browse.windowsDidNotAllow2");
        return entry;
    }
    entry.modified_ms = unix_ms_of_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (S_ISLNK(info.st_mode)) {
        ++listing.links;
        entry.kind = EntryKind::Link;
        entry.note = i18n::translate("backend.files.browse.linkZelvoShowsIt");
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = EntryKind::Folder;
    } else {
        // Everything that is neither link nor folder lands here and stays a File, devices and
        // sockets included.
        entry.bytes = static_cast<std::uint64_t>(info.st_size);
    }
    return entry;
}

}  // namespace

std::string BrowseError::message() const {
    switch (code) {
        case Code::Outside: return i18n::translate("backend.files.browse.thisFolderIsOutside");
        case Code::NotFolder: return i18n::translate("backend.files.browse.thisIsNotFolder");
        case Code::Link: return i18n::translate("backend.files.browse.linkNotFollowed");
        case Code::Io: return i18n::translate("backend.files.browse.windowsDidNotAllow");
    }
    return i18n::translate("backend.files.browse.windowsDidNotAllow");
}

// The lower-cased temporaries live until the whole call has returned, so the views passed on stay
// valid.
std::strong_ordering compare_names(std::string_view a, std::string_view b) {
    return compare_folded(unicode_lower(a), a, unicode_lower(b), b);
}

// The same rules as sorted_entries, but a tie lower-cases both names again on each call; a whole
// listing should go through the sort above.
bool compare_entries(const BrowseOptions& options, const FolderEntry& a, const FolderEntry& b) {
    return entries_in_order(options, a, b, [&] { return compare_names(a.name, b.name); });
}

// Prepares the filter anew on each call; a loop over many entries should keep one EntryFilter.
bool entry_matches(const FolderEntry& entry, const BrowseOptions& options) {
    return EntryFilter(options).matches(entry);
}

bool name_matches(std::string_view name, const std::optional<std::string>& contains,
                  std::span<const std::string> extensions) {
    return NameFilter(contains, extensions).matches(name);
}

namespace {

// The form a name is searched in: lower-cased and without its accents, so "RELATORIO" finds
// "relatório" and "acao" finds "ação".
std::string search_form(std::string_view text) {
    std::string lower = unicode_lower(text);
    // ASCII text has no accents to drop, so it skips the normalizer.
    if (is_ascii(lower)) return lower;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    // When ICU fails, the search still ignores case but keeps accents.
    if (U_FAILURE(status)) return lower;
    const icu::UnicodeString decomposed = decompose->normalize(icu::UnicodeString::fromUTF8(lower), status);
    if (U_FAILURE(status)) return lower;
    icu::UnicodeString bare;
    // The text is UTF-16, so the step is one unit or two: a character beyond U+FFFF takes two and
    // must not be split.
    for (std::int32_t at = 0; at < decomposed.length();) {
        const UChar32 c = decomposed.char32At(at);
        // Decomposition turns "ã" into "a" and U+0303, and the mark is dropped here. A letter with
        // no decomposition, such as "ø", stays as it is.
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        at += U16_LENGTH(c);
    }
    std::string folded;
    bare.toUTF8String(folded);
    return folded;
}

}  // namespace

NameFilter::NameFilter(const std::optional<std::string>& contains, std::span<const std::string> extensions) {
    // Must be the same form that matches() gives to names: "ação" becomes "acao" here and so also
    // finds the plain ASCII name "acao.txt".
    if (contains) contains_ = search_form(*contains);
    for (const std::string& listed : extensions) {
        // ".txt" and "txt" both become "txt". A listed "" or "." becomes "", which matches names
        // without an extension.
        const auto first = listed.find_first_not_of('.');
        extensions_.push_back(
            unicode_lower(first == std::string::npos ? std::string_view() : std::string_view(listed).substr(first)));
    }
}

bool NameFilter::matches(std::string_view name) const {
    // A name with other characters needs its own search form. Its extension is only lower-cased,
    // so accents count there though not in the name search.
    if (!is_ascii(name)) {
        if (!contains_.empty() && !search_form(name).contains(contains_)) return false;
        if (extensions_.empty()) return true;
        return std::ranges::find(extensions_, filter_extension(name)) != extensions_.end();
    }
    // An ASCII name differs from its search form in case alone, so it can be compared in place.
    if (!contains_.empty() && !ascii_contains_folded(name, contains_)) return false;
    if (extensions_.empty()) return true;
    const std::string_view extension = raw_extension(name);
    return std::ranges::any_of(extensions_, [&](const std::string& listed) { return equal_folded(extension, listed); });
}

std::expected<std::filesystem::path, BrowseError> child_path_in_roots(std::span<const std::filesystem::path> roots,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name,
                                                                      const platform::Environment& environment) {
    // Tested before the join, since joining an absolute name would replace the folder: "/data" /
    // "/etc" is "/etc". Backslash and colon are refused too, though POSIX file names may hold
    // them.
    const bool single_name =
        !name.empty() && name.find_first_of("\\/:") == std::string_view::npos && name != "." && name != "..";
    if (!single_name) return std::unexpected(browse_error(BrowseError::Code::Outside));
    std::filesystem::path child = folder / std::string(name);
    if (!check_picked_path(child, environment)) return std::unexpected(browse_error(BrowseError::Code::Outside));
    if (auto reachable = check_reachable(roots, child); !reachable) return std::unexpected(reachable.error());
    return child;
}

std::expected<FolderListing, BrowseError> list_directory(std::span<const std::filesystem::path> roots,
                                                         const std::filesystem::path& folder,
                                                         const BrowseOptions& options,
                                                         const platform::Environment& environment) {
    if (!check_picked_path(folder, environment)) return std::unexpected(browse_error(BrowseError::Code::Outside));
    auto opened = open_folder_in_roots(roots, folder);
    if (!opened) return std::unexpected(opened.error());
    // fdopendir takes the descriptor over only when it succeeds, so `opened` keeps it until after
    // the check; released earlier it would leak on failure, never released it would be closed
    // twice.
    UniqueDir dir(::fdopendir(opened->get()));
    if (!dir)
        return std::unexpected(browse_error(BrowseError::Code::Io, std::error_code(errno, std::generic_category())));
    (void)opened->release();  // the directory stream owns the descriptor now

    FolderListing listing;
    std::vector<FolderEntry> kept;
    const EntryFilter filter(options);
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view raw(item->d_name);
        if (raw == "." || raw == "..") continue;
        ++listing.total_seen;
        // The entry copies what it needs, because the next readdir may overwrite item->d_name.
        FolderEntry entry = read_entry(::dirfd(dir.get()), item->d_name, listing);
        if (filter.matches(entry)) kept.push_back(std::move(entry));
    }
    // Sorted before the cut, so the entries that remain are the first ones in the requested order.
    kept = sorted_entries(std::move(kept), options);
    // Tells of entries that passed the filter, not of the folder's size: 12000 seen with 300 kept
    // is not truncated, 6000 kept is, and 5000 remain.
    listing.truncated = kept.size() > max_listed_entries;
    if (listing.truncated) kept.resize(max_listed_entries);
    listing.entries = std::move(kept);
    return listing;
}

}  // namespace zelvo::apps::files
