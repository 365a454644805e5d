/*
 * Runs the application on GTK and WebKitGTK: it opens the configured windows, serves their pages
 * from the context's assets under its own URI scheme, and turns GTK signals into the hub's window
 * events. run() makes its thread the main one, prepares the context and WebKit, opens the windows
 * and stays in the GLib loop until quit() stops it. Then the work queue closes and tear_down()
 * destroys what is left. The calls that touch windows or tray icons go through that queue, so they
 * may come from other threads.
 */
#include "webview/gtk_host.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <glib-unix.h>
#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "webview/content_policy.hpp"
#include "webview/gtk_host_impl.hpp"
#include "webview/webkit_surface.hpp"
#ifdef ZELVO_WEBVIEW_AUTOMATION
#include "webview/automation_dialogs.hpp"
#endif

namespace zelvo::webview {
namespace {

#ifdef ZELVO_WEBVIEW_AUTOMATION
// Both views are made from literals, so data() is null-terminated and can go straight to getenv().
constexpr std::string_view automation_variable = "ZELVO_WEBVIEW_AUTOMATION";
constexpr std::string_view dialog_answers_variable = "ZELVO_WEBVIEW_AUTOMATION_DIALOGS";
#endif

// On the error stream, as every fatal stop reports, and in the log, which is already open.
void report_fatal(std::string_view what, std::string_view why) {
    // A string_view need not end in a null, so each length is passed as the precision of `%.*s`.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(why.size()),
                 why.data());
    log_error("the hub ends: {}: {}", what, why);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size check has to come first: with a text shorter than the suffix the subtraction would
    // wrap around and substr() would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

GObjectRef<GdkPixbuf> icon_pixbuf(const IconView& icon) {
    // The bytes are borrowed, not copied, so the icon's pixels must outlive the pixbuf. Rows are
    // packed at four bytes a pixel: an icon 32 pixels wide has a row stride of 128.
    GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GObjectRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(pixels);
    return pixbuf;
}

void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Every response carries the policy, and no response is read as other than its type says.
void respond(WebKitURISchemeRequest* request, std::vector<std::uint8_t> body, std::string_view mime_type,
             const std::string& policy) {
    // Read before the move on the next line empties the vector.
    const auto size = static_cast<gint64>(body.size());
    // The stream may be read after this function has returned, so the body is kept on the heap.
    // The GBytes deletes the vector through its callback when the last reference goes.
    auto* owned = new std::vector<std::uint8_t>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
        owned);
    const auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds a reference of its own, so ours can go already.
    g_bytes_unref(bytes);
    const auto response =
        GObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(mime_type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- Signal handlers of a window and its webview ----

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& window = *static_cast<AppWindow*>(data);
    // A close by the window manager and one by ask_to_close() both arrive here. The name is taken
    // out as it is read, so that a later close by the window manager is not put down to an earlier
    // asker.
    const std::string who = std::exchange(window.close_asked_by, std::string());
    log_info("window `{}`: {} asked to close it", window.label, who.empty() ? "the window manager" : who);
    hub::CloseControl control;
    if (window.host->handlers.window_event && !window.host->tearing_down)
        window.host->handlers.window_event(hub::WindowEvent{hub::WindowEvent::Kind::CloseRequested, window.label},
                                           control);
    if (control.close_prevented()) log_info("window `{}`: the close was refused", window.label);
    // TRUE stops the signal and keeps the window open; FALSE lets GTK destroy it, which leads to
    // on_destroy().
    return control.close_prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& window = *static_cast<AppWindow*>(data);
    // This deletes the AppWindow, so nothing may touch `window` after the call.
    window.host->window_destroyed(window);
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto& window = *static_cast<AppWindow*>(data);
    if (window.host->tearing_down) return FALSE;
    // Connected to both focus signals; `in` tells gaining from losing.
    const auto kind = event->in != 0 ? hub::WindowEvent::Kind::Focused : hub::WindowEvent::Kind::Unfocused;
    // The handler's signature asks for a control, but a change of focus cannot be refused, so it
    // is not looked at afterwards.
    hub::CloseControl unused;
    if (window.host->handlers.window_event)
        window.host->handlers.window_event(hub::WindowEvent{kind, window.label}, unused);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // The event carries the complete set of state flags, not just the changed ones, so it can
    // simply replace the stored value.
    static_cast<AppWindow*>(data)->state = event->new_window_state;
    return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // The position is in root window coordinates, not relative to the webview.
    static_cast<AppWindow*>(data)->last_press = PointerPress{event->button, event->x_root, event->y_root, event->time};
    return FALSE;  // the page gets the press as well
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& window = *static_cast<AppWindow*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // FALSE leaves the decision to WebKit, which goes on with the load; TRUE says that it
            // has been made here. This step also sees embedded frames navigate, hence the frame
            // origins in the check. The response step below holds the main frame to the stricter
            // is_app_url().
            if (uri != nullptr && navigation_allowed(uri, window.host->frame_sources)) return FALSE;
            log_warn("window `{}`: navigation refused", window.label);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A link or script that asks for a new window, such as one with target="_blank", gets
        // none, and nothing is logged.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The main frame is held to our origin, whatever a navigation or a redirect asked.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Images, scripts and embedded frames end here with WebKit's own handling; the test
            // below is for the top page alone.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (uri != nullptr && is_app_url(uri)) return FALSE;
            log_warn("window `{}`: a page of another origin refused", window.label);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& window = *static_cast<AppWindow*>(data);
    // A new document: the listeners of the one before are gone with it.
    if (event == WEBKIT_LOAD_STARTED) window.host->listeners.forget_webview(window.label);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    // The end is only recorded: the window stays open and the page is not loaded again here.
    log_error("window `{}`: the web process ended ({})", static_cast<AppWindow*>(data)->label,
              static_cast<int>(reason));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& window = *static_cast<AppWindow*>(data);
    window.host->on_message(window, value, reply);
    // TRUE tells WebKit that the message is taken care of, so the reply may also be given after
    // this handler has returned.
    return TRUE;
}

}  // namespace

// When a window closes, this runs inside its "destroy" signal, as window_destroyed() erases the
// entry. The GTK objects can live on if someone else holds a reference, and their handlers carry
// `this` as data. Matching on that data removes them all, whatever signal they are for.
AppWindow::~AppWindow() {
    // The references to the webview and its content manager go after this, with the members.
    g_signal_handlers_disconnect_matched(content.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(view.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

// ---- The host's inside ----

namespace {

// WebKit gives back what a page no longer holds (its caches, the free memory of its heaps) only
// under memory pressure, which by default starts at a third of the machine's memory: what the
// pages in hidden tabs no longer hold would stay in the web process. The hub's page is forms and lists,
// some tens of MB: pressure is judged against a limit of that size. Past a third of it WebKit
// trims at each look (every 30 s); only past three quarters does it also collect the page's
// garbage and drop its compiled code, which a page on a large document may cost.
using MemoryPressure = std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>;

MemoryPressure hub_page_memory_pressure() {
    // The settings are a boxed type, not a GObject, so they are held with WebKit's own free
    // function rather than in a GObjectRef.
    MemoryPressure settings(webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), 160);  // MB
    // Both thresholds are fractions of the limit: 160 * 0.33 is about 53 MB and 160 * 0.75 is 120
    // MB. The conservative one has to stay below the strict one.
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), 0.75);
    return settings;
}

}  // namespace

// Must run before open_window(), since each webview is created on this context and loads its page
// through the scheme registered here.
void GtkHost::Impl::start_web_context() {
    // The webviews keep their stored data between runs, in the user's data and cache folders.
    const auto& identifier = context->identity.identifier;
    const auto data = std::filesystem::path(g_get_user_data_dir()) / identifier;
    const auto cache = std::filesystem::path(g_get_user_cache_dir()) / identifier;
    // The base directories can be given only at construction, hence g_object_new() with
    // properties. The varargs list has to end in a null.
    const auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr)));
    // The temporary from hub_page_memory_pressure() lives until the end of this statement, so its
    // pointer stays valid throughout g_object_new().
    web_context = GObjectRef<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                        "memory-pressure-settings", hub_page_memory_pressure().get(), nullptr)));
