// Calls from pages: the program's commands to the hub, the framework's own operations here,
// and events back to the pages that listen.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "webview/gtk_host_impl.hpp"

namespace zelvo::webview {

// The page's pending promise. Answered at most once; one that goes unanswered is rejected
// when it goes. Only the main thread touches it: its last owner may be another thread, so it
// is handed to the main thread to go (and kept, with the process ending, once the loop has).
class PendingReply {
public:
    // WebKit only lends both arguments to the message handler, so each gets a reference of its own
    // here. The context is kept because the answer string must be created in it, perhaps long
    // after the message value has gone.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectRef<JSCContext>::retain(context)) {}
    ~PendingReply() {
        // Must come before the unref below, since answering still uses `reply_`. This is how
        // dropping the last owner anywhere, without a word, still settles the page's promise.
        if (!answered_) answer(bridge_error_reply("the call ended without an answer"));
        webkit_script_message_reply_unref(reply_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The first answer wins and later ones are dropped silently, so callers need not know whether
    // another path has already answered. The flag goes up before the reply is sent, which also
    // keeps the destructor from answering again.
    void answer(const std::string& text) {
        if (answered_) return;
        answered_ = true;
        const auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

private:
    // One reference, taken in the constructor and given back in the destructor; copying is deleted
    // because a copy would give it back twice.
    WebKitScriptMessageReply* reply_;
    GObjectRef<JSCContext> context_;
    bool answered_ = false;
};

namespace {

using Outcome = std::expected<json::Value, std::string>;

// Wraps the reply in a shared pointer whose deleter picks the thread: on the main thread it
// deletes at once, elsewhere it posts the raw pointer. The deleter holds its own share of the
// queue, so the queue is still there whenever the last owner lets go.
std::shared_ptr<PendingReply> pending_reply(WebKitScriptMessageReply* reply, JSCValue* message,
                                            const std::shared_ptr<MainQueue>& queue) {
    return std::shared_ptr<PendingReply>(new PendingReply(reply, jsc_value_get_context(message)),
                                         [queue](PendingReply* pending) {
                                             if (queue->on_main()) {
                                                 delete pending;
                                                 return;
                                             }
                                             (void)queue->post([pending] { delete pending; });
                                         });
}

// Turns an operation's result into the text sent to the page. There are two ways to a rejection:
// the operation failed, or its value could not be written as JSON. Otherwise the JSON text goes
// out as a successful settlement.
std::string outcome_reply(const Outcome& outcome) {
    if (!outcome) return bridge_error_reply(outcome.error());
    auto text = json::write_compact(*outcome);
    if (!text) return bridge_error_reply(text.error());
    return bridge_reply(hub::Settlement{true, std::move(*text)});
}

// Arguments that are not an object are treated like an object without the key. With `key` =
// "target", both {} and {"target": 5} give the error "expected a text `target`".
std::expected<std::string, std::string> text_arg(const json::Value& args, std::string_view key) {
    const auto member = args.is_object() ? args.find(key) : args.end();
    if (member == args.end() || !member->is_string()) return std::unexpected(fmt::format("expected a text `{}`", key));
    return member->get<std::string>();
}

// Accepts 7 but refuses -1, 1.5 and "7": the number has to be stored as an unsigned integer, so
// the conversion below cannot wrap or round.
std::expected<std::uint64_t, std::string> handler_arg(const json::Value& args) {
    const auto member = args.is_object() ? args.find("handler") : args.end();
    if (member == args.end() || !member->is_number_unsigned())
        return std::unexpected(std::string("expected a handler number `handler`"));
    return member->get<std::uint64_t>();
}

// Listening, unlistening and emitting all take their event name through here, so a name that
// cannot be listened to cannot be emitted either.
std::expected<std::string, std::string> event_arg(const json::Value& args) {
    auto event = text_arg(args, "event");
    if (!event) return event;
    if (!is_valid_event_name(*event))
        return std::unexpected(
            fmt::format("invalid event name `{}`: letters, digits, '-', '/', ':' and '_' only", *event));
    return event;
}

// A missing payload is sent as JSON null, the same as an explicit null, so emitting without one is
// no error. The error side is left for a value that cannot be written.
std::expected<std::string, std::string> payload_arg(const json::Value& args) {
    const auto member = args.is_object() ? args.find("payload") : args.end();
    return json::write_compact(member == args.end() ? json::Value() : *member);
}

// GTK reports sizes in logical pixels, and the page gets device pixels: a window of 800 by 600 at
// scale factor 2 is answered as 1600 by 1200.
json::Value size_of(AppWindow& window) {
    int width = 0, height = 0;
    gtk_window_get_size(window.window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
    return json::Value{{"width", width * scale}, {"height", height * scale}};
}

// The state is a set of flags and several can be up at once, for instance maximised and focused,
// so the flag is masked out rather than compared for equality.
bool has_state(const AppWindow& window, GdkWindowState state) { return (window.state & state) != 0; }

// Who a page's close request names for the log, from its `by`: the close control clicked or
// pressed with a key, or the page once the work was stopped for exit.
std::string page_closer(const json::Value& args) {
    // The text only shapes a log line. A missing `by`, one that is not a text or an unknown word
    // falls through to the plain "its page" and never fails the close request.
    const auto by = text_arg(args, "by");
    if (by && *by == "key") return "its page, from the close control pressed with a key,";
    if (by && *by == "pointer") return "its page, from the close control clicked,";
    if (by && *by == "exit") return "its page, once the work was stopped for exit,";
    return "its page";
}

using Operation = Outcome (*)(GtkHost::Impl&, AppWindow&, const json::Value&);

// The title bar's button and its double click both toggle the same way.
Outcome toggle_maximize(GtkHost::Impl&, AppWindow& window, const json::Value&) {
    // Restoring is not tied to being resizable, but maximising is: on a window of fixed size that
    // is not maximised the call changes nothing and still succeeds with null.
    if (has_state(window, GDK_WINDOW_STATE_MAXIMIZED)) gtk_window_unmaximize(window.window);
    else if (gtk_window_get_resizable(window.window)) gtk_window_maximize(window.window);
    return json::Value();
}

// The framework operations this host carries out; the access table decides who may call them.
const std::pair<std::string_view, Operation> operations[] = {
    {"plugin:event|listen",
     [](GtkHost::Impl& host, AppWindow& window, const json::Value& args) -> Outcome {
         // Both arguments are read before either is checked; when both are wrong, the page hears
         // about the event name.
         auto event = event_arg(args);
         auto handler = handler_arg(args);
         if (!event) return std::unexpected(event.error());
         if (!handler) return std::unexpected(handler.error());
         // Registered under the window's label, not its address, so `deliver` can look the window
         // up afresh and skip one that has gone.
         host.listeners.add(window.label, *event, *handler);
         // The page gets its own handler number back, which is the number `unlisten` expects
         // together with the same event.
         return json::Value(*handler);
     }},
    {"plugin:event|unlisten",
     [](GtkHost::Impl& host, AppWindow& window, const json::Value& args) -> Outcome {
         auto event = event_arg(args);
         auto handler = handler_arg(args);
         if (!event) return std::unexpected(event.error());
         if (!handler) return std::unexpected(handler.error());
         (void)host.listeners.remove(window.label, *event, *handler);  // already gone: nothing to do
         return json::Value();
     }},
    {"plugin:event|emit",
     [](GtkHost::Impl& host, AppWindow&, const json::Value& args) -> Outcome {
         auto event = event_arg(args);
         auto payload = payload_arg(args);
         if (!event) return std::unexpected(event.error());
         if (!payload) return std::unexpected(payload.error());
         // No target: which listeners get the event is left to the listener table alone. The
         // emitting window is not passed on, so nothing here excludes it.
         host.deliver(*event, *payload, std::nullopt);
         return json::Value();
     }},
    {"plugin:event|emit_to",
     [](GtkHost::Impl& host, AppWindow&, const json::Value& args) -> Outcome {
         auto event = event_arg(args);
         auto target = text_arg(args, "target");
         auto payload = payload_arg(args);
         if (!event) return std::unexpected(event.error());
         if (!target) return std::unexpected(target.error());
         if (!payload) return std::unexpected(payload.error());
         host.deliver(*event, *payload, *target);
         return json::Value();
     }},
    {"plugin:window|close",
     [](GtkHost::Impl& host, AppWindow& window, const json::Value& args) -> Outcome {
         // After the answer: the close request may take the window, and its page, at once.
         (void)host.queue->post([&host, label = window.label, who = page_closer(args)] {
             // The closure carries copies of the label and the log text, because `window` and
             // `args` may be gone when it runs. The window is looked up again for the same reason,
             // and a vanished one is simply left alone.
             if (auto* found = host.find_window(label)) host.ask_to_close(*found, who);
         });
         return json::Value();
     }},
    {"plugin:window|minimize",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         // A minimised window leaves the screen: where no panel lists it, it looks closed.
         log_info("window `{}`: its page minimised it", window.label);
         gtk_window_iconify(window.window);
         return json::Value();
     }},
    {"plugin:window|toggle_maximize", &toggle_maximize},
    {"plugin:window|internal_toggle_maximize", &toggle_maximize},
    {"plugin:window|start_dragging",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         // The window manager takes over the drag from a button press, so it needs that press's
         // button, root position and time. The page's call carries none of these; they come from
         // the last press recorded on the window.
         const auto& press = window.last_press;
         gtk_window_begin_move_drag(window.window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                    static_cast<gint>(press.y_root), press.time);
         return json::Value();
     }},
    {"plugin:window|show",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         gtk_widget_show(GTK_WIDGET(window.window));
         return json::Value();
     }},
    {"plugin:window|hide",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         gtk_widget_hide(GTK_WIDGET(window.window));
         return json::Value();
     }},
    {"plugin:window|is_maximized",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(has_state(window, GDK_WINDOW_STATE_MAXIMIZED));
     }},
    {"plugin:window|is_minimized",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(has_state(window, GDK_WINDOW_STATE_ICONIFIED));
     }},
    {"plugin:window|is_visible",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         // A gboolean is an int. Comparing it with FALSE makes a bool, so the page receives true
         // or false and not 1 or 0; the queries below do the same.
         return json::Value(gtk_widget_get_visible(GTK_WIDGET(window.window)) != FALSE);
     }},
    {"plugin:window|is_focused",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(gtk_window_has_toplevel_focus(window.window) != FALSE);
     }},
    {"plugin:window|is_decorated",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(gtk_window_get_decorated(window.window) != FALSE);
     }},
    {"plugin:window|is_resizable",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(gtk_window_get_resizable(window.window) != FALSE);
     }},
    {"plugin:window|is_closable",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(gtk_window_get_deletable(window.window) != FALSE);
     }},
    {"plugin:window|title",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         const char* title = gtk_window_get_title(window.window);
         // GTK returns null for a window without a title, and building a std::string from null is
         // undefined, so such a window answers with an empty text.
         return json::Value(std::string(title != nullptr ? title : ""));
     }},
    {"plugin:window|inner_size",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome { return size_of(window); }},
    {"plugin:window|outer_size",  // no frame of the system's: the same as the inner size
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome { return size_of(window); }},
    {"plugin:window|scale_factor",
     [](GtkHost::Impl&, AppWindow& window, const json::Value&) -> Outcome {
         return json::Value(gtk_widget_get_scale_factor(GTK_WIDGET(window.window)));
     }},
    {"plugin:app|name",
     [](GtkHost::Impl& host, AppWindow&, const json::Value&) -> Outcome {
         return json::Value(host.context->package.name);
     }},
    {"plugin:app|version",
     [](GtkHost::Impl& host, AppWindow&, const json::Value&) -> Outcome {
         return json::Value(host.context->identity.version);
     }},
    {"plugin:app|identifier",
     [](GtkHost::Impl& host, AppWindow&, const json::Value&) -> Outcome {
         return json::Value(host.context->identity.identifier);
     }},
    {"plugin:app|framework_version",
     [](GtkHost::Impl&, AppWindow&, const json::Value&) -> Outcome {
         // These functions report the WebKitGTK library loaded at run time, which can differ from
         // the headers the program was built with.
         return json::Value(fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                        webkit_get_micro_version()));
     }},
};

}  // namespace

