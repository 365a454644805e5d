// What every window back-end does, written once and run on each: the simulated desktop and an
// X11 session with its window manager. A window that opens is listed with its facts, a move is
// read back where it was asked, the topmost state is set and cleared, and a window that went
// answers the invalid-handle code everywhere.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/x11_window_system.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/x11_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using zelvo::testing::eventually;

// Runs one set of window checks against two machines that share the same small surface: windows(),
// open(), close() and topmost(). The fixture holds one machine per test and reaches the back-end
// under test through windows(), while the machine opens, closes and inspects windows by its own
// means. Outcomes compare as std::expected values, a success or an exact error code. Steps that
// may take effect late are polled with eventually, and the others must be true at once.
constexpr ScreenRect opened_at{10, 10, 300, 200};

// The simulated desktop: a window is there as soon as it is added.
class SimWindows {
public:
    [[nodiscard]] WindowSystem& windows() { return *desktop_; }
    std::uint64_t open(const std::string& class_name, const std::string& title) {
        // Handles count up from 0x100 and are not reused, so a closed window's handle cannot come
        // to name a newer one.
        const std::uint64_t handle = next_++;
        desktop_->add_window(
            {.window = {.handle = handle, .class_name = class_name, .title = title, .visible = true, .rect = opened_at},
             .process_name = "test"});
        return handle;
    }
    void close(std::uint64_t handle) { desktop_->remove_window(handle); }
    bool topmost(std::uint64_t handle) const { return std::ranges::count(desktop_->topmost_windows(), handle) > 0; }

private:
    std::shared_ptr<SimDesktop> desktop_ =
        std::make_shared<SimDesktop>(std::make_shared<SimDisplay>(std::filesystem::path()));
    std::uint64_t next_ = 0x100;
};

// Real windows of a test client on the tests' X11 session.
class X11Windows {
public:
    // Without a session the test is marked failed and both optionals stay empty, because a
    // constructor cannot use a fatal assertion. The client that plays the application and the
    // system under test each get their own way to the same display.
    X11Windows() {
        auto session = zelvo::testing::X11Session::shared();
        if (!session) {
            ADD_FAILURE() << session.error();
            return;
        }
        client_.emplace((*session)->display());
        system_.emplace(X11Connection::open((*session)->display()));
    }
    // Runs while client_ is still alive, since members go only after this body. The session is
    // shared, so windows left open would show up in the listings of later tests. The check covers
    // a constructor that returned early.
    ~X11Windows() {
        if (client_)
            for (const xcb_window_t window : opened_) client_->destroy(window);
    }
    // A copy would hold the same window ids and destroy them a second time.
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    [[nodiscard]] WindowSystem& windows() { return *system_; }
    std::uint64_t open(const std::string& class_name, const std::string& title) {
        const xcb_window_t window = client_->open_window({.class_name = class_name, .title = title});
        opened_.push_back(window);
        return window;
    }
    void close(std::uint64_t handle) {
        client_->destroy(static_cast<xcb_window_t>(handle));
        // Forgotten here so that the destructor does not destroy the same id again.
        std::erase(opened_, static_cast<xcb_window_t>(handle));
    }
    // Reads the state from the window through the test client rather than asking the system that
    // set it, so set_topmost is checked from outside.
    bool topmost(std::uint64_t handle) {
        const auto states = client_->states(static_cast<xcb_window_t>(handle));
        return std::ranges::find(states, "_NET_WM_STATE_ABOVE") != states.end();
    }

private:
    std::optional<zelvo::testing::TestClient> client_;
    std::optional<X11WindowSystem> system_;
    std::vector<xcb_window_t> opened_;
};

struct MachineNames {
    // Gives the test suites readable names instead of 0 and 1; any type other than SimWindows is
    // named X11.
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimWindows> ? "Simulated" : "X11";
    }
};

