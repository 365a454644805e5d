#pragma once
// Verification runs: proving a stored version again after its copy. An integrity run reads
// every stored file and compares its size and SHA-256 with the manifest; a rehearsed run
// restores every file into a throw-away test folder in the working folder and compares the
// restored copy with the stored file and the manifest. The outcome is recorded in the
// version's "verification.json" (replaced whole through a temporary file) and answered as a
// report; a problem with one file never stops a run.
//
// Files are read in blocks through SHA-256; every stored file is opened below the version's
// "files" folder without following a link at any step.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/backup_state.hpp"
#include "apps/backup/version_records.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

struct MismatchedFile {
    std::string relative_path;
    std::string message;  // why, in the user's words
    friend bool operator==(const MismatchedFile&, const MismatchedFile&) = default;
};
constexpr auto json_record(json::For<MismatchedFile>) {
    using json::field;
    return json::record("MismatchedFile", field("relativePath", &MismatchedFile::relative_path),
                        field("message", &MismatchedFile::message));
}

struct VerificationReport {
    std::string version_id;                               // the manifest's
    VerificationLevel level = VerificationLevel::Copied;  // what the version holds now
    std::uint64_t declared = 0;
    std::uint64_t matched = 0;
    std::vector<MismatchedFile> mismatched{};
    std::vector<std::string> missing{};  // files that could not be read
    bool intact = false;
    std::string sentence;              // of the level this run reached
    std::optional<std::string> scope;  // what was wrong, counted; null when intact
    friend bool operator==(const VerificationReport&, const VerificationReport&) = default;
};
constexpr auto json_record(json::For<VerificationReport>) {
    using json::field;
    using R = VerificationReport;
    return json::record("VerificationReport", field("versionId", &R::version_id), field("level", &R::level),
                        field("declared", &R::declared), field("matched", &R::matched),
                        field("mismatched", &R::mismatched), field("missing", &R::missing), field("intact", &R::intact),
                        field("sentence", &R::sentence), field("scope", &R::scope));
}

// The stored file of an entry, opened below the version's "files" folder without following a
// link at any step.
[[nodiscard]] std::expected<file_ops::RegularFile, std::error_code> open_stored_file(
    const std::filesystem::path& version_folder, std::string_view relative_path);

// Finds the plan and version, holds a work ticket, and runs one kind of verification. The
// plan's and version's failures, Work, and for a rehearsal CannotWrite naming the working
// folder when it cannot be made; then the run's own.
[[nodiscard]] BackupResult<VerificationReport> verify_version(BackupState& state, std::string_view plan_id,
                                                              std::string_view version_id, bool rehearse);

// The manifest's failures as read_version_manifest gives them.
[[nodiscard]] BackupResult<VerificationReport> check_version_integrity(const std::filesystem::path& version_folder,
                                                                       std::uint64_t now_ms);
// Also RehearsalFolderNotEmpty when anything lies at the test folder's path, and
// RehearsalFailed when it cannot be made; neither records anything. The test folder is
// removed afterwards (a failure to remove it is ignored).
[[nodiscard]] BackupResult<VerificationReport> rehearse_version_recovery(const std::filesystem::path& version_folder,
                                                                         const std::filesystem::path& staging_folder,
                                                                         std::uint64_t now_ms);

// Records a run's outcome, unless it passed below the level the version already holds. A
// failure to write is ignored: the record then stays as it was, whole.
void write_verification_record(const std::filesystem::path& version_folder, VerificationLevel level, bool intact,
                               std::uint64_t checked_at_ms);

// The counts in words, or nothing when no file was wrong.
[[nodiscard]] std::optional<std::string> summarise_verification_problems(std::uint64_t declared, std::uint64_t matched,
                                                                         std::uint64_t mismatched,
                                                                         std::uint64_t missing);

// Adds "levels" to a report object: {level, label, sentence} for each level in order.
void serialize_levels_field(json::Value& report);

}  // namespace zelvo::apps::backup
