#include "modules/companions/bridge_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace zelvo::companions {
namespace {

timeval as_timeval(std::chrono::milliseconds limit) {
    // A zero limit would mean no limit at all.
    const auto ms = std::max<std::chrono::milliseconds::rep>(limit.count(), 1);
    // 1500 ms become 1 s and 500000 µs; the remainder keeps tv_usec below one second, as the
    // kernel demands.
    return {.tv_sec = static_cast<time_t>(ms / 1000), .tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// Waits for a non-blocking connect to finish. The deadline is set once, so a wait cut short by a
// signal goes on with the time left and not with the full limit.
bool wait_connected(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return false;
        int error = 0;
        socklen_t length = sizeof error;
        // A socket turns writable when the connect fails too; only SO_ERROR tells the two apart.
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

// The address as the kernel's tables print it: each 32-bit word in memory order as hex.
std::string table_address(const sockaddr_in& address, bool mapped_v6) {
    const auto port = ntohs(address.sin_port);
    if (!mapped_v6) return fmt::format("{:08X}:{:04X}", address.sin_addr.s_addr, port);
    return fmt::format("{:08X}{:08X}{:08X}{:08X}:{:04X}", 0, 0, htonl(0xFFFF), address.sin_addr.s_addr, port);
}

// The owner of the socket whose local and remote ends are the given ones, from one table.
std::optional<uid_t> owner_in(const char* table, const std::string& local, const std::string& remote) {
    // A table that cannot be opened yields no lines, and so no owner.
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, own, other, state, queues, timer, retransmits, uid;
        // The kernel joins the two queue sizes with a colon, and the timer's two values likewise,
        // which makes the uid the eighth field.
        if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid)) continue;
        // Both ends must match: the game's listening socket has the same local end but no remote
        // one, and other connections differ in their remote port.
        if (own != local || other != remote) continue;
        uid_t owner = 0;
        const auto read = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
        if (read.ec != std::errc() || read.ptr != uid.data() + uid.size()) return std::nullopt;
        return owner;
    }
    return std::nullopt;
}

}  // namespace

std::optional<UniqueFd> connect_loopback(std::uint16_t port, std::chrono::milliseconds connect_limit,
                                         std::chrono::milliseconds io_limit) {
    // Non-blocking only for the connect, so that connect_limit can bound it; the flag is cleared
    // again below.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        (errno != EINPROGRESS || !wait_connected(fd.get(), connect_limit)))
        return std::nullopt;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    const timeval limit = as_timeval(io_limit);
    // The time limits act only on blocking calls, so O_NONBLOCK has to go; the other flags are
    // kept.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        return std::nullopt;
    return fd;
}

bool peer_belongs_to_user(int fd) {
    sockaddr_in self{};
    sockaddr_in peer{};
    socklen_t self_length = sizeof self;
    socklen_t peer_length = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 || self.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return false;
    // Seen from the game: its own end is our peer, its remote end is us.
    auto owner = owner_in("/proc/net/tcp", table_address(peer, false), table_address(self, false));
    // A game that listens on an IPv6 socket open to IPv4 as well has its end in the tcp6 table,
    // with mapped addresses.
    if (!owner) owner = owner_in("/proc/net/tcp6", table_address(peer, true), table_address(self, true));
    // An owner that was not found counts as a stranger.
    return owner && *owner == ::geteuid();
}

// The send limit holds for each call, not for the whole text. After a false, part of the text may
// already be on its way, so the connection cannot start a new line.
bool send_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the
        // process.
        const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::size_t> receive_some(int fd, std::span<char> out, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // Rounded up, so a remainder under 1 ms still waits 1 ms and does not count as passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
        // With no_deadline the time left is far beyond an int; the wait is capped and the loop
        // starts another.
        const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max());
        const int ready = ::poll(&wanted, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return std::nullopt;
        if (ready == 0) continue;  // the deadline is looked at again above
        // poll can report data that is then not there. A blocking call would wait by the socket's
        // own limit and could overrun the deadline.
        const auto got = ::recv(fd, out.data(), out.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got < 0) return std::nullopt;
        // 0 means the peer has closed its side, but an empty out gives 0 as well, so out must have
        // room.
        return static_cast<std::size_t>(got);
    }
}

}  // namespace zelvo::companions
