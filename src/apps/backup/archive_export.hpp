#pragma once
// Exporting one complete version as a portable archive "<versionId>.zelvoarq" into a folder
// the user picked, sealed under a passphrase the user typed and that is never kept. The limits
// are checked on the manifest before anything is written; the archive grows under
// "<name>.parcial", claimed against a second writer of this process, and takes its name only
// when whole. Each stored file is read below the version's "files" folder without following a
// link, streamed through the sealer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/backup/archive_format.hpp"
#include "apps/backup/backup_error.hpp"
#include "apps/backup/version_records.hpp"
#include "core/json_table.hpp"
#include "core/random.hpp"

namespace zelvo::apps::backup {

class BackupState;

inline constexpr std::size_t min_passphrase_characters = 12;

// The sentence beside an export's result: where the archive opens, the same in every locale.
inline constexpr std::string_view archive_portability_note =
    "Este arquivo abre noutro computador com a mesma palavra-passe. Não depende deste computador, de contas, de "
    "chaves da máquina nem de nenhum serviço.";

struct ExportArchiveReport {
    std::string archive_label;
    std::string version_id;  // the manifest's
    std::uint64_t entry_count = 0;
    std::uint64_t content_bytes = 0;
    std::uint64_t archive_bytes = 0;  // 0 when the size cannot be read
    friend bool operator==(const ExportArchiveReport&, const ExportArchiveReport&) = default;
};
constexpr auto json_record(json::For<ExportArchiveReport>) {
    using json::computed;
    using json::field;
    using R = ExportArchiveReport;
    return json::record(
        "ExportArchiveReport", field("archiveLabel", &R::archive_label), field("versionId", &R::version_id),
        field("entryCount", &R::entry_count), field("contentBytes", &R::content_bytes),
        field("archiveBytes", &R::archive_bytes), computed<R>("encrypted", [](const R&) { return true; }),
        computed<R>("credentialWarning", [](const R&) { return shown_text(archive_credential_warning); }),
        computed<R>("portability", [](const R&) { return shown_text(archive_portability_note); }));
}

// The file an archive grows under: its name with ".parcial" added, in the same folder.
[[nodiscard]] std::filesystem::path partial_archive_path(const std::filesystem::path& destination);

// Checks, writes and renames: PassphraseTooShort, read_version_manifest's errors,
// VersionIncomplete, TooManyFiles, ArchiveTooLarge, FileTooLargeForArchive (the first in
// manifest order), CipherUnavailable, CannotWrite (another export of this process writes the
// same archive), UnsafeManifestPath (a link inside the version), CannotReadVersion,
// ArchiveWriteFailed. On a failure after the temporary file was made it is removed.
[[nodiscard]] std::expected<ExportArchiveReport, BackupError> export_portable_archive(
    const std::filesystem::path& version_folder, const std::filesystem::path& destination, std::string_view passphrase,
    std::uint64_t now_ms, RandomSource& random = system_random());

// The plan and version looked up, a work ticket held while the archive is written.
[[nodiscard]] std::expected<ExportArchiveReport, BackupError> export_archive(BackupState& state,
                                                                             std::string_view plan_id,
                                                                             std::string_view version_id,
                                                                             const std::filesystem::path& destination,
                                                                             std::string_view passphrase);

}  // namespace zelvo::apps::backup
