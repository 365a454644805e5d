// The Bluetooth inventory over D-Bus: a private bus daemon stands in for the system bus, and a
// small object manager on it answers as BlueZ does with a headset, a keyboard and a device
// whose address is malformed. Without BlueZ on the bus the inventory is empty.
#include <gio/gio.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bluetooth_inventory_port.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::platform {
namespace {

// The properties each query asks for; the test reads every one of them back from the headset's
// record.
constexpr std::array<std::string_view, 3> asked = {"System.Devices.Aep.IsPaired", "System.Devices.Aep.IsConnected",
                                                   "System.Devices.Aep.ContainerId"};

// A bus daemon of this test's own, named as the system bus while it lives.
class PrivateBus {
public:
    // The daemon prints its address once it accepts connections; its socket file appears before.
    PrivateBus() {
        // The bus listens on a socket in the temporary folder, and its policy lets any client own
        // any name. That is what allows the fake to claim org.bluez without special rights.
        testing::write_text(
            folder_ / "bus.conf",
            "<busconfig><type>session</type><listen>unix:path=" + (folder_ / "bus").string() +
                "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // The descriptor is passed to the daemon as the place to print its address, which avoids
        // guessing when the bus is ready. The wait is limited to 20 seconds.
        auto started = testing::start_announcing(
            [&](int descriptor) {
                return std::vector<std::string>{"dbus-daemon", "--nofork",
                                                "--config-file=" + (folder_ / "bus.conf").string(),
                                                "--print-address=" + std::to_string(descriptor)};
            },
            {}, std::chrono::seconds(20));
        EXPECT_TRUE(started) << (started ? "" : started.error());
        // On failure the address stays empty and the environment is left untouched; the EXPECT
        // above has already recorded why.
        if (!started) return;
        daemon_.emplace(std::move(started->first));
        address_ = started->second;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    // Clears the variable rather than putting an earlier value back.
    ~PrivateBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    // The variable belongs to the whole process, so a copy's destructor would clear it while the
    // original was still in use.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] const std::string& address() const { return address_; }

private:
    // Declared before the daemon and so removed after it, since the socket and the configuration
    // lie in this folder.
    testing::TempDir folder_;
    std::optional<testing::ChildProcess> daemon_;
    std::string address_;
};

// Declares the single method the fake answers. The GLib parser takes a plain C string, which
// data() gives here because the view covers a whole literal.
constexpr std::string_view object_manager_xml =
    "<node><interface name='org.freedesktop.DBus.ObjectManager'>"
    "<method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>"
    "</interface></node>";

// One device object as BlueZ describes it.
GVariant* device_entry(const char* path, const char* address, const char* alias, std::uint32_t device_class,
                       bool paired, bool connected) {
    // Builds one entry of the map from object path to interfaces to properties. The result is a
    // floating reference, which the builder it is added to takes over, so no caller has to release
    // it.
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "Address", g_variant_new_string(address));
    g_variant_builder_add(&properties, "{sv}", "Alias", g_variant_new_string(alias));
    g_variant_builder_add(&properties, "{sv}", "Class", g_variant_new_uint32(device_class));
    g_variant_builder_add(&properties, "{sv}", "Paired", g_variant_new_boolean(paired ? TRUE : FALSE));
    g_variant_builder_add(&properties, "{sv}", "Connected", g_variant_new_boolean(connected ? TRUE : FALSE));
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&interfaces, "{s@a{sv}}", "org.bluez.Device1", g_variant_builder_end(&properties));
    return g_variant_new("{o@a{sa{sv}}}", path, g_variant_builder_end(&interfaces));
}

// Called on the serving thread whenever GetManagedObjects is asked. The whole answer is built
// afresh each time, so there is no state to guard between threads.
void answer_managed_objects(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer) {
    // The major class sits in bits 8 to 12: (0x240404 >> 8) & 0x1f is 4, audio/video, and
    // (0x002540 >> 8) & 0x1f is 5, peripheral.
    constexpr std::uint32_t headset_class = 0x240404;   // audio/video major class
    constexpr std::uint32_t keyboard_class = 0x002540;  // peripheral
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    // Paired but not connected, so the two flags differ and a mix-up between them would show in
    // the test.
    g_variant_builder_add_value(&objects, device_entry("/org/bluez/hci0/dev_A0_B1_C2_D3_E4_F5", "A0:B1:C2:D3:E4:F5",
                                                       "Headset", headset_class, true, false));
    g_variant_builder_add_value(&objects, device_entry("/org/bluez/hci0/dev_00_11_22_33_44_55", "00:11:22:33:44:55",
                                                       "Keyboard", keyboard_class, true, true));
    // Has the headset's class and is paired and connected, so the address is the one thing that
    // can keep it out of the inventory.
    g_variant_builder_add_value(
        &objects, device_entry("/org/bluez/hci0/dev_bad", "not-an-address", "Broken", headset_class, true, true));
    // Sends the reply and gives up the invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&objects)));
}

// BlueZ's object manager on the bus, served from a thread of its own.
class FakeBluez {
public:
    explicit FakeBluez(const std::string& address) {
        // GDBus delivers method calls to the context that is the thread's default at registration.
        // Without this push they would go to the global context, which nothing here runs, and the
        // query would get no answer.
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ != nullptr) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object_manager_xml.data(), nullptr);
            static const GDBusInterfaceVTable table{answer_managed_objects, nullptr, nullptr, {}};
            // Registered before the name is requested, so anyone who finds org.bluez on the bus
            // also finds its object.
            g_dbus_connection_register_object(connection_, "/", node->interfaces[0], &table, nullptr, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", "org.bluez", 0U), G_VARIANT_TYPE("(u)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
            if (owned != nullptr) g_variant_unref(owned);
        }
        // Covers both the connection and the name request, as each reports through the same error.
        EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        // The context is handed from this thread to the serving one: it is popped here before the
        // new thread pushes it.
        g_main_context_pop_thread_default(context_);
        serving_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~FakeBluez() {
        // Through the context, so a quit asked before the loop has begun is not lost.
        g_main_context_invoke(
            context_,
            +[](gpointer loop) {
                // Runs on the serving thread as a source of its context; returning G_SOURCE_REMOVE
                // makes it run just once.
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        // The thread must have ended before the connection, loop and context it uses are released
        // below.
        serving_.join();
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

private:
    // Declared before loop_, whose initialiser uses it. The members are initialised in the order
    // written here.
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection_ = nullptr;
    std::thread serving_;
};

// Runs one complete query with a port of its own, so it picks up the bus address set at that
// moment.
BluetoothDeviceCollection inventory() {
    auto port = make_bluez_inventory();
    auto query = port->find_association_endpoints("", asked);
    if (!query) {
        // Without this recorded failure, the empty collection returned next would satisfy the
        // tests that expect an empty inventory.
        ADD_FAILURE() << query.error().label;
        return {};
    }
    return (*query)->results().value();
}

TEST(BluezInventory, ReadsTheAudioDevicesBluezKnows) {
    // The bus comes first, because the fake connects to its address. Destruction runs the other
    // way round, so the fake disconnects while the daemon is still there.
    PrivateBus bus;
    const FakeBluez bluez(bus.address());
    const BluetoothDeviceCollection devices = inventory();
    ASSERT_EQ(devices.size, std::size_t{1});  // the keyboard plays no audio; the malformed address is skipped
    // Asserted before the record is read, as size and records are separate fields.
    ASSERT_EQ(devices.records.size(), 1u);
    const BluetoothDeviceRecord& headset = devices.records.at(0).value();
    EXPECT_EQ(headset.id, "bluez:A0:B1:C2:D3:E4:F5");
    EXPECT_EQ(headset.name, "Headset");
    EXPECT_EQ(headset.properties.at("System.Devices.Aep.IsPaired"), DeviceProperty(true));
    EXPECT_EQ(headset.properties.at("System.Devices.Aep.IsConnected"), DeviceProperty(false));
    // The container is made from the address: the twelve digits of A0:B1:C2:D3:E4:F5 form the low
    // 48 bits, and the rest is zero. In text they are the last group of the identifier, which the
    // sink's name below yields as well.
    EXPECT_EQ(headset.properties.at("System.Devices.Aep.ContainerId"), DeviceProperty(Guid128{0, 0xA0B1C2D3E4F5}));
    // The server's Bluetooth sink sits in the same container as the device.
    EXPECT_EQ(make_bluez_inventory()->endpoint_container_id("bluez_sink.A0_B1_C2_D3_E4_F5.a2dp_sink").value(),
              u"{00000000-0000-0000-0000-A0B1C2D3E4F5}");
}

// Two ways of having no BlueZ, and both count as an empty inventory rather than a failed query.
TEST(BluezInventory, IsEmptyWithoutBluezOrWithoutABus) {
    {
        // The inner scope ends this bus, and with it the variable it set, before the second
        // address is put in place.
        PrivateBus bus;  // a bus on which nobody owns org.bluez
        EXPECT_EQ(inventory().size, std::size_t{0});
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // No socket exists at that path, so connecting fails and no daemon is involved.
    EXPECT_EQ(inventory().size, std::size_t{0});
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace zelvo::platform
