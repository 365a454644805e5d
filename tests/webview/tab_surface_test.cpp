// The browser's tab views on WebKitGTK in this process, on an Xvfb display of the test's own:
// a window with the layer the host gives them, and pages the test serves on loopback. The
// GTK loop owns the test's main thread, so each test's steps run on a scenario thread that
// calls the surface as the browser does and waits for what the views report.
#include "webview/webkit_surface.hpp"

#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"
#include "webview/gtk_display.hpp"
#include "webview/holding_server.hpp"
#include "webview/main_queue.hpp"

namespace zelvo::webview {
namespace {

using namespace std::chrono_literals;
namespace event = platform::browser_event;
using platform::BrowserPlatformEvent;
using platform::SurfaceError;
using testing::HoldingServer;
using testing::LoopbackServer;

const auto* const display_environment = ::testing::AddGlobalTestEnvironment(new testing::GtkDisplay);

// What the tab views reported, in order, for the scenario to wait on; a scenario may act on
// each report as it arrives, on the main thread.
class RecordingSink final : public platform::BrowserEventSink {
public:
    void handle_event(BrowserPlatformEvent event) override {
        std::function<void(const BrowserPlatformEvent&)> act;
        {
            const std::scoped_lock lock(mutex_);
            events_.push_back(event);
            act = act_;
            arrived_.notify_all();
        }
        if (act) act(event);
    }
    void on_each(std::function<void(const BrowserPlatformEvent&)> act) {
        const std::scoped_lock lock(mutex_);
        act_ = std::move(act);
    }

    template <class T>
    std::vector<T> all() {
        const std::scoped_lock lock(mutex_);
        return of_kind<T>();
    }

    // The loads' starts, titles and ends reported for `tab_id`, in order, as lines (a failed
    // end without its address, which the browser does not read).
    std::vector<std::string> loads_of(std::string_view tab_id) {
        const std::scoped_lock lock(mutex_);
        std::vector<std::string> lines;
        for (const auto& reported : events_) {
            if (const auto* started = std::get_if<event::NavigationStarting>(&reported);
                started && started->tab_id == tab_id)
                lines.push_back("started " + started->address);
            if (const auto* title = std::get_if<event::TitleChanged>(&reported); title && title->tab_id == tab_id)
                lines.push_back("title " + title->title);
            if (const auto* done = std::get_if<event::NavigationCompleted>(&reported); done && done->tab_id == tab_id)
                lines.push_back(done->success ? "opened " + done->address : "failed");
        }
        return lines;
    }

    // The first report of that kind that matches, waiting for it up to 30 s.
    template <class T>
    std::optional<T> wait_for(const std::function<bool(const T&)>& match = [](const T&) { return true; }) {
        std::unique_lock lock(mutex_);
        std::optional<T> found;
        arrived_.wait_for(lock, 30s, [&] {
            for (auto& candidate : of_kind<T>())
                if (match(candidate)) {
                    found = std::move(candidate);
                    return true;
                }
            return false;
        });
        return found;
    }

    // Whether `count` reports of that kind came, waiting for them up to 30 s.
    template <class T>
    bool wait_for_count(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 30s, [&] { return of_kind<T>().size() >= count; });
    }

private:
    template <class T>
    std::vector<T> of_kind() const {
        std::vector<T> found;
        for (const auto& event : events_)
            if (const auto* wanted = std::get_if<T>(&event)) found.push_back(*wanted);
        return found;
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<BrowserPlatformEvent> events_;
    std::function<void(const BrowserPlatformEvent&)> act_;
};

// A main window's stand-in: a toplevel with the tab layer, and the surface over it.
class TabWindow {
public:
    explicit TabWindow(std::chrono::milliseconds release_hidden_after = hidden_tab_release_after) {
        EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
        queue_->set_main_thread(std::this_thread::get_id());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        layer_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window_), layer_);
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
        surface_ = std::make_shared<WebKitSurface>(TabSurfaceParts{
            queue_, [layer = GTK_FIXED(layer_)] { return layer; }, sink_, nullptr, release_hidden_after});
    }
    ~TabWindow() {
        queue_->close();
        surface_->close_all();
        gtk_widget_destroy(window_);
    }
    TabWindow(const TabWindow&) = delete;
    TabWindow& operator=(const TabWindow&) = delete;

    WebKitSurface& surface() { return *surface_; }
    RecordingSink& sink() { return *sink_; }
    [[nodiscard]] std::filesystem::path profile() const { return data_ / "webview2" / "normal"; }
    [[nodiscard]] std::filesystem::path downloads() const { return data_ / "downloads"; }

