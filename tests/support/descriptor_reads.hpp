#pragma once
// What a test reads from a pipe or FIFO that another process writes, up to a deadline: the
// one home of the tests' poll-and-read loops, and the FIFO a test hands a child to write to.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/unique_fd.hpp"

namespace zelvo::testing {

// Appends what `fd` delivers to `text` until done(text) holds (true), or the writer closes or
// `within` passes first (false, unless what came by then is done).
template <class Done>
bool read_within(int fd, std::string& text, Done done, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done(text)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return false;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) return done(text);  // the writer closed
        if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Whether the text holds a whole line.
inline bool has_line(const std::string& text) { return text.find('\n') != std::string::npos; }

// Everything `fd` delivers until the writer closes, or until `within` has passed.
inline std::string read_all_within(int fd, std::chrono::milliseconds within) {
    std::string text;
    (void)read_within(
        fd, text, [](const std::string&) { return false; }, within);
    return text;
}

// A FIFO made at `path` and opened for reading before any writer, so that a writer's open
// never blocks and no writer yet is not the end of the file.
class FifoReader {
public:
    explicit FifoReader(std::filesystem::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_.string());
        reader_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!reader_.valid()) throw std::runtime_error("open failed: " + path_.string());
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // The first line written, without its newline; "" when none came in time.
    [[nodiscard]] std::string read_line(std::chrono::milliseconds within) {
        std::string text;
        if (!read_within(reader_.get(), text, has_line, within)) return "";
        return text.substr(0, text.find('\n'));
    }

    // Everything written until the writer closes, or until `within` has passed.
    [[nodiscard]] std::string read_all(std::chrono::milliseconds within) {
        return read_all_within(reader_.get(), within);
    }

private:
    std::filesystem::path path_;
    UniqueFd reader_;
};

}  // namespace zelvo::testing
