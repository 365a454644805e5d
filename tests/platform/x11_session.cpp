/*
 * Starts the two X servers the tests run against and acts on them as an ordinary client would. One
 * session pairs Xvfb with openbox, the other runs Xorg on the dummy driver and is steered and read
 * back through xrandr. Both are built by a private start() and handed out by shared(), so tests of
 * one program see the same server and whatever state earlier tests left on it. TestClient opens a
 * connection of its own, writes window properties before mapping, and then polls the properties
 * the window manager sets to learn that it has reacted.
 */
#include "platform/x11_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include "platform/linux/x11_hotkeys.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {
namespace {

// Reads up to 1024 items of a 32-bit property, whatever its type. A failed request, a property
// that is not set and one of another format all come back empty, which is why callers can take an
// empty list as "not there yet" while polling.
std::vector<std::uint32_t> window_items(platform::X11Connection& x, xcb_window_t window, xcb_atom_t property) {
    const platform::XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    // For a property the window lacks, the server still sends a reply, with format 0, so the null
    // check alone would not catch it.
    if (!reply || reply->format != 32) return {};
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, so 12 bytes make 3 items. They are copied out because the value lies
    // inside the reply.
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

// Viewable means that the window and all its ancestors are mapped. A client window already mapped
// inside a frame that is not yet shown therefore answers false.
bool viewable(platform::X11Connection& x, xcb_window_t window) {
    const platform::XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// With format 8 the length counts bytes, and it comes from the string's size, so zero bytes inside
// the text are written too.
void set_text(platform::X11Connection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

// With format 32 the length counts items, not bytes, and the data is packed 32-bit values.
void set_items(platform::X11Connection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
               const std::vector<std::uint32_t>& items) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<std::uint32_t>(items.size()), items.data());
}

}  // namespace

std::expected<X11Session, std::string> X11Session::start() {
    auto xvfb = XvfbDisplay::start();
    if (!xvfb) return std::unexpected(xvfb.error());
    ChildProcess::Options options;
    options.environment = {{"DISPLAY", xvfb->display()}};
    auto openbox = ChildProcess::start({"openbox", "--sm-disable"}, options);
    if (!openbox) return std::unexpected(openbox.error());
    // Managed once the window manager announces itself on the root window.
    auto x = platform::X11Connection::open(xvfb->display());
    // Checked on its own so that a dead server is told apart from a window manager that never
    // announced itself.
    if (!x) return std::unexpected(std::string("the test's Xvfb does not answer"));
    const bool managed =
        eventually([&] { return !window_items(*x, x->root(), x->ewmh()._NET_SUPPORTING_WM_CHECK).empty(); });
    if (!managed) return std::unexpected(std::string("openbox did not take the display"));
    // It announces itself before it frames windows, and a window mapped while it starts can
    // stay unmanaged: it is ready once a probe window is framed.
    TestClient probe(xvfb->display());
    // Each round maps a new window, since one mapped too early may never be framed however long it
    // is watched. The 250 ms limit leaves time for further rounds, and destroying the probe keeps
    // it out of the client list that tests read.
    const bool ready = eventually([&] {
        const xcb_window_t window = probe.map_window({.title = "probe"});
        const bool framed = probe.taken(window, true, std::chrono::milliseconds(250));
        probe.destroy(window);
        return framed;
    });
    if (!ready) return std::unexpected(std::string("openbox frames no window"));
    return X11Session(std::move(*xvfb), std::move(*openbox));
}

// The static is initialised by the first call only, and a failure is kept as well: later callers
// get the same error at once instead of another attempt. The pointer stays valid until the
// program's statics are destroyed.
std::expected<X11Session*, std::string> X11Session::shared() {
    static std::expected<X11Session, std::string> session = start();
    if (!session) return std::unexpected(session.error());
    return &*session;
}

namespace {

// Every mode is listed on DUMMY0's monitor, so the server knows them all; DUMMY1 is given its
// two by xrandr. The dummy driver adds its own list of common modes beside these.
constexpr std::string_view dummy_xorg_conf = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "screens"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "zv1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "zv1920x1080ntsc" 148.35 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "zv1280x720" 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
  Modeline "zv1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "zv1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Option "PreferredMode" "zv1920x1080"
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "screens"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)";

// Puts the program's name before the arguments, so callers pass options only. On failure, what
// xrandr wrote to standard error becomes part of the reason.
std::expected<void, std::string> xrandr(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xrandr");
    const auto ran = run_program(std::move(arguments), std::nullopt, {{"DISPLAY", display}});
    if (!ran.succeeded()) return std::unexpected("xrandr failed: " + ran.standard_error);
    return {};
}

}  // namespace

