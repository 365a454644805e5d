#pragma once
// The display watchdog's pipe ends, used without ever blocking: a read happens only after the
// pipe has shown what it holds, and a line buffer never grows past its limit.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::desktop {

struct PipeState {
    std::size_t waiting = 0;   // bytes that can be read now
    bool writer_gone = false;  // and no more will come after them
};

// What the pipe holds now, or the system's error text when it cannot be asked.
[[nodiscard]] std::expected<PipeState, std::string> pipe_state(int fd);

// Reads at most `limit` bytes and appends them: how many (0 at end of file), or the system's
// error text. Call only after pipe_state showed bytes.
[[nodiscard]] std::expected<std::size_t, std::string> read_waiting(int fd, std::size_t limit, std::string& buffer);

// Writes all of `bytes`, waiting while the pipe is full; the system's error text on failure.
[[nodiscard]] std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// The bytes before the buffer's first line feed, taken out with it; nothing without one.
[[nodiscard]] std::optional<std::string> take_line(std::string& buffer);

}  // namespace zelvo::desktop
