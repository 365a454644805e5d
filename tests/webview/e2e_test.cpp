// zelvo on a display of its own (Xvfb), driven through WebKitGTK's WebDriver: the page of the
// window "main" shows the modules the backend answered, calls the backend itself, is
// refused what the access table refuses it, is photographed, and quits through the exit
// flow.
//
// The program is started with automation allowed (ZELVO_WEBVIEW_AUTOMATION=1) and WebKit's
// inspector server on a loopback port; WebKitWebDriver attaches to that running program
// (--target) instead of starting a browser of its own, and its scripts run in the page.
#include <fstream>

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

TEST(ZelvoDesktop, ShowsTheModulesAnswersThePageAndQuitsThroughTheExitFlow) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    TempDir home;
    const auto data = home / "data";
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const auto log = home / "zelvo.log";
    // WebKit's inspector server takes no port 0: one is held for it until it listens there.
    const ReservedLoopbackPort inspector;
    ASSERT_NE(inspector.port(), 0);

    ChildProcess::Options options;
    options.environment = {{"DISPLAY", display->display()},
                           {"WAYLAND_DISPLAY", ""},
                           {"HOME", home.path().string()},
                           {"XDG_DATA_HOME", data.string()},
                           {"XDG_RUNTIME_DIR", runtime.string()},
                           {"XDG_CACHE_HOME", (home / "cache").string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"ZELVO_WEBVIEW_AUTOMATION", "1"},
                           {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector.port())}};
    options.output = log;
    auto zelvo = ChildProcess::start({ZELVO_PATH}, options);
    ASSERT_TRUE(zelvo.has_value()) << zelvo.error();
    ASSERT_EQ(wait_for_loopback_port(*zelvo, 60s), inspector.port()) << "zelvo did not start:\n" << read_text(log);

    ChildProcess::Options driver_options;
    driver_options.output = home / "driver.log";
    auto driver = ChildProcess::start(
        {"WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector.port()), "--port=0"}, driver_options);
    ASSERT_TRUE(driver.has_value()) << driver.error();
    const auto driver_port = wait_for_loopback_port(*driver, 30s);
    ASSERT_TRUE(driver_port.has_value()) << read_text(home / "driver.log");
    auto session = WebDriverSession::create(*driver_port);
    ASSERT_TRUE(session.has_value()) << session.error() << "\n" << read_text(log);
    ASSERT_TRUE(session->set_script_timeout(30000).has_value());

    // The page asked the backend for the snapshot on its own and shows its modules.
    auto page = session->execute_async(rendered_page);
    ASSERT_TRUE(page.has_value()) << page.error() << "\n" << read_text(log);
    EXPECT_EQ((*page)["title"], "Zelvo");
    EXPECT_EQ((*page)["lang"], "pt-PT");
    EXPECT_GT((*page)["modules"].get<int>(), 0);
    // The page's own scripts see no message handler: only the bridge's world has one.
    EXPECT_EQ((*page)["pageSeesBridge"], "undefined");

    // A call from the page reaches the backend and its answer comes back.
    auto snapshot = session->execute_async(page_call("get_shell_snapshot"));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    ASSERT_EQ((*snapshot)["ok"], true) << snapshot->dump();
    const auto& answer = (*snapshot)["value"];
    EXPECT_EQ(answer["appVersion"], "0.4.0");
    EXPECT_EQ(answer["modules"].size(), (*page)["modules"].get<std::size_t>());
    EXPECT_EQ(answer["dataRoot"], (data / "Zelvo").string());

    // The access table refuses what it grants no window.
    auto refused = session->execute_async(page_call("plugin:window|show"));
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_EQ(*refused, (Json{{"ok", false}, {"value", "plugin:window|show not allowed on window `main`"}}));
    auto version = session->execute_async(page_call("plugin:app|version"));
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, (Json{{"ok", true}, {"value", "0.4.0"}}));

    // The photograph of the window: the whole 1536 x 1024 page.
    auto png = session->screenshot();
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png_size(*png), (std::pair<std::uint32_t, std::uint32_t>{1536, 1024}));
    std::ofstream(std::filesystem::path(ZELVO_E2E_ARTIFACTS) / "zelvo-main-window.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

    // Nothing runs, so closing the window needs no decision and ends the program with 0.
    auto readiness = session->execute_async(page_call("get_exit_readiness"));
    ASSERT_TRUE(readiness.has_value()) << readiness.error();
    EXPECT_EQ((*readiness)["value"]["needsDecision"], false) << readiness->dump();
    (void)session->execute_async(R"(
        const done = arguments[arguments.length - 1];
        document.querySelector('[data-action="close"]').click();
        done(true);)");
    EXPECT_EQ(zelvo->wait_for_exit(30s), 0) << read_text(log);
}

}  // namespace
}  // namespace zelvo::testing
