/*
 * Checks a stored backup version against its manifest, either by hashing the stored files in place
 * or by also restoring them into a test folder and hashing the result. Both ways read the
 * manifest, pass each entry through a check that gives exactly one outcome to Findings, and let
 * finish write the verification record and build the report. A bad file therefore becomes part of
 * the report, while an unreadable manifest or an unusable test folder ends the run with an error
 * and leaves the record as it was. verify_version resolves the plan and chooses between the two.
 */
#include "apps/backup/verification.hpp"

#include <fcntl.h>

#include "apps/backup/version_paths.hpp"
#include "apps/backup/version_writer.hpp"
#include "core/crypto.hpp"
#include "core/documents.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::backup {

namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;

namespace texts {
constexpr std::string_view unaccepted_path =
    "O manifesto desta versão tem um caminho que o Zelvo não aceita. Este ficheiro não foi verificado.";
constexpr std::string_view damaged =
    "O conteúdo guardado já não corresponde ao que o manifesto declara. Este ficheiro está danificado.";
}  // namespace texts

std::string translated(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

// The stored copy of a manifest path, opened below the version's "files" folder with no link
// followed at any step, and only when it is a regular file.

// What a run found, entry by entry.
class Findings {
public:
    explicit Findings(const VersionManifest& manifest) : manifest_(manifest) {}

    void matched() { ++matched_; }
    void mismatched(const ManifestEntry& entry, std::string message) {
        // A path need not be valid UTF-8, so the report gets a converted copy of it.
        mismatched_.push_back({utf8_lossy(entry.relative_path), std::move(message)});
    }
    void missing(const ManifestEntry& entry) { missing_.push_back(utf8_lossy(entry.relative_path)); }

    // Records the outcome at `run_level` and answers the report with the level read back.
    VerificationReport finish(const fs::path& version_folder, VerificationLevel run_level, std::uint64_t now_ms) && {
        const bool intact = mismatched_.empty() && missing_.empty();
        // One mismatched or missing file is enough to record Copied, whatever level the run was
        // aiming for.
        write_verification_record(version_folder, intact ? run_level : VerificationLevel::Copied, intact, now_ms);
        const std::uint64_t declared = manifest_.entries.size();
        // The counts must be taken before the lists are moved into the report below, which would
        // leave them empty.
        auto scope = summarise_verification_problems(declared, matched_, mismatched_.size(), missing_.size());
        return VerificationReport{
            .version_id = manifest_.version_id,
            .level = read_verification_level(version_folder),
            .declared = declared,
            .matched = matched_,
            .mismatched = std::move(mismatched_),
            .missing = std::move(missing_),
            .intact = intact,
            .sentence = shown_text(level_sentence(intact ? run_level : VerificationLevel::Copied)),
            .scope = std::move(scope),
        };
    }

private:
    // Only a reference is kept, so the manifest must live until finish has built the report.
    const VersionManifest& manifest_;
    std::uint64_t matched_ = 0;
    std::vector<MismatchedFile> mismatched_{};
    std::vector<std::string> missing_{};
};

void check_entry(const fs::path& version_folder, const ManifestEntry& entry, Findings& findings) {
    const auto stored = version_file_path(version_folder, entry.relative_path);
    if (!stored) return findings.mismatched(entry, std::string(texts::unaccepted_path));
    // This comes before the open, which refuses links too: there the file would be reported as
    // missing instead of with the message about a link.
    if (!check_no_links_on_path(*stored, version_folder / "files"))
        return findings.mismatched(entry, translated("backend.backup.verify.storedFilePassesLink"));
    const auto file = open_stored_file(version_folder, entry.relative_path);
    // Every failure to open counts as missing, not just an absent file, and so does a failure to
    // read below.
    if (!file) return findings.missing(entry);
    const auto digest = digest_of_descriptor(file->fd.get());
    if (!digest) return findings.missing(entry);
    // The size is compared first because its message can name both numbers: a file cut from 12
    // bytes to 10 is reported with 10 and 12, not with the general text about damage.
    if (digest->bytes != entry.bytes)
        return findings.mismatched(
            entry, translated("backend.backup.verify.savedFileHasBytes",
                              {{"bytes", std::to_string(digest->bytes)}, {"bytes2", std::to_string(entry.bytes)}}));
    if (digest->sha256 != entry.sha256) return findings.mismatched(entry, std::string(texts::damaged));
    findings.matched();
}

// The stored file streamed into `restored` through SHA-256: its digest, or what failed.
enum class RestoreStep { ReadStored, WriteRestored };
struct RestoreFailure {
    RestoreStep step;
};
std::expected<FileDigest, RestoreFailure> restore_into(const file_ops::RegularFile& stored, const fs::path& restored) {
    // An existing file would be emptied, and a link in the last place of the path is refused
    // rather than written through.
    auto out = file_ops::open_file(restored, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!out) return std::unexpected(RestoreFailure{RestoreStep::WriteRestored});
    crypto::Sha256 hasher;
    std::uint64_t bytes = 0;
    bool written = true;
    const auto read = read_blocks(stored.fd.get(), [&](std::span<const char> block) {
        // The hash is taken from the bytes as read, before they are written, so it describes the
        // stored file and can later be held against the restored one.
        hasher.update({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
        bytes += block.size();
        written = file_ops::write_all(out->get(), std::string_view(block.data(), block.size())).has_value();
        return written;
    });
    // `written` is looked at before the outcome of the reading, so a block that could not be
    // written counts as WriteRestored whatever read_blocks answers after being told to stop. The
    // close is checked as well, since a file system may report a failed write only then.
    if (!written || !file_ops::close_file(*out)) return std::unexpected(RestoreFailure{RestoreStep::WriteRestored});
    if (!read) return std::unexpected(RestoreFailure{RestoreStep::ReadStored});
    return FileDigest{.sha256 = hex_lower(hasher.finish()), .bytes = bytes};
}

// Restores one entry below the test folder and reads it back. Each way out reports exactly one
// outcome, so the matched, mismatched and missing counts add up to the entries declared.
void rehearse_entry(const fs::path& version_folder, const fs::path& test_folder, const ManifestEntry& entry,
                    Findings& findings) {
    const auto unaccepted = [&] {
        findings.mismatched(entry, translated("backend.backup.verify.manifestForThisVersion"));
    };
    const auto stored_path = version_file_path(version_folder, entry.relative_path);
    if (!stored_path) return unaccepted();
    if (!check_no_links_on_path(*stored_path, version_folder / "files"))
        return findings.mismatched(entry, translated("backend.backup.verify.savedFileIsLink"));
    const auto stored = open_stored_file(version_folder, entry.relative_path);
    if (!stored) return findings.missing(entry);
    const fs::path restored = joined_stored_path(test_folder, entry.relative_path);
    // The manifest path may have folders in it, and these must exist below the test folder before
    // the file can be created.
    if (!file_ops::create_folders(restored.parent_path()))
        return findings.mismatched(entry, translated("backend.backup.verify.couldNotCreateTest"));
    const auto copied = restore_into(*stored, restored);
    if (!copied && copied.error().step == RestoreStep::ReadStored) return findings.missing(entry);
    if (!copied) return findings.mismatched(entry, translated("backend.backup.verify.testFailedToWrite"));
    // The restored file is opened anew and hashed from its own content, so the comparison does not
    // rest on what the writing side believed it had written.
    const auto back = file_ops::open_regular(AT_FDCWD, restored, O_NOFOLLOW);
    const auto read_back = back ? digest_of_descriptor(back->fd.get()) : std::unexpected(back.error());
    if (!read_back) return findings.missing(entry);
    // The first two comparisons show that the restored file equals what was read from the version;
    // the last shows that what was read is what the manifest declares.
    if (read_back->bytes != copied->bytes || read_back->sha256 != copied->sha256 || copied->sha256 != entry.sha256)
        return findings.mismatched(entry, translated("backend.backup.verify.fileRecoveredDuringTest"));
    findings.matched();
}

}  // namespace

// Opens the path one name at a time, each relative to the folder opened before it. For "a/b/c.txt"
// that is "files", then a, then b, then c.txt as a regular file. O_NOFOLLOW covers only the last
// name of a path, so a single open of the whole path would still follow a link at a or b.
std::expected<file_ops::RegularFile, std::error_code> open_stored_file(const fs::path& version_folder,
                                                                       std::string_view relative_path) {
    if (!validate_manifest_path(relative_path))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const fs::path relative = joined_stored_path({}, relative_path);
    auto folder = TRY(file_ops::open_at(AT_FDCWD, version_folder / "files", O_RDONLY | O_DIRECTORY));
    for (const auto& name : relative.parent_path())
        folder = TRY(file_ops::open_at(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    return file_ops::open_regular(folder.get(), relative.filename(), O_NOFOLLOW);
}

BackupResult<VerificationReport> verify_version(BackupState& state, std::string_view plan_id,
                                                std::string_view version_id, bool rehearse) {
    const ResolvedPlan plan = TRY(state.resolve_plan(plan_id));
    const fs::path version_folder = TRY(version_dir(plan, version_id));
    // The value is held to the end of the function, so the work it stands for spans the whole
    // check and not just this line.
    const auto work = TRY(state.begin_work());
    // The time is read before the check begins, so the record carries the start of the run.
    if (!rehearse) return check_version_integrity(version_folder, state.clock().now_ms());
    std::error_code unmade;
    fs::create_directories(state.staging_dir(), unmade);
    // The error code decides, not the returned bool, which is also false when the folder already
    // exists.
    if (unmade) return std::unexpected(working_folder_error(unmade));
    return rehearse_version_recovery(version_folder, state.staging_dir(), state.clock().now_ms());
}

BackupResult<VerificationReport> check_version_integrity(const fs::path& version_folder, std::uint64_t now_ms) {
    const VersionManifest manifest = TRY(read_version_manifest(version_folder));
    Findings findings(manifest);
    for (const ManifestEntry& entry : manifest.entries) check_entry(version_folder, entry, findings);
    return std::move(findings).finish(version_folder, VerificationLevel::IntegrityVerified, now_ms);
}

BackupResult<VerificationReport> rehearse_version_recovery(const fs::path& version_folder,
                                                           const fs::path& staging_folder, std::uint64_t now_ms) {
    const VersionManifest manifest = TRY(read_version_manifest(version_folder));
    // The manifest's id names the folder; one that is not a single plain name would place the
    // folder (and its removal) elsewhere.
    const std::string test_name = "ensaio-" + manifest.version_id;
    // The prefix makes an id such as ".." the plain name "ensaio-..", so a slash is what could
    // still lead to another folder. A NUL byte would cut the name short in system calls.
    if (test_name.find('/') != std::string::npos || file_ops::has_nul_byte(test_name))
        return std::unexpected(BackupError::of(Code::RehearsalFailed));
    const fs::path test_folder = staging_folder / test_name;
    std::error_code unexamined;
    // The status is that of the name itself, so even a link to nowhere counts as present. Whatever
    // is there is left alone, because the removal at the end would delete it.
    if (fs::exists(fs::symlink_status(test_folder, unexamined)))
        return std::unexpected(BackupError::of(Code::RehearsalFolderNotEmpty));
    if (!file_ops::create_folders(test_folder)) return std::unexpected(BackupError::of(Code::RehearsalFailed));
    Findings findings(manifest);
    for (const ManifestEntry& entry : manifest.entries) rehearse_entry(version_folder, test_folder, entry, findings);
    // The restored files stay until all entries are done, so the staging disk needs room for the
    // whole version. A failed removal does not change the report, but the folder left behind makes
    // the next rehearsal of this version answer RehearsalFolderNotEmpty.
    std::error_code unremoved;
    fs::remove_all(test_folder, unremoved);
    return std::move(findings).finish(version_folder, VerificationLevel::RecoveryRehearsed, now_ms);
}

void write_verification_record(const fs::path& version_folder, VerificationLevel level, bool intact,
                               std::uint64_t checked_at_ms) {
    // A good result never lowers the stored level, and in that case the earlier check time stays
    // too. A bad result is always written, even over a higher level.
    if (intact && level < read_verification_level(version_folder)) return;
    const StoredVerification record{.level = level, .checked_at_ms = checked_at_ms, .intact = intact};
    const auto text = json::write_pretty(json::to_value(record), 2);
    // A record that cannot be written is no error for the caller; finish shows it indirectly, by
    // reading the level from the folder again.
    if (text) (void)write_file_atomically(version_folder, version_folder / "verification.json", *text);
}

std::optional<std::string> summarise_verification_problems(std::uint64_t declared, std::uint64_t matched,
                                                           std::uint64_t mismatched, std::uint64_t missing) {
    // No text means no problems. With 5 declared, 3 matched, 1 mismatched and 1 missing, the
    // sentence gets all four numbers.
    if (mismatched == 0 && missing == 0) return std::nullopt;
    return translated("backend.backup.verify.thisVersionHasFiles", {{"declared", std::to_string(declared)},
                                                                    {"matched", std::to_string(matched)},
                                                                    {"mismatched", std::to_string(mismatched)},
                                                                    {"missing", std::to_string(missing)}});
}

// Adds the full list of levels to a report already turned into JSON, each with its label and
// sentence, whichever level the version has reached.
void serialize_levels_field(json::Value& report) {
    json::Value levels = json::Value::array();
    for (const auto level :
         {VerificationLevel::Copied, VerificationLevel::IntegrityVerified, VerificationLevel::RecoveryRehearsed}) {
        json::Value entry = json::Value::object();
        entry["level"] = json::to_value(level);
        entry["label"] = shown_text(level_label(level));
        entry["sentence"] = shown_text(level_sentence(level));
        levels.push_back(std::move(entry));
    }
    report["levels"] = std::move(levels);
}

}  // namespace zelvo::apps::backup
