#pragma once
// The embedded browser's managed state: the whole browser model (tabs, bookmarks, history,
// downloads, notices, settings, the layout facts that decide which web view shows) behind
// one lock, the five data files through the store, and the page engine through its port.
//
// Every changing operation follows one order: lock, check, change, increase the revision,
// queue the web views' commands, release, send the commands, write the changed file, answer
// the snapshot. The engine and the files are never called under the state lock, and the
// state lock and the store's lock are never held together; only the engine's is_supported
// and capabilities are asked under it, for the snapshot. A poisoned state lock refuses every
// operation with Unavailable; the shell's two figures answer false and 0 instead.
//
// The revision starts at 1 and grows by one with every accepted change; an operation that
// finds nothing to change answers the snapshot without increasing it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "modules/browser/browser_errors.hpp"
#include "modules/browser/browser_state.hpp"
#include "modules/browser/browser_work_ledger.hpp"
#include "modules/browser/url.hpp"

namespace zelvo::browser {

struct BrowserRuntimeParts {
    std::shared_ptr<platform::BrowserSurface> surface;
    // Where the runtime hands back the shortcut and find reports it does not apply.
    std::shared_ptr<platform::BrowserEventSink> sink;
    std::shared_ptr<const Clock> clock;  // Unix milliseconds
    std::shared_ptr<BrowserStore> store;
    // The user's Downloads folder, when the system names one.
    std::optional<std::filesystem::path> system_downloads{};
    std::uint64_t id_seed = 0;
    // Where running downloads hold their work entry and folder lease; none in tests that
    // do without.
    std::shared_ptr<BrowserWorkLedger> ledger{};
};

struct ClientSize {
    double width = 0;
    double height = 0;
};

enum class DeactivationKind { Suspended, Discarded, KeptForDownloads };
struct DeactivationOutcome {
    TabId tab_id;
    DeactivationKind kind;
    friend bool operator==(const DeactivationOutcome&, const DeactivationOutcome&) = default;
};
struct Deactivation {
    BrowserSnapshot snapshot;
    std::vector<DeactivationOutcome> outcomes;
};
struct ClearedWebviewData {
    BrowserSnapshot snapshot;
    bool profile_removed = false;  // the normal profile's folder is gone
};

class BrowserRuntime {
public:
    template <class T>
    using Result = std::expected<T, BrowserRuntimeError>;

    // Loads the settings, bookmarks, history and downloads (a download left unfinished by the
    // last run becomes failed) and empties the private profiles' folder. Revision 1, no tabs,
    // the workspace inactive.
    explicit BrowserRuntime(BrowserRuntimeParts parts);

    // Reopens the stored session's tabs (at most 24, without web views, the first active)
    // when the settings ask for it.
    Result<BrowserSnapshot> restore_session();
    [[nodiscard]] Result<BrowserSnapshot> snapshot();

    // ---- Layout ----
    Result<BrowserSnapshot> set_surface_occluded(bool occluded);
    // The content area: finite, at least 1 wide and high and at most 32768, x within
    // ±32768, |y| at most 32768; a negative origin moves to 0, and a client size limits it.
    // Ready at 80 by 80.
    Result<BrowserSnapshot> set_viewport(ViewportBounds bounds, std::optional<ClientSize> client = std::nullopt);

    // ---- The shell's figures ----
    // A tab has a web view, or a download is unfinished.
    [[nodiscard]] bool has_running_entries();
    [[nodiscard]] std::uint64_t status_counter();

    // ---- Tabs ----
    // Every tab operation answers TabNotFound for an id that names no open tab, unless said
    // otherwise. A new tab becomes the active one.

