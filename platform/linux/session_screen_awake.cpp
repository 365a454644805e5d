#include "platform/linux/session_screen_awake.hpp"

#include <atomic>

#include <fmt/format.h>

#include "core/result.hpp"
#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

constexpr int awake_call_limit_ms = 5000;
constexpr const char* awake_application = "Zelvo";

constexpr const char* screen_saver_name = "org.freedesktop.ScreenSaver";
constexpr const char* screen_saver_path = "/org/freedesktop/ScreenSaver";
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
// The portal's Inhibit flag for the session going idle (blanking, locking).
constexpr std::uint32_t portal_inhibit_idle = 8;

// The bus connection of a hold, closed with it.
struct HoldBus {
    explicit HoldBus(GDBusConnection* opened) : connection(opened) {}
    ~HoldBus() {
        (void)g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    HoldBus(const HoldBus&) = delete;
    HoldBus& operator=(const HoldBus&) = delete;

    // The method's reply, or the bus's error text.
    std::expected<GVariant*, std::string> call(const char* name, const char* path, const char* interface,
                                               const char* method, GVariant* parameters,
                                               const GVariantType* reply_type) const {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, reply_type,
                                                      G_DBUS_CALL_FLAGS_NONE, awake_call_limit_ms, nullptr, &error);
        if (reply == nullptr) return std::unexpected(take_bus_error(error));
        return reply;
    }

    GDBusConnection* connection;
};

class ScreenSaverHold final : public ScreenAwakeHold {
public:
    ScreenSaverHold(std::unique_ptr<HoldBus> bus, std::uint32_t cookie) : bus_(std::move(bus)), cookie_(cookie) {}
    ~ScreenSaverHold() override {
        if (auto reply = bus_->call(screen_saver_name, screen_saver_path, screen_saver_name, "UnInhibit",
                                    g_variant_new("(u)", cookie_), nullptr))
            g_variant_unref(*reply);
    }

private:
    std::unique_ptr<HoldBus> bus_;
    std::uint32_t cookie_;
};

class PortalHold final : public ScreenAwakeHold {
public:
    PortalHold(std::unique_ptr<HoldBus> bus, std::string request)
        : bus_(std::move(bus)), request_(std::move(request)) {}
    ~PortalHold() override {
        if (auto reply =
                bus_->call(portal_name, request_.c_str(), "org.freedesktop.portal.Request", "Close", nullptr, nullptr))
            g_variant_unref(*reply);
    }

private:
    std::unique_ptr<HoldBus> bus_;
    std::string request_;
};

std::expected<std::unique_ptr<ScreenAwakeHold>, std::string> screen_saver_hold(std::unique_ptr<HoldBus> bus,
                                                                               std::string_view reason) {
    GVariant* reply =
        TRY(bus->call(screen_saver_name, screen_saver_path, screen_saver_name, "Inhibit",
                      g_variant_new("(ss)", awake_application, std::string(reason).c_str()), G_VARIANT_TYPE("(u)")));
    std::uint32_t cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return std::make_unique<ScreenSaverHold>(std::move(bus), cookie);
}

std::expected<std::unique_ptr<ScreenAwakeHold>, std::string> portal_hold(std::unique_ptr<HoldBus> bus,
                                                                         std::string_view reason) {
    static std::atomic<unsigned> next_token = 0;
    const std::string token = fmt::format("zelvo_awake_{}", ++next_token);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(std::string(reason).c_str()));
    GVariant* reply =
        TRY(bus->call(portal_name, portal_path, "org.freedesktop.portal.Inhibit", "Inhibit",
                      g_variant_new("(sua{sv})", "", portal_inhibit_idle, &options), G_VARIANT_TYPE("(o)")));
    const gchar* request = nullptr;
    g_variant_get(reply, "(&o)", &request);
    std::string path = request;
    g_variant_unref(reply);
    return std::make_unique<PortalHold>(std::move(bus), std::move(path));
}

class SessionScreenAwake final : public ScreenAwake {
public:
    [[nodiscard]] std::string describe() const override { return "SessionScreenAwake"; }

    [[nodiscard]] std::expected<std::unique_ptr<ScreenAwakeHold>, std::string> hold(std::string_view reason) override {
        GError* error = nullptr;
        GDBusConnection* connection = open_session_bus(&error);
        if (connection == nullptr) return std::unexpected(take_bus_error(error));
        auto bus = std::make_unique<HoldBus>(connection);
        if (name_has_owner(bus->connection, screen_saver_name)) return screen_saver_hold(std::move(bus), reason);
        if (name_has_owner(bus->connection, portal_name)) return portal_hold(std::move(bus), reason);
        return std::unexpected(std::string("the session bus has no screen saver service and no desktop portal"));
    }
};

}  // namespace

std::shared_ptr<ScreenAwake> make_session_screen_awake() { return std::make_shared<SessionScreenAwake>(); }

}  // namespace zelvo::platform
