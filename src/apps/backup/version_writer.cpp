#include "apps/backup/version_writer.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"
#include "core/parallel.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::backup {

namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;

std::string translated(const char* key) { return render(Message::key(key)); }

CopyProblem problem(FileOutcome outcome, std::string_view message) {
    return CopyProblem{.outcome = outcome, .message = std::string(message)};
}

// A link inside a source is recorded, never followed.
CopyProblem link_problem() {
    return problem(FileOutcome::Link, translated("backend.backup.versions.isSymbolicLinkNotFollowed"));
}

// A folder's entries in listing order; `error` is set when it cannot be listed whole.
std::vector<fs::directory_entry> list_folder(const fs::path& folder, std::error_code& error) {
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    return entries;
}

struct WalkedFolder {
    fs::path full;
    fs::path inside;  // below the source root; empty for the root
};

struct SourceFile {
    fs::path full;
    fs::path inside;
    std::uint64_t bytes = 0;  // its size when listed, for the run's progress; 0 when unknown
};

// The files of one source in copy order, or why it could not be listed.
using SourceListing = std::expected<std::vector<SourceFile>, BackupError>;

// Counts into a progress, when there is one.
void add(CopyProgress* progress, std::atomic<std::uint64_t> CopyProgress::*counter, std::uint64_t amount) {
    if (progress != nullptr) (progress->*counter).fetch_add(amount, std::memory_order_relaxed);
}

// What one try at copying a file came to.
struct Attempt {
    enum class Kind { Copied, TryAgain, GiveUp } kind;
    CopyProblem problem{};
    std::string sha256{};
    std::optional<FileFacts> facts{};  // the source's facts when it was found changed
};
Attempt try_again(CopyProblem problem) { return {.kind = Attempt::Kind::TryAgain, .problem = std::move(problem)}; }
Attempt give_up(CopyProblem problem) { return {.kind = Attempt::Kind::GiveUp, .problem = std::move(problem)}; }

std::span<const std::uint8_t> as_bytes(std::span<const char> block) {
    return {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()};
}

// What a file came to: its manifest entry, or the problem it is recorded with.
using CopyOutcome = std::variant<CopyProblem, ManifestEntry>;

// The copy read back through SHA-256 against the digest its source's bytes had; a copy that
// differs, or cannot be read back, is removed and its entry becomes the problem.
void read_back(const fs::path& destination, CopyOutcome& outcome) {
    const auto discard = [&](CopyProblem failure) {
        (void)file_ops::remove_file(destination);
        outcome = std::move(failure);
    };
    const auto stored = file_ops::open_regular(AT_FDCWD, destination, O_NOFOLLOW);
    if (!stored) return discard(copy_problem(stored.error()));
    const auto digest = digest_of_descriptor(stored->fd.get());
    if (!digest) return discard(copy_problem(digest.error()));
    if (digest->sha256 != std::get<ManifestEntry>(outcome).sha256)
        discard(problem(FileOutcome::Failed, translated("backend.backup.versions.copyDiffersFromOriginal")));
}

// The read-backs of a source's copies, off the thread that copies: the copies of each wave
// of files are read back on other threads while the next wave is copied, so a run reads its
// sources, and stops, in listing order as one by one. An environment that copies one file
// at a time has each copy read back at once, on the copying thread.
class ReadBacks {
public:
    ReadBacks(std::vector<CopyOutcome>& outcomes, std::size_t threads) : outcomes_(outcomes), threads_(threads) {}
    ReadBacks(const ReadBacks&) = delete;
    ReadBacks& operator=(const ReadBacks&) = delete;
    ~ReadBacks() { start_wave(); }

    // The outcome at `index` is an entry, and its copy is at `destination`; neither is
    // touched by the caller again until this is gone.
    void add(std::size_t index, fs::path destination) {
        if (threads_ <= 1) return read_back(destination, outcomes_[index]);
        wave_.push_back({index, std::move(destination)});
        if (wave_.size() >= wave_files) start_wave();
    }

private:
    static constexpr std::size_t wave_files = 64;
    struct Pending {
        std::size_t index;
        fs::path destination;
    };

