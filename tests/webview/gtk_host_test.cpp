// The GTK window host in this process, on an Xvfb display of the test's own, with pages of
// the test's own in the real bridge: who may call what, answers from any thread, events,
// close requests, the end of the loop, tray icons and the file dialogs.
//
// Pages report what they saw by loading a frame from a loopback server of the test (the
// test's page policy admits frames from that server's port, and nothing else of it); the
// test waits for those requests. The host's loop owns the test's main thread, so each test's checks run on a
// scenario thread started by the set-up handler, which ends the loop when done.
#include "webview/gtk_host.hpp"

#include <csignal>
#include <functional>
#include <future>
#include <set>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/host_indicator_windows.hpp"
#include "modules/companions/overlay_runtime.hpp"
#include "platform/capture_exclusion.hpp"
#include "platform/sim/sim_session_events.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/settings/settings.hpp"
#include "support/test_support.hpp"
#include "tools/assets/asset_pack.hpp"
#include "webview/content_policy.hpp"
#include "webview/desktop_support.hpp"
#include "webview/gtk_display.hpp"
#include "webview/x_shapes.hpp"

namespace zelvo::webview {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::LoopbackServer;

// Registered during static initialisation, so gtest runs its set-up before the first test. gtest
// takes ownership of the environment and deletes it.
const auto* const display_environment = ::testing::AddGlobalTestEnvironment(new testing::GtkDisplay);

// Reads from the source tree, so the pages run the bridge script as the repository has it and not
// a copy made for the tests.
std::string source_file(const std::string& relative) {
    return testing::read_text(std::filesystem::path(ZELVO_SOURCE_DIR) / relative);
}

// Copies the bytes, so a temporary string, such as the one `page` returns, need not outlive the
// call.
assets::SourceFile asset(std::string key, std::string_view content) {
    return assets::SourceFile{std::move(key), std::vector<std::uint8_t>(content.begin(), content.end())};
}

std::string replace_port(std::string text, int port) {
    for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at))
        text.replace(at, 4, std::to_string(port));
    return text;
}

// Sets label, page, title and inner size; the rest of the configuration keeps its defaults.
WindowConfig window(std::string label, std::string page) {
    WindowConfig config;
    config.label = std::move(label);
    config.page = std::move(page);
    config.title = config.label;
    config.inner_size = {640, 480};
    return config;
}

// Pages and scripts of the test, served like the interface; `PORT` is the report server's.
constexpr std::string_view report_js = R"(
export const report = (name, value) => {
  const frame = document.createElement('iframe');
  frame.src = `http://127.0.0.1:PORT/report/${name}?${encodeURIComponent(JSON.stringify(value ?? null))}`;
  document.body.append(frame);
};
export const settled = (promise) => promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
)";

// The top-level awaits put the calls in order: each is answered before the next is made, and
// `main-listening` is reported only once the listener is registered. Tests wait for that report
// before they emit, since an earlier event would find nobody listening. The payload's `then`
// chooses what the page does next: `call` makes one more command call, `close` asks to close the
// window.
constexpr std::string_view main_js = R"(
import { currentWindow, invoke, listen } from '/assets/ipc.js';
import { report, settled } from '/report.js';
report('main-command', await settled(invoke('probe_command', { from: 'main' })));
report('main-async', await settled(invoke('probe_async')));
report('main-show', await settled(invoke('plugin:window|show')));
report('main-version', await settled(invoke('plugin:app|version')));
await listen('zelvo://probe', async ({ payload }) => {
  report('main-event', payload);
  if (payload.then === 'call') report('main-after', await settled(invoke('probe_after_event')));
  if (payload.then === 'close') report('main-close', await settled(currentWindow.close()));
});
report('main-listening', true);
)";

// Reports the event but makes no call on it, so the main page's `probe_after_event` is the one
// call that an event leads to.
constexpr std::string_view overlay_js = R"(
import { currentWindow, invoke, listen } from '/assets/ipc.js';
import { report, settled } from '/report.js';
report('overlay-command', await settled(invoke('probe_command', { from: 'overlay' })));
report('overlay-close', await settled(currentWindow.close()));
await listen('zelvo://probe', ({ payload }) => report('overlay-event', payload));
report('overlay-listening', true);
)";

// Both calls are expected to be refused. `settled` turns a rejection into a value, so the first
// refusal does not end the script before the second call is made.
constexpr std::string_view other_js = R"(
import { invoke } from '/assets/ipc.js';
import { report, settled } from '/report.js';
report('other-command', await settled(invoke('probe_command')));
report('other-listen', await settled(invoke('plugin:event|listen', { event: 'zelvo://probe', handler: 1 })));
)";

// A frame of our own origin inside the main page: no bridge of its own.
constexpr std::string_view inner_js = R"(
import { report } from '/report.js';
document.dispatchEvent(new CustomEvent('zelvo:ipc-call', { detail: JSON.stringify({ id: 1, cmd: 'probe_from_inner_frame' }) }));
report('inner', { webkit: typeof window.webkit });
)";

// A frame of another origin (the loopback server) inside the main page.
constexpr std::string_view loopback_frame = R"(<!doctype html><html><body><script>
const call = (id) => new CustomEvent('zelvo:ipc-call', { detail: JSON.stringify({ id, cmd: 'probe_from_loopback_frame' }) });
const results = { webkit: typeof window.webkit };
try { parent.document.dispatchEvent(call(1)); results.parent = 'reached'; } catch (error) { results.parent = error.name; }
document.dispatchEvent(call(2));
try { window.webkit.messageHandlers.zelvo.postMessage('{}'); results.post = 'posted'; } catch (error) { results.post = error.name; }
new Image().src = '/report/frame?' + encodeURIComponent(JSON.stringify(results));
</script></body></html>)";

// What a page learns of the responses of our scheme, and a call too large to parse where it arrives.
constexpr std::string_view responses_js = R"(
import { invoke } from '/assets/ipc.js';
import { report, settled } from '/report.js';
const headersOf = async (path) => {
  const response = await fetch(path);
  return { policy: response.headers.get('content-security-policy'), sniffing: response.headers.get('x-content-type-options') };
};
report('script-headers', await headersOf('/report.js'));
report('page-headers', await headersOf('/inner.html'));
report('large-call', await settled(invoke('probe_command', { text: 'x'.repeat(200000) })));
)";

// A figure of 96 pixels at the page's margin of 8 on a clear page, as the overlay draws a
// creature; on an event a panel as wide as the window opens below it, as the overlay's menu
// opens beside the creature.
constexpr std::string_view creature_page =
    R"(<!doctype html><html><head><script type="module" src="/creature.js"></script></head><body>)"
    R"(<svg width="96" height="96" viewBox="0 0 100 100">)"
    R"(<ellipse cx="50" cy="58" rx="38" ry="36" fill="#5a9e4b"/></svg></body></html>)";
