/*
 * Turns Linux file calls into functions that hand a failure back as an error code instead of
 * throwing. The public operations ask the fault hook first and then do the work, while the raw_
 * helpers skip the hook, so that a step inside a larger operation uses up no scripted fault of its
 * own. copy_file joins the pieces: open_regular checks the source, create_new_file claims a free
 * staging name, copy_bytes moves the data, then sync and close_file confirm it before the name is
 * handed out. Moving that name over the real target, and syncing the folder afterwards, is left to
 * the caller.
 */
#include "core/file_ops.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <vector>

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "core/faults.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"

namespace zelvo::file_ops {
namespace {

using faults::FsOp;

// Read, write and execute for owner, group and others; set-user-ID, set-group-ID and sticky lie
// above these bits and are masked away.
constexpr mode_t permission_bits = 0777;
// Used when the mask cannot be read: a copy is then private rather than too open.
constexpr mode_t fallback_creation_mask = 077;

std::unexpected<std::error_code> fail(int error_number) { return std::unexpected(errno_code(error_number)); }

// Both branches return -1 with the reason in errno, so callers need not know which one was built.
int raw_renameat2_noreplace(int from_folder, const char* from, int to_folder, const char* to) {
#if defined(RENAME_NOREPLACE)
    return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
#else
    constexpr unsigned rename_noreplace = 1;  // the kernel's value, for a C library without the wrapper
    return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, rename_noreplace));
#endif
}

// The answers of a file system that has no rename flags at all.
bool lacks_rename_flags(int error_number) {
    return error_number == EINVAL || error_number == ENOTSUP || error_number == ENOSYS;
}

void note_link_fallback(int error_number) {
    // exchange returns the old value, so exactly one caller sees false, even with several threads
    // here at once, and the warning appears once per process.
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true))
        log_warn("this file system refuses no-replace renames ({}); publishing with a hard link instead",
                 errno_code(error_number).message());
}

// The renameat2 call with RENAME_NOREPLACE alone, with its own fault hook, so tests can play
// a file system without the flag.
int renameat2_noreplace(int from_folder, const char* from, int to_folder, const char* to) {
    // The injected error travels through errno like a real one, because rename_no_replace_at reads
    // errno to choose between failing and linking.
    if (const int injected = faults::take(FsOp::RenameFlag)) {
        errno = injected;
        return -1;
    }
    return raw_renameat2_noreplace(from_folder, from, to_folder, to);
}

// May return fewer bytes than asked for; only 0 means the end of the file, so callers that need
// more have to loop.
std::expected<std::size_t, std::error_code> raw_read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(errno);
    }
}

// A write may accept only part of the bytes, so the view shrinks from the front by what was taken.
// After an error an unknown part may already be in the file. An empty view succeeds without a
// system call.
std::expected<void, std::error_code> raw_write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (put == 0) return fail(EIO);  // no progress would loop forever
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

std::expected<UniqueFd, std::error_code> raw_open_at(int folder, const std::filesystem::path& name, int flags,
                                                     mode_t mode) {
    // Checked here as well as in the rename and remove functions, because c_str() hands the kernel
    // a string that stops at the first NUL.
    if (has_nul_byte(name)) return fail(EINVAL);
    for (;;) {
        const int fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return fail(errno);
    }
}

// F_SETFL replaces the whole set of status flags, so the current ones are read first and only
// O_NONBLOCK is taken out.
std::expected<void, std::error_code> clear_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    return {};
}

