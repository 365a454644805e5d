/*
 * Answers window and monitor questions by sending KWin a script and turning the JSON it answers
 * into the port's structs. ask() joins the shared helpers, an optional `target` line and the
 * caller's body into one script, and change() wraps a body that alters a window and maps the word
 * it answers to an error code. Nothing about windows is kept between calls, so each query reads
 * KWin's state afresh and a handle may be stale by the next call.
 */
#include "platform/linux/kwin_window_system.hpp"

#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/linux/kwin_scripting.hpp"
#include "platform/linux/session_processes.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The limit is checked after a read, so a wait can overrun it by the time of one script. Each poll
// is itself a script run, so fewer than 1500 / 20 = 75 of them fit.
constexpr auto settle_limit = 1500ms;
constexpr auto settle_pause = 20ms;

// What every request's script may use. KWin lists the panels, the desktop and the
// notifications among its clients too: the windows are its normal ones, dialogs and utilities.
// A client on a virtual desktop not shown is there but not seen, as a minimised one is.
constexpr std::string_view helpers = R"(
function windowKey(client) { return client.internalId.toString().replace(/[{}-]/g, "").substring(0, 16); }
function rectOf(r) { return [r.x, r.y, r.width, r.height]; }
function listed(client) { return client.normalWindow || client.dialog || client.utility; }
function clientOf(key) {
    var all = workspace.clientList();
    for (var i = 0; i < all.length; ++i) if (windowKey(all[i]) == key) return all[i];
    return null;
}
function describe(client) {
    var frame = client.frameGeometry;
    var area = workspace.clientArea(KWin.MaximizeArea, client);
    var shown = client.onAllDesktops || client.desktop == workspace.currentDesktop;
    return {key: windowKey(client), owner: client.transientFor ? windowKey(client.transientFor) : "",
            pid: client.pid, resourceClass: String(client.resourceClass), caption: String(client.caption),
            hidden: client.hidden, utility: client.utility, wantsInput: client.wantsInput,
            minimized: client.minimized || !shown,
            maximized: client.fullScreen || (frame.x == area.x && frame.y == area.y &&
                                              frame.width == area.width && frame.height == area.height),
            frame: rectOf(frame)};
}
)";

// KWin's screens in its order (the first is the primary), named as its support information
// names them.
constexpr std::string_view monitors_body = R"(
var named = {};
var pattern = /^Screen (\d+):\n-+\nName: (.*)\n(?:.*\n)*?Scale: (.*)$/gm;
var match;
var info = workspace.supportInformation();
while ((match = pattern.exec(info)) !== null) named[match[1]] = {name: match[2], scale: Number(match[3])};
var screens = [];
for (var i = 0; i < workspace.numScreens; ++i) {
    var screen = named[i] || {name: "", scale: 1};
    screens.push({name: screen.name, scale: screen.scale,
                  bounds: rectOf(workspace.clientArea(KWin.ScreenArea, i, workspace.currentDesktop)),
                  work: rectOf(workspace.clientArea(KWin.MaximizeArea, i, workspace.currentDesktop))});
}
answer(screens);
)";

// The descending sort puts the topmost window first, and top_level_windows() keeps that order.
constexpr std::string_view windows_body = R"(
var all = workspace.clientList();
var windows = [];
for (var i = 0; i < all.length; ++i) if (listed(all[i])) windows.push(all[i]);
windows.sort(function (a, b) { return b.stackingOrder - a.stackingOrder; });
var described = [];
for (var j = 0; j < windows.length; ++j) described.push(describe(windows[j]));
answer(described);
)";

// There is no listed() filter here, so the active client is described even when the window list
// would leave it out.
constexpr std::string_view foreground_body =
    "answer(workspace.activeClient ? describe(workspace.activeClient) : null);";
// `target` exists only when ask() is given a window; without one the name is undeclared and the
// script fails before it answers.
constexpr std::string_view window_body = "answer(target ? describe(target) : null);";

// The padding to 16 digits must stay, because clientOf() compares keys as text: handle 0x1f has to
// become "000000000000001f" to match windowKey().
std::string key_of(std::uint64_t window) { return fmt::format("{:016x}", window); }

std::uint64_t handle_of(const std::string& key) {
    // An empty key, as describe() gives for a window without an owner, parses nothing and leaves
    // 0. Sixteen hex digits fill the 64 bits exactly, so a key from windowKey() cannot overflow.
    std::uint64_t handle = 0;
    (void)std::from_chars(key.data(), key.data() + key.size(), handle, 16);
    return handle;
}

ScreenRect rect_of(const Json& rect) {
    // Any other shape, null included, becomes an empty rectangle. Fractions are cut toward zero
    // below, so 100.7 becomes 100.
    if (!rect.is_array() || rect.size() != 4) return {};
    return {rect[0].get<std::int32_t>(), rect[1].get<std::int32_t>(), rect[2].get<std::int32_t>(),
            rect[3].get<std::int32_t>()};
}

// `client` must be a JSON object, since value() throws on any other type. A missing field takes
// its default, but a field of the wrong type throws too.
SystemWindow window_of(const Json& client) {
    SystemWindow window;
    window.handle = handle_of(client.value("key", ""));
    window.owner = handle_of(client.value("owner", ""));
    window.process_id = client.value("pid", std::uint32_t{0});
    window.class_name = client.value("resourceClass", "");
    window.title = client.value("caption", "");
    window.visible = !client.value("hidden", false);
    window.tool_window = client.value("utility", false);
    // A missing flag counts as wanting input, so the window is then treated as one that can be
    // activated.
    window.no_activate = !client.value("wantsInput", true);
    window.minimised = client.value("minimized", false);
    window.maximised = client.value("maximized", false);
    window.rect = rect_of(client.value("frame", Json()));
    return window;
}

}  // namespace