#if WEBKIT_CHECK_VERSION(2, 26, 0)
    // The web processes run in a sandbox of WebKit's (bubblewrap): a page that takes over its
    // web process still cannot read the user's files. Set before the first web process starts.
    webkit_web_context_set_sandbox_enabled(web_context.get(), TRUE);
#endif
    // `this` goes in as a raw pointer without a destroy callback, so the Impl has to live for as
    // long as the context can ask for a page.
    webkit_web_context_register_uri_scheme(
        web_context.get(), std::string(app_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve(request); }, this,
        nullptr);
    // Like a page from localhost: a secure context.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context.get()),
                                                          std::string(app_scheme).c_str());
#ifdef ZELVO_WEBVIEW_AUTOMATION
    // When a WebDriver session starts, it is told the product's name and version. Its request for
    // a webview is answered with the main window's existing one, which open_window() has marked as
    // controlled by automation; no new view is made. If the main window is gone, the answer is
    // null.
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
        g_signal_connect(web_context.get(), "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto& host = *static_cast<Impl*>(self);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, host.context->identity.product_name.c_str());
                             const auto& version = host.context->package.version;
                             webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                                                 static_cast<guint64>(version.minor),
                                                                 static_cast<guint64>(version.patch));
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer host_data) -> WebKitWebView* {
                                     auto* main = static_cast<Impl*>(host_data)->find_window(hub::main_window_label);
                                     return main != nullptr ? main->view.get() : nullptr;
                                 }),
                                 self);
                         }),
                         this);
    }