template <class Machine>
class WindowSystemContract : public ::testing::Test {
protected:
    // Returns a copy, or nothing when the handle is absent. A listing that failed counts as an
    // empty one.
    std::optional<SystemWindow> listed(std::uint64_t handle) {
        for (const SystemWindow& window : machine.windows().top_level_windows().value_or(std::vector<SystemWindow>{}))
            if (window.handle == handle) return window;
        return std::nullopt;
    }

    Machine machine;
};

using Machines = ::testing::Types<SimWindows, X11Windows>;
TYPED_TEST_SUITE(WindowSystemContract, Machines, MachineNames);

TYPED_TEST(WindowSystemContract, AnOpenedWindowIsListedWithItsFacts) {
    // The base class depends on the type parameter, so its members are reached through this->. The
    // title has characters outside ASCII, which must come back unchanged.
    const std::uint64_t handle = this->machine.open("ZelvoNotes", "Notas — ü");
    const std::optional<SystemWindow> window = this->listed(handle);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->class_name, "ZelvoNotes");
    EXPECT_EQ(window->title, "Notas — ü");
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->minimised);
    EXPECT_FALSE(window->tool_window);
    EXPECT_EQ(window->owner, 0U);
    // The listed rectangle and the one read alone are the same frame.
    EXPECT_EQ(this->machine.windows().window_rect(handle), (std::expected<ScreenRect, std::uint32_t>(window->rect)));
}

TYPED_TEST(WindowSystemContract, AMoveIsReadBackWhereItWasAsked) {
    const std::uint64_t handle = this->machine.open("ZelvoTest", "Moved");
    for (const ScreenRect wanted : {ScreenRect{100, 50, 640, 480}, ScreenRect{0, 0, 200, 150}}) {
        // The result is read back without polling, so the new place must be visible by the time
        // the call returns. The second rectangle differs from the first in all four values, so a
        // stale reading cannot pass.
        ASSERT_EQ(this->machine.windows().set_window_pos(handle, wanted), (std::expected<void, std::uint32_t>{}));
        EXPECT_EQ(this->machine.windows().window_rect(handle), (std::expected<ScreenRect, std::uint32_t>(wanted)));
        EXPECT_EQ(this->listed(handle)->rect, wanted);
    }
}

TYPED_TEST(WindowSystemContract, TheTopmostStateIsSetAndCleared) {
    const std::uint64_t handle = this->machine.open("ZelvoTest", "Pinned");
    ASSERT_EQ(this->machine.windows().set_topmost(handle, true), (std::expected<void, std::uint32_t>{}));
    // Polled, because a successful call does not have to mean that the state already shows on the
    // window.
    EXPECT_TRUE(eventually([&] { return this->machine.topmost(handle); }));
    ASSERT_EQ(this->machine.windows().set_topmost(handle, false), (std::expected<void, std::uint32_t>{}));
    EXPECT_TRUE(eventually([&] { return !this->machine.topmost(handle); }));
}

TYPED_TEST(WindowSystemContract, AWindowThatWentAnswersTheInvalidHandleCode) {
    const std::uint64_t handle = this->machine.open("ZelvoTest", "Gone");
    this->machine.close(handle);
    // Waits until the window is really gone before the exact code is compared; the calls below are
    // then made once each.
    ASSERT_TRUE(eventually([&] { return !this->machine.windows().window_rect(handle).has_value(); }));
    const std::unexpected gone(invalid_window_handle);
    EXPECT_EQ(this->machine.windows().window_rect(handle), (std::expected<ScreenRect, std::uint32_t>(gone)));
    EXPECT_EQ(this->machine.windows().set_window_pos(handle, {0, 0, 100, 100}),
              (std::expected<void, std::uint32_t>(gone)));
    EXPECT_EQ(this->machine.windows().set_topmost(handle, true), (std::expected<void, std::uint32_t>(gone)));
    EXPECT_FALSE(this->listed(handle).has_value());
}

}  // namespace
}  // namespace zelvo::platform