// The file-creation mask, read from /proc: umask(2) reads it only by setting it, and a
// thread creating a file meanwhile would get the wrong mask.
mode_t read_creation_mask() {
    auto status = raw_open_at(AT_FDCWD, "/proc/self/status", O_RDONLY, 0);
    if (!status) return fallback_creation_mask;
    std::array<char, 4096> text{};
    std::size_t length = 0;
    // One read may return less than the whole text. A read error only ends the loop: the label is
    // then looked for in what has arrived.
    while (length < text.size()) {
        const auto got = raw_read_some(status->get(), text.data() + length, text.size() - length);
        if (!got || *got == 0) break;
        length += *got;
    }
    // The leading newline ties the label to the start of a line, so the same word inside another
    // line does not match.
    constexpr std::string_view label = "\nUmask:";
    const std::string_view content(text.data(), length);
    const std::size_t at = content.find(label);
    if (at == std::string_view::npos) return fallback_creation_mask;
    // from_chars skips no white space, so the blanks after the label are stepped over first. For
    // "Umask:\t0022" the digits parse in base 8 to 022, which is 18 in decimal.
    std::size_t digits = at + label.size();
    while (digits < content.size() && (content[digits] == '\t' || content[digits] == ' ')) ++digits;
    unsigned mask = 0;
    const auto parsed = std::from_chars(content.data() + digits, content.data() + content.size(), mask, 8);
    if (parsed.ec != std::errc() || parsed.ptr == content.data() + digits) return fallback_creation_mask;
    return static_cast<mode_t>(mask) & permission_bits;
}

}  // namespace

// The generic category lets these codes compare equal to std::errc values, which create_new_file
// relies on to recognise a taken name.
std::error_code errno_code(int error_number) { return {error_number, std::generic_category()}; }

bool has_nul_byte(const std::filesystem::path& name) { return name.native().find('\0') != std::string::npos; }

std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    return open_at(AT_FDCWD, path, flags, mode);
}

std::expected<UniqueFd, std::error_code> open_at(int folder, const std::filesystem::path& name, int flags,
                                                 mode_t mode) {
    if (const int injected = faults::take(FsOp::Open)) return fail(injected);
    return raw_open_at(folder, name, flags, mode);
}

std::expected<RegularFile, std::error_code> open_regular(int folder, const std::filesystem::path& name,
                                                         int extra_flags) {
    auto fd = TRY(open_at(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags));
    struct stat status {};
    // The type is asked of the open descriptor, not of the name, so the answer holds for the very
    // file that will be read even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0) return fail(errno);
    if (S_ISDIR(status.st_mode)) return fail(EISDIR);
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    // O_NONBLOCK was needed only to get past the open; callers receive a descriptor with ordinary
    // blocking reads.
    TRY_VOID(clear_nonblocking(fd.get()));
    return RegularFile{std::move(fd), static_cast<std::uint64_t>(status.st_size), status.st_mode};
}

// Target "a.txt" with process 812 and counter 3 gives ".a.txt.zelvo-parcial-812-3". The process id
// keeps two running processes apart, the counter two copies within one.
std::string staging_name(std::string_view target_name, std::uint64_t counter) {
    return fmt::format(".{}.zelvo-parcial-{}-{}", target_name, ::getpid(), counter);
}

std::expected<NewFile, std::error_code> create_new_file(int folder, const NameFor& name_for, int flags, mode_t mode) {
    for (;;) {
        // The name is built anew on each round, so name_for must use its counter: a function that
        // returned one fixed, taken name would keep this loop going forever.
        std::string name = name_for(next_file_counter());
        auto created = open_at(folder, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (created) return NewFile{std::move(*created), std::move(name)};
        if (created.error() != std::errc::file_exists) return std::unexpected(created.error());
    }
}

std::expected<void, std::error_code> close_file(UniqueFd& fd) {
    // release() comes first so that UniqueFd no longer owns the number. Closing it a second time
    // could hit an unrelated file that another thread had just opened under the same number. The
    // descriptor is given up even when close reports an error.
    if (::close(fd.release()) != 0) return fail(errno);
    return {};
}

std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size) {
    if (const int injected = faults::take(FsOp::Read)) return fail(injected);
    return raw_read_some(fd, buffer, size);
}