    // Runs `scenario` on a thread of its own while this thread runs the GTK loop.
    void run(const std::function<void()>& scenario) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        std::jthread thread([&] {
            scenario();
            (void)queue_->post([loop] { g_main_loop_quit(loop); });
        });
        g_main_loop_run(loop);
        thread.join();
        g_main_loop_unref(loop);
    }

    // From the scenario: `work` on the main thread, its answer waited for.
    template <class F>
    auto on_main(F work) {
        using R = std::invoke_result_t<F&>;
        return queue_->call([&]() -> std::expected<R, std::string> { return work(); }).value();
    }

    // From the scenario: waits until the window has the display's keyboard focus.
    bool wait_active() {
        return testing::eventually(
            [&] { return on_main([&] { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; }); });
    }

    // Main thread: the tab view with that surface id, if the layer holds it.
    GtkWidget* view(std::string_view surface_id) {
        GtkWidget* found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(layer_));
        for (GList* child = children; child != nullptr; child = child->next)
            if (gtk_widget_get_name(GTK_WIDGET(child->data)) == surface_id) found = GTK_WIDGET(child->data);
        g_list_free(children);
        return found;
    }
    int view_count() {
        GList* children = gtk_container_get_children(GTK_CONTAINER(layer_));
        const int count = static_cast<int>(g_list_length(children));
        g_list_free(children);
        return count;
    }

    // From the scenario: a key event as the display would deliver it to the tab view.
    void key(std::string_view surface_id, guint keyval, bool press, GdkModifierType state = GdkModifierType(0)) {
        on_main([&] {
            GtkWidget* target = view(surface_id);
            GdkEvent* made = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
            made->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
            made->key.send_event = TRUE;
            made->key.time = GDK_CURRENT_TIME;
            made->key.keyval = keyval;
            made->key.state = state;
            GdkDisplay* display = gtk_widget_get_display(target);
            GdkKeymapKey* keys = nullptr;
            gint count = 0;
            if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count)) {
                made->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
                made->key.group = static_cast<guint8>(keys[0].group);
                g_free(keys);
            }
            gdk_event_set_device(made, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
            (void)gtk_widget_event(target, made);
            gdk_event_free(made);
            return true;
        });
    }

    // From the scenario: `keys` pressed in order and released in reverse, each with `state`.
    void chord(std::string_view surface_id, const std::vector<guint>& keys,
               GdkModifierType state = GdkModifierType(0)) {
        for (const guint keyval : keys) key(surface_id, keyval, true, state);
        for (auto keyval = keys.rbegin(); keyval != keys.rend(); ++keyval) key(surface_id, *keyval, false, state);
    }

    // From the scenario: the tab view gains or loses the keyboard focus, as the display tells.
    void focus_change(std::string_view surface_id, bool in) {
        on_main([&] {
            GtkWidget* target = view(surface_id);
            GdkEvent* made = gdk_event_new(GDK_FOCUS_CHANGE);
            made->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
            made->focus_change.send_event = TRUE;
            made->focus_change.in = in ? TRUE : FALSE;
            gtk_widget_send_focus_change(target, made);
            gdk_event_free(made);
            return true;
        });
    }

private:
    testing::TempDir data_;
    std::shared_ptr<MainQueue> queue_ = std::make_shared<MainQueue>();
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    GtkWidget* window_ = nullptr;
    GtkWidget* layer_ = nullptr;
    std::shared_ptr<WebKitSurface> surface_;
};

std::string page(std::string_view title, std::string_view body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) + "</title></head><body>" +
           std::string(body) + "</body></html>";
}

