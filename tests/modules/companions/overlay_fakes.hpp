/*
 * Stands in for the window system behind CompanionOverlayRuntime. Most window operations pass
 * through call(), which takes the lock, notes the name, refuses if a test asked for that, and then
 * changes the one Window held. Tests steer it with the setters and fail(), and read the result
 * through window() and take_calls(). OverlayRig wires such a fake to a real runtime, together with
 * simulated session events and capture exclusion, and collects the states the runtime announces.
 */
#pragma once
// A window framework for the overlay's runtime that keeps its one window as state, records
// the calls of its callers and fails the operations a test names; and the runtime built on it.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/threads.hpp"
#include "modules/companions/overlay_runtime.hpp"
#include "platform/sim/sim_session_events.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions::testing {

class FakeOverlayWindows final : public OverlayWindows {
public:
    // What the calls have made of the window so far; a newly built one starts hidden, without size
    // and at 0, 0.
    struct Window {
        std::uint64_t handle = 0;
        bool visible = false;
        bool click_through = false;
        bool focusable = false;
        bool above = false;
        std::uint32_t width = 0, height = 0;
        std::int32_t x = 0, y = 0;
    };

    std::vector<MonitorWorkArea> monitors() override {
        std::lock_guard lock(mutex_);
        return monitors_;
    }
    bool offered() override {
        std::lock_guard lock(mutex_);
        return offered_;
    }
    void set_offered(bool offered) {
        std::lock_guard lock(mutex_);
        offered_ = offered;
    }
    std::expected<std::uint64_t, std::string> build() override {
        // The return type is spelled out because the body returns both an error and a plain
        // handle, and call() takes its own return type from it.
        return call("build", [&]() -> std::expected<std::uint64_t, std::string> {
            if (window_) return std::unexpected(std::string("window `companion-overlay` already exists"));
            // Each window gets a handle one higher than the last, so a rebuilt window can be told
            // from its predecessor. The first is 0x400001.
            window_ = Window{.handle = ++built_};
            return window_->handle;
        });
    }
    std::expected<void, std::string> set_click_through(bool pass) override {
        // Two names for the two directions, so a test can make one fail while the other works.
        // set_focusable does the same.
        return change(pass ? "click-through" : "take-clicks", [&](Window& w) { w.click_through = pass; });
    }
    std::expected<void, std::string> skip_taskbar() override {
        // Has no state to keep, but is still recorded and still fails when there is no window.
        return change("skip-taskbar", [](Window&) {});
    }
    std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) override {
        return change("resize", [&](Window& w) { std::tie(w.width, w.height) = std::pair(width, height); });
    }
    std::expected<void, std::string> move(std::int32_t x, std::int32_t y) override {
        return change("move", [&](Window& w) { std::tie(w.x, w.y) = std::pair(x, y); });
    }
    std::expected<void, std::string> show() override {
        return change("show", [](Window& w) { w.visible = true; });
    }
    std::expected<void, std::string> hide() override {
        return change("hide", [](Window& w) { w.visible = false; });
    }
    std::expected<void, std::string> keep_above() override {
        return change("keep-above", [](Window& w) { w.above = true; });
    }
    std::expected<void, std::string> set_focusable(bool focusable) override {
        return change(focusable ? "focusable" : "not-focusable", [&](Window& w) { w.focusable = focusable; });
    }
    std::expected<void, std::string> focus() override {
        // Does not touch active_; a test that wants the overlay active says so with set_active.
        return change("focus", [](Window&) {});
    }
    std::expected<std::uint64_t, std::string> native_handle() override {
        return call("native-handle", [&]() -> std::expected<std::uint64_t, std::string> {
            if (!window_) return std::unexpected(std::string("no window"));
            return window_->handle;
        });
    }
    bool request_close() override {
        std::lock_guard lock(mutex_);
        // Recorded even when there is no window to close. Closing, destroying and activating
        // bypass call(), so fail() has no effect on them and they are noted from whichever thread
        // they come.
        calls_.push_back("close");
        if (!window_) return false;
        window_.reset();
        return true;
    }
    void destroy() override {
        std::lock_guard lock(mutex_);
        calls_.push_back("destroy");
        window_.reset();
    }
    std::optional<PointerPosition> pointer() override {
        std::lock_guard lock(mutex_);
        // Counted instead of being added to the calls, so a test can tell whether the pointer is
        // still being polled.
        ++pointer_reads_;
        return pointer_;
    }
    std::optional<std::uint64_t> active_window() override {
        std::lock_guard lock(mutex_);
        return active_;
    }
    void activate(std::uint64_t window) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("activate " + std::to_string(window));
    }

    // Test face.
    void set_monitors(std::vector<MonitorWorkArea> monitors) {
        std::lock_guard lock(mutex_);
        monitors_ = std::move(monitors);
    }
    // Takes the name as it is recorded, such as "show" or "take-clicks". The operation keeps
    // failing until heal().
    void fail(std::string operation) {
        std::lock_guard lock(mutex_);
        failing_.insert(std::move(operation));
    }
    void heal() {
        std::lock_guard lock(mutex_);
        failing_.clear();
    }
    void set_pointer(std::optional<PointerPosition> pointer) {
        std::lock_guard lock(mutex_);
        pointer_ = pointer;
    }
    void set_active(std::optional<std::uint64_t> window) {
        std::lock_guard lock(mutex_);
        active_ = window;
    }
    // A copy taken under the lock; later calls do not show in it.
    std::optional<Window> window() {
        std::lock_guard lock(mutex_);
        return window_;
    }
    // Empties the record as well, so the next call returns what came after this one.
    std::vector<std::string> take_calls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }
    int pointer_reads() {
        std::lock_guard lock(mutex_);
        return pointer_reads_;
    }