#endif
}

void GtkHost::Impl::open_window(const WindowConfig& config) {
    // Allocated on its own before any signal is connected, because the handlers keep its address.
    // Moving the unique_ptr into `windows` further down does not move the object.
    auto owned = std::make_unique<AppWindow>();
    AppWindow& window = *owned;
    window.host = this;
    window.label = config.label;

    // The bridge: its own script world, only the top frame, only pages of our origin.
    window.content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The "with reply" form gives the calling script a promise, which is settled through the reply
    // object passed to on_script_message().
    webkit_user_content_manager_register_script_message_handler_with_reply(
        window.content.get(), std::string(bridge_handler).c_str(), std::string(bridge_world).c_str());
    // The part after "::" is the signal's detail and has to be the very name registered above, or
    // no message would reach the handler.
    g_signal_connect(window.content.get(),
                     fmt::format("script-message-with-reply-received::{}", bridge_handler).c_str(),
                     G_CALLBACK(on_script_message), &window);
    const std::string allowed_pages = fmt::format("{}/*", app_origin);
    // WebKit reads the list up to its null entry. The single pattern covers each path under the
    // application's origin.
    const char* allow_list[] = {allowed_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new_for_world(
        bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        std::string(bridge_world).c_str(), allow_list, nullptr);
    webkit_user_content_manager_add_script(window.content.get(), script);
    webkit_user_script_unref(script);

    // Only the main window's view is marked, as it is the one handed to an automation session. The
    // property can be set only while the view is being constructed.
    const gboolean automated = options.automation && config.label == hub::main_window_label;
    window.view = GObjectRef<WebKitWebView>::adopt(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                                     window.content.get(), "is-controlled-by-automation", automated, nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(window.view.get());
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The pages are forms and lists, drawn well enough by the CPU. Composited through GL (drawn
    // in software where there is no GPU driver) they cost the web process more than twice its
    // memory. A WebDriver session keeps compositing: without it WebKit stops answering the
    // session's screenshots once the page has been idle a few seconds.
    if (!options.automation)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window.window, config.title.c_str());
    gtk_window_set_default_size(window.window, config.inner_size.width, config.inner_size.height);
    // GTK looks only at the fields whose hint bit is set, so a limit left at zero does no harm:
    // with just a minimum configured, GDK_HINT_MIN_SIZE goes in alone and the zero maximum is
    // ignored.
    GdkGeometry limits{};
    int hints = 0;
    if (config.min_inner_size) {
        limits.min_width = config.min_inner_size->width;
        limits.min_height = config.min_inner_size->height;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_inner_size) {
        limits.max_width = config.max_inner_size->width;
        limits.max_height = config.max_inner_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) gtk_window_set_geometry_hints(window.window, nullptr, &limits, GdkWindowHints(hints));
    if (config.center) gtk_window_set_position(window.window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window.window, config.resizable);
    gtk_window_set_deletable(window.window, config.closable);
    gtk_window_set_decorated(window.window, config.decorations);
    gtk_window_set_skip_taskbar_hint(window.window, config.skip_taskbar);
    gtk_window_set_keep_above(window.window, config.always_on_top);
    gtk_window_set_keep_below(window.window, config.always_on_bottom);
    gtk_window_set_accept_focus(window.window, config.focusable);
    gtk_window_set_focus_on_map(window.window, config.focus);
    if (config.maximized) gtk_window_maximize(window.window);
    if (config.fullscreen) gtk_window_fullscreen(window.window);
    // Only this window gets a `tab_layer`, which is why browser_surface() insists on the main
    // window.
    if (config.label == hub::main_window_label) {
        // The browser's tab views go on a layer over the page, which lets input through to
        // the page wherever no tab view lies.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(window.view.get()));
        window.tab_layer = GTK_FIXED(gtk_fixed_new());
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(window.tab_layer));
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), GTK_WIDGET(window.tab_layer), TRUE);
        // gtk_widget_show() does not reach a widget's children, so the layer, the overlay and the
        // webview are each shown on their own. The window can then stay hidden without holding
        // them back.
        gtk_widget_show(GTK_WIDGET(window.tab_layer));
        gtk_widget_show(overlay);
        gtk_container_add(GTK_CONTAINER(window.window), overlay);
    } else {
        gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view.get()));
    }

    // `&window` is the data of every handler below; ~AppWindow() finds them again by that value,
    // so a handler connected with other data would be left behind.
    g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
    g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
    g_signal_connect(window.window, "focus-in-event", G_CALLBACK(on_focus), &window);
    g_signal_connect(window.window, "focus-out-event", G_CALLBACK(on_focus), &window);
    g_signal_connect(window.window, "window-state-event", G_CALLBACK(on_window_state), &window);
    g_signal_connect(window.view.get(), "button-press-event", G_CALLBACK(on_button_press), &window);
    g_signal_connect(window.view.get(), "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(window.view.get(), "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(window.view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);

    // Entered before the load starts: serve() refuses a webview that window_of() cannot find in
    // `windows`, and that would include this window's own first page.
    windows.emplace(config.label, std::move(owned));
    gtk_widget_show(GTK_WIDGET(window.view.get()));
    // A window configured as hidden still loads its page below, so the content can be there by the
    // time set_window_visible() shows it.
    if (config.visible) gtk_widget_show(GTK_WIDGET(window.window));
    webkit_web_view_load_uri(window.view.get(), fmt::format("{}/{}", app_origin, config.page).c_str());
}

