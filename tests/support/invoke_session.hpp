#pragma once
// A conversation with zelvo-invoke: one request line in, its answer line out, while the hub
// keeps running, for tests whose next request depends on an earlier answer.
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/line_pipe.hpp"
#include "support/program_run.hpp"

namespace zelvo::testing {

class InvokeSession {
public:
    // `extra` arguments follow "--data DATA" (for example "--desktop" and a scenario).
    InvokeSession(const std::filesystem::path& data, const Environment& environment,
                  std::string program = ZELVO_INVOKE_PATH, std::vector<std::string> extra = {})
        : pipe_(arguments(std::move(program), data, std::move(extra)), environment_with(environment)) {
        if (!pipe_.started()) ADD_FAILURE() << "cannot start zelvo-invoke";
    }

    // Sends one request and answers its reply line; event lines before it are kept aside.
    std::string ask(const std::string& request) {
        send(request);
        return next_reply();
    }

    // Sends one request line without waiting (tagged calls run side by side).
    void send(const std::string& request) { pipe_.send(request); }

    // The next line that is not an event.
    std::string next_reply() {
        for (;;) {
            std::string line = next_line();
            if (!line.starts_with("{\"event\"")) return line;
            events_.push_back(std::move(line));
        }
    }

    // The next line, event or answer, as it came; empty at the end of the output.
    std::string next_line() { return pipe_.next_line(); }

    // The event lines seen so far, in the order they came.
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }

    // Ends the input and waits for the program: its exit code.
    int finish() { return pipe_.finish(); }

private:
    static std::vector<std::string> arguments(std::string program, const std::filesystem::path& data,
                                              std::vector<std::string> extra) {
        std::vector<std::string> argv{std::move(program), "--data", data.string()};
        argv.insert(argv.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
        return argv;
    }

    LinePipe pipe_;
    std::vector<std::string> events_;
};

}  // namespace zelvo::testing
