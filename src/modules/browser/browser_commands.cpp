// The browser's commands: each takes the runtime (and its request, when it has one), calls
// one operation and answers its value, or the error in the user's words.
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/browser/browser.hpp"
#include "modules/browser/browser_contract.hpp"
#include "modules/browser/browser_download_files.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "modules/browser/browser_setup.hpp"

namespace zelvo::browser {
namespace {

// The browser runtime, then the request (every object's keys in ascending order) of a command
// that has one.
constexpr auto on_browser = hub::bind<BrowserRuntime>({"browser"}, {.order = hub::KeyOrder::Sorted});

// Reduces an outcome that carries more than a snapshot to the snapshot alone. The runtime's
// results come in two shapes: a pair with the snapshot as its second member, and a struct with a
// member called snapshot. The requires test picks the branch at compile time, and the other branch
// is never instantiated for that type. A result type with a member called second for another
// purpose would take the wrong branch.
template <class T>
std::expected<BrowserSnapshot, BrowserRuntimeError> snapshot_of(std::expected<T, BrowserRuntimeError> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome).error());
    if constexpr (requires { outcome->second; }) return std::move(outcome->second);
    else return std::move(outcome->snapshot);
}

// Both ways of searching report different things, and the reply shows which one ran. A native
// search has an optional match count, from which found is derived: 3 matches give true, while 0 or
// no count gives false. A script search knows whether the term was found but has no count, so
// matches stays empty instead of reading as zero.
FindInPageResult find_result(const platform::FindOutcome& outcome) {
    using Kind = platform::FindOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Native:
            return {.native = true,
                    .matches = outcome.matches,
                    .found = outcome.matches.value_or(0) > 0,
                    .supported = true};
        case Kind::Script: return {.native = false, .matches = std::nullopt, .found = outcome.found, .supported = true};
        // Leaves the switch for the default-made result below, so nothing from the outcome reaches
        // the reply.
        case Kind::Unsupported: break;
    }
    return {};
}

// Two flags tell three situations apart: NativeDialog gives true and true, Unsupported gives false
// and false, and any other outcome gives native_dialog false with supported true.
PrintResult print_result(platform::PrintOutcome outcome) {
    return {.native_dialog = outcome == platform::PrintOutcome::NativeDialog,
            .supported = outcome != platform::PrintOutcome::Unsupported};
}

// Applies map to the value of a successful outcome and passes an error on unchanged, so converters
// such as find_result never see a failure. The value is moved into map, and the reply type follows
// from what map returns.
template <class T, class F>
std::expected<std::invoke_result_t<F, T>, BrowserRuntimeError> mapped(std::expected<T, BrowserRuntimeError> outcome,
                                                                      F map) {
    if (!outcome) return std::unexpected(std::move(outcome).error());
    return map(std::move(*outcome));
}

// The reply of get_browser_settings is built from this list alone. A field added to
// BrowserPreferences needs a line here as well, or the command answers that field's default and
// not the stored setting.
BrowserPreferences preferences_of(const BrowserSettings& settings) {
    return {.search_provider = settings.search_provider,
            .custom_search_template = settings.custom_search_template,
            .tracking_prevention = settings.tracking_prevention,
            .restore_previous_session = settings.restore_previous_session,
            .bookmark_bar_visible = settings.bookmark_bar_visible,
            .show_recent_on_new_tab = settings.show_recent_on_new_tab,
            .ask_where_to_save = settings.ask_where_to_save,
            .general_autofill = settings.general_autofill};
}

// The command name is a template argument next to browser_contract, so it is fixed at compile
// time. Handlers return the runtime's result as it is, unless it has to be cut down with
// snapshot_of, as for deactivating the workspace and clearing the web view data.
void attach_layout_commands(hub::CommandRegistry::Module& module) {
    on_browser.attach<browser_contract, "get_browser_snapshot">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return runtime.snapshot(); });
    on_browser.attach<browser_contract, "activate_browser_workspace">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return runtime.activate_workspace(); });
    on_browser.attach<browser_contract, "deactivate_browser_workspace">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return snapshot_of(runtime.deactivate_workspace()); });
    on_browser.attach<browser_contract, "set_browser_viewport">(
        module, [](hub::Call&, BrowserRuntime& runtime, const SetViewportRequest& request) {
            return runtime.set_viewport(request.bounds);
        });
    on_browser.attach<browser_contract, "set_browser_native_surface_occluded">(
        module, [](hub::Call&, BrowserRuntime& runtime, const SetOccludedRequest& request) {
            return runtime.set_surface_occluded(request.occluded);
        });
    on_browser.attach<browser_contract, "clear_browser_webview_data">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return snapshot_of(runtime.clear_webview_data()); });
}

