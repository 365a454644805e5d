/*
 * Answers questions about windows and monitors with blocking round trips to the X server, and
 * changes windows by sending requests. Small helpers read one property or fact each and turn a
 * failed reply into an empty value, none or an error, since a window can vanish between any two
 * requests. The class methods combine these helpers over one shared connection and keep no cached
 * window state, so each call reads the desktop afresh. Moving a window is the one operation that
 * waits: it restores a maximised window, asks for the move, then polls until the window lands or
 * time runs out.
 */
#include "platform/linux/x11_window_system.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <xcb/randr.h>

#include "platform/linux/session_processes.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_text_properties.hpp"

namespace zelvo::platform {
namespace {

using namespace std::chrono_literals;

// The limit holds for each wait on its own: a move that first restores the window and is then
// asked twice can wait three times.
constexpr auto settle_limit = 1s;

// The property's 32-bit items (windows, atoms, cardinals); none when it is absent.
std::vector<std::uint32_t> items(X11Connection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                 std::uint32_t most = 4096) {
    // The length is counted in 32-bit units, so the default reads at most 4096 items and ignores
    // the rest.
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x.get(), xcb_get_property(x.get(), 0, window, property, type, 0, most), nullptr));
    // An absent property answers with format 0. One stored with another type answers with no
    // value, so it ends up as an empty list too.
    if (!reply || reply->format != 32) return {};
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length comes in bytes: four frame extents are 16 bytes, and 16 / 4 gives 4 items.
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

struct TypedText {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
};

// The property's bytes and the type it was stored with; none when it is absent or not of
// 8-bit items.
std::optional<TypedText> typed_text(X11Connection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // 4096 units of four bytes: text beyond 16384 bytes is cut off.
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x.get(), xcb_get_property(x.get(), 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 8) return std::nullopt;
    return TypedText{reply->type, std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                              static_cast<std::size_t>(xcb_get_property_value_length(reply.get())))};
}

// The property's bytes as text; none when it is absent or not of 8-bit items.
std::optional<std::string> text(X11Connection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    auto typed = typed_text(x, window, property, type);
    if (!typed) return std::nullopt;
    return std::move(typed->bytes);
}

bool holds(const std::vector<std::uint32_t>& atoms, xcb_atom_t atom) {
    return std::ranges::find(atoms, atom) != atoms.end();
}

// Zero stands for an absent property, which suits the callers: it is no window, no process id and
// the first desktop.
std::uint32_t first_or_zero(const std::vector<std::uint32_t>& values) { return values.empty() ? 0 : values.front(); }

