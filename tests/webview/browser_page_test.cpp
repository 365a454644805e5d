// The browser page in zelvo's own window against pages a loopback server of the test's own
// answers: an address typed in the bar opens in a new tab and its title shows in the strip, a
// second tab opens beside it, back returns to the page before, and leaving the page's tab
// leaves the workspace while showing it again places the tab views over the content area. A
// word is found in the page with its count, the page is bookmarked and still is after a
// restart, and a file is downloaded into the folder chosen through the dialog. Keys pressed in
// a tab view act as the page's shortcuts (Ctrl+R reloads, Alt+Left goes back), and a menu of
// the shell hides the tab views while it is open.
#include <algorithm>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "modules/browser/fixture_server.hpp"
#include "webview/browser_steps.hpp"
#include "webview/driven_window_test.hpp"
#include "webview/holding_server.hpp"

namespace zelvo::testing {
namespace {

// The content area's bounds and whether the backend has placed the views there.
constexpr std::string_view placed = R"(
    const content = q('[data-browser="content"]');
    await waitFor(() => content.dataset.viewportReady === 'true' && content.dataset.workspaceActive === 'true');
    const box = q('[data-browser="content"]').getBoundingClientRect();
    return { width: Math.round(box.width), height: Math.round(box.height) };)";

// Goes back and waits for the active tab to show `title`; answers the titles.
std::string go_back_to(std::string_view title) {
    return R"(
    (await waitFor(() => !q('[data-browser="back"]').disabled && q('[data-browser="back"]'))).click();
    await waitFor(() => activeTitle() === ')" +
           std::string(title) + R"(' || failure());
    if (failure()) throw new Error(failure().textContent);
    return titles();)";
}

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

// Bookmarks the page shown and answers the titles the bookmarks panel lists and how far the
// content area moved when the page said it was bookmarked.
constexpr std::string_view bookmark_page = R"(
    const contentTop = () => q('[data-browser="content"]').getBoundingClientRect().top;
    const before = contentTop();
    (await waitFor(() => !q('[data-browser="bookmark"]').disabled && q('[data-browser="bookmark"]'))).click();
    await waitFor(() => q('[data-browser="said"]') || failure());
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const moved = contentTop() - before;
    q('[data-browser-open="bookmarks"]').click();
    await waitFor(() => q('[data-bookmark]') || failure());
    if (failure()) throw new Error(failure().textContent);
    return { titles: [...tab().querySelectorAll('[data-bookmark] input:first-of-type')].map((field) => field.value), moved };)";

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

// A page that tells the test's server each time it loads and each time its visibility
// changes, with the visibility then: "/seen?load-visible", "/seen?change-hidden", ...
constexpr std::string_view watch_page =
    R"(<!doctype html><meta charset="utf-8"><title>Vigia</title><p>vigia</p><script>)"
    R"(const tell = (what) => { new Image().src = '/seen?' + what + '-' + document.visibilityState; };)"
    R"(tell('load'); document.addEventListener('visibilitychange', () => tell('change'));</script>)";

// The paths of the watch page's reports, in the order they came.
class WatchServer {
public:
    WatchServer()
        : server_([this](std::string_view path) -> std::optional<std::string> {
              if (path == "/watch") return std::string(watch_page);
              if (path.starts_with("/seen?")) {
                  const std::scoped_lock lock(mutex_);
                  seen_.emplace_back(path.substr(6));
              }
              return std::nullopt;
          }) {}
    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    [[nodiscard]] std::vector<std::string> seen() {
        const std::scoped_lock lock(mutex_);
        return seen_;
    }
    [[nodiscard]] std::size_t count(std::string_view what) {
        const auto all = seen();
        return static_cast<std::size_t>(std::ranges::count(all, what));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
    LoopbackServer server_;
};

// The shell's menu of every tab, open and then closed with Escape.
constexpr std::string_view open_shell_menu = R"(
    $('[data-tabs="all"]').click();
    await waitFor(() => $('[role="menu"]'));
    return {};)";
constexpr std::string_view close_shell_menu = R"(
    $('[role="menu"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await waitFor(() => !$('[role="menu"]'));
    return {};)";

