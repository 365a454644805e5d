// A fired desktop shortcut on the main thread: announced to the page and the window "main"
// brought forward, or nothing at all when it resolves to nothing.
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/shortcut_commands.hpp"
#include "shell/headless_host.hpp"
#include "support/test_support.hpp"

namespace zelvo::shell {
namespace {

using namespace std::chrono_literals;

// Records events in arrival order. The loop thread emits while the test thread reads, so both
// sides take the mutex, and seen() hands out a copy that later events cannot alter.
class Events final : public hub::EventSink {
public:
    void emit(std::string_view event, const json::Value& payload) override {
        std::scoped_lock lock(mutex_);
        seen_.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, json::Value>> seen() {
        std::scoped_lock lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, json::Value>> seen_;
};

// Accepts every registration and never fires anything itself; the tests play the key press by
// calling dispatch_fired_shortcut.
class AcceptingShortcuts final : public desktop::ShortcutAdapter {
public:
    std::string describe() const override { return "AcceptingShortcuts"; }
    std::expected<void, desktop::ShortcutError> register_shortcut(std::string_view,
                                                                  const desktop::Combination&) override {
        return {};
    }
    std::expected<void, desktop::ShortcutError> unregister_shortcut(std::string_view) override { return {}; }
};

class DesktopShortcuts : public ::testing::Test {
protected:
    DesktopShortcuts() {
        states.manage(desktop);
        // The loop must be running before the first on_main call, which waits for work done on
        // this thread.
        loop = std::thread([this] { (void)host.run({}); });
        // Minimized and hidden is the starting point of both tests: {false, true, false} in
        // WindowState.
        on_main([this] { host.minimize_window(std::string(hub::main_window_label)); });
        on_main([this] { (void)host.set_window_visible(hub::main_window_label, false); });
        // Defining the binding does not switch shortcuts on; a test has to call enable for "go" to
        // resolve.
        const desktop::ShortcutBinding binding{
            "go", {{desktop::Modifier::Shift}, desktop::ShortcutKey::F2}, desktop::ToggleProfiles{"work", "home"}};
        EXPECT_TRUE(desktop->shortcut_registry().define(desktop->store(), *shortcuts, binding));
    }
    ~DesktopShortcuts() override {
        // The exit request comes before the join, which waits for run() to return. Destroying a
        // thread that is still joinable would terminate the process.
        host.request_exit(0);
        loop.join();
    }
    // Runs work on the loop thread and returns once it has finished, so a test can check its
    // effects straight afterwards. It returns void because ASSERT_EQ needs that.
    void on_main(std::function<void()> work) {
        std::promise<void> done;
        host.run_on_main([&] {
            work();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    }

    // Members are built in this order: host takes the address of events, app is built from the
    // four before it, and desktop uses folder and shortcuts.
    testing::TempDir folder;
    Events events;
    HeadlessHost host{&events};
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    hub::AppHandle app{states, runtime, events, host};
    std::shared_ptr<AcceptingShortcuts> shortcuts = std::make_shared<AcceptingShortcuts>();
    std::shared_ptr<desktop::DesktopState> desktop =
        desktop::DesktopState::create(folder.path(), {nullptr, nullptr, shortcuts}, nullptr, nullptr, {});
    std::thread loop;
};

TEST_F(DesktopShortcuts, AResolvedShortcutIsAnnouncedAndBringsTheWindowForward) {
    ASSERT_TRUE(desktop->shortcut_registry().enable(desktop->store(), *shortcuts));
    on_main([this] { desktop::dispatch_fired_shortcut(app, "go"); });
    EXPECT_EQ(host.window(hub::main_window_label), (HeadlessHost::WindowState{true, false, true}));
    // The binding toggles, so the same id gives "work" on the first firing and "home" on the
    // second.
    on_main([this] { desktop::dispatch_fired_shortcut(app, "go"); });
    const auto seen = events.seen();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].first, "zelvo://desktop-shortcut");
    EXPECT_EQ(seen[0].second, json::Value::parse(R"({"kind":"applyProfile","profileId":"work"})"));
    EXPECT_EQ(seen[1].second, json::Value::parse(R"({"kind":"applyProfile","profileId":"home"})"));
}

TEST_F(DesktopShortcuts, AShortcutThatResolvesToNothingChangesNothing) {
    // Two ways to resolve to nothing: a defined id while shortcuts are off, then an undefined id
    // while they are on.
    on_main([this] { desktop::dispatch_fired_shortcut(app, "go"); });  // shortcuts are off
    ASSERT_TRUE(desktop->shortcut_registry().enable(desktop->store(), *shortcuts));
    on_main([this] { desktop::dispatch_fired_shortcut(app, "gone"); });
    EXPECT_TRUE(events.seen().empty());
    EXPECT_EQ(host.window(hub::main_window_label), (HeadlessHost::WindowState{false, true, false}));
}

}  // namespace
}  // namespace zelvo::shell
