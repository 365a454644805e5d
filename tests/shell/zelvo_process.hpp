#pragma once
// Runs the real zelvo program for a user made of temporary folders: its data under
// XDG_DATA_HOME, its single-instance guard in XDG_RUNTIME_DIR, and no display, so it runs
// on the headless host until SIGTERM.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {

struct ZelvoUser {
    TempDir data_home;
    TempDir runtime;

    [[nodiscard]] std::filesystem::path data_folder() const { return data_home.path() / "Zelvo"; }
    [[nodiscard]] std::filesystem::path lock_file() const { return data_folder() / "zelvo.lock"; }
    [[nodiscard]] Environment environment() const {
        return {{"XDG_DATA_HOME", data_home.path().string()},
                {"XDG_RUNTIME_DIR", runtime.path().string()},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }
};

inline platform::LaunchResult run_zelvo(std::vector<std::string> arguments, Environment environment,
                                        std::chrono::milliseconds time_limit = std::chrono::seconds(60)) {
    arguments.insert(arguments.begin(), ZELVO_PATH);
    return run_program(std::move(arguments), std::nullopt, std::move(environment), time_limit);
}

// A background hub may take long to start and to end on a loaded machine; a wedged one is
// still ended.
inline constexpr std::chrono::minutes background_hub_limit{3};

// A zelvo that runs in the background until stopped.
class RunningZelvo {
public:
    // `extra` is set on top of the user's environment.
    explicit RunningZelvo(const ZelvoUser& user, std::vector<std::string> arguments = {}, Environment extra = {})
        : lock_file_(user.lock_file()) {
        std::filesystem::create_directories(user.data_folder());
        Environment environment = user.environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        result_ =
            std::async(std::launch::async, [arguments = std::move(arguments), environment = std::move(environment)] {
                return run_zelvo(arguments, environment, background_hub_limit);
            });
    }
    ~RunningZelvo() {
        if (result_.valid()) (void)stop();
    }
    RunningZelvo(const RunningZelvo&) = delete;
    RunningZelvo& operator=(const RunningZelvo&) = delete;

    // Waits until the process holds its data folder: its lock file names it. Fails when the
    // process ends first. No deadline of its own: a sanitized hub starts slowly on a loaded
    // machine, and one that never gets there is ended by the launcher's time limit.
    [[nodiscard]] std::optional<pid_t> wait_until_running() {
        UniqueFd watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!watch.valid() || inotify_add_watch(watch.get(), lock_file_.parent_path().c_str(),
                                                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0)
            return std::nullopt;
        for (;;) {
            if (auto pid = holder()) return pid;
            if (result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return std::nullopt;
            // Woken by a change in the data folder; the process's end is checked at least this often.
            pollfd event{watch.get(), POLLIN, 0};
            (void)poll(&event, 1, 200);
            char drained[4096];
            while (read(watch.get(), drained, sizeof(drained)) > 0) {}
        }
    }

    // SIGTERM, then the process's result.
    platform::LaunchResult stop() {
        if (auto pid = holder()) (void)kill(*pid, SIGTERM);
        return result_.get();
    }

private:
    [[nodiscard]] std::optional<pid_t> holder() const {
        std::error_code error;
        if (!std::filesystem::exists(lock_file_, error)) return std::nullopt;
        const std::string text = read_text(lock_file_);
        if (text.empty() || text.back() != '\n') return std::nullopt;
        return static_cast<pid_t>(std::stol(text));
    }

    std::filesystem::path lock_file_;
    std::future<platform::LaunchResult> result_;
};

}  // namespace zelvo::testing