// The middle of the content area, in the window's pixels.
constexpr std::string_view content_middle = R"(
    const box = q('[data-browser="content"]').getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };)";

Json browser_state(DrivenZelvo& run) {
    auto answer = run.session.execute_async(page_call("get_browser_snapshot"));
    if (!answer.has_value()) return Json{{"error", answer.error()}};
    return (*answer)["value"];
}

class ZelvoBrowserPage : public DrivenWindowTest {};

// A server on 127.0.0.1 whose certificate nobody signed.
struct SelfSignedServer {
    ReservedLoopbackPort port;
    std::optional<ChildProcess> server;

    SelfSignedServer(const std::filesystem::path& folder, const XvfbDisplay& display) {
        const auto key = (folder / "self-signed.key").string();
        const auto certificate = (folder / "self-signed.pem").string();
        (void)output_of({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", key, "-out", certificate, "-subj", "/CN=127.0.0.1", "-days", "1"},
                        display);
        // A server of a thread per connection: the engine may hold an idle connection open
        // beside the one it loads through, which a server of one connection at a time (as
        // openssl's own) leaves waiting on a busy machine. The handshake runs in the thread.
        const std::string serve =
            "import http.server, ssl, sys\n"
            "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "context.load_cert_chain(sys.argv[2], sys.argv[3])\n"
            "server = http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), "
            "http.server.SimpleHTTPRequestHandler)\n"
            "server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)\n"
            "server.serve_forever()\n";
        auto started = ChildProcess::start({"python3", "-c", serve, std::to_string(port.port()), certificate, key}, {});
        if (started && wait_for_loopback_port(*started, 10s) == port.port()) server.emplace(std::move(*started));
    }
};

TEST_F(ZelvoBrowserPage, BrowsesLoopbackPagesInTabsOverTheContentArea) {
    auto server = browser::FixtureServer::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    const std::string origin = (*server)->origin();
    const auto downloads = home.path() / "browser-downloads";
    std::filesystem::create_directories(downloads);
    ASSERT_NO_FATAL_FAILURE(start_answering({downloads}));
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
    // The engine steps from the match it shows; the count stays.
    const Json stepped = step(R"(for (const name of ['find-next', 'find-previous']) {
          (await waitFor(() => !q(`[data-browser="${name}"]`).disabled && q(`[data-browser="${name}"]`))).click();
          await waitFor(() => !q(`[data-browser="${name}"]`).disabled || failure());
          if (failure()) throw new Error(failure().textContent);
        }
        return q('[data-browser="find-count"]').textContent;)");
    EXPECT_EQ(stepped, "1 ocorrência");
    run->photograph("zelvo-browser-find-bar.png");
    const Json bookmarked = step(bookmark_page);
    EXPECT_EQ(bookmarked["titles"], Json::array({"Página B"})) << bookmarked.dump(2);
    EXPECT_EQ(bookmarked["moved"], 0) << "the page's notice pushed the tab view down";
    EXPECT_FALSE(step(R"(q('[data-browser="close-panel"]').click(); return {};)").contains("error"));

    // The shell's menu hides the tab view while it is open: the page in it sees itself hidden.
    WatchServer watch;
    EXPECT_EQ(step(visit(watch.origin() + "/watch", "Vigia")), Json::array({"Página A", "Vigia"}));
    EXPECT_TRUE(eventually([&] { return watch.count("load-visible") == 1; })) << ::testing::PrintToString(watch.seen());
    ASSERT_FALSE(step(open_shell_menu).contains("error"));
    EXPECT_TRUE(eventually([&] { return watch.count("change-hidden") == 1; }))
        << ::testing::PrintToString(watch.seen());
    ASSERT_FALSE(step(close_shell_menu).contains("error"));
    EXPECT_TRUE(eventually([&] { return watch.count("change-visible") == 1; }))
        << ::testing::PrintToString(watch.seen());

