#include "core/file_ops.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/fs_faults.hpp"
#include "core/result.hpp"

namespace zelvo::file_ops {
namespace {

using fs_faults::FsOp;

std::unexpected<std::error_code> fail(int error_number) { return std::unexpected(errno_code(error_number)); }

int raw_renameat2_noreplace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    constexpr unsigned rename_noreplace = 1;  // the kernel's value, for a C library without the wrapper
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, rename_noreplace));
#endif
}

std::expected<std::size_t, std::error_code> raw_read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(errno);
    }
}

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

std::expected<UniqueFd, std::error_code> raw_open(const std::filesystem::path& path, int flags, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), flags, mode));
    if (fd.get() < 0) return fail(errno);
    return fd;
}

}  // namespace

std::error_code errno_code(int error_number) { return {error_number, std::generic_category()}; }

std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    if (const int injected = fs_faults::take(FsOp::Open)) return fail(injected);
    return raw_open(path, flags, mode);
}

std::expected<void, std::error_code> close_file(UniqueFd& fd) {
    if (::close(fd.release()) != 0) return fail(errno);
    return {};
}

std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size) {
    if (const int injected = fs_faults::take(FsOp::Read)) return fail(injected);
    return raw_read_some(fd, buffer, size);
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    if (const int injected = fs_faults::take(FsOp::Write)) return fail(injected);
    return raw_write_all(fd, bytes);
}

std::expected<void, std::error_code> sync(int fd) {
    if (const int injected = fs_faults::take(FsOp::Fsync)) return fail(injected);
    if (::fsync(fd) != 0) return fail(errno);
    return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    auto fd = TRY(open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return sync(fd.get());
}

std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder) {
    if (const int injected = fs_faults::take(FsOp::Mkdir)) return fail(injected);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error);
    return {};
}

std::expected<void, std::error_code> rename_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    if (const int injected = fs_faults::take(FsOp::Rename)) return fail(injected);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    if (const int injected = fs_faults::take(FsOp::Rename)) return fail(injected);
    if (raw_renameat2_noreplace(from.c_str(), to.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::error_code> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int injected = fs_faults::take(FsOp::Copy)) return fail(injected);
    auto source = TRY(raw_open(from, O_RDONLY | O_CLOEXEC, 0));
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) return fail(errno);
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    auto target = TRY(raw_open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (::fchmod(target.get(), status.st_mode & 07777) != 0) return fail(errno);
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const std::size_t got = TRY(raw_read_some(source.get(), buffer.data(), buffer.size()));
        if (got == 0) break;
        TRY_VOID(raw_write_all(target.get(), std::string_view(buffer.data(), got)));
    }
    // Flushed through this descriptor: the copy may be read-only, and reopening it for
    // writing would then fail.
    TRY_VOID(sync(target.get()));
    return close_file(target);
}

std::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
    if (const int injected = fs_faults::take(FsOp::Remove)) return fail(injected);
    if (::unlink(path.c_str()) != 0) return fail(errno);
    return {};
}

std::filesystem::path parent_or_current(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace zelvo::file_ops
