#pragma once
// Starting other programs. A program gets an argument vector, never a command line for a
// shell, so no text from a user or a peer is ever parsed as shell syntax.
//
// run() keeps the child on a leash: it runs in a process group of its own under a time limit,
// the whole group is killed when the limit passes or when the child ends (helpers it left
// behind go with it), and it dies with the hub. start_detached() lets a program go free, for
// what the user opens (a folder in the file manager). start_attached() starts a program that
// runs beside the hub and talks over its standard input and output, for as long as its owner
// keeps it. start_independent() starts a program that talks over its standard streams but
// outlives the hub, for a guard that must act when the hub dies. start_standalone() starts a
// program the user runs on its own (a game) from the file the hub checked, and only watches it.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/unique_fd.hpp"

namespace zelvo::platform {

enum class LaunchError {
    InvalidRequest,         // no program, a zero byte in an argument, a bad environment name
    ProgramNotFound,        // no such file, or no such name on the PATH
    PermissionDenied,       // found but not executable by this user
    NotExecutable,          // a file the system cannot run (no known format)
    WorkingFolderUnusable,  // missing, not a folder, or not enterable
    SystemFailure,          // out of processes, descriptors or memory
};

// A sentence for the log.
[[nodiscard]] std::string_view describe(LaunchError error);

struct LaunchRequest {
    // argv[0] names the program: a path, or a bare name looked up in the hub's PATH.
    std::vector<std::string> argv{};
    // Set on top of the hub's own environment; each replaces a variable of the same name.
    std::vector<std::pair<std::string, std::string>> environment_additions{};
    std::optional<std::filesystem::path> working_folder{};
    // Written to the child's standard input, which is then closed. Without it the child reads
    // an empty input.
    std::optional<std::string> standard_input{};
    std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
    // For each of standard output and error: what goes past it is read and dropped, so a
    // talkative child neither blocks nor fills the hub's memory.
    std::size_t output_limit = 4 * 1024 * 1024;
};

struct LaunchResult {
    std::optional<int> exit_code{};  // the child exited by itself with this code
    std::optional<int> signal{};     // a signal ended the child (SIGKILL after a time-out)
    bool timed_out = false;          // the time limit passed and the group was killed
    bool output_truncated = false;
    std::string standard_output{};
    std::string standard_error{};