// Entry point for a page's message. Texts up to `inline_parse_bytes` are parsed and handled before
// this returns; longer ones go to the parser, and the result comes back through the queue. Both
// paths end in `on_call`.
void GtkHost::Impl::on_message(AppWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = pending_reply(reply, value, queue);
    if (!jsc_value_is_string(value)) return pending->answer(bridge_error_reply("invalid bridge message: not a text"));
    // The returned string is allocated for the caller, so it is copied and then freed with
    // `g_free`.
    char* raw = jsc_value_to_string(value);
    std::string text(raw != nullptr ? raw : "");
    g_free(raw);
    // Read now and carried along with the call: if the view navigates while a long text is being
    // parsed, the call is still judged by the address it was received under.
    const char* uri = webkit_web_view_get_uri(window.view.get());
    std::string page_url(uri != nullptr ? uri : "");
    if (text.size() <= inline_parse_bytes) return on_call(window.label, page_url, parse_bridge_message(text), pending);
    // The closure keeps the label instead of a reference to the window, which may close in the
    // meantime. Holding `pending` keeps the promise open; if the closure is dropped unrun, the
    // promise is rejected.
    parser.parse(std::move(text), [this, queue = queue, label = window.label, page_url = std::move(page_url),
                                   pending](std::expected<BridgeCall, std::string> call) mutable {
        // Posted as a copyable function: the parsed call is shared with it.
        auto parsed = std::make_shared<std::expected<BridgeCall, std::string>>(std::move(call));
        (void)queue->post([this, label = std::move(label), page_url = std::move(page_url), parsed, pending] {
            on_call(label, page_url, std::move(*parsed), pending);
        });  // the loop has ended: nobody waits for the answer
    });
}

