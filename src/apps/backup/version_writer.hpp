#pragma once
// Writing one new version of a plan: numbering it, marking it pending, walking every source,
// copying each file that is not excluded with a read-back proof, recording what was left out
// and why, writing the manifest, and removing the pending mark once the version is complete.
//
// A version is complete when the stop flag left no file out, no file failed, and everything
// left out is a link (excluded files leave no trace). Files are streamed through SHA-256 in
// blocks (copy_environment.hpp), so memory stays bounded whatever a file's size.
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/copy_environment.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/backup/version_records.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

// The largest file copied: exactly 8 GiB is copied, one byte more is not.
inline constexpr std::uint64_t max_copied_file_bytes = 8ULL * 1024 * 1024 * 1024;
// The most files one source may hold.
inline constexpr std::uint64_t max_files_per_source = 200'000;
// Tries per file before its last problem is recorded.
inline constexpr int copy_attempts = 3;

// What a copy run did.
struct CopyReport {
    std::string version_id;
    std::vector<SkippedEntry> entries{};  // the manifest's skipped list
    std::uint64_t copied = 0;             // files stored and proved
    std::uint64_t skipped = 0;            // entries.size()
    std::uint64_t failed = 0;             // entries whose outcome is Failed
    std::uint64_t total_bytes = 0;
    bool complete = false;
    bool cancelled = false;  // the stop flag left at least one file out
    friend bool operator==(const CopyReport&, const CopyReport&) = default;
};
constexpr auto json_record(json::For<CopyReport>) {
    using json::field;
    using R = CopyReport;
    return json::record("CopyReport", field("versionId", &R::version_id), field("complete", &R::complete),
                        field("cancelled", &R::cancelled), field("copied", &R::copied), field("skipped", &R::skipped),
                        field("failed", &R::failed), field("totalBytes", &R::total_bytes),
                        field("entries", &R::entries));
}

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// How far a copy run has gone: the files it found in every source and their bytes, and those
// it has dealt with so far (copied, left out or failed). The totals are set once the sources
// are listed, before the first file is copied; a reader may look at any time.
struct CopyProgress {
    std::atomic<std::uint64_t> files_done{0};
    std::atomic<std::uint64_t> files_total{0};
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> bytes_total{0};
};

// What the page reads of a plan's copy: all zero and not running when no copy runs.
struct CopyProgressView {
    bool running = false;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    friend bool operator==(const CopyProgressView&, const CopyProgressView&) = default;
};
constexpr auto json_record(json::For<CopyProgressView>) {
    using json::field;
    using V = CopyProgressView;
    return json::record("CopyProgressView", field("running", &V::running), field("filesDone", &V::files_done),
                        field("filesTotal", &V::files_total), field("bytesDone", &V::bytes_done),
                        field("bytesTotal", &V::bytes_total));
}

// Writes the next version of `plan` into its versions folder; `started_at_ms` is its
// createdAtMs. Ends the run with CannotWrite (a folder of the store cannot be made, or the
// destination cannot be flushed before the manifest or after it),
// VersionAlreadyExists, CannotRead (a folder of a source cannot be listed), TooManyFiles or
// ManifestNotRecorded; every other problem is one file's and lands in the report. Every
// source is listed before the first file is copied; a source that cannot be listed ends the
// run when its turn comes, after the sources before it are copied. `progress`, when given,
// follows the run.
[[nodiscard]] std::expected<CopyReport, BackupError> write_version(const ResolvedPlan& plan,
                                                                   const CopyEnvironment& environment,
                                                                   const StopFlag& stop, std::uint64_t started_at_ms,
                                                                   CopyProgress* progress = nullptr);

// Whether a path inside a source root matches one of the plan's exclusions: "*.ext" matches
// the last segment's extension, anything else a whole segment or any part of the path, both
// compared lower-cased with "\" separators; blank exclusions match nothing.
[[nodiscard]] bool path_is_excluded(const std::filesystem::path& inside_source,
                                    const std::vector<std::string>& exclusions);

// The folder of a source inside "files": the position in two digits, "-", and the label with
// every character but letters, digits (any script) and "-" turned into "_".
[[nodiscard]] std::string source_folder_name(std::size_t position, std::string_view label);

// One above the largest number among the names "v<number>" (an optional "+" after the "v")
// in the versions folder, files included; 1 when there is none or it cannot be listed.
[[nodiscard]] std::uint64_t next_version_number(const std::filesystem::path& versions_folder);
// "v" and the number in at least six digits.
[[nodiscard]] std::string version_id_of(std::uint64_t number);

// The outcome and message of a file whose reading or writing failed with `error`.
struct CopyProblem {
    FileOutcome outcome = FileOutcome::Locked;
    std::string message;
    friend bool operator==(const CopyProblem&, const CopyProblem&) = default;
};
[[nodiscard]] CopyProblem copy_problem(std::error_code error);

// The path as a manifest holds it: "/" between segments, each name's bytes as they are (a
// backslash is a character of its name).
[[nodiscard]] std::string manifest_relative_path(const std::filesystem::path& path);

// The SHA-256 of `file` as 64 lowercase hexadecimal digits, read in blocks, with the number
// of bytes read.
struct FileDigest {
    std::string sha256;
    std::uint64_t bytes = 0;
};
[[nodiscard]] std::expected<FileDigest, std::error_code> digest_of_descriptor(int fd);

// The times utimensat and futimens take to give a file the modification date `modified_ms`
// (milliseconds since 1970) and leave its last access as it is.
[[nodiscard]] std::array<timespec, 2> modification_times(std::uint64_t modified_ms);

// Creates the folder and every missing one above it, each open to its owner only.
[[nodiscard]] std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Creates or truncates `file` (a link at its name is not followed) and writes `text`.
[[nodiscard]] std::expected<void, std::error_code> write_whole_file(const std::filesystem::path& file,
                                                                    std::string_view text);

}  // namespace zelvo::apps::backup
