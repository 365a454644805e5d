#pragma once
// The simulated system's audio notifications over a SimAudioSystem. A thread of its own reads
// the model every few milliseconds while an endpoint callback is registered, compares it with
// the last reading and raises what the system would: a device added or removed (with its state
// change), a state change, a default change per role, a name change as a property change, a
// session created on a render endpoint, a session that ended as disconnected, and a process
// routed elsewhere as a state change of its sessions. Changes made by another process on the
// model's state file (the routing helper's) are seen the same way.
//
// Callbacks are made on that thread from a copy of the registrations, so one may arrive after
// its unregistration returned, as on the real system. Every call answers the fault armed at
// its label on the model first (SimAudioSystem::fail_next_call).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio_notifications.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::platform {

class SimAudioNotifications final : public AudioNotificationPort {
public:
    explicit SimAudioNotifications(std::shared_ptr<SimAudioSystem> system);
    ~SimAudioNotifications() override;
    SimAudioNotifications(const SimAudioNotifications&) = delete;
    SimAudioNotifications& operator=(const SimAudioNotifications&) = delete;

    [[nodiscard]] std::expected<std::unique_ptr<AudioNotificationEnumerator>, AudioCallError> open() override;

    // --- test face ---
    // Endpoint notification `kind` (0 state changed, 1 added, 2 removed, 3 default changed,
    // 4 property changed) to every endpoint client, from the delivery thread.
    void raise_endpoint_notification(int kind);
    // A state change of the session to its event sinks, from the delivery thread.
    void raise_session_state_change(std::string_view instance_id);
    // Waits until a delivery round that began after this call has made its callbacks.
    void settle();

    struct Registrations {
        std::size_t endpoint_clients = 0;
        std::size_t session_notifiers = 0;
        std::size_t session_sinks = 0;
        std::size_t session_registrations_ever = 0;  // register_events calls that succeeded
    };
    [[nodiscard]] Registrations registrations() const;

    // --- for the port's objects ---
    [[nodiscard]] SimAudioSystem& system() const { return *system_; }
    [[nodiscard]] std::expected<void, AudioCallError> call(std::string_view label) const;
    void add_endpoint_client(std::shared_ptr<EndpointNotificationClient> client);
    bool remove_endpoint_client(const std::shared_ptr<EndpointNotificationClient>& client);
    void add_notifier(const std::string& endpoint_id, std::shared_ptr<SessionCreatedNotifier> notifier);
    bool remove_notifier(const std::string& endpoint_id, const std::shared_ptr<SessionCreatedNotifier>& notifier);
    void add_sink(const std::string& instance_id, std::shared_ptr<SessionEventSink> sink);
    bool remove_sink(const std::string& instance_id, const std::shared_ptr<SessionEventSink>& sink);
    [[nodiscard]] std::uintptr_t identity_of(const std::string& instance_id);
    [[nodiscard]] std::shared_ptr<AudioSessionControl> control_of(const std::string& instance_id);

private:
    struct Round;
    void deliver();
    [[nodiscard]] Round compare(const SimRoutingView& before, const SimRoutingView& after);
    void start_delivery_locked();

    std::shared_ptr<SimAudioSystem> system_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<EndpointNotificationClient>> clients_;
    std::map<std::string, std::vector<std::shared_ptr<SessionCreatedNotifier>>, std::less<>> notifiers_;
    std::map<std::string, std::vector<std::shared_ptr<SessionEventSink>>, std::less<>> sinks_;
    std::map<std::string, std::uintptr_t, std::less<>> identities_;
    std::size_t registrations_ever_ = 0;
    std::vector<int> raised_kinds_;
    std::vector<std::string> raised_sessions_;
    std::uint64_t rounds_asked_ = 0;
    std::uint64_t rounds_done_ = 0;
    bool stopping_ = false;
    std::optional<SimRoutingView> last_view_;
    std::thread delivery_;  // last: it stops before what it uses is destroyed
};

}  // namespace zelvo::platform
