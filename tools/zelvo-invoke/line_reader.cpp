#include "line_reader.hpp"

#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace zelvo::invoke {
namespace {

constexpr std::size_t chunk_bytes = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, std::size_t cap) : fd_(fd), cap_(cap), buffer_(chunk_bytes) {}

LineReader::Next LineReader::next(std::string& line) {
    line.clear();
    bool started = false;
    for (;;) {
        if (begin_ == end_ && !fill()) return started ? Next::Line : Next::End;
        const std::string_view chunk(buffer_.data() + begin_, end_ - begin_);
        const std::size_t newline = chunk.find('\n');
        const std::size_t length = newline == std::string_view::npos ? chunk.size() : newline;
        const std::size_t consumed = newline == std::string_view::npos ? chunk.size() : newline + 1;
        if (skipping_) {
            begin_ += consumed;
            skipping_ = newline == std::string_view::npos;
            continue;
        }
        if (line.size() + length > cap_) {
            skipping_ = true;
            return Next::TooLong;
        }
        started = true;
        line.append(chunk.substr(0, length));
        begin_ += consumed;
        if (newline != std::string_view::npos) return Next::Line;
    }
}

bool LineReader::fill() {
    begin_ = 0;
    end_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace zelvo::invoke
