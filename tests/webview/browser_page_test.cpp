// The browser page in zelvo's own window against pages a loopback server of the test's own
// answers: an address typed in the bar opens in a new tab and its title shows in the strip, a
// second tab opens beside it, back returns to the page before, and leaving the page's tab
// leaves the workspace while showing it again places the tab views over the content area. A
// word is found in the page with its count, the page is bookmarked and still is after a
// restart, and a file is downloaded into the folder chosen through the dialog.
#include <fstream>

#include <gtest/gtest.h>

#include "modules/browser/fixture_server.hpp"
#include "webview/driven_zelvo.hpp"

namespace zelvo::testing {
namespace {

// What every step below starts with: the browser tab's panel and helpers on it.
constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.browser"]');
    const q = (selector) => tab()?.querySelector(selector) ?? null;
    const failure = () => tab()?.querySelector('[role="alert"]') ?? null;
    const enter = (field, value) => {
      field.value = String(value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const titles = () => [...tab().querySelectorAll('[data-browser="tab-title"]')].map((title) => title.textContent);
    const activeTitle = () => q('[aria-current="page"] [data-browser="tab-title"]')?.textContent;
    // Types `address` in the bar and goes there.
    const go = async (address) => {
      enter(q('[data-browser="address"]'), address);
      (await waitFor(() => !q('[data-browser="go"]').disabled && q('[data-browser="go"]'))).click();
    };
    // Goes to `address` and waits for the active tab to show `title`.
    const visit = async (address, title) => {
      await go(address);
      await waitFor(() => activeTitle() === title || failure());
      if (failure()) throw new Error(failure().textContent);
    };
)";

std::string visit(std::string_view address, std::string_view title) {
    return "await visit('" + std::string(address) + "', '" + std::string(title) + "'); return titles();";
}

constexpr std::string_view open_page = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.browser"]'))).click();
    await waitFor(() => q('[data-browser="address"]') || q('[data-browser="unsupported"]') || failure());
    if (!q('[data-browser="address"]')) throw new Error(tab().textContent);
    await waitFor(() => titles().length > 0);
    return { tabs: titles() };)";

// The content area's bounds and whether the backend has placed the views there.
constexpr std::string_view placed = R"(
    const content = q('[data-browser="content"]');
    await waitFor(() => content.dataset.viewportReady === 'true' && content.dataset.workspaceActive === 'true');
    const box = q('[data-browser="content"]').getBoundingClientRect();
    return { width: Math.round(box.width), height: Math.round(box.height) };)";

constexpr std::string_view go_back = R"(
    (await waitFor(() => !q('[data-browser="back"]').disabled && q('[data-browser="back"]'))).click();
    await waitFor(() => activeTitle() === 'Página B' || failure());
    if (failure()) throw new Error(failure().textContent);
    return { forward: !q('[data-browser="forward"]').disabled };)";

// Finds a word of the page and reads how many times it occurs.
constexpr std::string_view find_word = R"(
    q('[data-browser="find"]').click();
    const field = await waitFor(() => q('[data-browser="find-term"]'));
    enter(field, 'Pagina');
    await waitFor(() => !q('[data-browser="find-bar"] [type="submit"]').disabled);
    q('[data-browser="find-bar"] [type="submit"]').click();
    await waitFor(() => q('[data-browser="find-count"]').textContent || failure());
    if (failure()) throw new Error(failure().textContent);
    return q('[data-browser="find-count"]').textContent;)";

// Bookmarks the page shown and answers the titles the bookmarks panel lists.
constexpr std::string_view bookmark_page = R"(
    (await waitFor(() => !q('[data-browser="bookmark"]').disabled && q('[data-browser="bookmark"]'))).click();
    q('[data-browser-open="bookmarks"]').click();
    await waitFor(() => q('[data-bookmark]') || failure());
    if (failure()) throw new Error(failure().textContent);
    return [...tab().querySelectorAll('[data-bookmark] input:first-child')].map((field) => field.value);)";

// Chooses the download folder through the dialog and waits for the panel to name it.
constexpr std::string_view choose_download_folder = R"(
    q('[data-browser-open="downloads"]').click();
    (await waitFor(() => q('[data-browser="download-folder"]'))).click();
    await waitFor(() => q('[data-browser-panel="downloads"] p').textContent.includes('browser-downloads') || failure());
    if (failure()) throw new Error(failure().textContent);
    q('[data-browser="close-panel"]').click();
    return {};)";

