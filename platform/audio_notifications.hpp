#pragma once
// The system's audio notifications as the reconciliation watch subscribes to them: the five
// endpoint notifications, and per render endpoint the sessions created on it and the state
// changes of each session. Callbacks arrive on the system's own threads at any moment, also
// concurrently with each other and after their unregistration has begun, so a callback must
// never block and must hold only weak references to what it tells.
//
// Every call that can fail names its step with a fixed label (AudioCallError, as the topology
// port does).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio_topology_port.hpp"

namespace zelvo::platform {

class EndpointNotificationClient {
public:
    virtual ~EndpointNotificationClient() = default;
    virtual void on_device_state_changed() = 0;
    virtual void on_device_added() = 0;
    virtual void on_device_removed() = 0;
    virtual void on_default_device_changed() = 0;
    virtual void on_property_value_changed() = 0;
};

// The events of one session that the watch listens to; the others (name, icon, volume,
// grouping) are not delivered.
class SessionEventSink {
public:
    virtual ~SessionEventSink() = default;
    virtual void on_state_changed() = 0;
    virtual void on_session_disconnected() = 0;
};

class AudioSessionControl {
public:
    virtual ~AudioSessionControl() = default;
    // The session's identity: the same for every control of one session. "query an
    // audio-session COM identity".
    [[nodiscard]] virtual std::expected<std::uintptr_t, AudioCallError> identity() = 0;
    // "register an audio-session event callback", "unregister an audio-session event callback".
    [[nodiscard]] virtual std::expected<void, AudioCallError> register_events(
        std::shared_ptr<SessionEventSink> sink) = 0;
    [[nodiscard]] virtual std::expected<void, AudioCallError> unregister_events(
        const std::shared_ptr<SessionEventSink>& sink) = 0;
};

class SessionCreatedNotifier {
public:
    virtual ~SessionCreatedNotifier() = default;
    // A missing session (null) is the system's fault; the notifier ignores it.
    virtual void on_session_created(std::shared_ptr<AudioSessionControl> session) = 0;
};

// The session manager of one render endpoint.
class AudioSessionManager {
public:
    virtual ~AudioSessionManager() = default;
    // "register a session-created callback", "unregister a session-created callback".
    [[nodiscard]] virtual std::expected<void, AudioCallError> register_session_notification(
        std::shared_ptr<SessionCreatedNotifier> notifier) = 0;
    [[nodiscard]] virtual std::expected<void, AudioCallError> unregister_session_notification(
        const std::shared_ptr<SessionCreatedNotifier>& notifier) = 0;
    // "enumerate existing audio sessions", "count existing audio sessions"; the system's count,
    // which may be negative.
    [[nodiscard]] virtual std::expected<std::int64_t, AudioCallError> session_count() = 0;
    // "read an existing audio session".
    [[nodiscard]] virtual std::expected<std::shared_ptr<AudioSessionControl>, AudioCallError> session(
        std::size_t index) = 0;
};

// One thread's view of the device enumerator; destroying it releases the enumerator and ends
// the thread's use of the audio system.
class AudioNotificationEnumerator {
public:
    virtual ~AudioNotificationEnumerator() = default;
    // "register the endpoint notification callback", "unregister the endpoint notification callback".
    [[nodiscard]] virtual std::expected<void, AudioCallError> register_endpoint_callback(
        std::shared_ptr<EndpointNotificationClient> client) = 0;
    [[nodiscard]] virtual std::expected<void, AudioCallError> unregister_endpoint_callback(
        const std::shared_ptr<EndpointNotificationClient>& client) = 0;
    // The active render endpoints: "enumerate render endpoints for session events", "count
    // render endpoints for session events"; then per index "read a render endpoint for session
    // events", "read a render endpoint identity".
    [[nodiscard]] virtual std::expected<std::size_t, AudioCallError> count_render_endpoints() = 0;
    [[nodiscard]] virtual std::expected<std::string, AudioCallError> render_endpoint_id(std::size_t index) = 0;
    // "activate a render session manager".
    [[nodiscard]] virtual std::expected<std::shared_ptr<AudioSessionManager>, AudioCallError> activate_session_manager(
        std::string_view endpoint_id) = 0;
};

class AudioNotificationPort {
public:
    virtual ~AudioNotificationPort() = default;
    // Prepares the calling thread and creates its enumerator: "initialize COM", "create the
    // MMDevice enumerator".
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioNotificationEnumerator>, AudioCallError> open() = 0;
};

}  // namespace zelvo::platform
