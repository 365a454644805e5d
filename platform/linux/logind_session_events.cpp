#include "platform/linux/logind_session_events.hpp"

#include <atomic>
#include <cstring>

#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

constexpr const char* login_service = "org.freedesktop.login1";
constexpr const char* manager_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* session_interface = "org.freedesktop.login1.Session";
constexpr int call_limit_ms = 5000;

class LogindLoop final : public SessionEventLoop {
public:
    LogindLoop(GMainContext* context, GDBusConnection* bus) : context_(context), bus_(bus) {}
    ~LogindLoop() override {
        for (const guint id : subscriptions_)
            if (id != 0) g_dbus_connection_signal_unsubscribe(bus_, id);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_main_context_unref(context_);
    }
    LogindLoop(const LogindLoop&) = delete;
    LogindLoop& operator=(const LogindLoop&) = delete;

    // Subscribes in the loop's context, so the signals come to run().
    void subscribe(const std::string& session_path) {
        g_main_context_push_thread_default(context_);
        subscriptions_[0] =
            g_dbus_connection_signal_subscribe(bus_, nullptr, manager_interface, "PrepareForSleep", manager_path,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
        subscriptions_[1] =
            g_dbus_connection_signal_subscribe(bus_, nullptr, session_interface, nullptr, session_path.c_str(), nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
        g_main_context_pop_thread_default(context_);
    }

    void run(const std::function<void(SessionEvent)>& deliver) override {
        deliver_ = &deliver;
        while (!stopped_.load()) g_main_context_iteration(context_, TRUE);
        deliver_ = nullptr;
    }

    void stop() override {
        stopped_.store(true);
        g_main_context_wakeup(context_);
    }

private:
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* parameters, gpointer self) {
        auto& loop = *static_cast<LogindLoop*>(self);
        if (loop.deliver_ == nullptr) return;
        if (std::strcmp(member, "Lock") == 0) (*loop.deliver_)(SessionEvent::Locked);
        else if (std::strcmp(member, "Unlock") == 0) (*loop.deliver_)(SessionEvent::Unlocked);
        else if (std::strcmp(member, "PrepareForSleep") == 0 &&
                 g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            gboolean sleeping = FALSE;
            g_variant_get(parameters, "(b)", &sleeping);
            (*loop.deliver_)(sleeping != FALSE ? SessionEvent::Suspending : SessionEvent::Resumed);
        }
    }

    GMainContext* context_;
    GDBusConnection* bus_;
    guint subscriptions_[2] = {0, 0};
    std::atomic<bool> stopped_{false};
    const std::function<void(SessionEvent)>* deliver_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<SessionEventLoop>, std::string> LogindSessionEvents::open() {
    GError* error = nullptr;
    GDBusConnection* bus = open_system_bus(&error);
    if (bus == nullptr) return std::unexpected(take_bus_error(error));
    auto loop = std::make_unique<LogindLoop>(g_main_context_new(), bus);
    GVariant* reply = g_dbus_connection_call_sync(bus, login_service, manager_path, manager_interface, "GetSession",
                                                  g_variant_new("(s)", session_.c_str()), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, call_limit_ms, nullptr, &error);
    if (reply == nullptr) return std::unexpected(take_bus_error(error));
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const std::string session_path = path;
    g_variant_unref(reply);
    loop->subscribe(session_path);
    // The bus takes a subscription in its own time; a call's answer comes after it, so no
    // signal sent once open() has returned can pass the watch by.
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, call_limit_ms,
                                        nullptr, &error);
    if (reply == nullptr) return std::unexpected(take_bus_error(error));
    g_variant_unref(reply);
    return loop;
}

}  // namespace zelvo::platform