std::string raw_response(std::string_view head, std::string_view body) {
    return "HTTP/1.1 200 OK\r\n" + std::string(head) +
           "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The test's loopback pages.
std::optional<std::string> serve(std::string_view path) {
    if (path == "/next.html") return page("Next", "<p>next</p>");
    if (path == "/links.html")
        return page(
            "Links",
            "<a id=\"file\" href=\"file:///etc/hostname\">f</a><a id=\"mail\" href=\"mailto:a@example.org\">m</a>"
            "<a id=\"hub\" href=\"zelvo://localhost/index.html\">h</a><a id=\"next\" href=\"/next.html\">n</a>"
            "<script>for (const id of ['file', 'mail', 'hub']) document.getElementById(id).click();"
            "window.open('/popup.html');"
            "navigator.geolocation.getCurrentPosition(() => {}, () => {});"
            "setTimeout(() => document.getElementById('next').click(), 200);</script>");
    if (path == "/keys.html")
        return page("Keys",
                    "<script>const keys = []; addEventListener('keydown', (e) => { keys.push(e.key); "
                    "document.title = keys.join(' '); e.preventDefault(); });</script>");
    if (path == "/slow-keys.html")
        return page("Slow keys",
                    "<script>addEventListener('keydown', (e) => { const end = Date.now() + 300; "
                    "while (Date.now() < end); document.title = 'seen ' + e.key; });</script>");
    if (path == "/store.html")
        return page("Store", "<script>localStorage.setItem('kept', 'yes'); document.title = 'stored';</script>");
    if (path == "/find.html") return page("Find", "<p>apple Apple pear APPLE</p><p>an apple</p>");
    if (path == "/files.html")
        return page("Files",
                    "<a id=\"file\" download href=\"/deterministic.bin\">d</a>"
                    "<script>document.getElementById('file').click();</script>");
    if (path == "/deterministic.bin") return raw_response("Content-Type: application/octet-stream\r\n", "0123456789");
    if (path == "/hostile")
        return raw_response(
            "Content-Type: application/x-sh\r\nContent-Disposition: attachment; filename=\"../../.././run me.sh\"\r\n",
            "#!/bin/sh\necho hostile\n");
    if (path == "/bridge.html")
        return page("Bridge",
                    "<script>(async () => { const seen = { handler: typeof window.webkit?.messageHandlers?.zelvo };"
                    "try { await fetch('zelvo://localhost/index.html'); seen.fetch = 'fetched'; }"
                    "catch (error) { seen.fetch = error.name; }"
                    "document.title = JSON.stringify(seen); })();</script>");
    return std::nullopt;
}

platform::SurfaceCreateRequest tab_request(const TabWindow& window, std::string tab, std::string surface,
                                           std::string address, bool visible = true) {
    return platform::SurfaceCreateRequest{.tab_id = std::move(tab),
                                          .surface_id = std::move(surface),
                                          .address = std::move(address),
                                          .data_folder = window.profile(),
                                          .bounds = {0, 0, 640, 400},
                                          .is_private = false,
                                          .visible = visible,
                                          .general_autofill = false,
                                          .tracking_prevention = platform::TrackingPrevention::Balanced};
}

auto completed_at(std::string_view path) {
    return [path = std::string(path)](const event::NavigationCompleted& done) { return done.address.ends_with(path); };
}

// Each test: the test's pages on loopback, a window, and its surface.
class TabSurface : public ::testing::Test {
protected:
    explicit TabSurface(std::chrono::milliseconds release_hidden_after = hidden_tab_release_after)
        : window(release_hidden_after) {}

    [[nodiscard]] std::string at(std::string_view path) const { return origin + std::string(path); }
    // Opens the page at `path` in the tab "tab-1", as "browser-tab-1".
    [[nodiscard]] bool open(std::string_view path) {
        return surface.create_tab_view(tab_request(window, "tab-1", "browser-tab-1", at(path))).has_value();
    }

    LoopbackServer server{serve};
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    TabWindow window;
    WebKitSurface& surface = window.surface();
};

// Tab views that give their web process back once hidden for a moment.
class TabSurfaceReleasingSoon : public TabSurface {
protected:
    TabSurfaceReleasingSoon() : TabSurface(300ms) {}
};

TEST_F(TabSurface, CreatesPlacesAndClosesTabViews) {
    const std::string next = at("/next.html");
    window.run([&] {
        const auto refused = surface.create_tab_view(tab_request(window, "tab-0", "browser-tab-0", "ftp://x/"));
        EXPECT_EQ(refused.error(), (SurfaceError{SurfaceError::Kind::SurfaceCreation, "blocked scheme"}));
        const auto unparsed = surface.create_tab_view(tab_request(window, "tab-0", "browser-tab-0", "::"));
        EXPECT_TRUE(unparsed.error().detail.starts_with("invalid resolved url: "));
        EXPECT_EQ(window.on_main([&] { return window.view_count(); }), 0);

        auto hidden = tab_request(window, "tab-1", "browser-tab-1", next, false);
        hidden.bounds = {-5, 7, 0.25, 0};
        EXPECT_EQ(surface.create_tab_view(hidden), "browser-tab-1");
        EXPECT_EQ(surface.create_tab_view(tab_request(window, "tab-2", "browser-tab-2", next)), "browser-tab-2");
        window.on_main([&] {
            GtkWidget* view = window.view("browser-tab-1");
            int x = 0, y = 0, width = 0, height = 0;
            gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(view)), view, "x", &x, "y", &y, nullptr);
            gtk_widget_get_size_request(view, &width, &height);
            EXPECT_EQ(std::tuple(x, y, width, height), std::tuple(-5, 7, 1, 1));
            EXPECT_FALSE(gtk_widget_get_visible(view));
            EXPECT_TRUE(gtk_widget_get_visible(window.view("browser-tab-2")));
            EXPECT_FALSE(gtk_widget_is_focus(window.view("browser-tab-2")));
            return true;
        });
        EXPECT_TRUE(surface.focus("browser-tab-2").has_value());
        EXPECT_TRUE(surface.set_bounds("browser-tab-2", {3, 4, 300, 0}).has_value());
        window.on_main([&] {
            GtkWidget* view = window.view("browser-tab-2");
            int width = 0, height = 0;
            gtk_widget_get_size_request(view, &width, &height);
            EXPECT_EQ(std::pair(width, height), std::pair(300, 1));
            EXPECT_TRUE(gtk_widget_is_focus(view));
            return true;
        });

        // Events name the tab, not the surface.
        const auto done =
            window.sink().wait_for<event::NavigationCompleted>([](const auto& e) { return e.tab_id == "tab-2"; });
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->address, next);
        EXPECT_TRUE(done->success);
        EXPECT_TRUE(window.sink().wait_for<event::TitleChanged>(
            [](const auto& e) { return e.tab_id == "tab-2" && e.title == "Next"; }));

        using K = SurfaceError::Kind;
        const std::vector<std::tuple<std::string_view, std::string_view, SurfaceError>> navigations{
            {"browser-tab-2", "javascript:alert(1)", {K::NavigationFailed, "blocked scheme"}},
            {"browser-tab-2", "file:///etc/hostname", {K::NavigationFailed, "blocked scheme"}},
            {"browser-tab-2", "not an address", {K::NavigationFailed, "invalid url"}},
            {"browser-tab-9", "https://example.org/", {K::TabGone, ""}},
        };
        for (const auto& [id, address, error] : navigations) {
            SCOPED_TRACE(address);
            EXPECT_EQ(surface.navigate(id, address).error(), error);
        }

        // WebKitGTK suspends no web view and pauses no download; the rest it has.
        const auto capabilities = surface.capabilities();
        EXPECT_EQ(capabilities, (platform::EngineCapabilities{.native_find = true,
                                                              .native_print = true,
                                                              .native_suspend = false,
                                                              .tracking_prevention = true,
                                                              .download_progress = true,
                                                              .download_pause_resume = false}));
        // One asked to suspend is kept hidden with its page, and shown again as it was.
        const auto shown = [&] {
            return window.on_main([&] {
                GtkWidget* view = window.view("browser-tab-2");
                return std::pair(gtk_widget_get_visible(view) != FALSE,
                                 std::string(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view))));
            });
        };
        EXPECT_EQ(surface.suspend("browser-tab-2"), platform::SuspendOutcome::Requested);
        EXPECT_EQ(shown(), std::pair(false, std::string(next)));
        EXPECT_TRUE(surface.resume("browser-tab-2").has_value());
        EXPECT_TRUE(surface.show("browser-tab-2").has_value());
        EXPECT_EQ(shown(), std::pair(true, std::string(next)));
        EXPECT_EQ(surface.suspend("browser-tab-9").error().kind, SurfaceError::Kind::TabGone);

        EXPECT_TRUE(surface.close("browser-tab-1").has_value());
        EXPECT_TRUE(surface.close("browser-tab-1").has_value());
        EXPECT_EQ(surface.show("browser-tab-1").error().kind, K::TabGone);
        EXPECT_EQ(surface.find_in_page("browser-tab-1", "x", platform::FindStep::First).error().kind, K::TabGone);
        EXPECT_EQ(window.on_main([&] { return window.view_count(); }), 1);
    });
}

