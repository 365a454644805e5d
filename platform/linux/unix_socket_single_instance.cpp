#include "platform/linux/unix_socket_single_instance.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
        if (first) handover.working_folder = std::move(field);
        else handover.arguments.push_back(std::move(field));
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
// the deadline passes first.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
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
    return wait_ready(connection.get(), POLLIN, deadline) && ::recv(connection.get(), &answer, 1, MSG_DONTWAIT) == 1 &&
           answer == confirmation;
}

// One later start being read by the first instance. Each has one deadline for its whole
// handover, however it paces its bytes.
struct Peer {
    UniqueFd connection;
    Clock::time_point deadline;
    std::string received{};
};

// The first instance: holds the lock, listens, and hands every later start to the handler
// on its own thread. Up to max_peers starts are read at once, each with its own deadline,
// so slow peers neither hold up one another nor a start that sends its line at once.
class SocketGuard final : public InstanceGuard {
public:
    static constexpr std::size_t max_peers = 16;

    SocketGuard(UniqueFd lock, UniqueFd listener, UniqueFd wake, std::filesystem::path socket_path,
                HandoverHandler handler, std::chrono::milliseconds handover_limit)
        : lock_(std::move(lock)),
          socket_path_(std::move(socket_path)),
          listener_(std::move(listener)),
          wake_(std::move(wake)),
          handler_(std::move(handler)),
          handover_limit_(handover_limit),
          worker_(start_named_thread("shell", "instance", [this] { serve(); })) {}

    ~SocketGuard() override { stop_listening(); }

    void stop_listening() override {
        if (!worker_.joinable()) return;
        const std::uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of a counter overflow.
        (void)::write(wake_.get(), &one, sizeof(one));
        worker_.join();
        // Still under the lock, so the path is ours to remove; the lock goes last.
        (void)::unlink(socket_path_.c_str());
    }

private:
    void serve() {
        std::vector<Peer> peers;
        for (;;) {
            // The listener is watched only while there is room for one more peer.
            std::vector<pollfd> watched{{wake_.get(), POLLIN, 0},
                                        {peers.size() < max_peers ? listener_.get() : -1, POLLIN, 0}};
            for (const Peer& peer : peers) watched.push_back({peer.connection.get(), POLLIN, 0});
            if (::poll(watched.data(), watched.size(), wait_ms(peers)) < 0) {
                if (errno == EINTR) continue;
                log_error("the single-instance guard stopped listening: {}", std::strerror(errno));
                return;
            }
            if (watched[0].revents != 0) return;
            for (std::size_t i = peers.size(); i-- > 0;) {
                if (watched[i + 2].revents != 0 ? read_from(peers[i]) : Clock::now() < peers[i].deadline) continue;
                peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));  // done, refused or late
            }
            if (watched[1].revents != 0) accept_one(peers);
        }
    }

    // Until the nearest deadline; for ever without peers.
    static int wait_ms(const std::vector<Peer>& peers) {
        if (peers.empty()) return -1;
        const auto nearest = std::ranges::min_element(peers, {}, &Peer::deadline)->deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }

    void accept_one(std::vector<Peer>& peers) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) return;
        if (!peer_is_this_user(connection.get())) {
            log_warn("the single-instance guard refused a start of another user");
            return;
        }
        peers.push_back(Peer{std::move(connection), Clock::now() + handover_limit_});
    }

    // Reads what the peer sent: true while its handover goes on. At its end the handover is
    // delivered and confirmed; one past the limit, unreadable or late is dropped.
    bool read_from(Peer& peer) {
        char buffer[4096];
        const ssize_t got = ::recv(peer.connection.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Clock::now() < peer.deadline;
        if (got > 0 && peer.received.size() + static_cast<std::size_t>(got) <= handover_bytes) {
            peer.received.append(buffer, static_cast<std::size_t>(got));
            return Clock::now() < peer.deadline;
        }
        auto handover = got == 0 && Clock::now() < peer.deadline ? decode(peer.received) : std::nullopt;
        if (!handover) {
            log_warn("the single-instance guard dropped an unreadable, oversized or late handover");
            return false;
        }
        handler_(std::move(*handover));
        // The peer waits with an empty receive queue, so one byte goes at once; a start that
        // left needs no answer.
        (void)::send(peer.connection.get(), &confirmation, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        return false;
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
            auto guard =
                become_first(std::move(lock), *address, socket_file, std::move(on_handover), patience_.handover_limit);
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
