// Camera safe mode with a scripted window host and a manual clock: the saved switch, camera use
// by the runtime and by other modules' leases, and the indicator's creation, its failures and
// the retry gate.
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_settings_store.hpp"
#include "core/clock.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/settings/settings.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::camera {
namespace {

using zelvo::testing::english_key;

// The window host as a script: each step may be told to fail once or always.
class ScriptedWindows final : public IndicatorWindows {
public:
    // A name keeps failing for as long as it is in the set, and it must match exactly. In
    // "request:<n>", n is the integer value of the IndicatorRequest to refuse.
    std::set<std::string> failing;  // "build", "handle", "exclude", "affinity", "request:<n>"
    // Starts at the value that confirms exclusion from capture, so creation succeeds unless a test
    // changes it.
    std::uint32_t affinity = capture_excluded_affinity;
    bool main_window = true;
    bool windows_above = true;
    std::optional<Monitor> monitor;
    // Runs at the start of build(), before the "build" failure is looked up and before anything is
    // recorded. A callback that throws therefore leaves `built` and `open` empty, and one that
    // calls back into the mode does so while creation is still under way.
    std::function<void()> during_build;
    // Holds the specs of successful builds only; a refused or throwing build adds nothing.
    std::vector<IndicatorWindowSpec> built;
    std::set<IndicatorWindowId> open;
    std::map<IndicatorWindowId, std::vector<IndicatorRequest>> requests;
    // Written by request_close() alone. A window removed through destroy() leaves `open` but does
    // not appear here.
    std::vector<IndicatorWindowId> closed;
    // Set to false, it makes is_visible() deny a window that is still in `open`, which is how a
    // test plays an indicator lost without being closed.
    bool report_visible = true;

    bool keeps_windows_above() override { return windows_above; }
    bool has_main_window() override { return main_window; }
    std::optional<Monitor> main_window_monitor() override { return monitor; }
    std::expected<IndicatorWindowId, std::string> build(const IndicatorWindowSpec& spec) override {
        if (during_build) during_build();
        if (failing.contains("build")) return std::unexpected(std::string("no display"));
        built.push_back(spec);
        // Ids are counted up before use, so the first window of a host is 1. The tests rely on
        // this when they look up requests[1] or expect `closed` to be {1}.
        open.insert(++next_);
        return next_;
    }
    std::expected<void, std::string> native_handle(IndicatorWindowId) override { return step("handle"); }
    std::expected<void, std::string> exclude_from_capture(IndicatorWindowId) override { return step("exclude"); }
    std::expected<std::uint32_t, std::string> capture_affinity(IndicatorWindowId) override {
        if (failing.contains("affinity")) return std::unexpected(std::string("access denied"));
        return affinity;
    }
    std::expected<void, std::string> request(IndicatorWindowId window, IndicatorRequest request) override {
        // Checked before recording, so a refused request never shows up in `requests`.
        if (failing.contains("request:" + std::to_string(static_cast<int>(request))))
            return std::unexpected(std::string("refused"));
        requests[window].push_back(request);
        return {};
    }
    std::expected<bool, std::string> is_visible(IndicatorWindowId window) override {
        return report_visible && open.contains(window);
    }
    bool request_close(IndicatorWindowId window) override {
        closed.push_back(window);
        open.erase(window);
        return true;
    }
    void hide(IndicatorWindowId) override {}
    void destroy(IndicatorWindowId window) override { open.erase(window); }

private:
    // The text is built from the step's name, for example "error handle", so the failure table can
    // tell which step's message reached last_error.
    std::expected<void, std::string> step(const std::string& name) {
        if (failing.contains(name)) return std::unexpected(std::string("error ") + name);
        return {};
    }
    IndicatorWindowId next_ = 0;
};

// Holds the mode with its four collaborators. Tests change the shared host, leases and clock, then
// read the outcome from the snapshot that refresh() returns.
class SafeMode : public ::testing::Test {
protected:
    // Created on first use, from whatever windows_ and settings_ point to at that moment. To swap
    // either one, a test must also reset mode_, or the mode goes on using the objects it was built
    // with.
    CameraSafeMode& mode() {
        if (!mode_) mode_ = std::make_unique<CameraSafeMode>(windows_, settings_, leases_, clock_);
        return *mode_;
    }
    // Passes the revision just read, because set_enabled() refuses one that differs from the
    // stored revision. A failed ASSERT here returns from this helper only, not from the calling
    // test.
    void switch_on() {
        const auto on = mode().set_enabled(true, mode().refresh().revision);
        ASSERT_TRUE(on.has_value()) << on.error();
    }
    // The namespace decides whether the lease counts as use by another module. The claim is
    // exclusive, so a test that takes several leases names a different camera for each.
    void lease_camera(const std::string& name_space, const std::string& camera) {
        const auto owner = device_leases::LeaseOwner::create(name_space, "one").value();
        auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::Camera, camera).value();
        ASSERT_TRUE(leases_->acquire({device_leases::LeaseClaim{.key = key,
                                                                .producer = std::nullopt,
                                                                .budget_units = 0,
                                                                .mode = device_leases::LeaseMode::ExclusiveProducer}},
                                     owner));
    }

