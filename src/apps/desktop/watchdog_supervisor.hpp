#pragma once
// The hub's side of the display watchdog. Before a risky display change the desktop module
// arms it with the configuration to restore; it starts the hub's own program again with
// "--display-watchdog" in a session of its own (so it outlives the hub), hands it a fresh key
// in that child's environment alone, sends the hello and waits for readiness. A thread,
// zelvo-display-watchdog-supervisor, then relays the user's keep or revert-now and collects
// the child's authenticated report. Without a decision by the deadline, or when the hub dies,
// the child restores by itself; the supervisor only records what happened.
//
// Failures are fixed English texts. Locks are taken in the order operation gate, shared
// state, worker slot; a poisoned one is reported, never fatal.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/watchdog_process.hpp"
#include "apps/desktop/watchdog_protocol.hpp"
#include "core/poisonable.hpp"
#include "platform/display_config.hpp"

namespace zelvo::platform {
class ProcessLauncher;
}

namespace zelvo::desktop {

// How the watchdog child is started.
struct LaunchConfiguration {
    std::filesystem::path executable{};
    std::vector<std::string> arguments{std::string(watchdog_switch)};
    // Set last in the child's environment, in key order.
    std::map<std::string, std::string> extra_environment{};
    std::uint64_t expected_deadline_ms = watchdog_deadline_ms;
    // Lines of the child's output that are not this session's messages are dropped instead of
    // ending the session.
    bool ignore_non_protocol_stdout = false;
    // How long the started child has to say it is ready: room for a machine whose cores are
    // busy several times over (nothing has changed on the display yet while it is awaited).
    std::chrono::milliseconds readiness_wait{15000};
};

// The hub's own: the running program's executable, with the display's restore target in its
// environment so the child restores the display the hub sees. The error text when the
// executable cannot be resolved.
[[nodiscard]] std::expected<LaunchConfiguration, std::string> hub_launch_configuration(
    const platform::DisplayRestoreTarget& display);

// What decide answers when no watchdog is armed: none was, or it has already settled by
// itself (its report still waits for take_report).
inline constexpr std::string_view no_armed_watchdog = "there is no armed display watchdog";

class WatchdogSupervisor {
public:
    virtual ~WatchdogSupervisor() = default;
    // Whether a watchdog can be armed at all.
    [[nodiscard]] virtual bool available() = 0;
    // Starts and hands over a watchdog; returns once it is ready.
    [[nodiscard]] virtual std::expected<void, std::string> arm(const WatchdogHello& hello) = 0;
    // Sends keep or revert-now and waits until the watchdog has settled; the report is then
    // read with take_report.
    [[nodiscard]] virtual std::expected<void, std::string> decide(const WatchdogMessage& verb) = 0;
    // decide(revert-now), its result thrown away.
    virtual void dismiss() = 0;
    // Nothing (or false) when the shared state is poisoned.
    [[nodiscard]] virtual std::optional<WatchdogReport> last_report() = 0;
    [[nodiscard]] virtual bool is_armed() = 0;
    [[nodiscard]] virtual std::optional<WatchdogReport> take_report() = 0;
    [[nodiscard]] virtual std::optional<std::string> take_failure() = 0;
};

class CommandChannel;
struct WatchdogShared;

class ProcessWatchdogSupervisor final : public WatchdogSupervisor {
public:
    // Starts nothing. `launch` is the configuration, or why it could not be made (which every
    // arm then answers).
    ProcessWatchdogSupervisor(std::shared_ptr<platform::ProcessLauncher> launcher,
                              std::expected<LaunchConfiguration, std::string> launch);
    // Tells an armed watchdog revert-now, waits at most 15 s for its answer, then joins the
    // thread. Without this (a crash) the child still settles by itself.
    ~ProcessWatchdogSupervisor() override;
    ProcessWatchdogSupervisor(const ProcessWatchdogSupervisor&) = delete;
    ProcessWatchdogSupervisor& operator=(const ProcessWatchdogSupervisor&) = delete;

    [[nodiscard]] bool available() override { return true; }
    [[nodiscard]] std::expected<void, std::string> arm(const WatchdogHello& hello) override;
    [[nodiscard]] std::expected<void, std::string> decide(const WatchdogMessage& verb) override;
    void dismiss() override;
    [[nodiscard]] std::optional<WatchdogReport> last_report() override;
    [[nodiscard]] bool is_armed() override;
    [[nodiscard]] std::optional<WatchdogReport> take_report() override;
    [[nodiscard]] std::optional<std::string> take_failure() override;

    // The running or finished supervisor thread, and whether it has finished.
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

private:
    void reap_finished_worker();
    [[nodiscard]] std::expected<void, std::string> start_session(const WatchdogHello& hello,
                                                                 const LaunchConfiguration& launch);

    std::shared_ptr<platform::ProcessLauncher> launcher_;
    std::expected<LaunchConfiguration, std::string> launch_;
    std::shared_ptr<Poisonable<WatchdogShared>> shared_;
    Poisonable<std::monostate> operation_gate_;
    Poisonable<std::optional<Worker>> worker_;
};

}  // namespace zelvo::desktop
