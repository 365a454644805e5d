// The X11 window back-end against a real X server and window manager: the inventory and its
// order, moves read back with the frame, the topmost flag, a window that went, and monitors
// with a panel's work area.
#include "platform/linux/x11_window_system.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/x11_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using zelvo::testing::eventually;
using zelvo::testing::TestClient;
using zelvo::testing::TestWindowSpec;
using zelvo::testing::X11Session;

// Windows are made and changed through client_ and observed through system_. These are two
// connections to one display, so what one does may reach the other a little later; tests that
// depend on such a change poll with eventually instead of reading once.
class X11WindowSystemTest : public ::testing::Test {
protected:
    // A failed assertion here returns early and leaves both optionals empty; googletest then skips
    // the test body but still calls TearDown.
    void SetUp() override {
        auto session = X11Session::shared();
        ASSERT_TRUE(session) << session.error();
        client_.emplace((*session)->display());
        system_.emplace(X11Connection::open((*session)->display()));
    }
    // The check on client_ matters after a failed SetUp, when there is no client to destroy
    // anything with.
    void TearDown() override {
        if (client_)
            for (const xcb_window_t window : opened_) client_->destroy(window);
    }

    // Every window opened this way is recorded and destroyed in TearDown. A test that destroys its
    // window itself must call client_->open_window directly, or the window would be destroyed
    // twice.
    xcb_window_t open(const TestWindowSpec& spec) {
        const xcb_window_t window = client_->open_window(spec);
        opened_.push_back(window);
        return window;
    }

    // Takes a fresh list on each call, so two calls may see different states. The empty result
    // means either that the list could not be read or that the window is not in it; callers cannot
    // tell which.
    std::optional<SystemWindow> listed(xcb_window_t window) {
        const auto windows = system_->top_level_windows();
        if (!windows) return std::nullopt;
        for (const SystemWindow& found : *windows)
            if (found.handle == window) return found;
        return std::nullopt;
    }

    // Reads the state through the client's connection, not through system_, so set_topmost is
    // checked against what the window itself carries.
    bool above(xcb_window_t window) {
        const auto states = client_->states(window);
        return std::ranges::find(states, "_NET_WM_STATE_ABOVE") != states.end();
    }

    // Both are optional because they can be built only once SetUp knows the display.
    std::optional<TestClient> client_;
    std::optional<X11WindowSystem> system_;
    std::vector<xcb_window_t> opened_;
};

TEST_F(X11WindowSystemTest, ListsWindowsTopmostFirst) {
    const xcb_window_t first = open({.title = "first"});
    const xcb_window_t second = open({.title = "second"});
    const xcb_window_t third = open({.title = "third"});
    // Where the window manager stacks a new window is its own policy: activation raises.
    for (const xcb_window_t window : {first, second, third}) client_->activate(window);
    // Keeps only this test's three windows, since the session may list others. A failed read gives
    // an empty list, which never equals the wanted order, so the polling just asks again.
    const auto order = [&] {
        std::vector<std::uint64_t> handles;
        for (const SystemWindow& window : system_->top_level_windows().value_or(std::vector<SystemWindow>{}))
            if (window.handle == first || window.handle == second || window.handle == third)
                handles.push_back(window.handle);
        return handles;
    };
    // The windows were activated in the order first, second, third, and each activation raises its
    // window, so the last one activated ends on top.
    const std::vector<std::uint64_t> topmost_first{third, second, first};
    EXPECT_TRUE(eventually([&] { return order() == topmost_first; })) << ::testing::PrintToString(order());
    // The window manager names the active window apart from restacking, and while it handles
    // the focus changes of the earlier activations it may name none for a moment.
    std::optional<SystemWindow> foreground;
    // The reading is stored outside the lambda so that the title check below uses the same answer
    // that satisfied the wait.
    EXPECT_TRUE(eventually([&] {
        foreground = system_->foreground_window();
        return foreground && foreground->handle == third;
    }));
    // If the wait ran out, the last reading may be empty; stopping here keeps the next line from
    // dereferencing it.
    ASSERT_TRUE(foreground);
    EXPECT_EQ(foreground->title, "third");
}

