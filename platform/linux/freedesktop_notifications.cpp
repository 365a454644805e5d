#include "platform/linux/freedesktop_notifications.hpp"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr const char* application_name = "Zelvo";
constexpr int notify_call_limit_ms = 2000;

// One connection to the session bus and the thread that runs its signals.
class NotificationsBus {
public:
    using Answers = std::map<std::uint32_t, std::function<void(std::string_view)>>;

    static std::expected<std::unique_ptr<NotificationsBus>, std::string> open(std::mutex& mutex, Answers& answers) {
        GError* error = nullptr;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = open_session_bus(&error);
        std::unique_ptr<NotificationsBus> opened;
        if (bus != nullptr) opened.reset(new NotificationsBus(context, bus, mutex, answers));
        g_main_context_pop_thread_default(context);
        if (bus == nullptr) {
            g_main_context_unref(context);
            return std::unexpected(take_bus_error(error));
        }
        opened->thread_ = std::jthread([bus = opened.get()] { bus->run(); });
        return opened;
    }

    ~NotificationsBus() {
        stopped_.store(true);
        g_main_context_wakeup(context_);
        if (thread_.joinable()) thread_.join();
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_main_context_unref(context_);
    }
    NotificationsBus(const NotificationsBus&) = delete;
    NotificationsBus& operator=(const NotificationsBus&) = delete;

    [[nodiscard]] bool closed() const { return g_dbus_connection_is_closed(bus_) != FALSE; }

    [[nodiscard]] GVariant* call(const char* method, GVariant* parameters, const GVariantType* reply_type,
                                 GError** error) const {
        return g_dbus_connection_call_sync(bus_, service_name, service_path, service_interface, method, parameters,
                                           reply_type, G_DBUS_CALL_FLAGS_NONE, notify_call_limit_ms, nullptr, error);
    }

private:
    NotificationsBus(GMainContext* context, GDBusConnection* bus, std::mutex& mutex, Answers& answers)
        : context_(context), bus_(bus), mutex_(mutex), answers_(answers) {
        subscription_ = g_dbus_connection_signal_subscribe(bus_, service_name, service_interface, nullptr, service_path,
                                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    }

    void run() {
        while (!stopped_.load()) g_main_context_iteration(context_, TRUE);
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* parameters, gpointer self) {
        static_cast<NotificationsBus*>(self)->take_signal(member, parameters);
    }

    void take_signal(const gchar* member, GVariant* parameters) {
        guint32 id = 0;
        const gchar* key = nullptr;
        const bool answered =
            std::strcmp(member, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
        const bool closed =
            std::strcmp(member, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"));
        if (answered) g_variant_get(parameters, "(u&s)", &id, &key);
        else if (closed) g_variant_get(parameters, "(uu)", &id, nullptr);
        else return;
        std::function<void(std::string_view)> answer;
        {
            std::lock_guard lock(mutex_);
            const auto found = answers_.find(id);
            if (found == answers_.end()) return;
            answer = std::move(found->second);
            answers_.erase(found);
        }
        if (answered && answer) answer(key);
    }

    GMainContext* context_;
    GDBusConnection* bus_;
    std::mutex& mutex_;
    Answers& answers_;
    guint subscription_ = 0;
    std::atomic<bool> stopped_{false};
    std::jthread thread_;
};

class FreedesktopNotifications final : public DesktopNotifications {
public:
    std::optional<NotificationService> service() override {
        std::unique_lock lock(mutex_);
        auto offered = capabilities(lock);
        if (!offered) return std::nullopt;
        return *offered;
    }

    std::expected<void, std::string> show(const DesktopNotification& notice,
                                          std::function<void(std::string_view)> on_action) override {
        // Held through the call, so an answer the signal thread takes finds the notice's callback.
        std::unique_lock lock(mutex_);
        auto offered = capabilities(lock);
        if (!offered) return std::unexpected(std::move(offered.error()));
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        if (offered->actions)
            for (const NotificationAction& action : notice.actions) {
                g_variant_builder_add(&actions, "s", action.key.c_str());
                g_variant_builder_add(&actions, "s", action.label.c_str());
            }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (offered->sound && !notice.sound_name.empty())
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notice.sound_name.c_str()));
        // A notice that asks for an answer stays until it is answered; others go when the service
        // decides.
        const gint32 expire_timeout = offered->actions && !notice.actions.empty() ? 0 : -1;
        GError* error = nullptr;
        GVariant* reply = bus_->call("Notify",
                                     g_variant_new("(susssasa{sv}i)", application_name, 0U, "", notice.title.c_str(),
                                                   notice.body.c_str(), &actions, &hints, expire_timeout),
                                     G_VARIANT_TYPE("(u)"), &error);
        if (reply == nullptr) return std::unexpected(take_bus_error(error));
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        if (offered->actions && !notice.actions.empty()) answers_[id] = std::move(on_action);
        return {};
    }

private:
    // With `lock` held: connects when there is no live connection, then asks the service. A
    // connection the bus closed is let go without the lock: its thread may be waiting for it.
    std::expected<NotificationService, std::string> capabilities(std::unique_lock<std::mutex>& lock) {
        if (bus_ && bus_->closed()) {
            std::unique_ptr<NotificationsBus> gone = std::move(bus_);
            lock.unlock();
            gone.reset();
            lock.lock();
        }
        if (!bus_) {
            answers_.clear();
            auto opened = NotificationsBus::open(mutex_, answers_);
            if (!opened) return std::unexpected(std::move(opened.error()));
            bus_ = std::move(*opened);
        }
        GError* error = nullptr;
        GVariant* reply = bus_->call("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), &error);
        if (reply == nullptr) return std::unexpected(take_bus_error(error));
        NotificationService offered;
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        while (g_variant_iter_next(names, "&s", &name)) {
            if (std::strcmp(name, "actions") == 0) offered.actions = true;
            if (std::strcmp(name, "sound") == 0) offered.sound = true;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return offered;
    }

    std::mutex mutex_;
    NotificationsBus::Answers answers_;
    std::unique_ptr<NotificationsBus> bus_;
};

}  // namespace

std::shared_ptr<DesktopNotifications> make_freedesktop_notifications() {
    return std::make_shared<FreedesktopNotifications>();
}

}  // namespace zelvo::platform
