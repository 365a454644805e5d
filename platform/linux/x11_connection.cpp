/*
 * Opens and closes one XCB connection, finds its default screen, interns the EWMH atoms, and
 * answers atom lookups with one round trip each. The constructor cannot return a failure, so it
 * leaves screen_ null; open reads that mark and hands out no object, and the destructor reads it
 * too. A connection that open returned therefore has its screen and its atoms.
 */
#include "platform/linux/x11_connection.hpp"

#include <cstdlib>

namespace zelvo::platform {

void XcbFree::operator()(void* pointer) const { std::free(pointer); }

std::shared_ptr<X11Connection> X11Connection::open(const std::string& display) {
    if (display.empty()) return nullptr;
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen_number);
    // xcb_connect returns an object even when it fails, and that object still has to be released
    // with xcb_disconnect.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::shared_ptr<X11Connection> opened(new X11Connection(connection, screen_number, display));
    if (opened->screen_ == nullptr) return nullptr;
    return opened;
}

X11Connection::X11Connection(xcb_connection_t* connection, int screen_number, std::string display)
    : connection_(connection), screen_number_(screen_number), display_(std::move(display)) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int at = 0; screens.rem > 0; ++at, xcb_screen_next(&screens))
        if (at == screen_number_) screen_ = screens.data;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
    if (xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) == 0) screen_ = nullptr;
}

X11Connection::~X11Connection() {
    if (screen_ != nullptr) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    const auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string X11Connection::atom_name(xcb_atom_t atom) {
    const XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

bool remote_display_name(std::string_view display) {
    // Cut at the last colon, since a host can hold colons itself: "::1:0" has the host "::1" and
    // counts as remote. A host part that starts with a slash is a socket path, so it is local.
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = display.substr(0, colon);
    return !host.empty() && host != "unix" && !host.starts_with('/');
}

}  // namespace zelvo::platform
