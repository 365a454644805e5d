/*
 * Lists the browser commands at compile time, pairing each command name with the type of its
 * arguments and the type of its answer. An entry's first template argument is void when the
 * command takes nothing, or a request struct wrapped in With. The second is the answer, often a
 * whole BrowserSnapshot, so that the caller can replace its view of the browser. The id overload
 * gives identifiers a named string type wherever they occur in those requests and answers.
 */
#pragma once
// The browser commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <cstddef>
#include <tuple>
#include <vector>

#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"
#include "modules/browser/browser_requests.hpp"
#include "modules/browser/browser_state_json.hpp"

namespace zelvo::browser {

// An identifier travels as its text.
template <BrowserIdKind Kind>
constexpr json::TypeScript json_typescript(json::For<BrowserId<Kind>>) {
    // Indexed by the numeric value of Kind, so the order here must follow the order of
    // BrowserIdKind: value 1 gives "BrowserBookmarkId". Reordering the enum without this list
    // would swap names silently, while a fifth kind would read past the end, which is a compile
    // error in constant evaluation.
    constexpr std::string_view names[] = {"BrowserTabId", "BrowserBookmarkId", "BrowserHistoryId", "BrowserDownloadId"};
    return {names[static_cast<std::size_t>(Kind)], "string"};
}

// Marks a command whose arguments arrive in one request struct; commands without arguments use
// void instead.
template <class Request>
using With = hub::InRequest<Request>;

// Request types are shared, so a new field in one reaches several commands: TabRequest serves nine
// of them, from selecting a tab to opening its address externally. Pausing, resuming and
// cancelling take DownloadRequest, while opening and revealing a file take DownloadIdRequest. An
// answer of std::nullptr_t stands for success with nothing to report. The names are plain strings,
// so renaming one changes the interface for its callers.
inline constexpr auto browser_contract = std::tuple{
    hub::command<void, BrowserSnapshot>("get_browser_snapshot"),
    hub::command<void, BrowserSnapshot>("activate_browser_workspace"),
    hub::command<void, BrowserSnapshot>("deactivate_browser_workspace"),
    hub::command<With<SetViewportRequest>, BrowserSnapshot>("set_browser_viewport"),
    hub::command<With<SetOccludedRequest>, BrowserSnapshot>("set_browser_native_surface_occluded"),
    hub::command<With<CreateTabRequest>, BrowserSnapshot>("create_browser_tab"),
    hub::command<With<TabRequest>, BrowserSnapshot>("select_browser_tab"),
    hub::command<With<TabRequest>, BrowserSnapshot>("close_browser_tab"),
    hub::command<With<CloseOtherTabsRequest>, BrowserSnapshot>("close_other_browser_tabs"),
    hub::command<With<ReorderTabsRequest>, BrowserSnapshot>("reorder_browser_tabs"),
    hub::command<With<SetTabPinnedRequest>, BrowserSnapshot>("set_browser_tab_pinned"),
    hub::command<With<TabRequest>, BrowserSnapshot>("duplicate_browser_tab"),
    hub::command<void, BrowserSnapshot>("reopen_closed_browser_tab"),
    hub::command<With<NavigateRequest>, BrowserSnapshot>("navigate_browser_tab"),
    hub::command<With<TabRequest>, BrowserSnapshot>("browser_reload"),
    hub::command<With<TabRequest>, BrowserSnapshot>("browser_stop"),
    hub::command<With<TabRequest>, BrowserSnapshot>("browser_go_back"),
    hub::command<With<TabRequest>, BrowserSnapshot>("browser_go_forward"),
    hub::command<With<SetZoomRequest>, BrowserSnapshot>("browser_set_zoom"),
    hub::command<With<FindInPageRequest>, FindInPageResult>("browser_find_in_page"),
    hub::command<With<TabRequest>, PrintResult>("browser_print_page"),
    hub::command<With<TabRequest>, std::nullptr_t>("browser_open_current_url_externally"),
    hub::command<void, std::vector<Bookmark>>("list_browser_bookmarks"),
    hub::command<With<AddBookmarkRequest>, Bookmark>("add_browser_bookmark"),
    hub::command<With<UpdateBookmarkRequest>, BrowserSnapshot>("update_browser_bookmark"),
    hub::command<With<BookmarkRequest>, BrowserSnapshot>("delete_browser_bookmark"),
    hub::command<With<QueryHistoryRequest>, std::vector<HistoryEntry>>("query_browser_history"),
    hub::command<With<HistoryEntryRequest>, BrowserSnapshot>("delete_browser_history_entry"),
    hub::command<With<RevisionRequest>, BrowserSnapshot>("clear_browser_history"),
    hub::command<void, std::vector<DownloadRecord>>("list_browser_downloads"),
    hub::command<With<DownloadRequest>, BrowserSnapshot>("pause_browser_download"),
    hub::command<With<DownloadRequest>, BrowserSnapshot>("resume_browser_download"),
    hub::command<With<DownloadRequest>, BrowserSnapshot>("cancel_browser_download"),
    hub::command<void, BrowserSnapshot>("clear_browser_download_history"),
    hub::command<With<DownloadIdRequest>, std::nullptr_t>("open_browser_download"),
    hub::command<With<DownloadIdRequest>, std::nullptr_t>("reveal_browser_download"),
    hub::command<void, BrowserSnapshot>("pick_browser_download_directory"),
    hub::command<void, BrowserPreferences>("get_browser_settings"),
    hub::command<With<SaveSettingsRequest>, BrowserSnapshot>("save_browser_settings"),
    hub::command<void, BrowserSnapshot>("reset_browser_settings"),
    hub::command<void, BrowserSnapshot>("clear_browser_webview_data"),
};

}  // namespace zelvo::browser