void attach_tab_commands(hub::CommandRegistry::Module& module) {
    // The runtime's result for a new tab holds more than the snapshot; snapshot_of drops the rest,
    // so the caller has to find the new tab in the snapshot. duplicate_browser_tab works the same
    // way.
    on_browser.attach<browser_contract, "create_browser_tab">(
        module, [](hub::Call&, BrowserRuntime& runtime, const CreateTabRequest& request) {
            return snapshot_of(runtime.create_tab(request.profile));
        });
    on_browser.attach<browser_contract, "select_browser_tab">(
        module, [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) {
            return runtime.select_tab(request.tab_id);
        });
    on_browser.attach<browser_contract, "close_browser_tab">(
        module, [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) {
            return runtime.close_tab(request.tab_id);
        });
    // expected_revision is handed on without being looked at, as in the other commands that carry
    // one. This layer makes no decision on it, so a change to the revision rules belongs in the
    // runtime.
    on_browser.attach<browser_contract, "close_other_browser_tabs">(
        module, [](hub::Call&, BrowserRuntime& runtime, const CloseOtherTabsRequest& request) {
            return runtime.close_other_tabs(request.tab_id, request.expected_revision);
        });
    on_browser.attach<browser_contract, "reorder_browser_tabs">(
        module, [](hub::Call&, BrowserRuntime& runtime, const ReorderTabsRequest& request) {
            return runtime.reorder_tabs(request.order, request.expected_revision);
        });
    on_browser.attach<browser_contract, "set_browser_tab_pinned">(
        module, [](hub::Call&, BrowserRuntime& runtime, const SetTabPinnedRequest& request) {
            return runtime.set_tab_pinned(request.tab_id, request.pinned);
        });
    on_browser.attach<browser_contract, "duplicate_browser_tab">(
        module, [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) {
            return snapshot_of(runtime.duplicate_tab(request.tab_id));
        });
    // There is no request and so no tab id: which closed tab comes back is the runtime's choice.
    on_browser.attach<browser_contract, "reopen_closed_browser_tab">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return snapshot_of(runtime.reopen_closed_tab()); });
}

void attach_page_commands(hub::CommandRegistry::Module& module) {
    // The input goes on as typed. Nothing here trims or parses it, so any refusal of an address
    // comes back as the runtime's error.
    on_browser.attach<browser_contract, "navigate_browser_tab">(
        module, [](hub::Call&, BrowserRuntime& runtime, const NavigateRequest& request) {
            return runtime.navigate(request.tab_id, request.input, request.expected_revision);
        });
    on_browser.attach<browser_contract, "browser_reload">(
        module,
        [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) { return runtime.reload(request.tab_id); });
    on_browser.attach<browser_contract, "browser_stop">(
        module,
        [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) { return runtime.stop(request.tab_id); });
    on_browser.attach<browser_contract, "browser_go_back">(
        module,
        [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) { return runtime.go_back(request.tab_id); });
    on_browser.attach<browser_contract, "browser_go_forward">(
        module, [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) {
            return runtime.go_forward(request.tab_id);
        });
    on_browser.attach<browser_contract, "browser_set_zoom">(
        module, [](hub::Call&, BrowserRuntime& runtime, const SetZoomRequest& request) {
            return runtime.set_zoom(request.tab_id, request.zoom);
        });
    // step is optional in the request, and a missing one counts as FindStep::First. mapped then
    // turns the engine's outcome into the reply through find_result, while a runtime error skips
    // that conversion.
    on_browser.attach<browser_contract, "browser_find_in_page">(
        module, [](hub::Call&, BrowserRuntime& runtime, const FindInPageRequest& request) {
            return mapped(
                runtime.find_in_page(request.tab_id, request.term, request.step.value_or(platform::FindStep::First)),
                find_result);
        });
    on_browser.attach<browser_contract, "browser_print_page">(
        module, [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) {
            return mapped(runtime.print_page(request.tab_id), print_result);
        });
    // The request names a tab and no address, so the caller cannot choose what is opened outside;
    // the runtime looks the address up from the tab id.
    on_browser.attach<browser_contract, "browser_open_current_url_externally">(
        module, [](hub::Call&, BrowserRuntime& runtime, const TabRequest& request) {
            return runtime.open_current_url_externally(request.tab_id);
        });
}

