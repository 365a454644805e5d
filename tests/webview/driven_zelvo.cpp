/*
 * Starts the program and a WebKitWebDriver attached to it, builds the JavaScript that tests run in
 * its page, and sends it over HTTP. A start has a fixed order: an inspector port is held, the
 * program listens on it, the driver attaches, and a session is opened. The script builders only
 * return text: guarded_page_steps wraps a body in page_steps, and the other helpers are statements
 * meant to run inside that wrapper. DrivenZelvo::run_script executes the result and, when the
 * answer carries an error, gathers the page's state, a picture and the end of the program's log
 * into one report.
 */
#include "webview/driven_zelvo.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/encoding.hpp"

namespace zelvo::testing {

// The parse is told not to throw, so an answer that is not JSON becomes a discarded value, for
// which contains is false, and it takes the same error path as a refused session. The checks run
// outside in, because indexing a missing key of a const Json is undefined.
std::expected<WebDriverSession, std::string> WebDriverSession::create(int driver_port) {
    auto answer = http_request(driver_port, "POST", "/session", R"({"capabilities":{"alwaysMatch":{}}})");
    if (!answer) return std::unexpected(answer.error());
    const auto body = Json::parse(answer->body, nullptr, false);
    if (answer->status != 200 || !body.contains("value") || !body["value"].contains("sessionId"))
        return std::unexpected("no WebDriver session: " + answer->body);
    return WebDriverSession(driver_port, body["value"]["sessionId"].get<std::string>());
}

// The driver appends its callback after the listed args. With args empty the callback is the sole
// argument, which the scripts still fetch as the last one.
std::expected<Json, std::string> WebDriverSession::execute_async(std::string_view script) {
    return command("POST", "/execute/async", Json{{"script", script}, {"args", Json::array()}});
}

std::expected<Json, std::string> WebDriverSession::set_script_timeout(int milliseconds) {
    return command("POST", "/timeouts", Json{{"script", milliseconds}});
}

std::expected<std::vector<std::uint8_t>, std::string> WebDriverSession::screenshot() {
    // The empty braces make a null Json, which command turns into an empty request body.
    auto value = command("GET", "/screenshot", {});
    if (!value) return std::unexpected(value.error());
    auto png = decode_base64(value->get<std::string>());
    if (!png) return std::unexpected(std::string("the screenshot is not Base64"));
    return *png;
}

namespace {

// WebDriver's codes for the keys that are not characters.
std::string key_code(std::string_view name) {
    // The codes are the private-use characters WebDriver assigns to these keys. A name not in the
    // table is sent unchanged, which is right for a character such as "f"; a new named key needs
    // an entry here, or its name would be sent as if it were a character.
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"Enter", "\uE007"},   {"Tab", "\uE004"},       {"Escape", "\uE00C"},    {"Control", "\uE009"},
        {"Shift", "\uE008"},   {"Alt", "\uE00A"},       {"Space", "\uE00D"},     {"F10", "\uE03A"},
        {"ArrowUp", "\uE013"}, {"ArrowDown", "\uE015"}, {"ArrowLeft", "\uE012"}, {"ArrowRight", "\uE014"},
        {"PageUp", "\uE00E"},  {"PageDown", "\uE00F"},  {"Delete", "\uE017"},    {"F2", "\uE032"},
    };
    for (const auto& [key, code] : named)
        if (key == name) return std::string(code);
    return std::string(name);
}

// For Control and f the list is Control down, f down, f up, Control up, so the modifier is held
// for the whole of the other key's press.
Json key_actions(const std::vector<std::string>& keys) {
    Json actions = Json::array();
    for (const auto& key : keys) actions.push_back({{"type", "keyDown"}, {"value", key}});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) actions.push_back({{"type", "keyUp"}, {"value", *key}});
    return actions;
}

}  // namespace

