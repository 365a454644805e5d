#include "platform/linux/linux_process_launcher.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <poll.h>
// This glibc's header lacks the extern "C" guard.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "platform/signals.hpp"

namespace zelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Where the child failed before exec. It sends this through a close-on-exec pipe; end of file
// without it tells the parent the exec succeeded.
enum class ChildStage : int { Streams = 1, WorkingFolder, Session, Fork, Exec };
struct ChildFailure {
    ChildStage stage;
    int error;
};

// A null-terminated array of C strings for exec, built before fork since the child may not
// allocate. Moving keeps the strings where they are (the vector's buffer moves whole).
class CStringArray {
public:
    explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings)) {
        pointers_.reserve(strings_.size() + 1);
        for (auto& text : strings_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    CStringArray(CStringArray&&) noexcept = default;
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    CStringArray& operator=(CStringArray&&) = delete;
    [[nodiscard]] char* const* data() const { return pointers_.data(); }
    // Overwrites every string, for arrays that held a secret.
    void wipe() {
        for (auto& text : strings_) ::explicit_bzero(text.data(), text.size());
    }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Everything the child needs, prepared in the parent.
struct ChildPlan {
    std::string program;  // a path for execve
    int program_fd = -1;  // else the program's open file, for execveat
    CStringArray argv;
    CStringArray envp;
    std::optional<std::string> working_folder;
    pid_t parent = 0;
    sigset_t empty_mask{};
    int descriptor_limit = 0;  // one past the highest descriptor a child may have inherited
    // The program's descriptor stays open across the exec (a script's interpreter opens the
    // script as /dev/fd/N), and the standard streams stay the hub's own.
    bool standalone = false;
};

struct ChildStreams {
    int input;
    int output;
    int error;
    int report;
};

// Where the descriptor limit cannot be read: the kernel's default ceiling.
constexpr int fallback_descriptor_limit = 1 << 20;

bool holds_zero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::expected<void, LaunchError> check_argv(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return std::unexpected(LaunchError::InvalidRequest);
    // A zero byte would silently cut the argument short.
    if (std::ranges::any_of(argv, holds_zero)) return std::unexpected(LaunchError::InvalidRequest);
    return {};
}

// A bare name is looked up in the hub's PATH like execvp does, but here, before fork. An empty
// PATH entry would mean the working folder; it is skipped rather than run what lies there.
std::expected<std::string, LaunchError> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    bool found_unrunnable = false;
    while (!folders.empty()) {
        const auto length = std::min(folders.find(':'), folders.size());
        const std::string_view folder = folders.substr(0, length);
        folders.remove_prefix(std::min(length + 1, folders.size()));
        if (folder.empty()) continue;
        std::string candidate = std::string(folder) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        found_unrunnable = true;
    }
    return std::unexpected(found_unrunnable ? LaunchError::PermissionDenied : LaunchError::ProgramNotFound);
}

std::expected<std::vector<std::string>, LaunchError> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    for (const auto& [name, value] : additions) {
        if (name.empty() || name.find('=') != std::string::npos || holds_zero(name) || holds_zero(value))
            return std::unexpected(LaunchError::InvalidRequest);
    }
    const auto replaced = [&](std::string_view name) {
        return std::ranges::any_of(additions, [&](const auto& addition) { return addition.first == name; });
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // A duplicate would leave the child reading whichever comes first.
        if (!replaced(text.substr(0, text.find('=')))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
    return entries;
}

// The signal mask the program starts with, and how far the child closes descriptors.
void set_child_limits(ChildPlan& plan) {
    sigemptyset(&plan.empty_mask);
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    plan.descriptor_limit =
        open_max > 0 ? static_cast<int>(std::min<long>(open_max, INT_MAX)) : fallback_descriptor_limit;
}

std::expected<ChildPlan, LaunchError> make_plan(const std::vector<std::string>& argv,
                                                const std::vector<std::pair<std::string, std::string>>& additions,
                                                const std::optional<std::filesystem::path>& working_folder) {
    TRY_VOID(check_argv(argv));
    std::string program = TRY(find_program(argv.front()));
    CStringArray environment(TRY(child_environment(additions)));
    ChildPlan plan{.program = std::move(program),
                   .argv = CStringArray(argv),
                   .envp = std::move(environment),
                   .working_folder = std::nullopt,
                   .parent = ::getpid()};
    if (working_folder) {
        plan.working_folder = working_folder->string();
        if (holds_zero(*plan.working_folder)) return std::unexpected(LaunchError::InvalidRequest);
    }
    set_child_limits(plan);
    return plan;
}

// Above the standard descriptors, so the child's dup2 onto 0, 1 and 2 never overwrites a
// descriptor it still has to move (the hub may run with a standard stream closed).
std::expected<UniqueFd, LaunchError> above_standard(int fd) {
    if (fd < 0) return std::unexpected(LaunchError::SystemFailure);
    UniqueFd owned(fd);
    if (fd > STDERR_FILENO) return owned;
    UniqueFd moved(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.valid()) return std::unexpected(LaunchError::SystemFailure);
    return moved;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, LaunchError> make_pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(LaunchError::SystemFailure);
    auto read_end = above_standard(ends[0]);
    auto write_end = above_standard(ends[1]);
    if (!read_end || !write_end) return std::unexpected(LaunchError::SystemFailure);
    return Pipe{std::move(*read_end), std::move(*write_end)};
}

std::expected<UniqueFd, LaunchError> open_null() { return above_standard(::open("/dev/null", O_RDWR | O_CLOEXEC)); }

// A program that talks over its standard input and output (standard error goes to
// /dev/null), and the pipe on which its child reports a failure before exec.
struct TalkingPipes {
    Pipe report;
    Pipe input;
    Pipe output;
    UniqueFd null;

    [[nodiscard]] ChildStreams child_ends() const {
        return {input.read.get(), output.write.get(), null.get(), report.write.get()};
    }
    // In the parent after fork.
    void close_child_ends() {
        report.write.reset();
        input.read.reset();
        output.write.reset();
    }
};

std::expected<TalkingPipes, LaunchError> make_talking_pipes() {
    return TalkingPipes{TRY(make_pipe()), TRY(make_pipe()), TRY(make_pipe()), TRY(open_null())};
}

// Overwrites an array that held a secret when the scope ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(CStringArray& array) : array_(array) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { array_.wipe(); }

private:
    CStringArray& array_;
};

void set_nonblocking(const UniqueFd& fd) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// ---- In the child, between fork and exec: async-signal-safe calls only, no allocation. ----

[[noreturn]] void fail_in_child(int report, ChildStage stage, int error) noexcept {
    const ChildFailure failure{stage, error};
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
}

// Descriptors opened without O_CLOEXEC elsewhere in the hub (a library's log file) must not
// reach the program. `keep` and `also_keep` (when not -1) stay open. Where close_range fails
// (a kernel or a sandbox without it), every descriptor up to the limit is closed one by one.
void close_inherited_descriptors(int keep, int limit, int also_keep = -1) noexcept {
    const int low = also_keep < 0 ? keep : std::min(keep, also_keep);
    const int high = std::max(keep, also_keep);
    auto first = static_cast<unsigned>(STDERR_FILENO + 1);
    bool closed = true;
    for (const int kept : {low, high}) {
        if (kept < 0) continue;
        const auto at = static_cast<unsigned>(kept);
        if (at > first) closed = ::close_range(first, at - 1, 0) == 0 && closed;
        first = std::max(first, at + 1);
    }
    closed = ::close_range(first, ~0U, 0) == 0 && closed;
    if (closed) return;
    for (int fd = STDERR_FILENO + 1; fd < limit; ++fd)
        if (fd != keep && fd != also_keep) (void)::close(fd);
}

[[noreturn]] void become_program(const ChildPlan& plan, const ChildStreams& streams) noexcept {
    // The hub ignores SIGPIPE, and an ignored signal stays ignored across exec; the mask of
    // the forking thread is inherited too. The program starts with the defaults.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)::sigaction(SIGPIPE, &default_action, nullptr);
    (void)::sigprocmask(SIG_SETMASK, &plan.empty_mask, nullptr);
    if (!plan.standalone && (::dup2(streams.input, STDIN_FILENO) < 0 || ::dup2(streams.output, STDOUT_FILENO) < 0 ||
                             ::dup2(streams.error, STDERR_FILENO) < 0))
        fail_in_child(streams.report, ChildStage::Streams, errno);
    close_inherited_descriptors(streams.report, plan.descriptor_limit, plan.program_fd);
    if (plan.working_folder && ::chdir(plan.working_folder->c_str()) != 0)
        fail_in_child(streams.report, ChildStage::WorkingFolder, errno);
    if (plan.standalone && ::fcntl(plan.program_fd, F_SETFD, 0) != 0)
        fail_in_child(streams.report, ChildStage::Streams, errno);
    if (plan.program_fd >= 0) ::execveat(plan.program_fd, "", plan.argv.data(), plan.envp.data(), AT_EMPTY_PATH);
    else ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    fail_in_child(streams.report, ChildStage::Exec, errno);
}

[[noreturn]] void start_leashed_child(const ChildPlan& plan, const ChildStreams& streams, pid_t group) noexcept {
    (void)::setpgid(0, group);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the death signal was armed; then nobody would send it.
    if (::getppid() != plan.parent) ::_exit(127);
    become_program(plan, streams);
}

// The keeper of a child's process group leads the group (or joins `group`, which an attached
// program leads), holding only the read end of a pipe that no one but the hub writes to.
// When the hub ends, however it ends (the kernel sends the parent-death signal to the program
// alone, not to the helpers it started), the pipe reports end of file and the keeper kills
// the group, itself included. While it lives in the group, the group's id cannot be reused.
[[noreturn]] void keep_group(int hub_alive, int descriptor_limit, pid_t group = 0) noexcept {
    const pid_t self = ::getpid();
    if (::setpgid(0, group) != 0) ::_exit(127);
    close_inherited_descriptors(hub_alive, descriptor_limit);
    char byte = 0;
    while (::read(hub_alive, &byte, 1) < 0 && errno == EINTR) {}
    // The group this keeper is in, and no other.
    (void)::kill(-(group != 0 ? group : self), SIGKILL);
    ::_exit(0);
}

// An attached program leads its own group and takes no parent-death signal: that signal
// follows the thread that forked, not the process. Its keeper covers the hub's end.
[[noreturn]] void start_attached_child(const ChildPlan& plan, const ChildStreams& streams) noexcept {
    if (::setpgid(0, 0) != 0) fail_in_child(streams.report, ChildStage::Session, errno);
    become_program(plan, streams);
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Ends as the waited-for process ended: with its exit code, or by its signal (without a core).
[[noreturn]] void end_like(int status) noexcept {
    if (WIFSIGNALED(status)) {
        const rlimit no_core{0, 0};
        (void)::setrlimit(RLIMIT_CORE, &no_core);
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        (void)::sigaction(WTERMSIG(status), &default_action, nullptr);
        sigset_t signal{};
        sigemptyset(&signal);
        sigaddset(&signal, WTERMSIG(status));
        (void)::sigprocmask(SIG_UNBLOCK, &signal, nullptr);
        (void)::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

void close_every_descriptor(int limit) noexcept {
    if (::close_range(0, ~0U, 0) == 0) return;
    for (int fd = 0; fd < limit; ++fd) (void)::close(fd);
}

// SIGKILL to each child the warden has now (it has one thread, so its thread's list is all).
void kill_children() noexcept {
    const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list < 0) return;
    std::array<char, 4096> bytes{};
    pid_t pid = 0;
    for (ssize_t count = 0; (count = ::read(list, bytes.data(), bytes.size())) > 0;) {
        for (const char c : std::span(bytes.data(), static_cast<std::size_t>(count))) {
            if (c >= '0' && c <= '9') {
                pid = pid * 10 + (c - '0');
                continue;
            }
            if (pid > 0) (void)::kill(pid, SIGKILL);
            pid = 0;
        }
    }
    if (pid > 0) (void)::kill(pid, SIGKILL);
    (void)::close(list);
}

// Kills and reaps until no child is left. A child subreaper inherits the children of each
// descendant that dies, before it can reap that one, so after each reaping it looks again.
void end_every_descendant() noexcept {
    for (;;) {
        kill_children();
        int status = 0;
        if (::waitpid(-1, &status, 0) < 0 && errno != EINTR) return;  // ECHILD: none left
    }
}

// The warden: a child subreaper in a group of its own, so that killing the program's group
// never takes it. It starts the program in that group and, once the program has ended (by
// itself or killed), ends every process left below it, then ends like the program.
[[noreturn]] void ward_program(const ChildPlan& plan, const ChildStreams& streams, pid_t group) noexcept {
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        fail_in_child(streams.report, ChildStage::Session, errno);
    const pid_t program = ::_Fork();
    if (program < 0) fail_in_child(streams.report, ChildStage::Fork, errno);
    if (program == 0) {
        if (::setpgid(0, group) != 0) fail_in_child(streams.report, ChildStage::Session, errno);
        become_program(plan, streams);
    }
    close_every_descriptor(plan.descriptor_limit);
    const int status = reap(program);
    end_every_descendant();
    end_like(status);
}

// The group's leader stands for the program: it starts the warden, and ends like it. It is
// a child subreaper too, so a program that kills its warden hands what it started (in any
// group or session) to the leader, which ends every process left below it before it ends.
[[noreturn]] void start_warded_child(const ChildPlan& plan, const ChildStreams& streams) noexcept {
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        fail_in_child(streams.report, ChildStage::Session, errno);
    const pid_t group = ::getpid();
    const pid_t warden = ::_Fork();
    if (warden < 0) fail_in_child(streams.report, ChildStage::Fork, errno);
    if (warden == 0) ward_program(plan, streams, group);
    close_every_descriptor(plan.descriptor_limit);
    const int status = reap(warden);
    end_every_descendant();
    end_like(status);
}

// The first child starts a new session and forks the program, then exits at once: the parent
// reaps it, and the program, now an orphan, is reaped by init, so no zombie is left behind.
[[noreturn]] void start_free_child(const ChildPlan& plan, const ChildStreams& streams) noexcept {
    if (::setsid() < 0) fail_in_child(streams.report, ChildStage::Session, errno);
    const pid_t program = ::_Fork();
    if (program < 0) fail_in_child(streams.report, ChildStage::Fork, errno);
    if (program == 0) become_program(plan, streams);
    ::_exit(0);
}

// A session of its own and no parent-death signal: nothing of the hub's end reaches it.
[[noreturn]] void start_independent_child(const ChildPlan& plan, const ChildStreams& streams) noexcept {
    if (::setsid() < 0) fail_in_child(streams.report, ChildStage::Session, errno);
    become_program(plan, streams);
}

// ---- In the parent. ----

LaunchError to_launch_error(const ChildFailure& failure) {
    switch (failure.stage) {
        case ChildStage::WorkingFolder: return LaunchError::WorkingFolderUnusable;
        case ChildStage::Streams:
        case ChildStage::Session:
        case ChildStage::Fork: return LaunchError::SystemFailure;
        case ChildStage::Exec: break;
    }
    switch (failure.error) {
        case ENOENT:
        case ENOTDIR: return LaunchError::ProgramNotFound;
        case EACCES:
        case EPERM: return LaunchError::PermissionDenied;
        case ENOEXEC: return LaunchError::NotExecutable;
        case E2BIG: return LaunchError::InvalidRequest;
        default: return LaunchError::SystemFailure;
    }
}

// The process group a child runs in, led by its keeper (keep_group), which the hub reaps only
// here, so the group's id cannot be reused while it is killed.
class ChildGroup {
public:
    static std::expected<ChildGroup, LaunchError> start(int descriptor_limit) {
        Pipe hub_alive = TRY(make_pipe());
        const pid_t keeper = ::fork();
        if (keeper < 0) return std::unexpected(LaunchError::SystemFailure);
        if (keeper == 0) keep_group(hub_alive.read.get(), descriptor_limit);
        // Also set here, so the group exists before the child joins it, whichever runs first.
        (void)::setpgid(keeper, keeper);
        return ChildGroup(keeper, std::move(hub_alive.write));
    }
    ChildGroup(ChildGroup&& other) noexcept
        : keeper_(std::exchange(other.keeper_, 0)), hub_alive_(std::move(other.hub_alive_)) {}
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;
    ChildGroup& operator=(ChildGroup&&) = delete;
    ~ChildGroup() {
        if (keeper_ == 0) return;
        kill_all();
        (void)reap(keeper_);
    }

    [[nodiscard]] pid_t id() const { return keeper_; }
    // Kills the group: the keeper, the child and every helper it left in the group.
    void kill_all() const { (void)::kill(-keeper_, SIGKILL); }

private:
    ChildGroup(pid_t keeper, UniqueFd hub_alive) : keeper_(keeper), hub_alive_(std::move(hub_alive)) {}
    pid_t keeper_;
    UniqueFd hub_alive_;  // the write end; the hub's copy goes with the hub
};

// Kills what is left of the child's process group, and the child itself in case it moved to
// another group. Called while the child is not yet reaped, so its pid cannot have been reused.
void kill_child(const ChildGroup& group, pid_t pid) {
    group.kill_all();
    (void)::kill(pid, SIGKILL);
}

// One of the child's output streams, read without blocking.
class Capture {
public:
    Capture(UniqueFd fd, std::size_t limit) : fd_(std::move(fd)), limit_(limit) { set_nonblocking(fd_); }

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] bool open() const { return fd_.valid(); }
    [[nodiscard]] bool truncated() const { return truncated_; }
    [[nodiscard]] std::string take() { return std::move(text_); }

    // Reads all the pipe holds now; closes it at end of file.
    void read_available() {
        std::array<char, 64 * 1024> chunk;
        while (fd_.valid()) {
            const ssize_t count = ::read(fd_.get(), chunk.data(), chunk.size());
            if (count > 0) {
                keep(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && errno == EAGAIN) {
                return;
            } else {
                fd_.reset();
            }
        }
    }

private:
    void keep(std::string_view bytes) {
        const std::size_t room = limit_ - std::min(limit_, text_.size());
        if (bytes.size() > room) truncated_ = true;
        text_.append(bytes.substr(0, room));
    }

    UniqueFd fd_;
    std::size_t limit_;
    std::string text_;
    bool truncated_ = false;
};

// The child's standard input, written without blocking and closed when all is written or the
// child stops reading.
class Feed {
public:
    Feed(UniqueFd fd, std::string_view bytes) : fd_(std::move(fd)), bytes_(bytes) {
        set_nonblocking(fd_);
        if (bytes_.empty()) fd_.reset();
    }

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] bool open() const { return fd_.valid(); }
    void close() { fd_.reset(); }

    void write_available() {
        while (fd_.valid() && !bytes_.empty()) {
            const ssize_t count = ::write(fd_.get(), bytes_.data(), bytes_.size());
            if (count >= 0) {
                bytes_.remove_prefix(static_cast<std::size_t>(count));
            } else if (errno == EAGAIN) {
                return;
            } else if (errno != EINTR) {
                fd_.reset();  // EPIPE: the child closed its input or ended; what it read is what it gets
            }
        }
        fd_.reset();
    }

private:
    UniqueFd fd_;
    std::string_view bytes_;
};

int poll_timeout(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// What the child reported before exec: nothing once the exec succeeded (end of file), else
// where it failed. An exec can hang (a program on a mount that stopped answering), so the
// wait ends at the deadline when there is one.
struct ExecReport {
    std::optional<ChildFailure> failure{};
    bool timed_out = false;
};

ExecReport wait_for_exec(const UniqueFd& report, std::optional<Clock::time_point> deadline) {
    ChildFailure failure{};
    auto* bytes = reinterpret_cast<char*>(&failure);
    std::size_t received = 0;
    while (received < sizeof failure) {
        pollfd watched{report.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, deadline ? poll_timeout(*deadline) : -1);
        if (ready == 0) return {.timed_out = true};
        const ssize_t count = ready > 0 ? ::read(report.get(), bytes + received, sizeof failure - received) : -1;
        if (count > 0) {
            received += static_cast<std::size_t>(count);
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    if (received < sizeof failure) return {};
    return {.failure = failure};
}

struct Pumped {
    bool timed_out = false;
    bool failed = false;
};

// Moves bytes in and out until the child ends or the deadline passes. The child has ended
// (it is a zombie, not yet reaped) when its pidfd becomes readable.
Pumped pump(const UniqueFd& pidfd, Feed& input, Capture& output, Capture& error, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline) return {.timed_out = true};
        std::array<pollfd, 4> watched{};
        std::size_t count = 0;
        watched[count++] = {pidfd.get(), POLLIN, 0};
        // A closed stream gets fd -1, which poll skips, so the slots keep their places.
        watched[count++] = {output.open() ? output.fd() : -1, POLLIN, 0};
        watched[count++] = {error.open() ? error.fd() : -1, POLLIN, 0};
        watched[count++] = {input.open() ? input.fd() : -1, POLLOUT, 0};
        if (::poll(watched.data(), count, poll_timeout(deadline)) < 0) {
            if (errno == EINTR) continue;
            return {.failed = true};
        }
        if (watched[1].revents != 0) output.read_available();
        if (watched[2].revents != 0) error.read_available();
        if (watched[3].revents != 0) input.write_available();
        if (watched[0].revents != 0) return {};
    }
}

ExitStatus exit_status_of(int status) {
    if (WIFSIGNALED(status)) return {.signal = WTERMSIG(status)};
    return {.code = WEXITSTATUS(status)};
}

// How the program ended, reaping it; nothing while it runs; the system's text when the query fails.
std::expected<std::optional<ExitStatus>, std::string> reap_if_ended(pid_t pid) {
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (ended < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (ended == 0) return std::nullopt;
    return exit_status_of(status);
}

LaunchResult result_from(int status, bool timed_out, Capture& output, Capture& error) {
    LaunchResult result;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.timed_out = timed_out;
    result.output_truncated = output.truncated() || error.truncated();
    result.standard_output = output.take();
    result.standard_error = error.take();
    return result;
}

}  // namespace

LinuxProcessLauncher::LinuxProcessLauncher() { ignore_sigpipe(); }

std::expected<LaunchResult, LaunchError> LinuxProcessLauncher::run(const LaunchRequest& request) {
    const auto deadline = Clock::now() + request.time_limit;
    const ChildPlan plan = TRY(make_plan(request.argv, request.environment_additions, request.working_folder));
    // Started before the child's pipes, so the keeper never holds them.
    const ChildGroup group = TRY(ChildGroup::start(plan.descriptor_limit));
    Pipe report = TRY(make_pipe());
    Pipe output = TRY(make_pipe());
    Pipe error = TRY(make_pipe());
    Pipe input{};
    if (request.standard_input) {
        input = TRY(make_pipe());
    } else {
        input.read = TRY(open_null());
    }

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(LaunchError::SystemFailure);
    if (pid == 0)
        start_leashed_child(plan, {input.read.get(), output.write.get(), error.write.get(), report.write.get()},
                            group.id());

    // Also set here: whichever of parent and child runs first, the child is in the group
    // before either relies on it. Fails harmlessly once the child has exec'd.
    (void)::setpgid(pid, group.id());
    report.write.reset();
    input.read.reset();
    output.write.reset();
    error.write.reset();

    const UniqueFd pidfd(::pidfd_open(pid, 0));
    // The time limit runs from the start, the wait for exec included.
    const ExecReport exec = wait_for_exec(report.read, deadline);
    if (exec.failure) {
        (void)reap(pid);
        return std::unexpected(to_launch_error(*exec.failure));
    }
    if (!pidfd.valid()) {
        kill_child(group, pid);
        (void)reap(pid);
        return std::unexpected(LaunchError::SystemFailure);
    }

    const std::string_view input_bytes = request.standard_input ? *request.standard_input : std::string_view();
    Feed feed(std::move(input.write), input_bytes);
    Capture standard_output(std::move(output.read), request.output_limit);
    Capture standard_error(std::move(error.read), request.output_limit);
    const Pumped pumped =
        exec.timed_out ? Pumped{.timed_out = true} : pump(pidfd, feed, standard_output, standard_error, deadline);
    // The child's group goes with it, like a job object closed with the child: a helper it
    // left running (and holding the pipes) would otherwise outlive the limit.
    kill_child(group, pid);
    feed.close();
    // What the child wrote before it ended or was killed is still in the pipes. Reading does
    // not wait: a process that escaped the group may hold them open for ever.
    standard_output.read_available();
    standard_error.read_available();
    const int status = reap(pid);
    if (pumped.failed) return std::unexpected(LaunchError::SystemFailure);
    return result_from(status, pumped.timed_out, standard_output, standard_error);
}

std::expected<void, LaunchError> LinuxProcessLauncher::start_detached(const std::vector<std::string>& argv) {
    const ChildPlan plan = TRY(make_plan(argv, {}, std::nullopt));
    Pipe report = TRY(make_pipe());
    const UniqueFd null = TRY(open_null());

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(LaunchError::SystemFailure);
    if (pid == 0) start_free_child(plan, {null.get(), null.get(), null.get(), report.write.get()});

    report.write.reset();
    // End of file comes when the first child has exited and the program has exec'd.
    const ExecReport exec = wait_for_exec(report.read, std::nullopt);
    (void)reap(pid);
    if (exec.failure) return std::unexpected(to_launch_error(*exec.failure));
    return {};
}

std::expected<AttachedChild, LaunchError> LinuxProcessLauncher::start_attached(const AttachedLaunchRequest& request) {
    if (request.program_fd < 0 || request.argv.empty()) return std::unexpected(LaunchError::InvalidRequest);
    if (std::ranges::any_of(request.argv, holds_zero)) return std::unexpected(LaunchError::InvalidRequest);
    const auto deadline = Clock::now() + request.start_limit;
    CStringArray environment(TRY(child_environment(request.environment_additions)));
    ChildPlan plan{.program = {},
                   .program_fd = request.program_fd,
                   .argv = CStringArray(request.argv),
                   .envp = std::move(environment),
                   .working_folder = std::nullopt,
                   .parent = ::getpid()};
    set_child_limits(plan);
    // The environment may carry a secret for the program alone.
    const WipeOnExit wipe_environment{plan.envp};

    TalkingPipes pipes = TRY(make_talking_pipes());
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(LaunchError::SystemFailure);
    if (pid == 0) {
        if (request.end_descendants) start_warded_child(plan, pipes.child_ends());
        start_attached_child(plan, pipes.child_ends());
    }
    // Also set here, so the group exists before the keeper joins it.
    (void)::setpgid(pid, pid);
    pipes.close_child_ends();
    UniqueFd process(::pidfd_open(pid, 0));

    Pipe hub_alive = TRY(make_pipe());
    const pid_t keeper = ::fork();
    if (keeper == 0) keep_group(hub_alive.read.get(), plan.descriptor_limit, pid);
    if (keeper > 0) (void)::setpgid(keeper, pid);
    hub_alive.read.reset();
    // From here the handle owns both processes: a failure below kills and reaps them.
    AttachedChild child(pid, std::move(process), std::move(pipes.input.write), std::move(pipes.output.read),
                        keeper > 0 ? keeper : 0, std::move(hub_alive.write));
    if (keeper < 0) return std::unexpected(LaunchError::SystemFailure);
    const ExecReport exec = wait_for_exec(pipes.report.read, deadline);
    if (exec.failure) return std::unexpected(to_launch_error(*exec.failure));
    if (exec.timed_out) return std::unexpected(LaunchError::SystemFailure);
    return child;
}

std::expected<IndependentChild, LaunchError> LinuxProcessLauncher::start_independent(
    const IndependentLaunchRequest& request) {
    TRY_VOID(check_argv(request.argv));
    const std::string program = request.program.string();
    if (program.empty() || holds_zero(program)) return std::unexpected(LaunchError::InvalidRequest);
    const auto malformed = [](const std::string& entry) {
        return entry.find('=') == std::string::npos || holds_zero(entry);
    };
    if (std::ranges::any_of(request.environment, malformed)) return std::unexpected(LaunchError::InvalidRequest);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    ChildPlan plan{.program = program,
                   .argv = CStringArray(request.argv),
                   .envp = CStringArray(request.environment),
                   .working_folder = std::nullopt,
                   .parent = ::getpid()};
    set_child_limits(plan);
    const WipeOnExit wipe_environment{plan.envp};

    TalkingPipes pipes = TRY(make_talking_pipes());
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(LaunchError::SystemFailure);
    if (pid == 0) start_independent_child(plan, pipes.child_ends());
    pipes.close_child_ends();
    UniqueFd process(::pidfd_open(pid, 0));
    const bool watchable = process.valid();
    // From here the handle owns the program: a failure below kills and reaps it.
    IndependentChild child(pid, std::move(process), std::move(pipes.input.write), std::move(pipes.output.read));
    const ExecReport exec = wait_for_exec(pipes.report.read, deadline);
    if (exec.failure) return std::unexpected(to_launch_error(*exec.failure));
    if (exec.timed_out || !watchable) return std::unexpected(LaunchError::SystemFailure);
    return child;
}

std::expected<StandaloneChild, LaunchError> LinuxProcessLauncher::start_standalone(
    const StandaloneLaunchRequest& request) {
    TRY_VOID(check_argv(request.argv));
    if (request.program_fd < 0) return std::unexpected(LaunchError::InvalidRequest);
    const std::string folder = request.working_folder.string();
    if (folder.empty() || holds_zero(folder)) return std::unexpected(LaunchError::InvalidRequest);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    ChildPlan plan{.program = {},
                   .program_fd = request.program_fd,
                   .argv = CStringArray(request.argv),
                   .envp = CStringArray(TRY(child_environment({}))),
                   .working_folder = folder,
                   .parent = ::getpid(),
                   .standalone = true};
    set_child_limits(plan);

    Pipe report = TRY(make_pipe());
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(LaunchError::SystemFailure);
    if (pid == 0) start_independent_child(plan, {-1, -1, -1, report.write.get()});
    report.write.reset();
    // Opened before the child can be reaped, so the pid is still the child's.
    UniqueFd process(::pidfd_open(pid, 0));
    const ExecReport exec = wait_for_exec(report.read, deadline);
    if (exec.failure) {
        (void)reap(pid);
        return std::unexpected(to_launch_error(*exec.failure));
    }
    if (exec.timed_out || !process.valid()) {
        // A start that cannot be watched, or hangs in exec, is no start: the child goes.
        (void)::kill(pid, SIGKILL);
        (void)reap(pid);
        return std::unexpected(LaunchError::SystemFailure);
    }
    return StandaloneChild(pid, std::move(process));
}

StandaloneChild::StandaloneChild(pid_t pid, UniqueFd process) : pid_(pid), process_(std::move(process)) {}

StandaloneChild::StandaloneChild(StandaloneChild&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), process_(std::move(other.process_)), status_(other.status_) {}

StandaloneChild& StandaloneChild::operator=(StandaloneChild&& other) noexcept {
    if (this == &other) return *this;
    if (pid_ != 0 && !status_) (void)try_wait();
    pid_ = std::exchange(other.pid_, 0);
    process_ = std::move(other.process_);
    status_ = other.status_;
    return *this;
}

StandaloneChild::~StandaloneChild() {
    // Reaps a program that has ended; one that runs is left alone.
    if (pid_ != 0 && !status_) (void)try_wait();
}

std::expected<std::optional<ExitStatus>, std::string> StandaloneChild::try_wait() {
    if (status_ || pid_ == 0) return status_;
    // The pidfd becomes readable when the program has ended; asking never waits.
    pollfd watched{process_.get(), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&watched, 1, 0)) < 0 && errno == EINTR) {}
    if (ready < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (ready == 0) return std::nullopt;
    status_ = TRY(reap_if_ended(pid_));
    return status_;
}

IndependentChild::IndependentChild(pid_t pid, UniqueFd process, UniqueFd input, UniqueFd output)
    : pid_(pid), process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {}

IndependentChild::IndependentChild(IndependentChild&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      process_(std::move(other.process_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      status_(other.status_),
      reaped_(std::exchange(other.reaped_, true)),
      released_(std::exchange(other.released_, true)) {}

IndependentChild::~IndependentChild() {
    if (pid_ == 0 || reaped_ || released_) return;
    kill();
    wait();
}

std::expected<std::optional<ExitStatus>, std::string> IndependentChild::try_wait() {
    if (reaped_) return status_;
    status_ = TRY(reap_if_ended(pid_));
    reaped_ = status_.has_value();
    return status_;
}

void IndependentChild::kill() const {
    if (reaped_ || pid_ == 0) return;
    (void)::pidfd_send_signal(process_.get(), SIGKILL, nullptr, 0);
}

void IndependentChild::wait() {
    if (reaped_ || pid_ == 0) return;
    status_ = exit_status_of(reap(pid_));
    reaped_ = true;
}

AttachedChild::AttachedChild(pid_t pid, UniqueFd process, UniqueFd input, UniqueFd output, pid_t keeper,
                             UniqueFd hub_alive)
    : pid_(pid),
      process_(std::move(process)),
      input_(std::move(input)),
      output_(std::move(output)),
      keeper_(keeper),
      hub_alive_(std::move(hub_alive)) {}

AttachedChild::AttachedChild(AttachedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      process_(std::move(other.process_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      keeper_(std::exchange(other.keeper_, 0)),
      hub_alive_(std::move(other.hub_alive_)),
      status_(other.status_),
      reaped_(std::exchange(other.reaped_, true)) {}

AttachedChild::~AttachedChild() {
    if (pid_ == 0) return;
    if (!reaped_) {
        // Killed while unreaped, so its group id is still its own.
        (void)::kill(-pid_, SIGKILL);
        kill();
        wait();
    }
    // Whatever is left of the group goes with the keeper, which ends at end of file.
    hub_alive_.reset();
    if (keeper_ > 0) (void)reap(keeper_);
}

bool AttachedChild::exited() const {
    if (reaped_) return true;
    if (!process_.valid()) return false;
    pollfd watched{process_.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0;
}

void AttachedChild::kill() const {
    if (reaped_) return;
    if (process_.valid()) {
        (void)::pidfd_send_signal(process_.get(), SIGKILL, nullptr, 0);
    } else {
        (void)::kill(pid_, SIGKILL);
    }
}

std::expected<std::optional<ExitStatus>, std::string> AttachedChild::try_wait() {
    if (reaped_) return status_;
    status_ = TRY(reap_if_ended(pid_));
    reaped_ = status_.has_value();
    return status_;
}

void AttachedChild::wait() {
    if (reaped_ || pid_ == 0) return;
    status_ = exit_status_of(reap(pid_));
    reaped_ = true;
}

}  // namespace zelvo::platform
