/*
 * Writes documents by filling a temporary file and renaming it onto the target, and reads them
 * back under a size limit. A staged write runs in a fixed order: create opens the temporary file,
 * append fills it, and publish syncs, closes and renames it, while the destructor removes whatever
 * was not published. Leftovers of interrupted writes are found by name alone, so temporary_name
 * and is_temporary_name must change together. The rest moves damaged files into a quarantine
 * folder without overwriting earlier ones and checks a document's schema version before its
 * content is used.
 */
#include "core/documents.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace zelvo {
namespace {

enum class Publish { Replace, NoReplace };

// Step used by read_limited only once the string's reserved capacity is used up, that is, when a
// file turns out longer than its reported size.
constexpr std::size_t read_chunk = 64 * 1024;
// Unit in which append starts write-back; a partly filled last page waits for a later append or
// for the sync in publish.
constexpr std::uint64_t page_size = 4096;

DocumentError io_error(std::error_code code) { return {DocumentError::Kind::Io, code}; }

std::expected<void, DocumentError> replace_target(const std::filesystem::path& temp,
                                                  const std::filesystem::path& target) {
    TRY_VOID_MAP(file_ops::rename_replacing(temp, target), io_error);
    return {};
}

// ".<stem>-<pid>-<counter>.tmp": the name of a write's temporary file.
std::string temporary_name(std::string_view stem, std::uint64_t counter) {
    // Stem "report", process 4711 and counter 7 give ".report-4711-7.tmp". The process id keeps
    // two running processes apart, the counter two writes within one process.
    return fmt::format(".{}-{}-{}.tmp", stem, ::getpid(), counter);
}

// A regular file opened for reading; NotFound only for a missing one.
std::expected<file_ops::RegularFile, DocumentError> open_document(const std::filesystem::path& path) {
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) {
        const bool missing = file.error() == std::errc::no_such_file_or_directory;
        return std::unexpected(
            DocumentError{missing ? DocumentError::Kind::NotFound : DocumentError::Kind::Io, file.error()});
    }
    return std::move(*file);
}

// Empty text is refused, so a name with nothing between two dashes, such as ".a--7.tmp", does not
// pass as a temporary name.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether name has the form temporary_name gives, whatever the process and counter.
bool is_temporary_name(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    // The length test matters for ".tmp" itself: it starts with a dot and ends with the suffix,
    // but has 4 characters where 5 are needed, and the subtraction on the next line would wrap
    // around.
    if (!name.starts_with('.') || !name.ends_with(suffix) || name.size() < 1 + suffix.size()) return false;
    std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());  // "<stem>-<pid>-<counter>"
    // Numbers are peeled off from the right because the stem may contain dashes itself: "a-b-12-7"
    // loses "7", then "12", and leaves "a-b". What is left is not checked, so an empty stem passes
    // too.
    for (int number = 0; number < 2; ++number) {
        const std::size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos || !all_digits(rest.substr(dash + 1))) return false;
        rest = rest.substr(0, dash);
    }
    return true;
}

std::expected<void, DocumentError> write_file(const std::filesystem::path& folder, const std::filesystem::path& target,
                                              std::string_view bytes, Publish mode) {
    // An early return from here on destroys staged, which removes the temporary file, so no
    // failure path needs its own cleanup.
    StagedFile staged = TRY(StagedFile::create(folder, target));
    TRY_VOID(staged.append(bytes));
    return mode == Publish::Replace ? staged.publish_replacing() : staged.publish_new();
}

}  // namespace

std::string describe(const DocumentError& error) {
    std::string text;
    switch (error.kind) {
        case DocumentError::Kind::NotFound: text = "not found"; break;
        case DocumentError::Kind::TooLarge: text = "too large"; break;
        case DocumentError::Kind::AlreadyExists: text = "already exists"; break;
        case DocumentError::Kind::Io: text = "input/output error"; break;
    }
    // A code of zero adds nothing, so TooLarge, which is created here without a code, reads just
    // "too large", while an Io error carries the system's message after the colon.
    if (error.code) text += ": " + error.code.message();
    return text;
}

// Gives each caller in this process a different number, starting at 1. Relaxed order is enough
// because only uniqueness counts; no other data is published through the counter.
std::uint64_t next_file_counter() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::expected<std::string, DocumentError> read_limited(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto file = TRY(open_document(path));
    // One byte beyond the maximum is enough to prove a file too large without reading the rest:
    // with a maximum of 10, a 500-byte file is read up to 11 bytes and refused. Saturation keeps
    // the largest possible maximum from wrapping to a limit of 0.
    const std::uint64_t limit = saturating_add(max_bytes, 1);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(saturating_add(file.size, 1), limit)));
    while (bytes.size() < limit) {
        // The size fstat gave (and one byte more, to see the end) in one read, then the end
        // seen in the room left; a file that grew since is read on in chunks.
        const std::size_t start = bytes.size();
        const std::uint64_t room = bytes.capacity() - start;
        const std::uint64_t wanted = room > 0 ? room : read_chunk;
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit - start));
        // The room is read into as it stands, never zero-filled first.
        std::expected<std::size_t, std::error_code> got;
        // Only the bytes actually read become part of the string. On a failed read value_or(0)
        // gives back the old length, and the error is returned just after; it cannot leave from
        // inside the callback.
        bytes.resize_and_overwrite(start + chunk, [&](char* data, std::size_t) {
            got = file_ops::read_some(file.fd.get(), data + start, chunk);
            return start + got.value_or(0);
        });
        const std::size_t read = TRY_MAP(std::move(got), io_error);
        if (read == 0) break;
    }
    if (bytes.size() > max_bytes) return std::unexpected(DocumentError{DocumentError::Kind::TooLarge, {}});
    return bytes;
}

