// The Bluetooth audio devices BlueZ knows, read from its object manager on the system bus in
// one call. Without a system bus or without BlueZ on it the inventory is empty, as it is on a
// machine without an adapter. A device's container is its address; the server names a
// Bluetooth sink or source after the same address, and every other endpoint sits in the
// machine's own container.
#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/bluetooth_inventory_port.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

constexpr int call_limit_ms = 2000;
constexpr std::string_view paired_property = "System.Devices.Aep.IsPaired";
constexpr std::string_view connected_property = "System.Devices.Aep.IsConnected";
constexpr std::string_view container_property = "System.Devices.Aep.ContainerId";
constexpr std::string_view machine_container = "{00000000-0000-0000-FFFF-FFFFFFFFFFFF}";
constexpr std::uint32_t audio_major_class = 0x04;
// Audio profiles: headset, A2DP source and sink, hands-free and its gateway, LE audio.
constexpr std::array<std::string_view, 6> audio_profiles = {"00001108", "0000110a", "0000110b",
                                                            "0000111e", "0000111f", "0000184e"};

// A Bluetooth address "AA:BB:CC:DD:EE:FF" (or with '_') as a 48-bit number.
std::optional<std::uint64_t> address_value(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '_') return std::nullopt;
            continue;
        }
        const int digit = g_ascii_xdigit_value(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::u16string widen(std::string_view text) { return {text.begin(), text.end()}; }

std::string container_text(std::uint64_t address) {
    return fmt::format("{{00000000-0000-0000-0000-{:012X}}}", address);
}

struct FreeVariant {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, FreeVariant>;

bool plays_audio(GVariant* device) {
    std::uint32_t device_class = 0;
    if (g_variant_lookup(device, "Class", "u", &device_class) != 0 &&
        ((device_class >> 8U) & 0x1FU) == audio_major_class)
        return true;
    const gchar** uuids = nullptr;
    if (g_variant_lookup(device, "UUIDs", "^a&s", &uuids) == 0) return false;
    bool audio = false;
    for (const gchar** uuid = uuids; *uuid != nullptr && !audio; ++uuid)
        audio = std::ranges::any_of(
            audio_profiles, [&](std::string_view profile) { return std::string_view(*uuid).starts_with(profile); });
    g_free(static_cast<gpointer>(uuids));
    return audio;
}

std::optional<BluetoothDeviceRecord> record_of(GVariant* device, std::span<const std::string_view> properties) {
    const gchar* address = nullptr;
    if (g_variant_lookup(device, "Address", "&s", &address) == 0) return std::nullopt;
    const auto value = address_value(address);
    if (!value || !plays_audio(device)) return std::nullopt;
    const gchar* alias = nullptr;
    if (g_variant_lookup(device, "Alias", "&s", &alias) == 0) alias = address;
    BluetoothDeviceRecord record{std::string("bluez:") + address, std::string(alias), {}};
    gboolean paired = FALSE;
    gboolean connected = FALSE;
    const bool paired_read = g_variant_lookup(device, "Paired", "b", &paired) != 0;
    const bool connected_read = g_variant_lookup(device, "Connected", "b", &connected) != 0;
    for (const std::string_view name : properties) {
        DeviceProperty property = UnreadableProperty{};
        if (name == paired_property && paired_read) property = paired != FALSE;
        if (name == connected_property && connected_read) property = connected != FALSE;
        if (name == container_property) property = Guid128{0, *value};
        record.properties.emplace(std::string(name), property);
    }
    return record;
}

// The audio devices in BlueZ's objects; none when the bus or BlueZ does not answer.
BluetoothDeviceCollection read_devices(std::span<const std::string_view> properties) {
    BluetoothDeviceCollection collection{0, {}};
    GError* error = nullptr;
    GDBusConnection* bus = open_system_bus(&error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return collection;
    }
    const Variant reply(g_dbus_connection_call_sync(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                                    "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
                                                    G_DBUS_CALL_FLAGS_NONE, call_limit_ms, nullptr, &error));
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return collection;
    }
    GVariantIter* objects = nullptr;
    g_variant_get(reply.get(), "(a{oa{sa{sv}}})", &objects);
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    while (g_variant_iter_loop(objects, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        const Variant device(g_variant_lookup_value(interfaces, "org.bluez.Device1", G_VARIANT_TYPE("a{sv}")));
        if (!device) continue;
        if (auto record = record_of(device.get(), properties)) collection.records.emplace_back(std::move(*record));
    }
    g_variant_iter_free(objects);
    collection.size = collection.records.size();
    return collection;
}

// A query that has ended by the time it is returned.
class BluezQuery final : public BluetoothQuery {
public:
    explicit BluezQuery(BluetoothDeviceCollection devices) : devices_(std::move(devices)) {}
    std::expected<void, AudioCallError> on_completed(std::function<void(AsyncStatus)> handler) override {
        handler(AsyncStatus::Completed);
        return {};
    }
    std::expected<void, AudioCallError> cancel() override { return {}; }
    std::expected<BluetoothDeviceCollection, AudioCallError> results() override { return devices_; }
    std::expected<void, AudioCallError> close() override { return {}; }

private:
    BluetoothDeviceCollection devices_;
};

class BluezInventory final : public BluetoothInventoryPort {
public:
    std::expected<void, AudioCallError> begin_inventory() override { return {}; }
    void end_inventory() override {}
    std::expected<std::unique_ptr<BluetoothQuery>, AudioCallError> find_association_endpoints(
        std::string_view, std::span<const std::string_view> properties) override {
        return std::make_unique<BluezQuery>(read_devices(properties));
    }
    std::expected<void, AudioCallError> open_endpoint_enumerator() override { return {}; }
    // The server names a Bluetooth device "bluez_sink.AA_BB_CC_DD_EE_FF.profile" (or source,
    // or card): the address after the first dot.
    std::expected<std::u16string, AudioCallError> endpoint_container_id(std::string_view endpoint_id) override {
        if (endpoint_id.starts_with("bluez_"))
            if (const auto dot = endpoint_id.find('.'); dot != std::string_view::npos)
                if (const auto address = address_value(endpoint_id.substr(dot + 1, 17)))
                    return widen(container_text(*address));
        return widen(machine_container);
    }
};

}  // namespace

std::shared_ptr<BluetoothInventoryPort> make_bluez_inventory() { return std::make_shared<BluezInventory>(); }

}  // namespace zelvo::platform