    // The wave gathered so far, read back once the one before it has been.
    void start_wave() {
        std::jthread before = std::move(running_);
        if (before.joinable()) before.join();
        if (wave_.empty()) return;
        const auto read_wave = [this, wave = std::exchange(wave_, {})] {
            for_each_index("backup", wave.size(), threads_ - 1,
                           [&](std::size_t i) { read_back(wave[i].destination, outcomes_[wave[i].index]); });
        };
        try {
            running_ = start_named_thread("backup", "read-back", read_wave);
        } catch (const std::system_error&) {
            read_wave();  // without a thread to be had, here
        }
    }

    std::vector<CopyOutcome>& outcomes_;
    const std::size_t threads_;
    std::vector<Pending> wave_;
    std::jthread running_;
};

class VersionWriter {
public:
    VersionWriter(const ResolvedPlan& plan, const CopyEnvironment& environment, const StopFlag& stop,
                  fs::path files_folder, CopyProgress* progress)
        : plan_(plan),
          environment_(environment),
          stop_(stop),
          files_folder_(std::move(files_folder)),
          progress_(progress) {}

    // Every source listed first, so the progress knows the whole run, then each copied in turn.
    std::expected<void, BackupError> copy_sources() {
        std::vector<SourceListing> listings;
        for (const fs::path& root : plan_.source_roots) {
            listings.push_back(gather_files(root));
            for (const SourceFile& file : listings.back().value_or(std::vector<SourceFile>{})) {
                add(progress_, &CopyProgress::files_total, 1);
                add(progress_, &CopyProgress::bytes_total, file.bytes);
            }
        }
        for (std::size_t position = 0; position < listings.size(); ++position)
            TRY_VOID(copy_source(position, listings[position]));
        return {};
    }

    CopyReport report(std::string version_id) && {
        const bool complete =
            !cancelled_ && failed_ == 0 && std::ranges::all_of(skipped_, [](const SkippedEntry& entry) {
                return entry.outcome == FileOutcome::Excluded || entry.outcome == FileOutcome::Link;
            });
        return CopyReport{.version_id = std::move(version_id),
                          .entries = std::move(skipped_),
                          .copied = entries_.size(),
                          .skipped = 0,
                          .failed = failed_,
                          .total_bytes = total_bytes_,
                          .complete = complete,
                          .cancelled = cancelled_};
    }

    std::vector<ManifestEntry> take_entries() { return std::move(entries_); }
    std::vector<ManifestFolder> take_folders() { return std::move(folders_); }

private:
    std::expected<void, BackupError> copy_source(std::size_t position, const SourceListing& listing) {
        const fs::path& root = plan_.source_roots[position];
        const std::string label =
            position < plan_.plan.source_labels.size() ? plan_.plan.source_labels[position] : std::string();
        const fs::path folder_name = source_folder_name(position, label);
        record_links(root);
        if (!listing) return std::unexpected(listing.error());
        const std::vector<SourceFile>& files = *listing;
        std::vector<CopyOutcome> outcomes(files.size());
        {
            ReadBacks read_backs(outcomes, environment_.concurrent_files());
            for (std::size_t i = 0; i < files.size(); ++i) {
                fs::path destination = files_folder_ / folder_name / files[i].inside;
                outcomes[i] = copy_file(root, files[i], folder_name, destination);
                add(progress_, &CopyProgress::files_done, 1);
                add(progress_, &CopyProgress::bytes_done, files[i].bytes);
                if (std::holds_alternative<ManifestEntry>(outcomes[i])) read_backs.add(i, std::move(destination));
            }
        }
        for (std::size_t i = 0; i < files.size(); ++i) record_outcome(files[i], folder_name, std::move(outcomes[i]));
        return {};
    }

    // Every link below the root, in listing order; nothing below a link or an excluded folder
    // is looked at. Folders that cannot be listed are passed over here.
    void record_links(const fs::path& root) {
        std::vector<WalkedFolder> stack{{root, {}}};
        while (!stack.empty()) {
            const WalkedFolder folder = std::move(stack.back());
            stack.pop_back();
            std::error_code unlisted;
            for (const auto& entry : list_folder(folder.full, unlisted)) {
                const fs::path inside = folder.inside / entry.path().filename();
                if (path_is_excluded(inside, plan_.plan.exclusions)) continue;
                std::error_code unexamined;
                const auto own = entry.symlink_status(unexamined);
                if (!unexamined && fs::is_symlink(own)) {
                    record(manifest_relative_path(inside), link_problem());
                    continue;
                }
                std::error_code not_folder;
                if (unexamined ? fs::is_directory(entry.path(), not_folder) : fs::is_directory(own))
                    stack.push_back({entry.path(), inside});
            }
        }
    }