    [[nodiscard]] bool succeeded() const { return !timed_out && exit_code == 0; }
};

struct AttachedLaunchRequest {
    // An open descriptor of the program's file, run through the descriptor itself: the file
    // that runs is the file that was opened (and checked), whatever its name points to by now.
    int program_fd = -1;
    // argv[0] is the name the program sees; it is not looked up.
    std::vector<std::string> argv{};
    std::vector<std::pair<std::string, std::string>> environment_additions{};
    // For the exec alone: a program on a mount that stopped answering fails the start.
    std::chrono::milliseconds start_limit{std::chrono::seconds(10)};
    // Every process the program starts goes when the program ends or is killed, also one that
    // left its group or session: a warden of the hub's, a child subreaper outside the group,
    // is the program's parent and ends whatever it inherits; the group's leader, a child
    // subreaper above the warden, ends whatever is left should the program kill its warden.
    bool end_descendants = false;
};

// How a program ended: by itself with an exit code, or by a signal.
struct ExitStatus {
    std::optional<int> code{};
    std::optional<int> signal{};
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// "exit code: N", or "signal: N".
[[nodiscard]] std::string describe(const ExitStatus& status);

// A running program with pipes to its standard input and output (standard error goes to
// /dev/null) in a process group it leads (with end_descendants, the group's leader stands for
// the program: it ends with the program's status once the warden has ended the rest). It dies with the hub, however the
// hub ends: a keeper in its group holds a pipe only the hub writes to and kills the group when it reports end of file.
// Nothing ties it to the thread that started it. Dropping the handle kills the program and its group and reaps them.
class AttachedChild {
public:
    AttachedChild(pid_t pid, UniqueFd process, UniqueFd input, UniqueFd output, pid_t keeper, UniqueFd hub_alive);
    AttachedChild(AttachedChild&& other) noexcept;
    AttachedChild& operator=(AttachedChild&&) = delete;
    AttachedChild(const AttachedChild&) = delete;
    AttachedChild& operator=(const AttachedChild&) = delete;
    ~AttachedChild();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The write end of the program's standard input and the read end of its output, each
    // close-on-exec; taken once.
    [[nodiscard]] UniqueFd take_input() { return std::move(input_); }
    [[nodiscard]] UniqueFd take_output() { return std::move(output_); }
    // The program has ended (reaped or not). A failed query answers false.
    [[nodiscard]] bool exited() const;
    // Without waiting: nothing while it runs; how it ended once it has (it is then reaped, and
    // later calls answer the same); the system's error text when the query fails.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::string> try_wait();
    // SIGKILL to the program alone, never to a later process with its pid; errors ignored.
    void kill() const;
    // Reaps the program, waiting as long as it runs; later calls return at once.
    void wait();

private:
    pid_t pid_ = 0;
    UniqueFd process_;  // pidfd
    UniqueFd input_;
    UniqueFd output_;
    pid_t keeper_ = 0;
    UniqueFd hub_alive_;
    std::optional<ExitStatus> status_;
    bool reaped_ = false;
};

struct IndependentLaunchRequest {
    // Run by this path, never looked up.
    std::filesystem::path program{};
    std::vector<std::string> argv{};
    // The program's whole environment, "NAME=value" each: nothing of the hub's is passed on.
    // The launcher wipes its own copies once the program runs; the caller wipes its own.
    std::vector<std::string> environment{};
};

// A program in a session of its own, with pipes to its standard input and output (standard
// error goes to /dev/null) and no other descriptor of the hub's. Nothing ties its life to the
// hub's: killing the hub or the hub's process group leaves it running. Dropping the handle
// kills and reaps it, unless it was released or has been reaped.
class IndependentChild {
public:
    IndependentChild(pid_t pid, UniqueFd process, UniqueFd input, UniqueFd output);
    IndependentChild(IndependentChild&& other) noexcept;
    IndependentChild& operator=(IndependentChild&&) = delete;
    IndependentChild(const IndependentChild&) = delete;
    IndependentChild& operator=(const IndependentChild&) = delete;
    ~IndependentChild();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Each close-on-exec; taken once.
    [[nodiscard]] UniqueFd take_input() { return std::move(input_); }
    [[nodiscard]] UniqueFd take_output() { return std::move(output_); }
    // Without waiting: nothing while it runs; how it ended once it has (it is then reaped,
    // and later calls answer the same); the system's error text when the query fails.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::string> try_wait();
    // SIGKILL to the program alone, never to a later process with its pid; errors ignored.
    void kill() const;
    // Reaps the program, waiting as long as it runs.
    void wait();
    // Lets it run on: the handle no longer kills it.
    void release() { released_ = true; }

private:
    pid_t pid_ = 0;
    UniqueFd process_;  // pidfd
    UniqueFd input_;
    UniqueFd output_;
    std::optional<ExitStatus> status_;
    bool reaped_ = false;
    bool released_ = false;
};

struct StandaloneLaunchRequest {
    // An open descriptor of the program's file, run through the descriptor itself: the file
    // that runs is the file that was opened (and checked), whatever its name points to by now.
    int program_fd = -1;
    // argv[0] is the name the program sees; it is not looked up.
    std::vector<std::string> argv{};
    std::filesystem::path working_folder{};
};

// A program in a session and process group of its own, with the hub's environment and standard
// streams and no other descriptor of the hub's. Nothing of the hub's end reaches it, and the
// handle never stops it: dropping the handle leaves it running (once it ends, the hub reaps it
// if it still holds the handle, else the system does when the hub has gone).
class StandaloneChild {
public:
    StandaloneChild(pid_t pid, UniqueFd process);
    StandaloneChild(StandaloneChild&& other) noexcept;
    StandaloneChild& operator=(StandaloneChild&& other) noexcept;
    StandaloneChild(const StandaloneChild&) = delete;
    StandaloneChild& operator=(const StandaloneChild&) = delete;
    ~StandaloneChild();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Without waiting: nothing while it runs; how it ended once it has (it is then reaped, and
    // later calls answer the same); the system's error text when the query fails.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::string> try_wait();

private:
    pid_t pid_ = 0;
    UniqueFd process_;  // pidfd
    std::optional<ExitStatus> status_;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Runs a program to its end or its time limit. An error means it never started; a child
    // that started and failed is a result with its exit code or signal.
    [[nodiscard]] virtual std::expected<LaunchResult, LaunchError> run(const LaunchRequest& request) = 0;
    // Starts a program that outlives the call and the hub: no waiting, no capture, standard
    // streams on /dev/null. Fails only when the program could not be started.
    [[nodiscard]] virtual std::expected<void, LaunchError> start_detached(const std::vector<std::string>& argv) = 0;
    // Starts a program that runs beside the hub until its handle goes (see AttachedChild).
    [[nodiscard]] virtual std::expected<AttachedChild, LaunchError> start_attached(
        const AttachedLaunchRequest& request) = 0;
    // Starts a program that runs on after the hub (see IndependentChild).
    [[nodiscard]] virtual std::expected<IndependentChild, LaunchError> start_independent(
        const IndependentLaunchRequest& request) = 0;
    // Starts a program that the hub watches but never stops (see StandaloneChild).
    [[nodiscard]] virtual std::expected<StandaloneChild, LaunchError> start_standalone(
        const StandaloneLaunchRequest& request) = 0;
};

}  // namespace zelvo::platform
