#pragma once
// A simulated machine with its notifications, and the notification worker running on it the
// way the monitor runs it, on a clock the test moves.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/threads.hpp"
#include "modules/audio_reconciliation/notification_worker.hpp"
#include "platform/sim/sim_audio_notifications.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::audio_reconciliation::testing {

// A manual clock that counts its readings, so a test knows when the worker began a wait.
class ReadCountingClock final : public Clock {
public:
    [[nodiscard]] std::uint64_t now_ms() const override {
        ++reads_;
        return now_.load();
    }
    [[nodiscard]] std::string describe() const override { return "ReadCountingClock"; }
    void advance_ms(std::uint64_t ms) { now_ += ms; }
    [[nodiscard]] std::uint64_t reads() const { return reads_.load(); }

private:
    std::atomic<std::uint64_t> now_{1000};
    mutable std::atomic<std::uint64_t> reads_{0};
};

// Counts the worker's passes (each begins by counting the render endpoints) and can hold a
// pass at its start until released.
class CountingPort final : public platform::AudioNotificationPort {
public:
    explicit CountingPort(std::shared_ptr<platform::AudioNotificationPort> inner) : inner_(std::move(inner)) {}
    std::expected<std::unique_ptr<platform::AudioNotificationEnumerator>, platform::AudioCallError> open() override;

    [[nodiscard]] int passes() const { return passes_.load(); }
    void hold_passes() {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // Waits until a pass is held at its start.
    bool wait_until_held();
    void release() {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }

    void pass_begins() {
        std::unique_lock lock(mutex_);
        ++passes_;
        held_ = holding_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
        held_ = false;
    }

private:
    std::shared_ptr<platform::AudioNotificationPort> inner_;
    std::atomic<int> passes_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool held_ = false;
};

platform::SimEndpoint render_endpoint(std::string id);
platform::SimSession session_on(std::string endpoint_id, std::string instance_id, std::uint32_t process_id = 4242);

struct Machine {
    std::shared_ptr<platform::SimAudioSystem> audio = std::make_shared<platform::SimAudioSystem>();
    std::shared_ptr<platform::SimAudioNotifications> notifications =
        std::make_shared<platform::SimAudioNotifications>(audio);
};

class RunningWorker {
public:
    explicit RunningWorker(Machine& machine);
    ~RunningWorker();

    // The start report: success or the worker's error.
    [[nodiscard]] WorkerStartReport start();
    // Sets the stop flag, wakes the worker and joins it.
    [[nodiscard]] std::expected<void, AudioWorkerError> stop();

    // Lets the system's callbacks arrive, then waits until the worker is in its quiet period.
    void settle_into_debounce();
    // Moves the clock past the quiet period and waits for the monitor's wake: the kinds taken.
    [[nodiscard]] std::optional<std::uint32_t> finish_debounce();
    // Whether the monitor is woken within a short real wait.
    [[nodiscard]] bool monitor_woken_soon();

    Machine& machine;
    std::shared_ptr<ReadCountingClock> clock = std::make_shared<ReadCountingClock>();
    std::shared_ptr<CountingPort> port;
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<AudioChangeSignal> signal;
    std::optional<Sender<Wake>> wake;
    std::optional<Receiver<Wake>> monitor;

private:
    std::optional<ReportingThread<std::expected<void, AudioWorkerError>>> thread_;
};

}  // namespace zelvo::audio_reconciliation::testing