    // The files below the root in copy order. A folder that cannot be listed ends the run.
    std::expected<std::vector<SourceFile>, BackupError> gather_files(const fs::path& root) const {
        std::vector<SourceFile> files;
        std::vector<WalkedFolder> stack{{root, {}}};
        while (!stack.empty()) {
            const WalkedFolder folder = std::move(stack.back());
            stack.pop_back();
            std::error_code unlisted;
            auto entries = list_folder(folder.full, unlisted);
            if (unlisted) return std::unexpected(BackupError::of(Code::CannotRead, path_display_name(folder.full)));
            std::ranges::sort(entries, {}, [](const fs::directory_entry& entry) { return entry.path(); });
            for (const auto& entry : entries) {
                fs::path inside = folder.inside / entry.path().filename();
                if (path_is_excluded(inside, plan_.plan.exclusions)) continue;
                std::error_code unexamined;
                const auto own = entry.symlink_status(unexamined);
                if (!unexamined && fs::is_symlink(own)) continue;  // recorded by the link walk
                std::error_code not_folder;
                if (fs::is_directory(entry.path(), not_folder)) {
                    stack.push_back({entry.path(), std::move(inside)});
                    continue;
                }
                if (files.size() >= max_files_per_source)
                    return std::unexpected(
                        BackupError::too_many(Code::TooManyFiles, files.size() + 1, max_files_per_source));
                std::error_code unsized;
                const std::uint64_t bytes = entry.file_size(unsized);
                files.push_back({entry.path(), std::move(inside), unsized ? 0 : bytes});
            }
        }
        std::ranges::sort(files, [](const SourceFile& a, const SourceFile& b) {
            return std::tie(a.full, a.inside) < std::tie(b.full, b.inside);
        });
        return files;
    }

    // The file copied, its copy not yet read back: its manifest entry, or the problem it is
    // recorded with.
    CopyOutcome copy_file(const fs::path& root, const SourceFile& file, const fs::path& folder_name,
                          const fs::path& destination) {
        const std::string relative = manifest_relative_path(folder_name / file.inside);
        if (stop_->load(std::memory_order_relaxed))
            return problem(FileOutcome::Cancelled, translated("backend.backup.versions.itWasNotCopied"));
        const auto facts = environment_.facts(file.full);
        if (!facts) return copy_problem(facts.error());
        if (facts->link) return link_problem();
        if (facts->cloud_only)
            return problem(FileOutcome::CloudPlaceholder, translated("backend.backup.versions.fileOnlyInCloud"));
        if (facts->size > max_copied_file_bytes)
            return problem(FileOutcome::Failed, translated("backend.backup.versions.fileOverCopyLimit"));

        if (auto made = make_stored_folders(root, folder_name, file.inside.parent_path()); !made)
            return copy_problem(made.error());

        // Each try compares the source with the facts the one before it ended on, so a file
        // that changed during one read is copied by the next.
        FileFacts expected = *facts;
        // The owner keeps reading, so that the copy can be proved and restored.
        const mode_t permissions = file_ops::copy_permissions(facts->permissions) | S_IRUSR;
        CopyProblem last;
        for (int attempt = 0; attempt < copy_attempts; ++attempt) {
            if (expected.size > max_copied_file_bytes) break;
            Attempt tried = try_copy(file.full, expected, destination, permissions);
            switch (tried.kind) {
                case Attempt::Kind::Copied:
                    return ManifestEntry{.relative_path = relative,
                                         .bytes = expected.size,
                                         .sha256 = std::move(tried.sha256),
                                         .modified_ms = expected.modified_ms,
                                         .mode = static_cast<std::uint32_t>(facts->permissions & 07777)};
                case Attempt::Kind::GiveUp: return std::move(tried.problem);
                case Attempt::Kind::TryAgain:
                    last = std::move(tried.problem);
                    if (tried.facts) expected = *tried.facts;
                    break;
            }
        }
        if (expected.size > max_copied_file_bytes)
            last = problem(FileOutcome::Failed, translated("backend.backup.versions.fileOverCopyLimit"));
        (void)file_ops::remove_file(destination);
        return last;
    }