std::expected<void, std::string> WebDriverSession::press(std::string_view chord) {
    std::vector<std::string> keys;
    for (std::size_t start = 0; start <= chord.size();) {
        // The search for "+" starts one past the key's first character, so a "+" standing where a
        // key begins is the key itself: "Control++" gives Control and "+", and "+" alone gives one
        // key. In "Control+Shift+Tab" the separators are found at 7 and 13, and a search that
        // finds none is cut to the chord's length.
        const auto end = std::min(chord.find('+', start + 1), chord.size());
        keys.push_back(key_code(chord.substr(start, end - start)));
        start = end + 1;
    }
    // The nested braces matter: a list of name and value pairs becomes an object, and the further
    // pair around it makes the array of input sources that the protocol expects, here with one
    // keyboard.
    auto done = command("POST", "/actions",
                        Json{{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", key_actions(keys)}}}}});
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<void, std::string> WebDriverSession::click_at(int x, int y) {
    // Press and release act where the pointer is, so the move has to come first. Its origin is the
    // viewport, so x and y do not count what is scrolled out of view.
    const Json moves = {{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", 0}},
                        {{"type", "pointerDown"}, {"button", 0}},
                        {{"type", "pointerUp"}, {"button", 0}}};
    auto done = command("POST", "/actions",
                        Json{{"actions",
                              {{{"type", "pointer"},
                                {"id", "mouse"},
                                {"parameters", {{"pointerType", "mouse"}}},
                                {"actions", moves}}}}});
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<void, std::string> WebDriverSession::type(std::string_view text) {
    // Each byte is sent as a chord of its own, so a character of several UTF-8 bytes would be
    // split. The first key that fails ends the typing, with the earlier ones already entered. A
    // "+" in the text works because press takes a leading "+" as a key.
    for (const char letter : text)
        if (auto pressed = press(std::string(1, letter)); !pressed) return pressed;
    return {};
}

std::expected<Json, std::string> WebDriverSession::command(std::string_view method, std::string_view path,
                                                           const Json& body) {
    // Every path is relative to this session, so callers pass only what follows its id.
    auto answer = http_request(port_, method, "/session/" + id_ + std::string(path), body.is_null() ? "" : body.dump());
    if (!answer) return std::unexpected(answer.error());
    auto parsed = Json::parse(answer->body, nullptr, false);
    // The value is looked for before the status is judged, because WebDriver puts its error
    // details under "value" too: a status other than 200 returns that object as text, and an
    // answer without it is reported whole.
    if (parsed.is_discarded() || !parsed.contains("value"))
        return std::unexpected("not a WebDriver answer: " + answer->body);
    if (answer->status != 200) return std::unexpected(parsed["value"].dump());
    return parsed["value"];
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The 24 bytes are the 8 of the signature, 4 of the chunk's length, 4 of its type, and 4 each
    // for width and height. The size test must stay first, as the later ones read from those
    // bytes.
    if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin()) ||
        std::string_view(reinterpret_cast<const char*>(png.data()) + 12, 4) != "IHDR")
        return std::nullopt;
    // PNG stores numbers with the highest byte first: the bytes 00 00 05 00 give 5 * 256 = 1280.
    // Widening each byte to 32 unsigned bits before the shift keeps a high top byte from reaching
    // the sign bit of an int.
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
               png[at + 3];
    };
    return std::pair{be32(16), be32(20)};
}

// The artifacts folder must exist already, as opening a stream creates a file but no folder. A
// picture saved earlier under the same name is replaced.
void save_png(const std::vector<std::uint8_t>& png, std::string_view name) {
    std::ofstream(std::filesystem::path(ZELVO_E2E_ARTIFACTS) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Both arguments are pasted into the script as source: `command` sits between single quotes and so
// cannot contain one, and `args` must be a JavaScript expression, such as JSON text. The listener
// is added before the call is sent so that an immediate answer is not missed. Settlements with
// another id are passed over, which keeps the page's own calls from answering this one.
std::string page_call(std::string_view command, std::string_view args) {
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
      { detail: JSON.stringify({ id, cmd: ')") +
           std::string(command) + "', args: " + std::string(args) + R"( }) }));)";
}

// The body becomes the inside of an async function, so it may use await and return. waitFor calls
// its check without awaiting it, so the check must be synchronous: the promise of an async one is
// truthy and would end the wait at once. When a wait runs out, the error quotes the check's
// source, which tells which wait it was. A body that throws is answered as an ordinary value with
// `error` and `page`, not as a driver error.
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
    // The items of the plan dialog `shown`, each with its detail line and why it is blocked.
    const planItemsOf = (shown) => [...shown.querySelectorAll('[data-plan-item]')].map((item) => ({
      label: item.querySelector('.plan-label').textContent,
      detail: item.querySelector('.plan-detail')?.textContent ?? null,
      blocked: item.querySelector('.plan-blocked')?.textContent ?? null,
    }));
    const choose = (selector, value) => {
      const select = $(selector);
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    };
    // The visible text nodes under `root` that are ours: those inside `theirs` (the catalogue's,
    // the backend's and the person's own texts) are left out.
    const textsOfOurs = (root, theirs) => {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      const ours = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!node.textContent.trim() || element.closest(theirs) || element.closest('[hidden]') || !element.checkVisibility()) continue;
        ours.push(node.textContent.trim());
      }
      return ours;
    };
    // A few function words of each language: a text of ours holding one of the other language's
    // was left untranslated.
    const functionWords = {
      'pt-PT': /\b(de|que|não|os|das|dos|para|com|uma|em|ferramentas|abrir)\b/i,
      'en-US': /\b(the|and|with|your|this|is|are)\b/i,
    };
    // What the page shows, for a step that failed: its visible fields with their labels and
    // values (a password's left out) and the buttons that cannot be pressed.
    const pageAsShown = () => {
      const visible = (element) => !element.closest('[hidden]') && element.checkVisibility();
      const cut = (text) => (text.length > 120 ? `${text.slice(0, 120)}…` : text);
      const nameOf = (element) => cut((element.labels?.[0]?.textContent ?? element.getAttribute('aria-label') ??
        element.getAttribute('title') ?? element.getAttribute('name') ?? element.textContent ?? '').trim()) ||
        element.tagName.toLowerCase();
      const valueOf = (field) => {
        if (field.type === 'password') return '(a password)';
        if (field.type === 'checkbox' || field.type === 'radio') return field.checked ? 'checked' : 'not checked';
        return cut('value' in field ? String(field.value) : field.textContent);
      };
      const fields = [...document.querySelectorAll('input, select, textarea, [contenteditable="true"]')]
        .filter((field) => field.type !== 'hidden' && visible(field)).slice(0, 80)
        .map((field) => `${nameOf(field)}: ${valueOf(field)}${field.disabled ? ' (disabled)' : ''}`);
      const disabledButtons = [...document.querySelectorAll('button:disabled, [role="button"][aria-disabled="true"]')]
        .filter(visible).slice(0, 80).map(nameOf);
      return { fields, disabledButtons };
    };
    (async () => {)") +
           std::string(body) + R"(})().then(done, (error) => done({ error: String(error), page: pageAsShown() }));)";
}

// Needs textsOfOurs and functionWords, so it has to run inside page_steps. `theirs` goes between
// single quotes and must use double quotes for its own attribute values. `other_locale` must be a
// key of functionWords, "pt-PT" or "en-US". With "pt-PT", a visible "Abrir ficheiro" lands in
// `other`, since the pattern has "abrir" and ignores case. `count` lets a caller tell a clean page
// from one with no texts at all.
std::string texts_in_other_language(std::string_view root, std::string_view theirs, std::string_view other_locale) {
    return std::string("const ours = textsOfOurs(") + std::string(root) + ", '" + std::string(theirs) + "');\n" +
           "return { other: ours.filter((text) => functionWords['" + std::string(other_locale) +
           "'].test(text)), count: ours.length };";
}

// Uses $, waitFor and choose from page_steps. The wait for the sidebar entry to read "Settings"
// comes before the tab is shown again, so the steps that follow do not start while the sidebar
// still has the former language.
std::string english_on_tab(std::string_view tab_id) {
    const std::string tab(tab_id);
    return R"(
    $('[data-sidebar="settings"]').click();
    await waitFor(() => $('#locale'));
    choose('#locale', 'en-US');
    await waitFor(() => $('[data-sidebar="settings"]').textContent === 'Settings');
    $('[data-tab-id=")" +
           tab + R"("] .tab-title').click();
    await waitFor(() => !$('[data-tab-panel=")" +
           tab + R"("]').hidden);
)";
}

// The panel is looked up anew on each call, so the helpers keep working when the page replaces it;
// with no panel, `q` gives null and `all` an empty list. In `press`, the zero timeout after the
// click lets work queued by it run, so that `busy` can appear before `idle` looks for it. An alert
// shown once idle throws, even one that was there before the click. The :not([disabled]) is
// appended to the selector's text, so in a comma list it would cover the last part alone.
std::string tab_helpers(std::string_view tab, std::string_view busy) {
    return R"(
    const tab = () => $('[data-tab-panel=")" +
           std::string(tab) + R"("]');
    const q = (selector) => tab()?.querySelector(selector) ?? null;
    const all = (selector) => [...(tab()?.querySelectorAll(selector) ?? [])];
    // A field edited as rich text takes the text as its content.
    const enter = (field, value) => {
      if ('value' in field) field.value = String(value);
      else field.textContent = String(value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const failure = () => q('[role="alert"]') || $('.modal [role="alert"]');
    const idle = () => waitFor(() => !q(')" +
           std::string(busy) + R"('));
    // Clicks `selector` under `root` once it can be clicked, then waits for the page to be idle.
    const press = async (selector, root = tab()) => {
      (await waitFor(() => root.querySelector(`${selector}:not([disabled])`))).click();
      await new Promise((resolve) => setTimeout(resolve, 0));
      await idle();
      if (failure()) throw new Error(failure().textContent);
    };
)";
}

// The helpers stand outside the try block, so what they define is visible to the body. An error
// thrown by the helpers themselves is therefore caught by page_steps instead, and its answer has
// no `shown`.
std::string guarded_page_steps(std::string_view helpers, std::string_view body) {
    return page_steps(std::string(helpers) + "try {" + std::string(body) + R"(
    } catch (error) {
      return { error: String(error), shown: [...document.querySelectorAll('[role="alert"]')].map((text) => text.textContent),
        page: pageAsShown() };
    })");
}

std::expected<std::vector<std::string>, std::string> accessibility_faults(WebDriverSession& session) {
    // Read once per process and kept for later calls. An empty text stands for a file that could
    // not be used.
    static const std::string axe = read_text(ZELVO_AXE_SCRIPT);
    if (axe.empty()) return std::unexpected(std::string("no axe-core at " ZELVO_AXE_SCRIPT));
    // The whole of axe-core is sent each time but runs only where window.axe is missing, so a page
    // that was loaded again gets it again. The line break before the closing brace keeps a line
    // comment at the end of that text from swallowing the brace.
    const std::string script = "if (!window.axe) {" + axe + R"(
    }
    const done = arguments[arguments.length - 1];
    const serious = (violation) => violation.impact === 'serious' || violation.impact === 'critical';
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      (results) => done(results.violations.filter(serious).map((violation) =>
        `${violation.id}: ${violation.help} (${violation.nodes.map((node) => node.target.join(' ')).join(', ')})`)),
      (error) => done({ error: String(error) }));)";
    auto answer = session.execute_async(script);
    if (!answer) return std::unexpected(answer.error());
    // The two outcomes differ by type: the faults come as an array, empty when there are none, and
    // a run of axe that failed comes as an object with `error`.
    if (answer->is_object()) return std::unexpected(answer->dump());
    return answer->get<std::vector<std::string>>();
}

HubHome::HubHome() {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(runtime());
    // The XDG base directory specification wants the runtime folder open to its owner alone, and
    // this call replaces whatever mode the folder was created with.
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

ChildProcess::Options HubHome::options(const XvfbDisplay& display) const {
    return options(Environment{{"DISPLAY", display.display()}, {"WAYLAND_DISPLAY", ""}});
}

ChildProcess::Options HubHome::options(const Environment& session) const {
    ChildProcess::Options options;
    options.environment = session;
    // The session's variables are copied first, and a default is added only if the session does
    // not name it. A session with its own DBUS_SESSION_BUS_ADDRESS thus keeps that bus, while HOME
    // and the XDG folders still come from this home.
    const auto add_unless_given = [&](std::string name, std::string value) {
        if (std::ranges::none_of(session, [&](const auto& given) { return given.first == name; }))
            options.environment.emplace_back(std::move(name), std::move(value));
    };
    for (auto [name, value] : Environment{{"HOME", path().string()},
                                          {"XDG_DATA_HOME", data().string()},
                                          {"XDG_RUNTIME_DIR", runtime().string()},
                                          {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                          {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                          {"DBUS_SESSION_BUS_ADDRESS", session_bus_.address()}})
        add_unless_given(std::move(name), std::move(value));
    options.output = log();
    return options;
}

std::expected<DrivenZelvo, std::string> DrivenZelvo::start(const XvfbDisplay& display, const HubHome& home,
                                                           const Environment& environment,
                                                           const std::filesystem::path& program) {
    return start(Environment{{"DISPLAY", display.display()}, {"WAYLAND_DISPLAY", ""}}, home, environment, program);
}

std::expected<DrivenZelvo, std::string> DrivenZelvo::start(const Environment& desktop, const HubHome& home,
                                                           const Environment& environment,
                                                           const std::filesystem::path& program) {
    // WebKit's inspector server takes no port 0: one is held for it until it listens there.
    const ReservedLoopbackPort inspector;
    if (inspector.port() == 0) return std::unexpected(std::string("no loopback port for the inspector"));
    auto options = home.options(desktop);
    options.environment.emplace_back("ZELVO_WEBVIEW_AUTOMATION", "1");
    options.environment.emplace_back("UBSAN_OPTIONS", webkit_sanitizer_options(home.path()));
    options.environment.emplace_back("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector.port()));
    // These are appended without the check that HubHome::options makes, so a name may occur twice
    // in the list; the caller's entry comes last.
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    auto zelvo = ChildProcess::start({program.string()}, options);
    if (!zelvo) return std::unexpected(zelvo.error());
    // The wait gives an optional, and an empty one is unequal to any number, so running out of
    // time and listening on another port both count as a failed start. The driver is started only
    // after this, because it needs the inspector to be listening.
    if (wait_for_loopback_port(*zelvo, 60s) != inspector.port())
        return std::unexpected("zelvo did not start:\n" + read_text(home.log()));

    ChildProcess::Options driver_options;
    driver_options.output = home.path() / "driver.log";
    // Port 0 lets the system choose a free port, which is then learned by waiting for the driver
    // to listen.
    auto driver = ChildProcess::start(
        {"WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector.port()), "--port=0"}, driver_options);
    if (!driver) return std::unexpected(driver.error());
    const auto driver_port = wait_for_loopback_port(*driver, 30s);
    if (!driver_port) return std::unexpected(read_text(home.path() / "driver.log"));
    auto session = WebDriverSession::create(*driver_port);
    if (!session) return std::unexpected(session.error() + "\n" + read_text(home.log()));
    // WebDriver's default limit for a script is 30 s, the same as waitFor's. With 60 s, a single
    // wait that runs out can still report which check failed before the driver cuts the script
    // off.
    if (!session->set_script_timeout(60000)) return std::unexpected(std::string("no script timeout"));
    return DrivenZelvo{std::move(*zelvo), std::move(*driver), std::move(*session), home.log()};
}

namespace {

constexpr std::size_t log_tail_lines = 80;

// The last `count` lines of `text`.
std::string_view last_lines(std::string_view text, std::size_t count) {
    // A final line break ends the last line and is not counted as starting another. For
    // "a\nb\nc\n" and a count of 2, the scan begins before the last break, passes the one after
    // "b", stops at the one after "a" and returns "b\nc\n". A text with fewer lines comes back
    // whole. The result points into `text`, which must outlive it.
    std::size_t start = text.ends_with('\n') ? text.size() - 1 : text.size();
    for (std::size_t lines = 0; start > 0; --start)
        if (text[start - 1] == '\n' && ++lines == count) break;
    return text.substr(start);
}

std::string listed(const Json& texts) {
    // A key that the page's answer lacks arrives here as null and reads as "none", like an empty
    // list.
    if (!texts.is_array() || texts.empty()) return " none\n";
    std::string lines = "\n";
    for (const Json& text : texts) lines += "    " + (text.is_string() ? text.get<std::string>() : text.dump()) + "\n";
    return lines;
}

}  // namespace

Json DrivenZelvo::run_script(std::string_view script, const HubHome& home, std::string_view failure_photo) {
    auto answered = session.execute_async(script);
    // A driver error gets the same shape as an error from the page, so callers and the report
    // below handle one form.
    Json answer = answered ? std::move(*answered) : Json{{"error", answered.error()}};
    // Only a non-null `error` counts as a failure. An answer of page_call with `ok` false has no
    // such key, so it is returned without a report and the test must look at `ok` itself.
    if (!answer.is_object() || !answer.contains("error") || answer["error"].is_null()) return answer;
    // What the step saw goes to the test's output, beside the answer the test prints.
    std::string seen = "A step in the page failed: " + answer["error"].dump() + "\n";
    if (answer.contains("page")) {
        seen += "  its visible fields:" + listed(answer["page"]["fields"]) +
                "  its buttons that cannot be pressed:" + listed(answer["page"]["disabledButtons"]);
        answer.erase("page");
    }
    if (!failure_photo.empty()) seen += "  " + photograph_failure(failure_photo) + "\n";
    const std::string hub_log = read_text(home.log());
    seen += "  the hub's log, its last lines:\n" + std::string(last_lines(hub_log, log_tail_lines));
    std::cerr << seen << std::flush;
    return answer;
}

void DrivenZelvo::photograph(std::string_view name) {
    auto png = session.screenshot();
    // A fatal assertion leaves only this function, so the caller goes on unless it checks for the
    // failure.
    ASSERT_TRUE(png.has_value()) << png.error();
    save_png(*png, name);
}

// A screenshot that fails is told in the returned text and not as a test failure, so the report
// being built in run_script is still printed.
std::string DrivenZelvo::photograph_failure(std::string_view name) {
    auto png = session.screenshot();
    if (!png) return "no picture of the window: " + png.error();
    const auto path = failure_picture_path(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return "the window as it was: " + path.string();
}

std::filesystem::path failure_picture_path(std::string_view name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string run = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
    // Names of parameterized tests contain slashes, which would be read as folders:
    // "All/Tabs.Open/0" in process 4321 with "step.png" gives "All_Tabs.Open_0-4321-step.png".
    // Only the test's part is treated this way, so `name` must be a plain file name.
    std::ranges::replace(run, '/', '_');
    const auto folder = std::filesystem::path(ZELVO_E2E_ARTIFACTS) / "failures";
    std::filesystem::create_directories(folder);
    return folder / (run + "-" + std::to_string(::getpid()) + "-" + std::string(name));
}

Json run_guarded_steps(DrivenZelvo& run, const HubHome& home, std::string_view helpers, std::string_view body,
                       std::string_view failure_photo) {
    return run.run_script(guarded_page_steps(helpers, body), home, failure_photo);
}

// The script's result is dropped because the window may be gone before the page can answer; the
// exit decides. If the button never appears, the program keeps running and the wait below reports
// it. After that failure the test continues, with an empty result instead of an exit code.
std::optional<int> DrivenZelvo::close() {
    // A hub just started may not have drawn its title bar yet.
    (void)session.execute_async(
        page_steps("(await waitFor(() => $('[data-action=\"close\"]'))).click(); return true;"));
    auto ended = zelvo.wait_for_exit(30s);
    // A program that does not end says in its log how far its way out came.
    if (!ended) ADD_FAILURE() << "zelvo did not end within 30 s of its close; its log:\n" << read_text(log);
    return ended;
}

}  // namespace zelvo::testing
