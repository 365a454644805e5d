#include "platform/kill_on_close_job.hpp"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace zelvo::platform {
namespace {

using Step = KillOnCloseJobFailure::Step;

std::unexpected<KillOnCloseJobFailure> failed(Step step, int error) {
    return std::unexpected(KillOnCloseJobFailure{.step = step, .error = error});
}

int open_process(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void send_kill(const UniqueFd& process) { (void)::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0); }

std::string_view prefix_of(Step step) {
    switch (step) {
        case Step::Create: return "could not create the diagnostic process boundary: ";
        case Step::Configure: return "could not configure the diagnostic process boundary: ";
        case Step::Contain: return "could not contain the diagnostic process: ";
    }
    return "could not create the diagnostic process boundary: ";
}

}  // namespace

std::string describe(const KillOnCloseJobFailure& failure) {
    return std::string(prefix_of(failure.step)) + std::system_category().message(failure.error);
}

KillOnCloseJob::KillOnCloseJob(KillOnCloseJob&& other) noexcept
    : process_(std::move(other.process_)), group_(std::exchange(other.group_, 0)) {}

KillOnCloseJob& KillOnCloseJob::operator=(KillOnCloseJob&& other) noexcept {
    if (this != &other) {
        close();
        process_ = std::move(other.process_);
        group_ = std::exchange(other.group_, 0);
    }
    return *this;
}

KillOnCloseJob::~KillOnCloseJob() { close(); }

void KillOnCloseJob::close() {
    if (!process_.valid()) return;
    if (group_ > 1) (void)::kill(-group_, SIGKILL);
    send_kill(process_);
    process_.reset();
    group_ = 0;
}

std::expected<KillOnCloseJob, KillOnCloseJobFailure> create_kill_on_close_job(pid_t program) {
    // Killing group 1, or the hub's own group, would take far more than the program.
    if (program <= 1 || program == ::getpid()) return failed(Step::Create, EINVAL);
    UniqueFd process(open_process(program));
    if (!process.valid()) return failed(Step::Create, errno);
    const pid_t group = ::getpgid(program);
    if (group < 0) return failed(Step::Configure, errno);
    const pid_t hub_group = ::getpgrp();
    if (group == hub_group) {
        // Started in the hub's group: it moves to a group of its own, or the hub would go with it.
        if (program == hub_group) return failed(Step::Contain, EINVAL);
        if (::setpgid(program, program) != 0) return failed(Step::Configure, errno);
    } else if (group != program) {
        return failed(Step::Contain, EPERM);  // a group someone else leads
    }
    return KillOnCloseJob(std::move(process), program);
}

}  // namespace zelvo::platform