std::expected<DummyXorgSession, std::string> DummyXorgSession::start() {
    // Held by pointer and moved into the session, whose folder_ is declared before server_:
    // members are destroyed in reverse, so the folder outlives the server that logs into it.
    auto folder = std::make_unique<TempDir>();
    write_text(*folder / "xorg.conf", std::string(dummy_xorg_conf));
    std::filesystem::create_directory(*folder / "conf.d");
    // Every xrandr run is a client that connects and leaves. Without -noreset the server would
    // reset itself when the last one left, losing the modes added below. The empty conf.d stands
    // in for the default configuration folder.
    auto server = XvfbDisplay::start_server(
        {"Xorg", "-noreset", "-nolisten", "tcp", "-config", (*folder / "xorg.conf").string(), "-configdir",
         (*folder / "conf.d").string(), "-logfile", (*folder / "xorg.log").string()},
        *folder / "xorg.out");
    if (!server) return std::unexpected(server.error() + ": " + read_text(*folder / "xorg.out"));
    DummyXorgSession session(std::move(folder), std::move(*server));
    // Must come before reset(), which selects zv1280x1024 on DUMMY1: xrandr refuses a mode the
    // output does not list.
    for (const char* mode : {"zv1280x1024", "zv1024x768"})
        if (auto added = xrandr(session.display(), {"--addmode", "DUMMY1", mode}); !added)
            return std::unexpected(added.error());
    if (auto reset = session.reset(); !reset) return std::unexpected(reset.error());
    return session;
}

// Keeps its first outcome as X11Session::shared() does. The layout is not restored between
// callers, so a test that depends on it calls reset() first.
std::expected<DummyXorgSession*, std::string> DummyXorgSession::shared() {
    static std::expected<DummyXorgSession, std::string> session = start();
    if (!session) return std::unexpected(session.error());
    return &*session;
}

// Names mode, place and rotation for both outputs, so it also turns on a screen that a test
// switched off. DUMMY1 starts at x 1920 because DUMMY0 covers 0 to 1919.
std::expected<void, std::string> DummyXorgSession::reset() {
    return xrandr(display(),
                  {"--output", "DUMMY0", "--primary", "--mode", "zv1920x1080", "--pos", "0x0", "--rotate", "normal",
                   "--output", "DUMMY1", "--mode", "zv1280x1024", "--pos", "1920x0", "--rotate", "normal"});
}

// The exit status is not looked at: a run that prints nothing gives an empty list, the same as
// when no output shows anything.
std::vector<std::string> DummyXorgSession::xrandr_screens() {
    const auto ran = run_program({"xrandr", "--query"}, std::nullopt, {{"DISPLAY", display()}});
    std::vector<std::string> screens;
    for (const std::string& line : split_lines(ran.standard_output)) {
        // "DUMMY0 connected primary 1920x1080+0+0 ...": the output, then its geometry when it shows one.
        std::istringstream words(line);
        std::string name, state, word;
        // Keeps only the output lines. "Screen 0: minimum ..." has "0:" as its second word and a
        // mode line has a refresh rate there, so both are skipped. Disconnected outputs stay in,
        // as they can still show a mode.
        if (!(words >> name >> state) || (state != "connected" && state != "disconnected")) continue;
        bool primary = false;
        while (words >> word) {
            if (word == "primary") primary = true;
            // Geometry is the first word with both signs, as in "1280x1024+1920+0". A connected
            // output that is off has only words such as the "x" of "x axis", without a plus, and
            // adds nothing. "primary" is printed before the geometry, so the flag is settled by
            // then.
            if (word.find('+') == std::string::npos || word.find('x') == std::string::npos) continue;
            screens.push_back(name + " " + word + (primary ? " primary" : ""));
            break;
        }
    }
    return screens;
}

TestClient::TestClient(const std::string& display) : x_(platform::X11Connection::open(display)) {}

