#pragma once
// Stored documents: bounded reads, atomic and no-replace writes, quarantine of damaged
// files and the schemaVersion check. On failure nothing is left half-written: a target is
// either its previous version whole or the new one whole, and no temporary file stays.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

#include "core/unique_fd.hpp"

namespace zelvo {

struct DocumentError {
    enum class Kind {
        NotFound,       // the file does not exist (ENOENT, and only that)
        TooLarge,       // more bytes than the limit; code is empty
        AlreadyExists,  // a no-replace publish met an existing target
        Io,             // any other file-system failure
    };
    Kind kind;
    std::error_code code;  // the system's error, for logs and for the user's "{error}" texts

    friend bool operator==(const DocumentError&, const DocumentError&) = default;
    friend bool operator==(const DocumentError& error, Kind kind) { return error.kind == kind; }
};

// Diagnostic text for logs: "not found: No such file or directory".
[[nodiscard]] std::string describe(const DocumentError& error);

// The process-wide counter that numbers temporary and quarantined files: 1 for the first
// call of a run, then 2, 3, ...
[[nodiscard]] std::uint64_t next_file_counter();

// The whole file when it holds at most max_bytes; never reads more than max_bytes + 1. Only a
// regular file is read: a FIFO or a device at the name is refused at once (Io, EINVAL) rather
// than waited on, a folder is Io with EISDIR.
[[nodiscard]] std::expected<std::string, DocumentError> read_limited(const std::filesystem::path& path,
                                                                     std::uint64_t max_bytes);

// The pieces read_limited_blocks hands over: this many bytes each, the last one shorter.
inline constexpr std::size_t document_block_size = 64 * 1024;

// Checks and fails as read_limited does, but hands the bytes to `take` block by block, in
// order, instead of keeping them: for a reader that needs no copy of the whole file. On a
// failure `take` may have seen some of the blocks.
[[nodiscard]] std::expected<void, DocumentError> read_limited_blocks(const std::filesystem::path& path,
                                                                     std::uint64_t max_bytes,
                                                                     const std::function<void(std::string_view)>& take);

// Creates folder (with its parents), writes bytes to a new temporary file in it
// (".<stem of target>-<pid>-<counter>.tmp", readable and writable by the owner alone; a name
// left by an earlier run moves on to the next counter value), flushes it to the disk and
// renames it over target, then flushes the folder so the new name survives a crash. Io on
// failure; the temporary file is removed. When only the final folder flush fails, target
// already holds the new bytes but their durability is unknown, and that is reported as Io.
[[nodiscard]] std::expected<void, DocumentError> write_file_atomically(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& target,
                                                                       std::string_view bytes);

// What write_file_atomically does, for a writer that has its bytes in pieces: create makes
// the folder and the temporary file, append writes each piece, publish_replacing flushes and
// closes the file, renames it over target and flushes the folder, with the same failures. A
// staged file dropped unpublished (or whose publish failed) leaves no temporary file. Each
// append asks the disk to start taking the whole pages written so far, so a file written in
// many pieces is mostly on its way by the time publish flushes it.
class StagedFile {
public:
    [[nodiscard]] static std::expected<StagedFile, DocumentError> create(const std::filesystem::path& folder,
                                                                         const std::filesystem::path& target);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    [[nodiscard]] std::expected<void, DocumentError> append(std::string_view bytes);
    [[nodiscard]] std::expected<void, DocumentError> publish_replacing();
    // The same, but an existing target is AlreadyExists and stays as it was.
    [[nodiscard]] std::expected<void, DocumentError> publish_new();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd);
    [[nodiscard]] std::expected<void, DocumentError> publish(bool replacing);
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty once published or discarded
    UniqueFd fd_;                      // closed before the rename
    std::uint64_t written_ = 0;
    std::uint64_t written_back_ = 0;  // what the disk was asked to start taking
};

// The records a single writer per process owns (the updater's and the games' state.json):
// creates the target's folder, writes bytes to ".<file name>-<pid>.tmp" beside it (a
// nameless target is "document"), flushes and closes it, then renames it over target. A
// failed rename removes the temporary file; a failed write, flush or close leaves it for the
// next write to truncate. A target without a parent folder is EINVAL. The target is only
// ever replaced whole.
[[nodiscard]] std::expected<void, std::error_code> write_through_process_temporary(const std::filesystem::path& target,
                                                                                   std::string_view bytes);

// The same, but an existing target is never replaced: AlreadyExists, target untouched.
[[nodiscard]] std::expected<void, DocumentError> write_file_no_replace(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& target,
                                                                       std::string_view bytes);

// Renames temp to target in one step unless target exists (AlreadyExists; both stay as
// they were). Where the file system has no no-replace rename, a hard link does the same.
// Does not flush the folder.
[[nodiscard]] std::expected<void, DocumentError> publish_no_replace(const std::filesystem::path& temp,
                                                                    const std::filesystem::path& target);

// Removes the temporary files of the two writes above that a run left behind when it ended
// before their rename, in folder and every folder below it (links are not followed). Only
// while no writer can be at work there: the hub calls it under its data folder's lock at
// start-up. Answers how many were removed; one that cannot be removed stays.
[[nodiscard]] std::size_t sweep_stale_temporaries(const std::filesystem::path& folder);

struct QuarantineOutcome {
    std::filesystem::path path;  // where the damaged file is now: in quarantine, or where it was
    std::string message;
    friend bool operator==(const QuarantineOutcome&, const QuarantineOutcome&) = default;
};

// Moves a damaged file into "<store_root>/quarantine" as
// "<counter, 20 digits>-<file name>", never over an earlier quarantined file (a taken name
// moves on to the next counter value). When the move fails the file stays where it was
// and the outcome names that path; the failure is not reported otherwise.
[[nodiscard]] QuarantineOutcome quarantine_file(const std::filesystem::path& store_root,
                                                const std::filesystem::path& damaged, std::string message);

struct SchemaVersionError {
    enum class Kind {
        Missing,  // not an object, or no "schemaVersion"
        Invalid,  // not an unsigned integer
        Newer,    // written by a newer program: refused rather than guessing at its fields
    };
    Kind kind;
    std::uint64_t found = 0;  // meaningful for Newer
    std::uint64_t supported = 0;
    friend bool operator==(const SchemaVersionError&, const SchemaVersionError&) = default;
};

// The document's "schemaVersion" when it is at most supported.
[[nodiscard]] std::expected<std::uint64_t, SchemaVersionError> check_schema_version(
    const nlohmann::ordered_json& document, std::uint64_t supported);

}  // namespace zelvo
