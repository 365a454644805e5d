#pragma once
// What the X server of $DISPLAY holds of a window's bounding shape, of the window manager, and
// of a compositor, read and claimed over a connection of the test's own; X11's headers stay
// in x_shapes.cpp, their macros away from the other sources.
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::testing {

struct ShapeRectangle {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ShapeRectangle&, const ShapeRectangle&) = default;
};

// The rectangles of the window's bounding shape, relative to the window: its full rectangle
// when it is not shaped; none when the window cannot be read.
[[nodiscard]] std::vector<ShapeRectangle> bounding_rectangles(std::uint64_t window);

[[nodiscard]] bool covers(const std::vector<ShapeRectangle>& shape, int x, int y);
// "x,y WxH" for each rectangle, for a failure's message.
[[nodiscard]] std::string describe(const std::vector<ShapeRectangle>& shape);

// Whether a window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
[[nodiscard]] bool window_manager_running();

// Owns the first screen's _NET_WM_CM_S0 selection while it lives, as a running compositor does.
class CompositorClaim {
public:
    CompositorClaim();
    ~CompositorClaim();
    CompositorClaim(const CompositorClaim&) = delete;
    CompositorClaim& operator=(const CompositorClaim&) = delete;
    [[nodiscard]] bool held() const;

private:
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
};

}  // namespace zelvo::testing