void GtkHost::Impl::window_destroyed(AppWindow& window) {
    // Copied, because the erase below destroys the AppWindow together with its label, which the
    // event and the log still need.
    const std::string label = window.label;
    listeners.forget_webview(label);
    windows.erase(label);  // `window` is gone from here on
    // While the host is being torn down, windows go without an event and without another quit().
    if (tearing_down) return;
    hub::CloseControl unused;
    if (handlers.window_event)
        handlers.window_event(hub::WindowEvent{hub::WindowEvent::Kind::Destroyed, label}, unused);
    // If an exit has already been asked for, its code stands; without this test, closing the last
    // window would replace it with 0.
    if (windows.empty() && !exit_requested) {
        log_info("the hub ends: window `{}` closed, the last one", label);
        quit(0);
    }
}

AppWindow* GtkHost::Impl::find_window(std::string_view label) {
    const auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
}

AppWindow* GtkHost::Impl::window_of(WebKitWebView* view) {
    // The map is keyed by label, so a view is found by comparing pointers one window at a time.
    // Null means that the view is not one of the host's own.
    for (auto& [label, window] : windows)
        if (window->view.get() == view) return window.get();
    return nullptr;
}

void GtkHost::Impl::serve(WebKitURISchemeRequest* request) {
    // Only the host's own webviews get the interface; any other webview sharing the
    // context (a browser tab) is refused.
    if (window_of(webkit_uri_scheme_request_get_web_view(request)) == nullptr)
        return fail_request(request, G_IO_ERROR_PERMISSION_DENIED,
                            "the interface is served to the application's windows only");
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_url(uri)) return fail_request(request, G_IO_ERROR_NOT_FOUND, "unknown host");
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing path is looked up as an empty one.
    auto asset = context->assets.resolve_request_path(path != nullptr ? path : "");
    if (!asset) return fail_request(request, G_IO_ERROR_NOT_FOUND, asset.error());
    const auto mime_type = asset_mime_type(asset->key);
    // Assets that are not HTML go out unchanged under the general resource policy. An HTML page
    // goes through serve_page(), which returns a body and the policy that belongs to it, so the
    // two must be sent together.
    if (!ends_with(asset->key, ".html"))
        return respond(request, std::move(asset->bytes), mime_type, resource_policy(context->content_security_policy));
    const auto hashes = context->assets.page_script_hashes(asset->key);
    // Only the bytes are moved out of the asset; its key has already been used for the MIME type
    // and the hashes.
    auto page = serve_page(std::move(asset->bytes), context->content_security_policy, hashes);
    if (!page) return fail_request(request, G_IO_ERROR_FAILED, "no nonce for the page: " + describe(page.error()));
    respond(request, std::move(page->body), mime_type, std::move(page->policy));
}