    // Keys pressed in the tab view, which a click gave the focus: Ctrl+R loads the page again,
    // Alt+Left goes back to the page before it.
    const Json middle = step(content_middle);
    ASSERT_FALSE(middle.contains("error")) << middle.dump(2);
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << "no window named Zelvo";
    (void)output_of({"xdotool", "windowfocus", id}, *display);
    (void)output_of({"xdotool", "mousemove", "--window", id, std::to_string(middle["x"].get<int>()),
                     std::to_string(middle["y"].get<int>()), "click", "1"},
                    *display);
    (void)output_of({"xdotool", "key", "ctrl+r"}, *display);
    EXPECT_TRUE(eventually([&] { return watch.count("load-visible") == 2; })) << ::testing::PrintToString(watch.seen());
    (void)output_of({"xdotool", "key", "alt+Left"}, *display);
    const Json went_back = step(R"(await waitFor(() => activeTitle() === 'Página B' || failure());
        if (failure()) throw new Error(failure().textContent);
        return titles();)");
    EXPECT_EQ(went_back, Json::array({"Página A", "Página B"}));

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

// Opens the page `url` of the list `list`, whose title is `title`: a click opens it in the tab
// shown, a middle click in a new tab.
std::string open_listed(std::string_view list, std::string_view url, std::string_view title, bool middle) {
    return "const list = '" + std::string(list) + "', url = '" + std::string(url) + "', title = '" +
           std::string(title) + "', middle = " + (middle ? "true" : "false") + R"(;
    q(`[data-browser-open="${list}"]`).click();
    const link = await waitFor(() => [...tab().querySelectorAll(`[data-browser-panel="${list}"] [data-browser="open-page"]`)]
      .find((each) => each.getAttribute('href') === url) || failure());
    if (failure()) throw new Error(failure().textContent);
    const before = titles().length;
    if (middle) link.dispatchEvent(new MouseEvent('auxclick', { button: 1, bubbles: true, cancelable: true }));
    else link.click();
    await waitFor(() => (activeTitle() === title && titles().length === before + (middle ? 1 : 0)) || failure());
    if (failure()) throw new Error(failure().textContent);
    q('[data-browser="close-panel"]')?.click();
    return { titles: titles(), panel: !!q(`[data-browser-panel="${list}"]`) };)";
}

// A bookmark and a history entry open as links, in the tab shown or, with the middle button, in
// a new one; Ctrl+D says the page was bookmarked, and Ctrl+L pressed in the tab view takes the
// keyboard to the address bar, where a bare loopback address opens over http.
TEST_F(ZelvoBrowserPage, OpensBookmarksAndHistoryEntriesAndTakesKeysToTheAddressBar) {
    auto server = browser::FixtureServer::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    const std::string origin = (*server)->origin();
    ASSERT_NO_FATAL_FAILURE(start());
    const auto steps = [&](std::string_view body) { return step(page_helpers, body, "zelvo-browser-lists.png"); };
    ASSERT_FALSE(steps(open_page).contains("error"));
    EXPECT_EQ(steps(visit(origin + "/a", "Página A")), Json::array({"Página A"}));

    // Ctrl+D in the tab view, which a click gave the keyboard.
    const Json middle = steps(content_middle);
    ASSERT_FALSE(middle.contains("error")) << middle.dump(2);
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << "no window named Zelvo";
    const auto click_tab_view = [&] {
        (void)output_of({"xdotool", "windowfocus", id}, *display);
        (void)output_of({"xdotool", "mousemove", "--window", id, std::to_string(middle["x"].get<int>()),
                         std::to_string(middle["y"].get<int>()), "click", "1"},
                        *display);
    };
    click_tab_view();
    (void)output_of({"xdotool", "key", "ctrl+d"}, *display);
    EXPECT_EQ(steps(R"(return (await waitFor(() => q('[data-browser="said"]') || failure())).firstChild.textContent;)"),
              "Página adicionada aos marcadores: Página A");

    EXPECT_EQ(steps(visit(origin + "/b", "Página B")), Json::array({"Página B"}));
    const Json bookmark = steps(open_listed("bookmarks", origin + "/a", "Página A", false));
    ASSERT_FALSE(bookmark.contains("error")) << bookmark.dump(2);
    EXPECT_EQ(bookmark["titles"], Json::array({"Página A"})) << bookmark.dump(2);
    EXPECT_EQ(bookmark["panel"], false) << "the list leaves the page it opened uncovered";
    const Json entry = steps(open_listed("history", origin + "/b", "Página B", false));
    ASSERT_FALSE(entry.contains("error")) << entry.dump(2);
    EXPECT_EQ(entry["titles"], Json::array({"Página B"})) << entry.dump(2);
    const Json in_new_tab = steps(open_listed("history", origin + "/a", "Página A", true));
    ASSERT_FALSE(in_new_tab.contains("error")) << in_new_tab.dump(2);
    EXPECT_EQ(in_new_tab["titles"], Json::array({"Página B", "Página A"})) << in_new_tab.dump(2);
    run->photograph("zelvo-browser-opened-from-lists.png");

    // Ctrl+L, then the address typed without a scheme.
    click_tab_view();
    (void)output_of({"xdotool", "key", "ctrl+l"}, *display);
    const std::string bare = origin.substr(origin.find("//") + 2) + "/b";
    (void)output_of({"xdotool", "type", "--delay", "20", bare}, *display);
    (void)output_of({"xdotool", "key", "Return"}, *display);
    const Json typed = steps(R"(await waitFor(() => activeTitle() === 'Página B' || failure());
        if (failure()) throw new Error(failure().textContent);
        return titles();)");
    EXPECT_EQ(typed, Json::array({"Página B", "Página B"}));
    EXPECT_EQ(browser_state(*run)["tabs"][1]["url"], origin + "/b");
}

