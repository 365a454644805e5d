#include "webview/webkit_surface.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <webkit2/webkit2.h>

#include "core/logging.hpp"
#include "core/message.hpp"
#include "modules/browser/browser.hpp"
#include "webview/gobject_ref.hpp"
#include "webview/main_queue.hpp"
#include "webview/tab_input.hpp"
#include "webview/webkit_download.hpp"

namespace zelvo::webview {
namespace fs = std::filesystem;
namespace event = platform::browser_event;
using platform::SurfaceError;

namespace {

std::unexpected<SurfaceError> failure(SurfaceError::Kind kind, std::string detail = {}) {
    return std::unexpected(SurfaceError{kind, std::move(detail)});
}

std::unexpected<SurfaceError> tab_gone() { return failure(SurfaceError::Kind::TabGone); }

std::unexpected<SurfaceError> not_handed_over() {
    return failure(SurfaceError::Kind::NavigationFailed, std::string(MainQueue::loop_ended_text));
}

// How long a page's load may go without an answer before it is asked for again.
constexpr std::chrono::milliseconds stalled_load_limit{3000};
// How long a load asked for waits at the most for the page that says why the last one failed.
constexpr std::chrono::milliseconds failure_page_limit{5000};
// How many times in a row one load is asked for again after the engine cancelled it before
// its page answered (see TabView::early_cancels).
constexpr int early_cancel_reloads = 2;

bool web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The address parsed, if it is an http or https one; else why not ("invalid url", "blocked scheme").
std::expected<browser::Url, std::string> web_address(std::string_view address) {
    auto parsed = browser::parse_url(address);
    if (!parsed) return std::unexpected(std::string("invalid url"));
    if (!web_scheme(parsed->scheme)) return std::unexpected(std::string("blocked scheme"));
    return std::move(*parsed);
}

// Frames made empty or from markup of the page itself load as these; they leave the page's origin never.
bool inline_document(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

EnginePermission engine_permission(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return EnginePermission::Geolocation;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return EnginePermission::Notifications;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return EnginePermission::Clipboard;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return EnginePermission::DeviceInfo;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return EnginePermission::MediaKeySystem;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return EnginePermission::PointerLock;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return EnginePermission::WebsiteDataAccess;
    if (WEBKIT_IS_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request)) return EnginePermission::MediaPlugins;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) return EnginePermission::ScreenCapture;
        if (webkit_user_media_permission_is_for_video_device(media)) return EnginePermission::Camera;
        if (webkit_user_media_permission_is_for_audio_device(media)) return EnginePermission::Microphone;
    }
    return EnginePermission::Unknown;
}

}  // namespace

// One tab's web view, main thread only. Its handlers hold the view itself, which names the
// tab in every report.
struct TabView {
    WebKitSurface::State* surface = nullptr;
    std::string label;
    std::string tab_id;
    GObjectRef<WebKitWebView> view;
    bool load_failed = false;
    bool certificate_refused = false;  // the load that fails next was refused for its certificate
    // The page that says why a load failed loads in its place, at the address that failed: its
    // start and end are the failed load's, not a page that opened. It is asked for while the
    // failed load ends and loads after; a load asked for meanwhile the engine drops for it, so
    // the latest one asked waits (`held_load`) until the failure page has ended, or at the most
    // failure_page_limit.
    enum class FailurePage : std::uint8_t { None, Asked, Loading };
    FailurePage failure_page = FailurePage::None;
    std::move_only_function<void(WebKitWebView*)> held_load;
    guint held_load_limit = 0;
    guint held_load_go = 0;  // the held load starts once the engine's report of the end is done
    // The last web address the filter let through: the document a load that starts goes to,
    // and whether asking for it again repeats it (a plain request, not a step in the history).
    std::string admitted;
    bool admitted_repeatable = false;
    // The engine has been seen, on a busy machine, to start a load and never send its
    // request, and, when a second load is asked for before the first one's request is
    // decided, to report the start and then nothing, no longer counting itself as loading.
    // A load with no answer in time is stopped and asked for once more; the stopped one's
    // end is no news, and the load asked for again is not watched.
    guint stall_watch = 0;
    bool reissuing = false;
    bool reissued = false;
    // Before a load the engine opens a connection to the page's server ahead of the page's
    // request, and hands that connection to the request while it is still being opened. When
    // the server's certificate is refused on it in that moment, the request ends in a plain
    // cancellation (G_IO_ERROR_CANCELLED) soon after the start, never having seen the
    // certificate. Such a load is asked for again (`early_cancel_go`), a few times at the most
    // (`early_cancels` since the load a person asked for); the one asked again checks the
    // certificate itself, and a refused one shows as refused.
    std::chrono::steady_clock::time_point load_started;
    int early_cancels = 0;
    bool asking_after_cancel = false;
    guint early_cancel_go = 0;
    // While hidden, the view's web process is ended once it has been hidden long enough
    // (release_watch counts down); `released` until a load brings a process back.
    guint release_watch = 0;
    bool released = false;
    int downloads_running = 0;  // started from this view's pages, not finished

