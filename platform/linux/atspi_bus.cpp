#include "platform/linux/atspi_bus.hpp"

#include <atspi/atspi-constants.h>

#include <utility>

#include "platform/linux/system_bus.hpp"

namespace zelvo::platform::atspi {
namespace {

// No call waits longer than a whole reading may.
constexpr int call_limit_ms = 5000;

// Frees `error`, its text kept in `why` when asked for.
void keep_reason(GError* error, std::string* why) {
    if (error == nullptr) return;
    std::string text = take_bus_error(error);
    if (why != nullptr) *why = std::move(text);
}

}  // namespace

Node registry_root() { return {ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT}; }

Bus connect_bus(const std::string& address, std::string* why) {
    GError* error = nullptr;
    Bus bus(open_bus_at(address.c_str(), &error));
    keep_reason(error, why);
    return bus;
}

std::optional<std::string> accessibility_bus_address(GDBusConnection* session, std::string* why) {
    const Variant reply =
        call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)", why);
    if (!reply) return std::nullopt;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    return address;
}

Variant call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
             const char* method, GVariant* arguments, const char* reply_type, std::string* why) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, arguments,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  call_limit_ms, nullptr, &error);
    keep_reason(error, why);
    return Variant(reply);
}

Variant call(GDBusConnection* bus, const Node& node, const char* interface, const char* method, GVariant* arguments,
             const char* reply_type) {
    return call(bus, node.name, node.path, interface, method, arguments, reply_type);
}

Variant property(GDBusConnection* bus, const Node& node, const char* interface, const char* name) {
    const Variant reply =
        call(bus, node, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
}

std::optional<std::string> text_property(GDBusConnection* bus, const Node& node, const char* interface,
                                         const char* name) {
    const Variant value = property(bus, node, interface, name);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::vector<Node> children_of(GDBusConnection* bus, const Node& node) {
    const Variant reply = call(bus, node, accessible_interface, "GetChildren", nullptr, "(a(so))");
    std::vector<Node> children;
    if (!reply) return children;
    GVariantIter* items = nullptr;
    g_variant_get(reply.get(), "(a(so))", &items);
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(items, "(&s&o)", &name, &path)) children.push_back({name, path});
    g_variant_iter_free(items);
    return children;
}

std::optional<std::uint32_t> process_of(GDBusConnection* bus, const std::string& name) {
    const Variant reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
    if (!reply) return std::nullopt;
    std::uint32_t process = 0;
    g_variant_get(reply.get(), "(u)", &process);
    return process;
}

}  // namespace zelvo::platform::atspi
