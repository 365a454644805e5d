#include "platform/linux/portal_hotkeys.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int portal_call_limit_ms = 5000;
// The binding dialog waits for the person.
constexpr std::chrono::minutes binding_answer_limit{2};

struct ModifierName {
    std::uint32_t flag;
    const char* name;
};
// In the order the portal's shortcut triggers write them.
constexpr std::array<ModifierName, 4> modifier_names{{{2, "CTRL"}, {1, "ALT"}, {4, "SHIFT"}, {8, "LOGO"}}};

// The key's name in a portal shortcut trigger (its XKB keysym name); none for a key without one here.
std::optional<std::string> key_name(std::uint32_t virtual_key) {
    if (virtual_key >= 0x30 && virtual_key <= 0x39) return std::string(1, static_cast<char>(virtual_key));
    if (virtual_key >= 0x41 && virtual_key <= 0x5A) return std::string(1, static_cast<char>(virtual_key - 0x41 + 'a'));
    if (virtual_key >= 0x70 && virtual_key <= 0x87) return fmt::format("F{}", virtual_key - 0x6F);
    switch (virtual_key) {
        case 0x25: return "Left";
        case 0x26: return "Up";
        case 0x27: return "Right";
        case 0x28: return "Down";
        case 0x24: return "Home";
        case 0x23: return "End";
        default: return std::nullopt;
    }
}

std::optional<std::string> preferred_trigger(std::uint32_t modifier_flags, std::uint32_t virtual_key) {
    auto key = key_name(virtual_key);
    if (!key) return std::nullopt;
    std::string trigger;
    for (const ModifierName& modifier : modifier_names)
        if ((modifier_flags & modifier.flag) != 0) trigger += std::string(modifier.name) + "+";
    return trigger + *key;
}

// The portal's version of the global shortcuts interface; 0 when it has none.
std::uint32_t shortcuts_version(GDBusConnection* bus) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, portal_call_limit_ms, nullptr, nullptr);
    if (reply == nullptr) return 0;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const std::uint32_t version = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return version;
}

GVariant* options_with_token(const std::string& token, const char* session_token = nullptr) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (session_token != nullptr)
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token));
    return g_variant_builder_end(&options);
}

// The text (or object path: portals differ on the session handle) at `key`; empty when absent.
std::string text_in(GVariant* dictionary, const char* key) {
    const gchar* text = nullptr;
    if (g_variant_lookup(dictionary, key, "&s", &text) || g_variant_lookup(dictionary, key, "&o", &text)) return text;
    return {};
}

}  // namespace

// The connection's signals, on the object's own thread.
struct PortalSignals {
    static void response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
        auto* hotkeys = static_cast<PortalHotkeys*>(self);
        PortalHotkeys::Answer answer;
        g_variant_get(parameters, "(u@a{sv})", &answer.response, &answer.results);
        const std::scoped_lock lock(hotkeys->mutex_);
        if (auto [known, added] = hotkeys->answers_.try_emplace(path, answer); !added) g_variant_unref(answer.results);
        hotkeys->answered_.notify_all();
    }

    static void activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
        auto* hotkeys = static_cast<PortalHotkeys*>(self);
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        const std::scoped_lock lock(hotkeys->mutex_);
        if (hotkeys->session_ != session) return;
        if (const auto bound = hotkeys->bindings_.find(id); bound != hotkeys->bindings_.end())
            (void)hotkeys->queues_.post(bound->second.thread, {ThreadMessage::Kind::Hotkey, bound->second.number});
    }

    static void changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer self) {
        auto* hotkeys = static_cast<PortalHotkeys*>(self);
        const gchar* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        const std::scoped_lock lock(hotkeys->mutex_);
        if (hotkeys->session_ == session) describe_triggers(shortcuts, hotkeys->bindings_);
        g_variant_unref(shortcuts);
    }

    // Each bound shortcut's trigger description, from the portal's list of them.
    static void describe_triggers(GVariant* shortcuts, std::map<std::string, PortalHotkeys::Binding>& bindings) {
        GVariantIter each;
        g_variant_iter_init(&each, shortcuts);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&each, "(&s@a{sv})", &id, &properties)) {
            if (const auto known = bindings.find(id); known != bindings.end())
                known->second.trigger_description = text_in(properties, "trigger_description");
            g_variant_unref(properties);
        }
    }
};

std::shared_ptr<PortalHotkeys> PortalHotkeys::connect(const std::string& address) {
    GDBusConnection* bus = open_named_bus(address);
    if (bus == nullptr) return nullptr;
    if (!name_has_owner(bus, portal_name) || shortcuts_version(bus) == 0) {
        close_bus(bus);
        return nullptr;
    }
    return std::shared_ptr<PortalHotkeys>(new PortalHotkeys(bus));
}

PortalHotkeys::PortalHotkeys(GDBusConnection* bus)
    : bus_(bus), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    // Signals go to the context that is the thread's default when they are subscribed.
    g_main_context_push_thread_default(context_);
    response_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, portal_name, "org.freedesktop.portal.Request", "Response", nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, PortalSignals::response, this, nullptr);
    activated_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, portal_name, shortcuts_interface, "Activated", portal_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, PortalSignals::activated, this, nullptr);
    changed_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, portal_name, shortcuts_interface, "ShortcutsChanged", portal_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, PortalSignals::changed, this, nullptr);
    g_main_context_pop_thread_default(context_);
    loop_thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