// Going to another page of the hub and back keeps each tab's view as it was: its page, its
// scroll and its history, without loading it again. A private tab warns that leaving closes
// it, and once back the page says it did. A page the engine cannot open says why in the hub's
// words, its reason as the tab's title: no answer, no site of that name, or a certificate
// refused.
TEST_F(ZelvoBrowserPage, KeepsEachTabAcrossPageSwitchesAndSaysWhyAPageFailed) {
    auto server = browser::FixtureServer::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    const std::string origin = (*server)->origin();
    WatchServer watch;
    ASSERT_NO_FATAL_FAILURE(start());
    const auto steps = [&](std::string_view body) { return step(page_helpers, body, "zelvo-browser-kept.png"); };
    ASSERT_FALSE(steps(open_page).contains("error"));
    EXPECT_EQ(steps(visit(origin + "/a", "Página A")), Json::array({"Página A"}));
    EXPECT_EQ(steps(visit(watch.origin() + "/watch", "Vigia")), Json::array({"Vigia"}));
    ASSERT_TRUE(eventually([&] { return watch.count("load-visible") == 1; })) << ::testing::PrintToString(watch.seen());

    const Json warned = steps(R"(q('[data-browser="new-private-tab"]').click();
        await waitFor(() => titles().length === 2);
        return (await waitFor(() => q('[data-browser="private-warning"]'))).textContent;)");
    EXPECT_EQ(warned,
              "Separador privado: o que abres nele não fica no histórico, e fecha-se quando fechas o "
              "separador do navegador.");
    run->photograph("zelvo-browser-private-warning.png");

    // Another page shown and the browser's again: the private tab is still there, and shown.
    ASSERT_FALSE(steps(show_home).contains("error"));
    EXPECT_TRUE(eventually([&] { return watch.count("change-hidden") >= 1; }))
        << ::testing::PrintToString(watch.seen());
    ASSERT_FALSE(steps(show_browser_again).contains("error"));
    const Json kept = steps(R"(await waitFor(() => q('[data-browser="content"]').dataset.workspaceActive === 'true');
        return { titles: titles(), active: activeTitle(), warning: !!q('[data-browser="private-warning"]') };)");
    ASSERT_FALSE(kept.contains("error")) << kept.dump(2);
    EXPECT_EQ(kept["titles"], Json::array({"Vigia", "Novo separador"})) << kept.dump(2);
    EXPECT_EQ(kept["active"], "Novo separador") << kept.dump(2);
    EXPECT_EQ(kept["warning"], true) << kept.dump(2);

    // The private tab closed, the page it left is shown as it was.
    const Json back = steps(R"(const close = [...tab().querySelectorAll('[data-browser="tab-title"]')]
          .find((title) => title.textContent === 'Novo separador').closest('.browser-tab').querySelector('button.icon:last-child');
        close.click();
        await waitFor(() => titles().length === 1 && activeTitle() === 'Vigia' || failure());
        return { titles: titles(), canGoBack: !q('[data-browser="back"]').disabled, warning: !!q('[data-browser="private-warning"]') };)");
    ASSERT_FALSE(back.contains("error")) << back.dump(2);
    EXPECT_EQ(back["titles"], Json::array({"Vigia"})) << back.dump(2);
    EXPECT_EQ(back["canGoBack"], true) << back.dump(2);
    EXPECT_EQ(back["warning"], false) << back.dump(2);
    EXPECT_TRUE(eventually([&] { return watch.count("change-visible") >= 1; }))
        << ::testing::PrintToString(watch.seen());
    EXPECT_EQ(watch.count("load-visible"), 1U)
        << "the page was not loaded again: " << ::testing::PrintToString(watch.seen());
    const Json state = browser_state(*run);
    EXPECT_NE(state["tabs"][0]["state"], "discarded") << state.dump(2);
    EXPECT_EQ(steps(go_back_to("Página A")), Json::array({"Página A"}));

    // A port held but not listened on answers nothing; a name under .invalid is nobody's; a
    // certificate nobody signed is refused.
    const ReservedLoopbackPort silent;
    const SelfSignedServer unsigned_server(home.path(), *display);
    ASSERT_TRUE(unsigned_server.server.has_value()) << "the TLS server did not start";
    for (const auto& [address, words] : std::vector<std::pair<std::string, std::string>>{
             {"http://127.0.0.1:" + std::to_string(silent.port()) + "/", "Não foi possível abrir esta página"},
             {"http://nenhum-site.invalid/", "Site não encontrado"},
             {"https://127.0.0.1:" + std::to_string(unsigned_server.port.port()) + "/", "Ligação insegura recusada"}}) {
        SCOPED_TRACE(address);
        // Each address is sent once the tab has settled (its failure page shown, nothing loading).
        EXPECT_EQ(steps("await waitFor(() => q('[data-browser=\"reload\"]')); await go('" + address +
                        "'); await waitFor(() => activeTitle() === '" + words + "'); return titles();"),
                  Json::array({words}))
            << read_text(home.log());
    }
    run->photograph("zelvo-browser-certificate-refused.png");
    // The tab says the load failed, and a page that never opened is no visit.
    const Json failed = browser_state(*run)["tabs"][0];
    EXPECT_EQ(failed["state"], "error") << failed.dump(2);
    const auto history =
        run->session.execute_async(page_call("query_browser_history", R"({"request":{"query":"","limit":10}})"));
    ASSERT_TRUE(history.has_value()) << history.error();
    std::vector<std::string> visited;
    for (const Json& entry : (*history)["value"]) visited.push_back(entry["url"].get<std::string>());
    EXPECT_EQ(visited, (std::vector<std::string>{origin + "/a", watch.origin() + "/watch", origin + "/a"}))
        << history->dump(2);
}

