/*
 * Changes and reads the browser model in memory. The tab map and the strip order hold the same
 * ids: insertion and removal update both, and the session copy and the snapshot walk the strip and
 * look each id up in the map. Copies for the store carry a rising number per file, and changes of
 * visibility come back as a list of commands for the caller to send. The caller must hold the
 * runtime's lock throughout.
 */
#include "modules/browser/browser_state.hpp"

#include <algorithm>
#include <utility>

#include "modules/browser/address.hpp"

namespace zelvo::browser {

// The pointer leads into a map node: adding or removing other tabs leaves it valid, removing this
// tab does not.
TabRecord* BrowserState::find_tab(const TabId& id) {
    const auto tab = tabs.find(id);
    return tab == tabs.end() ? nullptr : &tab->second;
}

TabRecord* BrowserState::find_tab(std::string_view id) { return find_tab(TabId::made(std::string(id))); }

TabId BrowserState::insert_tab(TabProfile profile) {
    TabId id = TabId::made(ids.next(tab_id_prefix));
    // Only a missing key is made, so later private tabs share the one the first of them got.
    if (profile == TabProfile::Private && !private_session) private_session = ids.next("");
    TabRecord tab;
    tab.view.id = id;
    tab.view.profile = profile;
    tabs.emplace(id, std::move(tab));
    tab_order.push_back(id);
    if (!active_tab) active_tab = id;
    return id;
}

// The id is read again after the map entry is gone, so pass one that does not live inside the
// removed record. Entries in download_owners stay behind; release_download_owner copes with an
// owner that no longer exists.
void BrowserState::remove_tab(const TabId& id) {
    tabs.erase(id);
    std::erase(tab_order, id);
    std::erase(pending_surfaces, id);
    // The front of the strip takes over, not the neighbour: with A, B, C and C active, removing C
    // activates A. Removing an inactive tab changes nothing here.
    if (active_tab == id) active_tab = tab_order.empty() ? std::nullopt : std::optional<TabId>(tab_order.front());
}

DownloadRecord* BrowserState::find_download(std::string_view id) {
    const auto found = std::ranges::find(downloads, id, [](const DownloadRecord& d) { return d.id.text(); });
    return found == downloads.end() ? nullptr : &*found;
}

// The owner is dropped even when no ticket is held. The ticket is erased as it is handed out, so a
// second call for the same download answers none and the ticket cannot be released twice.
std::optional<std::uint64_t> BrowserState::release_download_owner(const DownloadId& id) {
    if (const auto owner = download_owners.find(id); owner != download_owners.end()) {
        // The owning tab may have been removed while its download went on.
        if (TabRecord* tab = find_tab(owner->second)) std::erase(tab->active_downloads, id);
        download_owners.erase(owner);
    }
    const auto ticket = download_tickets.find(id);
    if (ticket == download_tickets.end()) return std::nullopt;
    const std::uint64_t taken = ticket->second;
    download_tickets.erase(ticket);
    return taken;
}

std::size_t BrowserState::private_tab_count() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        tabs, [](const auto& entry) { return entry.second.view.profile == TabProfile::Private; }));
}

void BrowserState::add_notice(CompatibilityIssue kind, std::string_view message, std::optional<std::string> host,
                              std::optional<TabId> tab, bool offers_external_open) {
    // Two absent tabs compare equal, so a notice without a tab replaces an earlier one of its kind
    // that also had none, but leaves one tied to a tab. This has to run before the tab is moved
    // into the new notice.
    std::erase_if(notices, [&](const CompatibilityNotice& held) { return held.kind == kind && held.tab_id == tab; });
    notices.push_front(CompatibilityNotice{.id = ids.next(notice_id_prefix),
                                           .kind = kind,
                                           .message = clean_display_text(message, max_notice_bytes),
                                           .host = std::move(host),
                                           .tab_id = std::move(tab),
                                           .offers_external_open = offers_external_open});
    while (notices.size() > max_notices) notices.pop_back();
}

// The profile is not looked at here, so the caller must keep private tabs away.
void BrowserState::record_visit(const TabRecord& tab, std::int64_t now_ms) {
    // Only the newest entry is compared: visiting A, A, B, A records A, B, A.
    if (!history.empty() && history.front().url == tab.view.url) return;
    history.push_front(HistoryEntry{.id = HistoryId::made(ids.next(history_id_prefix)),
                                    .title = tab.view.title,
                                    .url = tab.view.url,
                                    .display_url = tab.view.display_url,
                                    .visited_at_unix_ms = now_ms});
    while (history.size() > max_history_entries) history.pop_back();
}

bool BrowserState::title_visit(const TabRecord& tab) {
    // A failed load leaves the address of the page before it: the failure's title is not its.
    if (tab.view.profile == TabProfile::Private || tab.view.state == TabState::Error || history.empty()) return false;
    HistoryEntry& newest = history.front();
    // When another address was visited in between, the newest entry no longer matches and the
    // older one keeps the title it had.
    if (newest.url != tab.view.url || newest.title == tab.view.title) return false;
    newest.title = tab.view.title;
    return true;
}