// The panel spans x 4 to 164 and y 150 to 190, clear of the figure's box, which ends at 8 + 96 =
// 104. The event may arrive more than once, and the check at the top keeps it to one panel.
constexpr std::string_view creature_js = R"(
import { listen } from '/assets/ipc.js';
await listen('zelvo://probe', () => {
  if (document.querySelector('.panel')) return;
  const panel = document.createElement('div');
  panel.className = 'panel';
  panel.style.cssText = 'position: fixed; left: 4px; top: 150px; width: 160px; height: 40px; background: #fdfdfd';
  document.body.append(panel);
});
)";

// The script is loaded as a module: it runs after the document is parsed, so `document.body`
// exists, and it may use `import` and a top-level `await`.
std::string page(std::string_view script, std::string_view body = "") {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"" + std::string(script) +
           "\"></script></head><body>" + std::string(body) + "</body></html>";
}

// The context of a test: the real policy and access table, the test's pages and windows.
struct TestContext {
    std::vector<std::uint8_t> blob;  // the table points into it
    AppContext context;
};

// The result lives on the heap and has to stay alive as long as the host that `context` is moved
// into, because the asset table still points into `blob`. The tests get this from their order of
// declaration: `made` comes before the host and is therefore destroyed after it.
std::unique_ptr<TestContext> test_context(int report_port, std::vector<WindowConfig> windows) {
    auto made = std::make_unique<TestContext>();
    // The keys start with a slash, while a window's configuration names its page without one:
    // `index.html` there is `/index.html` here.
    made->blob =
        assets::pack({asset("/assets/ipc.js", source_file("ui/src/bridge/ipc.js")),
                      asset("/report.js", replace_port(std::string(report_js), report_port)),
                      asset("/main.js", main_js), asset("/overlay.js", overlay_js), asset("/other.js", other_js),
                      asset("/inner.js", inner_js),
                      asset("/index.html",
                            page("/main.js", replace_port("<iframe src=\"http://127.0.0.1:PORT/frame.html\"></iframe>"
                                                          "<iframe src=\"/inner.html\"></iframe>",
                                                          report_port))),
                      asset("/overlay.html", page("/overlay.js")), asset("/other.html", page("/other.js")),
                      asset("/inner.html", page("/inner.js")), asset("/responses.js", responses_js),
                      asset("/responses.html", page("/responses.js")), asset("/creature.html", creature_page),
                      asset("/creature.js", creature_js)})
            .value();
    // The blob must already be in its final place at this point, since the table is built over its
    // bytes.
    made->context = generated_context(AssetTable::from_blob(made->blob).value()).value();
    // Replaces the windows of the generated context, so a test works with the ones it names.
    made->context.windows = std::move(windows);
    // The report server may be framed, named by its port.
    auto directives = parse_content_policy(made->context.content_security_policy);
    for (auto& directive : directives)
        if (directive.name == "frame-src")
            directive.sources.push_back("http://127.0.0.1:" + std::to_string(report_port));
    made->context.content_security_policy = content_policy_text(directives);
    return made;
}

// What the loopback server was told: "/report/NAME?VALUE" as NAME -> parsed VALUE.
Json reported(LoopbackServer& server, std::string_view name) {
    // Blocks for up to 30 seconds. A report that never comes turns into the text `no report NAME`,
    // and one that does not parse into a discarded value, as the parser is told not to throw. So
    // the caller's comparison fails in both cases, and no exception leaves the scenario thread,
    // which would terminate the program. The `?` closes the name, so that a longer name with the
    // same start is not taken for it.
    const auto path = server.wait_for_path("/report/" + std::string(name) + "?", 30s);
    if (!path) return Json("no report " + std::string(name));
    // The value is what follows the first `?`: `/report/main-listening?true` gives `true`.
    return Json::parse(testing::url_decode(path->substr(path->find('?') + 1)), nullptr, false);
}

// The calls the host handed to the command handler.
class Commands {
public:
    struct Call {
        std::string command;
        std::string window;
        std::string webview;
        Json args;
    };

    // Answers with the command's name and the window the host attached to it, then records the
    // call. As the answer goes first, a page's report can arrive before the call is in the list;
    // `wait_for` covers that gap for a test that needs the list while the loop runs.
    void handle(hub::Invocation invocation) {
        // Expects a JSON body: `std::get` throws for a body of another kind.
        const auto& body = *std::get<std::shared_ptr<const json::Value>>(invocation.body);
        // The arguments go through text because the host's JSON type and the one the checks use
        // are different.
        Call call{invocation.command, invocation.origin.window, invocation.origin.webview, Json::parse(body.dump())};
        const Json answer = {{"echo", invocation.command}, {"from", invocation.origin.window}};
        if (invocation.command == "probe_async") {
            // Answered from another thread, as an asynchronous command is.
            std::thread([answer = std::move(invocation.answer), text = answer.dump()]() mutable {
                // The thread is detached, so it owns what it uses: the answer was moved in and the
                // text made beforehand, and it touches neither the invocation nor this object.
                answer.settle(hub::Settlement{true, text});
            }).detach();
        } else {
            invocation.answer.settle(hub::Settlement{true, answer.dump()});
        }
        std::scoped_lock lock(mutex_);
        calls_.push_back(std::move(call));
        arrived_.notify_all();
    }

    // Waits for a call of that name; then the names of every call so far.
    std::vector<std::string> wait_for(std::string_view command) {
        std::unique_lock lock(mutex_);
        // Gives up after 30 seconds without an error. The returned names then lack the command,
        // and the caller's comparison fails on that.
        arrived_.wait_for(lock, 30s, [&] {
            return std::ranges::any_of(calls_, [&](const Call& c) { return c.command == command; });
        });
        std::vector<std::string> names;
        for (const auto& call : calls_) names.push_back(call.command);
        return names;
    }

    // Returns a copy made under the lock, so the caller can go through it without holding up the
    // handler.
    std::vector<Call> calls() {
        std::scoped_lock lock(mutex_);
        return calls_;
    }

private:
    // Guards `calls_`, which the command handler fills while a scenario thread may be waiting on
    // `arrived_`.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Call> calls_;
};

