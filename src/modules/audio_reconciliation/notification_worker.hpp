#pragma once
// The audio notification worker: one thread ("zelvo-core-audio-notifications") that subscribes
// to the system's endpoint notifications and to the session notifications of every active
// render endpoint, and turns them into a compact change signal for the reconciliation monitor.
// It never polls: callbacks set a kind bit and queue one wake; the worker waits 250 ms of
// quiet, takes the bits, re-synchronises its session registrations and tells the monitor.
//
// Fixed limits: 32 render endpoints, 256 sessions per endpoint, 32 sessions waiting in an
// endpoint's hand-off. A pass that fails while running marks the coverage degraded; the
// worker keeps whatever registrations it has.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "platform/audio_notifications.hpp"

namespace zelvo::audio_reconciliation {

using Wake = std::monostate;

// The bit of each kind in the signal's bit sets.
enum class AudioChangeKind : std::uint8_t {
    DeviceStateChanged = 0,
    DeviceAdded = 1,
    DeviceRemoved = 2,
    DefaultDeviceChanged = 3,
    PropertyValueChanged = 4,
    SessionChanged = 5,
};

inline constexpr std::size_t max_render_endpoints = 32;
inline constexpr std::size_t max_sessions_per_endpoint = 256;
inline constexpr std::size_t session_handoff_capacity = 32;
inline constexpr std::uint64_t debounce_ms = 250;

// Shared by the worker, its callbacks (through weak references only, so a callback after the
// signal is gone does nothing) and the monitor.
struct AudioChangeSignal {
    AudioChangeSignal(std::optional<Sender<Wake>> wake, std::optional<Sender<Wake>> monitor)
        : wake_sender(std::move(wake)), monitor_sender(std::move(monitor)) {}
    const std::optional<Sender<Wake>> wake_sender;     // wakes the worker
    const std::optional<Sender<Wake>> monitor_sender;  // told after every re-synchronisation pass
    std::atomic<std::uint32_t> pending_kinds{0};       // seen since the worker last took them
    std::atomic<std::uint32_t> accumulated_kinds{0};   // taken by the worker; the monitor takes them
    std::atomic<bool> active{false};                   // from registration until teardown begins
    std::atomic<bool> coverage_degraded{false};
};

// Records a change of `kind`: sets its bit while the signal is active and queues one wake
// without blocking. Safe on any thread, at any moment.
void record_audio_change(const std::weak_ptr<AudioChangeSignal>& signal, AudioChangeKind kind);

// A failed step: its fixed label and the system's text (or a fixed text).
struct AudioWorkerError {
    std::string operation;
    std::string message;
    friend bool operator==(const AudioWorkerError&, const AudioWorkerError&) = default;
};

using WorkerStartReport = std::expected<void, AudioWorkerError>;

struct NotificationWorkerInputs {
    std::shared_ptr<std::atomic<bool>> stop;
    Receiver<Wake> wake;
    Sender<WorkerStartReport> start_report;  // capacity 1; exactly one report is sent
    std::shared_ptr<AudioChangeSignal> signal;
    std::shared_ptr<platform::AudioNotificationPort> port;
    std::shared_ptr<const Clock> clock;
};

// The worker thread's body: success, or the first error of its teardown (or of its start,
// which it also reports).
[[nodiscard]] std::expected<void, AudioWorkerError> run_audio_notification_worker(NotificationWorkerInputs inputs);

}  // namespace zelvo::audio_reconciliation