private:
    // Records the calls of the runtime's callers; the cursor thread's, which come at any time,
    // are left out.
    template <class Body>
    auto call(const std::string& name, Body body) -> decltype(body()) {
        std::lock_guard lock(mutex_);
        // Noted before the refusal is decided, so a failed attempt appears among the calls too.
        // With "show" failing, the list gains "show" and the caller gets "show refused".
        if (current_thread_name() != "zelvo-companion-cursor") calls_.push_back(name);
        if (failing_.contains(name)) return std::unexpected(name + " refused");
        // Runs with the mutex held. The mutex is not recursive, so a body must use the members
        // directly and not call the public methods.
        return body();
    }
    template <class Change>
    std::expected<void, std::string> change(const std::string& name, Change change) {
        // The window is checked after the refusal: an operation that is set to fail reports that
        // even when no window exists.
        return call(name, [&]() -> std::expected<void, std::string> {
            if (!window_) return std::unexpected(std::string("window `companion-overlay` not found"));
            change(*window_);
            return {};
        });
    }

    std::mutex mutex_;
    bool offered_ = true;
    std::vector<MonitorWorkArea> monitors_{{"DP-1", 1.0, 0, 0, 1920, 1040}};
    std::optional<Window> window_;
    std::uint64_t built_ = 0x400000;
    std::set<std::string> failing_;
    std::vector<std::string> calls_;
    std::optional<PointerPosition> pointer_;
    std::optional<std::uint64_t> active_;
    int pointer_reads_ = 0;
};

// A runtime on fakes, in a companions folder of its own, with the consent given.
struct OverlayRig {
    // First, because the companions state below is built from its path, and so that the folder
    // outlasts everything that uses it.
    zelvo::testing::TempDir data;
    std::shared_ptr<CompanionsState> companions = std::make_shared<CompanionsState>(data / "companions", nullptr);
    std::shared_ptr<FakeOverlayWindows> windows = std::make_shared<FakeOverlayWindows>();
    std::shared_ptr<platform::SimCaptureExclusion> exclusion = std::make_shared<platform::SimCaptureExclusion>();
    std::shared_ptr<platform::SimSessionEvents> session = std::make_shared<platform::SimSessionEvents>();
    std::mutex events_mutex;
    std::vector<OverlayState> events;
    // Last, so it is destroyed before the mutex and the events its announcements write to.
    std::shared_ptr<CompanionOverlayRuntime> runtime;

    explicit OverlayRig(bool consent = true) {
        // Given before the runtime exists, so the runtime finds the consent already set or, with
        // false, missing.
        give_consent(consent);
        runtime = std::make_shared<CompanionOverlayRuntime>(OverlayParts{
            .folder = data / "companions",
            .companions = companions,
            .windows = windows,
            .exclusion = exclusion,
            .session = session,
            .announce =
                [this](const OverlayState& state) {
                    // The callback holds the rig's address, and the lock guards events against a
                    // test reading it meanwhile. A test that reads events directly must take
                    // events_mutex as well.
                    std::lock_guard lock(events_mutex);
                    events.push_back(state);
                },
        });
    }
    // Stops the runtime while all members are still alive, since it may announce through this rig
    // until then.
    ~OverlayRig() { runtime->stop_for_exit(); }

    void give_consent(bool value) {
        // value() throws if the state cannot be locked, which ends the test instead of going on
        // without the consent.
        auto guard = companions->lock().value();
        guard->consents.consents.desktop_presence = value;
    }
    std::size_t event_count() {
        std::lock_guard lock(events_mutex);
        return events.size();
    }
    std::filesystem::path overlay_file() const { return data / "companions" / "overlay.json"; }
};

}  // namespace zelvo::companions::testing
