#pragma once
// A private sound server for one test: a PulseAudio daemon in a runtime folder of its own with
// two null sinks ("first", the default, and "second") and the stream-restore database, ended by
// its pid. The test process reaches it through PULSE_SERVER while the daemon lives; children
// get environment() on top of their own.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio_notifications.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {

// Starts `arguments` (found on PATH) with `environment` on top of this process's; -1 when it
// cannot be started.
inline pid_t spawn_child(std::vector<std::string> arguments, const Environment& environment) {
    std::vector<std::string> variables = environment_with(environment);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// pactl's answer without its closing newline, e.g. the index of a module just loaded.
inline std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Counts what a watch of the sound server is told.
struct NotificationCounts final : platform::EndpointNotificationClient, platform::SessionCreatedNotifier {
    std::atomic<int> added = 0, removed = 0, defaults = 0, sessions = 0;
    void on_device_state_changed() override {}
    void on_device_added() override { ++added; }
    void on_device_removed() override { ++removed; }
    void on_default_device_changed() override { ++defaults; }
    void on_property_value_changed() override {}
    void on_session_created(std::shared_ptr<platform::AudioSessionControl> session) override {
        if (session) ++sessions;
    }
};

class PulseDaemon {
public:
    PulseDaemon() {
        write_text(folder_ / "default.pa",
                   "load-module module-native-protocol-unix auth-anonymous=1\n"
                   "load-module module-null-sink sink_name=first sink_properties=device.description=First\n"
                   "load-module module-null-sink sink_name=second sink_properties=device.description=Second\n"
                   "load-module module-stream-restore restore_device=true\n"
                   "set-default-sink first\n");
        pid_ = spawn_child({"pulseaudio", "-n", "-F", (folder_ / "default.pa").string(), "--daemonize=no",
                            "--exit-idle-time=-1", "--disallow-exit", "--realtime=no", "--high-priority=no",
                            "--use-pid-file=no", "--log-target=file:" + (folder_ / "daemon.log").string()},
                           environment());
        if (pid_ <= 0) {
            ADD_FAILURE() << "cannot start pulseaudio";
            return;
        }
        ::setenv("PULSE_SERVER", server().c_str(), 1);
        const bool answered = eventually([&] { return pactl({"info"}).exit_code == 0; });
        EXPECT_TRUE(answered) << read_log();
    }
    ~PulseDaemon() {
        ::unsetenv("PULSE_SERVER");
        stop(SIGTERM);
    }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    [[nodiscard]] std::string server() const { return "unix:" + (folder_ / "pulse" / "native").string(); }
    // What a child needs to reach this daemon and no other, and to keep its databases here.
    [[nodiscard]] Environment environment() const {
        const std::string folder = folder_.path().string();
        return {{"PULSE_SERVER", server()},
                {"XDG_RUNTIME_DIR", folder},
                {"XDG_CONFIG_HOME", folder + "/config"},
                {"HOME", folder}};
    }
    [[nodiscard]] platform::LaunchResult pactl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "pactl");
        return run_program(std::move(arguments), std::nullopt, environment());
    }
    [[nodiscard]] std::string read_log() const { return read_text(folder_ / "daemon.log"); }
    // The daemon's process, for a test that stops and continues it (SIGSTOP, SIGCONT).
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Ends the daemon at once (SIGKILL: as a crash) or politely, and waits for it.
    void stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    TempDir folder_;
    pid_t pid_ = -1;
};

}  // namespace zelvo::testing