// Hands the file to take in blocks, using one buffer again and again, so a view is valid only
// during its call. Blocks already handed over are not taken back when a later read fails or the
// limit is passed; the caller must treat them as provisional until this returns success. An empty
// file gives no call.
std::expected<void, DocumentError> read_limited_blocks(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                       const std::function<void(std::string_view)>& take) {
    const auto file = TRY(open_document(path));
    const std::uint64_t limit = saturating_add(max_bytes, 1);
    std::vector<char> block(document_block_size);
    std::uint64_t total = 0;
    for (bool at_end = false; !at_end && total < limit;) {
        // A block is filled whole before it is handed over, however the reads come.
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), limit - total));
        std::size_t filled = 0;
        while (filled < room && !at_end) {
            const std::size_t got =
                TRY_MAP(file_ops::read_some(file.fd.get(), block.data() + filled, room - filled), io_error);
            at_end = got == 0;
            filled += got;
        }
        total += filled;
        // Checked before take, so the block that crosses the maximum is never handed over.
        if (total > max_bytes) return std::unexpected(DocumentError{DocumentError::Kind::TooLarge, {}});
        if (filled > 0) take(std::string_view(block.data(), filled));
    }
    return {};
}

StagedFile::StagedFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

// The temporary path is exchanged for an empty one because a moved-from path has no guaranteed
// value, and the destructor of other would otherwise be able to remove the file this object now
// owns.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      written_(other.written_),
      written_back_(other.written_back_) {}

StagedFile::~StagedFile() { discard(); }

// The folder must be on the same file system as the target, since publishing is a rename. The
// target itself is not touched here.
std::expected<StagedFile, DocumentError> StagedFile::create(const std::filesystem::path& folder,
                                                            const std::filesystem::path& target) {
    TRY_VOID_MAP(file_ops::create_folders(folder), io_error);
    const std::string stem = target.stem().native();
    const auto name_for = [&](std::uint64_t counter) { return (folder / temporary_name(stem, counter)).native(); };
    // Stored documents are the user's own data: readable by no other account.
    auto created = TRY_MAP(file_ops::create_new_file(AT_FDCWD, name_for, O_WRONLY, 0600), io_error);
    return StagedFile(target, std::move(created.name), std::move(created.fd));
}

// Can be called repeatedly: the path is emptied as the file is removed, so the destructor finds
// nothing to do after a failed append or publish. A failed removal is ignored, leaving the file to
// sweep_stale_temporaries.
void StagedFile::discard() {
    fd_.reset();
    if (!temporary_.empty()) (void)file_ops::remove_file(std::exchange(temporary_, {}));
}

// Adds bytes at the end of the temporary file. A failure closes and removes that file, so the
// object cannot be appended to or published afterwards.
std::expected<void, DocumentError> StagedFile::append(std::string_view bytes) {
    if (auto written = file_ops::write_all(fd_.get(), bytes); !written) {
        discard();  // the write's error is the one to report
        return std::unexpected(io_error(written.error()));
    }
    written_ += bytes.size();
    // Whole pages only, so the next append never waits on a page the disk is taking.
    const std::uint64_t whole_pages = written_ / page_size * page_size;
    if (whole_pages > written_back_) {
        file_ops::start_writeback(fd_.get(), written_back_, whole_pages - written_back_);
        written_back_ = whole_pages;
    }
    return {};
}

std::expected<void, DocumentError> StagedFile::publish_replacing() { return publish(true); }

std::expected<void, DocumentError> StagedFile::publish_new() { return publish(false); }

// The target changes only after the content has been synced and closed without error, so a failure
// up to the rename leaves it as it was.
std::expected<void, DocumentError> StagedFile::publish(bool replacing) {
    // Flushed to the disk, then closed: the close can report a write the file system only
    // failed late.
    auto filled = file_ops::sync(fd_.get());
    if (filled) filled = file_ops::close_file(fd_);
    if (!filled) {
        discard();
        return std::unexpected(io_error(filled.error()));
    }
    auto published = replacing ? replace_target(temporary_, target_) : publish_no_replace(temporary_, target_);
    if (!published) {
        discard();
        return published;
    }
    // The file now lives under the target's name, so the destructor has nothing left to remove.
    temporary_.clear();
    // The folder is synced as well, because the rename is an entry in the folder and not part of
    // the file's data. An Io error from this step comes after the new content is already in place.
    TRY_VOID_MAP(file_ops::sync_folder(file_ops::parent_or_current(target_)), io_error);
    return {};
}