    // A new tab of the profile: at most 24 tabs, 8 of them private.
    Result<std::pair<TabId, BrowserSnapshot>> create_tab(TabProfile profile);
    Result<BrowserSnapshot> select_tab(const TabId& id);
    // A new tab of the source's profile, loaded with the source's address when it has one; a
    // failed load is answered with the new tab left open.
    Result<std::pair<TabId, BrowserSnapshot>> duplicate_tab(const TabId& source);
    // The most recently closed tab as a new normal tab loaded with its address; refused by
    // the tab limit, the entry stays first in the list.
    Result<std::pair<TabId, BrowserSnapshot>> reopen_closed_tab();
    // Closes the tab and its web view, remembering a normal tab with an address among the 25
    // recently closed; a tab whose web view is being made is closed when that ends. The last
    // tab of an active workspace is followed by a new one; the last private tab takes the
    // private profile with it. An unknown id changes nothing.
    Result<BrowserSnapshot> close_tab(const TabId& id);
    // Closes every tab but `kept`, in strip order, pinned ones too; the first failure stops it.
    Result<BrowserSnapshot> close_other_tabs(const TabId& kept, std::optional<std::uint64_t> expected_revision);
    // `order` names every open tab exactly once, else TabNotFound.
    Result<BrowserSnapshot> reorder_tabs(const std::vector<TabId>& order,
                                         std::optional<std::uint64_t> expected_revision);
    Result<BrowserSnapshot> set_tab_pinned(const TabId& id, bool pinned);

    // ---- Navigation and the page ----
    // What the user typed, as an address or a search with the chosen provider.
    Result<BrowserSnapshot> navigate(const TabId& id, std::string_view input,
                                     std::optional<std::uint64_t> expected_revision);
    Result<BrowserSnapshot> go_back(const TabId& id);
    Result<BrowserSnapshot> go_forward(const TabId& id);
    Result<BrowserSnapshot> stop(const TabId& id);
    // A tab without a web view loads its address again; one with no address is left as it is.
    Result<BrowserSnapshot> reload(const TabId& id);
    // From 0.5 to 2.0, checked before the tab is looked up.
    Result<BrowserSnapshot> set_zoom(const TabId& id, double zoom);
    // The term cleaned to 256 bytes; an empty one answers "not found" without looking at the tab.
    // Shows the first match of `term` in the tab's page, or the next or previous one.
    Result<platform::FindOutcome> find_in_page(const TabId& id, std::string_view term,
                                               platform::FindStep step = platform::FindStep::First);
    Result<platform::PrintOutcome> print_page(const TabId& id);
    // Hands the tab's address, checked again, to the system's browser.
    Result<void> open_current_url_externally(const TabId& id);

    // ---- Bookmarks, history and settings ----
    // An address already bookmarked answers its bookmark unchanged.
    Result<Bookmark> add_bookmark(std::string_view title, std::string_view url, std::optional<std::string_view> folder);
    Result<BrowserSnapshot> update_bookmark(const BookmarkId& id, std::string_view title,
                                            std::optional<std::string_view> folder);
    Result<BrowserSnapshot> delete_bookmark(const BookmarkId& id);
    [[nodiscard]] Result<std::vector<Bookmark>> bookmarks();
    // Newest first, matching the lower-cased query in the title or the shown address.
    // Newest first.
    [[nodiscard]] Result<std::vector<DownloadRecord>> downloads();
    [[nodiscard]] Result<std::vector<HistoryEntry>> query_history(std::string_view query, std::uint64_t limit);
    Result<BrowserSnapshot> clear_history(std::optional<std::uint64_t> expected_revision);
    Result<BrowserSnapshot> delete_history_entry(const HistoryId& id);
    [[nodiscard]] Result<BrowserSettings> settings();
    Result<BrowserSnapshot> save_settings(const BrowserPreferences& preferences,
                                          std::optional<std::uint64_t> expected_revision);
    Result<BrowserSnapshot> reset_settings();
    Result<BrowserSnapshot> apply_settings(BrowserSettings settings, std::optional<std::uint64_t> expected_revision);

    // ---- Downloads ----
    // Each answers DownloadNotFound for an id no record has, and leaves a finished download
    // as it is. The engine is asked after the model changed; its answer is ignored.
    // Refused as a failed navigation when the engine cannot pause.
    Result<BrowserSnapshot> pause_download(const DownloadId& id);
    // Only a paused download resumes.
    Result<BrowserSnapshot> resume_download(const DownloadId& id);
    Result<BrowserSnapshot> cancel_download(const DownloadId& id);
    // Keeps only the unfinished downloads.
    Result<BrowserSnapshot> clear_download_history();
    [[nodiscard]] Result<bool> download_is_executable(const DownloadId& id);
    // The folder downloads go to now.
    [[nodiscard]] Result<std::filesystem::path> download_directory();
    // Creates the folder and keeps its canonical form as the chosen one; the engine saves the
    // next downloads there.
    Result<BrowserSnapshot> set_download_directory(const std::filesystem::path& folder);
    // A completed download's file in the folder current now, or why there is none, in the
    // user's words.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> completed_download_path(const DownloadId& id);