// Counts up before answering, so the first copy of a file gets 1. Each file has its own counter:
// copying the settings does not advance the history's number.
std::uint64_t BrowserState::next_sequence(BrowserFile file) {
    return ++file_sequences.at(static_cast<std::size_t>(file));
}

FileCopy<BrowserSettings> BrowserState::copy_settings() { return {settings, next_sequence(BrowserFile::Settings)}; }

FileCopy<std::vector<Bookmark>> BrowserState::copy_bookmarks() {
    return {bookmarks, next_sequence(BrowserFile::Bookmarks)};
}

FileCopy<std::vector<HistoryEntry>> BrowserState::copy_history() {
    return {{history.begin(), history.end()}, next_sequence(BrowserFile::History)};
}

FileCopy<std::vector<DownloadRecord>> BrowserState::copy_downloads() {
    return {{downloads.begin(), downloads.end()}, next_sequence(BrowserFile::Downloads)};
}

FileCopy<SessionFile> BrowserState::copy_session() {
    SessionFile session;
    for (const TabId& id : tab_order) {
        const TabRecord& tab = tabs.at(id);
        if (tab.view.profile == TabProfile::Private || tab.view.url.empty()) continue;
        // The index counts the tabs kept so far, not places in the strip. For normal A, private P
        // and active normal B, P is skipped and B gets index 1. When the active tab itself is
        // skipped, the index keeps its default.
        if (active_tab == id) session.active_index = session.tabs.size();
        session.tabs.push_back({tab.view.title, tab.view.url, tab.view.pinned});
    }
    return {std::move(session), next_sequence(BrowserFile::Session)};
}

platform::SurfaceBounds surface_bounds(const std::optional<ViewportBounds>& viewport) {
    if (!viewport) return {};
    return {viewport->x, viewport->y, viewport->width, viewport->height};
}

// Besides building commands this marks a resumed tab as live, so the commands must really be sent
// or the state runs ahead of the web view. The revision is not advanced here. With A and B both
// having web views and B active but suspended, the result is Hide A, then SetBounds, Resume, Show
// and SetFocus for B.
std::vector<SurfaceCommand> visibility_commands(BrowserState& state) {
    using Kind = SurfaceCommand::Kind;
    const bool hidden = state.occluded || !state.active_tab || !(state.viewport_ready && state.workspace_active);
    std::vector<SurfaceCommand> commands;
    for (auto& [id, tab] : state.tabs) {
        // An active tab without a web view gets no command, yet the others are still hidden.
        if (!tab.surface_label) continue;
        const std::string& label = *tab.surface_label;
        if (hidden || id != state.active_tab) {
            commands.push_back({.kind = Kind::Hide, .label = label});
            continue;
        }
        // Placed before Show, so the web view does not appear at its former position.
        commands.push_back({.kind = Kind::SetBounds, .label = label, .bounds = surface_bounds(state.viewport)});
        if (tab.view.state == TabState::Suspended) {
            commands.push_back({.kind = Kind::Resume, .label = label});
            tab.view.state = TabState::Live;
        }
        commands.push_back({.kind = Kind::Show, .label = label});
        commands.push_back({.kind = Kind::SetFocus, .label = label});
    }
    return commands;
}

// A paused download counts as unfinished, so it stays in the snapshot's count of active downloads.
bool is_unfinished(DownloadState state) {
    return state == DownloadState::Requested || state == DownloadState::Running || state == DownloadState::Paused;
}

BrowserSnapshot build_snapshot(const BrowserState& state, const EngineFigures& engine,
                               const std::filesystem::path& download_folder) {
    BrowserSnapshot snapshot{
        .runtime_revision = state.revision,
        .supported = engine.supported,
        .engine = engine.capabilities,
        .workspace_active = state.workspace_active,
        .viewport_ready = state.viewport_ready,
        .active_tab_id = state.active_tab,
        .recently_closed = {state.recently_closed.begin(), state.recently_closed.end()},
        .settings_summary = {.search_provider = state.settings.search_provider,
                             .tracking_prevention = state.settings.tracking_prevention,
                             .restore_previous_session = state.settings.restore_previous_session,
                             .bookmark_bar_visible = state.settings.bookmark_bar_visible,
                             .download_directory_display = download_folder.string()},
        .compatibility_notices = {state.notices.begin(), state.notices.end()},
    };
    snapshot.tabs.reserve(state.tab_order.size());
    // Only the view part of each record is copied; labels and pending addresses stay inside the
    // runtime.
    for (const TabId& id : state.tab_order) snapshot.tabs.push_back(state.tabs.at(id).view);
    snapshot.active_download_count = static_cast<std::uint64_t>(
        std::ranges::count_if(state.downloads, [](const DownloadRecord& d) { return is_unfinished(d.state); }));
    for (const auto& [id, tab] : state.tabs) {
        if (tab.view.state == TabState::Live) ++snapshot.live_webview_count;
        if (tab.view.state == TabState::Suspended) ++snapshot.suspended_webview_count;
    }
    return snapshot;
}

}  // namespace zelvo::browser
