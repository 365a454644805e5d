#pragma once
// One connection to an X server, with the window manager's EWMH atoms interned, shared by the
// X11 back-ends of the desktop. XCB connections may be used from several threads at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace zelvo::platform {

class X11Connection {
public:
    // The connection to the display named `display` (as DISPLAY names one); none when no X
    // server answers there.
    [[nodiscard]] static std::shared_ptr<X11Connection> open(const std::string& display);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    [[nodiscard]] xcb_connection_t* get() const { return connection_; }
    [[nodiscard]] xcb_ewmh_connection_t& ewmh() { return ewmh_; }
    [[nodiscard]] xcb_window_t root() const { return screen_->root; }
    [[nodiscard]] const xcb_screen_t& screen() const { return *screen_; }
    [[nodiscard]] int screen_number() const { return screen_number_; }
    [[nodiscard]] const std::string& display() const { return display_; }
    // The atom of `name` (interned); XCB_ATOM_NONE when the server refuses.
    [[nodiscard]] xcb_atom_t atom(std::string_view name);
    // The name of `atom`; empty when the server does not know it.
    [[nodiscard]] std::string atom_name(xcb_atom_t atom);

private:
    X11Connection(xcb_connection_t* connection, int screen_number, std::string display);
    xcb_connection_t* connection_;
    int screen_number_;
    std::string display_;
    xcb_screen_t* screen_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
};

// Whether the display name has a host part, so the session is shown from another machine
// (":0" and "unix:0" are local, "host:10" is not).
[[nodiscard]] bool remote_display_name(std::string_view display);

// A reply or event XCB allocated, freed with free().
struct XcbFree {
    void operator()(void* pointer) const;
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace zelvo::platform