    // Declared before settings_, whose initialiser uses this path. Members are destroyed in
    // reverse order, so the folder also outlasts the store and the mode.
    zelvo::testing::TempDir data_;
    std::shared_ptr<ScriptedWindows> windows_ = std::make_shared<ScriptedWindows>();
    std::shared_ptr<settings::ModuleSettingsStore> settings_ = camera_settings_store(data_ / "settings");
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_ = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1000);
    std::unique_ptr<CameraSafeMode> mode_;
};

// Besides the object form, a one-element array is read as the bare value: [false] gives false,
// while [true, true] is refused as not being an object.
TEST(SafeModeSettings, AcceptOnlyTheOneMember) {
    using Json = nlohmann::ordered_json;
    const struct {
        Json value;
        std::optional<bool> enabled;
        const char* fault;
    } cases[] = {
        {Json{{"enabled", true}}, true, ""},
        {Json::array({false}), false, ""},
        {Json::object(), std::nullopt, "missing member `enabled`"},
        {Json{{"enabled", true}, {"theme", 1}}, std::nullopt, "unexpected member `theme`"},
        {Json{{"enabled", "yes"}}, std::nullopt, "`enabled` must be a boolean"},
        {Json::array({true, true}), std::nullopt, "expected an object"},
    };
    for (const auto& c : cases) {
        const auto read = read_safe_mode_settings(c.value);
        // Tests whether a value is expected, not whether it is true, so the [false] row takes this
        // branch as well. A failed read never equals a bool, so the comparison also proves that
        // reading succeeded.
        if (c.enabled) {
            EXPECT_EQ(read, *c.enabled) << c.value.dump();
        } else {
            ASSERT_FALSE(read.has_value()) << c.value.dump();
            // Only the start of the message is fixed; the reader may add detail after it.
            EXPECT_TRUE(read.error().starts_with(c.fault)) << read.error();
        }
    }
}

TEST_F(SafeMode, InvalidSettingsLeaveTheModeOffWithTheReadersText) {
    const auto invalid = [](const char* reason) {
        return english_key("backend.cameraSafeMode.safeModeSettingsAre", {{"error", reason}});
    };
    // A fresh folder: an empty object at revision 0.
    EXPECT_EQ(mode().snapshot(),
              (CameraSafeModeSnapshot{false, false, false, false, 0, invalid("missing member `enabled`")}));
    // The store is at revision 0, so an expected revision of 2 is refused. Nothing is written,
    // which the next save shows by succeeding with 0.
    const auto stale = mode().set_enabled(true, 2);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), english_key("backend.cameraSafeMode.safeModeSettingsChanged",
                                         {{"revision", "0"}, {"expectedRevision", "2"}}));
    // Invalid stored settings do not block a save: it replaces them, moves the revision from 0 to
    // 1 and clears the error.
    const auto saved = mode().set_enabled(true, 0);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, (CameraSafeModeSnapshot{true, false, false, false, 1, std::nullopt}));

    // Written straight to the store, past the mode, and read by a second mode built afterwards.
    // The extra member makes the whole value invalid, so the mode is off even though `enabled` is
    // true, and the snapshot still carries the new revision, 2.
    ASSERT_TRUE(settings_->save("com.zelvo.camera-safe", 1, nlohmann::ordered_json{{"enabled", true}, {"x", 1}}));
    CameraSafeMode reloaded(windows_, settings_, leases_, clock_);
    EXPECT_EQ(reloaded.snapshot(),
              (CameraSafeModeSnapshot{false, false, false, false, 2, invalid("unexpected member `x`")}));
}

