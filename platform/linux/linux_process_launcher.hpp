#pragma once
// Child processes on Linux. run() puts the child in a process group of its own, led by a
// keeper: a second small child of the hub that kills the group when the hub ends, however it
// ends (it watches a pipe only the hub holds open). The child also arms
// PR_SET_PDEATHSIG(SIGKILL); the kernel sends that signal when the THREAD that started the
// child ends, which run() covers by blocking that thread until the child is gone. The time
// limit runs from the start, the wait for exec included.
// Every descriptor the launcher opens is close-on-exec, and the child closes any other
// descriptor above 2 before exec (one by one where close_range fails), so no child holds a
// file, socket or pipe of the hub's.
// start_attached() runs the program from a descriptor (execveat with AT_EMPTY_PATH) as the
// leader of its own group, and puts the keeper into that group; it arms no parent-death
// signal, which would end the program with the thread that started it.
// start_independent() runs the program by path in a session of its own (setsid) without the
// parent-death signal and without a keeper, with exactly the environment it was given.
// start_standalone() runs the program from a descriptor in a session of its own, in its folder,
// with the hub's environment and standard streams; the descriptor stays open across the exec
// (a script's interpreter reads the script through it), every other one is closed.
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
    [[nodiscard]] std::expected<AttachedChild, LaunchError> start_attached(
        const AttachedLaunchRequest& request) override;
    [[nodiscard]] std::expected<IndependentChild, LaunchError> start_independent(
        const IndependentLaunchRequest& request) override;
    [[nodiscard]] std::expected<StandaloneChild, LaunchError> start_standalone(
        const StandaloneLaunchRequest& request) override;
};

}  // namespace zelvo::platform
