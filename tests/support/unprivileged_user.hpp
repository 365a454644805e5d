#pragma once
// A part of a test run as a user that owns nothing of the test's, so that a check of another
// owner's file or socket, or of an unreadable file, proves what it claims also when the tests
// run as root (who reads every file and owns all it made).
#include <cstdio>
#include <filesystem>
#include <functional>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zelvo::testing {

// The user and group "nobody".
inline constexpr uid_t unprivileged_uid = 65534;
inline constexpr gid_t unprivileged_gid = 65534;

[[nodiscard]] inline bool running_as_root() { return ::geteuid() == 0; }

// As root: `part` runs in a forked child that has become the unprivileged user, without
// supplementary groups; its failures (their messages on the child's output) fail the test.
// Not as root: `part` runs here, as the test's own user. The child ends with _exit, so what
// `part` leaves behind is not checked for leaks.
inline void as_unprivileged_user(const std::function<void()>& part) {
    if (!running_as_root()) {
        part();
        return;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(unprivileged_gid, unprivileged_gid, unprivileged_gid) != 0 ||
            ::setresuid(unprivileged_uid, unprivileged_uid, unprivileged_uid) != 0) {
            std::fputs("could not become the unprivileged user\n", stderr);
            ::_exit(2);
        }
        part();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as the unprivileged user failed (its messages stand above), status " << status;
}

// Lets every user enter and list `folder`, a test's own temporary folder (created 0700), so
// that the unprivileged user meets the files inside by their own modes.
inline void open_to_every_user(const std::filesystem::path& folder) {
    using std::filesystem::perms;
    std::filesystem::permissions(folder,
                                 perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::add);
}

}  // namespace zelvo::testing