    TabView() = default;
    TabView(const TabView&) = delete;
    TabView& operator=(const TabView&) = delete;
    ~TabView();

    [[nodiscard]] GtkWidget* widget() const { return GTK_WIDGET(view.get()); }
    void report(platform::BrowserPlatformEvent event) const;
    void watch_for_stall();
    void end_stall_watch();
    void reissue_stalled_load();
    void reissue();
    [[nodiscard]] bool cancelled_early(WebKitLoadEvent load, const char* failing_uri, const GError* error) const;
    bool asks_again_after_early_cancel(WebKitLoadEvent load, const char* failing_uri, const GError* error);
    void ask_again_after_cancel();
    void show();
    void hide();
    void watch_for_release();
    void release_when_idle();
    void start_load(std::move_only_function<void(WebKitWebView*)> start);
    void failure_page_overdue();
    void failure_page_ended();
    void start_held_load();
    // Runs `then` once `delay` has passed, its source kept in `slot` (0 again once it ran).
    void after(std::chrono::milliseconds delay, guint TabView::*slot, void (TabView::*then)());
    void cancel(guint TabView::*slot);
};

struct WebKitSurface::State {
    TabSurfaceParts parts;
    std::shared_ptr<browser::WebViewDownloads> downloads;

    // Any thread, each held for one read or write.
    mutable std::mutex capabilities_mutex;
    platform::EngineCapabilities capabilities{true, true, true, true, true, true};
    mutable std::mutex labels_mutex;
    std::set<std::string, std::less<>> labels;  // the live tab views, by surface id

    // Main thread only.
    std::map<std::string, std::unique_ptr<TabView>, std::less<>> views;
    std::string last_shown;  // the label of the view shown last, which keeps its web process
    GObjectRef<WebKitWebContext> normal_context;
    std::map<fs::path, GObjectRef<WebKitWebContext>> private_contexts;  // by session folder

    [[nodiscard]] bool has_label(std::string_view label) const {
        const std::scoped_lock lock(labels_mutex);
        return labels.contains(label);
    }
    void clear_capabilities(bool platform::EngineCapabilities::*flag) {
        const std::scoped_lock lock(capabilities_mutex);
        capabilities.*flag = false;
    }
    [[nodiscard]] TabView* find(std::string_view label) {
        const auto found = views.find(label);
        return found == views.end() ? nullptr : found->second.get();
    }
    [[nodiscard]] TabView* view_of(WebKitWebView* view) {
        for (auto& [label, tab] : views)
            if (tab->view.get() == view) return tab.get();
        return nullptr;
    }

    WebKitWebContext* context_for(const platform::SurfaceCreateRequest& request);
    std::expected<void, std::string> open(const platform::SurfaceCreateRequest& request, const browser::Url& first);
    void attach(const std::string& label, platform::TrackingPrevention level);
    void download_started(WebKitDownload* download);
};