    // A file's outcome into the manifest or the report, in listing order.
    void record_outcome(const SourceFile& file, const fs::path& folder_name, CopyOutcome outcome) {
        if (auto* entry = std::get_if<ManifestEntry>(&outcome)) {
            total_bytes_ = saturating_add(total_bytes_, entry->bytes);
            entries_.push_back(std::move(*entry));
            return;
        }
        auto& failure = std::get<CopyProblem>(outcome);
        if (failure.outcome == FileOutcome::Cancelled) cancelled_ = true;
        record_problem(file, manifest_relative_path(folder_name / file.inside), std::move(failure));
    }

    // One pass: the source streamed through SHA-256 into the destination, the source's facts
    // checked again (the copy is read back later, by read_back). A copy that is not proved is
    // removed, except one whose writing failed.
    Attempt try_copy(const fs::path& source, const FileFacts& before, const fs::path& destination,
                     mode_t permissions) const {
        auto writer = environment_.create(destination, permissions);
        if (!writer) return give_up(copy_problem(writer.error()));
        crypto::Sha256 hasher;
        std::uint64_t read_bytes = 0;
        std::error_code write_error;
        const auto read = environment_.read(source, [&](std::span<const char> block) {
            read_bytes += block.size();
            if (read_bytes > before.size) return false;  // it grew: the recheck below says so
            hasher.update(as_bytes(block));
            auto written = (*writer)->write(block);
            if (!written) write_error = written.error();
            return written.has_value();
        });
        if (write_error) return give_up(copy_problem(write_error));
        const auto finished = (*writer)->finish();
        const auto discard = [&](CopyProblem problem, Attempt (*outcome)(CopyProblem)) {
            (void)file_ops::remove_file(destination);
            return outcome(std::move(problem));
        };
        if (!read) return discard(copy_problem(read.error()), try_again);
        if (!finished) return give_up(copy_problem(finished.error()));
        const auto after = environment_.facts(source);
        if (!after) return discard(copy_problem(after.error()), give_up);
        if (read_bytes != before.size || after->size != before.size || after->modified_ms != before.modified_ms) {
            Attempt changed = discard(
                problem(FileOutcome::ChangedWhileReading, translated("backend.backup.versions.fileChangedWhileRead")),
                try_again);
            changed.facts = *after;
            return changed;
        }
        return Attempt{.kind = Attempt::Kind::Copied, .sha256 = hex_lower(hasher.finish())};
    }

