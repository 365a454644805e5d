/*
 * Lets a test play the watchdog: arm and decide log what they are given, and reports queued
 * through report come out of take_report in the order they went in. One mutex guards the logs and
 * the queue, so a test can use them while other threads call in. The refusals are public and
 * written without that lock, so set them before such threads start.
 */
#pragma once
// A watchdog supervisor the tests script: whether it restores by itself, what arm and decide
// answer, and the reports it hands out once each.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/watchdog_supervisor.hpp"

namespace zelvo::desktop {

class FakeSupervisor final : public WatchdogSupervisor {
public:
    explicit FakeSupervisor(bool restores_by_itself = true) : restores_by_itself_(restores_by_itself) {}

    std::optional<std::string> arm_refusal;
    std::optional<std::string> decide_refusal;

    bool available() override { return restores_by_itself_; }
    std::expected<void, std::string> arm(const WatchdogHello& hello) override {
        const std::scoped_lock lock(mutex_);
        // Logged before the refusal is checked, so a refused hello still shows up in hellos().
        hellos_.push_back(hello);
        if (arm_refusal) return std::unexpected(*arm_refusal);
        return {};
    }
    std::expected<void, std::string> decide(const WatchdogMessage& verb) override {
        const std::scoped_lock lock(mutex_);
        decisions_.push_back(verb);
        if (decide_refusal) return std::unexpected(*decide_refusal);
        return {};
    }
    void dismiss() override {}
    std::optional<WatchdogReport> last_report() override { return std::nullopt; }
    // Stays false even after a successful arm.
    bool is_armed() override { return false; }
    std::optional<WatchdogReport> take_report() override {
        const std::scoped_lock lock(mutex_);
        if (reports_.empty()) return std::nullopt;
        WatchdogReport report = reports_.front();
        reports_.pop_front();
        return report;
    }
    std::optional<std::string> take_failure() override { return std::nullopt; }

    void report(WatchdogReport report) {
        const std::scoped_lock lock(mutex_);
        reports_.push_back(std::move(report));
    }
    // Returns a copy, which stays valid while later calls add to the log.
    std::vector<WatchdogHello> hellos() {
        const std::scoped_lock lock(mutex_);
        return hellos_;
    }
    std::vector<WatchdogMessage> decisions() {
        const std::scoped_lock lock(mutex_);
        return decisions_;
    }

private:
    bool restores_by_itself_;
    std::mutex mutex_;
    std::vector<WatchdogHello> hellos_;
    std::vector<WatchdogMessage> decisions_;
    std::deque<WatchdogReport> reports_;
};

}  // namespace zelvo::desktop
