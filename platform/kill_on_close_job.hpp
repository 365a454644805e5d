#pragma once
// A boundary around a freshly started program and every process it starts: closing the
// boundary (or dropping its handle) kills them all. The routing helper client and the
// diagnostics engine host put each engine they start inside one, so nothing an engine leaves
// behind outlives its run.
//
// On Linux the boundary is the process group the attached program leads (see AttachedChild):
// its keeper holds the group's id for as long as the child's handle lives, and kills the
// group when the hub ends. The child's handle must outlive the boundary.
#include <expected>
#include <string>

#include <sys/types.h>

#include "platform/process_launcher.hpp"

namespace zelvo::platform {

class KillOnCloseJob {
public:
    explicit KillOnCloseJob(pid_t group) : group_(group) {}
    KillOnCloseJob(KillOnCloseJob&& other) noexcept;
    KillOnCloseJob& operator=(KillOnCloseJob&&) = delete;
    KillOnCloseJob(const KillOnCloseJob&) = delete;
    KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;
    ~KillOnCloseJob() { close(); }

    // Kills every process inside the boundary; later calls do nothing.
    void close();

private:
    pid_t group_ = 0;  // the process group inside the boundary
};

// Puts a program started by start_attached() inside a boundary. Fails, holding nothing, with
// "could not create the diagnostic process boundary: ", "could not configure the diagnostic
// process boundary: " or "could not contain the diagnostic process: " and the system's
// description.
[[nodiscard]] std::expected<KillOnCloseJob, std::string> contain_in_kill_on_close_job(const AttachedChild& child);

}  // namespace zelvo::platform