// Since the shared file position is neither used nor moved, several threads can read different
// parts of one descriptor.
std::expected<std::size_t, std::error_code> read_some_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
    if (const int injected = faults::take(FsOp::Read)) return fail(injected);
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(errno);
    }
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    // Asked once per call, not per write, so an injected fault strikes before the first byte is
    // written.
    if (const int injected = faults::take(FsOp::Write)) return fail(injected);
    return raw_write_all(fd, bytes);
}

std::expected<void, std::error_code> sync(int fd) {
    if (const int injected = faults::take(FsOp::Fsync)) return fail(injected);
    if (::fsync(fd) != 0) return fail(errno);
    return {};
}

// To sync_file_range a length of 0 means everything from offset to the end of the file, not an
// empty range.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::expected<void, std::error_code> sync_file_system(int fd) {
    // Uses the same fault kind as sync, so a script of flush faults is consumed by both in the
    // order of their calls.
    if (const int injected = faults::take(FsOp::Fsync)) return fail(injected);
    if (::syncfs(fd) != 0) return fail(errno);
    return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail with ENOTDIR when the name is not a folder. The call asks
    // the hook twice, as an open and then as a flush.
    auto fd = TRY(open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return sync(fd.get());
}

std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder) {
    if (const int injected = faults::take(FsOp::Mkdir)) return fail(injected);
    if (has_nul_byte(folder)) return fail(EINVAL);
    std::error_code error;
    // The returned bool only tells whether a folder was created, so it is ignored: folders that
    // already exist are a success.
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error);
    return {};
}

std::expected<void, std::error_code> create_folder(const std::filesystem::path& folder, mode_t mode) {
    if (const int injected = faults::take(FsOp::Mkdir)) return fail(injected);
    if (has_nul_byte(folder)) return fail(EINVAL);
    if (::mkdir(folder.c_str(), mode) == 0) return {};
    // Saved at once, because the stat below may overwrite errno.
    const int error_number = errno;
    struct stat status {};
    // stat follows links, so a link to a folder counts as an existing folder. A plain file or a
    // dangling link at the name gives ENOTDIR.
    if (error_number == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    return fail(error_number == EEXIST ? ENOTDIR : error_number);
}

std::expected<void, std::error_code> rename_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    return rename_replacing_at(AT_FDCWD, from, AT_FDCWD, to);
}

std::expected<void, std::error_code> rename_replacing_at(int from_folder, const std::filesystem::path& from,
                                                         int to_folder, const std::filesystem::path& to) {
    if (const int injected = faults::take(FsOp::Rename)) return fail(injected);
    if (has_nul_byte(from) || has_nul_byte(to)) return fail(EINVAL);
    if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    return rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to);
}

std::expected<void, std::error_code> rename_no_replace_at(int from_folder, const std::filesystem::path& from,
                                                          int to_folder, const std::filesystem::path& to) {
    // Two hooks lie on this path: Rename fails the whole operation, RenameFlag only the attempt
    // with the flag, after which the link route can still succeed.
    if (const int injected = faults::take(FsOp::Rename)) return fail(injected);
    if (has_nul_byte(from) || has_nul_byte(to)) return fail(EINVAL);
    if (renameat2_noreplace(from_folder, from.c_str(), to_folder, to.c_str()) == 0) return {};
    if (!lacks_rename_flags(errno)) return fail(errno);
    note_link_fallback(errno);
    // Between the link and the unlink both names lead to the same file. Linux refuses hard links
    // to folders, so a folder cannot be moved by this route.
    if (::linkat(from_folder, from.c_str(), to_folder, to.c_str(), 0) != 0) return fail(errno);
    (void)::unlinkat(from_folder, from.c_str(), 0);  // the target is published either way
    return {};
}

