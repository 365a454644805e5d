#pragma once
// The hub's command door for a benchmark: a zelvo-invoke of its own over a data folder, one
// request line in and its answer line out (event lines passed over), so a benchmark can time
// a command as the interface sends it.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/line_pipe.hpp"

extern char** environ;

namespace zelvo::bench {

class InvokeDoor {
public:
    InvokeDoor(const std::string& program, const std::filesystem::path& data)
        : pipe_({program, "--data", data.string()}, inherited_environment()) {
        if (!pipe_.started()) throw std::runtime_error("cannot start " + program);
    }

    // Sends one line and answers its reply: the "ok" value; an "err" answer ends the benchmark.
    nlohmann::json ask(const nlohmann::json& request) {
        pipe_.send(request.dump());
        for (;;) {
            const std::string line = pipe_.next_line();
            if (line.empty()) throw std::runtime_error("zelvo-invoke ended before answering " + request.dump());
            nlohmann::json reply = nlohmann::json::parse(line);
            if (reply.contains("event")) continue;
            if (!reply.contains("ok")) throw std::runtime_error("refused: " + request.dump() + " -> " + line);
            return std::move(reply["ok"]);
        }
    }

    // Sends a request line as it stands and answers its reply line as it came (event lines
    // passed over), for a benchmark that times a large request or answer without the cost of
    // building or parsing it.
    std::string answer_line(const std::string& request) {
        pipe_.send(request);
        for (;;) {
            std::string line = pipe_.next_line();
            if (line.empty()) throw std::runtime_error("zelvo-invoke ended before answering");
            if (!line.starts_with("{\"event\"")) return line;
        }
    }

    // The hub's process, for reading its memory.
    [[nodiscard]] pid_t pid() const { return pipe_.pid(); }

    // A command with its one "request" argument.
    nlohmann::json command(const std::string& name, nlohmann::json request) {
        return ask({{"cmd", name}, {"args", {{"request", std::move(request)}}}});
    }

private:
    static std::vector<std::string> inherited_environment() {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
        return variables;
    }

    testing::LinePipe pipe_;
};

}  // namespace zelvo::bench
