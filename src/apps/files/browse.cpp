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
#include "apps/shared/picker.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::string_view link_text =
    "Isto é uma ligação. O Zelvo mostra-a mas não entra por ela, para não sair das pastas autorizadas.";

BrowseError browse_error(BrowseError::Code code, std::error_code io = {}) { return BrowseError{code, io}; }

// Folders, then links, then files.
int kind_group(EntryKind kind) {
    switch (kind) {
        case EntryKind::Folder: return 0;
        case EntryKind::Link: return 1;
        case EntryKind::File: return 2;
    }
    return 2;
}

// The key order of two entries by the sort key alone, ties by name.
std::strong_ordering key_order(SortKey key, const FolderEntry& a, const FolderEntry& b) {
    std::strong_ordering order = std::strong_ordering::equal;
    switch (key) {
        case SortKey::Name: break;
        case SortKey::Size: order = a.bytes <=> b.bytes; break;
        case SortKey::Modified: order = a.modified_ms <=> b.modified_ms; break;  // absent first
        case SortKey::Kind: order = kind_group(a.kind) <=> kind_group(b.kind); break;
    }
    return order != 0 ? order : compare_names(a.name, b.name);
}

// The extension as the filters compare it: after the last "." unless that is the first
// character, lower-cased; "" without one.
std::string filter_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return unicode_lower(name.substr(dot + 1));
}

FolderEntry read_entry(int folder, const char* raw_name, FolderListing& listing) {
    FolderEntry entry;
    entry.name = utf8_lossy(raw_name);
    struct stat info{};
    if (::fstatat(folder, raw_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        ++listing.unreadable;
        entry.readable = false;
        entry.note = translate("backend.files.browse.windowsDidNotAllow2");
        return entry;
    }
    entry.modified_ms = unix_ms_of_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (S_ISLNK(info.st_mode)) {
        ++listing.links;
        entry.kind = EntryKind::Link;
        entry.note = translate("backend.files.browse.linkZelvoShowsIt");
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = EntryKind::Folder;
    } else {
        entry.bytes = static_cast<std::uint64_t>(info.st_size);
    }
    return entry;
}

}  // namespace

std::string BrowseError::message() const {
    switch (code) {
        case Code::Outside: return translate("backend.files.browse.thisFolderIsOutside");
        case Code::NotFolder: return translate("backend.files.browse.thisIsNotFolder");
        case Code::Link: return std::string(link_text);
        case Code::Io: return translate("backend.files.browse.windowsDidNotAllow");
    }
    return translate("backend.files.browse.windowsDidNotAllow");
}

std::strong_ordering compare_names(std::string_view a, std::string_view b) {
    const auto folded = unicode_lower(a).compare(unicode_lower(b));  // char_traits<char> compares bytes unsigned
    if (folded != 0) return folded < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    const auto exact = a.compare(b);
    return exact == 0 ? std::strong_ordering::equal : exact < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

bool compare_entries(const BrowseOptions& options, const FolderEntry& a, const FolderEntry& b) {
    if (options.folders_first && kind_group(a.kind) != kind_group(b.kind)) return kind_group(a.kind) < kind_group(b.kind);
    const auto order = key_order(options.sort_by, a, b);
    return options.descending ? order > 0 : order < 0;
}

bool entry_matches(const FolderEntry& entry, const BrowseOptions& options) {
    return name_matches(entry.name, options.name_contains,
                        entry.kind == EntryKind::File ? std::span<const std::string>(options.extensions)
                                                      : std::span<const std::string>());
}

bool name_matches(std::string_view name, const std::optional<std::string>& contains,
                  std::span<const std::string> extensions) {
    if (contains && !contains->empty() && !unicode_lower(name).contains(unicode_lower(*contains))) return false;
    if (extensions.empty()) return true;
    const std::string extension = filter_extension(name);
    return std::ranges::any_of(extensions, [&](const std::string& listed) {
        const auto first = listed.find_first_not_of('.');
        return unicode_lower(first == std::string::npos ? std::string_view() : std::string_view(listed).substr(first)) ==
               extension;
    });
}

std::expected<std::filesystem::path, BrowseError> child_path_in_roots(std::span<const std::filesystem::path> roots,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name,
                                                                      const platform::Environment& environment) {
    const bool single_name = !name.empty() && name.find_first_of("\\/:") == std::string_view::npos && name != "." &&
                             name != "..";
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
    UniqueDir dir(::fdopendir(opened->get()));
    if (!dir) return std::unexpected(browse_error(BrowseError::Code::Io, std::error_code(errno, std::generic_category())));
    (void)opened->release();  // the directory stream owns the descriptor now

    FolderListing listing;
    std::vector<FolderEntry> kept;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view raw(item->d_name);
        if (raw == "." || raw == "..") continue;
        ++listing.total_seen;
        FolderEntry entry = read_entry(::dirfd(dir.get()), item->d_name, listing);
        if (entry_matches(entry, options)) kept.push_back(std::move(entry));
    }
    std::ranges::stable_sort(kept, [&](const FolderEntry& a, const FolderEntry& b) { return compare_entries(options, a, b); });
    listing.truncated = kept.size() > max_listed_entries;
    if (listing.truncated) kept.resize(max_listed_entries);
    listing.entries = std::move(kept);
    return listing;
}

}  // namespace zelvo::apps::files
