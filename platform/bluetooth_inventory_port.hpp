#pragma once
// The system's Bluetooth association endpoints, as the audio routing inventory reads them: an
// asynchronous query for the endpoints of the classic and LE protocols with three extra
// properties each, and the container id of each audio endpoint. Every call that can fail
// names its step with a fixed label.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/audio_topology_port.hpp"

namespace zelvo::platform {

// The states an asynchronous operation reports; anything above Error is reported as Unknown.
enum class AsyncStatus : std::uint8_t { Started = 0, Completed = 1, Canceled = 2, Error = 3, Unknown = 4 };

// A GUID as one 128-bit number: Data1 in the top 32 bits, then Data2, Data3 and Data4's bytes.
struct Guid128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend auto operator<=>(const Guid128&, const Guid128&) = default;
};

// One extra property of a device record: a boolean, a GUID, a value of another type (its
// text), or a lookup that failed.
struct UnreadableProperty {
    friend bool operator==(const UnreadableProperty&, const UnreadableProperty&) = default;
};
using DeviceProperty = std::variant<UnreadableProperty, bool, Guid128, std::string>;

struct BluetoothDeviceRecord {
    std::expected<std::string, AudioCallError> id;
    std::expected<std::string, AudioCallError> name;
    std::map<std::string, DeviceProperty, std::less<>> properties;  // a missing key: not reported
};

// What the completed query hands back: its size (or why it could not be read) and each record
// (or why it could not be taken).
struct BluetoothDeviceCollection {
    std::expected<std::size_t, AudioCallError> size;
    std::vector<std::expected<BluetoothDeviceRecord, AudioCallError>> records;
};

class BluetoothQuery {
public:
    virtual ~BluetoothQuery() = default;
    // The handler is called once with the operation's status, at once when it has already
    // ended, and on any thread. It may also be released without being called.
    [[nodiscard]] virtual std::expected<void, AudioCallError> on_completed(
        std::function<void(AsyncStatus)> handler) = 0;
    [[nodiscard]] virtual std::expected<void, AudioCallError> cancel() = 0;
    [[nodiscard]] virtual std::expected<BluetoothDeviceCollection, AudioCallError> results() = 0;
    [[nodiscard]] virtual std::expected<void, AudioCallError> close() = 0;
};

class BluetoothInventoryPort {
public:
    virtual ~BluetoothInventoryPort() = default;
    // The apartment the query runs in, for one inventory.
    [[nodiscard]] virtual std::expected<void, AudioCallError> begin_inventory() = 0;
    virtual void end_inventory() = 0;
    // Starts the query for association endpoints matching `selector`, with these properties.
    [[nodiscard]] virtual std::expected<std::unique_ptr<BluetoothQuery>, AudioCallError> find_association_endpoints(
        std::string_view selector, std::span<const std::string_view> properties) = 0;
    // The audio endpoint enumerator the container ids are read through.
    [[nodiscard]] virtual std::expected<void, AudioCallError> open_endpoint_enumerator() = 0;
    // An audio endpoint's container id property as text, as the system converts it into a
    // buffer of 64 UTF-16 units (at most 63 and a terminator).
    [[nodiscard]] virtual std::expected<std::u16string, AudioCallError> endpoint_container_id(
        std::string_view endpoint_id) = 0;
};

}  // namespace zelvo::platform