TabView::~TabView() {
    for (const auto slot : {&TabView::stall_watch, &TabView::release_watch, &TabView::held_load_limit,
                            &TabView::held_load_go, &TabView::early_cancel_go})
        cancel(slot);
    g_signal_handlers_disconnect_matched(webkit_web_view_get_back_forward_list(view.get()), G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(webkit_web_view_get_find_controller(view.get()), G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(view.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_destroy(widget());  // out of the layer; the reference held goes with the member
}

void TabView::report(platform::BrowserPlatformEvent event) const {
    surface->parts.sink->handle_event(std::move(event));
}

void TabView::after(std::chrono::milliseconds delay, guint TabView::*slot, void (TabView::*then)()) {
    struct Timer {
        TabView* tab;
        guint TabView::*slot;
        void (TabView::*then)();
    };
    this->*slot = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        +[](gpointer data) -> gboolean {
            const auto& timer = *static_cast<Timer*>(data);
            timer.tab->*timer.slot = 0;
            (timer.tab->*timer.then)();
            return G_SOURCE_REMOVE;
        },
        new Timer{this, slot, then}, +[](gpointer data) { delete static_cast<Timer*>(data); });
}

void TabView::cancel(guint TabView::*slot) {
    if (this->*slot != 0) g_source_remove(std::exchange(this->*slot, 0));
}

void TabView::watch_for_stall() {
    end_stall_watch();
    after(stalled_load_limit, &TabView::stall_watch, &TabView::reissue_stalled_load);
}

void TabView::end_stall_watch() { cancel(&TabView::stall_watch); }

void TabView::reissue_stalled_load() {
    if (!admitted_repeatable || admitted.empty()) return;
    log_warn("browser tab `{}`: no answer to its load within {} ms; asked for it again", label,
             stalled_load_limit.count());
    reissued = true;
    reissue();
}

// The load is stopped, its end no news, and the address the filter let through last asked for again.
void TabView::reissue() {
    reissuing = true;
    webkit_web_view_stop_loading(view.get());
    webkit_web_view_load_uri(view.get(), admitted.c_str());
}

// A repeatable https load cancelled by the engine before it committed, before any answer came
// in time (the stall watch still counting), and not yet asked for again too often.
bool TabView::cancelled_early(WebKitLoadEvent load, const char* failing_uri, const GError* error) const {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && load == WEBKIT_LOAD_STARTED &&
           stall_watch != 0 && early_cancels < early_cancel_reloads && admitted_repeatable && failing_uri != nullptr &&
           admitted == failing_uri && admitted.starts_with("https:");
}

// The failed load's end is no news; the load goes again once the engine's report of it is done.
bool TabView::asks_again_after_early_cancel(WebKitLoadEvent load, const char* failing_uri, const GError* error) {
    if (!cancelled_early(load, failing_uri, error)) return false;
    ++early_cancels;
    const auto after_start =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - load_started);
    log_warn(
        "browser tab `{}`: the engine cancelled the load {} ms after it started, before any answer; asked for "
        "it again",
        label, after_start.count());
    end_stall_watch();
    reissuing = true;
    after(std::chrono::milliseconds(0), &TabView::early_cancel_go, &TabView::ask_again_after_cancel);
    return true;
}

void TabView::ask_again_after_cancel() {
    asking_after_cancel = true;
    reissue();
}

// Showing a view whose web process was ended loads the page it was on again, from its
// history (reload goes to the current entry) or, with none, its address.
void TabView::show() {
    surface->last_shown = label;
    cancel(&TabView::release_watch);
    gtk_widget_show(widget());
    if (!std::exchange(released, false)) return;
    log_info("browser tab `{}`: shown again; its page loads again", label);
    start_load([](WebKitWebView* shown) {
        if (webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(shown)) != nullptr) {
            webkit_web_view_reload(shown);
        } else if (const char* uri = webkit_web_view_get_uri(shown); uri != nullptr && *uri != '\0') {
            webkit_web_view_load_uri(shown, uri);
        }
    });
}

// The latest load asked for while one is held takes its place.
void TabView::start_load(std::move_only_function<void(WebKitWebView*)> start) {
    cancel(&TabView::early_cancel_go);  // the load asked for now replaces the one that was to go again
    if (failure_page == FailurePage::None && held_load_go == 0) {
        start(view.get());
        return;
    }
    held_load = std::move(start);
    if (failure_page != FailurePage::None && held_load_limit == 0)
        after(failure_page_limit, &TabView::held_load_limit, &TabView::failure_page_overdue);
}

void TabView::failure_page_overdue() {
    log_warn("browser tab `{}`: the failure page did not end within {} ms; the load asked for goes", label,
             failure_page_limit.count());
    failure_page_ended();
}

void TabView::failure_page_ended() {
    failure_page = FailurePage::None;
    cancel(&TabView::held_load_limit);
    if (held_load && held_load_go == 0)
        after(std::chrono::milliseconds(0), &TabView::held_load_go, &TabView::start_held_load);
}

void TabView::start_held_load() {
    if (auto start = std::exchange(held_load, nullptr)) start(view.get());
}

void TabView::hide() {
    gtk_widget_hide(widget());
    if (release_watch == 0 && !released) watch_for_release();
}

void TabView::watch_for_release() {
    after(surface->parts.release_hidden_after, &TabView::release_watch, &TabView::release_when_idle);
}

