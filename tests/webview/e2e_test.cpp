// zelvo on a display of its own (Xvfb), driven through WebKitGTK's WebDriver: the page of the
// window "main" shows the modules the backend answered, calls the backend itself, is
// refused what the access table refuses it, is photographed, and quits through the exit
// flow.
//
// The program is started with automation allowed (ZELVO_WEBVIEW_AUTOMATION=1) and WebKit's
// inspector server on a loopback port; WebKitWebDriver attaches to that running program
// (--target) instead of starting a browser of its own, and its scripts run in the page.
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;

// A WebDriver session on the running program's window "main".
class WebDriverSession {
public:
    static std::expected<WebDriverSession, std::string> create(int driver_port) {
        auto answer = http_request(driver_port, "POST", "/session", R"({"capabilities":{"alwaysMatch":{}}})");
        if (!answer) return std::unexpected(answer.error());
        const auto body = Json::parse(answer->body, nullptr, false);
        if (answer->status != 200 || !body.contains("value") || !body["value"].contains("sessionId"))
            return std::unexpected("no WebDriver session: " + answer->body);
        return WebDriverSession(driver_port, body["value"]["sessionId"].get<std::string>());
    }

    // Runs `script` in the page; its last argument is the callback that answers.
    std::expected<Json, std::string> execute_async(std::string_view script) {
        return command("POST", "/execute/async", Json{{"script", script}, {"args", Json::array()}});
    }
    std::expected<Json, std::string> set_script_timeout(int milliseconds) {
        return command("POST", "/timeouts", Json{{"script", milliseconds}});
    }
    std::expected<std::vector<std::uint8_t>, std::string> screenshot() {
        auto value = command("GET", "/screenshot", {});
        if (!value) return std::unexpected(value.error());
        auto png = decode_base64(value->get<std::string>());
        if (!png) return std::unexpected(std::string("the screenshot is not Base64"));
        return *png;
    }

private:
    WebDriverSession(int port, std::string id) : port_(port), id_(std::move(id)) {}

    std::expected<Json, std::string> command(std::string_view method, std::string_view path, const Json& body) {
        auto answer = http_request(port_, method, "/session/" + id_ + std::string(path), body.is_null() ? "" : body.dump());
        if (!answer) return std::unexpected(answer.error());
        auto parsed = Json::parse(answer->body, nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("value")) return std::unexpected("not a WebDriver answer: " + answer->body);
        if (answer->status != 200) return std::unexpected(parsed["value"].dump());
        return parsed["value"];
    }

    int port_;
    std::string id_;
};

// Width and height from a PNG's header, when it is one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin()) ||
        std::string_view(reinterpret_cast<const char*>(png.data()) + 12, 4) != "IHDR")
        return std::nullopt;
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    return std::pair{be32(16), be32(20)};
}

// What the page shows once the modules of the snapshot are on it.
constexpr std::string_view rendered_page = R"(
    const done = arguments[arguments.length - 1];
    const report = () => {
      const modules = document.querySelectorAll('[data-module-id]').length;
      if (modules === 0) return false;
      done({ modules, title: document.title, lang: document.documentElement.lang,
             status: document.getElementById('status').textContent, pageSeesBridge: typeof window.webkit });
      return true;
    };
    if (!report()) {
      const observer = new MutationObserver(() => { if (report()) observer.disconnect(); });
      observer.observe(document.getElementById('root'), { childList: true, subtree: true });
    })";

