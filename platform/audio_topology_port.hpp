#pragma once
// The system audio layer as the routing code reads it: active endpoints per flow with their
// names and volume controls, the default endpoint of each (flow, role), the sessions of the
// render endpoints, and the two policy interfaces (default device per role; per-application
// routes by device path). Every call that can fail names its step with a fixed label.
//
// One read is bracketed by begin_read() and end_read(); nothing is cached between reads.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/audio_devices.hpp"

namespace zelvo::platform {

// Console = 0, Multimedia = 1, Communications = 2: the values the system's roles have.
enum class AudioRole : std::uint8_t { Console = 0, Multimedia = 1, Communications = 2 };

// A failed call: the step's label, the system's description (may be empty) and its code.
struct AudioCallError {
    std::string label;
    std::string description;
    std::uint32_t code = 0;
    friend bool operator==(const AudioCallError&, const AudioCallError&) = default;
};
// The platform's own words for the failure ("Connection refused"), or its code as
// "0x8007000E" when it gave none.
[[nodiscard]] std::string failure_text(const AudioCallError& error);
// "label: " and the failure's text.
[[nodiscard]] std::string describe(const AudioCallError& error);

struct EndpointVolume {
    float level = 0;  // as the system reports it, not clamped
    bool muted = false;
};

struct SessionIdentity {
    std::string instance_id;
    std::string session_id;
    std::uint32_t process_id = 0;  // 0: a session of no single process
};

// What is read of a session once its identity is known; each part absent when its call fails.
struct SessionDetails {
    bool system_sounds = false;
    std::optional<std::string> display_name;  // raw, possibly an "@" resource string
    std::optional<float> volume;
    std::optional<bool> muted;
    std::optional<float> peak;  // raw, possibly out of range or not finite
};

// The default-device policy interface: one method, set the default endpoint of a role.
class DefaultDevicePolicy {
public:
    virtual ~DefaultDevicePolicy() = default;
    [[nodiscard]] virtual std::expected<void, AudioCallError> set_default_endpoint(std::string_view endpoint_id,
                                                                                   AudioRole role) = 0;
};

// The per-application policy interface: the endpoint a process is routed to per (flow, role),
// by device path; nothing means the process follows the default.
class ApplicationRoutePolicy {
public:
    virtual ~ApplicationRoutePolicy() = default;
    [[nodiscard]] virtual std::expected<void, AudioCallError> set_persisted_endpoint(
        std::uint32_t process_id, DataFlow flow, AudioRole role, const std::optional<std::string>& device_path) = 0;
    [[nodiscard]] virtual std::expected<std::optional<std::string>, AudioCallError> persisted_endpoint(
        std::uint32_t process_id, DataFlow flow, AudioRole role) = 0;
};

// The app-model answers about a process's package, as result codes.
inline constexpr std::uint32_t app_model_success = 0;
inline constexpr std::uint32_t app_model_insufficient_buffer = 122;
inline constexpr std::uint32_t app_model_no_package = 15700;
inline constexpr std::uint32_t app_model_no_application = 15703;

class AudioTopologyPort {
public:
    virtual ~AudioTopologyPort() = default;

    // "initialize COM", "create MMDevice enumerator".
    [[nodiscard]] virtual std::expected<void, AudioCallError> begin_read() = 0;
    virtual void end_read() = 0;

    // The default endpoint's id; nothing when the (flow, role) has none or cannot be read.
    [[nodiscard]] virtual std::optional<std::string> default_endpoint(DataFlow flow, AudioRole role) = 0;
    // "enumerate active endpoints", "count active endpoints".
    [[nodiscard]] virtual std::expected<std::size_t, AudioCallError> count_endpoints(DataFlow flow) = 0;
    // "read active endpoint", "read endpoint identifier", "decode endpoint identifier".
    [[nodiscard]] virtual std::expected<std::string, AudioCallError> endpoint_id(DataFlow flow, std::size_t index) = 0;
    // "open endpoint property store", "read endpoint friendly name", "convert endpoint friendly name".
    [[nodiscard]] virtual std::expected<std::string, AudioCallError> endpoint_name(std::string_view id) = 0;
    // "activate endpoint volume", "read endpoint volume", "read endpoint mute".
    [[nodiscard]] virtual std::expected<EndpointVolume, AudioCallError> endpoint_volume(std::string_view id) = 0;
    // "activate audio session manager", "enumerate audio sessions", "count audio sessions".
    [[nodiscard]] virtual std::expected<std::size_t, AudioCallError> count_sessions(std::string_view endpoint_id) = 0;
    // "read audio session", "query audio session details", "query audio session volume",
    // "read session instance identifier", "decode session instance identifier",
    // "read stable session identifier", "decode stable session identifier",
    // "read session process identifier".
    [[nodiscard]] virtual std::expected<SessionIdentity, AudioCallError> session_identity(std::string_view endpoint_id,
                                                                                          std::size_t index) = 0;
    [[nodiscard]] virtual SessionDetails session_details(std::string_view endpoint_id, std::size_t index) = 0;
    // The text of an "@" resource string; nothing when it cannot be loaded.
    [[nodiscard]] virtual std::optional<std::string> load_indirect_string(std::string_view reference) = 0;
    // The full path of the process's executable image; nothing when it cannot be read.
    [[nodiscard]] virtual std::optional<std::string> process_image_path(std::uint32_t process_id) = 0;

    // The package family name and the application user model id of a process, in UTF-16 units.
    // `length` holds the buffer's size on entry and the units the text needs, its terminator
    // included, on return; the text is written with its terminator when it fits. Answers one
    // of the app-model codes above, or another system code.
    [[nodiscard]] virtual std::uint32_t package_family_name(std::uint32_t process_id, std::uint32_t& length,
                                                            std::span<char16_t> buffer) = 0;
    [[nodiscard]] virtual std::uint32_t application_user_model_id(std::uint32_t process_id, std::uint32_t& length,
                                                                  std::span<char16_t> buffer) = 0;

    // The policy interfaces; nothing when they cannot be obtained. The per-application one is
    // asked for by its first factory interface, then by its second.
    [[nodiscard]] virtual std::unique_ptr<DefaultDevicePolicy> default_device_policy() = 0;
    [[nodiscard]] virtual std::unique_ptr<ApplicationRoutePolicy> application_route_policy() = 0;
};

}  // namespace zelvo::platform
