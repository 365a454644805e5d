#include "platform/linux/unix_socket_single_instance.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/logging.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Far above any real command line; what goes past it is refused, not read.
constexpr std::size_t handover_bytes = 256 * 1024;
constexpr char confirmation = 'K';

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The working folder, then each argument, each ended by a zero byte (none can hold one).
std::string encode(const InstanceHandover& handover) {
    std::string message = handover.working_folder;
    message.push_back('\0');
    for (const auto& argument : handover.arguments) {
        message += argument;
        message.push_back('\0');
    }
    return message;
}

std::optional<InstanceHandover> decode(std::string_view message) {
    if (message.empty() || message.back() != '\0') return std::nullopt;
    InstanceHandover handover;
    bool first = true;
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = message.find('\0', start);
        std::string field(message.substr(start, end - start));
        if (first)
            handover.working_folder = std::move(field);
        else
            handover.arguments.push_back(std::move(field));
        first = false;
        start = end + 1;
    }
    return handover;
}

bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == geteuid();
}

// A connect to a listener whose queue is full waits at most this long.
void limit_connect(int fd, std::chrono::milliseconds limit) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval value{};
    value.tv_sec = static_cast<time_t>(micros / 1'000'000);
    value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

// True once `fd` is ready for `events` (or has an error the next call reports); false when
// the deadline passes first or `stop` (an eventfd, -1 for none) fires.
bool wait_ready(int fd, short events, Clock::time_point deadline, int stop = -1) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watched[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(watched, 2, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && watched[1].revents == 0;
    }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!wait_ready(fd, POLLOUT, deadline)) return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to the peer's end of sending; nothing when the deadline passes or `stop`
// fires first, or past the limit.
std::optional<std::string> receive_all(int fd, std::size_t limit, Clock::time_point deadline, int stop = -1) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        if (!wait_ready(fd, POLLIN, deadline, stop)) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// One attempt of a later start: true once the first instance confirmed the handover. It
// waits twice the limit: its connection may queue behind another that takes all of its time,
// and a start that gave up on a confirmation on its way would hand over twice.
bool hand_over(const sockaddr_un& address, std::string_view message, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + 2 * limit;
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid()) return false;
    limit_connect(connection.get(), limit);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
    // Our command line goes to no one but ourselves.
    if (!peer_is_this_user(connection.get())) return false;
    if (!send_all(connection.get(), message, deadline) || ::shutdown(connection.get(), SHUT_WR) != 0) return false;
    char answer = 0;
    return wait_ready(connection.get(), POLLIN, deadline) &&
           ::recv(connection.get(), &answer, 1, MSG_DONTWAIT) == 1 && answer == confirmation;
}

// The first instance: holds the lock, listens, and hands every later start to the handler
// on its own thread.
class SocketGuard final : public InstanceGuard {
public:
    SocketGuard(UniqueFd lock, UniqueFd listener, UniqueFd wake, std::filesystem::path socket_path,
                HandoverHandler handler, std::chrono::milliseconds handover_limit)
        : lock_(std::move(lock)),
          socket_path_(std::move(socket_path)),
          listener_(std::move(listener)),
          wake_(std::move(wake)),
          handler_(std::move(handler)),
          handover_limit_(handover_limit),
          worker_(start_named_thread("shell", "instance", [this] { serve(); })) {}

    ~SocketGuard() override {
        const std::uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of a counter overflow.
        (void)::write(wake_.get(), &one, sizeof(one));
        worker_.join();
        // Still under the lock, so the path is ours to remove; the lock goes last.
        (void)::unlink(socket_path_.c_str());
    }

private:
    void serve() {
        for (;;) {
            pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                log_error("the single-instance guard stopped listening: {}", std::strerror(errno));
                return;
            }
            if (watched[1].revents != 0) return;
            UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.valid()) serve_one(peer.get());
        }
    }

    // One handover has one deadline, however the peer paces its bytes; the caller closes the
    // connection when it passes, so one peer cannot keep the guard from the next.
    void serve_one(int peer) {
        const auto deadline = Clock::now() + handover_limit_;
        if (!peer_is_this_user(peer)) {
            log_warn("the single-instance guard refused a start of another user");
            return;
        }
        auto message = receive_all(peer, handover_bytes, deadline, wake_.get());
        auto handover = message ? decode(*message) : std::nullopt;
        if (!handover) {
            log_warn("the single-instance guard dropped an unreadable or late handover");
            return;
        }
        handler_(std::move(*handover));
        (void)send_all(peer, std::string_view(&confirmation, 1), deadline);  // a start that left needs no answer
    }

    UniqueFd lock_;
    std::filesystem::path socket_path_;
    UniqueFd listener_;
    UniqueFd wake_;
    HandoverHandler handler_;
    std::chrono::milliseconds handover_limit_;
    std::jthread worker_;
};

std::expected<std::unique_ptr<InstanceGuard>, SingleInstanceError> become_first(
    UniqueFd lock, const sockaddr_un& address, const std::filesystem::path& socket_path, HandoverHandler handler,
    std::chrono::milliseconds handover_limit) {
    // A socket file left by a first instance that died; nobody listens on it any more.
    (void)::unlink(socket_path.c_str());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!listener.valid() || !wake.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener.get(), 16) != 0) {
        log_warn("the single-instance guard cannot listen on {}: {}", socket_path.string(), std::strerror(errno));
        return std::unexpected(SingleInstanceError::Unavailable);
    }
    return std::make_unique<SocketGuard>(std::move(lock), std::move(listener), std::move(wake), socket_path,
                                         std::move(handler), handover_limit);
}

}  // namespace

std::expected<InstanceClaim, SingleInstanceError> UnixSocketSingleInstance::claim(const InstanceHandover& mine,
                                                                                HandoverHandler on_handover) {
    const auto socket_file = socket_path();
    const auto address = socket_address(socket_file);
    if (!address) return std::unexpected(SingleInstanceError::Unavailable);
    UniqueFd lock(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return std::unexpected(SingleInstanceError::Unavailable);
    const std::string message = encode(mine);
    for (int attempt = 0; attempt < patience_.attempts; ++attempt) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto guard = become_first(std::move(lock), *address, socket_file, std::move(on_handover), patience_.handover_limit);
            if (!guard) return std::unexpected(guard.error());
            return InstanceClaim(std::move(*guard));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(SingleInstanceError::Unavailable);
        if (hand_over(*address, message, patience_.handover_limit)) return InstanceClaim(HandedOver{});
        // The first instance holds the lock but does not answer yet: it may still be
        // starting, or ending. Both pass; a wedged one is reported below.
        if (attempt + 1 < patience_.attempts) std::this_thread::sleep_for(patience_.retry_interval);
    }
    return std::unexpected(SingleInstanceError::FirstUnreachable);
}

}  // namespace zelvo::platform
