#pragma once
// ZIP archives: judging an archive's entries before extraction, extracting the reviewed
// entries, and creating an archive from selected files. The archive format itself is
// libzip's; the safety limits and what reaches the disk are decided here.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/files/worker_support.hpp"
#include "apps/shared/plans.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "services/zip/zip_entries.hpp"

namespace zelvo::apps::files {

// An archive beyond max_entries or max_files is refused as a whole, before the rest of its
// directory is read; the other limits refuse single entries.
struct InspectionLimits {
    std::uint64_t max_entries = 20000;           // in the archive's directory, folders included
    std::uint64_t max_files = max_plan_items;    // file entries: one plan item each
    std::uint64_t max_total_bytes = 4294967296;  // summed uncompressed size of accepted entries
    std::uint64_t max_entry_bytes = 2147483648;  // one entry; equal is accepted
    std::uint64_t max_expansion_ratio = 200;     // for entries above 1 MiB
    std::uint64_t max_depth = 32;                // path components of a name
};

enum class EntryRefusal : std::uint8_t {
    AbsolutePath,
    ParentTraversal,
    DriveLetter,
    ReservedName,
    TrailingDotOrSpace,
    Symlink,
    TooDeep,
    NameTooLong,
    EntryTooLarge,
    SuspiciousExpansion,
    ArchiveTooLarge,
    TooManyEntries,
    DestinationExists,
    EscapesDestination,
    ReplacesArchive,
};
constexpr auto json_enum(json::For<EntryRefusal>) {
    using enum EntryRefusal;
    return json::enum_names<EntryRefusal>({{AbsolutePath, "absolute_path"},
                                           {ParentTraversal, "parent_traversal"},
                                           {DriveLetter, "drive_letter"},
                                           {ReservedName, "reserved_name"},
                                           {TrailingDotOrSpace, "trailing_dot_or_space"},
                                           {Symlink, "symlink"},
                                           {TooDeep, "too_deep"},
                                           {NameTooLong, "name_too_long"},
                                           {EntryTooLarge, "entry_too_large"},
                                           {SuspiciousExpansion, "suspicious_expansion"},
                                           {ArchiveTooLarge, "archive_too_large"},
                                           {TooManyEntries, "too_many_entries"},
                                           {DestinationExists, "destination_exists"},
                                           {EscapesDestination, "escapes_destination"},
                                           {ReplacesArchive, "replaces_archive"}});
}
// The fixed text a refused entry's plan item is blocked with.
[[nodiscard]] std::string_view refusal_text(EntryRefusal refusal);

struct ArchiveEntry {
    std::uint64_t id = 0;  // 1-based position in the archive's directory
    std::string stored_name;
    // The components below the destination (empty and "." dropped), joined with "/".
    std::optional<std::string> relative_path;
    bool is_directory = false;
    std::uint64_t compressed_bytes = 0;
    std::uint64_t uncompressed_bytes = 0;
    std::optional<EntryRefusal> verdict;
    std::optional<std::filesystem::path> target;  // only when extractable; never serialised
    friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};
constexpr auto json_record(json::For<ArchiveEntry>) {
    using json::field;
    using E = ArchiveEntry;
    return json::record("ArchiveEntry", field("id", &E::id), field("storedName", &E::stored_name),
                        field("relativePath", &E::relative_path), field("isDirectory", &E::is_directory),
                        field("compressedBytes", &E::compressed_bytes),
                        field("uncompressedBytes", &E::uncompressed_bytes), field("verdict", &E::verdict));
}

struct ArchiveListing {
    std::vector<ArchiveEntry> entries;
    std::uint64_t total_uncompressed_bytes = 0;
    std::uint64_t refused = 0;
    std::uint64_t extractable = 0;
    std::filesystem::path destination;  // never serialised
    friend bool operator==(const ArchiveListing&, const ArchiveListing&) = default;
};
constexpr auto json_record(json::For<ArchiveListing>) {
    using json::field;
    using L = ArchiveListing;
    return json::record("ArchiveListing", field("entries", &L::entries),
                        field("totalUncompressedBytes", &L::total_uncompressed_bytes), field("refused", &L::refused),
                        field("extractable", &L::extractable));
}

struct ArchiveOpenError {
    enum class Code : std::uint8_t { CouldNotOpen, OnlyZip, DestinationNotFolder, TooManyEntries, TooManyFiles };
    Code code = Code::CouldNotOpen;
    std::string detail;         // the reader's or the file system's text, never shown
    std::uint64_t maximum = 0;  // the limit an archive that is too large passed