// Waits for the downloads panel to show a finished download and answers its name.
constexpr std::string_view download_finished = R"(
    q('[data-browser-open="downloads"]').click();
    const row = await waitFor(() => q('[data-download][data-state="completed"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    return row.querySelector('[data-browser="download-name"]').textContent;)";

constexpr std::string_view show_home = R"(
    $('[data-tab-id="home"] .tab-title').click();
    await waitFor(() => tab().hidden && q('[data-browser="content"]').dataset.workspaceActive === 'false');
    return {};)";

constexpr std::string_view show_browser_again = R"(
    $('[data-tab-id="com.zelvo.browser"] .tab-title').click();
    await waitFor(() => !tab().hidden);
    return {};)";

Json browser_state(DrivenZelvo& run) {
    auto answer = run.session.execute_async(page_call("get_browser_snapshot"));
    if (!answer.has_value()) return Json{{"error", answer.error()}};
    return (*answer)["value"];
}

TEST(ZelvoBrowserPage, BrowsesLoopbackPagesInTabsOverTheContentArea) {
    auto server = browser::FixtureServer::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    const std::string origin = (*server)->origin();
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const auto downloads = home.path() / "browser-downloads";
    std::filesystem::create_directories(downloads);
    const auto answers = home.path() / "dialog-answers.txt";
    std::ofstream(answers) << downloads.string() << '\n';
    auto run = DrivenZelvo::start(*display, home, {{"ZELVO_WEBVIEW_AUTOMATION_DIALOGS", answers.string()}});
    ASSERT_TRUE(run.has_value()) << run.error();
    const auto step = [&](std::string_view body) {
        return run->run_script(guarded_page_steps(page_helpers, body), home);
    };

    const Json opened = step(open_page);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["tabs"], Json::array({"Novo separador"})) << "entering the workspace opens an empty tab";

    EXPECT_EQ(step(visit(origin + "/a", "Página A")), Json::array({"Página A"}));
    const Json area = step(placed);
    ASSERT_FALSE(area.contains("error")) << area.dump(2);
    EXPECT_GT(area["width"].get<int>(), 200);
    EXPECT_GT(area["height"].get<int>(), 200);
    Json state = browser_state(*run);
    EXPECT_EQ(state["workspaceActive"], true) << state.dump(2);
    EXPECT_EQ(state["liveWebviewCount"], 1) << state.dump(2);

    const Json second = step(R"(q('[data-browser="new-tab"]').click();
        await waitFor(() => titles().length === 2);)" +
                             visit(origin + "/b", "Página B"));
    EXPECT_EQ(second.size(), 2u) << second.dump(2);
    EXPECT_EQ(second[1], "Página B") << second.dump(2);
    run->photograph("zelvo-browser-two-tabs.png");

    EXPECT_EQ(step(visit(origin + "/a", "Página A")), Json::array({"Página A", "Página A"}));
    const Json back = step(go_back);
    EXPECT_EQ(back["forward"], true) << back.dump(2);

    EXPECT_EQ(step(find_word), "1 ocorrência");
    EXPECT_EQ(step(bookmark_page), Json::array({"Página B"}));
    EXPECT_FALSE(step(R"(q('[data-browser="close-panel"]').click(); return {};)").contains("error"));

    ASSERT_FALSE(step(choose_download_folder).contains("error"));
    EXPECT_FALSE(step("await go('" + origin + "/download/deterministic.bin'); return {};").contains("error"));
    EXPECT_EQ(step(download_finished), "deterministic.bin");
    run->photograph("zelvo-browser-downloads.png");
    EXPECT_EQ(read_text(downloads / "deterministic.bin"), std::string(4096, 'B'));
    EXPECT_FALSE(step(R"(q('[data-browser="close-panel"]').click(); return {};)").contains("error"));

    // Leaving the page's tab leaves the workspace; coming back places the views again.
    ASSERT_FALSE(step(show_home).contains("error"));
    state = browser_state(*run);
    EXPECT_EQ(state["workspaceActive"], false) << state.dump(2);
    ASSERT_FALSE(step(show_browser_again).contains("error"));
    EXPECT_FALSE(step(placed).contains("error"));
    state = browser_state(*run);
    EXPECT_EQ(state["workspaceActive"], true) << state.dump(2);
    EXPECT_EQ(state["tabs"].size(), 2u) << state.dump(2);

    EXPECT_EQ(run->close(), 0);

    // The bookmark outlives the program.
    auto again = DrivenZelvo::start(*display, home);
    ASSERT_TRUE(again.has_value()) << again.error();
    const auto bookmarks = again->session.execute_async(page_call("list_browser_bookmarks"));
    ASSERT_TRUE(bookmarks.has_value()) << bookmarks.error();
    ASSERT_EQ((*bookmarks)["value"].size(), 1u) << bookmarks->dump(2);
    EXPECT_EQ((*bookmarks)["value"][0]["title"], "Página B");
    EXPECT_EQ((*bookmarks)["value"][0]["url"], origin + "/b");
    EXPECT_EQ(again->close(), 0);
}

}  // namespace
}  // namespace zelvo::testing
