#include "platform/process_identity.hpp"

#include <array>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "platform/linux/proc_stat.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using zelvo::testing::HasValue;

// A /proc/<pid>/stat line as the kernel writes it, with field 22 set to `start`.
std::string stat_line(std::string_view command, std::string_view start) {
    return "4242 (" + std::string(command) + ") S 1 4242 4242 0 -1 4194304 100 0 0 0 0 0 0 0 20 0 1 0 " +
           std::string(start) + " 8192000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0\n";
}

TEST(ProcStat, FindsTheStartTimeWhateverTheCommandName) {
    const std::string_view names[] = {
        "sleep", "two words", "x) 1 2 (y", ") ) )", "((", "line\nbreak", "",
    };
    for (const auto name : names) {
        SCOPED_TRACE(name);
        EXPECT_THAT(start_ticks_from_stat(stat_line(name, "98765")), zelvo::testing::HoldsValue(98765u));
    }
}

TEST(ProcStat, RefusesLinesWithoutAStartTime) {
    const std::string cases[] = {
        "",
        "4242 sleep S 1 4242",                          // no command name
        "4242 (sleep) S 1 4242 4242 0 -1 4194304 100",  // cut short
        stat_line("sleep", "-5"),
        stat_line("sleep", "12x"),
        stat_line("sleep", "x"),
    };
    for (const auto& line : cases) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(start_ticks_from_stat(line).has_value());
    }
}

TEST(ProcStat, ConvertsTicksTo100ns) {
    const struct {
        std::uint64_t ticks, per_second, units;
    } cases[] = {
        {0, 100, 0},
        {1, 100, 100'000},
        {100, 100, 10'000'000},
        {7, 3, 23'333'333},                                 // the rate need not divide 10^7
        {5'000'000'000'000, 100, 500'000'000'000'000'000},  // ticks * 10^7 would overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(ticks_to_100ns(c.ticks, c.per_second), c.units);
    }
}

TEST(ProcessIdentity, OfThisProcessIsStable) {
    const auto self = current_process_identity();
    ASSERT_THAT(self, HasValue());
    EXPECT_EQ(self->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_GT(self->creation_time_100ns, 0u);
    EXPECT_EQ(process_identity_of(self->pid), self);
    EXPECT_EQ(current_process_identity(), self);
}

// A forked child that renames itself when told to and exits when its pipe closes.
class ChildProcess {
public:
    ChildProcess() {
        std::array<int, 2> command{}, answer{};
        if (::pipe2(command.data(), O_CLOEXEC) != 0 || ::pipe2(answer.data(), O_CLOEXEC) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(command[1]);
            ::close(answer[0]);
            char byte = 0;
            while (::read(command[0], &byte, 1) == 1) {
                // A name that breaks a parser splitting at the first ')'.
                (void)::prctl(PR_SET_NAME, "x) 1 2 3 (y");
                (void)!::write(answer[1], &byte, 1);
            }
            ::_exit(0);
        }
        ::close(command[0]);
        ::close(answer[1]);
        command_ = UniqueFd(command[1]);
        answer_ = UniqueFd(answer[0]);
    }
    ~ChildProcess() { end(); }

    [[nodiscard]] pid_t pid() const { return pid_; }
    void rename() {
        char byte = 1;
        ASSERT_EQ(::write(command_.get(), &byte, 1), 1);
        ASSERT_EQ(::read(answer_.get(), &byte, 1), 1);
    }
    void end() {
        command_.reset();
        if (pid_ > 0) (void)::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    UniqueFd command_;
    UniqueFd answer_;
};

TEST(ProcessIdentity, OfAChildDiffersAndSurvivesAStrangeName) {
    const auto self = current_process_identity();
    ASSERT_THAT(self, HasValue());
    ChildProcess child;
    const auto pid = static_cast<std::uint32_t>(child.pid());
    const auto before = process_identity_of(pid);
    ASSERT_THAT(before, HasValue());
    EXPECT_EQ(before->pid, pid);
    EXPECT_NE(before, self);
    EXPECT_GE(before->creation_time_100ns, self->creation_time_100ns);

    child.rename();
    EXPECT_EQ(process_identity_of(pid), before);

    child.end();
    EXPECT_FALSE(process_identity_of(pid).has_value());
}

}  // namespace
}  // namespace zelvo::platform
