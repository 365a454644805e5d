// The windows offered to paste into, over the simulated desktop: which of the desktop's windows
// a person can choose, in the desktop's order, and why none are offered where the session lists
// none or keeps programs' windows apart, where a paste is refused too.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard_fixture.hpp"
#include "platform/linux/unoffered_window_system.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace zelvo::apps::clipboard {
namespace {

using testing::ClipboardStateTest;

// Builds a window that a person can be offered: visible, 300 by 200 in size, with a title and a
// named process. The tests start from this and spoil one property at a time. The process id
// follows from the handle, so handle 8 gets 1008 and windows with different handles belong to
// different processes.
platform::SimWindow desktop_window(std::uint64_t handle, std::string title, std::string process = "gedit") {
    platform::SimWindow window;
    window.window.handle = handle;
    window.window.process_id = static_cast<std::uint32_t>(1000 + handle);
    window.window.title = std::move(title);
    window.window.visible = true;
    window.window.rect = {10, 10, 300, 200};
    window.process_name = std::move(process);
    return window;
}

// Keeps one simulated desktop and builds the clipboard state anew for each question, so that one
// test can ask the same thing of several kinds of session.
class PasteTargetsTest : public ClipboardStateTest {
protected:
    // Built with a null display: these tests add their windows to the desktop by hand and set up
    // no screens.
    std::shared_ptr<platform::SimDesktop> desktop = std::make_shared<platform::SimDesktop>(nullptr);

