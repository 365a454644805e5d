#pragma once
// Global hotkeys on a Wayland session through the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts on org.freedesktop.portal.Desktop). The hub's
// shortcuts live in one portal session, made at the first registration and closed when the
// last goes. Each registration binds the whole set again with the combination as its
// preferred trigger; the portal's binding dialog is where the person confirms it, and what
// the portal bound (its trigger description, again when ShortcutsChanged says the person bound
// it anew) is kept for the shortcuts page. The portal's
// Activated signal becomes the owning thread's hotkey message. A thread of this object's own
// runs the connection's signals; every call waits for its Request object's Response.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/thread_message_queues.hpp"

// GLib's types, named as GLib declares them, so that its headers stay out of this one.
struct _GDBusConnection;
struct _GMainContext;
struct _GMainLoop;
struct _GVariant;

namespace zelvo::platform {

class PortalHotkeys final : public QueuedHotkeys {
public:
    // The portal on the session bus at `address` when it offers global shortcuts; none otherwise.
    [[nodiscard]] static std::shared_ptr<PortalHotkeys> connect(const std::string& address);
    ~PortalHotkeys() override;
    PortalHotkeys(const PortalHotkeys&) = delete;
    PortalHotkeys& operator=(const PortalHotkeys&) = delete;

    // hotkey_declined when the person (or the portal) refuses the binding, hotkey_invalid_key
    // for a key the portal has no name for.
    [[nodiscard]] std::uint32_t register_hotkey(std::uint32_t thread, std::int32_t number, std::uint32_t modifier_flags,
                                                std::uint32_t virtual_key) override;
    [[nodiscard]] std::uint32_t unregister_hotkey(std::uint32_t thread, std::int32_t number) override;
    [[nodiscard]] std::optional<std::string> bound_trigger(std::uint32_t thread, std::int32_t number) const override;

private:
    struct Binding {
        std::uint32_t thread = 0;
        std::int32_t number = 0;
        std::string preferred_trigger;
        std::string trigger_description;
    };
    struct Answer {
        std::uint32_t response = 0;
        _GVariant* results = nullptr;  // owned
    };
    friend struct PortalSignals;

    explicit PortalHotkeys(_GDBusConnection* bus);
    // Calls the portal's method and waits for its request's Response; none when the call
    // fails or no answer comes in time.
    [[nodiscard]] std::optional<Answer> call_and_wait(const char* method, _GVariant* parameters);
    [[nodiscard]] std::string next_token();
    [[nodiscard]] bool ensure_session();
    void close_session();
    // Binds `bindings` as the session's set; the portal's answer of what it bound.
    [[nodiscard]] std::optional<Answer> bind(const std::map<std::string, Binding>& bindings);

    _GDBusConnection* bus_;
    _GMainContext* context_;
    _GMainLoop* loop_;
    unsigned response_subscription_ = 0;
    unsigned activated_subscription_ = 0;
    unsigned changed_subscription_ = 0;
    std::thread loop_thread_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::map<std::string, Answer> answers_;  // by request path
    std::mutex calls_;                       // one registration at a time
    std::string session_;
    std::map<std::string, Binding> bindings_;  // by shortcut id
    unsigned tokens_ = 0;
};

}  // namespace zelvo::platform