// Opens three windows at once, collects what their pages and the two frames in the main page
// report, and compares it with the calls that reached the command handler. The checks come after
// the loop has ended and the scenario thread is joined, so `reports` and `calls_when_done` are
// read when no other thread writes to them.
TEST(GtkHost, AcceptsCallsOnlyFromTheTopFrameOfOurPagesInTheirWindows) {
    // `/frame.html` is the frame of another origin. Other paths, the reports among them, get a
    // small page so that the frame that carries a report finishes loading.
    LoopbackServer server([](std::string_view path) -> std::optional<std::string> {
        if (path == "/frame.html") return std::string(loopback_frame);
        return std::string("<!doctype html><p>noted</p>");
    });
    auto made = test_context(server.port(), {window("main", "index.html"), window("companion-overlay", "overlay.html"),
                                             window("camera-indicator", "other.html")});
    GtkHost host(std::move(made->context), {});
    Commands commands;
    std::map<std::string, Json> reports;
    std::vector<std::string> calls_when_done;
    // Declared after everything its thread uses. Its destructor joins, so if the test leaves early
    // the thread ends before those objects do.
    std::jthread scenario;

    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { commands.handle(std::move(invocation)); };
    // Starts the thread and returns at once. Waiting for a report in here would hold the main
    // thread, and the loop that has to load the pages would not get to run.
    handlers.setup = [&]() -> std::expected<void, std::string> {
        scenario = std::jthread([&] {
            // All of these reports must be in before the event goes out, the two `-listening` ones
            // above all: a page that has not registered yet would miss it.
            for (const auto* name :
                 {"main-command", "main-async", "main-show", "main-version", "main-listening", "overlay-command",
                  "overlay-close", "overlay-listening", "other-command", "other-listen", "inner", "frame"})
                reports[name] = reported(server, name);
            // An event from the backend reaches every page that listens, and the call the
            // main page makes on it is the last one: whatever a frame posted came before.
            host.emit("zelvo://probe", json::Value{{"then", "call"}});
            reports["main-event"] = reported(server, "main-event");
            reports["overlay-event"] = reported(server, "overlay-event");
            reports["main-after"] = reported(server, "main-after");
            // The report `main-after` shows that the page got its answer, not that the call is
            // already recorded, so the list is taken through a wait.
            calls_when_done = commands.wait_for("probe_after_event");
            // An exit code other than 0 tells this request apart from an ordinary end of the loop,
            // which gives 0.
            host.request_exit(7);
        });
        return {};
    };
    EXPECT_EQ(host.run(std::move(handlers)), 7);
    scenario.join();

    // The `from` in the answer is the window the host attached to the call, not the `from` the
    // page wrote in its arguments; those are checked further down.
    EXPECT_EQ(reports["main-command"], (Json{{"ok", true}, {"value", {{"echo", "probe_command"}, {"from", "main"}}}}));
    EXPECT_EQ(reports["main-async"], (Json{{"ok", true}, {"value", {{"echo", "probe_async"}, {"from", "main"}}}}));
    EXPECT_EQ(reports["overlay-command"],
              (Json{{"ok", true}, {"value", {{"echo", "probe_command"}, {"from", "companion-overlay"}}}}));
    EXPECT_EQ(reports["main-after"],
              (Json{{"ok", true}, {"value", {{"echo", "probe_after_event"}, {"from", "main"}}}}));
    // Program commands: not from another window.
    EXPECT_EQ(reports["other-command"],
              (Json{{"ok", false}, {"value", "commands are not accepted from window `camera-indicator`"}}));
    // Framework operations: as the access table says, per window.
    EXPECT_EQ(reports["main-show"],
              (Json{{"ok", false}, {"value", "plugin:window|show not allowed on window `main`"}}));
    EXPECT_EQ(reports["main-version"], (Json{{"ok", true}, {"value", "0.4.0"}}));
    EXPECT_EQ(reports["overlay-close"],
              (Json{{"ok", false}, {"value", "plugin:window|close not allowed on window `companion-overlay`"}}));
    EXPECT_EQ(reports["other-listen"],
              (Json{{"ok", false}, {"value", "plugin:event|listen not allowed on window `camera-indicator`"}}));
    EXPECT_EQ(reports["main-listening"], true);
    EXPECT_EQ(reports["overlay-listening"], true);
    EXPECT_EQ(reports["main-event"], (Json{{"then", "call"}}));
    EXPECT_EQ(reports["overlay-event"], (Json{{"then", "call"}}));
    // Frames have no bridge; one of another origin cannot reach the top document either.
    EXPECT_EQ(reports["inner"], (Json{{"webkit", "undefined"}}));
    // `parent` is a `SecurityError` because the browser refuses access to the document of another
    // origin. `post` is a `TypeError` because `window.webkit` is undefined: the property access
    // fails before any message could be posted.
    EXPECT_EQ(reports["frame"], (Json{{"webkit", "undefined"}, {"parent", "SecurityError"}, {"post", "TypeError"}}));
    // Compared without order, because the pages load side by side. The two `probe_command` calls
    // are those of the main page and the overlay. The refused one of the third window must not be
    // here, nor `probe_from_inner_frame` or `probe_from_loopback_frame`.
    EXPECT_EQ(std::multiset<std::string>(calls_when_done.begin(), calls_when_done.end()),
              (std::multiset<std::string>{"probe_command", "probe_command", "probe_async", "probe_after_event"}));
    std::multiset<std::string> probes;
    for (const auto& call : commands.calls()) {
        SCOPED_TRACE(call.command);
        EXPECT_EQ(call.window, call.webview);
        if (call.command == "probe_command") probes.insert(call.window + " " + call.args.dump());
    }
    // Ties arguments to sender: what each page wrote about itself has to arrive together with the
    // window the host named.
    EXPECT_EQ(probes,
              (std::multiset<std::string>{R"(main {"from":"main"})", R"(companion-overlay {"from":"overlay"})"}));
}

// Whether a process runs in a mount namespace other than this one's: in a sandbox.
bool sandboxed(pid_t pid) {
    std::error_code error;
    // The link reads like `mnt:[N]`, with N identifying the namespace, so two processes share a
    // namespace when their links are equal.
    const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error);
    // A link that cannot be read, as when the process has just ended, counts as not sandboxed: the
    // check then fails and does not pass on a process nobody looked at.
    return !error && theirs != std::filesystem::read_symlink("/proc/self/ns/mnt");
}

// The web processes this process started, directly or through the sandbox's launcher.
std::vector<pid_t> web_processes() {
    // The parent is the fourth field of `/proc/PID/stat`. The command name before it stands in
    // parentheses and may hold spaces and parentheses of its own, so the fields are counted from
    // the last `)`. In `41 (a) b) S 17` that is the one before ` S`, and `17` begins four
    // characters after it. Text without a `)` gives 0, which ends the walk over the ancestors.
    const auto parent_of = [](pid_t pid) -> pid_t {
        const std::string stat = testing::read_text("/proc/" + std::to_string(pid) + "/stat");
        const auto fields = stat.rfind(')');
        return fields == std::string::npos ? 0 : std::atoi(stat.c_str() + fields + 4);  // after ") S "
    };
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        // Entries that are not processes, such as `/proc/meminfo`, give 0 and are passed over.
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        // The kernel cuts `comm` to 15 characters, so the 16 of `WebKitWebProcess` are matched by
        // the first 15.
        if (pid <= 0 || !testing::read_text(entry.path() / "comm").starts_with("WebKitWebProces")) continue;
        // Climbs from parent to parent, as the sandbox's launcher may stand between this process
        // and the web process. The climb ends at process 1 or 0, so the web process of another
        // program on the machine is not counted.
        for (pid_t ancestor = parent_of(pid); ancestor > 1; ancestor = parent_of(ancestor))
            if (ancestor == getpid()) found.push_back(pid);
    }
    return found;
}

