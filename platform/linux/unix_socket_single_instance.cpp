#include "platform/linux/unix_socket_single_instance.hpp"

#include <cerrno>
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

// Far above any real command line; what goes past it is refused, not read.
constexpr std::size_t handover_limit = 256 * 1024;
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

void limit_io(int fd, std::chrono::milliseconds limit) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval value{};
    value.tv_sec = static_cast<time_t>(micros / 1'000'000);
    value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to the peer's end of sending; nothing on a time-out or past the limit.
std::optional<std::string> receive_all(int fd, std::size_t limit) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// One attempt of a later start: true once the first instance confirmed the handover.
bool hand_over(const sockaddr_un& address, std::string_view message, std::chrono::milliseconds io_limit) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid()) return false;
    limit_io(connection.get(), io_limit);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
    // Our command line goes to no one but ourselves.
    if (!peer_is_this_user(connection.get())) return false;
    if (!send_all(connection.get(), message) || ::shutdown(connection.get(), SHUT_WR) != 0) return false;
    char answer = 0;
    ssize_t got;
    do {
        got = ::recv(connection.get(), &answer, 1, 0);
    } while (got < 0 && errno == EINTR);
    return got == 1 && answer == confirmation;
}

// The first instance: holds the lock, listens, and hands every later start to the handler
// on its own thread.
class SocketGuard final : public InstanceGuard {
public:
    SocketGuard(UniqueFd lock, UniqueFd listener, UniqueFd wake, std::filesystem::path socket_path,
                HandoverHandler handler, std::chrono::milliseconds io_limit)
        : lock_(std::move(lock)),
          socket_path_(std::move(socket_path)),
          listener_(std::move(listener)),
          wake_(std::move(wake)),
          handler_(std::move(handler)),
          io_limit_(io_limit),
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

    void serve_one(int peer) {
        limit_io(peer, io_limit_);
        if (!peer_is_this_user(peer)) {
            log_warn("the single-instance guard refused a start of another user");
            return;
        }
        auto message = receive_all(peer, handover_limit);
        auto handover = message ? decode(*message) : std::nullopt;
        if (!handover) {
            log_warn("the single-instance guard dropped an unreadable handover");
            return;
        }
        handler_(std::move(*handover));
        (void)send_all(peer, std::string_view(&confirmation, 1));  // a start that left needs no answer
    }

    UniqueFd lock_;
    std::filesystem::path socket_path_;
    UniqueFd listener_;
    UniqueFd wake_;
    HandoverHandler handler_;
    std::chrono::milliseconds io_limit_;
    std::jthread worker_;
};

std::expected<std::unique_ptr<InstanceGuard>, SingleInstanceError> become_first(
    UniqueFd lock, const sockaddr_un& address, const std::filesystem::path& socket_path, HandoverHandler handler,
    std::chrono::milliseconds io_limit) {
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
                                         std::move(handler), io_limit);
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
            auto guard = become_first(std::move(lock), *address, socket_file, std::move(on_handover), patience_.io_limit);
            if (!guard) return std::unexpected(guard.error());
            return InstanceClaim(std::move(*guard));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(SingleInstanceError::Unavailable);
        if (hand_over(*address, message, patience_.io_limit)) return InstanceClaim(HandedOver{});
        // The first instance holds the lock but does not answer yet: it may still be
        // starting, or ending. Both pass; a wedged one is reported below.
        if (attempt + 1 < patience_.attempts) std::this_thread::sleep_for(patience_.retry_interval);
    }
    return std::unexpected(SingleInstanceError::FirstUnreachable);
}

}  // namespace zelvo::platform
