#pragma once
// Global hotkeys on an X11 session: each hotkey is a key grab on the root window, taken for
// the combination with and without Caps Lock and Num Lock so that their states do not matter.
// The grabs live on a connection of this object's own, whose events a reader thread turns
// into the owning thread's hotkey messages.
#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <xcb/xproto.h>

#include "platform/global_hotkeys.hpp"
#include "platform/thread_message_queues.hpp"

namespace zelvo::platform {

class X11Connection;

class X11Hotkeys final : public QueuedHotkeys {
public:
    // `connection` is this object's alone: its events are read here.
    explicit X11Hotkeys(std::shared_ptr<X11Connection> connection);
    ~X11Hotkeys() override;
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

    // hotkey_already_registered when another client (or thread) holds the combination.
    [[nodiscard]] std::uint32_t register_hotkey(std::uint32_t thread, std::int32_t number, std::uint32_t modifier_flags,
                                                std::uint32_t virtual_key) override;
    [[nodiscard]] std::uint32_t unregister_hotkey(std::uint32_t thread, std::int32_t number) override;

private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
        friend auto operator<=>(const Grab&, const Grab&) = default;
    };
    struct Owner {
        std::uint32_t thread = 0;
        std::int32_t number = 0;
    };

    void read_events();
    void deliver(const xcb_key_press_event_t& press);
    // Lets go of the combination in every lock state, and returns once the server has: another
    // client may take it as soon as this returns.
    void release(const Grab& grab);
    // Wakes the reader: to look at events another call read off the connection, or to end.
    void wake_reader();

    std::shared_ptr<X11Connection> x_;
    std::mutex mutex_;
    std::map<Grab, Owner> owners_;
    int wake_ = -1;  // an eventfd
    std::atomic<bool> ending_ = false;
    std::thread reader_;
};

// The keysym of a virtual-key code; none for a key without one here.
[[nodiscard]] std::optional<std::uint32_t> keysym_of_virtual_key(std::uint32_t virtual_key);
// The keyboard's first keycode that types the keysym; none when no key does.
[[nodiscard]] std::optional<xcb_keycode_t> keycode_of_keysym(X11Connection& x, std::uint32_t keysym);
// The X modifier mask of the hotkey modifier flags (Alt, Control, Shift, Windows).
[[nodiscard]] std::uint16_t x_modifiers_of(std::uint32_t modifier_flags);

}  // namespace zelvo::platform