void attach_user_data_commands(hub::CommandRegistry::Module& module) {
    on_browser.attach<browser_contract, "list_browser_bookmarks">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return runtime.bookmarks(); });
    on_browser.attach<browser_contract, "add_browser_bookmark">(
        module, [](hub::Call&, BrowserRuntime& runtime, const AddBookmarkRequest& request) {
            return runtime.add_bookmark(request.title, request.url, request.folder);
        });
    // Only the title and the folder are passed on, so a bookmark's address cannot be changed
    // through this command.
    on_browser.attach<browser_contract, "update_browser_bookmark">(
        module, [](hub::Call&, BrowserRuntime& runtime, const UpdateBookmarkRequest& request) {
            return runtime.update_bookmark(request.bookmark_id, request.title, request.folder);
        });
    on_browser.attach<browser_contract, "delete_browser_bookmark">(
        module, [](hub::Call&, BrowserRuntime& runtime, const BookmarkRequest& request) {
            return runtime.delete_bookmark(request.bookmark_id);
        });
    // The query and the limit reach the runtime unchanged; no default or upper bound is applied at
    // this level.
    on_browser.attach<browser_contract, "query_browser_history">(
        module, [](hub::Call&, BrowserRuntime& runtime, const QueryHistoryRequest& request) {
            return runtime.query_history(request.query, request.limit);
        });
    on_browser.attach<browser_contract, "delete_browser_history_entry">(
        module, [](hub::Call&, BrowserRuntime& runtime, const HistoryEntryRequest& request) {
            return runtime.delete_history_entry(request.entry_id);
        });
    // Clearing the whole history needs a revision from the caller, unlike deleting a single entry
    // above, which needs the entry's id alone.
    on_browser.attach<browser_contract, "clear_browser_history">(
        module, [](hub::Call&, BrowserRuntime& runtime, const RevisionRequest& request) {
            return runtime.clear_history(request.expected_revision);
        });
    // The runtime's settings are not sent as they are: preferences_of picks the members that make
    // up the reply. Saving takes the same kind of preferences back, together with a revision.
    on_browser.attach<browser_contract, "get_browser_settings">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return mapped(runtime.settings(), preferences_of); });
    on_browser.attach<browser_contract, "save_browser_settings">(
        module, [](hub::Call&, BrowserRuntime& runtime, const SaveSettingsRequest& request) {
            return runtime.save_settings(request.preferences, request.expected_revision);
        });
    on_browser.attach<browser_contract, "reset_browser_settings">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return runtime.reset_settings(); });
}

void attach_download_commands(hub::CommandRegistry::Module& module) {
    on_browser.attach<browser_contract, "list_browser_downloads">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return runtime.downloads(); });
    on_browser.attach<browser_contract, "pause_browser_download">(
        module, [](hub::Call&, BrowserRuntime& runtime, const DownloadRequest& request) {
            return runtime.pause_download(request.download_id);
        });
    on_browser.attach<browser_contract, "resume_browser_download">(
        module, [](hub::Call&, BrowserRuntime& runtime, const DownloadRequest& request) {
            return runtime.resume_download(request.download_id);
        });
    on_browser.attach<browser_contract, "cancel_browser_download">(
        module, [](hub::Call&, BrowserRuntime& runtime, const DownloadRequest& request) {
            return runtime.cancel_download(request.download_id);
        });
    on_browser.attach<browser_contract, "clear_browser_download_history">(
        module, [](hub::Call&, BrowserRuntime& runtime) { return runtime.clear_download_history(); });
    // These three are attached as named functions and not wrapped in a lambda, so on_browser binds
    // their own parameter lists. A change to one of those signatures therefore has to keep to a
    // form that attach accepts.
    on_browser.attach<browser_contract, "open_browser_download">(module, open_download);
    on_browser.attach<browser_contract, "reveal_browser_download">(module, reveal_download);
    on_browser.attach<browser_contract, "pick_browser_download_directory">(module, pick_download_directory);
}

// The message is given as a function, so its text is rendered when it is asked for and not once at
// registration. The five calls below fill the same module object, which is why they take it by
// reference. A new group of commands has to be called from here, or its commands are never
// registered.
void attach_browser_commands(hub::CommandRegistry& commands) {
    auto module =
        commands.module([] { return render(Message::key("backend.browser.runtime.browserIsTemporarilyUnavailable")); });
    attach_layout_commands(module);
    attach_tab_commands(module);
    attach_page_commands(module);
    attach_user_data_commands(module);
    attach_download_commands(module);
}

}  // namespace

// A const object at namespace scope would normally be private to its source file; the extern
// declaration in browser.hpp makes this one visible to the linker, so that include must stay.
// constinit demands initialisation at compile time, so the descriptor is complete before any
// dynamic initialiser runs, and each value in it has to be a constant expression.
// attach_browser_commands, which has no name outside this file, is reached through the pointer
// stored here.
constinit const hub::ModuleDescriptor browser_descriptor{
    .name = "browser",
    .id = "com.zelvo.browser",
    .tab_place = 9,
    .start = start_browser,
    .set_up = set_up_browser,
    .attach_commands = attach_browser_commands,
    .exit = {.close_refused = {10, hide_surfaces_on_refused_close}, .wind_down = {120, cancel_downloads_for_exit}},
    .shell_report = {.entry = "com.zelvo.browser", .place = 80, .describe = describe_browser},
};

}  // namespace zelvo::browser