TEST_F(TabSurface, LoadsOnlyWebPagesAndRefusesWindowsAndPermissions) {
    window.run([&] {
        const auto toplevels = window.on_main([] { return g_list_length(gtk_window_list_toplevels()); });
        ASSERT_TRUE(open("/links.html"));

        const auto popup = window.sink().wait_for<event::NewWindowRequested>();
        ASSERT_TRUE(popup.has_value());
        EXPECT_EQ(popup->opener_tab_id, "tab-1");
        EXPECT_EQ(popup->address, at("/popup.html"));
        const auto denied = window.sink().wait_for<event::PermissionDenied>();
        ASSERT_TRUE(denied.has_value());
        EXPECT_EQ(denied->tab_id, "tab-1");
        EXPECT_EQ(denied->permission, platform::PermissionKind::Location);
        ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>(completed_at("/next.html")));

        std::vector<std::string> started;
        for (const auto& e : window.sink().all<event::NavigationStarting>()) {
            EXPECT_EQ(e.tab_id, "tab-1");
            started.push_back(e.address);
        }
        EXPECT_EQ(started, (std::vector<std::string>{at("/links.html"), at("/next.html")}));
        EXPECT_EQ(window.on_main([] { return g_list_length(gtk_window_list_toplevels()); }), toplevels);
        EXPECT_EQ(window.on_main([&] { return window.view_count(); }), 1);
    });
}

// A load that started and hears nothing back is stopped and asked for once more, and only the
// load asked for again ends, with the page; it starts once for whoever follows the tab.
TEST_F(TabSurface, AsksAgainOnceForALoadThatGetsNoAnswer) {
    HoldingServer silent("/silent.html", 1);
    window.run([&] {
        ASSERT_TRUE(surface.create_tab_view(tab_request(window, "tab-1", "browser-tab-1", silent.at("/silent.html"))));
        ASSERT_TRUE(window.sink().wait_for<event::TitleChanged>([](const auto& e) { return e.title == "Answered"; }));
        ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>());
        const auto completed = window.sink().all<event::NavigationCompleted>();
        ASSERT_EQ(completed.size(), 1U);
        EXPECT_EQ(completed[0].address, silent.at("/silent.html"));
        EXPECT_TRUE(completed[0].success);
        EXPECT_EQ(silent.requests_for("/silent.html"), 2);
        // Asked for again, it is still the one load the person asked for.
        EXPECT_EQ(window.sink().all<event::NavigationStarting>().size(), 1U);
    });
}

