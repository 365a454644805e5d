#pragma once
// The one-shot Bluetooth audio inventory of an explicit refresh: which Bluetooth devices the
// system knows, whether each is paired and connected, and whether an audio endpoint of the
// topology sits in its container. What the system does not say for certain is unknown, and
// any such gap makes the inventory partial instead of failing it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/routing_snapshot.hpp"
#include "modules/audio_routing/wait_timing.hpp"
#include "platform/bluetooth_inventory_port.hpp"

namespace zelvo::audio_routing {

inline constexpr std::size_t bluetooth_device_limit = 64;
inline constexpr std::chrono::milliseconds bluetooth_query_deadline{3000};
inline constexpr std::chrono::milliseconds bluetooth_cancel_grace{250};
inline constexpr std::chrono::milliseconds bluetooth_poll_interval{5};

// One device record as read; internal to the inventory, public for the merge's tests.
struct BluetoothDeviceObservation {
    std::optional<platform::Guid128> container;
    std::string device_id;
    std::string name;
    YesNoUnknown paired = YesNoUnknown::Unknown;
    YesNoUnknown connected = YesNoUnknown::Unknown;
    bool complete = false;
};

struct EndpointContainer {
    bool ok = false;
    platform::Guid128 container;
};

// The container text of an audio endpoint as a GUID: up to its first zero, trimmed, braces
// removed, 8-4-4-4-12 hexadecimal digits of either case.
[[nodiscard]] std::optional<platform::Guid128> parse_container_guid(std::u16string_view text);

// Merges the observations by device key and matches them with the endpoints' containers.
// `all_read` tells whether every device record could be read.
[[nodiscard]] BluetoothInventoryResult merge_bluetooth_inventory(std::vector<BluetoothDeviceObservation> observations,
                                                                 std::span<const EndpointContainer> containers,
                                                                 bool all_read);

// The inventory over the topology's endpoints, or why it failed.
[[nodiscard]] std::expected<BluetoothInventoryResult, std::string> run_bluetooth_audio_inventory(
    platform::BluetoothInventoryPort& port, std::span<const TopologyEndpoint> endpoints, const WaitTiming& timing = {});

}  // namespace zelvo::audio_routing
