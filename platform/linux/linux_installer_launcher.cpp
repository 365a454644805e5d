#include "platform/linux/linux_installer_launcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zelvo::platform {
namespace {

// Windows' ERROR_GEN_FAILURE: the start failed for a reason Linux names otherwise.
constexpr std::uint32_t start_failed = 31;

}  // namespace

std::expected<void, InstallerLaunchFailure> LinuxInstallerLauncher::launch(int pinned_fd,
                                                                           const std::filesystem::path& installer,
                                                                           const std::filesystem::path& folder) {
    // The verified file still holds its lease: nobody has it open for writing.
    if (::fcntl(pinned_fd, F_GETLEASE) != F_RDLCK) return std::unexpected(InstallerLaunchFailure{{}, start_failed});
    if (::fchmod(pinned_fd, 0700) != 0) return std::unexpected(InstallerLaunchFailure{{}, start_failed});
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(InstallerLaunchFailure{{}, start_failed});
    const std::string name = installer.filename().string();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(InstallerLaunchFailure{{}, start_failed});
    }
    if (child == 0) {
        // A grandchild in a session of its own runs the installer; the child ends at once, so
        // the hub neither waits for the installer nor leaves it a zombie.
        ::close(report[0]);
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        int error = 0;
        char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
        if (::chdir(folder.c_str()) != 0 || ::fcntl(pinned_fd, F_SETFD, 0) != 0) {
            error = errno;
        } else {
            ::fexecve(pinned_fd, argv, environ);
            error = errno;
        }
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    int error = 0;
    const ssize_t got = ::read(report[0], &error, sizeof error);
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(InstallerLaunchFailure{InstallerLaunchFailure::Kind::Abnormal, 0});
    if (got == static_cast<ssize_t>(sizeof error)) return std::unexpected(InstallerLaunchFailure{{}, start_failed});
    return {};
}

}  // namespace zelvo::platform