// One page fetches a script and a page of ours, reports their headers, and then makes a call with
// an argument of 200000 characters. The web processes are looked for in the same run.
TEST(GtkHost, ServesEveryResponseWithThePolicyFromASandboxedWebProcess) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "responses.html")});
    // Copied before the context is moved into the host, since the checks compare the responses
    // with it.
    const std::string policy = made->context.content_security_policy;
    GtkHost host(std::move(made->context), {});
    Commands commands;
    std::map<std::string, Json> reports;
    std::vector<pid_t> web;
    std::jthread scenario;
    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { commands.handle(std::move(invocation)); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        scenario = std::jthread([&] {
            for (const auto* name : {"script-headers", "page-headers", "large-call"})
                reports[name] = reported(server, name);
            // Taken while the loop still runs, because the web processes belong to the host's
            // windows and may be gone after it.
            web = web_processes();
            host.request_exit(0);
        });
        return {};
    };
    EXPECT_EQ(host.run(std::move(handlers)), 0);
    scenario.join();

    EXPECT_EQ(reports["script-headers"], (Json{{"policy", resource_policy(policy)}, {"sniffing", "nosniff"}}));
    EXPECT_EQ(reports["page-headers"]["sniffing"], "nosniff");
    // A page gets the whole policy with a `script-src` added behind it. Only the start is
    // compared, so whatever follows `'self'` is left open here.
    EXPECT_TRUE(reports["page-headers"]["policy"].get<std::string>().starts_with(policy + "; script-src 'self'"))
        << reports["page-headers"];
    // Parsed away from the main thread, and handed over whole.
    EXPECT_EQ(reports["large-call"], (Json{{"ok", true}, {"value", {{"echo", "probe_command"}, {"from", "main"}}}}));
    const auto calls = commands.calls();
    // Has to stop the test when it fails, because the next check reads `calls[0]`.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Json{{"text", std::string(200000, 'x')}}));
    // Without a web process the loop below would check nothing and pass, so an empty list is a
    // failure in itself.
    ASSERT_FALSE(web.empty());
    for (const pid_t pid : web) EXPECT_TRUE(sandboxed(pid)) << "web process " << pid;
}

// Window and run events as the host delivered them, in order.
class Events {
public:
    // Leaves focus changes out, so the list a test compares holds close requests, destroyed
    // windows and run events, and does not depend on who had the focus.
    void window(const hub::WindowEvent& event, hub::CloseControl& control) {
        if (event.kind == hub::WindowEvent::Kind::Focused || event.kind == hub::WindowEvent::Kind::Unfocused) return;
        // The refusal is given before the event is recorded, so a test that has waited for the
        // event knows the request is already answered.
        if (event.kind == hub::WindowEvent::Kind::CloseRequested && prevent_close) control.prevent_close();
        record(std::string(event.kind == hub::WindowEvent::Kind::CloseRequested ? "close-requested " : "destroyed ") +
               event.window);
    }
    void run(hub::RunEvent event) { record(event == hub::RunEvent::Ready ? "ready" : "exit"); }

    // Waits until `count` events equal to `event` have arrived.
    bool wait_for(std::string_view event, std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        // Gives false when 30 seconds pass first. The scenario then simply goes on, and the
        // comparison of the whole list after the loop shows what was missing.
        return arrived_.wait_for(lock, 30s,
                                 [&] { return static_cast<std::size_t>(std::ranges::count(events_, event)) >= count; });
    }
    std::vector<std::string> all() {
        std::scoped_lock lock(mutex_);
        return events_;
    }

    // Read by the handler at each close request and changed by the scenario thread while the loop
    // runs, hence atomic. It starts out refusing.
    std::atomic<bool> prevent_close = true;

private:
    void record(std::string event) {
        std::scoped_lock lock(mutex_);
        events_.push_back(std::move(event));
        arrived_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> events_;
};

// An image with all four channels at 0x80. The size is computed as `std::size_t` from the first
// factor on: a side of 32 takes 32 x 32 x 4 = 4096 bytes.
hub::RgbaImage square(std::uint32_t side) {
    return hub::RgbaImage{std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0x80), side, side};
}

