#pragma once
// A conversation with zelvo-invoke: one request line in, its answer line out, while the hub
// keeps running, for tests whose next request depends on an earlier answer.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.hpp"

namespace zelvo::testing {

class InvokeSession {
public:
    // `extra` arguments follow "--data DATA" (for example "--desktop" and a scenario).
    InvokeSession(const std::filesystem::path& data, const Environment& environment,
                  std::string program = ZELVO_INVOKE_PATH, std::vector<std::string> extra = {}) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> variables = environment_with(environment);
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string data_text = data.string();
        std::string flag = "--data";
        std::vector<char*> argv{program.data(), flag.data(), data_text.data()};
        for (std::string& argument : extra) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            ADD_FAILURE() << "cannot start " << program;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
    }
    InvokeSession(const InvokeSession&) = delete;
    InvokeSession& operator=(const InvokeSession&) = delete;

    // Sends one request and answers its reply line; event lines before it are kept aside.
    std::string ask(const std::string& request) {
        send(request);
        return next_reply();
    }

    // Sends one request line without waiting (tagged calls run side by side).
    void send(const std::string& request) {
        std::fputs((request + "\n").c_str(), input_);
        std::fflush(input_);
    }

    // The next line that is not an event.
    std::string next_reply() {
        for (;;) {
            std::string line = next_line();
            if (!line.starts_with("{\"event\"")) return line;
            events_.push_back(std::move(line));
        }
    }

    // The next line, event or answer, as it came; empty at the end of the output.
    std::string next_line() {
        std::string line;
        for (int c; (c = std::fgetc(output_)) != EOF && c != '\n';) line += static_cast<char>(c);
        return line;
    }

    // The event lines seen so far, in the order they came.
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }

    // Ends the input and waits for the program: its exit code.
    int finish() {
        if (input_ != nullptr) std::fclose(std::exchange(input_, nullptr));
        if (output_ != nullptr) std::fclose(std::exchange(output_, nullptr));
        int status = 0;
        if (pid_ > 0 && ::waitpid(std::exchange(pid_, 0), &status, 0) > 0 && WIFEXITED(status))
            return WEXITSTATUS(status);
        return -1;
    }
    ~InvokeSession() { finish(); }

private:
    pid_t pid_ = 0;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    std::vector<std::string> events_;
};

}  // namespace zelvo::testing
