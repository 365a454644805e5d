#pragma once
// zelvo on a display of the test's own, driven through WebKitGTK's WebDriver: the program is
// started with automation allowed (ZELVO_WEBVIEW_AUTOMATION=1) and WebKit's inspector server
// on a loopback port; WebKitWebDriver attaches to that running program (--target) instead of
// starting a browser of its own, and its scripts run in the page.
//
// Programs using this file define ZELVO_PATH (the program) and ZELVO_E2E_ARTIFACTS (the
// folder the screenshots go to).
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

using Json = nlohmann::json;

// A WebDriver session on the running program's window "main".
class WebDriverSession {
public:
    static std::expected<WebDriverSession, std::string> create(int driver_port);

    // Runs `script` in the page; its last argument is the callback that answers.
    std::expected<Json, std::string> execute_async(std::string_view script);
    std::expected<Json, std::string> set_script_timeout(int milliseconds);
    std::expected<std::vector<std::uint8_t>, std::string> screenshot();
    // Presses keys as a person does, through the window's own input: `chord` names keys joined
    // by "+" ("Enter", "Control+Shift+Tab", "Control+f"), pressed in order and let go in reverse.
    std::expected<void, std::string> press(std::string_view chord);
    // Clicks the main button at (x, y), CSS pixels from the page's top left, as the window's
    // own pointer input: the page finds what is under the pointer, scroll bars included.
    std::expected<void, std::string> click_at(int x, int y);
    // Types `text` (plain ASCII) one key at a time.
    std::expected<void, std::string> type(std::string_view text);

private:
    WebDriverSession(int port, std::string id) : port_(port), id_(std::move(id)) {}
    std::expected<Json, std::string> command(std::string_view method, std::string_view path, const Json& body);

    int port_;
    std::string id_;
};

// Width and height from a PNG's header, when it is one.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png);

// Saves a screenshot in the test's build folder for review.
void save_png(const std::vector<std::uint8_t>& png, std::string_view name);

// Where a picture `name` of a failure goes: the folder "failures" of the test's build folder,
// the name led by the running test's full name and this process's id, so that runs side by
// side, or one after another, keep their own.
[[nodiscard]] std::filesystem::path failure_picture_path(std::string_view name);

// Calls through the bridge the page's own scripts use (events on the top document, answered
// by "zelvo:ipc-settle"); answers {ok, value}.
[[nodiscard]] std::string page_call(std::string_view command, std::string_view args = "{}");

// Runs `body` (the statements of an async function) in the page with these helpers:
// `$(selector)`, `waitFor(check)`, which resolves with check's first truthy value,
// `choose(selector, value)` for a select, `planItemsOf(dialog)`, the plan dialog's items with
// their detail lines and blocked reasons, `textsOfOurs(root, theirs)`, the visible texts under
// `root` outside the elements `theirs` selects, and `functionWords[locale]`, a pattern of a
// few words only that language uses. The answer is what body returns, or {error} when
// it throws or a wait runs out.
[[nodiscard]] std::string page_steps(std::string_view body);

// The statements of a page script answering {other, count}: the visible texts of ours under
// `root` (a page expression), those inside the elements `theirs` selects left out, and among
// them `other`, those holding a function word of the language `other_locale`.
[[nodiscard]] std::string texts_in_other_language(std::string_view root, std::string_view theirs,
                                                  std::string_view other_locale);

// The statements of a page script that choose American English in the settings and show the
// tab `tab_id` again.
[[nodiscard]] std::string english_on_tab(std::string_view tab_id);

// Helpers for the steps on the tab `tab` (a module id) whose page shows `busy` (a selector)
// while an action runs: `tab()`, `q(selector)` and `all(selector)` inside it, `enter(field,
// value)`, `failure()` (the page's or a dialog's alert), `idle()` and `press(selector, root)`,
// which clicks once the button can be clicked, waits until idle and throws a failure shown.
[[nodiscard]] std::string tab_helpers(std::string_view tab, std::string_view busy);

// page_steps with `helpers` (statements that define what the body uses) before `body`; a body
// that throws answers {error, shown}, shown being the failure texts the page shows.
[[nodiscard]] std::string guarded_page_steps(std::string_view helpers, std::string_view body);

// The serious and critical accessibility faults axe-core (ZELVO_AXE_SCRIPT, loaded into the
// page on first use) finds in the page as it is shown, each as "rule: help (where)"; an error
// when axe could not run.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> accessibility_faults(WebDriverSession& session);

// Variables of a program's environment, name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The folders of one user of the hub; runs of zelvo one after the other share them.
class HubHome {
public:
    HubHome();
    [[nodiscard]] std::filesystem::path path() const { return home_.path(); }
    [[nodiscard]] std::filesystem::path data() const { return home_ / "data"; }
    [[nodiscard]] std::filesystem::path runtime() const { return home_ / "runtime"; }
    [[nodiscard]] std::filesystem::path log() const { return home_ / "zelvo.log"; }
    [[nodiscard]] ChildProcess::Options options(const XvfbDisplay& display) const;
    // The same on another desktop session: `session`'s variables (its display, its bus) take
    // the place of the home's.
    [[nodiscard]] ChildProcess::Options options(const Environment& session) const;

private:
    TempDir home_;
    PrivateSessionBus session_bus_{home_.path()};
};

// zelvo running with automation allowed and WebKitWebDriver attached to its window "main".
struct DrivenZelvo {
    ChildProcess zelvo;
    ChildProcess driver;
    WebDriverSession session;
    std::filesystem::path log;  // the program's log

    // `environment` is set on top of the home's; `program` is the test tree's zelvo unless another
    // build with automation is named.
    static std::expected<DrivenZelvo, std::string> start(const XvfbDisplay& display, const HubHome& home,
                                                         const Environment& environment = {},
                                                         const std::filesystem::path& program = ZELVO_PATH);
    // On another desktop session, named by its variables (HubHome::options).
    static std::expected<DrivenZelvo, std::string> start(const Environment& desktop, const HubHome& home,
                                                         const Environment& environment = {},
                                                         const std::filesystem::path& program = ZELVO_PATH);

    // Runs `script` in the page; when the driver fails, answers {error}. An answer with an error
    // prints what the step saw: the page's visible fields and the buttons that cannot be pressed
    // (page_steps adds them as `page`, taken out of the answer here), a picture of the window
    // named `failure_photo` when one is named, and the end of the program's log.
    [[nodiscard]] Json run_script(std::string_view script, const HubHome& home, std::string_view failure_photo = {});
    // Saves a screenshot of the window for review; a failed screenshot fails the test.
    void photograph(std::string_view name);
    // Saves a screenshot of a failure under failure_picture_path(name); answers where, or why
    // there is none.
    [[nodiscard]] std::string photograph_failure(std::string_view name);

    // Closes the window through its own button; with nothing running the program ends with 0.
    std::optional<int> close();
};

// guarded_page_steps(helpers, body) run in the page of `run`; an answer with an error leaves a
// picture of the window named `failure_photo` (failure_picture_path) and prints what it saw.
[[nodiscard]] Json run_guarded_steps(DrivenZelvo& run, const HubHome& home, std::string_view helpers,
                                     std::string_view body, std::string_view failure_photo);

}  // namespace zelvo::testing