// Runs its steps one after another and notes what the host answered to each, so the one comparison
// at the end checks the answers and their order together.
TEST(GtkHost, KeepsAWindowWhoseCloseIsRefusedAndEndsWithTheLastOne) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "index.html")});
    GtkHost host(std::move(made->context), {});
    Commands commands;
    Events events;
    std::vector<std::pair<std::string, std::string>> outcomes;  // what the host answered, by step
    // Used by the set-up handler on the main thread and then by the scenario thread. The two do
    // not meet in `outcomes`, because the thread is started after the first note is made.
    const auto note = [&](std::string step, const std::expected<void, std::string>& outcome) {
        outcomes.emplace_back(std::move(step), outcome ? "ok" : outcome.error());
    };
    std::jthread scenario;

    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { commands.handle(std::move(invocation)); };
    handlers.window_event = [&](const hub::WindowEvent& event, hub::CloseControl& control) {
        events.window(event, control);
    };
    handlers.run_event = [&](hub::RunEvent event) { events.run(event); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        // This call is made on the main thread and those of the scenario on another one, so both
        // ways into the host are used.
        note("tray icon", host.create_tray_icon(
                              {"zelvo-background", "Zelvo — trabalho em segundo plano", square(32), false}, [] {}));
        scenario = std::jthread([&] {
            (void)reported(server, "main-listening");
            outcomes.emplace_back("has main", host.has_window("main") ? "yes" : "no");
            outcomes.emplace_back("has other", host.has_window("other") ? "yes" : "no");
            note("hide other", host.set_window_visible("other", false));
            note("hide main", host.set_window_visible("main", false));
            note("show main", host.set_window_visible("main", true));
            note("unminimize main", host.unminimize_window("main"));
            note("focus main", host.focus_window("main"));
            outcomes.emplace_back("has tray icon", host.has_tray_icon("zelvo-background") ? "yes" : "no");
            note("tray icon again", host.create_tray_icon({"zelvo-background", "", square(32), false}, [] {}));
            // Ten bytes, where 2 x 2 pixels of four channels take 16.
            note("tray icon of a wrong size",
                 host.create_tray_icon({"other", "", {std::vector<std::uint8_t>(10), 2, 2}, false}, [] {}));
            note("show tray icon", host.set_tray_icon_visible("zelvo-background", true));
            note("show missing tray icon", host.set_tray_icon_visible("nope", true));

            // The page asks to close its window; the handler refuses, and the window stays.
            host.emit("zelvo://probe", json::Value{{"then", "close"}});
            // `prevent_close` may change only after this request has been refused; changed
            // earlier, it would let the first request through.
            events.wait_for("close-requested main");
            outcomes.emplace_back("has main after a refused close", host.has_window("main") ? "yes" : "no");
            // Now it goes, and with the last window the loop ends.
            events.prevent_close = false;
            host.emit("zelvo://probe", json::Value{{"then", "close"}});
            events.wait_for("destroyed main");
        });
        return {};
    };
    // No exit is requested in this test. The 0 comes from the loop ending by itself with its last
    // window.
    EXPECT_EQ(host.run(std::move(handlers)), 0);
    scenario.join();

    EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, std::string>>{
                            {"tray icon", "ok"},
                            {"has main", "yes"},
                            {"has other", "no"},
                            {"hide other", "window `other` not found"},
                            {"hide main", "ok"},
                            {"show main", "ok"},
                            {"unminimize main", "ok"},
                            {"focus main", "ok"},
                            {"has tray icon", "yes"},
                            {"tray icon again", "tray icon `zelvo-background` already exists"},
                            {"tray icon of a wrong size", "the image of tray icon `other` is not 2 x 2 RGBA pixels"},
                            {"show tray icon", "ok"},
                            {"show missing tray icon", "no tray icon `nope`"},
                            {"has main after a refused close", "yes"},
                        }));
    // Two requests and a single destruction: the refused request destroyed nothing, and `exit`
    // comes after the window is gone.
    EXPECT_EQ(events.all(), (std::vector<std::string>{"ready", "close-requested main", "close-requested main",
                                                      "destroyed main", "exit"}));

    // After the loop, a thread that needs the main thread is told so instead of waiting.
    auto late = std::async(std::launch::async, [&] { return host.set_window_visible("main", true); });
    EXPECT_THAT(late.get(), testing::HoldsError(std::string("the window event loop has ended")));
    // The dialogs depend on the loop in the same way, so they must give the same error, or `get`
    // below would wait for an answer that nothing can deliver.
    auto dialog = std::async(std::launch::async, [&] { return host.dialogs()->choose_files({"x", {}, std::nullopt}); });
    EXPECT_THAT(dialog.get(), testing::HoldsError(std::string("the window event loop has ended")));
}

// Runs the host's loop with `scenario` on a thread of its own once the main page listens, and
// ends the loop after it: the loop's exit code.
int run_scenario(GtkHost& host, LoopbackServer& server, std::function<void()> scenario) {
    Commands commands;
    std::jthread thread;
    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { commands.handle(std::move(invocation)); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        thread = std::jthread([&] {
            (void)reported(server, "main-listening");
            scenario();
            // A scenario that returns early still gets here, so the loop ends in that case too.
            host.request_exit(0);
        });
        return {};
    };
    const int code = host.run(std::move(handlers));
    thread.join();
    return code;
}

// What GTK holds of the camera indicator's window, read on the main thread.
struct IndicatorSeen {
    bool present = false;
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    // Each default is the opposite of what the indicator must have, so a window that was not found
    // fails these checks as well.
    bool decorated = true, deletable = true, accepts_focus = true, skips_taskbar = false, resizable = true;
};

// For use from a scenario thread. GTK belongs to the main thread, so the reading is handed over to
// it and the result comes back through the promise, while the caller blocks until it is there.
IndicatorSeen look_at_indicator(GtkHost& host) {
    std::promise<IndicatorSeen> seen;
    host.run_on_main([&seen] {
        IndicatorSeen out;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            // GTK gives null for a window without a title, which a `string_view` cannot be made
            // from; it is taken as an empty title.
            if (std::string_view(gtk_window_get_title(window) ? gtk_window_get_title(window) : "") !=
                "Zelvo — Câmara activa")
                continue;
            out.present = true;
            out.visible = gtk_widget_get_visible(GTK_WIDGET(window));
            gtk_window_get_position(window, &out.x, &out.y);
            gtk_window_get_size(window, &out.width, &out.height);
            out.decorated = gtk_window_get_decorated(window);
            out.deletable = gtk_window_get_deletable(window);
            out.accepts_focus = gtk_window_get_accept_focus(window);
            out.skips_taskbar = gtk_window_get_skip_taskbar_hint(window);
            out.resizable = gtk_window_get_resizable(window);
        }
        // Frees the list alone. The windows in it stay GTK's, which took no reference on them for
        // the caller.
        g_list_free(windows);
        seen.set_value(out);
    });
    return seen.get_future().get();
}

