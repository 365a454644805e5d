#pragma once
// The lines of an input, each held whole up to a cap. A longer line is reported as soon as
// it passes the cap, and the rest of it is skipped without being kept, so one line can
// never take more memory than the cap.
#include <cstddef>
#include <string>
#include <vector>

namespace zelvo::invoke {

class LineReader {
public:
    enum class Next { Line, TooLong, End };

    // Reads `fd`, which stays the caller's.
    LineReader(int fd, std::size_t cap);

    // The next line, without its "\n", into `line`; a last line without "\n" counts. After
    // TooLong the next call goes on after that line. A read error ends the input.
    [[nodiscard]] Next next(std::string& line);

private:
    bool fill();

    int fd_;
    std::size_t cap_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool skipping_ = false;
};

}  // namespace zelvo::invoke