// Takes a parsed call through its checks in order: parse error, window still present, then
// permission. Names starting with "plugin:" are carried out and answered here, while others go to
// the program's handler, which may answer later.
void GtkHost::Impl::on_call(const std::string& label, const std::string& page_url,
                            std::expected<BridgeCall, std::string> call, const std::shared_ptr<PendingReply>& pending) {
    if (!call) return pending->answer(bridge_error_reply(call.error()));
    // A window that went while the message was parsed takes the call with it: the promise is
    // rejected as it goes.
    auto* found = find_window(label);
    if (found == nullptr) return;
    AppWindow& window = *found;
    const CallSource source{window.label, page_url, call->top_frame, call->origin};

    if (call->command.starts_with("plugin:")) {
        const Caller caller{window.label, window.label, page_context(source), source.page_url};
        // The access check must stay ahead of `framework_operation`, which looks up and runs an
        // operation without asking who calls.
        if (!admits(context->access, call->command, caller)) {
            log_warn("window `{}`: framework operation {} refused", window.label, call->command);
            return pending->answer(
                bridge_error_reply(fmt::format("{} not allowed on window `{}`", call->command, window.label)));
        }
        // Framework operations need their arguments as a JSON value. `std::get` throws if the body
        // holds another alternative, so the parser has to deliver this one for "plugin:" names.
        const auto& args = *std::get<std::shared_ptr<const json::Value>>(call->body);
        return pending->answer(outcome_reply(framework_operation(window, call->command, args)));
    }

    // Comes before the test for a handler, so a refused source gets the refusal even when no
    // handler is set.
    if (auto refused = refuse_program_command(source)) {
        log_warn("window `{}`: command {} refused: {}", window.label, call->command, *refused);
        return pending->answer(bridge_error_reply(*refused));
    }
    if (!handlers.command)
        return pending->answer(bridge_error_reply(fmt::format("Command {} not found", call->command)));
    // Command and body are moved out, so `call` must not be read for them below. The channel may
    // be answered from another thread: the reply text is built there, and only the sending runs on
    // the main thread. Its copy of `pending` keeps the promise open, and a channel dropped without
    // an answer rejects it.
    hub::Invocation invocation{
        std::move(call->command), std::move(call->body), hub::CallOrigin{window.label, window.label},
        hub::AnswerChannel([queue = queue, pending](hub::Settlement settlement) {
            (void)queue->run_or_post([pending, text = bridge_reply(settlement)] { pending->answer(text); });
        })};
    handlers.command(std::move(invocation));
}

