#pragma once
// An X11 session of the tests' own: Xvfb (with RandR) on a display it picks itself and
// openbox managing it, started once per test program; and test windows, real clients of the
// session with the facts a test chooses.
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11_connection.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::testing {

class X11Session {
public:
    // The shared session; a test that gets none fails with the reason.
    [[nodiscard]] static std::expected<X11Session*, std::string> shared();
    [[nodiscard]] const std::string& display() const { return xvfb_.display(); }

private:
    [[nodiscard]] static std::expected<X11Session, std::string> start();
    X11Session(XvfbDisplay xvfb, ChildProcess window_manager)
        : xvfb_(std::move(xvfb)), window_manager_(std::move(window_manager)) {}
    XvfbDisplay xvfb_;
    ChildProcess window_manager_;
};

// Xorg with the dummy video driver and no window manager, started once per test program on a
// display it picks itself: two screens with modes of the tests' own naming, DUMMY0 (primary,
// at the origin) and DUMMY1 to its right. Xorg takes a configuration file from outside its own
// folders only from root, as the tests run here.
class DummyXorgSession {
public:
    [[nodiscard]] static std::expected<DummyXorgSession*, std::string> shared();
    [[nodiscard]] const std::string& display() const { return server_.display(); }
    // Both screens back in their first modes and places, DUMMY0 primary (through xrandr).
    [[nodiscard]] std::expected<void, std::string> reset();
    // What xrandr says of the screens, one line per output that shows something: its name,
    // then WIDTHxHEIGHT+X+Y, then "primary" when it is.
    [[nodiscard]] std::vector<std::string> xrandr_screens();

private:
    [[nodiscard]] static std::expected<DummyXorgSession, std::string> start();
    DummyXorgSession(std::unique_ptr<TempDir> folder, XvfbDisplay server)
        : folder_(std::move(folder)), server_(std::move(server)) {}
    std::unique_ptr<TempDir> folder_;
    XvfbDisplay server_;
};

// The dummy session's modes, as their refresh reads in millihertz (dot clock over totals).
inline constexpr std::uint32_t hz60 = 60000;
inline constexpr std::uint32_t ntsc_1080_mhz = 59939;  // 148.35 MHz over 2200 × 1125
inline constexpr std::uint32_t sxga_mhz = 60020;       // 108 MHz over 1688 × 1066
// xrandr_screens() after reset().
inline const std::vector<std::string> dummy_screens_at_start{"DUMMY0 1920x1080+0+0 primary", "DUMMY1 1280x1024+1920+0"};

inline constexpr std::uint32_t f5_keysym = 0xFFC2;
inline constexpr std::uint32_t control_l = 0xFFE3;
inline constexpr std::uint32_t shift_l = 0xFFE1;
inline constexpr std::uint32_t num_lock = 0xFF7F;
inline constexpr std::uint32_t caps_lock = 0xFFE5;

struct TestWindowSpec {
    std::string class_name = "ZelvoTest";
    std::string title = "Test window";
    // The type atom's name of a title kept only in WM_NAME, as older X programs keep it, with
    // `title` as its bytes; empty: the title is _NET_WM_NAME in UTF-8.
    std::string legacy_title_type{};
    std::uint32_t process_id = 0;  // 0: no _NET_WM_PID
    xcb_window_t transient_for = XCB_NONE;
    std::string type{};                          // an EWMH window type atom's name; empty: none
    std::vector<std::uint32_t> strut_partial{};  // _NET_WM_STRUT_PARTIAL, when given
    std::int16_t x = 10, y = 10;
    std::uint16_t width = 300, height = 200;
};

// A client of the session that makes windows; each goes when the client does.
class TestClient {
public:
    explicit TestClient(const std::string& display);
    [[nodiscard]] platform::X11Connection& x() { return *x_; }
    // Maps a new top-level window and answers it at once.
    [[nodiscard]] xcb_window_t map_window(const TestWindowSpec& spec);
    // Whether the window manager lists the window (and, when decorated, framed it) within the time.
    [[nodiscard]] bool taken(xcb_window_t window, bool decorated, std::chrono::milliseconds within);
    // map_window, then waits until the window manager has taken it.
    [[nodiscard]] xcb_window_t open_window(const TestWindowSpec& spec);
    // Presses the keys in order and lets them go in reverse, as a user would, through XTest.
    void press(std::initializer_list<std::uint32_t> keysyms);
    // Asks the window manager to activate (and raise) the window, and waits until it has.
    void activate(xcb_window_t window);
    void destroy(xcb_window_t window);
    // The window's _NET_WM_STATE atoms, by name.
    [[nodiscard]] std::vector<std::string> states(xcb_window_t window);
    // The client window's own size (without the frame).
    [[nodiscard]] std::pair<std::uint16_t, std::uint16_t> client_size(xcb_window_t window);

private:
    std::shared_ptr<platform::X11Connection> x_;
};

}  // namespace zelvo::testing
