#pragma once
// zelvo driven in its own window through WebKitGTK's WebDriver, for the desktop tests: the
// folders of one user, the running program with WebKitWebDriver attached, scripts run in the
// page (bridge calls and awaited steps) and its photographs.
//
// The program is started with automation allowed (ZELVO_WEBVIEW_AUTOMATION=1) and WebKit's
// inspector server on a loopback port; WebKitWebDriver attaches to that running program
// (--target) instead of starting a browser of its own, and its scripts run in the page.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::testing {

// A WebDriver session on the running program's window "main".
class WebDriverSession {
public:
    static std::expected<WebDriverSession, std::string> create(int driver_port);

    // Runs `script` in the page; its last argument is the callback that answers.
    std::expected<nlohmann::json, std::string> execute_async(std::string_view script);
    std::expected<nlohmann::json, std::string> set_script_timeout(int milliseconds);
    std::expected<std::vector<std::uint8_t>, std::string> screenshot();

private:
    WebDriverSession(int port, std::string id) : port_(port), id_(std::move(id)) {}
    std::expected<nlohmann::json, std::string> command(std::string_view method, std::string_view path,
                                                       const nlohmann::json& body);

    int port_;
    std::string id_;
};

// Width and height from a PNG's header, when it is one.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png);

// Calls through the bridge the page's own scripts use (events on the top document, answered
// by "zelvo:ipc-settle"); answers {ok, value}.
[[nodiscard]] std::string page_call(std::string_view command, std::string_view args = "{}");

// Runs `body` (the statements of an async function) in the page with the helpers
// `$(selector)`, `waitFor(check)`, which resolves with check's first truthy value, and
// `choose(selector, value)` for a select. The answer is what body returns, or {error} when it
// throws or a wait runs out.
[[nodiscard]] std::string page_steps(std::string_view body);

// Writes a photograph of the window into `folder`.
void save_png(const std::vector<std::uint8_t>& png, const std::filesystem::path& folder, std::string_view name);

// The folders of one user of the hub; runs of zelvo one after the other share them.
class HubHome {
public:
    HubHome();
    [[nodiscard]] std::filesystem::path path() const { return home_.path(); }
    [[nodiscard]] std::filesystem::path data() const { return home_ / "data"; }
    [[nodiscard]] std::filesystem::path runtime() const { return home_ / "runtime"; }
    [[nodiscard]] std::filesystem::path log() const { return home_ / "zelvo.log"; }

    // The user's environment on `display`, with `extra` on top.
    [[nodiscard]] ChildProcess::Options options(const XvfbDisplay& display,
                                                const std::vector<std::pair<std::string, std::string>>& extra = {}) const;

private:
    TempDir home_;
};

// zelvo (at `program`) running with automation allowed and WebKitWebDriver attached to its
// window "main".
struct DrivenZelvo {
    ChildProcess zelvo;
    ChildProcess driver;
    WebDriverSession session;

    static std::expected<DrivenZelvo, std::string> start(
        const std::filesystem::path& program, const XvfbDisplay& display, const HubHome& home,
        const std::vector<std::pair<std::string, std::string>>& environment = {});

    // Closes the window through its own button; nothing runs, so the program ends with 0.
    std::optional<int> close();
};

}  // namespace zelvo::testing
