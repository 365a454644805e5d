#include "webview/x_shapes.hpp"

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace zelvo::testing {
namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

Connection connect() { return Connection(XOpenDisplay(nullptr)); }

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<ShapeRectangle> bounding_rectangles(std::uint64_t window) {
    const auto display = connect();
    if (!display) return {};
    auto* previous = XSetErrorHandler(ignore_errors);  // a window that went answers nothing
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles =
        XShapeGetRectangles(display.get(), static_cast<Window>(window), ShapeBounding, &count, &ordering);
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    std::vector<ShapeRectangle> out;
    for (int index = 0; index < count; ++index)
        out.push_back({rectangles[index].x, rectangles[index].y, rectangles[index].width, rectangles[index].height});
    if (rectangles != nullptr) XFree(rectangles);
    return out;
}

bool covers(const std::vector<ShapeRectangle>& shape, int x, int y) {
    for (const auto& r : shape)
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
    return false;
}

std::string describe(const std::vector<ShapeRectangle>& shape) {
    std::string out;
    for (const auto& r : shape)
        out += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
               std::to_string(r.height) + "; ";
    return out;
}

bool window_manager_running() {
    const auto display = connect();
    if (!display) return false;
    const Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int read = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &items, &after, &data);
    if (data != nullptr) XFree(data);
    return read == Success && items == 1;
}

CompositorClaim::CompositorClaim() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False), window_, CurrentTime);
    XSync(display, False);
}

CompositorClaim::~CompositorClaim() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));  // gives the selection up
}

bool CompositorClaim::held() const {
    if (display_ == nullptr) return false;
    auto* display = static_cast<Display*>(display_);
    return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) == window_;
}

}  // namespace zelvo::testing
