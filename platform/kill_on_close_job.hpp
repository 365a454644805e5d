#pragma once
// A boundary around a freshly started program and every process it starts, as a job object
// closed with kill-on-close is: closing the boundary (or dropping its handle) kills them all.
// The routing helper client and the camera engine client put each program they start inside
// one, so nothing it leaves behind outlives its run.
//
// On Linux the boundary is the process group the program leads (start_attached() starts it as
// a group leader), held with a pidfd of the program itself. The hub's own end is covered by
// whoever started the program (the launcher's group keeper). Close the boundary before the
// program is reaped, so its group id cannot have been reused.
#include <cstdint>
#include <expected>
#include <string>

#include <sys/types.h>

#include "core/unique_fd.hpp"

namespace zelvo::platform {

// Where putting a program inside a boundary failed, with the system's error number.
struct KillOnCloseJobFailure {
    enum class Step : std::uint8_t {
        Create,     // the program could not be opened (gone, or not one that may be contained)
        Configure,  // its process group could not be read or made its own
        Contain,    // it is in a group another process leads
    };
    Step step = Step::Create;
    int error = 0;
};

// "could not create the diagnostic process boundary: ", "could not configure the diagnostic
// process boundary: " or "could not contain the diagnostic process: " and the system's text.
[[nodiscard]] std::string describe(const KillOnCloseJobFailure& failure);

class KillOnCloseJob {
public:
    KillOnCloseJob(KillOnCloseJob&& other) noexcept;
    KillOnCloseJob& operator=(KillOnCloseJob&& other) noexcept;
    KillOnCloseJob(const KillOnCloseJob&) = delete;
    KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;
    ~KillOnCloseJob();

    // Kills the group and the program itself (should it have left the group); later calls do
    // nothing.
    void close();

private:
    friend std::expected<KillOnCloseJob, KillOnCloseJobFailure> create_kill_on_close_job(pid_t program);
    KillOnCloseJob(UniqueFd process, pid_t group) : process_(std::move(process)), group_(group) {}
    UniqueFd process_;  // a pidfd: signals reach this process and no later one with its pid
    pid_t group_ = 0;
};

// Opens the program's process and makes it lead its own process group, when it still shares
// the hub's (one that already ran its program cannot be moved by its parent: start it as a
// group leader). A pid of 1 or below or the hub itself fails creation with EINVAL; a program
// in the hub's group that leads it, or in a group another process leads, cannot be contained.
// Nothing stays open after a failure.
[[nodiscard]] std::expected<KillOnCloseJob, KillOnCloseJobFailure> create_kill_on_close_job(pid_t program);

}  // namespace zelvo::platform