// The next address typed while a page fails to load, and sent the moment the tab says it
// failed, opens: it is the page the tab ends on, its visit is recorded, and the tab is live.
// (Whether it reaches the engine before the page that says why the load failed has loaded is
// the engine's timing; the tab views' own test asks for it at each moment of that page.)
TEST_F(ZelvoBrowserPage, TheNextAddressSentAsAPageFailsOpens) {
    auto server = browser::FixtureServer::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    const std::string origin = (*server)->origin();
    const ReservedLoopbackPort silent;  // held, never listened on: its loads are refused
    ASSERT_NO_FATAL_FAILURE(start());
    const auto steps = [&](std::string_view body) {
        return step(page_helpers, body, "zelvo-browser-next-address.png");
    };
    ASSERT_FALSE(steps(open_page).contains("error"));
    EXPECT_EQ(steps(visit(origin + "/a", "Página A")), Json::array({"Página A"}));

    const Json sent = steps("const failing = 'http://127.0.0.1:" + std::to_string(silent.port()) + "/', next = '" +
                            origin + "/b';" + R"(
        const activeState = () => q('[aria-current="page"]')?.closest('[data-state]')?.dataset.state;
        const failed = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (activeState() !== 'error') return;
            observer.disconnect();
            resolve();
          });
          observer.observe(tab(), { subtree: true, attributes: true, childList: true });
        });
        await go(failing);
        await failed;
        // At once, as a person quick on the keys: the page draws what is typed before Go counts it.
        enter(q('[data-browser="address"]'), next);
        await Promise.resolve();
        (await waitFor(() => !q('[data-browser="go"]').disabled && q('[data-browser="go"]'))).click();
        await waitFor(() => (activeTitle() === 'Página B' && !q('[data-browser="stop"]')) || failure());
        if (failure()) throw new Error(failure().textContent);
        return titles();)");
    EXPECT_EQ(sent, Json::array({"Página B"}));
    ASSERT_FALSE(steps("await new Promise((drawn) => requestAnimationFrame(() => setTimeout(drawn, 50))); return {};")
                     .contains("error"));
    run->photograph("zelvo-browser-next-address-opened.png");
    const Json tab = browser_state(*run)["tabs"][0];
    EXPECT_EQ(tab["state"], "live") << tab.dump(2);
    EXPECT_EQ(tab["url"], origin + "/b") << tab.dump(2);
    const auto history =
        run->session.execute_async(page_call("query_browser_history", R"({"request":{"query":"","limit":1}})"));
    ASSERT_TRUE(history.has_value()) << history.error();
    EXPECT_EQ((*history)["value"][0]["url"], origin + "/b") << history->dump(2);
}