// WM_CLASS holds the instance name and then the class name, each ended by a zero byte.
std::string class_of(X11Connection& x, xcb_window_t window) {
    const std::string both = text(x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or("");
    // For "xterm\0XTerm\0" the split is at 5, the rest from 6 is "XTerm\0", and cutting at its
    // zero byte leaves "XTerm". Without any zero byte there is no class part, and the name is
    // empty.
    const auto split = both.find('\0');
    if (split == std::string::npos) return {};
    std::string name = both.substr(split + 1);
    if (const auto end = name.find('\0'); end != std::string::npos) name.erase(end);
    return name;
}

// The EWMH title in UTF-8 when the client sets one, else the ICCCM title in whatever encoding
// the client stored it (Latin-1 STRING, COMPOUND_TEXT as xterm and Xt programs write it).
std::string title_of(X11Connection& x, X11TextProperties& texts, xcb_window_t window) {
    if (auto name = text(x, window, x.ewmh()._NET_WM_NAME, x.ewmh().UTF8_STRING)) return *name;
    // Any type is accepted because the stored type names the encoding, which the conversion needs.
    auto legacy = typed_text(x, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    if (!legacy) return {};
    // Bytes that Xlib cannot convert are returned as they are, so the title may then not be valid
    // UTF-8.
    return texts.utf8(legacy->type, legacy->bytes).value_or(legacy->bytes);
}

struct FrameExtents {
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
};

FrameExtents extents_of(X11Connection& x, xcb_window_t window) {
    const auto values = items(x, window, x.ewmh()._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
    // A window without published extents counts as having no frame, which makes its outer
    // rectangle the client area itself.
    if (values.size() != 4) return {};
    return {static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
            static_cast<std::int32_t>(values[2]), static_cast<std::int32_t>(values[3])};
}

// The client area grown by the frame. A client of 800x600 at (104, 130) with extents left 4, right
// 4, top 30, bottom 4 gives position (100, 100) and size 808x634.
std::expected<ScreenRect, std::uint32_t> outer_rect(X11Connection& x, xcb_window_t window) {
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
    // The geometry's own position is relative to the parent, which is often the window manager's
    // frame, so the client's origin is translated to root coordinates instead.
    const XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(x.get(), xcb_translate_coordinates(x.get(), window, x.root(), 0, 0), nullptr));
    if (!geometry || !origin) return std::unexpected(invalid_window_handle);
    const FrameExtents frame = extents_of(x, window);
    return ScreenRect{origin->dst_x - frame.left, origin->dst_y - frame.top, geometry->width + frame.left + frame.right,
                      geometry->height + frame.top + frame.bottom};
}

bool exists(X11Connection& x, xcb_window_t window) {
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
    return attributes != nullptr;
}

// None when the window is gone by the first requests. If it goes later, the remaining properties
// read as empty and the description is still returned.
std::optional<SystemWindow> describe_window(X11Connection& x, X11TextProperties& texts, xcb_window_t window) {
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
    auto rect = outer_rect(x, window);
    if (!attributes || !rect) return std::nullopt;
    xcb_ewmh_connection_t& ewmh = x.ewmh();
    const auto states = items(x, window, ewmh._NET_WM_STATE, XCB_ATOM_ATOM);
    const auto types = items(x, window, ewmh._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM);
    const auto any_type = [&](std::initializer_list<xcb_atom_t> wanted) {
        return std::ranges::any_of(wanted, [&](xcb_atom_t type) { return holds(types, type); });
    };
    const std::uint32_t owner = first_or_zero(items(x, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1));
    SystemWindow described;
    described.handle = window;
    // A dialog that belongs to a whole group of windows may name the root as its owner; that
    // counts as no owner.
    described.owner = owner == x.root() ? 0 : owner;
    described.process_id = first_or_zero(items(x, window, ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 1));
    described.class_name = class_of(x, window);
    described.title = title_of(x, texts, window);
    described.minimised = holds(states, ewmh._NET_WM_STATE_HIDDEN);
    // Both directions are needed here, so a window stretched only vertically is not maximised,
    // although unmaximise restores that one too.
    described.maximised =
        holds(states, ewmh._NET_WM_STATE_MAXIMIZED_VERT) && holds(states, ewmh._NET_WM_STATE_MAXIMIZED_HORZ);
    // A minimised window is unmapped by the window manager, yet still one of the desktop's.
    described.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE || described.minimised;
    described.tool_window =
        holds(states, ewmh._NET_WM_STATE_SKIP_TASKBAR) ||
        any_type({ewmh._NET_WM_WINDOW_TYPE_UTILITY, ewmh._NET_WM_WINDOW_TYPE_TOOLBAR, ewmh._NET_WM_WINDOW_TYPE_MENU});
    described.no_activate = any_type({ewmh._NET_WM_WINDOW_TYPE_DOCK, ewmh._NET_WM_WINDOW_TYPE_DESKTOP,
                                      ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION, ewmh._NET_WM_WINDOW_TYPE_SPLASH});
    described.rect = *rect;
    return described;
}

// The window manager's stacking list, the topmost first; without a window manager, the
// root's children in their stacking order.
std::vector<xcb_window_t> stacking_topmost_first(X11Connection& x) {
    // Both this list and the root's children run from the bottom window to the top one, so the
    // single reverse at the end serves either source.
    std::vector<xcb_window_t> windows = items(x, x.root(), x.ewmh()._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW);
    if (windows.empty()) {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    std::ranges::reverse(windows);
    return windows;
}

// A window manager that follows EWMH sets this property on the root; only its presence is tested,
// not whether the window it names still exists.
bool managed_by_window_manager(X11Connection& x) {
    return !items(x, x.root(), x.ewmh()._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1).empty();
}

// Polls `done` until it holds or a second has passed; false when the window went meanwhile.
template <class Done>
bool settled(X11Connection& x, xcb_window_t window, Done done) {
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + settle_limit;
    while (!done(window) && std::chrono::steady_clock::now() < deadline) {
        if (!exists(x, window)) return false;
        std::this_thread::sleep_for(2ms);
    }
    // True also when the time ran out, so a caller that needs the result must test it again. The
    // window is checked once more because `done` can hold for a vanished one: its states read as
    // empty, which looks like no longer maximised.
    return exists(x, window);
}

// A maximised window is restored first, or the window manager keeps it filling the screen;
// its frame changes as it is restored, so the move waits for that.
void unmaximise(X11Connection& x, xcb_window_t window) {
    xcb_ewmh_connection_t& ewmh = x.ewmh();
    const auto maximised = [&](xcb_window_t asked) {
        const auto states = items(x, asked, ewmh._NET_WM_STATE, XCB_ATOM_ATOM);
        // Either direction is enough, since a window held in one of them would still resist the
        // move.
        return holds(states, ewmh._NET_WM_STATE_MAXIMIZED_VERT) || holds(states, ewmh._NET_WM_STATE_MAXIMIZED_HORZ);
    };
    if (!maximised(window)) return;
    (void)xcb_ewmh_request_change_wm_state(&ewmh, x.screen_number(), window, XCB_EWMH_WM_STATE_REMOVE,
                                           ewmh._NET_WM_STATE_MAXIMIZED_VERT, ewmh._NET_WM_STATE_MAXIMIZED_HORZ,
                                           XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_flush(x.get());
    (void)settled(x, window, [&](xcb_window_t asked) { return !maximised(asked); });
}

// Asks for the frame at `rect`: of the window manager when there is one (north-west gravity:
// the position is the frame's top-left corner, the size the client's), else of the server.
void ask_move(X11Connection& x, xcb_window_t window, const ScreenRect& rect, bool managed) {
    // Read at each call, so a second attempt uses the frame as it is after a restore.
    const FrameExtents frame = extents_of(x, window);
    // A frame 808 wide with borders of 4 and 4 asks for a client 800 wide. The lower bound of 1
    // matters because X refuses a size of zero, and a negative one would turn into a huge unsigned
    // number.
    const auto width = static_cast<std::uint32_t>(std::max(1, rect.width - frame.left - frame.right));
    const auto height = static_cast<std::uint32_t>(std::max(1, rect.height - frame.top - frame.bottom));
    if (managed) {
        const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
            XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
            XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
        (void)xcb_ewmh_request_moveresize_window(
            &x.ewmh(), x.screen_number(), window, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags,
            static_cast<std::uint32_t>(rect.left), static_cast<std::uint32_t>(rect.top), width, height);
    } else {
        // The values must follow the order of the mask bits: x, y, width, height. A negative
        // position, as on a monitor left of the origin, keeps its bits through the cast and the
        // server reads it as signed.
        const std::uint32_t values[] = {static_cast<std::uint32_t>(rect.left), static_cast<std::uint32_t>(rect.top),
                                        width, height};
        (void)xcb_configure_window(
            x.get(), window,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }
    xcb_flush(x.get());
}

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
    const std::int32_t left = std::max(a.left, b.left);
    const std::int32_t top = std::max(a.top, b.top);
    const std::int32_t right = std::min(a.left + a.width, b.left + b.width);
    const std::int32_t bottom = std::min(a.top + a.height, b.top + b.height);
    // Rectangles that only touch share no area. The result is then all zeros, which monitors()
    // recognises by the zero width.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

// The window manager's work area of the current desktop; none when it gives none.
std::optional<ScreenRect> work_area(X11Connection& x) {
    const std::uint32_t desktop =
        first_or_zero(items(x, x.root(), x.ewmh()._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1));
    const auto areas = items(x, x.root(), x.ewmh()._NET_WORKAREA, XCB_ATOM_CARDINAL);
    // Each desktop has four values, so desktop 1 needs at least 8 and starts at index 4. A list
    // too short for the current desktop counts as no work area.
    if (areas.size() < (std::size_t{desktop} + 1) * 4) return std::nullopt;
    const auto* area = &areas[std::size_t{desktop} * 4];
    return ScreenRect{static_cast<std::int32_t>(area[0]), static_cast<std::int32_t>(area[1]),
                      static_cast<std::int32_t>(area[2]), static_cast<std::int32_t>(area[3])};
}

// RandR's active monitors; without RandR, the whole screen as one monitor.
std::vector<SystemMonitor> randr_monitors(X11Connection& x) {
    const XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(x.get(), xcb_randr_get_monitors(x.get(), x.root(), 1), nullptr));
    std::vector<SystemMonitor> monitors;
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t& info = *it.data;
            SystemMonitor monitor;
            monitor.device = x.atom_name(info.name);
            monitor.bounds = {info.x, info.y, info.width, info.height};
            monitor.primary = info.primary != 0;
            monitors.push_back(std::move(monitor));
        }
    }
    // Reached when RandR gives no reply and also when it lists no monitor, so the result has at
    // least one entry.
    if (monitors.empty()) {
        const xcb_screen_t& screen = x.screen();
        SystemMonitor whole;
        whole.device = "screen";
        whole.bounds = {0, 0, screen.width_in_pixels, screen.height_in_pixels};
        whole.primary = true;
        monitors.push_back(std::move(whole));
    }
    return monitors;
}

}  // namespace

// The text converter is built from x_, so x_ must stay declared before texts_ in the class.
X11WindowSystem::X11WindowSystem(std::shared_ptr<X11Connection> connection)
    : x_(std::move(connection)), texts_(std::make_unique<X11TextProperties>(x_->display())) {}

// Defined here because the header only declares X11TextProperties, and the unique_ptr needs the
// complete type to delete it.
X11WindowSystem::~X11WindowSystem() = default;

std::string X11WindowSystem::describe() const {
    return fmt::format("X11WindowSystem {{ display: \"{}\" }}", x_->display());
}

bool X11WindowSystem::remote_session() { return remote_display_name(x_->display()); }

std::expected<std::vector<SystemMonitor>, std::uint32_t> X11WindowSystem::monitors() {
    std::vector<SystemMonitor> monitors = randr_monitors(*x_);
    const std::optional<ScreenRect> area = work_area(*x_);
    for (SystemMonitor& monitor : monitors) {
        monitor.mode_width = static_cast<std::uint32_t>(monitor.bounds.width);
        // The work area spans the whole desktop, so each monitor takes its share: a monitor {1920,
        // 0, 1920, 1080} and an area {0, 0, 3840, 1040} give {1920, 0, 1920, 1040}.
        monitor.work_area = area ? intersection(monitor.bounds, *area) : monitor.bounds;
        // A monitor wholly outside the work area keeps its full bounds rather than an empty
        // rectangle.
        if (monitor.work_area.width == 0) monitor.work_area = monitor.bounds;
    }
    return monitors;
}

std::expected<std::vector<SystemWindow>, std::uint32_t> X11WindowSystem::top_level_windows() {
    // On a broken connection every read comes back empty, which would otherwise pass for a desktop
    // without windows.
    if (xcb_connection_has_error(x_->get()) != 0) return std::unexpected(no_answer);
    std::vector<SystemWindow> windows;
    // A window that goes while it is read is left out, as if it had gone just before.
    for (const xcb_window_t window : stacking_topmost_first(*x_))
        if (auto described = describe_window(*x_, *texts_, window)) windows.push_back(std::move(*described));
    return windows;
}

std::map<std::uint32_t, std::string> X11WindowSystem::process_names() { return session_process_names(); }

bool X11WindowSystem::can_open_process(std::uint32_t process_id) { return may_signal_process(process_id); }

std::optional<SystemWindow> X11WindowSystem::foreground_window() {
    const std::uint32_t active =
        first_or_zero(items(*x_, x_->root(), x_->ewmh()._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1));
    // Zero means that no window is active or that no window manager publishes one.
    if (active == 0) return std::nullopt;
    return describe_window(*x_, *texts_, active);
}

std::expected<void, std::uint32_t> X11WindowSystem::set_window_pos(std::uint64_t handle, const ScreenRect& rect) {
    const auto window = static_cast<xcb_window_t>(handle);
    // X ids have 32 bits while handles have 64: without the range check 0x100000005 would be cut
    // to 5 and address another window.
    if (handle > UINT32_MAX || !exists(*x_, window)) return std::unexpected(invalid_window_handle);
    const bool managed = managed_by_window_manager(*x_);
    if (managed) unmaximise(*x_, window);
    // The window manager moves the window when it gets to the request: wait for it, so the
    // caller reads where the window landed. Its frame may still change meanwhile (a restored
    // window gets its borders back), so a move that lands elsewhere is asked once more.
    const auto landed = [&](xcb_window_t moved) {
        const auto now = outer_rect(*x_, moved);
        return now && *now == rect;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        ask_move(*x_, window, rect, managed);
        // False here means only that the window has gone; a wait that timed out goes on to the
        // test below.
        if (!settled(*x_, window, landed)) return std::unexpected(invalid_window_handle);
        if (landed(window)) break;
    }
    // Success even if the window landed elsewhere after both attempts, for instance where the
    // window manager limits its size; window_rect tells where it is.
    return {};
}

std::expected<ScreenRect, std::uint32_t> X11WindowSystem::window_rect(std::uint64_t handle) {
    if (handle > UINT32_MAX) return std::unexpected(invalid_window_handle);
    return outer_rect(*x_, static_cast<xcb_window_t>(handle));
}

// Success means that the request was sent: nothing waits for the window manager to act on it, and
// without one the window stays as it was.
std::expected<void, std::uint32_t> X11WindowSystem::set_topmost(std::uint64_t handle, bool on) {
    const auto window = static_cast<xcb_window_t>(handle);
    if (handle > UINT32_MAX || !exists(*x_, window)) return std::unexpected(invalid_window_handle);
    xcb_ewmh_connection_t& ewmh = x_->ewmh();
    (void)xcb_ewmh_request_change_wm_state(&ewmh, x_->screen_number(), window,
                                           on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                           ewmh._NET_WM_STATE_ABOVE, XCB_ATOM_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    // No reply is awaited after this request, so without the flush it could stay in the
    // connection's buffer.
    xcb_flush(x_->get());
    return {};
}

}  // namespace zelvo::platform