// Called on the main thread. The code and the flag are set even when no loop is running, so a
// quit() during setup still counts: run() looks at the flag before it enters the loop.
void GtkHost::Impl::quit(int code) {
    exit_code = code;
    exit_requested = true;
    if (loop != nullptr && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

void GtkHost::Impl::ask_to_close(AppWindow& window, std::string who) {
    // Stored before the close is asked for, since on_delete() reads it. gtk_window_close() takes
    // the same way as the window's close button, so the hub's handler can still refuse.
    window.close_asked_by = std::move(who);
    gtk_window_close(window.window);
}

// WebKit starts threads of its own while the library loads, before the program can block
// SIGINT, SIGTERM and SIGHUP for its signal thread; one of those threads may take the signal,
// whose default action would kill the process without a word. A handler makes it end the loop
// with 0 instead, whichever thread takes it.
void GtkHost::Impl::end_loop_on_stop_signals() {
    for (std::size_t i = 0; i < platform::stop_signal_numbers.size(); ++i) {
        // A reference into the array: its address is the callback's data, so the entries must stay
        // where they are while the sources exist.
        StopSignal& stop = stop_signals[i];
        stop = StopSignal{this, platform::stop_signal_numbers[i], 0};
        // GLib runs the callback from the main loop and not inside the signal handler itself, so
        // logging and stopping the loop are allowed there.
        stop.source = g_unix_signal_add(
            stop.number,
            [](gpointer data) -> gboolean {
                const auto& caught = *static_cast<const StopSignal*>(data);
                log_info("the hub ends: signal SIG{}", sigabbrev_np(caught.number));
                caught.host->quit(0);
                // The source stays installed, so a second signal while the host is ending calls
                // quit() again instead of killing the process.
                return G_SOURCE_CONTINUE;
            },
            &stop);
    }
}

void GtkHost::Impl::tear_down() {
    // Set before anything is closed: the window handlers check it and send no more events while
    // the windows go.
    tearing_down = true;
    for (StopSignal& stop : stop_signals)  // the default actions return
        if (const guint source = std::exchange(stop.source, 0U); source != 0) g_source_remove(source);
    // Done while the windows still exist, as the dialogs lie over the main one. Threads waiting
    // for an answer are released with an error.
    dialogs->close_all();
    // The surface belongs to its caller and may be gone by now. Its tabs lie in the main window's
    // layer, so they are closed before that window is destroyed.
    if (const auto tabs = browser_tabs.lock()) tabs->close_all();
    // The widgets are collected first, because destroying one erases its entry from the map and
    // would break a loop running over it.
    std::vector<GtkWidget*> open;
    for (auto& [label, window] : windows) open.push_back(GTK_WIDGET(window->window));
    // gtk_widget_destroy() does not send "delete-event", so no handler gets to refuse these
    // closes.
    for (auto* widget : open) gtk_widget_destroy(widget);  // each erases itself from `windows`
    trays.reset();
    // Released after the windows, whose webviews were created on it.
    web_context.reset();
    if (loop != nullptr) {
        g_main_loop_unref(loop);
        // With the loop null and no window left, ~GtkHost() sees that the teardown has been done
        // and does not repeat it.
        loop = nullptr;
    }
}

// ---- GtkHost ----

GtkHostOptions gtk_host_options_from_environment() {
#ifdef ZELVO_WEBVIEW_AUTOMATION
    const char* automation = std::getenv(automation_variable.data());
    // Only the exact value "1" turns automation on; "true" or an empty value leaves it off.
    GtkHostOptions options{.automation = automation != nullptr && std::string_view(automation) == "1",
                           .dialog_answers = std::nullopt};
    const char* answers = std::getenv(dialog_answers_variable.data());
    // The prepared answers count only together with automation, and an empty variable is treated
    // as unset.
    if (options.automation && answers != nullptr && *answers != '\0') options.dialog_answers = answers;
    return options;
#else
    return GtkHostOptions{};
#endif
}

GtkHost::GtkHost(GtkHostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    // The main window is looked up anew for each dialog, as it may have closed since. A dialog
    // asked for after that gets null and has no parent.
    impl_->dialogs = std::make_shared<GtkDialogs>(impl_->queue, [host = impl_.get()]() -> GtkWindow* {
        auto* main = host->find_window(hub::main_window_label);
        return main != nullptr ? main->window : nullptr;
    });
#ifdef ZELVO_WEBVIEW_AUTOMATION
    if (options.automation && options.dialog_answers)
        impl_->answered_dialogs = answered_dialogs(*options.dialog_answers);
#endif
}

// With the context given here, build_context() returns at once and does not touch the embedded
// assets.
GtkHost::GtkHost(AppContext context, GtkHostOptions options) : GtkHost(options) { impl_->context = std::move(context); }

GtkHost::~GtkHost() {
    // Closed first, so that no further work is accepted for an Impl that is going away. The
    // teardown is needed only if run() has not already done it.
    impl_->queue->close();
    if (impl_->loop != nullptr || !impl_->windows.empty()) impl_->tear_down();
}

std::expected<void, std::string> GtkHost::build_context() {
    // A second call changes nothing. After a failure the context is still empty, so a later call
    // starts over.
    if (impl_->context) return {};
    auto assets = embedded_asset_table();
    if (!assets) return std::unexpected(assets.error());
    auto context = generated_context(std::move(*assets));
    if (!context) return std::unexpected(context.error());
    impl_->context = std::move(*context);
    return {};
}

std::optional<hub::RgbaImage> GtkHost::default_window_icon() {
    // No icon is reported both before the context exists and when the icon has no pixels.
    if (!impl_->context || impl_->context->default_window_icon.rgba.empty()) return std::nullopt;
    const auto& icon = impl_->context->default_window_icon;
    // The pixels are copied, so the image does not depend on the context's lifetime.
    return hub::RgbaImage{std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()), icon.width, icon.height};
}

int GtkHost::run(Handlers handlers) {
    Impl& host = *impl_;
    // Set before any other step: the queue needs to know the main thread to tell which callers can
    // be served directly, and GTK has to be used from this same thread.
    host.queue->set_main_thread(std::this_thread::get_id());
    host.handlers = std::move(handlers);
    if (auto built = build_context(); !built) {
        report_fatal("failed to build Zelvo", built.error());
        return 101;
    }
    static std::once_flag named;  // GLib takes these once per process
    std::call_once(named, [&] {
        g_set_prgname("zelvo");
        g_set_application_name(host.context->identity.product_name.c_str());
    });
    // Unlike gtk_init(), this returns when no display can be opened, so the failure can be
    // reported and given back as an exit code.
    if (!gtk_init_check(nullptr, nullptr)) {
        report_fatal("failed to build Zelvo", "cannot open the display");
        return 101;
    }
    // Both have to be ready before the first window opens: open_window() injects the bridge
    // script, and on_decide_policy() checks navigations against the frame origins.
    host.bridge_source = std::string(bridge_script());
    host.frame_sources = frame_origins(host.context->content_security_policy);
    if (!host.context->default_window_icon.rgba.empty()) {
        gtk_window_set_default_icon(icon_pixbuf(host.context->default_window_icon).get());
    }
    host.trays = std::make_unique<GtkTrayIcons>();
    host.start_web_context();
    // Created before the signal sources and the windows, so that a quit() coming from either finds
    // the loop.
    host.loop = g_main_loop_new(nullptr, FALSE);
    host.end_loop_on_stop_signals();
    for (const auto& config : host.context->windows) host.open_window(config);

    // Runs on the main thread once the windows exist, so setup can already look them up. On
    // failure the host is taken down in the same order as after a normal end: first the queue,
    // then the windows.
    if (host.handlers.setup) {
        if (auto done = host.handlers.setup(); !done) {
            report_fatal("failed to set up Zelvo", done.error());
            host.queue->close();
            host.tear_down();
            return 101;
        }
    }
    if (host.handlers.run_event) host.handlers.run_event(hub::RunEvent::Ready);
    // g_main_loop_quit() has no effect on a loop that has not started, so an exit asked for during
    // setup or by the Ready handler has to be caught here; otherwise the loop would run on.
    if (!host.exit_requested) g_main_loop_run(host.loop);
    log_info("the event loop ended with code {}", host.exit_code.load());

    host.queue->close();  // what was posted still runs; later posts are refused
    // The handler hears of the end while the windows still exist, but after the queue has closed.
    if (host.handlers.run_event) host.handlers.run_event(hub::RunEvent::Exit);
    host.tear_down();
    return host.exit_code;
}

void GtkHost::request_exit(int code) {
    log_info("the hub ends with code {} as asked", code);
    // Recorded here and not just in the posted quit(), so that the code holds even if the queue
    // refuses the work. It also keeps window_destroyed() from putting its own 0 in place.
    impl_->exit_code = code;
    impl_->exit_requested = true;
    (void)impl_->queue->run_or_post([host = impl_.get(), code] { host->quit(code); });  // loop ended: nothing to end
}

void GtkHost::run_on_main(MainWork work) {
    if (!impl_->queue->run_or_post(std::move(work)))
        log_warn("work for the main thread dropped: {}", MainQueue::loop_ended_text);
}

bool GtkHost::has_window(std::string_view label) {
    // Capturing by reference is enough, because call() hands back the lambda's own result and so
    // returns after it has run. If the call itself fails, the answer is false.
    auto found =
        impl_->queue->call([&]() -> std::expected<bool, std::string> { return impl_->find_window(label) != nullptr; });
    return found.value_or(false);
}

std::expected<void, std::string> GtkHost::set_window_visible(std::string_view label, bool visible) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return std::unexpected(fmt::format("window `{}` not found", label));
        // Hiding is not closing: the window stays in `windows` and its page stays loaded. No
        // Destroyed event is sent, and hiding the last window does not end the hub.
        if (visible) gtk_widget_show(GTK_WIDGET(window->window));
        else gtk_widget_hide(GTK_WIDGET(window->window));
        return {};
    });
}