// The view shown last (the one a person comes back to), one playing sound, one still loading
// and one whose downloads run keep their process: they are looked at again a while later.
void TabView::release_when_idle() {
    if (gtk_widget_get_visible(widget())) return;
    if (surface->last_shown == label || webkit_web_view_is_playing_audio(view.get()) ||
        webkit_web_view_is_loading(view.get()) || downloads_running > 0) {
        watch_for_release();
        return;
    }
    log_info("browser tab `{}`: hidden for {} ms; its web process is ended", label,
             surface->parts.release_hidden_after.count());
    released = true;
    end_stall_watch();
    webkit_web_view_terminate_web_process(view.get());
}

namespace {

void apply_tracking_prevention(WebKitWebView* view, platform::TrackingPrevention level) {
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
    webkit_website_data_manager_set_itp_enabled(manager, level != platform::TrackingPrevention::Off);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& tab = *static_cast<TabView*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const auto parsed = browser::parse_url(uri != nullptr ? uri : "");
            if (parsed && web_scheme(parsed->scheme)) {
                const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
                tab.admitted = uri;
                tab.admitted_repeatable =
                    (method == nullptr || std::string_view(method) == "GET") &&
                    webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
                    webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
                return FALSE;
            }
            if (uri != nullptr && inline_document(uri)) return FALSE;
            webkit_policy_decision_ignore(decision);  // silently: mailto:, file:, the hub's scheme, ...
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            tab.report(event::NewWindowRequested{tab.tab_id, uri != nullptr ? uri : ""});
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // What the page engine cannot show is downloaded instead.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            tab.end_stall_watch();  // the page's answer came
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            webkit_policy_decision_download(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// A window the page opens by script: reported, and none made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    tab.report(event::NewWindowRequested{tab.tab_id, uri != nullptr ? uri : ""});
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
    auto& tab = *static_cast<TabView*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    switch (load) {
        case WEBKIT_LOAD_STARTED:
            if (tab.failure_page == TabView::FailurePage::Asked) {
                tab.failure_page = TabView::FailurePage::Loading;
                break;
            }
            // A load of the page's own took the failure page's place: it has ended.
            if (tab.failure_page == TabView::FailurePage::Loading) tab.failure_page_ended();
            // The filter is asked for every frame, and only the top document's load starts here.
            tab.released = false;  // the load has a web process again
            tab.load_failed = false;
            tab.certificate_refused = false;
            tab.reissuing = false;
            tab.load_started = std::chrono::steady_clock::now();
            tab.cancel(&TabView::early_cancel_go);
            {
                // A load asked for again is the same load to the person: its start was reported.
                const bool asked_again = tab.reissued || tab.asking_after_cancel;
                if (!std::exchange(tab.asking_after_cancel, false) && !tab.reissued) tab.early_cancels = 0;
                if (!std::exchange(tab.reissued, false)) tab.watch_for_stall();
                if (asked_again) break;
            }
            tab.report(event::NavigationStarting{tab.tab_id, !tab.admitted.empty() ? tab.admitted
                                                             : uri != nullptr      ? uri
                                                                                   : ""});
            break;
        case WEBKIT_LOAD_REDIRECTED:
        case WEBKIT_LOAD_COMMITTED: tab.end_stall_watch(); break;
        case WEBKIT_LOAD_FINISHED:
            tab.end_stall_watch();
            if (tab.failure_page == TabView::FailurePage::Loading) {
                tab.failure_page_ended();  // its end is the failed load's, reported before
                break;
            }
            if (tab.reissuing) break;
            tab.report(event::NavigationCompleted{tab.tab_id, uri != nullptr ? uri : "", !tab.load_failed});
            break;
    }
}

std::string escaped_html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The page a failed load leaves in the tab, in the hub's language: why the engine gave up on
// the address (its certificate refused, its host not found, or no answer), its title in the
// tab's strip and its reason below.
std::string failure_page(const char* failing_uri, const GError* error, bool certificate_refused) {
    struct Failure {
        std::string_view title;
        std::string_view reason;
    };
    constexpr Failure refused{"backend.browser.page.certificateTitle", "backend.browser.page.certificateRefused"};
    constexpr Failure not_found{"backend.browser.page.hostNotFoundTitle", "backend.browser.page.hostNotFound"};
    constexpr Failure no_answer{"backend.browser.page.cannotOpen", "backend.browser.page.noAnswer"};
    const Failure& shown = certificate_refused ? refused : error->domain == G_RESOLVER_ERROR ? not_found : no_answer;
    const std::string uri = failing_uri != nullptr ? failing_uri : "";
    const auto address = browser::parse_url(uri);
    const std::string host = address && address->host ? *address->host : uri;
    const std::string title = escaped_html(render(Message::key(std::string(shown.title))));
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{font:16px system-ui,sans-serif;max-width:40em;margin:4em auto;padding:0 1em;"
           "color:#222}h1{font-size:1.4em}</style></head><body><h1>" +
           title + "</h1><p>" + escaped_html(render(Message::key(std::string(shown.reason), {{"host", host}}))) +
           "</p></body></html>";
}

// Not failures, and the page shown stays: a response handed to the downloads, which ends its
// load as interrupted, and a load that was stopped or that a newer one replaced. An https load
// the engine cancelled before any answer goes again (TabView::early_cancels). Any other
// failure shows the hub's own page in place of the engine's.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent load, gchar* failing_uri, GError* error, gpointer data) {
    auto& tab = *static_cast<TabView*>(data);
    if (tab.asks_again_after_early_cancel(load, failing_uri, error)) return TRUE;
    tab.end_stall_watch();
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    tab.load_failed = true;
    log_info("browser tab `{}`: the load failed ({} {}: {})", tab.label, g_quark_to_string(error->domain), error->code,
             error->message);
    const std::string page = failure_page(failing_uri, error, std::exchange(tab.certificate_refused, false));
    tab.failure_page = TabView::FailurePage::Asked;
    webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, nullptr);
    return TRUE;
}

// A certificate the engine refuses ends in a failed load; its page says why.
gboolean on_tls_refused(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    static_cast<TabView*>(data)->certificate_refused = true;
    return FALSE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    // A view whose web process was given back loses its title with the process, while it
    // stays on its page: the title it had still names it.
    if (tab.released) return;
    // A new page starts without a title: the one before it never names it.
    const char* title = webkit_web_view_get_title(view);
    tab.report(event::TitleChanged{tab.tab_id, title != nullptr ? title : ""});
}

void on_history(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    tab.report(event::HistoryChanged{tab.tab_id, webkit_web_view_can_go_back(tab.view.get()) != FALSE,
                                     webkit_web_view_can_go_forward(tab.view.get()) != FALSE});
}

void on_audio(WebKitWebView* view, GParamSpec*, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    tab.report(event::AudioChanged{tab.tab_id, webkit_web_view_is_playing_audio(view) != FALSE});
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && tab.released) return;  // given back while hidden
    log_warn("browser tab `{}`: the web process ended ({})", tab.label, static_cast<int>(reason));
    tab.report(event::ProcessFailed{tab.tab_id});
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    webkit_permission_request_deny(request);
    tab.report(event::PermissionDenied{tab.tab_id, reported_permission(engine_permission(request))});
    return TRUE;
}