TEST_F(SafeMode, TheIndicatorFollowsCameraUse) {
    switch_on();
    // The switch alone creates no window; camera use is needed too.
    EXPECT_TRUE(windows_->built.empty());
    // The second argument is a sequence number that orders the reports, so that a late one cannot
    // undo a newer one.
    mode().report_camera_activity(true, 1);
    auto shown = mode().refresh();
    EXPECT_TRUE(shown.indicator_visible);
    EXPECT_TRUE(shown.display_capture_excluded);
    EXPECT_TRUE(shown.camera_active);
    ASSERT_EQ(windows_->built.size(), 1U);
    EXPECT_EQ(windows_->built[0].label, "camera-safe-indicator");
    EXPECT_EQ(windows_->built[0].page, "camera-indicator.html");
    EXPECT_EQ(windows_->built[0].title, "Zelvo — Camera active");
    EXPECT_EQ(windows_->built[0].width, 252U);
    EXPECT_EQ(windows_->built[0].height, 46U);
    EXPECT_FALSE(windows_->built[0].position.has_value());  // no monitor known: centred
    // The vector comparison fixes the order as well as the contents: Show comes last, once the
    // window already ignores the mouse, cannot take focus and stays on top.
    EXPECT_EQ(windows_->requests[1],
              (std::vector<IndicatorRequest>{IndicatorRequest::IgnoreCursor, IndicatorRequest::NotFocusable,
                                             IndicatorRequest::NotClosable, IndicatorRequest::SkipTaskbar,
                                             IndicatorRequest::AlwaysOnTop, IndicatorRequest::Show}));

    mode().report_camera_activity(false, 0);  // older than the last one: ignored
    EXPECT_TRUE(mode().refresh().indicator_visible);
    mode().report_camera_activity(false, 1);  // an equal sequence is applied
    const auto hidden = mode().refresh();
    EXPECT_FALSE(hidden.indicator_visible);
    EXPECT_FALSE(hidden.display_capture_excluded);
    // Hiding closes the window through request_close() exactly once.
    EXPECT_EQ(windows_->closed, std::vector<IndicatorWindowId>{1});
}

TEST_F(SafeMode, OnlyOtherModulesLeasesCount) {
    switch_on();
    // A lease under this namespace is not counted as camera use, even though the switch is on.
    lease_camera("com.zelvo.cam", "front");
    EXPECT_FALSE(mode().refresh().camera_active);
    lease_camera("com.zelvo.meet", "side");
    // No activity is reported in this test, so the other module's lease is enough by itself to
    // bring up the indicator.
    const auto shown = mode().refresh();
    EXPECT_TRUE(shown.camera_active);
    EXPECT_TRUE(shown.indicator_visible);
}

TEST_F(SafeMode, EachFailedCreationStepHidesTheIndicatorAndWaitsFiveSeconds) {
    const auto error = [](const char* key, const char* text) { return english_key(key, {{"error", text}}); };
    const struct {
        const char* name;
        std::function<void(ScriptedWindows&)> arrange;
        std::string text;
        // True for the steps that come after a successful build, where a window exists and has to
        // be closed again. The earlier rows, and the one that throws inside build(), have no
        // window to dismiss.
        bool window_dismissed;
    } cases[] = {
        {"no window above the others", [](ScriptedWindows& w) { w.windows_above = false; },
         english_key("backend.cameraSafeMode.indicatorNotOffered"), false},
        {"no main window", [](ScriptedWindows& w) { w.main_window = false; },
         "The Zelvo main window is not available to position the indicator.", false},
        {"build", [](ScriptedWindows& w) { w.failing.insert("build"); },
         error("backend.cameraSafeMode.couldNotCreateCamera", "no display"), false},
        {"handle", [](ScriptedWindows& w) { w.failing.insert("handle"); },
         error("backend.cameraSafeMode.couldNotObtainIndicator", "error handle"), true},
        {"exclusion refused", [](ScriptedWindows& w) { w.failing.insert("exclude"); },
         english_key("backend.cameraSafeMode.windowsRefusedToExclude", {{"fromWin32", "error exclude"}}), true},
        {"affinity unreadable", [](ScriptedWindows& w) { w.failing.insert("affinity"); },
         english_key("backend.cameraSafeMode.windowsDidNotAllow", {{"fromWin32", "access denied"}}), true},
        {"affinity 0x1", [](ScriptedWindows& w) { w.affinity = 1; },
         english_key("backend.cameraSafeMode.windowsConfirmedUnexpectedAffinity", {{"affinity", "0x1"}}), true},
        {"mouse input", [](ScriptedWindows& w) { w.failing.insert("request:0"); },
         error("backend.cameraSafeMode.safeIndicatorCouldNot", "refused"), true},
        {"show", [](ScriptedWindows& w) { w.failing.insert("request:5"); },
         error("backend.cameraSafeMode.couldNotShowCamera", "refused"), true},
        {"a fault", [](ScriptedWindows& w) { w.during_build = [] { throw std::runtime_error("boom"); }; },
         english_key("backend.cameraSafeMode.cameraSafeIndicatorFailed"), false},
    };
    for (const auto& c : cases) {
        // Each row gets a new host, mode and settings folder, so its revision starts at 0 again.
        // The leases and the clock carry over, and the clock only moves forward.
        windows_ = std::make_shared<ScriptedWindows>();
        mode_.reset();
        const zelvo::testing::TempDir folder;
        settings_ = camera_settings_store(folder / "settings");
        c.arrange(*windows_);
        switch_on();
        mode().report_camera_activity(true, 1);
        const auto failed = mode().refresh();
        EXPECT_FALSE(failed.indicator_visible) << c.name;
        EXPECT_FALSE(failed.display_capture_excluded) << c.name;
        // The row that throws expects a general message: the exception's own text, "boom", does
        // not reach last_error.
        EXPECT_EQ(failed.last_error, c.text) << c.name;
        EXPECT_TRUE(windows_->open.empty()) << c.name;
        EXPECT_EQ(windows_->closed.size(), c.window_dismissed ? 1U : 0U) << c.name;
        EXPECT_EQ(windows_->built.size(), c.window_dismissed ? 1U : 0U) << c.name;

        // Within five seconds nothing is tried again; after them the next refresh does.
        *windows_ = ScriptedWindows{};
        // The host was reset by assigning to the object, not to the pointer, because the mode
        // holds that same object. This clears the arranged failure and the records together. The
        // waits then add up to 4999 + 1 = 5000 ms, so a retry is allowed at exactly five seconds
        // and not one millisecond sooner.
        clock_->advance_ms(4999);
        EXPECT_FALSE(mode().refresh().indicator_visible) << c.name;
        EXPECT_TRUE(windows_->built.empty()) << c.name;
        clock_->advance_ms(1);
        const auto retried = mode().refresh();
        EXPECT_TRUE(retried.indicator_visible) << c.name;
        EXPECT_FALSE(retried.last_error.has_value()) << c.name;
    }
}