TEST_F(X11WindowSystemTest, ReadsEachWindowsFacts) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const xcb_window_t main = open({.class_name = "ZelvoNotes", .title = "Notas — ü", .process_id = pid});
    const xcb_window_t tool = open(
        {.class_name = "ZelvoPalette", .title = "Palette", .process_id = pid, .type = "_NET_WM_WINDOW_TYPE_UTILITY"});
    const xcb_window_t owned = open({.class_name = "ZelvoNotes",
                                     .title = "Save as",
                                     .process_id = pid,
                                     .transient_for = main,
                                     .type = "_NET_WM_WINDOW_TYPE_DIALOG"});

    // value() throws when the window is not listed, which ends the test as a failure instead of
    // checking an empty window.
    const auto main_window = listed(main).value();
    EXPECT_EQ(main_window.class_name, "ZelvoNotes");
    EXPECT_EQ(main_window.title, "Notas — ü");
    EXPECT_EQ(main_window.process_id, pid);
    // Zero stands for no owner: this window was opened without transient_for, while the dialog
    // below reports the main window's handle.
    EXPECT_EQ(main_window.owner, 0U);
    EXPECT_TRUE(main_window.visible);
    EXPECT_FALSE(main_window.tool_window);
    EXPECT_FALSE(main_window.minimised);
    EXPECT_TRUE(listed(tool)->tool_window);
    EXPECT_EQ(listed(owned)->owner, main);

    // The test program is the windows' process.
    EXPECT_FALSE(system_->process_names()[pid].empty());
    EXPECT_TRUE(system_->can_open_process(pid));
}

