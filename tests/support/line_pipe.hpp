#pragma once
// A program started with its standard input and output as pipes, spoken to a line at a time:
// the one launcher of the tests' zelvo-invoke sessions and the benchmarks' command door. It
// needs no test framework, so the release tree's benchmarks take it too.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

class LinePipe {
public:
    // Starts `argv[0]` with `argv` and the environment `variables` ("NAME=value" each).
    LinePipe(std::vector<std::string> argv, std::vector<std::string> variables) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0) return;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        // Room for a large answer line in the pipe and in the reader, so that it crosses in
        // few steps rather than in the pipe's and stdio's default 64 KiB and 4 KiB ones.
        (void)::fcntl(out[0], F_SETPIPE_SZ, answer_room);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::vector<char*> args = pointers(argv);
        const std::vector<char*> envp = pointers(variables);
        if (::posix_spawn(&pid_, argv.front().c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
        if (output_ != nullptr) (void)std::setvbuf(output_, read_room_.get(), _IOFBF, answer_room);
    }
    LinePipe(const LinePipe&) = delete;
    LinePipe& operator=(const LinePipe&) = delete;
    ~LinePipe() { finish(); }

    [[nodiscard]] bool started() const { return pid_ > 0; }

    // Sends one line (the '\n' is added).
    void send(const std::string& line) {
        if (input_ == nullptr) return;
        std::fwrite(line.data(), 1, line.size(), input_);
        std::fputc('\n', input_);
        std::fflush(input_);
    }

    // The next line as it came, without its '\n'; empty at the end of the output. Read a block
    // at a time, so that a line of many megabytes costs what its copy costs.
    std::string next_line() {
        std::string line;
        if (output_ == nullptr) return line;
        char* text = nullptr;
        std::size_t room = 0;
        const ssize_t read = ::getline(&text, &room, output_);
        if (read > 0) line.assign(text, text[read - 1] == '\n' ? read - 1 : read);
        std::free(text);
        return line;
    }

    // The program's process id; 0 when it did not start.
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Ends the input and waits for the program: its exit code, or -1 when it did not exit.
    int finish() {
        if (input_ != nullptr) std::fclose(std::exchange(input_, nullptr));
        if (output_ != nullptr) std::fclose(std::exchange(output_, nullptr));
        int status = 0;
        if (pid_ > 0 && ::waitpid(std::exchange(pid_, 0), &status, 0) > 0 && WIFEXITED(status))
            return WEXITSTATUS(status);
        return -1;
    }

private:
    static constexpr int answer_room = 1 << 20;

    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts) list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    }

    pid_t pid_ = 0;
    // The reader's buffer: stdio takes a size only with a buffer of the caller's.
    std::unique_ptr<char[]> read_room_ = std::make_unique<char[]>(answer_room);
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
};

}  // namespace zelvo::testing
