#pragma once
// The fixture of the tests that drive zelvo's window: a display of the test's own, a home and the
// running program, and the checks every page's test makes the same way.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "webview/driven_zelvo.hpp"

namespace zelvo::testing {

class DrivenWindowTest : public ::testing::Test {
protected:
    // Starts the display; a fixture of its own calls this first and stops on a fatal failure.
    void SetUp() override;
    // zelvo ends before the files a fixture of its own made go.
    void TearDown() override { run.reset(); }

    // Starts zelvo on the display with `environment` on top of the home's.
    void start(Environment environment = {});
    // Starts zelvo with its file and folder dialogs answering `paths` in the order they are asked
    // (a dialog choosing several files answers one entry of paths joined by tabs).
    void start_answering(const std::vector<std::filesystem::path>& paths, Environment environment = {});

    // Runs `body` after `helpers` (guarded_page_steps); a step that fails photographs the window as
    // `failure_png`.
    Json step(std::string_view helpers, std::string_view body, std::string_view failure_png) {
        return run_guarded_steps(*run, home, helpers, body, failure_png);
    }

    // axe-core finds no serious accessibility fault in the page as it is shown.
    void expect_no_accessibility_fault();

    // zelvo's window on the display, as xdotool names it; empty when none is shown.
    [[nodiscard]] std::string window_id() const;
    // Its width and height.
    [[nodiscard]] std::pair<int, int> window_size() const;
    // Gives zelvo's window this size, as a person dragging its corner does, once the X server
    // has it.
    void resize_window(int width, int height) const;

    std::optional<XvfbDisplay> display;
    const HubHome home;
    std::optional<DrivenZelvo> run;
};

// Statements for steps that walk the tabs: `rendered()` waits for a painted frame, `panel(id)`
// is the shown tab's panel, `goHome()` shows home and `open(id)` opens a module from there and
// answers its panel once rendered; `clippedLabels(root)`.
inline constexpr std::string_view walk_helpers = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    const panel = (id) => $(`[data-tab-panel="${id}"]:not([hidden])`);
    const goHome = async () => {
      $('[data-tab-id="home"] .tab-title').click();
      await waitFor(() => panel('home'));
    };
    const open = async (id) => {
      await goHome();
      (await waitFor(() => $(`[data-open-module="${id}"]`))).click();
      return await waitFor(() => panel(id)?.querySelector('[data-rendered="true"]') && panel(id));
    };
    // The texts of the labels, buttons, headings and tabs under `root` wider than their boxes.
    const clippedLabels = (root) =>
      [...root.querySelectorAll('button, th, label, legend, h1, h2, h3, [role="tab"], .tab-title, .sidebar-name')]
        .filter((element) => element.checkVisibility() && element.clientWidth > 0 &&
          element.scrollWidth > element.clientWidth + 1)
        .map((element) => element.textContent.trim());
)";

// Our texts on the tab (`tab()` of tab_helpers, outside `theirs`) read in one language: none in
// English while the page is in Portuguese; then, once `to_english` ran (english_on_tab and a wait
// until the page reads in English), none in Portuguese among more than `at_least` texts.
void expect_one_language_each(const std::function<Json(std::string_view)>& step, std::string_view theirs,
                              const std::string& to_english, int at_least);

}  // namespace zelvo::testing
