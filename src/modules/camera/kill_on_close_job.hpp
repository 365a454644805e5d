#pragma once
// Ties the engine process to the hub: a handle that kills the engine's process group when
// it is closed, as a job object closed with kill-on-close does.
//
// The engine is made to lead a process group of its own (or already does), so closing the
// handle ends it and every helper it left in that group. The hub's own end is covered by
// whoever started the engine (the launcher's group keeper and parent-death signal). Close
// the handle before the engine is reaped, so its group id cannot have been reused.
#include <expected>

#include <sys/types.h>

#include "core/unique_fd.hpp"
#include "modules/camera/engine_error.hpp"

namespace zelvo::camera {

class KillOnCloseJob {
public:
    KillOnCloseJob(KillOnCloseJob&& other) noexcept;
    KillOnCloseJob& operator=(KillOnCloseJob&& other) noexcept;
    KillOnCloseJob(const KillOnCloseJob&) = delete;
    KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;
    ~KillOnCloseJob();

    // Kills the group and the engine itself (should it have left the group); idempotent.
    void close();

private:
    friend std::expected<KillOnCloseJob, CameraEngineError> create_kill_on_close_job(pid_t engine);
    KillOnCloseJob(UniqueFd process, pid_t group) : process_(std::move(process)), group_(group) {}
    UniqueFd process_;  // a pidfd: signals reach this process and no later one with its pid
    pid_t group_ = 0;
};

// Opens the engine process and makes it lead its own process group. JobObjectFailed with the
// system's text when the process cannot be opened or moved (one that already ran its
// program cannot be moved by its parent: start it as a group leader). A pid of 1 or below,
// the hub itself, or a group that holds the hub is refused as an invalid argument. Nothing
// stays open after a failure.
[[nodiscard]] std::expected<KillOnCloseJob, CameraEngineError> create_kill_on_close_job(pid_t engine);

}  // namespace zelvo::camera
