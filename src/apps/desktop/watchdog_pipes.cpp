/*
 * Wraps poll, read and write on borrowed descriptors and cuts a byte buffer into lines. A reader
 * asks pipe_state first, passes a bounded count to read_waiting, then drains the same buffer with
 * take_line. Failures come back as strerror text, and a call interrupted by a signal is retried,
 * not reported.
 */
#include "apps/desktop/watchdog_pipes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zelvo::desktop {
namespace {

std::string system_error_text() { return std::strerror(errno); }

}  // namespace

std::expected<PipeState, std::string> pipe_state(int fd) {
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&watched, 1, 0)) < 0 && errno == EINTR) {}
    if (ready < 0) return std::unexpected(system_error_text());
    if ((watched.revents & POLLNVAL) != 0) return std::unexpected(std::string(std::strerror(EBADF)));
    // With a zero timeout, 0 means no bytes and no hangup, so the default state fits.
    if (ready == 0) return PipeState{};
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return std::unexpected(system_error_text());
    // A hangup can be reported while bytes are still waiting; callers must drain those before
    // treating the pipe as ended.
    return PipeState{.waiting = static_cast<std::size_t>(std::max(waiting, 0)),
                     .writer_gone = (watched.revents & (POLLHUP | POLLERR)) != 0};
}

std::expected<std::size_t, std::string> read_waiting(int fd, std::size_t limit, std::string& buffer) {
    const std::size_t start = buffer.size();
    buffer.resize(start + limit);
    ssize_t count = 0;
    while ((count = ::read(fd, buffer.data() + start, limit)) < 0 && errno == EINTR) {}
    // Cuts off the part read did not fill; after a failure the buffer has its old length again.
    buffer.resize(start + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0) return std::unexpected(system_error_text());
    return static_cast<std::size_t>(count);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd watched{fd, POLLOUT, 0};
            (void)::poll(&watched, 1, -1);
            continue;
        }
        if (count < 0) return std::unexpected(system_error_text());
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

std::optional<std::string> take_line(std::string& buffer) {
    const auto end = buffer.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer.substr(0, end);
    // "a\nb" yields "a" and leaves "b".
    buffer.erase(0, end + 1);
    return line;
}

}  // namespace zelvo::desktop
