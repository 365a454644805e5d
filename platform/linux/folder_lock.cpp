// The folder lock on Linux: flock(2) on the lock file, which the kernel drops with the
// last descriptor, so a hub that dies never leaves its data folder locked.
#include <cerrno>
#include <charconv>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "platform/single_instance.hpp"

namespace zelvo::platform {
namespace {

class FlockHold final : public FolderLock {
public:
    explicit FlockHold(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

// The process id the holder wrote, when the file holds one.
std::optional<std::uint32_t> read_holder(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
    if (got <= 0) return std::nullopt;
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text, text + got, pid);
    if (error != std::errc() || end == text || pid == 0) return std::nullopt;
    return pid;
}

}  // namespace

std::expected<std::unique_ptr<FolderLock>, FolderLockError> lock_folder(const std::filesystem::path& lock_file) {
    UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(FolderLockError{FolderLockError::Kind::Io, std::nullopt, errno});
    int locked;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK)
            return std::unexpected(FolderLockError{FolderLockError::Kind::Held, read_holder(fd.get()), 0});
        return std::unexpected(FolderLockError{FolderLockError::Kind::Io, std::nullopt, errno});
    }
    // Only a hint for whoever finds the lock held: a failure to write it changes nothing.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0) (void)!::pwrite(fd.get(), pid.data(), pid.size(), 0);
    return std::make_unique<FlockHold>(std::move(fd));
}

}  // namespace zelvo::platform