// A view hidden for a while gives its web process back, but not the view shown last, and keeps
// its page's title; shown again, it loads the page it was on anew and keeps its history. Ending
// a process on purpose is no failure of the tab's.
TEST_F(TabSurfaceReleasingSoon, AHiddenViewGivesItsWebProcessBackAndComesBackOnItsPage) {
    HoldingServer pages("/none", 0);
    // What happened, in order, on the main thread: a view's process ended ("ended browser-tab-1")
    // or the test showed a view ("shown browser-tab-1").
    std::vector<std::string> happened;
    const auto happenings = [&] { return window.on_main([&] { return happened; }); };
    const auto completions_at = [&](std::string_view path) {
        return std::ranges::count_if(window.sink().all<event::NavigationCompleted>(),
                                     [&](const auto& done) { return done.address == pages.at(path) && done.success; });
    };
    window.run([&] {
        ASSERT_TRUE(surface.create_tab_view(tab_request(window, "tab-1", "browser-tab-1", pages.at("/first"))));
        ASSERT_TRUE(testing::eventually([&] { return completions_at("/first") == 1; }));
        ASSERT_TRUE(surface.navigate("browser-tab-1", pages.at("/second")));
        ASSERT_TRUE(testing::eventually([&] { return completions_at("/second") == 1; }));
        ASSERT_TRUE(surface.create_tab_view(tab_request(window, "tab-2", "browser-tab-2", pages.at("/other"))));
        ASSERT_TRUE(testing::eventually([&] { return completions_at("/other") == 1; }));
        window.on_main([&] {
            for (const char* label : {"browser-tab-1", "browser-tab-2"})
                g_signal_connect_data(
                    window.view(label), "web-process-terminated",
                    G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                        EXPECT_EQ(reason, WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
                        static_cast<std::vector<std::string>*>(data)->push_back(std::string("ended ") +
                                                                                gtk_widget_get_name(GTK_WIDGET(view)));
                    }),
                    &happened, nullptr, GConnectFlags(0));
            return true;
        });

        // Both hidden; the second is the one shown last.
        ASSERT_TRUE(surface.hide("browser-tab-1"));
        ASSERT_TRUE(surface.hide("browser-tab-2"));
        ASSERT_TRUE(testing::eventually([&] { return !happenings().empty(); }));
        window.on_main([&] {
            happened.emplace_back("shown browser-tab-1");
            return true;
        });
        ASSERT_TRUE(surface.show("browser-tab-1"));
        ASSERT_TRUE(testing::eventually([&] { return completions_at("/second") == 2; }));
        // Now the second is hidden and no longer the one shown last.
        ASSERT_TRUE(testing::eventually([&] { return happenings().size() == 3; }));
        EXPECT_EQ(happenings(),
                  (std::vector<std::string>{"ended browser-tab-1", "shown browser-tab-1", "ended browser-tab-2"}));
        EXPECT_TRUE(window.sink().all<event::ProcessFailed>().empty());
        // A view that gave its process back still names the page it is on.
        std::string last_title = "none";
        for (const auto& named : window.sink().all<event::TitleChanged>())
            if (named.tab_id == "tab-2") last_title = named.title;
        EXPECT_EQ(last_title, "Answered");

        // The page came back with its history: back goes to the page before it.
        EXPECT_TRUE(window.on_main(
            [&] { return webkit_web_view_can_go_back(WEBKIT_WEB_VIEW(window.view("browser-tab-1"))) != FALSE; }));
        ASSERT_TRUE(surface.go_back("browser-tab-1"));
        ASSERT_TRUE(testing::eventually([&] { return completions_at("/first") == 2; }));
    });
}

// A server whose one file, a download, sends half its bytes at once and the rest once the
// file `finish` exists.
constexpr std::string_view half_download_server = R"(
import http.server, os, sys, time
class Half(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Disposition', 'attachment; filename="half.bin"')
        self.send_header('Content-Length', '8192')
        self.send_header('X-Content-Type-Options', 'nosniff')
        self.end_headers()
        self.wfile.write(b'1' * 4096)
        self.wfile.flush()
        while not os.path.exists(sys.argv[1]):
            time.sleep(0.05)
        self.wfile.write(b'2' * 4096)
http.server.ThreadingHTTPServer(('127.0.0.1', 0), Half).serve_forever()
)";

// A hidden view whose download still runs keeps its web process until the download has ended,
// while another view hidden as long gives its own back.
TEST_F(TabSurfaceReleasingSoon, AHiddenViewKeepsItsWebProcessWhileItsDownloadRuns) {
    const testing::TempDir files;
    const auto finish = files / "finish";
    auto halves =
        testing::ChildProcess::start({"python3", "-c", std::string(half_download_server), finish.string()}, {});
    ASSERT_TRUE(halves) << halves.error();
    const auto port = testing::wait_for_loopback_port(*halves, 10s);
    ASSERT_TRUE(port);
    surface.set_download_directory(window.downloads());
    std::vector<std::string> happened;  // main thread only
    const auto happenings = [&] { return window.on_main([&] { return happened; }); };
    window.run([&] {
        for (const char* tab : {"tab-1", "tab-2", "tab-3"}) {
            const std::string label = std::string("browser-") + tab;
            ASSERT_TRUE(surface.create_tab_view(tab_request(window, tab, label, at("/next.html"))));
            ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>(
                [&](const auto& done) { return done.tab_id == tab; }));
        }
        window.on_main([&] {
            for (const char* label : {"browser-tab-1", "browser-tab-2"})
                g_signal_connect(window.view(label), "web-process-terminated",
                                 G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
                                     static_cast<std::vector<std::string>*>(data)->push_back(
                                         std::string("ended ") + gtk_widget_get_name(GTK_WIDGET(view)));
                                 }),
                                 &happened);
            return true;
        });
        // Told on the main thread, where the download's end is counted.
        window.sink().on_each([&](const BrowserPlatformEvent& e) {
            if (std::holds_alternative<event::DownloadFinished>(e)) happened.emplace_back("download ended");
        });
        ASSERT_TRUE(surface.navigate("browser-tab-1", "http://127.0.0.1:" + std::to_string(*port) + "/half.bin"));
        ASSERT_TRUE(window.sink().wait_for<event::DownloadProgress>());
        ASSERT_TRUE(surface.hide("browser-tab-1"));
        ASSERT_TRUE(surface.hide("browser-tab-2"));  // the third, shown last, keeps its process
        ASSERT_TRUE(testing::eventually([&] { return !happenings().empty(); }));
        EXPECT_EQ(happenings(), std::vector<std::string>{"ended browser-tab-2"});

        testing::write_text(finish, "");
        ASSERT_TRUE(testing::eventually([&] { return happenings().size() == 3; }));
        EXPECT_EQ(happenings(),
                  (std::vector<std::string>{"ended browser-tab-2", "download ended", "ended browser-tab-1"}));
        window.sink().on_each({});
        const auto finished = window.sink().all<event::DownloadFinished>();
        ASSERT_EQ(finished.size(), 1U);
        EXPECT_TRUE(finished[0].succeeded);
        EXPECT_EQ(testing::read_text(window.downloads() / "half.bin"), std::string(4096, '1') + std::string(4096, '2'));
    });
}