// The engine hands a key the page left alone back to the window once the page is done with
// it, so the view sees it twice, the second time after the keys that came since (a modifier's
// press after its own release): the modifiers are those the event itself says were held.
// The tab views lie in a layer over the hub's view, both inside one overlay: the hub's view is
// the overlay's own child.
void focus_hub_view(GtkWidget* tab_widget) {
    GtkWidget* layer = gtk_widget_get_parent(tab_widget);
    GtkWidget* overlay = layer != nullptr ? gtk_widget_get_parent(layer) : nullptr;
    if (!GTK_IS_OVERLAY(overlay)) return;
    if (GtkWidget* hub = gtk_bin_get_child(GTK_BIN(overlay)); hub != nullptr) gtk_widget_grab_focus(hub);
}

gboolean on_key(GtkWidget* widget, GdkEventKey* key, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    const auto code = shortcut_key_code(key->keyval);
    if (!code) return FALSE;
    const auto name = shortcut_for_key(held_modifiers(key->state), *code);
    if (!name) return FALSE;
    if (shortcut_types_in_hub(*name)) focus_hub_view(widget);
    tab.report(event::Shortcut{std::string(*name)});
    return TRUE;  // the page never sees it
}

void on_counted_matches(WebKitFindController*, guint matches, gpointer data) {
    const auto& tab = *static_cast<TabView*>(data);
    tab.report(event::FindMatches{tab.tab_id, matches});
}

