#include "modules/camera/kill_on_close_job.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace zelvo::camera {
namespace {

std::unexpected<CameraEngineError> job_failed(int error) {
    return std::unexpected(CameraEngineError(engine_error::JobObjectFailed{std::system_category().message(error)}));
}

int open_process(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void send_kill(const UniqueFd& process) {
    (void)::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
}

}  // namespace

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

KillOnCloseJob::~KillOnCloseJob() {
    close();
}

void KillOnCloseJob::close() {
    if (!process_.valid()) return;
    if (group_ > 1) (void)::kill(-group_, SIGKILL);
    send_kill(process_);
    process_.reset();
    group_ = 0;
}

std::expected<KillOnCloseJob, CameraEngineError> create_kill_on_close_job(pid_t engine) {
    // Killing group 1, or the hub's own group, would take far more than the engine.
    if (engine <= 1 || engine == ::getpid()) return job_failed(EINVAL);
    UniqueFd process(open_process(engine));
    if (!process.valid()) return job_failed(errno);
    const pid_t group = ::getpgid(engine);
    if (group < 0) return job_failed(errno);
    const pid_t hub_group = ::getpgrp();
    if (group == hub_group) {
        // Started in the hub's group: it moves to a group of its own, or the hub would go with it.
        if (engine == hub_group) return job_failed(EINVAL);
        if (::setpgid(engine, engine) != 0) return job_failed(errno);
    } else if (group != engine) {
        return job_failed(EINVAL);  // a group someone else leads
    }
    return KillOnCloseJob(std::move(process), engine);
}

}  // namespace zelvo::camera
