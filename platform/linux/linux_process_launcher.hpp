#pragma once
// Child processes on Linux. run() puts the child in its own process group and arms
// PR_SET_PDEATHSIG(SIGKILL); the kernel sends that signal when the THREAD that started the
// child ends, which run() covers by blocking that thread until the child is gone.
// Every descriptor the launcher opens is close-on-exec, and the child closes any other
// descriptor above 2 before exec, so no child holds a file, socket or pipe of the hub's.
// Safe to call from several threads at once.
#include "platform/process_launcher.hpp"

namespace zelvo::platform {

class LinuxProcessLauncher final : public ProcessLauncher {
public:
    // Ignores SIGPIPE process-wide (see ignore_sigpipe()): the launcher writes to pipes whose
    // reader may be gone. Children get the default disposition back.
    LinuxProcessLauncher();
    [[nodiscard]] std::expected<LaunchResult, LaunchError> run(const LaunchRequest& request) override;
    [[nodiscard]] std::expected<void, LaunchError> start_detached(const std::vector<std::string>& argv) override;
};

}  // namespace zelvo::platform
