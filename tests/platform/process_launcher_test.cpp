#include "platform/linux/linux_process_launcher.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
// This glibc's header lacks the extern "C" guard.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "support/descriptor_reads.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using namespace std::chrono_literals;
using zelvo::testing::FifoReader;
using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;

LaunchRequest shell(std::string script) { return {.argv = {"/bin/sh", "-c", std::move(script)}}; }

// True once `pid` has ended (or was gone already); false if it still runs at the deadline.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const UniqueFd process(::pidfd_open(pid, 0));
    if (!process.valid()) return errno == ESRCH;
    pollfd watched{process.get(), POLLIN, 0};
    return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1;
}

// Makes close_range fail with ENOSYS for the calling thread and the processes it starts, as
// on a kernel or in a sandbox without it. x86-64 and other single-ABI hosts.
bool refuse_close_range() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A signal ignored for the life of the object, then back as it was.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        (void)::sigaction(signal_, &ignore, &previous_);
    }
    ~IgnoredSignal() { (void)::sigaction(signal_, &previous_, nullptr); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

class LauncherTest : public ::testing::Test {
protected:
    LinuxProcessLauncher launcher_;
};

TEST_F(LauncherTest, CapturesOutputAndExitCode) {
    const struct {
        std::string_view name;
        std::vector<std::string> argv;
        std::string_view out, err;
        int code;
    } cases[] = {
        {"both streams", {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, "out", "err", 3},
        {"found on the PATH", {"true"}, "", "", 0},
        {"failing program", {"/bin/false"}, "", "", 1},
        // Arguments reach the program as they are: nothing is split, expanded or unquoted.
        {"verbatim arguments",
         {"/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "'q'", "*", ""},
         "a b|$HOME|'q'|*||",
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = launcher_.run({.argv = c.argv});
        ASSERT_THAT(result, HasValue());
        EXPECT_EQ(result->standard_output, c.out);
        EXPECT_EQ(result->standard_error, c.err);
        EXPECT_EQ(result->exit_code, c.code);
        EXPECT_EQ(result->signal, std::nullopt);
        EXPECT_FALSE(result->timed_out);
        EXPECT_FALSE(result->output_truncated);
    }
}

TEST_F(LauncherTest, FeedsStandardInput) {
    std::string large(1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    const struct {
        std::string_view name;
        std::optional<std::string> input;
        std::string expected;
    } cases[] = {
        {"bytes with a zero", std::string("one\0two\n", 8), std::string("one\0two\n", 8)},
        // Larger than a pipe holds both ways: the launcher must write and read at once.
        {"more than a pipe holds", large, large},
        {"empty input", std::string(), ""},
        {"no input", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = launcher_.run({.argv = {"/bin/cat"}, .standard_input = c.input, .time_limit = 30s});
        ASSERT_THAT(result, HasValue());
        EXPECT_TRUE(result->succeeded());
        EXPECT_EQ(result->standard_output, c.expected);
    }
}

TEST_F(LauncherTest, ChildThatReadsNoInputDoesNotHurtTheCaller) {
    const auto result = launcher_.run({.argv = {"/bin/true"}, .standard_input = std::string(4 * 1024 * 1024, 'x')});
    ASSERT_THAT(result, HasValue());
    EXPECT_TRUE(result->succeeded());
}

TEST_F(LauncherTest, ChildStartsWithSigpipeAtItsDefault) {
    ::signal(SIGPIPE, SIG_IGN);  // as the hub runs
    const auto result = launcher_.run(shell("grep '^SigIgn:' /proc/self/status"));
    ASSERT_THAT(result, HasValue());
    const auto ignored =
        std::stoull(result->standard_output.substr(result->standard_output.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << result->standard_output;
}

TEST_F(LauncherTest, TimeLimitKillsTheWholeGroup) {
    auto request = shell("sleep 1000 & echo $!; wait");
    // Long enough for the shell to start its helper and print its number on a loaded machine.
    request.time_limit = 2s;
    const auto result = launcher_.run(request);
    ASSERT_THAT(result, HasValue());
    EXPECT_TRUE(result->timed_out);
    EXPECT_FALSE(result->succeeded());
    EXPECT_EQ(result->exit_code, std::nullopt);
    EXPECT_EQ(result->signal, SIGKILL);
    const pid_t helper = std::stoi(result->standard_output);
    EXPECT_TRUE(ends_within(helper, 10s)) << "the grandchild outlived the time limit";
}

TEST_F(LauncherTest, HelpersGoWhenTheChildEnds) {
    // The helper keeps the output pipe open: waiting for its end would last until the limit.
    const auto result = launcher_.run(shell("sleep 1000 & echo $!"));
    ASSERT_THAT(result, HasValue());
    EXPECT_FALSE(result->timed_out);
    EXPECT_EQ(result->exit_code, 0);
    const pid_t helper = std::stoi(result->standard_output);
    EXPECT_TRUE(ends_within(helper, 10s)) << "the grandchild outlived its parent's run";
}

TEST_F(LauncherTest, CapsEachOutputStream) {
    auto request = shell("head -c 100000 /dev/zero; printf tail >&2; exit 4");
    request.output_limit = 1000;
    const auto result = launcher_.run(request);
    ASSERT_THAT(result, HasValue());
    EXPECT_EQ(result->exit_code, 4);  // the rest was read and dropped, the child never blocked
    EXPECT_TRUE(result->output_truncated);
    EXPECT_EQ(result->standard_output, std::string(1000, '\0'));
    EXPECT_EQ(result->standard_error, "tail");
}

TEST_F(LauncherTest, AddsEnvironmentAndEntersTheWorkingFolder) {
    TempDir temp;
    auto request = shell("printf '%s|%s|' \"$ZELVO_TEST_VALUE\" \"$HOME\"; env | grep -c '^HOME='; pwd -P");
    request.environment_additions = {{"ZELVO_TEST_VALUE", "two words"}, {"HOME", "/elsewhere"}};
    request.working_folder = temp.path();
    const auto result = launcher_.run(request);
    ASSERT_THAT(result, HasValue());
    EXPECT_EQ(result->standard_output,
              "two words|/elsewhere|1\n" + std::filesystem::canonical(temp.path()).string() + "\n");
}

TEST_F(LauncherTest, NoDescriptorOfTheCallerReachesTheChild) {
    // Opened without O_CLOEXEC, as a careless library would.
    const UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked.valid());
    for (const bool close_range_works : {true, false}) {
        SCOPED_TRACE(close_range_works ? "close_range works" : "close_range fails");
        // On a thread of its own: the filter stays with the thread, and goes with it.
        auto result = std::async(std::launch::async, [&]() -> std::expected<LaunchResult, LaunchError> {
                          if (!close_range_works && !refuse_close_range())
                              return std::unexpected(LaunchError::SystemFailure);
                          return launcher_.run({.argv = {"/bin/ls", "/proc/self/fd"}});
                      }).get();
        ASSERT_THAT(result, HasValue());
        // ls's own descriptor for the folder it lists is the only one above 2.
        EXPECT_THAT(result->standard_output, ::testing::MatchesRegex("0\n1\n2\n[0-9]+\n"));
    }
}

TEST_F(LauncherTest, TimeLimitCoversTheWaitForExec) {
    // A program whose opening hangs, as one on a mount that stopped answering: a write lease
    // holds every open of the file until its holder lets go, or the kernel's lease-break
    // time passes (45 s unless changed).
    TempDir temp;
    const auto program = temp / "hangs";
    zelvo::testing::write_text(program, "#!/bin/sh\necho ran\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const IgnoredSignal lease_breaks(SIGIO);  // how the kernel tells the holder
    const UniqueFd held(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::fcntl(held.get(), F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);

    LaunchRequest request{.argv = {program.string()}};
    request.time_limit = 300ms;
    auto result = std::async(std::launch::async, [&] { return launcher_.run(request); });
    const bool ended = result.wait_for(20s) == std::future_status::ready;
    (void)::fcntl(held.get(), F_SETLEASE, F_UNLCK);  // lets a waiting exec go on, so the test ends either way
    ASSERT_TRUE(ended) << "the launcher waited for the exec past its time limit";
    const auto launched = result.get();
    ASSERT_THAT(launched, HasValue());
    EXPECT_TRUE(launched->timed_out);
    EXPECT_EQ(launched->signal, SIGKILL);
    EXPECT_EQ(launched->standard_output, "");
}

TEST_F(LauncherTest, ReportsWhyAProgramDidNotStart) {
    TempDir temp;
    zelvo::testing::write_text(temp / "plain.txt", "just text\n");
    zelvo::testing::write_text(temp / "garbage", "\x01\x02\x03 not a program");
    std::filesystem::permissions(temp / "garbage", std::filesystem::perms::owner_all);
    const struct {
        std::string_view name;
        LaunchRequest request;
        LaunchError error;
    } cases[] = {
        {"no argv", {}, LaunchError::InvalidRequest},
        {"empty program", {.argv = {""}}, LaunchError::InvalidRequest},
        {"zero byte in an argument", {.argv = {"/bin/echo", std::string("a\0b", 3)}}, LaunchError::InvalidRequest},
        {"bad environment name",
         {.argv = {"/bin/true"}, .environment_additions = {{"A=B", "c"}}},
         LaunchError::InvalidRequest},
        {"name not on the PATH", {.argv = {"zelvo-no-such-program"}}, LaunchError::ProgramNotFound},
        {"missing path", {.argv = {"/nonexistent/program"}}, LaunchError::ProgramNotFound},
        {"not executable", {.argv = {(temp / "plain.txt").string()}}, LaunchError::PermissionDenied},
        {"unknown format", {.argv = {(temp / "garbage").string()}}, LaunchError::NotExecutable},
        {"missing working folder",
         {.argv = {"/bin/true"}, .working_folder = temp / "missing"},
         LaunchError::WorkingFolderUnusable},
        {"working folder is a file",
         {.argv = {"/bin/true"}, .working_folder = temp / "plain.txt"},
         LaunchError::WorkingFolderUnusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(launcher_.run(c.request), HoldsError(c.error));
    }
}

TEST_F(LauncherTest, ChildAndItsHelpersDieWithTheirOwner) {
    const struct {
        std::string_view name;
        std::string script;  // writes the pid of the process that must die into "$0"
    } cases[] = {
        {"the child", "echo $$ > \"$0\"; exec sleep 1000"},
        {"a helper the child started", "sleep 1000 & echo $! > \"$0\"; wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        FifoReader fifo(temp / "pid");
        const pid_t owner = ::fork();
        ASSERT_GE(owner, 0);
        if (owner == 0) {
            LinuxProcessLauncher launcher;
            (void)launcher.run({.argv = {"/bin/sh", "-c", c.script, fifo.path().string()}});
            ::_exit(0);
        }
        const std::string line = fifo.read_line(10s);
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(::kill(owner, SIGKILL), 0);
        ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
        EXPECT_TRUE(ends_within(std::stoi(line), 10s)) << "it outlived the process that started the child";
    }
}

TEST_F(LauncherTest, DetachedProgramRunsAndLeavesNoZombie) {
    TempDir temp;
    FifoReader fifo(temp / "ready");
    ASSERT_THAT(launcher_.start_detached({"/bin/sh", "-c", "echo ready > \"$0\"", fifo.path().string()}), HasValue());
    EXPECT_EQ(fifo.read_line(10s), "ready");
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child of the caller is left to reap";
}

TEST_F(LauncherTest, DetachedReportsWhyAProgramDidNotStart) {
    EXPECT_THAT(launcher_.start_detached({"zelvo-no-such-program"}), HoldsError(LaunchError::ProgramNotFound));
    EXPECT_THAT(launcher_.start_detached({"/nonexistent/program"}), HoldsError(LaunchError::ProgramNotFound));
    EXPECT_THAT(launcher_.start_detached({}), HoldsError(LaunchError::InvalidRequest));
}

TEST_F(LauncherTest, IndependentProgramHasItsOwnSessionItsPipesAndOnlyItsEnvironment) {
    // Opened without O_CLOEXEC, as a careless library would.
    const UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked.valid());
    auto child = launcher_.start_independent(
        {.program = "/bin/sh",
         .argv = {"sh", "-c",
                  "read line; echo \"$line\"; /usr/bin/env; /bin/ls /proc/self/fd; cut -d' ' -f6 /proc/$$/stat"},
         .environment = {"ONLY=this"}});
    ASSERT_THAT(child, HasValue());
    const UniqueFd input = child->take_input();
    const UniqueFd output = child->take_output();
    ASSERT_EQ(::write(input.get(), "hello\n", 6), 6);
    const std::string said = zelvo::testing::read_all_within(output.get(), 10s);
    // The session it leads is its own pid; ls's descriptor for the folder is the only one above 2.
    EXPECT_THAT(said, ::testing::MatchesRegex("hello\nONLY=this\n(PWD=[^\n]*\n)?0\n1\n2\n[0-9]+\n" +
                                              std::to_string(child->pid()) + "\n"));
    child->wait();
    EXPECT_EQ(child->try_wait(), (std::expected<std::optional<ExitStatus>, std::string>(ExitStatus{.code = 0})));
}

TEST_F(LauncherTest, IndependentProgramOutlivesTheGroupThatStartedIt) {
    TempDir temp;
    FifoReader fifo(temp / "pid");
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        (void)::setpgid(0, 0);
        LinuxProcessLauncher launcher;
        auto child = launcher.start_independent(
            {.program = "/bin/sh",
             .argv = {"sh", "-c", "echo $$ > \"$0\"; exec /bin/sleep 1000", fifo.path().string()},
             .environment = {}});
        if (child) child->release();
        ::pause();
        ::_exit(0);
    }
    const std::string line = fifo.read_line(10s);
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(::kill(-owner, SIGKILL), 0);
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
    const UniqueFd program(::pidfd_open(std::stoi(line), 0));
    ASSERT_TRUE(program.valid()) << "it went with the group that started it";
    EXPECT_FALSE(ends_within(std::stoi(line), 300ms));
    (void)::pidfd_send_signal(program.get(), SIGKILL, nullptr, 0);
}

TEST_F(LauncherTest, IndependentReportsWhyAProgramDidNotStart) {
    EXPECT_THAT(launcher_.start_independent({.program = "/nonexistent/program", .argv = {"program"}}),
                HoldsError(LaunchError::ProgramNotFound));
    EXPECT_THAT(launcher_.start_independent({.program = "/bin/sh", .argv = {"sh"}, .environment = {"NO_EQUALS_SIGN"}}),
                HoldsError(LaunchError::InvalidRequest));
    EXPECT_THAT(launcher_.start_independent({.program = "/bin/sh", .argv = {}}),
                HoldsError(LaunchError::InvalidRequest));
}

// A script file, executable or not, opened for a standalone start as the games open theirs.
UniqueFd standalone_script(const std::filesystem::path& path, const std::string& body, mode_t mode = 0755) {
    zelvo::testing::write_text(path, "#!/bin/sh\n" + body + "\n");
    (void)::chmod(path.c_str(), mode);
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

TEST_F(LauncherTest, StandaloneRunsTheOpenedFileInItsFolderAndSessionWithoutTheHubsDescriptors) {
    TempDir temp;
    FifoReader fifo(temp / "said");
    std::filesystem::create_directory(temp / "game");
    // Opened without O_CLOEXEC, as a careless library would.
    const UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked.valid());
    const std::string leaked_entry = "/proc/$$/fd/" + std::to_string(leaked.get());
    const UniqueFd program = standalone_script(
        temp / "game" / "run.exe", "echo \"opened $(pwd) $(cut -d' ' -f6 /proc/$$/stat) $$ $(readlink " + leaked_entry +
                                       ")\" > \"$1\"; exec sleep 1000");
    ASSERT_TRUE(program.valid());
    // The name now leads to another program: the opened file is the one that must run.
    std::filesystem::rename(temp / "game" / "run.exe", temp / "game" / "old.exe");
    (void)standalone_script(temp / "game" / "run.exe", "echo replaced > \"$1\"");

    auto child = launcher_.start_standalone(
        {.program_fd = program.get(), .argv = {"run.exe", fifo.path().string()}, .working_folder = temp / "game"});
    ASSERT_THAT(child, HasValue());
    const std::string said = fifo.read_line(10s);
    const std::string pid = std::to_string(child->pid());
    EXPECT_TRUE(said.starts_with("opened " + (temp / "game").string() + " " + pid + " " + pid)) << said;
    EXPECT_FALSE(said.ends_with("/dev/null")) << "the hub's descriptor reached the program";
    EXPECT_EQ(child->try_wait(), (std::expected<std::optional<ExitStatus>, std::string>(std::nullopt)));
    ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
    ASSERT_TRUE(ends_within(child->pid(), 10s));
    EXPECT_EQ(child->try_wait(),
              (std::expected<std::optional<ExitStatus>, std::string>(ExitStatus{.signal = SIGKILL})));
}

TEST_F(LauncherTest, StandaloneProgramOutlivesTheHubAndItsGroup) {
    TempDir temp;
    FifoReader fifo(temp / "pid");
    const UniqueFd program = standalone_script(temp / "game.exe", "echo $$ > \"$1\"; exec sleep 1000");
    const pid_t hub = ::fork();
    ASSERT_GE(hub, 0);
    if (hub == 0) {
        (void)::setpgid(0, 0);
        LinuxProcessLauncher launcher;
        // The handle goes with the hub, which ends while the program runs.
        auto child = launcher.start_standalone(
            {.program_fd = program.get(), .argv = {"game.exe", fifo.path().string()}, .working_folder = temp.path()});
        ::pause();
        ::_exit(child ? 0 : 1);
    }
    const std::string line = fifo.read_line(10s);
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(::kill(-hub, SIGKILL), 0);
    ASSERT_EQ(::waitpid(hub, nullptr, 0), hub);
    const UniqueFd started(::pidfd_open(std::stoi(line), 0));
    ASSERT_TRUE(started.valid()) << "it went with the hub";
    EXPECT_FALSE(ends_within(std::stoi(line), 300ms));
    (void)::pidfd_send_signal(started.get(), SIGKILL, nullptr, 0);
}

TEST_F(LauncherTest, StandaloneReportsWhyAProgramDidNotStart) {
    TempDir temp;
    const UniqueFd plain = standalone_script(temp / "plain.exe", "exit 0", 0644);
    const UniqueFd runnable = standalone_script(temp / "game.exe", "exit 0");
    EXPECT_THAT(
        launcher_.start_standalone({.program_fd = plain.get(), .argv = {"plain.exe"}, .working_folder = temp.path()}),
        HoldsError(LaunchError::PermissionDenied));
    EXPECT_THAT(launcher_.start_standalone(
                    {.program_fd = runnable.get(), .argv = {"game.exe"}, .working_folder = temp / "gone"}),
                HoldsError(LaunchError::WorkingFolderUnusable));
    EXPECT_THAT(launcher_.start_standalone({.program_fd = runnable.get(), .argv = {}, .working_folder = temp.path()}),
                HoldsError(LaunchError::InvalidRequest));
    EXPECT_THAT(launcher_.start_standalone({.program_fd = -1, .argv = {"game.exe"}, .working_folder = temp.path()}),
                HoldsError(LaunchError::InvalidRequest));
}

}  // namespace
}  // namespace zelvo::platform