// A load asked for while the page that says why the last one failed is still loading is the
// one that ends in the view, reported as itself: the failure page's own load neither takes its
// place nor stands for it. The next address is asked for once the failed load's end is
// reported (the failure page asked for, not started yet), once the failure page's load has
// started and once it has committed.
TEST_F(TabSurface, ALoadAskedWhileTheFailurePageLoadsIsTheOneThatEnds) {
    const testing::ReservedLoopbackPort silent;  // held, never listened on: each load is refused
    ASSERT_NE(silent.port(), 0);
    const std::string failing = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    const std::string shown = at("/find.html");
    const std::string next = at("/next.html");
    const struct {
        std::string_view name;
        std::optional<WebKitLoadEvent> engine_moment;  // none: when the failed end is reported
    } cases[] = {
        {"the failed load's end reported", std::nullopt},
        {"the failure page's load started", WEBKIT_LOAD_STARTED},
        {"the failure page's load committed", WEBKIT_LOAD_COMMITTED},
    };
    // Main thread only: whether the failed end was reported, and whether the next address went.
    struct Moment {
        std::optional<WebKitLoadEvent> engine_moment;
        std::function<void()> ask;
        bool failed = false;
        bool asked = false;
        void reached() {
            if (!asked) ask();
            asked = true;
        }
    };
    window.run([&] {
        for (int number = 1; const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string tab = "tab-" + std::to_string(number);
            const std::string label = "browser-tab-" + std::to_string(number++);
            ASSERT_TRUE(surface.create_tab_view(tab_request(window, tab, label, shown)));
            ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>(
                [&](const auto& e) { return e.tab_id == tab && e.success; }));
            Moment moment{c.engine_moment, [&] { EXPECT_TRUE(surface.navigate(label, next)); }};
            window.sink().on_each([&](const BrowserPlatformEvent& e) {
                const auto* done = std::get_if<event::NavigationCompleted>(&e);
                if (done == nullptr || done->tab_id != tab || done->success) return;
                moment.failed = true;
                if (!moment.engine_moment) moment.reached();
            });
            window.on_main([&] {
                g_signal_connect(window.view(label), "load-changed",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer data) {
                                     auto& at = *static_cast<Moment*>(data);
                                     if (at.failed && at.engine_moment == load) at.reached();
                                 }),
                                 &moment);
                return true;
            });
            ASSERT_TRUE(surface.navigate(label, failing));
            const auto ends = [&] {
                std::vector<std::string> lines;
                for (const auto& line : window.sink().loads_of(tab))
                    if (!line.starts_with("title ")) lines.push_back(line);
                return lines;
            };
            const auto settled = [&] {
                const auto lines = ends();
                return lines.back() == "opened " + next &&
                       window.on_main([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(window.view(label))); });
            };
            EXPECT_TRUE(testing::eventually(settled)) << ::testing::PrintToString(window.sink().loads_of(tab));
            window.sink().on_each({});
            window.on_main([&] {
                g_signal_handlers_disconnect_matched(window.view(label), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                     &moment);
                return true;
            });
            EXPECT_TRUE(moment.asked);
            // Reported: the page shown, the failed load, and the next page, started then opened.
            EXPECT_EQ(ends(), (std::vector<std::string>{"started " + shown, "opened " + shown, "started " + failing,
                                                        "failed", "started " + next, "opened " + next}))
                << ::testing::PrintToString(window.sink().loads_of(tab));
            EXPECT_EQ(window.on_main(
                          [&] { return std::string(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(window.view(label)))); }),
                      next);
        }
    });
}

