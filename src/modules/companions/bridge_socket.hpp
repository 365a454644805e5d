#pragma once
// The blocking TCP stream to the companion game on 127.0.0.1, over POSIX sockets.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/unique_fd.hpp"

namespace zelvo::companions {

// Connected within `connect_limit`, then blocking, every read and write bounded by `io_limit`.
[[nodiscard]] std::optional<UniqueFd> connect_loopback(std::uint16_t port, std::chrono::milliseconds connect_limit,
                                                       std::chrono::milliseconds io_limit);

// Whether the game's end of this connection was made by a socket of the effective user: the
// accepted socket in the kernel's TCP tables (/proc/net/tcp and tcp6) carries the listener's
// owner. Another local user could otherwise listen on the port and receive the tokens.
[[nodiscard]] bool peer_belongs_to_user(int fd);

// The whole text or false; a write that reaches the write limit fails.
[[nodiscard]] bool send_all(int fd, std::string_view text);

// What recv gives once bytes are there, waiting until `deadline` at most: the count, 0 at the
// end of the stream, nothing on a failure or once the deadline has passed.
[[nodiscard]] std::optional<std::size_t> receive_some(int fd, std::span<char> out,
                                                      std::chrono::steady_clock::time_point deadline);

}  // namespace zelvo::companions