// Calls through the bridge the page's own scripts use (events on the top document, answered
// by "zelvo:ipc-settle"); answers {ok, value}.
std::string page_call(std::string_view command, std::string_view args = "{}") {
    return std::string(R"(
    const done = arguments[arguments.length - 1];
    const id = 1e9 + Math.floor(Math.random() * 1e6);
    const settle = (event) => {
      const settlement = JSON.parse(event.detail);
      if (settlement.id !== id) return;
      document.removeEventListener('zelvo:ipc-settle', settle);
      done({ ok: settlement.ok, value: settlement.value });
    };
    document.addEventListener('zelvo:ipc-settle', settle);
    document.dispatchEvent(new CustomEvent('zelvo:ipc-call',
      { detail: JSON.stringify({ id, cmd: ')") + std::string(command) + "', args: " + std::string(args) + R"( }) }));)";
}

// The folders of one user of the hub; runs of zelvo one after the other share them.
class HubHome {
public:
    HubHome() {
        std::filesystem::create_directories(data());
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    }
    [[nodiscard]] std::filesystem::path path() const { return home_.path(); }
    [[nodiscard]] std::filesystem::path data() const { return home_ / "data"; }
    [[nodiscard]] std::filesystem::path runtime() const { return home_ / "runtime"; }
    [[nodiscard]] std::filesystem::path log() const { return home_ / "zelvo.log"; }

    [[nodiscard]] ChildProcess::Options options(const XvfbDisplay& display) const {
        ChildProcess::Options options;
        options.environment = {{"DISPLAY", display.display()},
                               {"WAYLAND_DISPLAY", ""},
                               {"HOME", path().string()},
                               {"XDG_DATA_HOME", data().string()},
                               {"XDG_RUNTIME_DIR", runtime().string()},
                               {"XDG_CACHE_HOME", (home_ / "cache").string()},
                               {"XDG_CONFIG_HOME", (home_ / "config").string()}};
        options.output = log();
        return options;
    }

private:
    TempDir home_;
};

// zelvo running with automation allowed and WebKitWebDriver attached to its window "main".
struct DrivenZelvo {
    ChildProcess zelvo;
    ChildProcess driver;
    WebDriverSession session;

    static std::expected<DrivenZelvo, std::string> start(const XvfbDisplay& display, const HubHome& home) {
        // WebKit's inspector server takes no port 0: one is held for it until it listens there.
        const ReservedLoopbackPort inspector;
        if (inspector.port() == 0) return std::unexpected(std::string("no loopback port for the inspector"));
        auto options = home.options(display);
        options.environment.emplace_back("ZELVO_WEBVIEW_AUTOMATION", "1");
        options.environment.emplace_back("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector.port()));
        auto zelvo = ChildProcess::start({ZELVO_PATH}, options);
        if (!zelvo) return std::unexpected(zelvo.error());
        if (wait_for_loopback_port(*zelvo, 60s) != inspector.port())
            return std::unexpected("zelvo did not start:\n" + read_text(home.log()));

        ChildProcess::Options driver_options;
        driver_options.output = home.path() / "driver.log";
        auto driver = ChildProcess::start(
            {"WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector.port()), "--port=0"}, driver_options);
        if (!driver) return std::unexpected(driver.error());
        const auto driver_port = wait_for_loopback_port(*driver, 30s);
        if (!driver_port) return std::unexpected(read_text(home.path() / "driver.log"));
        auto session = WebDriverSession::create(*driver_port);
        if (!session) return std::unexpected(session.error() + "\n" + read_text(home.log()));
        if (!session->set_script_timeout(60000)) return std::unexpected(std::string("no script timeout"));
        return DrivenZelvo{std::move(*zelvo), std::move(*driver), std::move(*session)};
    }

    // Closes the window through its own button; nothing runs, so the program ends with 0.
    std::optional<int> close() {
        (void)session.execute_async(R"(
            const done = arguments[arguments.length - 1];
            document.querySelector('[data-action="close"]').click();
            done(true);)");
        return zelvo.wait_for_exit(30s);
    }
};

// Runs `body` (the statements of an async function) in the page with two helpers:
// `$(selector)` and `waitFor(check)`, which resolves with check's first truthy value. The
// answer is what body returns, or {error} when it throws or a wait runs out.
std::string page_steps(std::string_view body) {
    return std::string(R"(
    const done = arguments[arguments.length - 1];
    const $ = (selector) => document.querySelector(selector);
    const waitFor = (check, limit = 30000) => new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => {
        const value = check();
        if (value) resolve(value);
        else if (Date.now() - start > limit) reject(new Error('no ' + check));
        else setTimeout(tick, 50);
      };
      tick();
    });
    const choose = (selector, value) => {
      const select = $(selector);
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    };
    (async () => {)") + std::string(body) + R"(})().then(done, (error) => done({ error: String(error) }));)";
}

void save_png(const std::vector<std::uint8_t>& png, std::string_view name) {
    std::ofstream(std::filesystem::path(ZELVO_E2E_ARTIFACTS) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(ZelvoDesktop, ShowsTheModulesAnswersThePageAndQuitsThroughTheExitFlow) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const auto data = home.data();
    const auto log = home.log();
    auto run = DrivenZelvo::start(*display, home);
    ASSERT_TRUE(run.has_value()) << run.error();
    auto& session = run->session;

    // The page asked the backend for the snapshot on its own and shows its modules.
    auto page = session.execute_async(rendered_page);
    ASSERT_TRUE(page.has_value()) << page.error() << "\n" << read_text(log);
    EXPECT_EQ((*page)["title"], "Zelvo");
    EXPECT_EQ((*page)["lang"], "pt-PT");
    EXPECT_GT((*page)["modules"].get<int>(), 0);
    // The page's own scripts see no message handler: only the bridge's world has one.
    EXPECT_EQ((*page)["pageSeesBridge"], "undefined");

    // A call from the page reaches the backend and its answer comes back.
    auto snapshot = session.execute_async(page_call("get_shell_snapshot"));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    ASSERT_EQ((*snapshot)["ok"], true) << snapshot->dump();
    const auto& answer = (*snapshot)["value"];
    EXPECT_EQ(answer["appVersion"], "0.4.0");
    EXPECT_EQ(answer["modules"].size(), (*page)["modules"].get<std::size_t>());
    EXPECT_EQ(answer["dataRoot"], (data / "Zelvo").string());

    // The access table refuses what it grants no window.
    auto refused = session.execute_async(page_call("plugin:window|show"));
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_EQ(*refused, (Json{{"ok", false}, {"value", "plugin:window|show not allowed on window `main`"}}));
    auto version = session.execute_async(page_call("plugin:app|version"));
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, (Json{{"ok", true}, {"value", "0.4.0"}}));

    // The photograph of the window: the whole 1536 x 1024 page.
    auto png = session.screenshot();
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png_size(*png), (std::pair<std::uint32_t, std::uint32_t>{1536, 1024}));
    save_png(*png, "zelvo-main-window.png");

    // Nothing runs, so closing the window needs no decision and ends the program with 0.
    auto readiness = session.execute_async(page_call("get_exit_readiness"));
    ASSERT_TRUE(readiness.has_value()) << readiness.error();
    EXPECT_EQ((*readiness)["value"]["needsDecision"], false) << readiness->dump();
    (void)session.execute_async(R"(
        const done = arguments[arguments.length - 1];
        document.querySelector('[data-action="close"]').click();
        done(true);)");
    EXPECT_EQ(run->zelvo.wait_for_exit(30s), 0) << read_text(log);
}

// The user's first start: the introduction's nine steps, a game chosen into the sidebar, two
// module tabs, the language switched for the interface's texts and the backend's, and both
// themes photographed.
constexpr std::string_view first_start = R"(
    const steps = [];
    await waitFor(() => $('[data-onboarding-step]'));
    for (;;) {
      const step = $('[data-onboarding-step]').dataset.onboardingStep;
      steps.push(step);
      const next = $('[data-onboarding="next"]');
      if (!next) break;
      next.click();
      await waitFor(() => $('[data-onboarding-step]')?.dataset.onboardingStep !== step);
    }
    $('[data-onboarding="finish"]').click();
    await waitFor(() => !$('[data-onboarding-step]'));

    const sidebar = [...document.querySelectorAll('[data-sidebar-module]')].map((item) => item.dataset.sidebarModule);
    const groups = [...document.querySelectorAll('.sidebar [data-category]')].map((group) => group.dataset.category);
    $('[data-sidebar="choose-tools"]').click();
    const game = await waitFor(() => $('.choose-tools [data-category="game"] [data-tool]'));
    game.click();
    await waitFor(() => $(`.sidebar [data-sidebar-module="${game.dataset.tool}"]`));
    $('[data-tab-close="choose-tools"]').click();
    const open = async (id) => {
      const before = $('#status').textContent;
      $(`[data-sidebar-module="${id}"]`).click();
      await waitFor(() => $(`[data-tab-panel="${id}"] [data-rendered="true"]`));
      return waitFor(() => $('#status').textContent !== before && $('#status').textContent);
    };
    const openedPortuguese = await open(sidebar[0]);
    await open(sidebar[1]);
    const tabs = [...document.querySelectorAll('[data-tab-id]')].map((tab) => tab.dataset.tabId);
    const settingsPortuguese = $('[data-sidebar="settings"]').textContent;

    choose('#locale', 'en-US');
    await waitFor(() => $('[data-sidebar="settings"]').textContent !== settingsPortuguese);
    const closing = $('#status').textContent;
    $(`[data-tab-close="${sidebar[0]}"]`).click();
    await waitFor(() => $('#status').textContent !== closing);
    const openedEnglish = await open(sidebar[0]);

    $('[data-sidebar="settings"]').click();
    await waitFor(() => $('#settings-theme'));
    return { steps, sidebar, groups, chosenGame: game.dataset.tool, tabs, openedPortuguese, openedEnglish, settingsPortuguese,
             settingsEnglish: $('[data-sidebar="settings"]').textContent, lang: document.documentElement.lang };)";