// The properties go out before the map request because a window manager reads them when it takes
// the window; set later, they could be missed. Nothing here waits for the server, so an error in a
// request does not show in the result.
xcb_window_t TestClient::map_window(const TestWindowSpec& spec) {
    platform::X11Connection& x = *x_;
    const xcb_window_t window = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), spec.x, spec.y, spec.width, spec.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen().root_visual, 0, nullptr);
    // WM_CLASS is two strings, each ended by a zero byte: "instance", then the class. For
    // "ZelvoTest" that is 9 + 10 = 19 bytes. The middle zero is added as a string of its own
    // because a literal would be cut at it.
    set_text(x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, "instance" + std::string(1, '\0') + spec.class_name + '\0');
    // Only one of the two title properties is written, so a reader of a legacy window has to fall
    // back to WM_NAME.
    if (spec.legacy_title_type.empty()) set_text(x, window, x.ewmh()._NET_WM_NAME, x.ewmh().UTF8_STRING, spec.title);
    else set_text(x, window, XCB_ATOM_WM_NAME, x.atom(spec.legacy_title_type), spec.title);
    if (spec.process_id != 0) set_items(x, window, x.ewmh()._NET_WM_PID, XCB_ATOM_CARDINAL, {spec.process_id});
    if (spec.transient_for != XCB_NONE)
        set_items(x, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {spec.transient_for});
    if (!spec.type.empty()) set_items(x, window, x.ewmh()._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, {x.atom(spec.type)});
    if (!spec.strut_partial.empty())
        set_items(x, window, x.ewmh()._NET_WM_STRUT_PARTIAL, XCB_ATOM_CARDINAL, spec.strut_partial);
    xcb_map_window(x.get(), window);
    // XCB buffers requests; unflushed, the window might not exist yet for another connection that
    // looks for it.
    xcb_flush(x.get());
    return window;
}

bool TestClient::taken(xcb_window_t window, bool decorated, std::chrono::milliseconds within) {
    platform::X11Connection& x = *x_;
    return eventually(
        [&] {
            // A decorated window is ready to be measured once its frame extents are set and its
            // frame is shown: openbox lists and measures it a moment before it maps the frame.
            const auto clients = window_items(x, x.root(), x.ewmh()._NET_CLIENT_LIST_STACKING);
            // Only the presence of the frame extents counts, not their values, so four zeros would
            // pass too.
            return std::ranges::find(clients, window) != clients.end() &&
                   (!decorated ||
                    (!window_items(x, window, x.ewmh()._NET_FRAME_EXTENTS).empty() && viewable(x, window)));
        },
        within);
}

// A window without a type is expected to get a frame; one with a type only has to be listed. When
// the wait runs out, the test is marked failed but still goes on with the window.
xcb_window_t TestClient::open_window(const TestWindowSpec& spec) {
    const xcb_window_t window = map_window(spec);
    EXPECT_TRUE(taken(window, spec.type.empty(), std::chrono::seconds(10)))
        << "the window manager did not take window " << window;
    return window;
}

void TestClient::press(std::initializer_list<std::uint32_t> keysyms) {
    platform::X11Connection& x = *x_;
    // Keys reach a grab on the root only while the focus is within it, as with any window focused.
    xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    std::vector<xcb_keycode_t> keys;
    // All keysyms are resolved before the first press: value() throws for one the keyboard lacks,
    // and at that point no key is held down yet.
    for (const std::uint32_t keysym : keysyms) keys.push_back(platform::keycode_of_keysym(x, keysym).value());
    for (const xcb_keycode_t key : keys)
        xcb_test_fake_input(x.get(), XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Control, Shift, F5 are let go as F5, Shift, Control. Every press gets its release, or a
    // modifier would stay down for the next test on the shared server. A lock key still stays
    // toggled until it is pressed again.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        xcb_test_fake_input(x.get(), XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // The server has handled the events once it answers a later request.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

// The request names its source as "other", the kind pagers send for a user's direct action; window
// managers may hold back requests that come from applications themselves.
void TestClient::activate(xcb_window_t window) {
    platform::X11Connection& x = *x_;
    xcb_ewmh_request_change_active_window(&x.ewmh(), x.screen_number(), window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_NONE);
    xcb_flush(x.get());
    // The message is only a request, so the outcome is read from the root window, where the window
    // manager records the active window.
    EXPECT_TRUE(eventually([&] {
        const auto active = window_items(x, x.root(), x.ewmh()._NET_ACTIVE_WINDOW);
        return !active.empty() && active.front() == window;
    })) << "window "
        << window << " did not become active";
}

void TestClient::destroy(xcb_window_t window) {
    xcb_destroy_window(x_->get(), window);
    xcb_flush(x_->get());
}

// Names come in the order the property holds them, and a window without the property gives an
// empty list.
std::vector<std::string> TestClient::states(xcb_window_t window) {
    std::vector<std::string> names;
    for (const std::uint32_t atom : window_items(*x_, window, x_->ewmh()._NET_WM_STATE))
        names.push_back(x_->atom_name(atom));
    return names;
}

std::pair<std::uint16_t, std::uint16_t> TestClient::client_size(xcb_window_t window) {
    const platform::XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x_->get(), xcb_get_geometry(x_->get(), window), nullptr));
    // X windows are at least 1 by 1, so zero by zero cannot be mistaken for a real size; it means
    // the window could not be asked, for instance because it is gone.
    if (!geometry) return {0, 0};
    return {geometry->width, geometry->height};
}

}  // namespace zelvo::testing