void connect_tab_handlers(TabView& tab) {
    WebKitWebView* view = tab.view.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &tab);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &tab);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &tab);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &tab);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_refused), &tab);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &tab);
    g_signal_connect(view, "notify::is-playing-audio", G_CALLBACK(on_audio), &tab);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), &tab);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), &tab);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), &tab);
    g_signal_connect(webkit_web_view_get_back_forward_list(view), "changed", G_CALLBACK(on_history), &tab);
    g_signal_connect(webkit_web_view_get_find_controller(view), "counted-matches", G_CALLBACK(on_counted_matches),
                     &tab);
}

void place(GtkFixed* layer, GtkWidget* view, platform::SurfaceBounds bounds) {
    gtk_fixed_move(layer, view, static_cast<int>(bounds.x), static_cast<int>(bounds.y));
    gtk_widget_set_size_request(view, static_cast<int>(std::max(bounds.width, 1.0)),
                                static_cast<int>(std::max(bounds.height, 1.0)));
}

}  // namespace

WebKitWebContext* WebKitSurface::State::context_for(const platform::SurfaceCreateRequest& request) {
    GObjectRef<WebKitWebContext>* slot = nullptr;
    if (request.is_private) slot = &private_contexts[request.data_folder];
    else slot = &normal_context;
    if (*slot) return slot->get();
    if (request.is_private) {
        *slot = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    } else {
        const auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", request.data_folder.c_str(),
                         "base-cache-directory", (request.data_folder / "cache").c_str(), nullptr)));
        *slot = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    }
    // A context of its own: none of the hub's scheme, none of its bridge; the same sandbox.
    webkit_web_context_set_sandbox_enabled(slot->get(), TRUE);
    g_signal_connect(slot->get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         static_cast<State*>(self)->download_started(download);
                     }),
                     this);
    return slot->get();
}

std::expected<void, std::string> WebKitSurface::State::open(const platform::SurfaceCreateRequest& request,
                                                            const browser::Url& first) {
    GtkFixed* layer = parts.layer ? parts.layer() : nullptr;
    if (layer == nullptr) return std::unexpected(std::string("the main window is gone"));
    if (auto* old = find(request.surface_id)) views.erase(old->label);
    auto tab = std::make_unique<TabView>();
    tab->surface = this;
    tab->label = request.surface_id;
    tab->tab_id = request.tab_id;
    tab->view = GObjectRef<WebKitWebView>::adopt(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(request), nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(tab->view.get());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Script-opened windows reach the new-window decision, where they are refused and reported.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    gtk_widget_set_name(tab->widget(), request.surface_id.c_str());
    connect_tab_handlers(*tab);
    gtk_fixed_put(layer, tab->widget(), 0, 0);
    place(layer, tab->widget(), request.bounds);
    if (request.visible) tab->show();
    else tab->hide();
    webkit_web_view_load_uri(tab->view.get(), first.href().c_str());
    views.emplace(request.surface_id, std::move(tab));
    return {};
}

// WebKitGTK has no suspension of a web view and no pause of a download.
void WebKitSurface::State::attach(const std::string& label, platform::TrackingPrevention level) {
    auto* tab = find(label);
    if (tab == nullptr) return;
    clear_capabilities(&platform::EngineCapabilities::native_suspend);
    clear_capabilities(&platform::EngineCapabilities::download_pause_resume);
    apply_tracking_prevention(tab->view.get(), level);
}

void WebKitSurface::State::download_started(WebKitDownload* download) {
    auto* view = webkit_download_get_web_view(download);
    auto* started_in = view_of(view);
    if (started_in == nullptr) {
        webkit_download_cancel(download);
        return;
    }
    ++started_in->downloads_running;
    // Also after a failure, which is followed by the end.
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* ended, gpointer self) {
                         if (auto* from = static_cast<State*>(self)->view_of(webkit_download_get_web_view(ended)))
                             --from->downloads_running;
                     }),
                     this);
    // The file is chosen once the engine knows the name the response suggests.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* started, gchar* suggested, gpointer self) -> gboolean {
                         auto& state = *static_cast<State*>(self);
                         const auto* tab = state.view_of(webkit_download_get_web_view(started));
                         if (tab == nullptr) {
                             webkit_download_cancel(started);
                             return TRUE;
                         }
                         state.downloads->on_download_starting(
                             tab->tab_id,
                             std::make_shared<WebKitEngineDownload>(started, suggested != nullptr ? suggested : ""));
                         return TRUE;
                     }),
                     this);
}

WebKitSurface::WebKitSurface(TabSurfaceParts parts) : state_(std::make_shared<State>()) {
    state_->downloads = browser::WebViewDownloads::create(parts.sink);
    state_->parts = std::move(parts);
}