    // The folders from the source's own folder in "files" down to `inside`, each made once
    // with the permission bits of the source folder it stands for, so a private folder stays
    // private on the backup disk; the owner keeps every right, so the copies can be written.
    std::expected<void, std::error_code> make_stored_folders(const fs::path& root, const fs::path& folder_name,
                                                             const fs::path& inside) {
        fs::path source = root;
        fs::path stored = files_folder_ / folder_name;
        TRY_VOID(make_stored_folder(source, stored));
        for (const auto& name : inside) {
            source /= name;
            stored /= name;
            TRY_VOID(make_stored_folder(source, stored));
        }
        return {};
    }
    std::expected<void, std::error_code> make_stored_folder(const fs::path& source, const fs::path& stored) {
        if (made_folders_.contains(stored)) return {};
        struct stat facts {};
        if (::stat(source.c_str(), &facts) != 0) return std::unexpected(file_ops::errno_code(errno));
        TRY_VOID(file_ops::create_folder(stored, 0700));
        const auto folder = TRY(file_ops::open_file(stored, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (::fchmod(folder.get(), file_ops::copy_permissions(facts.st_mode) | S_IRWXU) != 0)
            return std::unexpected(file_ops::errno_code(errno));
        made_folders_.insert(stored);
        if (const auto below = stored.lexically_relative(files_folder_); !below.empty())
            folders_.push_back({.relative_path = manifest_relative_path(below),
                                .mode = static_cast<std::uint32_t>(facts.st_mode & 07777)});
        return {};
    }

    // A link is named by its path inside its source, like the ones the link walk finds.
    void record_problem(const SourceFile& file, const std::string& relative, CopyProblem problem) {
        record(problem.outcome == FileOutcome::Link ? manifest_relative_path(file.inside) : relative,
               std::move(problem));
    }

    void record(std::string relative, CopyProblem problem) {
        if (problem.outcome == FileOutcome::Failed) ++failed_;
        // Shown as it is and never opened: its text, whatever the name's bytes.
        skipped_.push_back(
            {.relative_path = utf8_lossy(relative), .outcome = problem.outcome, .message = std::move(problem.message)});
    }

    const ResolvedPlan& plan_;
    const CopyEnvironment& environment_;
    const StopFlag& stop_;
    fs::path files_folder_;
    std::vector<ManifestEntry> entries_{};
    std::vector<ManifestFolder> folders_{};
    std::vector<SkippedEntry> skipped_{};
    std::uint64_t total_bytes_ = 0;
    std::uint64_t failed_ = 0;
    bool cancelled_ = false;
    std::set<fs::path> made_folders_{};
    CopyProgress* progress_;
};

void write_pending_mark(const fs::path& version_folder, const ResolvedPlan& plan, std::uint64_t started_at_ms,
                        const std::string& version_id) {
    json::Value mark = json::Value::object();
    mark["planId"] = plan.plan.id;
    mark["startedAtMs"] = started_at_ms;
    mark["versionId"] = version_id;
    if (const auto text = json::write_compact(mark)) (void)write_whole_file(version_folder / "pending.json", *text);
}

std::expected<void, BackupError> write_manifest(const fs::path& version_folder, const VersionManifest& manifest) {
    const auto not_recorded = [] { return std::unexpected(BackupError::of(Code::ManifestNotRecorded)); };
    const auto text = json::write_pretty(manifest_value(manifest), 2);
    if (!text) return not_recorded();
    const fs::path partial = version_folder / "manifest.json.partial";
    if (!write_whole_file(partial, *text)) return not_recorded();
    if (!file_ops::rename_replacing(partial, version_folder / "manifest.json")) return not_recorded();
    return {};
}

bool flush_destination(const fs::path& version_folder) {
    const auto folder = file_ops::open_file(version_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder && file_ops::sync_file_system(folder->get());
}

bool is_letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::expected<CopyReport, BackupError> write_version(const ResolvedPlan& plan, const CopyEnvironment& environment,
                                                     const StopFlag& stop, std::uint64_t started_at_ms,
                                                     CopyProgress* progress) {
    const auto cannot_write = [&] {
        return std::unexpected(BackupError::of(Code::CannotWrite, plan.plan.destination_label));
    };
    const fs::path versions = plan.versions_dir();
    if (!create_private_folders(versions)) return cannot_write();
    const std::string version_id = version_id_of(next_version_number(versions));
    const fs::path version_folder = versions / version_id;
    std::error_code unexamined;
    if (fs::exists(fs::symlink_status(version_folder, unexamined)))
        return std::unexpected(BackupError::of(Code::VersionAlreadyExists));
    const fs::path files_folder = version_folder / "files";
    if (!create_private_folders(files_folder)) return cannot_write();
    write_pending_mark(version_folder, plan, started_at_ms, version_id);

    VersionWriter writer(plan, environment, stop, files_folder, progress);
    TRY_VOID(writer.copy_sources());

    VersionManifest manifest{.version_id = version_id,
                             .plan_id = plan.plan.id,
                             .created_at_ms = started_at_ms,
                             .entries = writer.take_entries(),
                             .preserved_metadata = metadata_texts(preserved_metadata_texts),
                             .not_preserved_metadata = metadata_texts(not_preserved_metadata_texts),
                             .folders = writer.take_folders()};
    CopyReport report = std::move(writer).report(version_id);
    report.copied = manifest.entries.size();
    report.skipped = report.entries.size();
    manifest.complete = report.complete;
    manifest.skipped = report.entries;
    manifest.total_bytes = report.total_bytes;
    // The copies were proved from the page cache: they reach the disk before the manifest
    // names them, and the manifest before the pending mark goes, so a power cut never leaves
    // a version that says it is whole without its files. One flush of the destination's file
    // system each, not one per file.
    if (!flush_destination(version_folder)) return cannot_write();
    TRY_VOID(write_manifest(version_folder, manifest));
    if (!flush_destination(version_folder)) return cannot_write();
    if (report.complete) (void)file_ops::remove_file(version_folder / "pending.json");
    return report;
}

bool path_is_excluded(const fs::path& inside_source, const std::vector<std::string>& exclusions) {
    const auto backslashed = [](std::string text) {
        std::ranges::replace(text, '/', '\\');
        return text;
    };
    const std::string text = backslashed(unicode_lower(utf8_lossy(inside_source.generic_string())));
    std::vector<std::string> segments;
    for (const auto& element : inside_source)
        if (element != "." && element != ".." && !element.has_root_path())
            segments.push_back(unicode_lower(utf8_lossy(element.native())));
    for (const std::string& exclusion : exclusions) {
        const std::string wanted = backslashed(unicode_lower(trim_unicode_whitespace(exclusion)));
        if (wanted.empty()) continue;
        if (wanted.starts_with("*.")) {
            if (!segments.empty() && segments.back().ends_with(wanted.substr(1))) return true;
            continue;
        }
        if (std::ranges::find(segments, wanted) != segments.end() || text.find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

std::string source_folder_name(std::size_t position, std::string_view label) {
    std::string name = fmt::format("{:02}-", position);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
    const auto length = static_cast<std::int32_t>(label.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && (c == '-' || is_letter_or_digit(c))) name.append(label.substr(start, at - start));
        else name.push_back('_');
    }
    return name;
}

std::uint64_t next_version_number(const fs::path& versions_folder) {
    std::uint64_t highest = 0;
    std::error_code unlisted;
    for (const auto& entry : list_folder(versions_folder, unlisted)) {
        const std::string name = entry.path().filename().string();
        if (!is_valid_utf8(name) || !name.starts_with('v')) continue;
        std::string_view digits = std::string_view(name).substr(1);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size()) highest = std::max(highest, number);
    }
    return saturating_add(highest, 1);
}

std::string version_id_of(std::uint64_t number) { return fmt::format("v{:06}", number); }

CopyProblem copy_problem(std::error_code error) {
    switch (error.value()) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO: return problem(FileOutcome::Failed, translated("backend.backup.versions.fileOrDeviceBecame"));
        case EACCES:
        case EPERM: return problem(FileOutcome::Refused, translated("backend.backup.versions.systemRefusedAccessTo"));
        case ENOSPC:
        case EDQUOT: return problem(FileOutcome::Failed, translated("backend.backup.versions.destinationDiskFull"));
        case ELOOP: return link_problem();
        // The destination's file system cannot hold the name (FAT and the like, or a name too long).
        case EINVAL:
        case EILSEQ:
        case ENAMETOOLONG: return problem(FileOutcome::Failed, translated("backend.backup.versions.nameNotStorable"));
        default: break;
    }
    return problem(FileOutcome::Locked, translated("backend.backup.versions.thisFileWasBeing"));
}

std::string manifest_relative_path(const fs::path& path) { return path.generic_string(); }

std::expected<void, std::error_code> write_whole_file(const fs::path& file, std::string_view text) {
    auto fd = TRY(file_ops::open_file(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    TRY_VOID(file_ops::write_all(fd.get(), text));
    return file_ops::close_file(fd);
}

std::array<timespec, 2> modification_times(std::uint64_t modified_ms) {
    return {timespec{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
            timespec{.tv_sec = static_cast<time_t>(modified_ms / 1000),
                     .tv_nsec = static_cast<long>(modified_ms % 1000) * 1'000'000}};
}

std::expected<void, std::error_code> create_private_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path above = folder; !above.empty(); above = above.parent_path()) {
        struct stat facts {};
        if (::stat(above.c_str(), &facts) == 0) break;
        missing.push_back(above);
        if (above == above.parent_path()) break;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) TRY_VOID(file_ops::create_folder(*made, 0700));
    return {};
}

std::expected<FileDigest, std::error_code> digest_of_descriptor(int fd) {
    crypto::Sha256 hasher;
    std::uint64_t bytes = 0;
    TRY_VOID(read_blocks(fd, [&](std::span<const char> block) {
        hasher.update(as_bytes(block));
        bytes += block.size();
        return true;
    }));
    return FileDigest{.sha256 = hex_lower(hasher.finish()), .bytes = bytes};
}

}  // namespace zelvo::apps::backup
