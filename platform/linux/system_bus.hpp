#pragma once
// A connection of the caller's own to the system or the session bus. The shared one GLib keeps
// would end the whole process when the bus goes away, and would keep answering for a bus that
// has gone.
#include <gio/gio.h>

#include <string>

namespace zelvo::platform {

// The bus at `address`; null with `error` set when it cannot be reached. The caller closes
// and unrefs it.
[[nodiscard]] inline GDBusConnection* open_bus_at(const char* address, GError** error) {
    return g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
}

// The bus at `address` (a session's, which may have gone); null when it cannot be reached or
// none is named. The caller lets it go with close_bus.
[[nodiscard]] inline GDBusConnection* open_named_bus(const std::string& address) {
    if (address.empty()) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = open_bus_at(address.c_str(), &error);
    g_clear_error(&error);
    return bus;
}

inline void close_bus(GDBusConnection* bus) {
    (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// Null with `error` set when the bus cannot be reached; the caller closes and unrefs it.
[[nodiscard]] inline GDBusConnection* open_bus(GBusType type, GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, error);
    if (address == nullptr) return nullptr;
    GDBusConnection* bus = open_bus_at(address, error);
    g_free(address);
    return bus;
}

// The text of a failed call, freeing `error`.
[[nodiscard]] inline std::string take_bus_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Whether a program owns `name` on the bus; false also when the bus does not answer.
[[nodiscard]] inline bool name_has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

[[nodiscard]] inline GDBusConnection* open_system_bus(GError** error) { return open_bus(G_BUS_TYPE_SYSTEM, error); }

// The session's bus where the session names one (its address, or the user's bus socket),
// never one started for the call: GLib would otherwise launch a bus of its own for a hub
// without a session, at every call.
[[nodiscard]] inline GDBusConnection* open_session_bus(GError** error) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const std::string socket = runtime != nullptr ? std::string(runtime) + "/bus" : std::string();
    const bool named = address != nullptr && *address != '\0';
    if (!named && (socket.empty() || !g_file_test(socket.c_str(), G_FILE_TEST_EXISTS))) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the session has no bus");
        return nullptr;
    }
    return open_bus(G_BUS_TYPE_SESSION, error);
}

}  // namespace zelvo::platform
