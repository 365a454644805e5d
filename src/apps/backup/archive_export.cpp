/*
 * Exports one stored backup version as a single archive file sealed with a key derived from a
 * passphrase. export_archive resolves the plan and version folder, then export_portable_archive
 * checks the limits, prepares the keys and header, and has the content written under a partial
 * name. The write goes down through write_records and write_file_record, which feed one
 * ChunkSealer in sequence. Only a finished partial file is renamed to the destination; on failure
 * it is removed. Errors travel upwards as BackupError values.
 */
#include "apps/backup/archive_export.hpp"

#include <fcntl.h>

#include <algorithm>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/copy_environment.hpp"
#include "apps/backup/partial_file_guard.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_paths.hpp"
#include "apps/backup/version_records.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json_write.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::backup {

namespace fs = std::filesystem;

namespace {

using Code = BackupError::Code;

std::unexpected<BackupError> refused(Code code) { return std::unexpected(BackupError::of(code)); }

// Unicode scalar values of well-formed UTF-8: the bytes that start one.
std::size_t scalar_count(std::string_view text) {
    // Continuation bytes have the form 10xxxxxx and are skipped. "é" is the bytes C3 A9: the first
    // counts, the second does not, so the minimum length is measured in characters and not in
    // bytes.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The refusals that need only the manifest, in their order; the sum of the entries' sizes.
std::expected<std::uint64_t, BackupError> check_archive_limits(const VersionManifest& manifest) {
    if (!manifest.complete) return refused(Code::VersionIncomplete);
    if (manifest.entries.size() > archive_max_entries)
        return std::unexpected(BackupError::too_many(Code::TooManyFiles, manifest.entries.size(), archive_max_entries));
    std::uint64_t total = 0;
    for (const ManifestEntry& entry : manifest.entries) {
        total += entry.bytes;
        // The second test catches unsigned wrap-around: a sum that passes 2^64 comes out smaller
        // than the value just added. Checking at every step stops a wrapped total from slipping
        // back under the limit.
        if (total > archive_max_content_bytes || total < entry.bytes)
            return std::unexpected(BackupError::with_number(Code::ArchiveTooLarge, archive_max_content_bytes));
    }
    // Runs after the total, so a version that breaks both limits is reported as ArchiveTooLarge,
    // and a file is named only when the sum itself fits.
    const auto oversized = std::ranges::find_if(
        manifest.entries, [](const ManifestEntry& entry) { return entry.bytes > archive_max_file_bytes; });
    if (oversized != manifest.entries.end())
        return std::unexpected(BackupError::with_number(Code::FileTooLargeForArchive, archive_max_file_bytes,
                                                        utf8_lossy(oversized->relative_path)));
    return total;
}

// Random bytes for the salt and nonce prefix; CipherUnavailable when the source fails.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, BackupError> draw(RandomSource& random) {
    std::array<std::uint8_t, N> bytes{};
    if (!random.fill(bytes)) return refused(Code::CipherUnavailable);
    return bytes;
}

// One stored file as a record, streamed: opened below "files" without following a link, its
// length the size it had when opened, which the bytes read must match.
std::expected<void, BackupError> write_file_record(ChunkSealer& sealer, const fs::path& version_folder,
                                                   const ManifestEntry& entry) {
    const fs::path stored = TRY(version_file_path(version_folder, entry.relative_path));
    // The link check comes before the open and covers the path below "files", so a linked folder
    // on the way is refused as well as a linked file.
    TRY_VOID(check_no_links_on_path(stored, version_folder / "files"));
    const auto file = open_stored_file(version_folder, entry.relative_path);
    if (!file) return refused(Code::CannotReadVersion);
    // The length goes out ahead of the content, so it is a promise the loop below has to keep; it
    // cannot be corrected once sealed.
    TRY_VOID(write_record_start(sealer, ArchiveRecordKind::File, entry.relative_path, file->size));
    std::uint64_t read = 0;
    std::expected<void, BackupError> written;
    const auto blocks = read_blocks(file->fd.get(), [&](std::span<const char> block) {
        read += block.size();
        // A file that grew since it was opened stops here, before the excess block reaches the
        // sealer, so the record never holds more than its announced length.
        if (read > file->size) return false;
        written = sealer.write({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
        return written.has_value();
    });
    // The sealer's own error is returned first; otherwise a failed write would be reported as a
    // version that cannot be read.
    TRY_VOID(written);
    // A file that shrank ends the reading early: announced as 100 bytes and cut to 60, it leaves
    // read at 60 and the export is refused.
    if (!blocks || read != file->size) return refused(Code::CannotReadVersion);
    return {};
}

// Everything after the header: the manifest, each file in manifest order, the end.
std::expected<void, BackupError> write_records(ChunkSealer& sealer, const fs::path& version_folder,
                                               const VersionManifest& manifest) {
    // The record is serialized from the same manifest object that passed the limits and drives the
    // loop below, so the list and the files that follow it agree.
    const auto manifest_text = json::write_compact(manifest_value(manifest));
    if (!manifest_text) return refused(Code::ArchiveWriteFailed);
    TRY_VOID(write_archive_record(sealer, ArchiveRecordKind::Manifest, "manifest.json", bytes_of(*manifest_text)));
    for (const ManifestEntry& entry : manifest.entries) TRY_VOID(write_file_record(sealer, version_folder, entry));
    TRY_VOID(write_end_record(sealer));
    return sealer.finish();
}

// Lays the file out as magic, header length, header, then the sealed records. The keys are taken
// by value because the key is moved into the sealer. An early return leaves the partial file in
// place for the caller to remove.
std::expected<void, BackupError> write_archive_file(const fs::path& partial, const std::string& header,
                                                    ArchiveKeys keys, const fs::path& version_folder,
                                                    const VersionManifest& manifest) {
    // O_TRUNC discards what an interrupted export left under this name, and O_NOFOLLOW makes the
    // open fail if the name is a symbolic link. The mode is narrowed by the process umask.
    auto fd = file_ops::open_file(partial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!fd) return refused(Code::ArchiveWriteFailed);
    BufferedFileOutput output(fd->get());
    std::array<std::uint8_t, 4> length{};
    // Big-endian, highest byte first: a header of 300 bytes is written as 00 00 01 2C.
    for (std::size_t i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(header.size() >> (8 * (3 - i)));
    // These parts bypass the sealer, since the salt in the header is needed to derive the key that
    // opens the rest.
    if (!output.write(archive_magic) || !output.write(length) || !output.write(bytes_of(header)))
        return refused(Code::ArchiveWriteFailed);
    ChunkSealer sealer(output, std::move(keys.key), keys.header_digest, keys.nonce_prefix);
    TRY_VOID(write_records(sealer, version_folder, manifest));
    // Closed explicitly because a write error can surface only at close; it has to be known before
    // the caller renames the file.
    if (!file_ops::close_file(*fd)) return refused(Code::ArchiveWriteFailed);
    return {};
}

}  // namespace

// Staying in the destination's folder keeps the rename within one file system. "copia.bin" becomes
// "copia.bin.parcial"; the suffix is added to the full name, so the extension is kept.
fs::path partial_archive_path(const fs::path& destination) {
    return destination.parent_path() / (destination.filename().string() + ".parcial");
}

std::expected<ExportArchiveReport, BackupError> export_portable_archive(const fs::path& version_folder,
                                                                        const fs::path& destination,
                                                                        std::string_view passphrase,
                                                                        std::uint64_t now_ms, RandomSource& random) {
    // The cheapest refusal comes first, before the version is read or a key derived.
    if (scalar_count(passphrase) < min_passphrase_characters)
        return std::unexpected(BackupError::with_number(Code::PassphraseTooShort, min_passphrase_characters));
    const VersionManifest manifest = TRY(read_version_manifest(version_folder));
    const std::uint64_t content_bytes = TRY(check_archive_limits(manifest));

    ArchiveHeader header{.plan_id = manifest.plan_id,
                         .version_id = manifest.version_id,
                         .created_at_ms = now_ms,
                         .entry_count = manifest.entries.size(),
                         .content_bytes = content_bytes};
    // The salt must be in header.kdf before the next statement, which derives the key from it. It
    // is drawn anew for each export, so the same passphrase leads to different keys.
    header.kdf.salt_hex = hex_lower(TRY(draw<archive_salt_bytes>(random)));
    ArchiveKeys keys{.key = TRY(derive_archive_key(passphrase, header.kdf)),
                     .nonce_prefix = TRY(draw<std::tuple_size_v<NoncePrefix>>(random))};
    header.nonce_prefix_hex = hex_lower(keys.nonce_prefix);
    const std::string header_text = TRY(serialize_archive_header(header));
    // The digest covers the very string that is later written to the file. The header must
    // therefore be complete before it is serialized; a field set afterwards would reach neither
    // the file nor the digest.
    keys.header_digest = crypto::sha256(bytes_of(header_text));

    // Taken before the partial file is opened and held until the function returns, so it spans the
    // writing, the rename and the removal.
    const auto claim = PartialFileGuard::claim(destination);
    if (!claim)
        return std::unexpected(BackupError::of(Code::CannotWrite, path_display_name(destination.parent_path())));
    const fs::path partial = partial_archive_path(destination);
    auto written = write_archive_file(partial, header_text, std::move(keys), version_folder, manifest);
    // Skipped if writing failed, so a file already at the destination is replaced only by a
    // complete archive. A failed rename joins the same clean-up path.
    if (written && !file_ops::rename_replacing(partial, destination)) written = refused(Code::ArchiveWriteFailed);
    if (!written) {
        // The error_code form does not throw, and its outcome is ignored so that the first failure
        // is the one reported.
        std::error_code unremoved;
        fs::remove(partial, unremoved);
        return std::unexpected(std::move(written).error());
    }
    // The archive is already in place here, so failing to read its size does not fail the export;
    // the report then gives 0 instead of the error value file_size returns.
    std::error_code unsized;
    const std::uintmax_t size = fs::file_size(destination, unsized);
    return ExportArchiveReport{.archive_label = path_display_name(destination),
                               .version_id = manifest.version_id,
                               .entry_count = manifest.entries.size(),
                               .content_bytes = content_bytes,
                               .archive_bytes = unsized ? 0 : static_cast<std::uint64_t>(size)};
}

std::expected<ExportArchiveReport, BackupError> export_archive(BackupState& state, std::string_view plan_id,
                                                               std::string_view version_id, const fs::path& destination,
                                                               std::string_view passphrase) {
    const ResolvedPlan plan = TRY(state.resolve_plan(plan_id));
    const fs::path version_folder = TRY(version_dir(plan, version_id));
    // Begun only once the plan and version are resolved, so an unknown one is refused without
    // starting work. The object has to stay alive in this scope until the export returns.
    const auto work = TRY(state.begin_work());
    return export_portable_archive(version_folder, destination, passphrase, state.clock().now_ms());
}

}  // namespace zelvo::apps::backup