std::expected<void, std::string> GtkHost::unminimize_window(std::string_view label) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return std::unexpected(fmt::format("window `{}` not found", label));
        gtk_window_deiconify(window->window);
        return {};
    });
}

std::expected<void, std::string> GtkHost::focus_window(std::string_view label) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return std::unexpected(fmt::format("window `{}` not found", label));
        // gtk_window_present() also shows a hidden window, so this does more than move the focus.
        gtk_window_present(window->window);
        return {};
    });
}

std::expected<void, std::string> GtkHost::create_tray_icon(const hub::TrayIconSpec& spec,
                                                           std::function<void()> on_left_click) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        // The icons exist from early in run() until tear_down(); outside that span a request gets
        // an error.
        if (!impl_->trays) return std::unexpected(std::string("the host is not running"));
        return impl_->trays->create(spec, std::move(on_left_click));
    });
}

bool GtkHost::has_tray_icon(std::string_view id) {
    auto found = impl_->queue->call(
        [&]() -> std::expected<bool, std::string> { return impl_->trays != nullptr && impl_->trays->has(id); });
    return found.value_or(false);
}

std::expected<void, std::string> GtkHost::set_tray_icon_visible(std::string_view id, bool visible) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        if (!impl_->trays) return std::unexpected(fmt::format("no tray icon `{}`", id));
        return impl_->trays->set_visible(id, visible);
    });
}