// `kwin` must not be null: describe() and ask() dereference it unchecked, while
// KWinScripting::connect() can return null.
KWinWindowSystem::KWinWindowSystem(std::shared_ptr<KWinScripting> kwin) : kwin_(std::move(kwin)) {}

std::string KWinWindowSystem::describe() const {
    return fmt::format("KWinWindowSystem {{ bus: \"{}\" }}", kwin_->address());
}

std::expected<Json, std::uint32_t> KWinWindowSystem::ask(std::string_view body, std::optional<std::uint64_t> window) {
    std::string script(helpers);
    // The line must come after the helpers' text and before the body that uses it. The key holds
    // hex digits only, so it needs no escaping inside the quotes. `target` is null once the client
    // has closed.
    if (window) script += fmt::format("var target = clientOf(\"{}\");\n", key_of(*window));
    script += body;
    return kwin_->run(script);
}

std::expected<std::vector<SystemMonitor>, std::uint32_t> KWinWindowSystem::monitors() {
    const Json screens = TRY(ask(monitors_body));
    if (!screens.is_array()) return std::unexpected(no_answer);
    std::vector<SystemMonitor> monitors;
    for (const Json& screen : screens) {
        SystemMonitor monitor;
        monitor.device = screen.value("name", "");
        monitor.bounds = rect_of(screen.value("bounds", Json()));
        monitor.work_area = rect_of(screen.value("work", Json()));
        // The list is empty only before the first push, which marks KWin's first screen alone as
        // primary.
        monitor.primary = monitors.empty();
        const double scale = screen.value("scale", 1.0);
        // The bounds are in scaled units, so the width in pixels is their product with the scale,
        // rounded to nearest: 2194 * 1.75 = 3839.5 gives 3840. Without a usable width or scale the
        // field keeps its default.
        if (monitor.bounds.width > 0 && scale > 0)
            monitor.mode_width = static_cast<std::uint32_t>(monitor.bounds.width * scale + 0.5);
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

std::expected<std::vector<SystemWindow>, std::uint32_t> KWinWindowSystem::top_level_windows() {
    const Json clients = TRY(ask(windows_body));
    if (!clients.is_array()) return std::unexpected(no_answer);
    std::vector<SystemWindow> windows;
    for (const Json& client : clients) windows.push_back(window_of(client));
    return windows;
}

std::map<std::uint32_t, std::string> KWinWindowSystem::process_names() { return session_process_names(); }

bool KWinWindowSystem::can_open_process(std::uint32_t process_id) { return may_signal_process(process_id); }

std::optional<SystemWindow> KWinWindowSystem::foreground_window() {
    const auto active = ask(foreground_body);
    // A failed request and a desktop with no active client give the same empty result.
    if (!active || !active->is_object()) return std::nullopt;
    return window_of(*active);
}

std::expected<void, std::uint32_t> KWinWindowSystem::change(std::uint64_t window, std::string_view body) {
    // The body goes in as an argument, so its braces are copied as they stand; only those of this
    // template are doubled. It runs in the else branch, where `target` is known to exist.
    const Json outcome = TRY(ask(fmt::format("if (!target) answer(\"gone\");\nelse {{\n{}\n}}\n", body), window));
    if (outcome == "gone") return std::unexpected(invalid_window_handle);
    if (outcome == "refused") return std::unexpected(access_denied);
    // An answer outside the agreed words counts as no answer, so a new body must end in "done" or
    // "refused".
    if (outcome != "done") return std::unexpected(no_answer);
    return {};
}

std::expected<void, std::uint32_t> KWinWindowSystem::set_window_pos(std::uint64_t window, const ScreenRect& rect) {
    TRY_VOID(change(window, fmt::format(R"(if (!target.moveable || !target.resizeable) answer("refused");
else {{
    target.frameGeometry = {{x: {}, y: {}, width: {}, height: {}}};
    answer("done");
}})",
                                        rect.left, rect.top, rect.width, rect.height)));
    // KWin gives the frame its new size once the program has drawn for it: wait for that, so the
    // caller reads where the window landed.
    const auto deadline = std::chrono::steady_clock::now() + settle_limit;
    // All three exits report success: the window can no longer be read, it reached the rectangle,
    // or time ran out. Success therefore means KWin took the request, not that the frame matches.
    // A program that stays 640 wide when 300 was asked for costs the whole wait, and the caller
    // must read window_rect() to learn the real size.
    for (;;) {
        const auto now = window_rect(window);
        if (!now || *now == rect || std::chrono::steady_clock::now() > deadline) return {};
        std::this_thread::sleep_for(settle_pause);
    }
}

std::expected<ScreenRect, std::uint32_t> KWinWindowSystem::window_rect(std::uint64_t window) {
    const Json client = TRY(ask(window_body, window));
    // window_body answers null for a client that has gone, which is told apart here from a request
    // that failed.
    if (!client.is_object()) return std::unexpected(invalid_window_handle);
    return window_of(client).rect;
}

std::expected<void, std::uint32_t> KWinWindowSystem::set_topmost(std::uint64_t window, bool on) {
    // fmt writes a bool as true or false, which are also the script's own literals.
    return change(window, fmt::format("target.keepAbove = {};\nanswer(\"done\");", on));
}

}  // namespace zelvo::platform
