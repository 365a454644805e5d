/*
 * Checks the gate's facts from the inside out: the parsing of a session id, the judgement of a
 * process's elevation from the text of its status, and the gate that joins such facts to a
 * desktop's windows. The first two get literal text, so their results don't depend on who runs
 * them. The gate gets a simulated desktop whose windows carry the ids of real processes, so what
 * it reports depends on the running system and user.
 */
#include "platform/linux/settings_windows.hpp"

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"

namespace zelvo::platform {
namespace {

TEST(LinuxSettingsWindows, ReadTheKernelsSessionId) {
    // The newline after "3" is accepted, but "12x" is refused whole rather than read as 12.
    // 4294967295 fits 32 bits, yet it is the kernel's own mark for a session never set; 4294967296
    // is one too many and must not wrap round to 0.
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"3\n", 3},
        {"4294967295", unknown_session_id},
        {"", unknown_session_id},
        {"-1", unknown_session_id},
        {"4294967296", unknown_session_id},
        {"12x", unknown_session_id},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(parse_session_id(text), id) << text;
    // A gate over no desktop lists nothing and finds nothing.
    LinuxWindowGate gate(nullptr, "GNOME");
    EXPECT_TRUE(gate.top_level_windows().empty());
    EXPECT_EQ(gate.inspect_window(1), std::nullopt);
}

TEST(LinuxSettingsWindows, AProcessIsUnelevatedOnlyUnderTheHubsOwnUidsAndNotRoot) {
    constexpr uid_t us = 1000;
    struct Case {
        const char* what;
        std::string_view status;
        uid_t own_real, own_effective;
        Elevation elevation;
    };
    // A Uid line holds the real, effective, saved and filesystem uids in that order. A real 1000
    // with an effective 0 is elevated, and matching the hub's own uids is not enough when those
    // are 0. Text without two numbers gives Undetermined, which keeps it apart from NotElevated.
    // In the last case only a Uid: that starts a line counts: the 1000 inside the name would give
    // NotElevated, the real line's 0 gives Elevated.
    const Case cases[] = {
        {"ours", "Name:\tx\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\n", us, us, Elevation::NotElevated},
        {"first line", "Uid:\t1000\t1000\t1000\t1000", us, us, Elevation::NotElevated},
        {"another user's", "Uid:\t1001\t1001\t1001\t1001\n", us, us, Elevation::Elevated},
        {"root's", "Uid:\t0\t0\t0\t0\n", us, us, Elevation::Elevated},
        {"set-uid root", "Uid:\t1000\t0\t0\t0\n", us, us, Elevation::Elevated},
        {"effective uid another's", "Uid:\t1000\t1001\t1001\t1001\n", us, us, Elevation::Elevated},
        {"the hub itself root", "Uid:\t0\t0\t0\t0\n", 0, 0, Elevation::Elevated},
        {"no uid line", "Name:\tx\nGid:\t1000\n", us, us, Elevation::Undetermined},
        {"unreadable", "", us, us, Elevation::Undetermined},
        {"one uid only", "Uid:\t1000\n", us, us, Elevation::Undetermined},
        {"not a number", "Uid:\tx\t1000\n", us, us, Elevation::Undetermined},
        {"uid in another line's name", "Name:\tUid:\t1000\t1000\nUid:\t0\t0\t0\t0\n", us, us, Elevation::Elevated},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elevation_from_status(c.status, c.own_real, c.own_effective), c.elevation) << c.what;
}

// The gate's facts over the desktop's windows with real processes behind them: this test's
// own, root's first process, one gone, and none.
TEST(LinuxSettingsWindows, ReportEachWindowWithItsProcessAsProcReadsIt) {
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    const std::string own_image = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    constexpr std::uint32_t never_a_pid = 4194304;  // above the kernel's highest pid
    const auto window = [](std::uint64_t handle, std::uint32_t pid, std::uint64_t owner = 0) {
        SimWindow sim;
        sim.window.handle = handle;
        sim.window.owner = owner;
        sim.window.process_id = pid;
        sim.window.class_name = "Test";
        sim.window.title = "T";
        sim.window.visible = true;
        return sim;
    };
    SimDesktopState state;
    // Handles 1 to 5 land at indexes 0 to 4, and the checks below rely on that order. The last
    // window is owned by the first.
    state.windows = {window(1, own_pid), window(2, 1), window(3, never_a_pid), window(4, 0), window(5, own_pid, 1)};
    auto desktop = std::make_shared<SimDesktop>(nullptr, state);
    LinuxWindowGate gate(desktop, "GNOME");
    const auto windows = gate.top_level_windows();
    ASSERT_EQ(windows.size(), 5U);
    // Run as root, the test's own process counts as elevated, so the expected value has to follow
    // the user.
    const bool as_root = ::getuid() == 0 || ::geteuid() == 0;
    const WindowFacts ours{.visible = true,
                           .unowned = true,
                           .class_name = "Test",
                           .core_child = std::nullopt,
                           .process_id = own_pid,
                           .process_image_name = own_image,
                           .elevation = as_root ? Elevation::Elevated : Elevation::NotElevated};
    EXPECT_EQ(windows[0].facts, ours);
    EXPECT_EQ(windows[0].title, "T");
    // The first process is root's, so elevated whoever runs the test; its image may be hidden.
    EXPECT_EQ(windows[1].facts.elevation, Elevation::Elevated);
    // Handles 3 and 4 have no process to read. Their windows stay in the list, with the facts left
    // unknown.
    for (const std::size_t gone : {2U, 3U}) {
        EXPECT_EQ(windows[gone].facts.process_image_name, std::nullopt) << gone;
        EXPECT_EQ(windows[gone].facts.elevation, Elevation::Undetermined) << gone;
    }
    EXPECT_FALSE(windows[4].facts.unowned);
    // Looking up one handle must agree with the listing; no window has handle 6.
    EXPECT_EQ(gate.inspect_window(5), windows[4].facts);
    EXPECT_EQ(gate.inspect_window(6), std::nullopt);
    EXPECT_EQ(gate.settings_app().image_names, std::vector<std::string>{"gnome-control-center"});
}

}  // namespace
}  // namespace zelvo::platform