// The page shown stays, and nothing failed, when the user stops a load or a newer load
// replaces it.
TEST_F(TabSurface, EndsAStoppedOrReplacedLoadWithoutAFailure) {
    HoldingServer silent("/silent.html", 2);
    const std::string shown = silent.at("/shown.html");
    const std::string silent_page = silent.at("/silent.html");
    const std::vector<std::pair<std::string_view, std::function<void(WebKitSurface&)>>> endings{
        {"stopped", [](WebKitSurface& tabs) { EXPECT_TRUE(tabs.stop("browser-tab-1")); }},
        {"replaced", [&](WebKitSurface& tabs) { EXPECT_TRUE(tabs.navigate("browser-tab-1", shown)); }},
    };
    window.run([&] {
        ASSERT_TRUE(surface.create_tab_view(tab_request(window, "tab-1", "browser-tab-1", shown)));
        ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>());
        const auto settled = [&](std::size_t completions) {
            return window.sink().all<event::NavigationCompleted>().size() > completions && window.on_main([&] {
                return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(window.view("browser-tab-1")));
            });
        };
        for (int asked = 1; const auto& [how, end] : endings) {
            SCOPED_TRACE(how);
            const std::size_t completions = window.sink().all<event::NavigationCompleted>().size();
            ASSERT_TRUE(surface.navigate("browser-tab-1", silent_page));
            ASSERT_TRUE(testing::eventually([&] { return silent.requests_for("/silent.html") == asked; }));
            ++asked;
            end(surface);
            ASSERT_TRUE(testing::eventually([&] { return settled(completions); }));
            for (const auto& done : window.sink().all<event::NavigationCompleted>()) {
                EXPECT_TRUE(done.success);
                EXPECT_EQ(done.address, shown);
            }
        }
    });
}

TEST_F(TabSurface, KeepsEachProfileApartAndPrivateOnesOffTheDisk) {
    window.run([&] {
        ASSERT_TRUE(open("/store.html"));
        auto private_tab = tab_request(window, "tab-2", "browser-private-1", at("/store.html"));
        private_tab.is_private = true;
        private_tab.data_folder = window.profile().parent_path().parent_path() / "private" / "session-1";
        ASSERT_TRUE(surface.create_tab_view(private_tab));
        for (const auto* tab : {"tab-1", "tab-2"})
            EXPECT_TRUE(window.sink().wait_for<event::TitleChanged>([&](const auto& e) {
                return e.tab_id == tab && e.title == "stored";
            })) << tab;

        const auto context_of = [&](std::string_view id) {
            return webkit_web_view_get_context(WEBKIT_WEB_VIEW(window.view(id)));
        };
        const auto tracking = [&](std::string_view id) {
            return window.on_main([&] {
                return webkit_website_data_manager_get_itp_enabled(
                           webkit_web_context_get_website_data_manager(context_of(id))) != FALSE;
            });
        };
        window.on_main([&] {
            WebKitWebContext* normal = context_of("browser-tab-1");
            EXPECT_NE(normal, context_of("browser-private-1"));
            EXPECT_FALSE(webkit_web_context_is_ephemeral(normal));
            EXPECT_TRUE(webkit_web_context_is_ephemeral(context_of("browser-private-1")));
            gchar* folder = nullptr;
            g_object_get(webkit_web_context_get_website_data_manager(normal), "base-data-directory", &folder, nullptr);
            EXPECT_EQ(std::string(folder != nullptr ? folder : ""), window.profile().string());
            g_free(folder);
            return true;
        });
        EXPECT_FALSE(std::filesystem::exists(private_tab.data_folder));

        EXPECT_TRUE(tracking("browser-tab-1"));  // balanced when created
        ASSERT_TRUE(surface.set_tracking_prevention("browser-tab-1", platform::TrackingPrevention::Off));
        EXPECT_FALSE(tracking("browser-tab-1"));
        ASSERT_TRUE(surface.set_tracking_prevention("browser-tab-1", platform::TrackingPrevention::Strict));
        EXPECT_TRUE(tracking("browser-tab-1"));
    });
}

TEST_F(TabSurface, TakesTheBrowserShortcutsBeforeThePage) {
    window.run([&] {
        const std::string id = "browser-tab-1";
        ASSERT_TRUE(open("/keys.html"));
        ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>(completed_at("/keys.html")));
        ASSERT_TRUE(surface.focus(id));

        const auto control = GDK_CONTROL_MASK;
        const auto control_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        window.focus_change(id, true);
        window.chord(id, {GDK_KEY_Control_L, GDK_KEY_r}, control);
        window.chord(id, {GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_T}, control_shift);
        window.chord(id, {GDK_KEY_Alt_L, GDK_KEY_Left}, GDK_MOD1_MASK);
        window.chord(id, {GDK_KEY_Control_L, GDK_KEY_n}, control);
        // The page saw the modifiers and Control+N, never a shortcut's key; it keeps every key
        // it sees, so the engine hands none back.
        const auto title =
            window.sink().wait_for<event::TitleChanged>([](const auto& e) { return e.title.ends_with(" n"); });
        ASSERT_TRUE(title.has_value()) << ::testing::PrintToString(
            window.sink().all<event::TitleChanged>().back().title);
        EXPECT_EQ(title->title, "Control Control Shift Alt Control n");

        // A modifier released while the view had no focus is not left held.
        window.key(id, GDK_KEY_Control_L, true, control);
        window.focus_change(id, false);
        window.focus_change(id, true);
        window.key(id, GDK_KEY_r, true);
        window.key(id, GDK_KEY_r, false);

        std::vector<std::string> names;
        for (const auto& shortcut : window.sink().all<event::Shortcut>()) names.push_back(shortcut.name);
        EXPECT_EQ(names, (std::vector<std::string>{"reload", "reopen-tab", "back"}));
    });
}

