#pragma once
// A peer written in Python (the system's /usr/bin/python3, whose packages the benchmarks
// compare with), started once for a whole benchmark and asked one line per run, so that its
// start-up and its imports are not counted: the script reads a line from its standard input
// for each run and answers one line when the work is done.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/line_pipe.hpp"

namespace zelvo::bench {

class PythonPeer {
public:
    // `script` runs with `arguments` as sys.argv[1:].
    PythonPeer(std::string_view script, std::vector<std::string> arguments)
        : pipe_(command_line(script, std::move(arguments)), {}) {
        if (!pipe_.started()) throw std::runtime_error("cannot start /usr/bin/python3");
    }

    // Sends one line and answers the script's answer line; no answer ends the benchmark.
    std::string ask(const std::string& line) {
        pipe_.send(line);
        std::string answer = pipe_.next_line();
        if (answer.empty()) throw std::runtime_error("the Python peer did not answer " + line);
        return answer;
    }

private:
    static std::vector<std::string> command_line(std::string_view script, std::vector<std::string> arguments) {
        std::vector<std::string> line{"/usr/bin/python3", "-c", std::string(script)};
        for (std::string& argument : arguments) line.push_back(std::move(argument));
        return line;
    }

    testing::LinePipe pipe_;
};

}  // namespace zelvo::bench