    [[nodiscard]] Message message() const;
};

// True when the last name has an extension that lower-cases to "zip" (".zip" alone has none).
[[nodiscard]] bool is_zip_path(const std::filesystem::path& path);

// Reads the archive's directory (no entry data) and judges every entry. The entry count the
// archive's end record declares is read first, so an archive beyond max_entries is refused
// before its directory is; one beyond max_files is refused at its first file too many. An
// entry that would land on the archive itself is refused, overwrite or not.
[[nodiscard]] std::expected<ArchiveListing, ArchiveOpenError> inspect_zip_archive(
    file_ops::RegularFile archive, const std::filesystem::path& destination, const InspectionLimits& limits,
    bool overwrite);
// The same of the archive opened by its path as given.
[[nodiscard]] std::expected<ArchiveListing, ArchiveOpenError> inspect_zip_archive(
    const std::filesystem::path& archive, const std::filesystem::path& destination, const InspectionLimits& limits,
    bool overwrite);

// One item per file entry in listing order; a refused entry's item is blocked with its text.
// Then one item per extractable folder entry with nothing at its target yet, the deepest
// first, so that a folder gets its mode and time after everything inside it is in place.
[[nodiscard]] std::vector<PlanItem> extraction_plan_items(const ArchiveListing& listing,
                                                          const std::filesystem::path& archive);

// Extracts the reviewed entries, one plan item each: a file with its modification time (the
// entry's extended timestamp where it has one, else its MS-DOS time) and, when the entry was
// written on Unix, its permission bits less the file-creation mask, never set-user-ID,
// set-group-ID or sticky; a folder entry is created with the same. An entry from elsewhere
// keeps what the creation gives. The archive is opened once, at the
// first entry staged, and every entry is read from that one open file: a file put at the
// archive's name during the run is never read. With base folders the archive is walked to
// from the one holding it and opened there, so a link on the way fails the entry; without,
// it is opened by its path as given.
class ExtractWorker final : public PlanExecutor {
public:
    struct Reviewed {
        std::uint64_t index = 0;  // in the archive's directory
        std::uint64_t declared_bytes = 0;
        bool is_directory = false;
        friend bool operator==(const Reviewed&, const Reviewed&) = default;
    };
    // By entry id: what the run needs of a review, without the names and verdicts it showed.
    using ReviewedEntries = std::map<std::uint64_t, Reviewed>;
    [[nodiscard]] static ReviewedEntries reviewed_entries(std::span<const ArchiveEntry> entries);

    ExtractWorker(std::filesystem::path archive, ReviewedEntries reviewed, bool overwrite,
                  std::vector<std::filesystem::path> roots = {}, RunWatch watch = {});
    ExtractWorker(std::filesystem::path archive, std::span<const ArchiveEntry> entries, bool overwrite,
                  std::vector<std::filesystem::path> roots = {}, RunWatch watch = {})
        : ExtractWorker(std::move(archive), reviewed_entries(entries), overwrite, std::move(roots), watch) {}

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    // Streams the entry through one 64 KiB buffer, each piece counted done and the stop looked
    // at before the next; more than the declared size + 1024 bytes stops it.
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    // The archive open for the run; the failure's text when it cannot be opened (tried again
    // at the next entry).
    [[nodiscard]] std::expected<::zip*, std::string> open_archive();
    // The folder entry's folder created below its destination root, with the entry's mode and
    // time; an existing folder is left as it is.
    [[nodiscard]] std::expected<void, std::string> create_folder(const PlanItem& item, std::uint64_t index);

    std::filesystem::path archive_;
    std::vector<std::filesystem::path> roots_;
    ReviewedEntries reviewed_;
    bool overwrite_;
    RunWatch watch_;
    mode_t creation_mask_;
    ZipArchive open_;
};

// The folder a compress plan names its entries below: the nearest folder holding every
// source, by their paths' components; `fallback` when there are no sources.
[[nodiscard]] std::filesystem::path compress_base_folder(std::span<const std::filesystem::path> sources,
                                                         const std::filesystem::path& fallback);

// The single item of a compress plan: id 1, source the first source, destination the archive.
[[nodiscard]] std::vector<PlanItem> compress_plan_item(const std::filesystem::path& archive,
                                                       std::span<const std::filesystem::path> sources,
                                                       std::uint64_t total_bytes);

// Writes the sources into one new archive: deflate level 6, every entry dated 1980-01-01
// 00:00:00 with mode 0100644, named relative to the base folder with "/". Sources are read
// one at a time while the archive is written, each opened without following a link; an
// existing file is never replaced.
class CompressWorker final : public PlanExecutor {
public:
    CompressWorker(std::vector<std::filesystem::path> sources, std::filesystem::path base_folder, RunWatch watch = {})
        : sources_(std::move(sources)), base_folder_(std::move(base_folder)), watch_(watch) {}

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    std::vector<std::filesystem::path> sources_;
    std::filesystem::path base_folder_;
    RunWatch watch_;
};

}  // namespace zelvo::apps::files