// A page that leaves every key alone and is slow to answer: the engine hands each press back
// to the window long after the keys that followed it, a modifier's after its own release.
TEST_F(TabSurface, ReadsTheShortcutsModifiersFromEachKeyNotFromKeysHandedBack) {
    window.run([&] {
        const std::string id = "browser-tab-1";
        ASSERT_TRUE(open("/slow-keys.html"));
        ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>(completed_at("/slow-keys.html")));
        ASSERT_TRUE(surface.focus(id));
        window.focus_change(id, true);

        window.chord(id, {GDK_KEY_Control_L, GDK_KEY_r}, GDK_CONTROL_MASK);
        // The engine answers one key at a time: once the page has seen x, Control came back.
        window.chord(id, {GDK_KEY_x});
        ASSERT_TRUE(window.sink().wait_for<event::TitleChanged>([](const auto& e) { return e.title == "seen x"; }));

        window.chord(id, {GDK_KEY_w});  // typed into the page, no Control held
        window.chord(id, {GDK_KEY_Alt_L, GDK_KEY_Left}, GDK_MOD1_MASK);
        window.chord(id, {GDK_KEY_y});
        ASSERT_TRUE(window.sink().wait_for<event::TitleChanged>([](const auto& e) { return e.title == "seen y"; }));

        std::vector<std::string> names;
        for (const auto& shortcut : window.sink().all<event::Shortcut>()) names.push_back(shortcut.name);
        EXPECT_EQ(names, (std::vector<std::string>{"reload", "back"}));
    });
}

TEST_F(TabSurface, FindsInThePageAndReportsTheCount) {
    window.run([&] {
        ASSERT_TRUE(open("/find.html"));
        ASSERT_TRUE(window.sink().wait_for<event::NavigationCompleted>(completed_at("/find.html")));
        const auto found = surface.find_in_page("browser-tab-1", "apple", platform::FindStep::First);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->kind, platform::FindOutcome::Kind::Native);
        EXPECT_EQ(found->matches, std::nullopt);
        const auto matches = window.sink().wait_for<event::FindMatches>();
        ASSERT_TRUE(matches.has_value());
        EXPECT_EQ(matches->tab_id, "tab-1");
        EXPECT_EQ(matches->matches, 4U);
    });
}

TEST_F(TabSurface, SavesDownloadsInTheFolderUnderFreeSafeNames) {
    window.run([&] {
        surface.set_download_directory(window.downloads());
        ASSERT_TRUE(open("/files.html"));
        const auto finished = [&](std::size_t count) {
            return window.sink().wait_for_count<event::DownloadFinished>(count);
        };
        // The page downloads its file each time it loads.
        ASSERT_TRUE(finished(1));
        ASSERT_TRUE(surface.reload("browser-tab-1"));
        ASSERT_TRUE(finished(2));
        // A response the engine cannot show is downloaded; its name cannot leave the folder.
        ASSERT_TRUE(surface.navigate("browser-tab-1", at("/hostile")));
        ASSERT_TRUE(finished(3));
        // The navigation that became the download ends without failing, on the page shown.
        ASSERT_TRUE(window.sink().wait_for_count<event::NavigationCompleted>(3));
        const auto completed = window.sink().all<event::NavigationCompleted>().back();
        EXPECT_TRUE(completed.success);
        EXPECT_TRUE(completed.address.ends_with("/files.html")) << completed.address;

        std::vector<std::string> names;
        for (const auto& started : window.sink().all<event::DownloadStarting>()) {
            EXPECT_EQ(started.tab_id, "tab-1");
            names.push_back(started.suggested_file_name);
        }
        ASSERT_EQ(names.size(), 3U);
        EXPECT_EQ(std::vector(names.begin(), names.begin() + 2),
                  (std::vector<std::string>{"deterministic.bin", "deterministic (1).bin"}));
        EXPECT_EQ(names[2].find('/'), std::string::npos);
        EXPECT_NE(names[2], "..");
        for (const auto& done : window.sink().all<event::DownloadFinished>()) EXPECT_TRUE(done.succeeded);
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            const auto file = window.downloads() / name;
            ASSERT_TRUE(std::filesystem::is_regular_file(file));
            EXPECT_EQ(std::filesystem::status(file).permissions() &
                          (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                           std::filesystem::perms::others_exec),
                      std::filesystem::perms::none);
        }
        EXPECT_EQ(testing::read_text(window.downloads() / "deterministic (1).bin"), "0123456789");
        EXPECT_EQ(testing::read_text(window.downloads() / names[2]), "#!/bin/sh\necho hostile\n");
    });
}

TEST_F(TabSurface, GivesTabPagesNoWayToTheHub) {
    window.run([&] {
        ASSERT_TRUE(open("/bridge.html"));
        const auto seen =
            window.sink().wait_for<event::TitleChanged>([](const auto& e) { return e.title.starts_with("{"); });
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->title, R"({"handler":"undefined","fetch":"TypeError"})");
        EXPECT_EQ(surface.navigate("browser-tab-1", "zelvo://localhost/index.html").error().detail, "blocked scheme");
    });
}

}  // namespace
}  // namespace zelvo::webview
