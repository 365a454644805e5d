/*
 * Unpacks a pack's zip archive into a release folder and proves the result against the pack's
 * manifest and catalogue entry. extract_pack_archive takes the entries in archive order:
 * pack_entry_path resolves the name, the declared size joins a running total, and extract_entry
 * writes the bytes. Once the last entry is on disk, verify_release reads the manifest, compares
 * its list with the files collect_release_inventory finds, and hashes each listed file. Failures
 * travel up as FeaturePackError values, and nothing is kept between calls. Each entry is checked
 * before it is written, so the order of the steps matters.
 */
#include "modules/feature_packs/pack_release.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <vector>

#include <fcntl.h>
#include <zip.h>

#include "core/file_ops.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "modules/feature_packs/pack_catalogue.hpp"
#include "modules/updates/updates.hpp"
#include "services/i18n/i18n.hpp"
#include "services/zip/zip_entries.hpp"
#include "services/zip/zip_entry_names.hpp"

namespace zelvo::feature_packs {
namespace {

using Kind = FeaturePackError::Kind;
namespace fs = std::filesystem;

constexpr std::size_t copy_piece_bytes = 256 * 1024;

FeaturePackError archive_error(std::string_view key) { return pack_error_keyed(Kind::InvalidArchive, key); }
FeaturePackError archive_system_error(const std::error_code& error) {
    return FeaturePackError{Kind::InvalidArchive, error.message()};
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The segments of a name split at "/" and "\", empty ones included.
std::vector<std::string_view> segments_of(std::string_view name) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The index runs one past the last character so that the final segment is pushed by the same
    // branch as the others. "a//b" gives "a", "" and "b"; an empty name gives one empty segment.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            out.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool has_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}
// An entry's name is read into the release: a leading drive, share or root is dropped, "."
// and empty segments are skipped and ".." takes back the segment before it; what is left must
// be a plain relative path of at most 480 bytes.
using apps::NameTest;
constexpr std::array name_tests{NameTest::NoForbiddenCharacter, NameTest::Segments, NameTest::ResolvedNotEmpty,
                                NameTest::ResolvedLength};
constexpr std::array segment_tests{apps::SegmentTest::NoLeadingDrive};
// The forbidden view spells out its length of 1, because a view built from the bare literal would
// end at the NUL and be empty, forbidding nothing.
constexpr apps::EntryNameRules entry_name_rules{.tests = name_tests,
                                                .segment_tests = segment_tests,
                                                .backslash_separates = true,
                                                .dots = apps::DotSegments::Resolve,
                                                .forbidden = std::string_view("\0", 1),
                                                .max_resolved_bytes = max_relative_path_bytes};

std::expected<void, FeaturePackError> extract_entry(zip_t* archive, std::uint64_t index, const fs::path& output,
                                                    std::uint64_t declared) {
    if (auto parent = file_ops::create_folders(output.parent_path()); !parent)
        return std::unexpected(archive_system_error(parent.error()));
    // O_EXCL makes this fail with EEXIST when the name is already there, even as a link, so an
    // entry cannot write over or through what an earlier one made.
    auto file = file_ops::open_file(output, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (!file) return std::unexpected(archive_system_error(file.error()));
    // The declared size is the copy's limit because the caller's total is added up from declared
    // sizes: an entry that declares 100 bytes and unpacks to more ends as TooLong instead of
    // slipping past that total.
    auto copied = apps::copy_zip_entry(archive, index, file->get(), {.limit = declared, .piece = copy_piece_bytes});
    if (!copied) {
        if (copied.error().step == apps::ZipCopyFailure::Step::TooLong)
            return std::unexpected(archive_error("backend.featurePacks.expandedContentTooLarge"));
        return std::unexpected(archive_system_error(copied.error().error));
    }
    // A write error can surface as late as sync or close, so both results count. Close is tried
    // here only after a good sync, which keeps the first error as the one reported.
    auto flushed = file_ops::sync(file->get());
    if (flushed) flushed = file_ops::close_file(*file);
    if (!flushed) return std::unexpected(archive_system_error(flushed.error()));
    return {};
}

}  // namespace

std::expected<void, FeaturePackError> check_pack_relative_path(std::string_view path) {
    const auto invalid = [] { return std::unexpected(archive_error("backend.featurePacks.invalidFilePath")); };
    if (path.empty() || path.size() > max_relative_path_bytes || is_separator(path.front()) || has_drive(path))
        return invalid();
    const auto segments = segments_of(path);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        if (segment == "..") return invalid();
        // An empty or "." segment is refused only in first place: "./a" fails, "a/./b" passes. The
        // ".." test above has no such exception, so "a/../b" fails although it would stay inside.
        if (i == 0 && (segment.empty() || segment == ".")) return invalid();
    }
    return {};
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && !has_drive(name) &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<std::string, FeaturePackError> pack_entry_path(std::string_view name) {
    auto segments = apps::check_entry_name(name, entry_name_rules);
    if (!segments) {
        const auto problem = segments.error().problem;
        const bool outside =
            problem == apps::EntryNameProblem::Outside || problem == apps::EntryNameProblem::ForbiddenCharacter;
        return std::unexpected(archive_error(outside ? "backend.featurePacks.detailPathOutsidePack"
                                                     : "backend.featurePacks.invalidFilePath"));
    }
    std::string out;
    // Joining puts "/" between segments and none in front, so "/a/./b/../c" comes out as "a/c". A
    // leading "/" would make the path absolute, and appending it to the target folder would then
    // discard that folder.
    for (const std::string& segment : *segments) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

std::expected<void, FeaturePackError> verify_pack_file(const fs::path& path, std::string_view sha256,
                                                       std::uint64_t size) {
    const updates::FileCheck check = updates::verify_file(path, sha256, size);
    if (std::holds_alternative<updates::FileMatch>(check)) return {};
    if (std::holds_alternative<updates::FileMismatch>(check))
        return std::unexpected(FeaturePackError{Kind::HashMismatch});
    return std::unexpected(FeaturePackError{Kind::InvalidArchive, std::get<updates::FileCheckFailed>(check).text});
}

// Calls itself for each subfolder with the same root, so paths stay relative to the release
// however deep the walk goes. Folders are walked but not recorded, and the set may hold a partial
// list after a failure.
std::expected<void, FeaturePackError> collect_release_inventory(const fs::path& root, const fs::path& folder,
                                                                std::set<std::string>& paths) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return std::unexpected(archive_system_error(error));
    for (const fs::directory_entry& entry : listing) {
        // The status is taken without following links. A followed link to a folder would look like
        // a plain folder and could lead the walk out of the release or round in a circle.
        const fs::file_status status = entry.symlink_status(error);
        if (error) return std::unexpected(archive_system_error(error));
        if (fs::is_symlink(status)) return std::unexpected(archive_error("backend.featurePacks.symbolicLinksAreNot"));
        if (fs::is_directory(status)) {
            if (auto inner = collect_release_inventory(root, entry.path(), paths); !inner) return inner;
            continue;
        }
        const fs::path relative = entry.path().lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..")
            return std::unexpected(archive_error("backend.featurePacks.detailPathOutsidePack"));
        paths.insert(relative.generic_string());
    }
    return {};
}

std::expected<void, FeaturePackError> verify_release(const fs::path& folder, const RemotePack& pack) {
    auto bytes = read_pack_document(folder / manifest_name);
    if (!bytes) return std::unexpected(archive_system_error(bytes.error()));
    auto manifest = parse_archive_manifest(*bytes);
    if (!manifest) return std::unexpected(FeaturePackError{Kind::InvalidArchive, std::move(manifest).error()});

    // The source release's id and digest are tested for form alone, since this function has
    // nothing to compare them with; the other facts must equal the catalogue entry's.
    const bool matches = manifest->schema_version == 1 && manifest->pack_id == pack.id &&
                         manifest->entry_key == pack.entry_key && manifest->version == pack.version &&
                         !trim_unicode_whitespace(manifest->source_release_id).empty() &&
                         is_sha256_text(manifest->source_release_sha256) && manifest->files.size() == pack.file_count;
    if (!matches) return std::unexpected(archive_error("backend.featurePacks.manifestDoesNotMatch"));

    // The keys are views into manifest->files and the values point at its elements, so the
    // manifest must stay unchanged while this map is in use.
    std::map<std::string_view, const ArchiveFile*> listed;
    for (const ArchiveFile& file : manifest->files) {
        if (!listed.emplace(file.path, &file).second)
            return std::unexpected(archive_error("backend.featurePacks.duplicateFileInManifest"));
    }
    std::set<std::string> found;
    if (auto inventory = collect_release_inventory(folder, folder, found); !inventory) return inventory;
    // The manifest lies in the folder but does not list itself, so it leaves the inventory before
    // the comparison. Its size is added back at the end.
    found.erase(std::string(manifest_name));
    // Both containers are sorted by the same text order, so comparing them pair by pair is enough
    // to show that they hold the same paths.
    const bool same = found.size() == listed.size() &&
                      std::ranges::equal(found, listed, {}, {}, [](const auto& entry) { return entry.first; });
    if (!same) return std::unexpected(archive_error("backend.featurePacks.extraOrMissingInventory"));

    std::uint64_t total = 0;
    for (const auto& [path, file] : listed) {
        if (auto checked = check_pack_relative_path(path); !checked) return checked;
        std::error_code error;
        const fs::path on_disk = folder / fs::path(std::string(path));
        const fs::file_status own = fs::symlink_status(on_disk, error);
        if (error) return std::unexpected(archive_system_error(error));
        // Anything but a regular file takes size 0 here and is refused by the next test, which
        // gives it the metadata message rather than a system error from file_size.
        const std::uintmax_t size = fs::is_regular_file(own) ? fs::file_size(on_disk, error) : 0;
        if (error) return std::unexpected(archive_system_error(error));
        if (!fs::is_regular_file(own) || size != file->size_bytes || !is_sha256_text(file->sha256))
            return std::unexpected(FeaturePackError{
                Kind::InvalidArchive,
                i18n::translate_with("backend.featurePacks.detailInvalidMetadata", {{"path", file->path}})});
        // A sum that would overflow stays at the maximum instead of wrapping round to a small
        // number that might equal the expected size.
        total = saturating_add(total, file->size_bytes);
        if (auto verified = verify_pack_file(on_disk, file->sha256, file->size_bytes); !verified) return verified;
    }
    std::error_code error;
    const std::uintmax_t manifest_size = fs::file_size(folder / manifest_name, error);
    if (error) return std::unexpected(archive_system_error(error));
    // The catalogue's size covers the manifest too: files of 1000 and 500 bytes with a 200-byte
    // manifest need expanded_size_bytes to be 1700.
    if (saturating_add(total, static_cast<std::uint64_t>(manifest_size)) != pack.expanded_size_bytes)
        return std::unexpected(archive_error("backend.featurePacks.expandedSizeDoesNot"));
    return {};
}

// After a failure, the entries already unpacked stay in target. Clearing it is the caller's work,
// as verify_feature_pack does with remove_all.
std::expected<void, FeaturePackError> extract_pack_archive(const fs::path& archive_path, const fs::path& target,
                                                           const RemotePack& pack) {
    auto file = file_ops::open_regular(AT_FDCWD, archive_path);
    if (!file) return std::unexpected(archive_system_error(file.error()));
    auto archive = apps::open_zip_directory(std::move(file->fd));
    if (!archive) return std::unexpected(archive_system_error(archive.error()));

    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    // Testing for less than 1 first turns away an empty archive and a negative count before the
    // cast to unsigned.
    if (count < 1 || static_cast<std::uint64_t>(count) > max_archive_entries)
        return std::unexpected(archive_error("backend.featurePacks.invalidNumberOfEntries"));
    const std::uint64_t limit = std::min(pack.expanded_size_bytes, max_expanded_bytes);
    std::uint64_t total = 0;
    // Names as a file system that ignores letter case sees them: a second file of the same
    // name fails as creating it over the first would there, even where this one tells them apart.
    std::set<std::string> folded;
    for (std::uint64_t index = 0; index < static_cast<std::uint64_t>(count); ++index) {
        auto entry = apps::read_zip_entry(archive->get(), index);
        if (!entry) return std::unexpected(archive_system_error(entry.error()));
        if (entry->is_symbolic_link())
            return std::unexpected(archive_error("backend.featurePacks.symbolicLinksAreNot"));
        const auto relative = pack_entry_path(entry->name);
        if (!relative) return std::unexpected(relative.error());
        // The total is tested before the entry is written. With a limit of 1000 and entries of 600
        // and 500 bytes, the first is written and the second, making 1100, is refused before its
        // file is created.
        total = saturating_add(total, entry->uncompressed);
        if (total > limit) return std::unexpected(archive_error("backend.featurePacks.expandedContentTooLarge"));
        const fs::path output = target / fs::path(*relative);
        // The raw name is tested because the resolved path no longer has its trailing separator.
        // Folder entries skip the duplicate test below, so naming a folder twice is not refused
        // there.
        if (entry->name.ends_with('/') || entry->name.ends_with('\\')) {
            if (auto made = file_ops::create_folders(output); !made)
                return std::unexpected(archive_system_error(made.error()));
            continue;
        }
        // "Docs/A.txt" and "docs/a.txt" fold to the same text, so the second is refused with the
        // system's "file exists" error.
        if (!folded.insert(unicode_lower(*relative)).second)
            return std::unexpected(archive_system_error(file_ops::errno_code(EEXIST)));
        if (auto written = extract_entry(archive->get(), index, output, entry->uncompressed); !written) return written;
    }
    return verify_release(target, pack);
}

}  // namespace zelvo::feature_packs
