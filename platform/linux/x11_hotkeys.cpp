#include "platform/linux/x11_hotkeys.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11_connection.hpp"

namespace zelvo::platform {
namespace {

// Caps Lock, and Num Lock on the second modifier as every common keymap has it.
constexpr std::array<std::uint16_t, 4> lock_states{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t hotkey_modifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct KeyRange {
    std::uint32_t first_virtual_key;
    std::uint32_t last_virtual_key;
    std::uint32_t first_keysym;
};
// Virtual-key codes to keysyms: letters to their lower-case keysyms, digits, function keys,
// the arrows (left, up, right, down in both), Home and End.
constexpr std::array<KeyRange, 6> key_ranges{{
    {0x30, 0x39, 0x0030},  // 0-9
    {0x41, 0x5A, 0x0061},  // A-Z: a-z
    {0x70, 0x87, 0xFFBE},  // F1-F24
    {0x25, 0x28, 0xFF51},  // Left, Up, Right, Down
    {0x24, 0x24, 0xFF50},  // Home
    {0x23, 0x23, 0xFF57},  // End
}};

struct ModifierFlag {
    std::uint32_t flag;
    std::uint16_t mask;
};
constexpr std::array<ModifierFlag, 4> modifier_flags{{
    {1, XCB_MOD_MASK_1},        // Alt
    {2, XCB_MOD_MASK_CONTROL},  // Control
    {4, XCB_MOD_MASK_SHIFT},    // Shift
    {8, XCB_MOD_MASK_4},        // Windows (Super)
}};

}  // namespace

std::optional<std::uint32_t> keysym_of_virtual_key(std::uint32_t virtual_key) {
    for (const KeyRange& range : key_ranges)
        if (virtual_key >= range.first_virtual_key && virtual_key <= range.last_virtual_key)
            return range.first_keysym + (virtual_key - range.first_virtual_key);
    return std::nullopt;
}

std::uint16_t x_modifiers_of(std::uint32_t flags) {
    std::uint16_t mask = 0;
    for (const ModifierFlag& modifier : modifier_flags)
        if ((flags & modifier.flag) != 0) mask |= modifier.mask;
    return mask;
}

X11Hotkeys::X11Hotkeys(std::shared_ptr<X11Connection> connection)
    : x_(std::move(connection)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    reader_ = std::thread([this] { read_events(); });
}

X11Hotkeys::~X11Hotkeys() {
    ending_ = true;
    wake_reader();
    reader_.join();
    ::close(wake_);
}

void X11Hotkeys::wake_reader() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

std::optional<xcb_keycode_t> keycode_of_keysym(X11Connection& x, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(x.get(), xcb_get_keyboard_mapping(x.get(), setup->min_keycode, count), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) return std::nullopt;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int at = 0; at < total; ++at)
        if (keysyms[at] == keysym)
            return static_cast<xcb_keycode_t>(setup->min_keycode + at / mapping->keysyms_per_keycode);
    return std::nullopt;
}

std::uint32_t X11Hotkeys::register_hotkey(std::uint32_t thread, std::int32_t number, std::uint32_t modifier_flags,
                                          std::uint32_t virtual_key) {
    const auto keysym = keysym_of_virtual_key(virtual_key);
    const auto keycode = keysym ? keycode_of_keysym(*x_, *keysym) : std::nullopt;
    if (!keycode) return hotkey_invalid_key;
    const Grab grab{*keycode, x_modifiers_of(modifier_flags)};
    const std::scoped_lock lock(mutex_);
    const bool number_taken = std::ranges::any_of(
        owners_, [&](const auto& entry) { return entry.second.thread == thread && entry.second.number == number; });
    // The server refuses only other clients' grabs: this connection's own are checked here.
    if (number_taken || owners_.contains(grab)) return hotkey_already_registered;
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t locks : lock_states)
        cookies.push_back(xcb_grab_key_checked(x_->get(), 1, x_->root(), grab.modifiers | locks, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::uint32_t refusal = 0;
    for (const xcb_void_cookie_t cookie : cookies) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(x_->get(), cookie));
        if (error && refusal == 0)
            refusal = error->error_code == XCB_ACCESS ? hotkey_already_registered : error->error_code;
    }
    // Waiting for the answers may have read the reader's events off the connection.
    wake_reader();
    if (refusal != 0) {
        // The grabs that were taken go: a release of a grab another client holds changes nothing.
        release(grab);
        return refusal;
    }
    owners_.emplace(grab, Owner{thread, number});
    return 0;
}

std::uint32_t X11Hotkeys::unregister_hotkey(std::uint32_t thread, std::int32_t number) {
    const std::scoped_lock lock(mutex_);
    const auto owned = std::ranges::find_if(
        owners_, [&](const auto& entry) { return entry.second.thread == thread && entry.second.number == number; });
    if (owned == owners_.end()) return hotkey_not_registered;
    release(owned->first);
    owners_.erase(owned);
    return 0;
}

void X11Hotkeys::release(const Grab& grab) {
    for (const std::uint16_t locks : lock_states)
        (void)xcb_ungrab_key(x_->get(), grab.keycode, x_->root(), grab.modifiers | locks);
    // The server serves each client's requests in order, so once it answers the ungrabs are
    // done. A flush alone only sends them: another client's grab could still come first.
    const XcbReply<xcb_get_input_focus_reply_t> answered(
        xcb_get_input_focus_reply(x_->get(), xcb_get_input_focus(x_->get()), nullptr));
    // Waiting for the answer may have read the reader's events off the connection.
    wake_reader();
}

void X11Hotkeys::deliver(const xcb_key_press_event_t& press) {
    const Grab grab{press.detail, static_cast<std::uint16_t>(press.state & hotkey_modifiers)};
    const std::scoped_lock lock(mutex_);
    if (const auto owner = owners_.find(grab); owner != owners_.end())
        (void)queues_.post(owner->second.thread, {ThreadMessage::Kind::Hotkey, owner->second.number});
}

void X11Hotkeys::read_events() {
    std::array<pollfd, 2> watched{{{xcb_get_file_descriptor(x_->get()), POLLIN, 0}, {wake_, POLLIN, 0}}};
    while (!ending_) {
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(x_->get())}) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                deliver(*reinterpret_cast<const xcb_key_press_event_t*>(event.get()));
        }
        if (xcb_connection_has_error(x_->get()) != 0) return;
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        std::uint64_t count = 0;
        if ((watched[1].revents & POLLIN) != 0) (void)!::read(wake_, &count, sizeof count);
    }
}

}  // namespace zelvo::platform