std::expected<void, DocumentError> write_file_atomically(const std::filesystem::path& folder,
                                                         const std::filesystem::path& target, std::string_view bytes) {
    return write_file(folder, target, bytes, Publish::Replace);
}

std::expected<void, std::error_code> write_through_process_temporary(const std::filesystem::path& target,
                                                                     std::string_view bytes) {
    const std::filesystem::path folder = target.parent_path();
    // A bare name such as "notes.json" has no parent path and is refused; a caller meaning the
    // current folder has to write "./notes.json".
    if (folder.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    TRY_VOID(file_ops::create_folders(folder));
    const std::string name = target.has_filename() ? target.filename().string() : std::string("document");
    const std::filesystem::path temporary = folder / ("." + name + "-" + std::to_string(::getpid()) + ".tmp");
    // The name carries no counter, so each write of one target by this process uses the same
    // temporary file, and O_TRUNC clears what an earlier attempt left. Such writes must therefore
    // not overlap.
    auto file = TRY(file_ops::open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    TRY_VOID(file_ops::write_all(file.get(), bytes));
    TRY_VOID(file_ops::sync(file.get()));
    TRY_VOID(file_ops::close_file(file));
    if (auto renamed = file_ops::rename_replacing(temporary, target); !renamed) {
        (void)file_ops::remove_file(temporary);
        return renamed;
    }
    return {};
}

std::expected<void, DocumentError> write_file_no_replace(const std::filesystem::path& folder,
                                                         const std::filesystem::path& target, std::string_view bytes) {
    return write_file(folder, target, bytes, Publish::NoReplace);
}

// Leaves temp where it is on failure; within this code StagedFile::publish then discards it. A
// taken name gets its own kind so that callers can tell it from a real input/output error.
std::expected<void, DocumentError> publish_no_replace(const std::filesystem::path& temp,
                                                      const std::filesystem::path& target) {
    auto renamed = file_ops::rename_no_replace(temp, target);
    if (renamed) return {};
    const bool taken = renamed.error() == std::errc::file_exists;
    return std::unexpected(
        DocumentError{taken ? DocumentError::Kind::AlreadyExists : DocumentError::Kind::Io, renamed.error()});
}

// Goes through the folder and its subfolders and returns how many files it removed; an iteration
// error, such as a missing folder, ends the sweep with the count so far. The process id in a name
// is not compared with running processes, so the temporary file of a write still in progress would
// be removed too.
std::size_t sweep_stale_temporaries(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator entry(folder, options, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unknown;
        // symlink_status does not follow links, so a link with a matching name is left alone, as
        // are folders.
        if (!std::filesystem::is_regular_file(entry->symlink_status(unknown))) continue;
        if (!is_temporary_name(entry->path().filename().native())) continue;
        if (file_ops::remove_file(entry->path())) ++removed;
    }
    return removed;
}

// The returned path tells what happened: the new place in the quarantine folder, or the unchanged
// damaged path when the move failed. The message is passed through in both cases.
QuarantineOutcome quarantine_file(const std::filesystem::path& store_root, const std::filesystem::path& damaged,
                                  std::string message) {
    const std::filesystem::path folder = store_root / "quarantine";
    (void)file_ops::create_folders(folder);  // a failure shows as the move's failure below
    // The counter restarts with every run, so a name may be taken by an earlier run's file;
    // each taken name is a distinct file, so the search ends.
    for (;;) {
        // Twenty digits hold the largest 64-bit number, so names sort by counter within a run:
        // counter 7 and "index.json" give "00000000000000000007-index.json".
        const std::filesystem::path destination =
            folder / fmt::format("{:020}-{}", next_file_counter(), damaged.filename().native());
        auto moved = file_ops::rename_no_replace(damaged, destination);
        if (moved) return {destination, std::move(message)};
        if (moved.error() != std::errc::file_exists) return {damaged, std::move(message)};
    }
}

// Returns the version found when it is at most supported, so older ones, 0 included, pass and are
// left to the caller. With supported at 3, a 2 is returned and a 4 is Newer.
std::expected<std::uint64_t, SchemaVersionError> check_schema_version(const nlohmann::ordered_json& document,
                                                                      std::uint64_t supported) {
    using Kind = SchemaVersionError::Kind;
    if (!document.is_object()) return std::unexpected(SchemaVersionError{Kind::Missing, 0, supported});
    const auto member = document.find("schemaVersion");
    if (member == document.end()) return std::unexpected(SchemaVersionError{Kind::Missing, 0, supported});
    std::uint64_t found = 0;
    if (member->is_number_unsigned()) found = member->get<std::uint64_t>();
    else if (member->is_number_integer() && member->get<std::int64_t>() >= 0)
        found = static_cast<std::uint64_t>(member->get<std::int64_t>());
    else return std::unexpected(SchemaVersionError{Kind::Invalid, 0, supported});
    if (found > supported) return std::unexpected(SchemaVersionError{Kind::Newer, found, supported});
    return found;
}

}  // namespace zelvo