TEST_F(SafeMode, SwitchingOffDuringCreationDismissesTheNewWindow) {
    switch_on();
    // Reports the end of camera use from inside build(), on the same thread, so the mode must be
    // able to accept a report while it is creating a window. Sequence 2 is newer than the 1 that
    // started the use. The saved switch stays on throughout.
    windows_->during_build = [this] { mode().report_camera_activity(false, 2); };
    mode().report_camera_activity(true, 1);
    const auto after = mode().refresh();
    EXPECT_FALSE(after.indicator_visible);
    // The window was built before the change could be acted on, so it has to be closed rather than
    // left open or shown.
    EXPECT_EQ(windows_->closed, std::vector<IndicatorWindowId>{1});
}

TEST_F(SafeMode, ALostIndicatorIsForgottenAndMadeAgain) {
    windows_->monitor = Monitor{.x = 1920, .y = 0, .width = 2560, .height = 1440, .scale = 2.0};
    switch_on();
    mode().report_camera_activity(true, 1);
    ASSERT_TRUE(mode().refresh().indicator_visible);
    // The window stays in the host's `open` set; only the visibility answer changes. One refresh
    // both drops the old indicator and builds another, with no five-second wait, since the clock
    // does not move here.
    windows_->report_visible = false;
    const auto again = mode().refresh();
    EXPECT_TRUE(again.indicator_visible);
    ASSERT_EQ(windows_->built.size(), 2U);
    const auto position = windows_->built[1].position.value();
    // The sum is done in physical pixels and then divided by the scale: 1920 + 2560 - 504 - 36 =
    // 3940, and 3940 / 2 = 1970. Window width and margin are both scaled first, which leaves the
    // margin at 18 after the division.
    EXPECT_DOUBLE_EQ(position.first, (1920.0 + 2560.0 - 252.0 * 2 - 18.0 * 2) / 2);
    EXPECT_DOUBLE_EQ(position.second, 18.0);
}

TEST_F(SafeMode, ALeaseQueryFailureStaysInLastErrorUntilAQuerySucceeds) {
    switch_on();
    // Makes the lease query fail. The failure is reported in last_error but is not taken as camera
    // use, so camera_active stays false.
    leases_->poison_for_test();
    const auto failed = mode().refresh();
    ASSERT_TRUE(failed.last_error.has_value());
    EXPECT_TRUE(failed.last_error->starts_with("Could not confirm which programs are using the camera: "));
    EXPECT_FALSE(failed.camera_active);
}

TEST(IndicatorPosition, TreatsAScaleBelowOneAsOne) {
    // With the scale raised to 1, x is 1920 - 252 - 18 = 1650. Using 0.5 as given would yield
    // (1920 - 126 - 9) / 0.5 = 3570, far beyond the monitor's right edge.
    const auto position = indicator_position(Monitor{.x = 0, .y = 0, .width = 1920, .height = 1080, .scale = 0.5});
    EXPECT_DOUBLE_EQ(position.first, 1920.0 - 252 - 18);
    EXPECT_DOUBLE_EQ(position.second, 18.0);
}

}  // namespace
}  // namespace zelvo::camera