WebKitSurface::~WebKitSurface() {
    // The engine's objects go on the main thread; past the loop's end they go with the state.
    (void)state_->parts.queue->run_or_post([state = state_] {
        state->views.clear();
        state->private_contexts.clear();
        state->normal_context.reset();
    });
}

void WebKitSurface::close_all() {
    {
        const std::scoped_lock lock(state_->labels_mutex);
        state_->labels.clear();
    }
    state_->views.clear();
    state_->private_contexts.clear();
    state_->normal_context.reset();
}

platform::EngineCapabilities WebKitSurface::capabilities() const {
    const std::scoped_lock lock(state_->capabilities_mutex);
    return state_->capabilities;
}

std::expected<std::string, SurfaceError> WebKitSurface::create_tab_view(const platform::SurfaceCreateRequest& request) {
    auto first = browser::parse_url(request.address);
    if (!first) return failure(SurfaceError::Kind::SurfaceCreation, "invalid resolved url: not an absolute URL");
    if (!web_scheme(first->scheme)) return failure(SurfaceError::Kind::SurfaceCreation, "blocked scheme");
    auto opened = state_->parts.queue->call([state = state_, &request, &first]() -> std::expected<void, std::string> {
        return state->open(request, *first);
    });
    if (!opened) return failure(SurfaceError::Kind::SurfaceCreation, opened.error());
    {
        const std::scoped_lock lock(state_->labels_mutex);
        state_->labels.insert(request.surface_id);
    }
    (void)state_->parts.queue->post([state = state_, label = request.surface_id, level = request.tracking_prevention] {
        state->attach(label, level);
    });
    return request.surface_id;
}

namespace {

using ViewStep = std::move_only_function<void(TabView&)>;

// Posts `step` for the tab view named `label`; TabGone when there is none.
std::expected<void, SurfaceError> on_view(const std::shared_ptr<WebKitSurface::State>& state, std::string_view label,
                                          ViewStep step) {
    if (!state->has_label(label)) return tab_gone();
    const bool posted = state->parts.queue->post([state, label = std::string(label), step = std::move(step)] mutable {
        if (auto* tab = state->find(label)) step(*tab);
    });
    if (!posted) return not_handed_over();
    return {};
}

}  // namespace

std::expected<void, SurfaceError> WebKitSurface::navigate(std::string_view surface_id, std::string_view address) {
    auto target = web_address(address);
    if (!target) return failure(SurfaceError::Kind::NavigationFailed, target.error());
    return on_view(state_, surface_id, [href = target->href()](TabView& tab) {
        tab.start_load([href](WebKitWebView* view) { webkit_web_view_load_uri(view, href.c_str()); });
    });
}

std::expected<void, SurfaceError> WebKitSurface::go_back(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) { tab.start_load(webkit_web_view_go_back); });
}

std::expected<void, SurfaceError> WebKitSurface::go_forward(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) { tab.start_load(webkit_web_view_go_forward); });
}

std::expected<void, SurfaceError> WebKitSurface::stop(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) {
        tab.held_load = nullptr;  // nor the load waiting for the failure page
        webkit_web_view_stop_loading(tab.view.get());
    });
}

std::expected<void, SurfaceError> WebKitSurface::reload(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) { tab.start_load(webkit_web_view_reload); });
}

std::expected<void, SurfaceError> WebKitSurface::set_bounds(std::string_view surface_id,
                                                            platform::SurfaceBounds bounds) {
    return on_view(state_, surface_id, [bounds](TabView& tab) {
        if (auto* layer = GTK_FIXED(gtk_widget_get_parent(tab.widget()))) place(layer, tab.widget(), bounds);
    });
}

std::expected<void, SurfaceError> WebKitSurface::show(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) { tab.show(); });
}

std::expected<void, SurfaceError> WebKitSurface::hide(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) { tab.hide(); });
}

std::expected<void, SurfaceError> WebKitSurface::focus(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView& tab) { gtk_widget_grab_focus(tab.widget()); });
}

// WebKitGTK cannot suspend a web view, but a hidden one is told its page is hidden and slows
// its timers: the view is kept, hidden, with its page, its scroll and its history, and shown
// again as it was; hidden long enough, it gives its web process back like any hidden view.
std::expected<platform::SuspendOutcome, SurfaceError> WebKitSurface::suspend(std::string_view surface_id) {
    auto hidden = on_view(state_, surface_id, [](TabView& tab) { tab.hide(); });
    if (!hidden) return std::unexpected(hidden.error());
    return platform::SuspendOutcome::Requested;
}