// limit counts down what is still to copy, so the difference from the starting value is the number
// copied. Both loops move the two descriptors' own positions.
std::expected<std::uint64_t, std::error_code> copy_bytes(int from, int to, std::uint64_t limit) {
    const std::uint64_t wanted_in_all = limit;
    if (const int injected = faults::take(FsOp::Copy)) return fail(injected);
    // In the kernel first: no copy through this process, and a file system that can share
    // the blocks does. Where it cannot copy between these two files at all, nothing has been
    // copied yet and the buffer takes over.
    constexpr std::size_t kernel_chunk = 1 << 30;
    // Stays true until some bytes have been copied. Only then does an unsupported answer lead to
    // the buffer; the same error after progress is reported as a failure.
    bool first = true;
    while (limit > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kernel_chunk, limit));
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, wanted, 0);
        if (copied == 0) return wanted_in_all - limit;
        if (copied > 0) {
            limit -= static_cast<std::uint64_t>(copied);
            first = false;
            continue;
        }
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        if (!first || !unsupported) return fail(errno);
        break;
    }
    // At most 1 MiB and no larger than the remainder: a limit of 300 takes 300 bytes. The lower
    // bound of 1 keeps the buffer from being empty when limit is 0.
    std::vector<char> buffer(std::min<std::uint64_t>(1 << 20, std::max<std::uint64_t>(limit, 1)));
    while (limit > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit));
        // The raw helpers are used because the call already counted as a copy; scripted read and
        // write faults stay in place for others.
        const std::size_t got = TRY(raw_read_some(from, buffer.data(), wanted));
        if (got == 0) break;
        TRY_VOID(raw_write_all(to, std::string_view(buffer.data(), got)));
        limit -= got;
    }
    return wanted_in_all - limit;
}

mode_t creation_mask() { return read_creation_mask(); }

// A source mode of 04775 with mask 022 first loses the set-user-ID bit, giving 0775, and then the
// group's write bit, giving 0755.
mode_t copy_permissions(mode_t source_mode, mode_t mask) { return source_mode & permission_bits & ~mask; }

std::expected<std::string, std::error_code> copy_file(const std::filesystem::path& from, const NameFor& staging_name) {
    const auto source = TRY(open_regular(AT_FDCWD, from));
    // The source is opened first, so a missing or unsuitable one leaves no new file behind. The
    // copy starts as 0600, closed to other users until its final bits are set.
    auto staging = TRY(create_new_file(AT_FDCWD, staging_name, O_WRONLY, 0600));
    // The steps sit in a lambda so that a failure in any of them arrives at the one clean-up
    // below. Flushing precedes closing because sync needs the open descriptor.
    auto copied = [&]() -> std::expected<void, std::error_code> {
        // Set through the descriptor: the copy may be read-only, and a later open for
        // writing would then fail.
        if (::fchmod(staging.fd.get(), copy_permissions(source.mode)) != 0) return fail(errno);
        TRY_VOID(copy_bytes(source.fd.get(), staging.fd.get(), source.size));
        TRY_VOID(sync(staging.fd.get()));
        return close_file(staging.fd);
    }();
    if (!copied) {
        (void)remove_file(staging.name);  // the step's error is what the caller needs
        return std::unexpected(copied.error());
    }
    return std::move(staging.name);
}

std::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
    if (const int injected = faults::take(FsOp::Remove)) return fail(injected);
    if (has_nul_byte(path)) return fail(EINVAL);
    if (::unlink(path.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::error_code> remove_file_at(int folder, const std::filesystem::path& name) {
    if (const int injected = faults::take(FsOp::Remove)) return fail(injected);
    if (has_nul_byte(name)) return fail(EINVAL);
    // Flags of 0 make unlinkat remove names of files only; a folder at the name is an error.
    if (::unlinkat(folder, name.c_str(), 0) != 0) return fail(errno);
    return {};
}

// "a.txt" gives ".", "dir/a.txt" gives "dir". An empty path could not be opened as a folder, for
// example by sync_folder.
std::filesystem::path parent_or_current(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace zelvo::file_ops
