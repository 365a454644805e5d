#pragma once
// The routing snapshot: the one picture of audio routing the interface receives. Endpoints
// and live applications are named only by candidate keys of the snapshot's discovery
// revision; the Bluetooth section is filled only by an explicit refresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "modules/audio_routing/routing_protocol.hpp"
#include "modules/audio_routing/source_authority.hpp"
#include "platform/audio_topology_port.hpp"

namespace zelvo::audio_routing {

class AudioRoutingAuthority;

// --- the Bluetooth inventory's result, as the snapshot takes it ---

enum class YesNoUnknown : std::uint8_t { Yes, No, Unknown };
enum class BluetoothInventoryState : std::uint8_t { Complete, Partial, Unavailable, NotRequested };

struct BluetoothAudioDevice {
    std::string device_key;  // "container:<32 hex>" or "association-endpoint:<device id>"
    std::string display_name;
    YesNoUnknown paired = YesNoUnknown::Unknown;
    YesNoUnknown connected = YesNoUnknown::Unknown;
    YesNoUnknown active_for_audio = YesNoUnknown::Unknown;
};

struct BluetoothInventoryResult {
    std::vector<BluetoothAudioDevice> devices;
    std::string detail;  // translated
    bool partial = false;
};

// --- the snapshot's records ---

struct AudioRoutingEndpoint {
    std::string candidate_key;
    std::string display_name;
    platform::DataFlow direction = platform::DataFlow::Render;
    std::vector<platform::AudioRole> default_roles;
    friend bool operator==(const AudioRoutingEndpoint&, const AudioRoutingEndpoint&) = default;
};

struct BluetoothDeviceEntry {
    std::string candidate_key;
    std::string display_name;
    YesNoUnknown paired = YesNoUnknown::Unknown;
    YesNoUnknown connected = YesNoUnknown::Unknown;
    YesNoUnknown active_for_audio = YesNoUnknown::Unknown;
    friend bool operator==(const BluetoothDeviceEntry&, const BluetoothDeviceEntry&) = default;
};

struct BluetoothInventorySection {
    BluetoothInventoryState state = BluetoothInventoryState::NotRequested;
    std::string detail;
    std::vector<BluetoothDeviceEntry> devices;
    friend bool operator==(const BluetoothInventorySection&, const BluetoothInventorySection&) = default;
};

enum class ApplicationIdentityState : std::uint8_t { LiveProcessVerified, SystemSounds };

struct AudioRoutingApplication {
    std::string candidate_key;
    std::string display_name;
    std::vector<std::string> observed_endpoint_keys;  // ascending bytes, no duplicates
    std::uint64_t session_count = 0;
    ApplicationIdentityState identity_state = ApplicationIdentityState::LiveProcessVerified;
    bool routable = true;
    friend bool operator==(const AudioRoutingApplication&, const AudioRoutingApplication&) = default;
};

struct AudioRoutingWarning {
    std::string code;
    std::string message;  // translated
    friend bool operator==(const AudioRoutingWarning&, const AudioRoutingWarning&) = default;
};

enum class RoutingCapabilityState : std::uint8_t { Available, Blocked, Unsupported };

struct RoutingCapability {
    RoutingCapabilityState state = RoutingCapabilityState::Blocked;
    std::string detail;  // English, not translated
    friend bool operator==(const RoutingCapability&, const RoutingCapability&) = default;
};

struct RoutingCapabilities {
    RoutingCapability endpoint_discovery;
    RoutingCapability bluetooth_inventory;
    RoutingCapability application_observation;
    RoutingCapability default_output_mutation;
    RoutingCapability per_application_output_mutation;
    RoutingCapability routing_read_back;
    RoutingCapability windows_settings_fallback;
    RoutingCapability per_application_capture_enforcement;
    friend bool operator==(const RoutingCapabilities&, const RoutingCapabilities&) = default;
};

struct AudioRoutingSnapshot {
    std::uint64_t revision = 0;
    std::vector<AudioRoutingEndpoint> endpoints;  // in topology order
    BluetoothInventorySection bluetooth_inventory;
    std::vector<AudioRoutingApplication> applications;
    std::vector<AudioRoutingWarning> warnings;  // in the order raised
    RoutingCapabilities capabilities;
    RoutingProvenance provenance;
};

// The capability table; with a helper probe the two mutation capabilities (and the read-back)
// follow the probe's entries, without one they are blocked.
[[nodiscard]] RoutingCapabilities routing_capabilities(const std::optional<PolicyCapabilities>& probe);

// The Bluetooth section before any inventory: "not_requested", no devices.
[[nodiscard]] BluetoothInventorySection bluetooth_inventory_not_requested();

// Amend a built snapshot with the inventory's result, or mark the inventory unavailable. The
// devices' keys are derived under the snapshot's revision.
void apply_bluetooth_inventory(const AudioRoutingAuthority& authority, AudioRoutingSnapshot& snapshot,
                               const BluetoothInventoryResult& result);
void mark_bluetooth_inventory_unavailable(AudioRoutingSnapshot& snapshot);

// The JSON object, keys in their fixed order, model version "zelvo-audio-routing/1.2".
[[nodiscard]] json::Value serialize(const AudioRoutingSnapshot& snapshot);

}  // namespace zelvo::audio_routing
