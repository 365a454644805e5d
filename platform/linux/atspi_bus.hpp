#pragma once
// The accessibility bus (AT-SPI) spoken over GDBus: a connection of the caller's own to the bus
// the session's launcher names, the calls made on its objects, and the registry's root, whose
// children are the accessible applications. Nothing is started to answer a call.
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::platform::atspi {

inline constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct BusClose {
    void operator()(GDBusConnection* bus) const {
        (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
};
using Bus = std::unique_ptr<GDBusConnection, BusClose>;

// An object on the accessibility bus: the connection that serves it and its path.
struct Node {
    std::string name;
    std::string path;
};

// The registry's root: its children are the applications.
[[nodiscard]] Node registry_root();

// A connection to the message bus at `address`; none when it cannot be made, `why` (when
// given) saying why.
[[nodiscard]] Bus connect_bus(const std::string& address, std::string* why = nullptr);

// The address of the accessibility bus the launcher on the session bus `session` names; none
// when no launcher answers, `why` (when given) saying why.
[[nodiscard]] std::optional<std::string> accessibility_bus_address(GDBusConnection* session,
                                                                   std::string* why = nullptr);

// The reply of one call, of the type given; none when it failed, `why` (when given) saying why.
[[nodiscard]] Variant call(GDBusConnection* bus, const std::string& name, const std::string& path,
                           const char* interface, const char* method, GVariant* arguments, const char* reply_type,
                           std::string* why = nullptr);
[[nodiscard]] Variant call(GDBusConnection* bus, const Node& node, const char* interface, const char* method,
                           GVariant* arguments = nullptr, const char* reply_type = "()");

// The property's value; none when the object does not have it.
[[nodiscard]] Variant property(GDBusConnection* bus, const Node& node, const char* interface, const char* name);
[[nodiscard]] std::optional<std::string> text_property(GDBusConnection* bus, const Node& node, const char* interface,
                                                       const char* name);

[[nodiscard]] std::vector<Node> children_of(GDBusConnection* bus, const Node& node);

// The process of the bus's connection `name`.
[[nodiscard]] std::optional<std::uint32_t> process_of(GDBusConnection* bus, const std::string& name);

}  // namespace zelvo::platform::atspi
