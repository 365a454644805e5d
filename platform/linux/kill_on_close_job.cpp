#include "platform/kill_on_close_job.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace zelvo::platform {

namespace {

std::string failure(std::string_view what, int error) {
    return std::string(what) + std::strerror(error);
}

}  // namespace

KillOnCloseJob::KillOnCloseJob(KillOnCloseJob&& other) noexcept
    : group_(std::exchange(other.group_, 0)) {}

void KillOnCloseJob::close() {
    if (group_ <= 0) return;
    (void)::kill(-group_, SIGKILL);
    group_ = 0;
}

std::expected<KillOnCloseJob, std::string> contain_in_kill_on_close_job(const AttachedChild& child) {
    const pid_t pid = child.pid();
    if (pid <= 0) return std::unexpected(failure("could not create the diagnostic process boundary: ", ESRCH));
    // The program must still be there (running or not yet reaped) to be put anywhere.
    if (::kill(pid, 0) != 0) return std::unexpected(failure("could not create the diagnostic process boundary: ", errno));
    const pid_t group = ::getpgid(pid);
    if (group < 0) return std::unexpected(failure("could not configure the diagnostic process boundary: ", errno));
    // Only a program that leads its own group can be contained without taking others with it.
    if (group != pid) return std::unexpected(failure("could not contain the diagnostic process: ", EPERM));
    return KillOnCloseJob(group);
}

}  // namespace zelvo::platform
