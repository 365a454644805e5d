// The windows offered to paste into, over the simulated desktop: which of the desktop's windows
// a person can choose, in the desktop's order, and why none are offered where the session lists
// none or keeps programs' windows apart.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard_fixture.hpp"
#include "platform/linux/unoffered_window_system.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace zelvo::apps::clipboard {
namespace {

using testing::ClipboardStateTest;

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

class PasteTargetsTest : public ClipboardStateTest {
protected:
    std::shared_ptr<platform::SimDesktop> desktop = std::make_shared<platform::SimDesktop>(nullptr);

    [[nodiscard]] PasteTargets targets(std::shared_ptr<platform::WindowSystem> windows,
                                       std::optional<std::string> wayland_session = std::nullopt) {
        platform::ClipboardPorts ports = platform::clipboard_ports(sim);
        ports.windows = std::move(windows);
        ports.wayland_session = std::move(wayland_session);
        ClipboardState state(data.path(), work, ports, local_clock());
        auto listed = state.paste_targets();
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(PasteTargets{});
    }
};

TEST_F(PasteTargetsTest, OffersTheWindowsAPersonCanBringToTheFrontInTheDesktopsOrder) {
    const auto changed = [](platform::SimWindow window, auto change) {
        change(window);
        return window;
    };
    desktop->add_window(desktop_window(1, "Notas.txt — gedit"));
    desktop->add_window(changed(desktop_window(2, "Toolbox"), [](auto& w) { w.window.tool_window = true; }));
    desktop->add_window(changed(desktop_window(3, "Dialog"), [](auto& w) { w.window.owner = 1; }));
    desktop->add_window(changed(desktop_window(4, "Hidden"), [](auto& w) { w.window.visible = false; }));
    desktop->add_window(changed(desktop_window(5, "Panel"), [](auto& w) { w.window.no_activate = true; }));
    desktop->add_window(desktop_window(6, ""));
    desktop->add_window(changed(desktop_window(7, "No area"), [](auto& w) { w.window.rect.width = 0; }));
    desktop->add_window(desktop_window(8, "Process gone", ""));
    desktop->add_window(changed(desktop_window(9, "Zelvo"),
                                [](auto& w) { w.window.process_id = static_cast<std::uint32_t>(::getpid()); }));
    desktop->add_window(changed(desktop_window(10, "Rascunho — Kate", "kate"), [](auto& w) {
        w.window.minimised = true;  // brought back by the person, it can be pasted into
    }));
    EXPECT_EQ(targets(desktop),
              (PasteTargets{.windows = {{"gedit", "Notas.txt — gedit", 1}, {"kate", "Rascunho — Kate", 10}},
                            .unavailable = std::nullopt}));
}

TEST_F(PasteTargetsTest, SaysWhyNoWindowIsOffered) {
    desktop->add_window(desktop_window(1, "Notas.txt — gedit"));
    const struct {
        const char* name;
        std::shared_ptr<platform::WindowSystem> windows;
        std::optional<std::string> wayland_session;
        std::string why;
    } cases[] = {
        {"no desktop", nullptr, std::nullopt,
         "This desktop session does not let Zelvo list its windows. Type the name of the window's program instead."},
        {"a session that lists no windows", std::make_shared<platform::UnofferedWindowSystem>("GNOME"), std::nullopt,
         "This desktop session does not let Zelvo list its windows. Type the name of the window's program instead."},
        {"a named Wayland session", desktop, "sway",
         "On sway's Wayland session Zelvo cannot see the window in front or paste into another program, so it has "
         "no windows for you to choose from."},
        {"a Wayland session of no known name", desktop, "",
         "On a Wayland session Zelvo cannot see the window in front or paste into another program, so it has no "
         "windows for you to choose from."},
    };
    for (const auto& each : cases) {
        const PasteTargets listed = targets(each.windows, each.wayland_session);
        EXPECT_TRUE(listed.windows.empty()) << each.name;
        EXPECT_EQ(listed.unavailable, each.why) << each.name;
    }
}

}  // namespace
}  // namespace zelvo::apps::clipboard