// Lets the leases decide: while another owner holds the camera, a `refresh` has to bring the
// indicator up, and after the release the next one has to take it down. The window is read from
// GTK both times, so the module's own account of it is checked against the real one.
TEST(CameraIndicator, StandsAtTheTopRightOfTheMainWindowsMonitorWhileAnotherModuleUsesACamera) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "index.html")});
    GtkHost host(std::move(made->context), {});
    testing::TempDir data;
    auto leases = device_leases::DeviceLeaseCoordinator::create();
    const auto meeting = device_leases::LeaseOwner::create("com.zelvo.meet", "call-1").value();
    std::optional<camera::CameraSafeModeSnapshot> off, shown, hidden;
    std::optional<hub::MonitorArea> monitor;
    IndicatorSeen while_shown, after;

    EXPECT_EQ(
        run_scenario(
            host, server,
            [&] {
                // Made inside the scenario and destroyed at its end, while the loop still runs,
                // because its windows go through the host.
                camera::CameraSafeMode mode(
                    camera::host_indicator_windows(&host, std::make_shared<platform::SimCaptureExclusion>()),
                    std::make_shared<settings::ModuleSettingsStore>(
                        data / "settings", std::vector<hub::SettingsFile>{{"com.zelvo.camera-safe", "camera-safe"}}),
                    leases, std::make_shared<ManualClock>());
                // Switching the mode on is not enough to show the indicator: nobody holds the
                // camera yet.
                off = mode.set_enabled(true, 0).value_or(camera::CameraSafeModeSnapshot{});
                auto camera_key =
                    device_leases::ResourceKey::create(device_leases::ResourceKind::Camera, "front").value();
                (void)leases->acquire({device_leases::LeaseClaim{.key = camera_key,
                                                                 .producer = std::nullopt,
                                                                 .budget_units = 0,
                                                                 .mode = device_leases::LeaseMode::ExclusiveProducer}},
                                      meeting);
                // Run after the lease is taken, as the indicator is brought up to date by this
                // call.
                shown = mode.refresh();
                monitor = host.window_monitor("main");
                // Has to happen before the lease is released below, which is what makes the window
                // go.
                while_shown = look_at_indicator(host);
                (void)leases->release_all(meeting);
                hidden = mode.refresh();
                after = look_at_indicator(host);
            }),
        0);

    // Stops here when one of them is empty, since the checks below dereference them all.
    ASSERT_TRUE(off && shown && hidden && monitor);
    EXPECT_FALSE(off->indicator_visible);
    EXPECT_TRUE(shown->indicator_visible) << shown->last_error.value_or("");
    EXPECT_TRUE(shown->display_capture_excluded);
    // The expected corner is computed from the monitor the host reported, with its scale, so the
    // check does not rest on the size of the Xvfb screen. The window's own size, 252 by 46, is
    // fixed.
    const auto [x, y] =
        camera::indicator_position({monitor->x, monitor->y, monitor->width, monitor->height, monitor->scale});
    EXPECT_TRUE(while_shown.present && while_shown.visible);
    EXPECT_EQ(std::tie(while_shown.x, while_shown.y, while_shown.width, while_shown.height),
              std::make_tuple(static_cast<int>(x), static_cast<int>(y), 252, 46));
    EXPECT_FALSE(while_shown.decorated);
    EXPECT_FALSE(while_shown.deletable);
    EXPECT_FALSE(while_shown.accepts_focus);
    EXPECT_TRUE(while_shown.skips_taskbar);
    EXPECT_FALSE(while_shown.resizable);
    EXPECT_FALSE(hidden->indicator_visible);
    EXPECT_FALSE(hidden->display_capture_excluded);
    // The window must be gone from GTK's list, not merely hidden.
    EXPECT_FALSE(after.present);
}

// What an X11 tool prints (through a file of the test's); empty when it fails.
std::string x_tool(const std::vector<std::string>& argv) {
    testing::TempDir folder;
    auto child =
        testing::ChildProcess::start(argv, {.environment = {}, .output = folder / "out", .keep_descriptor = -1});
    // A tool that cannot be started, or does not exit with 0 within ten seconds, gives empty text.
    // The callers need no branch for that, as a search in empty text finds nothing.
    if (!child || child->wait_for_exit(10s) != 0) return {};
    return testing::read_text(folder / "out");
}

// "Absolute upper-left X:  1752" and the like, from xwininfo.
int xwininfo_value(const std::string& text, std::string_view label) {
    const auto at = text.find(label);
    // `atoi` skips the blanks between label and number, so the line above gives 1752. A label that
    // is not there gives -1.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// Brings the overlay up through its runtime, on a real window of the host, and then asks the X
// server where that window is and moves the real pointer over it. It needs `xwininfo`, `xprop` and
// `xdotool` on the machine.
TEST(CompanionOverlay, ShowsAtItsPlacementAboveTheOthersAndTakesClicksOverItsStrip) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "index.html")});
    GtkHost host(std::move(made->context), {});
    testing::TempDir data;
    auto companions = std::make_shared<companions::CompanionsState>(data / "companions", nullptr);
    companions->lock().value()->consents.consents.desktop_presence = true;
    std::optional<companions::OverlayState> shown;
    std::string geometry;
    std::string states;
    bool interactive_over_strip = false;
    bool click_through_beside = false;
    bool gone_after_stop = false;

    EXPECT_EQ(
        run_scenario(
            host, server,
            [&] {
                auto runtime = std::make_shared<companions::CompanionOverlayRuntime>(companions::OverlayParts{
                    .folder = data / "companions",
                    .companions = companions,
                    .windows = companions::host_overlay_windows(&host),
                    .exclusion = std::make_shared<platform::SimCaptureExclusion>(),
                    .session = std::make_shared<platform::SimSessionEvents>(),
                    .announce = nullptr,
                });
                auto state = runtime->apply_action(companions::OverlayAction::Show);
                // Without a placement there is nothing to look at: `shown` stays empty, the first
                // assertion after the loop reports it, and the overlay is still stopped below.
                if (state && state->placement) {
                    shown = *state;
                    const auto& placed = *state->placement;
                    // The tools are given the X window id in decimal; 0 stands in when the host
                    // has no such window.
                    const std::string id = std::to_string(host.native_window("companion-overlay").value_or(0));
                    (void)testing::eventually([&] {
                        // A move or a new size reaches the X server some time after it was asked
                        // for, so the tool is run again until left edge and height are as placed.
                        // The last answer stays in `geometry` for the checks and their messages.
                        geometry = x_tool({"xwininfo", "-id", id});
                        return xwininfo_value(geometry, "Absolute upper-left X:") == placed.x &&
                               xwininfo_value(geometry, "Height:") == static_cast<int>(placed.height);
                    });
                    states = x_tool({"xprop", "-id", id, "_NET_WM_STATE"});
                    // Ten pixels into the strip that takes clicks, which begins `margin` to the
                    // right of the window's edge and `hit_top` below its top. With the window at x
                    // 1700 and a margin of 24, that is 1734.
                    const auto strip_x = placed.x + placed.margin + 10;
                    const auto strip_y = placed.y + placed.hit_top + 10;
                    (void)x_tool({"xdotool", "mousemove", std::to_string(strip_x), std::to_string(strip_y)});
                    // The pointer is moved by the X server and the runtime learns of it in its own
                    // time, so its state is polled.
                    interactive_over_strip = testing::eventually([&] { return runtime->state().interactive; });
                    (void)x_tool({"xdotool", "mousemove", std::to_string(placed.x + 2), std::to_string(placed.y + 2)});
                    // Two pixels in from the corner the pointer is still over the window but
                    // beside the strip, where clicks have to pass through.
                    click_through_beside = testing::eventually([&] { return !runtime->state().interactive; });
                }
                (void)runtime->apply_action(companions::OverlayAction::Stop);
                gone_after_stop = testing::eventually([&] { return !host.has_window("companion-overlay"); });
            }),
        0);

    ASSERT_TRUE(shown) << "no placement";
    const auto& placed = *shown->placement;
    EXPECT_EQ(shown->effective, companions::EffectivePresence::Live);
    // The wait in the scenario looked at the left edge and the height only; here all four values
    // are checked.
    EXPECT_EQ(xwininfo_value(geometry, "Absolute upper-left X:"), placed.x) << geometry;
    EXPECT_EQ(xwininfo_value(geometry, "Absolute upper-left Y:"), placed.y) << geometry;
    EXPECT_EQ(xwininfo_value(geometry, "Width:"), static_cast<int>(placed.width)) << geometry;
    EXPECT_EQ(xwininfo_value(geometry, "Height:"), static_cast<int>(placed.height)) << geometry;
    EXPECT_NE(states.find("_NET_WM_STATE_ABOVE"), std::string::npos) << states;
    EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
    EXPECT_TRUE(interactive_over_strip);
    EXPECT_TRUE(click_through_beside);
    EXPECT_TRUE(gone_after_stop);
}