constexpr std::string_view theme_switch = R"(
    const before = getComputedStyle(document.body).backgroundColor;
    choose('#settings-theme', THEME);
    await waitFor(() => getComputedStyle(document.body).backgroundColor !== before || document.documentElement.dataset.theme === THEME);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return { background: getComputedStyle(document.body).backgroundColor, theme: document.documentElement.dataset.theme };)";

// What a later start shows before the user does anything.
constexpr std::string_view later_start = R"(
    await waitFor(() => document.querySelectorAll('[data-tab-id]').length > 1);
    const shown = {
      lang: document.documentElement.lang,
      theme: document.documentElement.dataset.theme ?? null,
      settings: $('[data-sidebar="settings"]').textContent,
      tabs: [...document.querySelectorAll('[data-tab-id]')].map((tab) => tab.dataset.tabId),
      games: [...document.querySelectorAll('.sidebar [data-category="game"] [data-sidebar-module]')]
        .map((item) => item.dataset.sidebarModule),
      introduction: $('[data-onboarding-step]') !== null,
    };
    $('[data-sidebar="settings"]').click();
    (await waitFor(() => $('[data-settings="onboarding"]'))).click();
    shown.introductionAgain = (await waitFor(() => $('[data-onboarding-step]'))).dataset.onboardingStep;
    $('[data-onboarding="skip"]').click();
    return shown;)";