    // ---- The workspace ----
    // Opens a normal tab when none is open.
    Result<BrowserSnapshot> activate_workspace();
    // Hides every web view and suspends (or discards) them except those of tabs still
    // downloading, and writes the session now. Private tabs stay open, hidden: private browsing
    // ends when its last tab closes (the page closes them when the browser's own tab closes).
    Result<Deactivation> deactivate_workspace();
    // Discards the normal tabs' web views and removes the normal profile's folder.
    Result<ClearedWebviewData> clear_webview_data();
    // Before the program ends: cancels every unfinished download, closes every web view,
    // leaves the workspace and writes the session now.
    Result<BrowserSnapshot> release_all_surfaces();
    // With the workspace inactive, discards the web views kept for downloads that ended.
    Result<void> discard_idle_surfaces();
    // Whether a private profile's engine data is still on the disk.
    [[nodiscard]] bool private_profiles_remain() const { return store_->has_private_profiles(); }

    // ---- Web views ----
    // Loads a checked address into the tab: into its web view, or into a new one made by
    // create_pending_surfaces. Without an engine it only raises the engine notice.
    Result<BrowserSnapshot> load_address(const TabId& tab, const Url& address);
    // Creates the waiting tabs' web views one at a time; a second call while one is being
    // made returns at once, and the running one serves its tabs.
    Result<void> create_pending_surfaces();

    // ---- The engine's reports ----
    Result<void> apply_event(const platform::BrowserPlatformEvent& event);

    // ---- Files ----
    // Writes the session when it changed, at most once every 2000 ms unless forced.
    Result<void> persist_session(bool force);

    // Test hook: poisons the state lock.
    void poison_for_test() { state_.poison_for_test(); }

private:
    friend class BrowserEventApplier;

    using Guard = Poisonable<BrowserState>::Guard;
    [[nodiscard]] Result<Guard> lock();
    [[nodiscard]] BrowserSnapshot snapshot_of(const BrowserState& state) const;
    void send(const std::vector<SurfaceCommand>& commands) const;
    [[nodiscard]] std::filesystem::path download_folder(const BrowserSettings& settings) const;
    [[nodiscard]] std::int64_t now_ms() const;

    // The writes after a change; a failure is the Storage error.
    Result<void> write_settings(const FileCopy<BrowserSettings>& copy);
    Result<void> write_bookmarks(const FileCopy<std::vector<Bookmark>>& copy);
    Result<void> write_history(const FileCopy<std::vector<HistoryEntry>>& copy);
    Result<void> write_downloads(const FileCopy<std::vector<DownloadRecord>>& copy);
    // A bookmark change whose file would pass its cap is taken back by `undo` (true when it
    // changed the model) before the Storage error is answered.
    Result<void> write_bookmarks_or_undo(const FileCopy<std::vector<Bookmark>>& copy,
                                         const std::function<bool(BrowserState&)>& undo);

    // Looks the tab up, lets `change` act on it, increases the revision, and sends the
    // command `kind` to its web view when it has one.
    Result<BrowserSnapshot> command_tab(const TabId& id, SurfaceCommand::Kind kind,
                                        const std::function<void(TabRecord&)>& change);

    // Gives back a download's work ticket, when it had one.
    void release_work(std::optional<std::uint64_t> ticket) const;

    // One turn of the surface pump: false when nothing is left for it to do.
    Result<bool> create_next_surface();

    std::shared_ptr<platform::BrowserSurface> surface_;
    std::shared_ptr<platform::BrowserEventSink> sink_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<BrowserStore> store_;
    std::optional<std::filesystem::path> system_downloads_;
    std::shared_ptr<BrowserWorkLedger> ledger_;
    Poisonable<BrowserState> state_;
};

// StaleRevision when a revision is expected and the state has moved on.
[[nodiscard]] std::expected<void, BrowserRuntimeError> check_revision(const BrowserState& state,
                                                                      std::optional<std::uint64_t> expected);

// The folder downloads go to: the chosen one, else "Zelvo Browser" in the user's Downloads
// folder, else "downloads" in the browser's data folder.
[[nodiscard]] std::filesystem::path resolve_download_folder(
    const BrowserSettings& settings, const std::optional<std::filesystem::path>& system_downloads,
    const std::filesystem::path& data_folder);

}  // namespace zelvo::browser