std::expected<void, SurfaceError> WebKitSurface::resume(std::string_view surface_id) {
    return on_view(state_, surface_id, [](TabView&) {});  // kept as it was: showing it wakes it
}

std::expected<void, SurfaceError> WebKitSurface::set_zoom(std::string_view surface_id, double factor) {
    return on_view(state_, surface_id,
                   [factor](TabView& tab) { webkit_web_view_set_zoom_level(tab.view.get(), factor); });
}

// The engine's find controller highlights the matches; their count follows as FindMatches.
std::expected<platform::FindOutcome, SurfaceError> WebKitSurface::find_in_page(std::string_view surface_id,
                                                                               std::string_view term,
                                                                               platform::FindStep step) {
    auto posted = on_view(state_, surface_id, [term = std::string(term), step](TabView& tab) {
        WebKitFindController* finder = webkit_web_view_get_find_controller(tab.view.get());
        // A step moves from the match shown, while the engine still searches for the same term.
        const char* searched = webkit_find_controller_get_search_text(finder);
        if (step != platform::FindStep::First && searched != nullptr && term == searched) {
            if (step == platform::FindStep::Next) webkit_find_controller_search_next(finder);
            else webkit_find_controller_search_previous(finder);
            return;
        }
        const auto options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
        webkit_find_controller_search(finder, term.c_str(), options, G_MAXUINT);
        webkit_find_controller_count_matches(finder, term.c_str(), options, G_MAXUINT);
    });
    if (!posted) return std::unexpected(posted.error());
    return platform::FindOutcome{platform::FindOutcome::Kind::Native, std::nullopt, false};
}

std::expected<platform::PrintOutcome, SurfaceError> WebKitSurface::print(std::string_view surface_id) {
    auto posted = on_view(state_, surface_id, [](TabView& tab) {
        const auto operation = GObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(tab.view.get()));
        GtkWidget* top = gtk_widget_get_toplevel(tab.widget());
        (void)webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    });
    if (!posted) return std::unexpected(posted.error());
    return platform::PrintOutcome::NativeDialog;
}

std::expected<void, SurfaceError> WebKitSurface::set_tracking_prevention(std::string_view surface_id,
                                                                         platform::TrackingPrevention level) {
    return on_view(state_, surface_id, [level](TabView& tab) { apply_tracking_prevention(tab.view.get(), level); });
}

std::expected<void, SurfaceError> WebKitSurface::close(std::string_view surface_id) {
    {
        const std::scoped_lock lock(state_->labels_mutex);
        const auto found = state_->labels.find(surface_id);
        if (found == state_->labels.end()) return {};
        state_->labels.erase(found);
    }
    const bool posted =
        state_->parts.queue->post([state = state_, label = std::string(surface_id)] { state->views.erase(label); });
    if (!posted) return not_handed_over();
    return {};
}

namespace {

std::expected<void, SurfaceError> on_download(const std::shared_ptr<browser::WebViewDownloads>& downloads,
                                              MainQueue& queue, std::string_view download_id,
                                              void (browser::DownloadOperationRegistry::*request)(std::string_view)) {
    const bool posted =
        queue.post([downloads, request, id = std::string(download_id)] { (downloads->operations().*request)(id); });
    if (!posted) return not_handed_over();
    return {};
}

}  // namespace

std::expected<void, SurfaceError> WebKitSurface::cancel_download(std::string_view download_id) {
    return on_download(state_->downloads, *state_->parts.queue, download_id,
                       &browser::DownloadOperationRegistry::cancel);
}

std::expected<void, SurfaceError> WebKitSurface::pause_download(std::string_view download_id) {
    return on_download(state_->downloads, *state_->parts.queue, download_id,
                       &browser::DownloadOperationRegistry::pause);
}

std::expected<void, SurfaceError> WebKitSurface::resume_download(std::string_view download_id) {
    return on_download(state_->downloads, *state_->parts.queue, download_id,
                       &browser::DownloadOperationRegistry::resume);
}

std::expected<void, SurfaceError> WebKitSurface::open_externally(std::string_view address) {
    if (!state_->parts.launcher) return failure(SurfaceError::Kind::NavigationFailed, "no process launcher");
    return browser::open_url_externally(*state_->parts.launcher, address);
}

void WebKitSurface::set_download_directory(const fs::path& folder) { state_->downloads->set_folder(folder); }

}  // namespace zelvo::webview