// Each case stores raw bytes under one property type and expects UTF-8 back, so the type decides
// the decoding. In the COMPOUND_TEXT case 0xf3 reads as ó, but 0xe1 reads as α because the escape
// sequence before it switched the right half to Greek; in Latin-1 it would be á.
TEST_F(X11WindowSystemTest, ReadsATitleKeptOnlyInWmNameAsUtf8) {
    const struct {
        const char* type;
        std::string stored;
        std::string read;
    } cases[] = {
        // COMPOUND_TEXT: Latin-1 in the right half, Greek after its designation (as xterm writes).
        {"COMPOUND_TEXT", "relat\xf3rio \x1b\x2d\x46\xe1", "relatório α"},
        {"STRING", "caf\xe9", "café"},
        {"UTF8_STRING", "Notas — ü", "Notas — ü"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const xcb_window_t window = open({.title = c.stored, .legacy_title_type = c.type});
        EXPECT_EQ(listed(window).value().title, c.read);
    }
}

TEST_F(X11WindowSystemTest, MovesTheFrameToTheRectangleAndReadsItBack) {
    const xcb_window_t window = open({});
    const ScreenRect wanted{100, 50, 640, 480};
    // The rectangle is read back on the next line without polling, so set_window_pos may return
    // only after the frame has reached its new place.
    ASSERT_THAT(system_->set_window_pos(window, wanted), zelvo::testing::HasValue());
    EXPECT_THAT(system_->window_rect(window), zelvo::testing::HoldsValue(wanted));
    // The rectangle is the frame's: the client inside it is smaller by the decorations.
    const auto [width, height] = client_->client_size(window);
    // Both comparisons are strict, so the window manager has to draw decorations that take up room
    // in width as well as in height.
    EXPECT_LT(width, 640);
    EXPECT_LT(height, 480);
    EXPECT_GT(width, 0);
}

TEST_F(X11WindowSystemTest, RestoresAMaximisedWindowBeforeMovingIt) {
    const xcb_window_t window = open({});
    xcb_ewmh_connection_t& ewmh = client_->x().ewmh();
    // One request adds both maximised states. The source type marks it as coming from a pager-like
    // tool acting for the user, not from the application that owns the window.
    xcb_ewmh_request_change_wm_state(&ewmh, client_->x().screen_number(), window, XCB_EWMH_WM_STATE_ADD,
                                     ewmh._NET_WM_STATE_MAXIMIZED_VERT, ewmh._NET_WM_STATE_MAXIMIZED_HORZ,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    // xcb buffers requests. Without the flush the window manager might never receive this one,
    // because the polling below reads through the other connection.
    xcb_flush(client_->x().get());
    ASSERT_TRUE(eventually([&] { return listed(window) && listed(window)->maximised; }));

    const ScreenRect wanted{200, 150, 500, 400};
    ASSERT_THAT(system_->set_window_pos(window, wanted), zelvo::testing::HasValue());
    EXPECT_THAT(system_->window_rect(window), zelvo::testing::HoldsValue(wanted));
    // The wanted rectangle alone is not enough: the maximised state must be gone too, or the
    // window manager would still treat the window as maximised.
    EXPECT_FALSE(listed(window)->maximised);
}

TEST_F(X11WindowSystemTest, SetsAndClearsTheTopmostState) {
    const xcb_window_t window = open({});
    ASSERT_THAT(system_->set_topmost(window, true), zelvo::testing::HasValue());
    // Success from set_topmost does not promise that the state is already on the window, so the
    // test waits for it to appear, and below for it to go.
    EXPECT_TRUE(eventually([&] { return above(window); }));
    ASSERT_THAT(system_->set_topmost(window, false), zelvo::testing::HasValue());
    EXPECT_TRUE(eventually([&] { return !above(window); }));
}

TEST_F(X11WindowSystemTest, AWindowThatWentAnswersInvalidHandle) {
    // Opened through client_ so that TearDown does not try to destroy it a second time.
    const xcb_window_t window = client_->open_window({});
    client_->destroy(window);
    // The destroy request travels on the client's connection, so system_ may still find the window
    // for a moment. The error kinds are checked only once it is gone.
    ASSERT_TRUE(eventually([&] { return !system_->window_rect(window); }));
    EXPECT_THAT(system_->window_rect(window), zelvo::testing::HoldsError(invalid_window_handle));
    EXPECT_THAT(system_->set_window_pos(window, {0, 0, 100, 100}), zelvo::testing::HoldsError(invalid_window_handle));
    EXPECT_THAT(system_->set_topmost(window, true), zelvo::testing::HoldsError(invalid_window_handle));
    // X window ids have 32 bits. Cut to that width, 2^40 would become 0, so the handle must be
    // refused for its size and not shortened.
    EXPECT_THAT(system_->set_window_pos(std::uint64_t{1} << 40, {0, 0, 100, 100}),
                zelvo::testing::HoldsError(invalid_window_handle));
    EXPECT_FALSE(listed(window));
}

// The strut lists left, right, top and bottom widths, then a start and end for each edge in the
// same order. Here 30 pixels are kept at the top from column 0 to column 1919 inclusive, the full
// 1920 columns.
TEST_F(X11WindowSystemTest, AMonitorsWorkAreaLeavesOutAPanel) {
    // A 30-pixel panel along the top of the whole screen.
    open({.class_name = "ZelvoPanel",
          .title = "Panel",
          .type = "_NET_WM_WINDOW_TYPE_DOCK",
          .strut_partial = {0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0},
          .x = 0,
          .y = 0,
          .width = 1920,
          .height = 30});
    std::vector<SystemMonitor> monitors;
    // Polls because the work area shrinks only after the window manager has seen the panel. The
    // last list read stays in monitors for the failure text and the checks below.
    const bool cut = eventually([&] {
        auto found = system_->monitors();
        if (!found || found->empty()) return false;
        monitors = *found;
        return monitors.front().work_area.top == 30;
    });
    ASSERT_TRUE(cut) << (monitors.empty() ? "no monitor"
                                          : "work area top " + std::to_string(monitors.front().work_area.top));
    ASSERT_EQ(monitors.size(), 1U);
    EXPECT_FALSE(monitors.front().device.empty());
    EXPECT_EQ(monitors.front().bounds, (ScreenRect{0, 0, 1920, 1200}));
    // The last two numbers are width and height, not right and bottom edges: 1200 - 30 = 1170 rows
    // remain below the panel.
    EXPECT_EQ(monitors.front().work_area, (ScreenRect{0, 30, 1920, 1170}));
    EXPECT_EQ(monitors.front().mode_width, 1920U);
}

// An empty host, the word unix or a socket path means a local display. localhost counts as remote,
// since that is how ssh names a forwarded display, as in localhost:10.0.
TEST(X11DisplayName, ASessionIsRemoteOnlyWhenItsDisplayNamesAHost) {
    const std::pair<std::string_view, bool> cases[] = {
        {":0", false},
        {":1.0", false},
        {"unix:0", false},
        {"/tmp/launch-x/org.x:0", false},
        {"localhost:10.0", true},
        {"example.org:0", true},
        {"[::1]:0", true},
    };
    for (const auto& [display, remote] : cases) EXPECT_EQ(remote_display_name(display), remote) << display;
}

}  // namespace
}  // namespace zelvo::platform