PortalHotkeys::~PortalHotkeys() {
    close_session();
    g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    g_dbus_connection_signal_unsubscribe(bus_, activated_subscription_);
    g_dbus_connection_signal_unsubscribe(bus_, changed_subscription_);
    // Asked of the loop itself: a quit before the loop runs would be lost, and the object may
    // go as soon as it is made.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    (void)g_source_attach(quit, context_);
    g_source_unref(quit);
    loop_thread_.join();
    for (auto& [path, answer] : answers_)
        if (answer.results != nullptr) g_variant_unref(answer.results);
    (void)g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::string PortalHotkeys::next_token() { return fmt::format("zelvo_shortcuts_{}", ++tokens_); }

std::optional<PortalHotkeys::Answer> PortalHotkeys::call_and_wait(const char* method, GVariant* parameters) {
    GVariant* reply = g_dbus_connection_call_sync(bus_, portal_name, portal_path, shortcuts_interface, method,
                                                  parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                  portal_call_limit_ms, nullptr, nullptr);
    if (reply == nullptr) return std::nullopt;
    const gchar* request = nullptr;
    g_variant_get(reply, "(&o)", &request);
    const std::string path = request;
    g_variant_unref(reply);
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, binding_answer_limit, [&] { return answers_.contains(path); })) return std::nullopt;
    auto answer = answers_.extract(path);
    return answer.mapped();
}

bool PortalHotkeys::ensure_session() {
    {
        const std::scoped_lock lock(mutex_);
        if (!session_.empty()) return true;
    }
    const std::string token = next_token();
    auto answer = call_and_wait("CreateSession", g_variant_new("(@a{sv})", options_with_token(token, token.c_str())));
    if (!answer) return false;
    const std::string session = answer->response == 0 ? text_in(answer->results, "session_handle") : std::string();
    g_variant_unref(answer->results);
    const std::scoped_lock lock(mutex_);
    session_ = session;
    return !session_.empty();
}

void PortalHotkeys::close_session() {
    std::string session;
    {
        const std::scoped_lock lock(mutex_);
        session = std::exchange(session_, {});
    }
    if (session.empty()) return;
    if (GVariant* reply = g_dbus_connection_call_sync(bus_, portal_name, session.c_str(),
                                                      "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, portal_call_limit_ms, nullptr, nullptr))
        g_variant_unref(reply);
}

std::optional<PortalHotkeys::Answer> PortalHotkeys::bind(const std::map<std::string, Binding>& bindings) {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, binding] : bindings) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description",
                              g_variant_new_string(fmt::format("Zelvo: {}", binding.preferred_trigger).c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                              g_variant_new_string(binding.preferred_trigger.c_str()));
        g_variant_builder_add(&shortcuts, "(s@a{sv})", id.c_str(), g_variant_builder_end(&properties));
    }
    std::string session;
    {
        const std::scoped_lock lock(mutex_);
        session = session_;
    }
    return call_and_wait("BindShortcuts",
                         g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), g_variant_builder_end(&shortcuts), "",
                                       options_with_token(next_token())));
}

std::uint32_t PortalHotkeys::register_hotkey(std::uint32_t thread, std::int32_t number, std::uint32_t modifier_flags,
                                             std::uint32_t virtual_key) {
    const auto trigger = preferred_trigger(modifier_flags, virtual_key);
    if (!trigger) return hotkey_invalid_key;
    const std::scoped_lock one_at_a_time(calls_);
    const std::string id = fmt::format("zelvo-{}-{}", thread, number);
    std::map<std::string, Binding> next;
    {
        const std::scoped_lock lock(mutex_);
        const bool taken = std::ranges::any_of(bindings_, [&](const auto& entry) {
            return entry.second.preferred_trigger == *trigger || entry.first == id;
        });
        if (taken) return hotkey_already_registered;
        next = bindings_;
    }
    if (!ensure_session()) return hotkey_declined;
    next.insert_or_assign(id, Binding{thread, number, *trigger, {}});
    auto answer = bind(next);
    if (!answer) return hotkey_declined;
    GVariant* bound = nullptr;
    const bool accepted = answer->response == 0 && g_variant_lookup(answer->results, "shortcuts", "@a(sa{sv})", &bound);
    g_variant_unref(answer->results);
    if (!accepted) return hotkey_declined;
    PortalSignals::describe_triggers(bound, next);
    g_variant_unref(bound);
    const std::scoped_lock lock(mutex_);
    bindings_ = std::move(next);
    return 0;
}

std::uint32_t PortalHotkeys::unregister_hotkey(std::uint32_t thread, std::int32_t number) {
    const std::scoped_lock one_at_a_time(calls_);
    bool last = false;
    {
        const std::scoped_lock lock(mutex_);
        if (bindings_.erase(fmt::format("zelvo-{}-{}", thread, number)) == 0) return hotkey_not_registered;
        last = bindings_.empty();
    }
    // The portal binds a session's set as a whole: a shortcut that goes is only forgotten here
    // (its activations are passed over), and the session ends with the last.
    if (last) close_session();
    return 0;
}

std::optional<std::string> PortalHotkeys::bound_trigger(std::uint32_t thread, std::int32_t number) const {
    const std::scoped_lock lock(mutex_);
    const auto bound = bindings_.find(fmt::format("zelvo-{}-{}", thread, number));
    if (bound == bindings_.end() || bound->second.trigger_description.empty()) return std::nullopt;
    return bound->second.trigger_description;
}

}  // namespace zelvo::platform
