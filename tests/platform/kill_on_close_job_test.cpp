#include "platform/kill_on_close_job.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelvo::platform {
namespace {

using Step = KillOnCloseJobFailure::Step;

enum class Group : std::uint8_t {
    OwnWithHelper,  // leads a group of its own, with a helper `sleep` in that group
    Hubs,           // left in the hub's group
};

struct Sleeper {
    pid_t pid = 0;
    int alive = -1;  // end of file once the sleeper (and its helper) are gone
};

// A child that runs `sleep` and has run it when this returns (the close-on-exec pipe reported
// end of file). With `join`, it first joins the group that process leads.
Sleeper start_sleeper(Group group, pid_t join = 0) {
    int exec_report[2];
    int alive[2];
    EXPECT_EQ(::pipe2(exec_report, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(alive, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        (void)::fcntl(alive[1], F_SETFD, 0);  // held open by both sleepers
        if (join != 0) (void)::setpgid(0, join);
        if (group == Group::OwnWithHelper) {
            (void)::setpgid(0, 0);
            if (::fork() == 0) ::execlp("sleep", "sleep", "30", nullptr);
        }
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    ::close(exec_report[1]);
    ::close(alive[1]);
    char byte;
    while (::read(exec_report[0], &byte, 1) > 0) {}
    ::close(exec_report[0]);
    return {pid, alive[0]};
}

void end(const Sleeper& sleeper) {
    (void)::kill(sleeper.pid, SIGKILL);
    (void)::waitpid(sleeper.pid, nullptr, 0);
    ::close(sleeper.alive);
}

bool ends_within_ten_seconds(int alive) {
    pollfd watched{alive, POLLIN, 0};
    char byte;
    return ::poll(&watched, 1, 10000) == 1 && ::read(alive, &byte, 1) == 0;
}

TEST(KillOnCloseJob, ClosingKillsTheProgramAndItsGroup) {
    const Sleeper program = start_sleeper(Group::OwnWithHelper);
    {
        auto job = create_kill_on_close_job(program.pid);
        ASSERT_TRUE(job) << describe(job.error());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(program.pid, &status, 0), program.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(ends_within_ten_seconds(program.alive));  // the helper went with the group
    ::close(program.alive);
}

TEST(KillOnCloseJob, MovedHandleKillsOnceAndClosingAgainDoesNothing) {
    const Sleeper program = start_sleeper(Group::OwnWithHelper);
    auto job = create_kill_on_close_job(program.pid);
    ASSERT_TRUE(job) << describe(job.error());
    KillOnCloseJob moved = std::move(*job);
    job->close();  // the moved-from handle holds nothing
    EXPECT_EQ(::waitpid(program.pid, nullptr, WNOHANG), 0);
    moved.close();
    moved.close();
    int status = 0;
    ASSERT_EQ(::waitpid(program.pid, &status, 0), program.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(ends_within_ten_seconds(program.alive));
    ::close(program.alive);
}

TEST(KillOnCloseJob, RefusesWhatItCannotContainWithTheSystemsError) {
    // Ran its program in the hub's group: it cannot be moved now.
    const Sleeper in_hub_group = start_sleeper(Group::Hubs);
    // In a group another program leads.
    const Sleeper leader = start_sleeper(Group::OwnWithHelper);
    const Sleeper follower = start_sleeper(Group::Hubs, leader.pid);
    const Sleeper reaped = start_sleeper(Group::Hubs);
    end(reaped);
    const struct {
        const char* name;
        pid_t pid;
        Step step;
        int error;
        const char* text;
    } cases[] = {
        {"in the hub's group", in_hub_group.pid, Step::Configure, EACCES,
         "could not configure the diagnostic process boundary: Permission denied"},
        {"in another's group", follower.pid, Step::Contain, EPERM,
         "could not contain the diagnostic process: Operation not permitted"},
        {"gone", reaped.pid, Step::Create, ESRCH, "could not create the diagnostic process boundary: No such process"},
        {"init", 1, Step::Create, EINVAL, "could not create the diagnostic process boundary: Invalid argument"},
        {"no process", 0, Step::Create, EINVAL, "could not create the diagnostic process boundary: Invalid argument"},
        {"the hub", ::getpid(), Step::Create, EINVAL,
         "could not create the diagnostic process boundary: Invalid argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto job = create_kill_on_close_job(c.pid);
        ASSERT_FALSE(job);
        EXPECT_EQ(job.error().step, c.step);
        EXPECT_EQ(job.error().error, c.error);
        EXPECT_EQ(describe(job.error()), c.text);
    }
    EXPECT_EQ(::waitpid(in_hub_group.pid, nullptr, WNOHANG), 0);  // a refusal kills nothing
    end(in_hub_group);
    end(follower);
    (void)::kill(-leader.pid, SIGKILL);
    end(leader);
}

}  // namespace
}  // namespace zelvo::platform
