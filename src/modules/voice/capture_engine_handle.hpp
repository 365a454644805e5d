#pragma once
// The calling side of the voice engine's control thread: starts the thread on demand, sends
// it Start and Stop with a limit on each reply, shuts it down and reads the shared capture
// state into a status. Failures are fixed Portuguese texts or the control thread's own.
//
// A control thread that does not answer in time is told to stop and given a bounded time to
// end; one stuck in a device call is then let go (its shared records stay alive with it), so
// no caller waits on it without limit and the handle never keeps a thread that did not answer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/poisonable.hpp"
#include "modules/voice/capture_records.hpp"
#include "modules/voice/control_thread.hpp"
#include "modules/voice/monitor_ring.hpp"
#include "platform/audio_devices.hpp"

namespace zelvo::voice {

struct CaptureEngineLimits {
    std::chrono::milliseconds reply{10000};  // for each reply of the control thread
    std::chrono::milliseconds build{5000};   // for each stream the control thread builds
    std::chrono::milliseconds letGo{2000};   // for the thread to end after Shutdown
};

// Starts a thread running `body`, or answers the system's error text.
using ThreadBody = std::move_only_function<void()>;
using ThreadStarter = std::function<std::expected<std::thread, std::string>(ThreadBody body)>;
[[nodiscard]] std::expected<std::thread, std::string> start_system_thread(ThreadBody body);

struct CaptureEngineStatus {
    std::optional<CaptureStreamDescription> capture;
    std::uint64_t framesCaptured = 0;
    std::uint64_t callbacks = 0;
    std::uint64_t streamErrors = 0;
};

class CaptureEngineHandle {
public:
    CaptureEngineHandle(std::shared_ptr<platform::AudioDevices> devices, std::shared_ptr<FrameSink> frameSink,
                        CaptureEngineLimits limits = {}, ThreadStarter starter = start_system_thread);
    ~CaptureEngineHandle();
    CaptureEngineHandle(const CaptureEngineHandle&) = delete;
    CaptureEngineHandle& operator=(const CaptureEngineHandle&) = delete;

    // Opens the device ("default", absent or an endpoint id text) on the control thread. A
    // failed or unanswered start also ends the thread.
    [[nodiscard]] std::expected<CaptureEngineStatus, std::string> start(std::optional<std::string> device);
    // Closes the stream and always ends the thread; without one it answers the status at once.
    [[nodiscard]] std::expected<CaptureEngineStatus, std::string> stop();
    // Never fails: a poisoned description lock gives no description.
    [[nodiscard]] CaptureEngineStatus status();
    void shutdown();

    [[nodiscard]] const std::shared_ptr<CaptureState>& captureState() const { return captureState_; }
    [[nodiscard]] const std::shared_ptr<SettingsState>& settingsState() const { return settingsState_; }
    [[nodiscard]] const std::shared_ptr<RingBuffer>& monitorRing() const { return monitorRing_; }

    enum class Lock : std::uint8_t { StartStop, Lifecycle, ThreadSlot };
    void poison_for_test(Lock lock);

private:
    struct ThreadEnd;
    struct RunningThread {
        std::thread thread;
        std::shared_ptr<ThreadEnd> end;
    };

    [[nodiscard]] std::expected<void, std::string> ensure_control_thread();
    [[nodiscard]] std::expected<void, std::string> send(ControlCommand command);
    [[nodiscard]] bool has_control_channel();
    template <class Reply>
    [[nodiscard]] bool await(std::future<Reply>& reply) const;

    std::shared_ptr<platform::AudioDevices> devices_;
    std::shared_ptr<CaptureState> captureState_;
    std::shared_ptr<SettingsState> settingsState_;
    std::shared_ptr<RingBuffer> monitorRing_;
    std::shared_ptr<FrameSink> frameSink_;
    CaptureEngineLimits limits_;
    ThreadStarter starter_;
    Poisonable<std::shared_ptr<CommandQueue>> lifecycle_;
    Poisonable<std::optional<RunningThread>> threadSlot_;
    Poisonable<std::monostate> startStop_;
};

}  // namespace zelvo::voice
