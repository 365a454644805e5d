#pragma once
// The reconciliation monitor: the body of the thread "zelvo-audio-reconciliation", one run
// per start. It owns the notification subscription of the run (through the notification
// worker), tells the runtime whether it started, waits for the runtime's go, records a
// baseline discovery, then after each batch of notifications discovers again, updates the rule
// counts and emits the state. It only observes: it never changes any routing.
//
// When asked to stop, or on failure, it removes the subscription, writes and emits the final
// state, and answers whether the removal went unconfirmed.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "modules/audio_reconciliation/notification_worker.hpp"
#include "modules/audio_reconciliation/reconciliation_snapshot.hpp"
#include "modules/audio_reconciliation/rule_binding_tracker.hpp"

namespace zelvo::audio_reconciliation {

// What one discovery gives the monitor.
struct DiscoveryPass {
    std::vector<RuleBinding> bindings;
    std::uint64_t revision = 0;
    std::uint64_t endpoint_count = 0;
    std::uint64_t application_count = 0;
};
// Loads the rules file and binds the rules to the live applications; the failure's detail is
// not shown.
using Discover = std::function<std::expected<DiscoveryPass, std::string>()>;

// The channel ends and shared state the runtime hands one run.
struct MonitorInputs {
    Receiver<Wake> wake;              // capacity 1
    Sender<Wake> worker_wake_sender;  // handed to the notification worker's signal
    Sender<bool> start_report;        // rendezvous: false = started, true = failed
    Receiver<Wake> go;                // rendezvous
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<SnapshotCell> snapshot;
    StateEmitter emit;
};

// The notifications and the discovery a run works with.
struct MonitorPorts {
    std::shared_ptr<platform::AudioNotificationPort> notifications;
    Discover discover;
    std::shared_ptr<const Clock> clock;
};

// How long the monitor waits for the runtime's go after its start report was taken.
inline constexpr std::uint64_t go_limit_ms = 5000;

// Runs one monitoring run: whether the subscription's removal went unconfirmed.
[[nodiscard]] bool run_reconciliation_monitor(MonitorInputs inputs, const MonitorPorts& ports);

}  // namespace zelvo::audio_reconciliation
