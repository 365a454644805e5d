#pragma once
// An owned file descriptor, closed when the owner goes. Every descriptor is born
// O_CLOEXEC; duplicate with fcntl(fd, F_DUPFD_CLOEXEC, 3), never dup().
#include <utility>

#include <dirent.h>
#include <unistd.h>

namespace zelvo {

// Closes a directory stream (fdopendir) when its std::unique_ptr goes.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // close() is not retried on EINTR: the descriptor is gone either way.
    void reset(int fd = -1) {
        if (fd_ >= 0) (void)::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace zelvo