// Under a window manager that does not composite, the overlay's transparent window is cut to
// the figure its page paints, and follows what the page draws later; once a compositor owns
// the screen it has its full rectangle back.
TEST(CompanionOverlay, TakesTheFiguresShapeWhereNoCompositorRuns) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "index.html")});
    GtkHost host(std::move(made->context), {});
    // Openbox manages windows without compositing, which is the case wanted here. It has to be
    // running before the overlay's window is made.
    auto openbox = testing::ChildProcess::start({"openbox", "--sm-disable"}, {});
    ASSERT_TRUE(openbox) << openbox.error();
    ASSERT_TRUE(testing::eventually([] { return testing::window_manager_running(); })) << "openbox did not start";
    // The whole window, in the size asked for below.
    const testing::ShapeRectangle full{0, 0, 168, 196};
    std::vector<testing::ShapeRectangle> shaped, opened, composited;
    bool claimed = false;

    EXPECT_EQ(run_scenario(host, server,
                           [&] {
                               const auto id = host.build_side_window({.label = "companion-overlay",
                                                                       .page = "creature.html",
                                                                       .title = "creature",
                                                                       .width = 168,
                                                                       .height = 196,
                                                                       .position = std::pair{40.0, 40.0},
                                                                       .closable = true});
                               // Leaves the three lists empty when the window cannot be made or
                               // shown, so the checks after the loop fail.
                               if (!id || !host.side_window_request("companion-overlay", hub::SideWindowRequest::Show))
                                   return;
                               (void)testing::eventually([&] {
                                   // The full rectangle covers the figure's middle too, so only
                                   // the clear corner at (0, 0) tells that the cut has been made.
                                   // The middle lies at 8 + 50 x 0.96 = 56 across and 8 + 58 x
                                   // 0.96, about 64, down.
                                   shaped = testing::bounding_rectangles(*id);
                                   return testing::covers(shaped, 56, 64) && !testing::covers(shaped, 0, 0);
                               });
                               (void)testing::eventually([&] {
                                   // Sent again on each try, because the page may not have been
                                   // listening the first time.
                                   host.emit("zelvo://probe", json::Value{{"then", "open"}});
                                   opened = testing::bounding_rectangles(*id);
                                   // The middle of the panel: halfway between 4 and 164, and
                                   // between 150 and 190.
                                   return testing::covers(opened, 84, 170);
                               });
                               // Kept in a variable up to the end of the scenario, as the claim
                               // has to stand while the window's shape is polled.
                               const testing::CompositorClaim compositor;
                               // Noted apart from the shape, so a claim that failed is reported as
                               // that and not as a wrong rectangle.
                               claimed = compositor.held();
                               (void)testing::eventually([&] {
                                   composited = testing::bounding_rectangles(*id);
                                   return composited == std::vector{full};
                               });
                           }),
              0);

    // The figure's middle is kept; the corners and the band beside it are cut away.
    const std::string said = testing::describe(shaped);
    EXPECT_TRUE(testing::covers(shaped, 56, 64)) << said;
    // Thirty pixels to the left is still inside the ellipse, whose half-width is 38 x 0.96, about
    // 36.
    EXPECT_TRUE(testing::covers(shaped, 56 - 30, 64)) << said;
    // Two opposite corners, 167 and 195 being the last pixels of 168 by 196; a point to the right
    // of the figure, which ends near 92; and a point below it, on the first row of the panel that
    // is not open yet.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{167, 195}, std::pair{150, 64}, std::pair{56, 150}})
        EXPECT_FALSE(testing::covers(shaped, x, y)) << x << "," << y << ": " << said;
    // What the page draws later outside the shape is added to it.
    EXPECT_TRUE(testing::covers(opened, 84, 170)) << testing::describe(opened);
    EXPECT_TRUE(testing::covers(opened, 56, 64)) << testing::describe(opened);
    // This point is beside the figure and above the panel. It must stay cut away, which shows that
    // the shape grew by the panel and did not fall back to the whole rectangle.
    EXPECT_FALSE(testing::covers(opened, 150, 64)) << testing::describe(opened);
    ASSERT_TRUE(claimed) << "the compositor's selection was not taken";
    EXPECT_EQ(composited, std::vector{full});
}

// The signal comes right after the set-up handler has started the thread, perhaps before the page
// has loaded. By default SIGTERM ends the whole process, so the host has to have its own handling
// in place by the time it calls that handler.
TEST(GtkHost, EndsTheLoopWithZeroOnAStopSignalWhicheverThreadTakesIt) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "index.html")});
    GtkHost host(std::move(made->context), {});
    Commands commands;
    Events events;
    std::jthread scenario;
    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { commands.handle(std::move(invocation)); };
    handlers.run_event = [&](hub::RunEvent event) { events.run(event); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        // From a thread that does not block it, as a thread WebKit started would not.
        scenario = std::jthread([] { kill(getpid(), SIGTERM); });
        return {};
    };
    EXPECT_EQ(host.run(std::move(handlers)), 0);
    // The signal ends the loop in the ordinary way, with `exit` delivered, though nothing asked
    // for an exit.
    EXPECT_EQ(events.all(), (std::vector<std::string>{"ready", "exit"}));
}

// Answers every file dialog GTK shows: the first by choosing `choose`, later ones by
// cancelling; each answer once the signal that prompted it is over, as a user's would be.
// Main thread.
struct DialogAnswers {
    // What the first dialog is to choose; later dialogs do not use it.
    std::filesystem::path choose;
    int shown = 0;
    std::vector<bool> several{};               // whether each dialog let several be chosen
    std::vector<std::string> current_names{};  // the name each save dialog started with
    // Stays 0 until `watch` has run, and the destructor removes a hook only when there is one.
    gulong hook = 0;