std::string with_theme(std::string_view theme) {
    std::string script(theme_switch);
    for (auto at = script.find("THEME"); at != std::string::npos; at = script.find("THEME"))
        script.replace(at, 5, "'" + std::string(theme) + "'");
    return page_steps(script);
}

TEST(ZelvoDesktop, WalksTheShellAndKeepsTheUsersChoicesAcrossARestart) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    std::vector<std::string> sidebar;
    std::string chosen_game;
    {
        auto run = DrivenZelvo::start(*display, home);
        ASSERT_TRUE(run.has_value()) << run.error();
        auto walk = run->session.execute_async(page_steps(first_start));
        ASSERT_TRUE(walk.has_value()) << walk.error() << "\n" << read_text(home.log());
        ASSERT_FALSE(walk->contains("error")) << walk->dump();
        EXPECT_EQ((*walk)["steps"], (Json{"welcome", "sidebar", "home", "choose-tools", "open-tab", "engines", "games",
                                          "settings", "finish"}));
        sidebar = (*walk)["sidebar"].get<std::vector<std::string>>();
        chosen_game = (*walk)["chosenGame"].get<std::string>();
        ASSERT_GE(sidebar.size(), 2u);
        EXPECT_EQ((*walk)["groups"], Json{"utility"}) << "the catalogue selects its tools, not its games";
        EXPECT_EQ((*walk)["tabs"], (Json{"home", sidebar[0], sidebar[1]}));
        // The interface's own text and the backend's answer to opening the same tab both
        // changed language.
        EXPECT_EQ((*walk)["settingsPortuguese"], "Definições");
        EXPECT_EQ((*walk)["settingsEnglish"], "Settings");
        EXPECT_NE((*walk)["openedPortuguese"], (*walk)["openedEnglish"]);
        EXPECT_FALSE((*walk)["openedEnglish"].get<std::string>().empty());
        EXPECT_EQ((*walk)["lang"], "en-US");

        std::map<std::string, std::string> backgrounds;
        for (const auto theme : {"light", "dark"}) {
            auto switched = run->session.execute_async(with_theme(theme));
            ASSERT_TRUE(switched.has_value()) << switched.error();
            ASSERT_EQ((*switched)["theme"], theme) << switched->dump();
            backgrounds[theme] = (*switched)["background"].get<std::string>();
            auto png = run->session.screenshot();
            ASSERT_TRUE(png.has_value()) << png.error();
            save_png(*png, std::string("zelvo-shell-") + theme + ".png");
        }
        EXPECT_NE(backgrounds["light"], backgrounds["dark"]);

        // The choices are stored before the window goes.
        auto stored = run->session.execute_async(page_steps(R"(
            const read = () => new Promise((resolve) => {
              const id = 2e9 + Math.floor(Math.random() * 1e6);
              const settle = (event) => {
                const settlement = JSON.parse(event.detail);
                if (settlement.id !== id) return;
                document.removeEventListener('zelvo:ipc-settle', settle);
                resolve(settlement.value.settings);
              };
              document.addEventListener('zelvo:ipc-settle', settle);
              document.dispatchEvent(new CustomEvent('zelvo:ipc-call',
                { detail: JSON.stringify({ id, cmd: 'get_module_settings', args: { moduleId: 'com.zelvo.shell' } }) }));
            });
            let settings;
            for (let i = 0; i < 100; i += 1) {
              settings = await read();
              if (settings.theme === 'dark' && settings.tabs?.length === 2) break;
              await new Promise((resolve) => setTimeout(resolve, 100));
            }
            return settings;)"));
        ASSERT_TRUE(stored.has_value()) << stored.error();
        EXPECT_EQ((*stored)["locale"], "en-US") << stored->dump();
        EXPECT_EQ((*stored)["theme"], "dark") << stored->dump();
        EXPECT_EQ((*stored)["onboardingDone"], true) << stored->dump();
        EXPECT_EQ(run->close(), 0) << read_text(home.log());
    }

    // A new start on the same data folder: the backend forgot the language, the interface
    // sends it again; theme, tools and tabs come back, the introduction stays away until asked for.
    auto run = DrivenZelvo::start(*display, home);
    ASSERT_TRUE(run.has_value()) << run.error();
    auto shown = run->session.execute_async(page_steps(later_start));
    ASSERT_TRUE(shown.has_value()) << shown.error() << "\n" << read_text(home.log());
    ASSERT_FALSE(shown->contains("error")) << shown->dump();
    EXPECT_EQ((*shown)["lang"], "en-US");
    EXPECT_EQ((*shown)["theme"], "dark");
    EXPECT_EQ((*shown)["settings"], "Settings");
    EXPECT_EQ((*shown)["tabs"], (Json{"home", sidebar[1], sidebar[0]}));
    EXPECT_EQ((*shown)["games"], Json{chosen_game});
    EXPECT_EQ((*shown)["introduction"], false);
    EXPECT_EQ((*shown)["introductionAgain"], "welcome");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The hub's own switch: the built interface walks the plan's tabs and the hub judges the
// report (every tab shown, no work started, no device taken) and ends with 0.
TEST(ZelvoDesktop, PassesTheTabSelfTestWithTheBuiltInterface) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const auto report_path = home.path() / "reports" / "tabs.json";
    auto zelvo = ChildProcess::start({ZELVO_PATH, "--selftest-tabs", report_path.string()}, home.options(*display));
    ASSERT_TRUE(zelvo.has_value()) << zelvo.error();
    EXPECT_EQ(zelvo->wait_for_exit(120s), 0) << read_text(home.log()) << read_text(report_path);
    const auto report = Json::parse(read_text(report_path), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << read_text(home.log());
    EXPECT_EQ(report["ok"], true) << report.dump(2);
    EXPECT_EQ(report["allTabsRendered"], true);
    EXPECT_EQ(report["tabSequenceMatches"], true);
    EXPECT_EQ(report["tabs"].size(), 20u);
}

}  // namespace
}  // namespace zelvo::testing
