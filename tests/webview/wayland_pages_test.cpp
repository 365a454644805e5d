// zelvo's window on real headless Wayland compositors, as a person on each of these desktops
// meets it: the desktop page lists the compositor's own windows where it offers them (sway,
// KWin) and says plainly what it does not (Mutter), and never falls back to a simulated
// desktop; the shortcuts say that the session gives programs none; the clipboard page says when
// it records only what is copied in zelvo's window; the companions page says when the desktop
// offers no overlay for them. Each page is photographed on each
// compositor for review.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kwin_session.hpp"
#include "mutter_session.hpp"
#include "sway_session.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;

// What each page must say on one compositor.
struct Expected {
    std::string_view compositor;  // names the screenshots
    bool lists_windows;           // the compositor's two test windows are inspected
    bool records_own_window_only;
    bool offers_overlays;
};

// The hub's session on a compositor: its display is named in the home's runtime folder, where
// WebKit's sandbox looks for it.
Environment session_in(const HubHome& home, Environment compositor) {
    for (auto& [name, value] : compositor)
        if (name == "WAYLAND_DISPLAY") {
            std::filesystem::create_symlink(value, home.runtime() / "wayland-test");
            value = "wayland-test";
        }
    compositor.emplace_back("GDK_BACKEND", "wayland");
    return compositor;
}

// Presses each desktop action after the other once the page is idle; answers the page's text with
// what each action refused in the page's message line.
constexpr std::string_view desktop_steps = R"(
    const page = await open('com.zelvo.desktop');
    const busy = () => page.querySelector('p.workspace-note[role="status"]');
    let refused = '';
    for (const action of ['inspect', 'query-topology', 'list-shortcuts']) {
      (await waitFor(() => !busy() && page.querySelector(`[data-desktop="${action}"]:not([disabled])`))).click();
      await rendered();
      await waitFor(() => !busy());
      await rendered();
      refused += page.querySelector('[data-workspace-error]')?.textContent ?? '';
    }
    return { text: page.textContent + refused };)";

// Starts collecting; answers whether the page says that it records only in zelvo's window.
constexpr std::string_view clipboard_steps = R"(
    const page = await open('com.zelvo.clipboard');
    (await waitFor(() => page.querySelector('[data-clipboard="start"]:not([disabled])'))).click();
    await waitFor(() => page.querySelector('[data-clipboard="stop"]:not([disabled])'));
    await rendered();
    return { text: page.textContent, ownWindowOnly: !!page.querySelector('[data-clipboard="own-window-only"]') };)";

// Collecting is work under way, which would hold the window's close.
constexpr std::string_view clipboard_stop_steps = R"(
    const page = panel('com.zelvo.clipboard');
    page.querySelector('[data-clipboard="stop"]').click();
    await waitFor(() => page.querySelector('[data-clipboard="start"]:not([disabled])'));
    return {};)";

constexpr std::string_view companions_steps = R"(
    const page = await open('com.zelvo.companions');
    await waitFor(() => page.querySelector('[data-companions="help-style"]'));
    await rendered();
    return { text: page.textContent };)";

void walk_pages(const Environment& compositor, const Expected& expected) {
    const HubHome home;
    auto run = DrivenZelvo::start(session_in(home, compositor), home);
    ASSERT_TRUE(run.has_value()) << run.error();
    const auto shown = [&](std::string_view steps, std::string_view page) {
        const Json answer = run->run_script(guarded_page_steps(walk_helpers, steps), home);
        run->photograph("zelvo-wayland-" + std::string(expected.compositor) + "-" + std::string(page) + ".png");
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        return answer;
    };
    const Json skipped = run->run_script(page_steps(R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        await waitFor(() => !$('[data-onboarding-step]'));
        return true;)"),
                                         home);
    ASSERT_EQ(skipped, Json(true)) << skipped.dump();

    const std::string desktop = shown(desktop_steps, "desktop").value("text", "");
    EXPECT_EQ(desktop.find("simulado"), std::string::npos) << desktop;
    EXPECT_EQ(desktop.contains("left one") && desktop.contains("right one"), expected.lists_windows) << desktop;
    if (!expected.lists_windows) {
        EXPECT_TRUE(desktop.contains("listar nem mover janelas")) << desktop;
    }
    EXPECT_TRUE(desktop.contains("atalhos globais")) << desktop;

    const Json clipboard = shown(clipboard_steps, "clipboard");
    EXPECT_EQ(run->run_script(guarded_page_steps(walk_helpers, clipboard_stop_steps), home), Json::object());
    EXPECT_EQ(clipboard.value("ownWindowOnly", false), expected.records_own_window_only) << clipboard.dump();

    const std::string companions = shown(companions_steps, "companions").value("text", "");
    EXPECT_EQ(companions.contains("não permite mostrar os companheiros"), !expected.offers_overlays) << companions;
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

TEST(WaylandPages, OnSwayTheDesktopPageListsSwaysWindows) {
    const SwaySession sway;
    walk_pages(sway.environment(), {"sway", true, false, true});
}

TEST(WaylandPages, OnKWinTheDesktopPageListsKWinsWindows) {
    const KWinSession kwin;
    walk_pages(kwin.environment(), {"kwin", true, false, true});
}

TEST(WaylandPages, OnMutterEachPageSaysWhatGnomeDoesNotOffer) {
    const MutterSession mutter({"1536x1024"});
    walk_pages(mutter.environment(), {"mutter", false, true, false});
}

}  // namespace
}  // namespace zelvo::testing