void GtkHost::emit(std::string_view event, const json::Value& payload) {
    // Written out on the calling thread, so the payload need not outlive this call. The posted
    // work owns its copies of the event name and the text, as it may run after emit() has
    // returned. A payload that cannot be written is logged and dropped.
    auto text = json::write_compact(payload);
    if (!text) {
        log_error("event {} not sent: {}", event, text.error());
        return;
    }
    (void)impl_->queue->run_or_post([host = impl_.get(), event = std::string(event), text = std::move(*text)] {
        host->deliver(event, text, std::nullopt);
    });
}

std::shared_ptr<platform::BrowserSurface> GtkHost::browser_surface(
    std::shared_ptr<platform::BrowserEventSink> sink, std::shared_ptr<platform::ProcessLauncher> launcher) {
    // Asked through the queue, so the check also works from another thread; without a main window
    // there is no layer to put tabs on.
    const bool has_main = has_window(hub::main_window_label);
    if (!has_main) return nullptr;
    auto surface = std::make_shared<WebKitSurface>(TabSurfaceParts{
        .queue = impl_->queue,
        .layer = [host = impl_.get()]() -> GtkFixed* {
            // Looked up at each use instead of stored, because the layer goes when the main window
            // closes; from then on the result is null.
            auto* main = host->find_window(hub::main_window_label);
            return main != nullptr ? main->tab_layer : nullptr;
        },
        .sink = std::move(sink),
        .launcher = std::move(launcher),
    });
    // Kept without owning it, so that tear_down() can close the tabs if the caller still holds the
    // surface.
    impl_->browser_tabs = surface;
    return surface;
}

std::shared_ptr<platform::SystemClipboard> GtkHost::clipboard() { return impl_->clipboard; }

std::shared_ptr<platform::Dialogs> GtkHost::dialogs() {
    // Prepared answers take the place of the real dialogs. They are set only in a build with
    // automation, when both environment options were given.
    if (impl_->answered_dialogs) return impl_->answered_dialogs;
    return impl_->dialogs;
}

}  // namespace zelvo::webview
