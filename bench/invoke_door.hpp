#pragma once
// The hub's command door for a benchmark: a zelvo-invoke of its own over a data folder, one
// request line in and its answer line out (event lines passed over), so a benchmark can time
// a command as the interface sends it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

extern char** environ;

namespace zelvo::bench {

class InvokeDoor {
public:
    InvokeDoor(const std::string& program, const std::filesystem::path& data) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("no pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string path = program;
        std::string flag = "--data";
        std::string folder = data.string();
        char* argv[] = {path.data(), flag.data(), folder.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
        if (spawned != 0) throw std::runtime_error("cannot start " + program);
    }
    InvokeDoor(const InvokeDoor&) = delete;
    InvokeDoor& operator=(const InvokeDoor&) = delete;
    ~InvokeDoor() {
        std::fclose(input_);
        std::fclose(output_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // Sends one line and answers its reply: the "ok" value; an "err" answer ends the benchmark.
    nlohmann::json ask(const nlohmann::json& request) {
        std::fputs((request.dump() + "\n").c_str(), input_);
        std::fflush(input_);
        for (;;) {
            std::string line;
            for (int c; (c = std::fgetc(output_)) != EOF && c != '\n';) line += static_cast<char>(c);
            if (line.empty()) throw std::runtime_error("zelvo-invoke ended before answering " + request.dump());
            nlohmann::json reply = nlohmann::json::parse(line);
            if (reply.contains("event")) continue;
            if (!reply.contains("ok")) throw std::runtime_error("refused: " + request.dump() + " -> " + line);
            return std::move(reply["ok"]);
        }
    }

    // A command with its one "request" argument.
    nlohmann::json command(const std::string& name, nlohmann::json request) {
        return ask({{"cmd", name}, {"args", {{"request", std::move(request)}}}});
    }

private:
    pid_t pid_ = 0;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
};

}  // namespace zelvo::bench
