// The clipboard app's commands and its place in start-up. Every command takes the clipboard
// state, reads its `request` strictly, runs one operation of the state and answers its JSON or
// its one sentence; each is bound to its entry of clipboard_contract.hpp. At exit a running
// collector is stopped.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "apps/clipboard/clipboard.hpp"
#include "apps/clipboard/clipboard_contract.hpp"
#include "apps/clipboard/clipboard_state.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "platform/backends.hpp"

namespace zelvo::apps::clipboard {
namespace {

// The clipboard state, taken before the request is read.
constexpr auto on_state = hub::bind<ClipboardState>({"clipboard"});

// The handlers capture nothing: the state arrives as an argument with each call, so attaching
// keeps no pointer to it. The five contract entries share one request and one answer type,
// EmptyRequest and ClipboardStatus, so a change to what one of these operations answers has to be
// made in the contract too.
void attach_collecting_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::status, [](ClipboardState& state, const EmptyRequest&) { return state.status(); });
    on_state(module, contract::start_collecting,
             [](ClipboardState& state, const EmptyRequest&) { return state.start_collecting(); });
    on_state(module, contract::stop_collecting,
             [](ClipboardState& state, const EmptyRequest&) { return state.stop_collecting(); });
    on_state(module, contract::pause_collecting,
             [](ClipboardState& state, const EmptyRequest&) { return state.pause_collecting(); });
    on_state(module, contract::resume_collecting,
             [](ClipboardState& state, const EmptyRequest&) { return state.resume_collecting(); });
}

// Apart from clear_history, these handlers unpack the request and pass plain fields on, so the
// state's methods here do not depend on the request records.
void attach_history_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::entries,
             [](ClipboardState& state, const SearchRequest& request) { return state.entries(request.query); });
    // The wanted state travels with the id, so this sets rather than toggles: a request with
    // pinned = true asks for a pinned entry whatever it was before, and a repeated one asks for
    // the same thing again.
    on_state(module, contract::pin_entry, [](ClipboardState& state, const PinRequest& request) {
        return state.pin_entry(request.entry_id, request.pinned);
    });
    on_state(module, contract::remove_entry,
             [](ClipboardState& state, const EntryRequest& request) { return state.remove_entry(request.entry_id); });
    on_state(module, contract::clear_history,
             [](ClipboardState& state, const EmptyRequest&) { return state.clear_history(); });
    on_state(module, contract::exclude_application,
             [](ClipboardState& state, const ExcludeApplicationRequest& request) {
                 return state.exclude_application(request.name);
             });
}

// copy_entry names a stored entry by its id, while copy_text carries the text itself. Both answer
// CopyResult, so a caller can treat the two answers alike.
void attach_copy_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::copy_entry,
             [](ClipboardState& state, const EntryRequest& request) { return state.copy_entry(request.entry_id); });
    on_state(module, contract::copy_text,
             [](ClipboardState& state, const CopyTextRequest& request) { return state.copy_text(request.text); });
    on_state(module, contract::combine, [](ClipboardState& state, const CombineRequest& request) {
        return state.combine(request.entry_ids, request.separator);
    });
    // The whole record is handed over here, unlike the commands above, so a new field of
    // AssistedPasteRequest reaches the state without a change to this line.
    on_state(module, contract::assisted_paste,
             [](ClipboardState& state, const AssistedPasteRequest& request) { return state.assisted_paste(request); });
    on_state(module, contract::paste_targets,
             [](ClipboardState& state, const EmptyRequest&) { return state.paste_targets(); });
}

// The two save commands pass their whole record on, while delete, import and fill pass single
// fields. A field added to one of those three requests therefore stays unused until its handler
// passes it too.
void attach_snippet_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::snippets, [](ClipboardState& state, const EmptyRequest&) { return state.snippets(); });
    on_state(module, contract::save_folder,
             [](ClipboardState& state, const SaveFolderRequest& request) { return state.save_folder(request); });
    on_state(module, contract::save_snippet,
             [](ClipboardState& state, const SaveSnippetRequest& request) { return state.save_snippet(request); });
    on_state(module, contract::delete_snippet, [](ClipboardState& state, const SnippetRequest& request) {
        return state.delete_snippet(request.snippet_id);
    });
    on_state(module, contract::export_snippets,
             [](ClipboardState& state, const EmptyRequest&) { return state.export_snippets(); });
    on_state(module, contract::import_snippets, [](ClipboardState& state, const ImportRequest& request) {
        return state.import_snippets(request.snapshot);
    });
    // Missing fields are an ordinary answer of this command, not an error: the contract gives
    // FillOutcome a 'missing' form that lists them beside the 'ready' form that holds the text.
    on_state(module, contract::fill_snippet, [](ClipboardState& state, const FillSnippetRequest& request) {
        return state.fill_snippet(request.snippet_id, request.values);
    });
}

// The module takes a function rather than a finished sentence, so the text is rendered when that
// function is called, not while commands are being attached. All four groups then add to the same
// module object, which they take by reference; a new group has to be called from here or its
// commands are never bound.
void attach_clipboard_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(Message::key("backend.clipboard.main.internalStateOfZelvo")); });
    attach_collecting_commands(module);
    attach_history_commands(module);
    attach_copy_commands(module);
    attach_snippet_commands(module);
}

// Needs the apps' work port to be among the states already, so whatever builds that port has to
// run before this. Without it, start-up of the app ends with a sentence and no ClipboardState is
// made.
std::expected<void, std::string> start_clipboard(const hub::StartContext& start) {
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the clipboard app: the apps' work port is not built yet"));
    // The clipboard's own ports come first, then the two members that come from the wider start
    // ports are filled in. Both assignments have to stand before the move into the state below,
    // because a later change to this local would not reach it.
    platform::ClipboardPorts ports = platform::clipboard_ports(start.ports.clipboard);
    ports.wayland_session = start.ports.wayland_session;
    ports.windows = start.ports.windows;
    return start.manage(std::make_shared<ClipboardState>(start.data_folder, std::move(work), std::move(ports)));
}

// Stops a running collector; its failure with the app's name in front.
void stop_collecting_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    // When no state is found, for instance because start_clipboard returned its error, there is
    // nothing to stop, and that is not reported as a failure.
    const auto state = app.states().find<ClipboardState>();
    if (!state) return;
    // A failure is added to the shared list instead of being returned, in the form "name:
    // sentence", with both halves rendered at this moment.
    if (auto stopped = state->stop_collecting_if_active(); !stopped)
        failures.push_back(render(Message::key("catalogue.clipboard.name")) + ": " + render(stopped.error()));
}

}  // namespace

// Declared at namespace scope, so it lives as long as the descriptor that is given it. Its two
// texts equal the descriptor's id and name below; keep them in step when either changes.
constexpr hub::SettingsFile clipboard_settings[] = {{"com.zelvo.clipboard", "clipboard"}};

// Stands outside the unnamed namespace because the header declares it extern; the functions it
// points to stay private to this file and are reached through it. constinit makes the compiler
// reject an initializer that would have to run at start-up, so other static objects can read the
// descriptor whatever the order of initialization.
constinit const hub::ModuleDescriptor clipboard_descriptor{
    .name = "clipboard",
    .id = "com.zelvo.clipboard",
    .tab_place = 14,
    .start = start_clipboard,
    .attach_commands = attach_clipboard_commands,
    .exit = {.ask_to_stop = {40, stop_collecting_for_exit}},
    .settings = clipboard_settings,
};

}  // namespace zelvo::apps::clipboard