// A load the person stops ends with the tab as it was: the page before it still shown and no
// failure marked, once the engine has reported the stopped load's end.
TEST_F(ZelvoBrowserPage, AStoppedLoadLeavesTheTabAsItWas) {
    HoldingServer pages("/silent", 2);
    ASSERT_NO_FATAL_FAILURE(start());
    const auto steps = [&](std::string_view body) { return step(page_helpers, body, "zelvo-browser-stop.png"); };
    ASSERT_FALSE(steps(open_page).contains("error"));
    EXPECT_EQ(steps(visit(pages.at("/shown"), "Answered")), Json::array({"Answered"}));

    const Json loading = steps("await go('" + pages.at("/silent") + R"(');
        await waitFor(() => q('[data-browser="stop"]') || failure());
        if (failure()) throw new Error(failure().textContent);
        return {};)");
    ASSERT_FALSE(loading.contains("error")) << loading.dump(2);
    ASSERT_TRUE(eventually([&] { return pages.requests_for("/silent") == 1; }));
    // The stop moves the revision on, and so does the engine's report of the load's end.
    const auto before_stop = browser_state(*run)["runtimeRevision"].get<std::uint64_t>();
    const Json stopped = steps(R"(q('[data-browser="stop"]').click();
        await waitFor(() => q('[data-browser="reload"]') || failure());
        if (failure()) throw new Error(failure().textContent);
        return {};)");
    ASSERT_FALSE(stopped.contains("error")) << stopped.dump(2);
    EXPECT_TRUE(
        eventually([&] { return browser_state(*run)["runtimeRevision"].get<std::uint64_t>() >= before_stop + 2; }));

    const Json tab = browser_state(*run)["tabs"][0];
    EXPECT_EQ(tab["state"], "live") << tab.dump(2);
    EXPECT_EQ(tab["error"], nullptr) << tab.dump(2);
    EXPECT_EQ(tab["url"], pages.at("/shown")) << tab.dump(2);
    const Json strip = steps(R"(await waitFor(() => !q('[data-browser="tab-title"] ~ .badge'));
        return { titles: titles(), badges: [...tab().querySelectorAll('[aria-current="page"] .badge')].map((b) => b.textContent) };)");
    EXPECT_EQ(strip["titles"], Json::array({"Answered"})) << strip.dump(2);
    EXPECT_EQ(strip["badges"], Json::array()) << strip.dump(2);
}

}  // namespace
}  // namespace zelvo::testing
