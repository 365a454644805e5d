#pragma once
// Importing a portable archive into a folder: the archive is read twice, first its prefix and
// header, then every chunk, each file staged in a private payload folder beside the
// destination and held against the manifest. Only then are the files placed: a destination
// that does not exist is the payload folder renamed; an existing one receives the files one
// by one, each original moved first into numbered slots of a recovery folder, and everything
// is put back when a step fails. When an original cannot go back, the recovery folder stays
// with "recovery.json" naming where each waiting file belongs. Files the archive does not
// name are never touched. On Linux a link is a symbolic link; nothing is a reparse point.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/archive_format.hpp"
#include "apps/backup/backup_error.hpp"
#include "apps/backup/import_journal.hpp"
#include "core/json_table.hpp"
#include "core/random.hpp"

namespace zelvo::apps::backup {

struct ImportArchiveReport {
    std::string version_id;  // the manifest's
    std::string plan_id;
    std::uint64_t entry_count = 0;
    std::uint64_t restored = 0;
    std::uint64_t content_bytes = 0;  // the manifest's totalBytes
    // What the repairs of imports killed earlier did, in words, since the last answer.
    std::vector<std::string> repairs{};
    friend bool operator==(const ImportArchiveReport&, const ImportArchiveReport&) = default;
};
constexpr auto json_record(json::For<ImportArchiveReport>) {
    using json::computed;
    using json::field;
    using R = ImportArchiveReport;
    return json::record("ImportArchiveReport", field("versionId", &R::version_id), field("planId", &R::plan_id),
                        field("entryCount", &R::entry_count), field("restored", &R::restored),
                        field("contentBytes", &R::content_bytes), computed<R>("intact", [](const R&) { return true; }),
                        computed<R>("mismatched", [](const R&) { return std::vector<std::string>{}; }),
                        field("repairs", &R::repairs));
}

// Opens, checks and places; every failure leaves the destination as it was and removes both
// working folders, or names what remains (NotPossible). First it undoes what this hub's
// imports killed beside the destination left (repair_interrupted_imports, with the notes in
// `notes`; none when empty), whose outcomes the answer's repairs tell; while it runs, a note
// in `notes` names the folder it works beside.
[[nodiscard]] std::expected<ImportArchiveReport, BackupError> import_portable_archive(
    const std::filesystem::path& archive, const std::filesystem::path& destination, std::string_view passphrase,
    const std::filesystem::path& notes = {}, RandomSource& random = system_random());

// Places the staged files of a checked manifest (the second half of an import); owns both
// working folders from its start.
[[nodiscard]] std::expected<ImportArchiveReport, BackupError> apply_import(const std::filesystem::path& destination,
                                                                           const std::filesystem::path& payload,
                                                                           const std::filesystem::path& recovery,
                                                                           const VersionManifest& manifest);
// The same with the journal of the recovery folder already made.
[[nodiscard]] std::expected<ImportArchiveReport, BackupError> apply_import(const std::filesystem::path& destination,
                                                                           const std::filesystem::path& payload,
                                                                           const std::filesystem::path& recovery,
                                                                           const VersionManifest& manifest,
                                                                           PlacementJournal& journal);

// Undoes the placements of this hub's imports beside `folder` that ended without cleaning up
// (a killed process; import_journal.hpp): only journals whose token has a note in `notes`
// naming the folder, and only in a folder of this user's that no one else may write in.
// Every original waiting in a recovery folder goes back in place of the file put there, which
// is removed only while it is still that file (by device and inode), as a failed placement's
// roll back does, and what cannot go back stays with recovery.json. One outcome per import,
// each logged once: the restoreIncompleteOriginalsRestored answer when every original is
// back, else the roll back's. The note of each journal acted on is removed.
std::vector<BackupError> repair_interrupted_imports(const std::filesystem::path& folder,
                                                    const std::filesystem::path& notes);
// The same beside every folder the notes in `notes` name; each note is removed.
std::vector<BackupError> repair_noted_imports(const std::filesystem::path& notes);

}  // namespace zelvo::apps::backup