    // Leaves the answer to an idle callback, because the callers are inside a signal of the
    // dialog, and a response given there could take the dialog down while that signal is still
    // being handled.
    static void respond_later(GtkWidget* dialog, GtkResponseType response) {
        // Also marks the dialog as answered. Accept is -3 and cancel -6, so the stored pointer is
        // not null for either of them, and finding it null means that no answer is on its way.
        g_object_set_data(G_OBJECT(dialog), "zelvo-test-response", GINT_TO_POINTER(response));
        // The source holds a reference to the dialog until the callback is done, so the widget
        // still exists even if the dialog is destroyed before the loop is idle.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer widget) {
                const auto answer = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "zelvo-test-response"));
                gtk_dialog_response(GTK_DIALOG(widget), answer);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(dialog), g_object_unref);
    }

    // From the test's set-up on the main thread until the answers go.
    void watch() { hook = g_signal_add_emission_hook(map_signal(), 0, &DialogAnswers::on_map, this, nullptr); }
    // The hook sits on a signal of the whole process and holds a pointer to this object. Left in
    // place, it would call `on_map` with a dead pointer when a later test shows a widget.
    ~DialogAnswers() {
        if (hook != 0) g_signal_remove_emission_hook(map_signal(), hook);
    }

    // Looked up on GtkWidget, so the hook runs for widgets of all kinds as they appear, and
    // `on_map` picks out the file dialogs.
    static guint map_signal() { return g_signal_lookup("map", GTK_TYPE_WIDGET); }

    // `values[0]` is the widget the signal came from. Every path returns TRUE, since FALSE would
    // remove the hook and leave the next dialog without an answer.
    static gboolean on_map(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
        if (!GTK_IS_FILE_CHOOSER_DIALOG(widget)) return TRUE;
        auto& self = *static_cast<DialogAnswers*>(data);
        auto* shown = GTK_FILE_CHOOSER(widget);
        self.several.push_back(gtk_file_chooser_get_select_multiple(shown) != FALSE);
        // Only save dialogs add a name: after one open and one save dialog `several` has two
        // entries and `current_names` one.
        if (gtk_file_chooser_get_action(shown) == GTK_FILE_CHOOSER_ACTION_SAVE) {
            char* name = gtk_file_chooser_get_current_name(shown);
            self.current_names.emplace_back(name != nullptr ? name : "");
            // GTK hands over a string of the caller's own, so it is freed once copied.
            g_free(name);
        }
        // The count is raised after the comparison: the first dialog compares 0 and goes on to
        // choose, the second compares 1 and is cancelled.
        if (self.shown++ > 0) {
            respond_later(widget, GTK_RESPONSE_CANCEL);
            return TRUE;
        }
        // Accept once the chooser has selected the file (it loads the folder first).
        g_signal_connect(widget, "selection-changed", G_CALLBACK(+[](GtkFileChooser* chooser, gpointer target) {
                             char* selected = gtk_file_chooser_get_filename(chooser);
                             // Compares the text of the paths, not the pointers. The name is null
                             // as long as nothing is selected.
                             const bool ready =
                                 selected != nullptr && static_cast<const char*>(target) == std::string(selected);
                             g_free(selected);
                             // The signal can come again with the file still selected; the mark
                             // left by `respond_later` keeps it to one response.
                             if (ready && g_object_get_data(G_OBJECT(chooser), "zelvo-test-response") == nullptr)
                                 respond_later(GTK_WIDGET(chooser), GTK_RESPONSE_ACCEPT);
                         }),
                         const_cast<char*>(self.choose.c_str()));
        // Comes after the signal is connected, so the selection cannot be missed. The handler
        // holds a pointer to the text of `choose`, which therefore must not change while the
        // dialog is open.
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(widget), self.choose.c_str());
        return TRUE;
    }
};

// Runs a window host whose dialogs `answers` answers while `scenario` shows them from a
// thread of its own, as a command's blocking job would; the host ends after it.
void show_dialogs(DialogAnswers& answers, const std::function<void(platform::Dialogs&)>& scenario) {
    LoopbackServer server([](std::string_view) { return std::string("<!doctype html><p>noted</p>"); });
    auto made = test_context(server.port(), {window("main", "index.html")});
    GtkHost host(std::move(made->context), {});
    Commands commands;
    // Not joined by hand: declared after the host, it is joined on return before the host is
    // destroyed. The caller reads the scenario's results only after that.
    std::jthread shown;
    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { commands.handle(std::move(invocation)); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        // Comes before the thread starts, so the first dialog cannot appear unwatched and wait for
        // an answer for ever.
        answers.watch();
        shown = std::jthread([&] {
            scenario(*host.dialogs());
            host.request_exit(0);
        });
        return {};
    };
    EXPECT_EQ(host.run(std::move(handlers)), 0);
}

// The first dialog gets the file, the second is cancelled. The answers have two levels: the outer
// one says whether the dialog worked, the inner one whether something was chosen, so a cancelled
// dialog is no error but an answer without a value.
TEST(GtkDialogs, AnswerWithTheChosenFilesOrNothingWhenCancelled) {
    testing::TempDir folder;
    testing::write_text(folder / "photo.PNG", "not really a picture");
    // A second file in the folder, so that the answer has to hold the chosen one and not simply
    // what is there.
    testing::write_text(folder / "notes.txt", "text");
    DialogAnswers answers{folder / "photo.PNG"};
    platform::DialogAnswer files, folders;
    show_dialogs(answers, [&](platform::Dialogs& dialogs) {
        files = dialogs.choose_files(
            {"Escolher imagens", {platform::DialogFilter{"Imagens", {"png", "jpg"}}}, folder.path()});
        folders = dialogs.choose_folders({"Escolher pasta", {}, folder.path()});
    });

    ASSERT_TRUE(files.has_value()) << files.error();
    ASSERT_TRUE(files->has_value());
    EXPECT_EQ(**files, (std::vector<platform::DialogEntry>{folder / "photo.PNG"}));
    ASSERT_TRUE(folders.has_value()) << folders.error();
    EXPECT_EQ(*folders, std::nullopt);
}

// The open dialog comes first and is given the file; the save dialog comes second and is
// cancelled, so it must answer with nothing even though it had a suggested name.
TEST(GtkDialogs, OneFileToOpenOrToSave) {
    testing::TempDir folder;
    testing::write_text(folder / "notes.txt", "text");
    DialogAnswers answers{folder / "notes.txt"};
    platform::FileDialogAnswer opened, saved;
    show_dialogs(answers, [&](platform::Dialogs& dialogs) {
        const platform::DialogFilter filter{"Ficheiros de texto", {"txt"}};
        opened = dialogs.open_file({.filter = filter});
        saved = dialogs.save_file({.filter = filter, .suggested_name = "Documento.txt"});
    });

    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, std::optional<platform::DialogEntry>(folder / "notes.txt"));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, std::nullopt);
    // One file each, the save dialog starting with the suggested name.
    EXPECT_EQ(answers.several, (std::vector<bool>{false, false}));
    EXPECT_EQ(answers.current_names, (std::vector<std::string>{"Documento.txt"}));
}

}  // namespace
}  // namespace zelvo::webview
