#pragma once
// The hub's assembly: from a data folder to a running event loop on a host.
//
//   1. The single-instance guard, when one is given: a later start hands its command line
//      to the instance that runs and ends with 0; its hub is never built, so nothing of it
//      touches the data folder of the hub that runs.
//   2. The data folder's lock: one hub per data folder, also across sessions.
//   3. The log in <data>/logs, when asked for.
//   4. The managed states in their start-up order (startup.cpp) and every module's commands.
//   5. The host's handlers: the command dispatcher, the set-up step, the close guard of the
//      window "main", the run events and later starts.
//   6. What the host needs before its loop, built on a thread with an 8 MiB stack.
//   7. The event loop, on the calling (main) thread, until an exit is requested.
//
// A fatal stop writes its report ("<what failed>: <why>") to the error stream and answers
// 101; the caller ends the process with the answered code.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hub/host.hpp"
#include "platform/backends.hpp"
#include "shell/hub.hpp"

namespace zelvo::platform {
class FolderLock;
class InstanceGuard;
class SingleInstance;
}  // namespace zelvo::platform

namespace zelvo::shell {

struct RunOptions {
    std::filesystem::path data_folder;
    // The command line, program path first: handed over by a later start, read by the tab self-test.
    std::vector<std::string> arguments{};
    // The program's guard; zelvo-invoke and in-process tests run without one.
    platform::SingleInstance* single_instance = nullptr;
    bool log_to_data_folder = false;
    // The platform's ports the hub runs on.
    platform::Ports ports = platform::make_platform();
};

// The lock file that keeps one hub per data folder; it names the holding process.
inline constexpr std::string_view data_folder_lock_name = "zelvo.lock";

class Assembly {
public:
    // `host` must outlive the assembly.
    Assembly(hub::Host& host, RunOptions options);
    ~Assembly();
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    // Runs the steps above, once. Answers the loop's exit code, 0 after a handover to the
    // running instance, or 101 after a fatal stop. What it built stays until destruction,
    // so a caller that ends the process right away never tears down under live workers.
    [[nodiscard]] int run();

    // The hub once built; null before and after a stop before step 4.
    [[nodiscard]] const Hub* hub() const { return hub_.get(); }

private:
    hub::Host& host_;
    RunOptions options_;
    std::unique_ptr<platform::InstanceGuard> guard_;
    std::unique_ptr<platform::FolderLock> lock_;
    std::unique_ptr<Hub> hub_;
};

}  // namespace zelvo::shell