    // Replaces the held state with one whose window system and Wayland session name are the given
    // ones. The old state is destroyed by emplace, so a reference from an earlier call must not be
    // used after the next one. No session name stands for a session that is not Wayland, while an
    // empty name is a Wayland session nobody could name.
    [[nodiscard]] ClipboardState& state_on(std::shared_ptr<platform::WindowSystem> windows,
                                           std::optional<std::string> wayland_session = std::nullopt) {
        // The remaining ports stay those of the shared simulated machine, which is how a
        // foreground window set on `sim` reaches the new state.
        platform::ClipboardPorts ports = platform::clipboard_ports(sim);
        ports.windows = std::move(windows);
        ports.wayland_session = std::move(wayland_session);
        return state_.emplace(data.path(), work, ports, local_clock());
    }
    // Asks a fresh state for its paste targets. A failed answer is recorded as a test failure and
    // turned into an empty list, so the caller's comparisons still run.
    [[nodiscard]] PasteTargets targets(std::shared_ptr<platform::WindowSystem> windows,
                                       std::optional<std::string> wayland_session = std::nullopt) {
        auto listed = state_on(std::move(windows), std::move(wayland_session)).paste_targets();
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(PasteTargets{});
    }

private:
    // Optional because the state can only be built once a test has chosen its ports. It owns the
    // object that state_on hands out by reference.
    std::optional<ClipboardState> state_;
};

TEST_F(PasteTargetsTest, OffersTheWindowsAPersonCanBringToTheFrontInTheDesktopsOrder) {
    // Takes the window by value and returns it altered, so a row reads as a good window with one
    // thing wrong. If such a window were offered, the broken condition would be plain.
    const auto changed = [](platform::SimWindow window, auto change) {
        change(window);
        return window;
    };
    desktop->add_window(desktop_window(1, "Notas.txt — gedit"));
    desktop->add_window(changed(desktop_window(2, "Toolbox"), [](auto& w) { w.window.tool_window = true; }));
    // The owner is window 1, which is itself offered, so being owned is the one thing that rules
    // this window out.
    desktop->add_window(changed(desktop_window(3, "Dialog"), [](auto& w) { w.window.owner = 1; }));
    desktop->add_window(changed(desktop_window(4, "Hidden"), [](auto& w) { w.window.visible = false; }));
    desktop->add_window(changed(desktop_window(5, "Panel"), [](auto& w) { w.window.no_activate = true; }));
    desktop->add_window(desktop_window(6, ""));
    // The height stays at 200: one side of zero is enough to leave a window without an area.
    desktop->add_window(changed(desktop_window(7, "No area"), [](auto& w) { w.window.rect.width = 0; }));
    desktop->add_window(desktop_window(8, "Process gone", ""));
    // A window of the test's own process plays Zelvo's own window, which must not be offered as a
    // place to paste into.
    desktop->add_window(changed(desktop_window(9, "Zelvo"),
                                [](auto& w) { w.window.process_id = static_cast<std::uint32_t>(::getpid()); }));
    desktop->add_window(changed(desktop_window(10, "Rascunho — Kate", "kate"), [](auto& w) {
        w.window.minimised = true;  // brought back by the person, it can be pasted into
    }));
    // Compares the whole answer, so order, process name, title and handle all count. Of the ten
    // windows added, 1 and 10 remain, in the order they were added.
    EXPECT_EQ(targets(desktop),
              (PasteTargets{.windows = {{"gedit", "Notas.txt — gedit", 1}, {"kate", "Rascunho — Kate", 10}},
                            .unavailable = std::nullopt}));
}

// Where no window is listed, the answer says why, and a paste is refused for the same reason
// on a Wayland session whose compositor keeps programs' windows apart. A compositor that lists
// its windows (sway, KWin) tells which one is in front, so there the windows are offered and a
// paste for the one in front is staged.
TEST_F(PasteTargetsTest, SaysWhyNoWindowIsOfferedAndPastesWhereTheCompositorListsItsWindows) {
    // This window is seen only by the last case, the one that is handed `desktop`; that is why its
    // expected count is one.
    desktop->add_window(desktop_window(1, "Notas.txt — gedit"));
    const std::string not_listed =
        "This desktop session does not let Zelvo list its windows. Type the name of the window's program instead.";
    // The reason for an empty list and the result of a paste are separate columns because they can
    // differ: the first two cases list nothing and still stage a paste.
    const struct {
        const char* name;
        std::shared_ptr<platform::WindowSystem> windows;
        std::optional<std::string> wayland_session;
        std::optional<std::string> why;  // none: the window is offered
        std::string paste;               // "(ok)" when staged
    } cases[] = {
        {"no desktop", nullptr, std::nullopt, not_listed, "(ok)"},
        {"an X11 session that lists no windows", std::make_shared<platform::UnofferedWindowSystem>("X"), std::nullopt,
         not_listed, "(ok)"},
        {"a named Wayland session that lists no windows", std::make_shared<platform::UnofferedWindowSystem>("GNOME"),
         "GNOME",
         "On GNOME's Wayland session Zelvo cannot see the window in front or paste into another program, so it has "
         "no windows for you to choose from.",
         "On GNOME's Wayland session Zelvo cannot see the window in front or paste into another program; nothing was "
         "copied."},
        {"a Wayland session of no known name", std::make_shared<platform::UnofferedWindowSystem>(""), "",
         "On a Wayland session Zelvo cannot see the window in front or paste into another program, so it has no "
         "windows for you to choose from.",
         "On a Wayland session Zelvo cannot see the window in front or paste into another program; nothing was "
         "copied."},
        {"a Wayland session without a window system", nullptr, "sway",
         "On sway's Wayland session Zelvo cannot see the window in front or paste into another program, so it has "
         "no windows for you to choose from.",
         "On sway's Wayland session Zelvo cannot see the window in front or paste into another program; nothing was "
         "copied."},
        {"a Wayland compositor that lists its windows", desktop, "sway", std::nullopt, "(ok)"},
    };
    for (const auto& each : cases) {
        const PasteTargets listed = targets(each.windows, each.wayland_session);
        EXPECT_EQ(listed.unavailable, each.why) << each.name;
        EXPECT_EQ(listed.windows.size(), each.why ? 0U : 1U) << each.name;
        // Puts in front the very window that the paste expects, by process name and handle, so a
        // refusal can come only from the kind of session and not from a wrong target.
        sim->set_foreground(
            platform::ForegroundTarget{.process_name = "gedit", .protection = std::nullopt, .handle = 1});
        // Uses a new state, so the paste does not lean on the listing made just before.
        EXPECT_EQ(testing::refusal(state_on(each.windows, each.wayland_session)
                                       .assisted_paste({.text = "olá",
                                                        .expected_target = {.process_name = "gedit",
                                                                            .window_title = std::nullopt,
                                                                            .window_handle = 1}})),
                  each.paste)
            << each.name;
    }
}

}  // namespace
}  // namespace zelvo::apps::clipboard