// Runs one script per matching window, naming all of that window's handlers for the event, rather
// than one script per handler.
void GtkHost::Impl::deliver(std::string_view event, const std::string& payload_json,
                            std::optional<std::string_view> target) {
    for (const auto& delivery : listeners.deliveries(event, target)) {
        auto* window = find_window(delivery.webview);
        if (window == nullptr) continue;
        const auto script = event_delivery_script(event, payload_json, delivery.handlers);
        // The script runs in the script world named by `bridge_world`. With no callback given, its
        // result is discarded and an error in the page is not reported back to the emitter.
        webkit_web_view_evaluate_javascript(window->view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                            std::string(bridge_world).c_str(), nullptr, nullptr, nullptr, nullptr);
    }
}

// Looks the name up in the table and runs its entry. A name can pass the access check and still be
// absent here, which gives an error of its own and not a refusal.
std::expected<json::Value, std::string> GtkHost::Impl::framework_operation(AppWindow& window, std::string_view key,
                                                                           const json::Value& args) {
    const auto found = std::ranges::find(operations, key, &std::pair<std::string_view, Operation>::first);
    if (found == std::end(operations))
        return std::unexpected(fmt::format("{} is not available in this application", key));
    return found->second(*this, window, args);
}

}  // namespace zelvo::webview
