#pragma once
// The browser model behind the runtime's one lock, and the pure steps every operation of the
// runtime shares on it: identifiers, tab insertion, notices, the visibility rule, the
// snapshot and the copies handed to the store. Nothing here locks, calls the page engine or
// touches a file.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/browser/browser_ids.hpp"
#include "modules/browser/browser_requests.hpp"
#include "modules/browser/browser_state_json.hpp"
#include "modules/browser/browser_store.hpp"
#include "platform/browser_surface.hpp"

namespace zelvo::browser {

inline constexpr std::size_t max_recently_closed = 25;
inline constexpr std::size_t max_history_entries = 10000;
inline constexpr std::size_t max_notices = 8;
inline constexpr std::size_t max_title_bytes = 512;
inline constexpr std::size_t max_notice_bytes = 400;
inline constexpr std::uint64_t session_write_interval_ms = 2000;
inline constexpr std::string_view download_id_prefix = "dl-";

struct TabRecord {
    BrowserTab view;  // what the snapshot shows
    std::vector<DownloadId> active_downloads{};
    std::optional<std::string> surface_label{};  // none while the tab has no web view
    std::optional<std::string> pending_url{};    // to load once the web view exists
    bool close_pending = false;                  // closed while its web view was being made
    bool was_creating = false;                   // the workspace was left while it was made
    bool host_flag = false;                      // the web view was created visible
    bool discard_when_idle = false;              // discard it once its last download ends
};

struct BrowserState {
    explicit BrowserState(std::uint64_t id_seed) : ids(id_seed) {}

    std::optional<ViewportBounds> viewport{};
    bool viewport_ready = false;
    bool workspace_active = false;
    bool occluded = false;
    bool session_saved_once = false;
    std::uint64_t last_session_save_ms = 0;
    bool session_dirty = false;
    std::vector<TabId> tab_order{};
    std::map<TabId, TabRecord> tabs{};
    std::optional<TabId> active_tab{};
    std::deque<RecentlyClosedTab> recently_closed{};  // newest first
    std::vector<Bookmark> bookmarks{};                // in the order they were added
    std::deque<HistoryEntry> history{};               // newest first
    std::deque<DownloadRecord> downloads{};           // newest first
    std::map<DownloadId, TabId> download_owners{};
    std::map<DownloadId, std::uint64_t> download_tickets{};  // the work ledger's, per running download
    std::deque<CompatibilityNotice> notices{};               // newest first
    std::deque<TabId> pending_surfaces{};
    std::optional<TabId> creation_in_flight{};
    BrowserSettings settings{};
    std::optional<std::string> private_session{};  // the private profile's key
    std::uint64_t revision = 1;
    BrowserIdGenerator ids;
    // The sequence number of the last copy taken of each file.
    std::array<std::uint64_t, browser_file_count> file_sequences{};

    [[nodiscard]] TabRecord* find_tab(const TabId& id);
    [[nodiscard]] TabRecord* find_tab(std::string_view id);
    // Makes a tab of `profile` (and the private session's key for the first private tab),
    // appends it to the strip and makes it active when none is.
    TabId insert_tab(TabProfile profile);
    // Takes the tab out of the map and the strip; the first tab left becomes active when it
    // was the active one.
    void remove_tab(const TabId& id);
    [[nodiscard]] std::size_t private_tab_count() const;
    [[nodiscard]] DownloadRecord* find_download(std::string_view id);
    // Takes the download out of the map of owners and its owner's active downloads; answers
    // its work ticket, taken out too, for the caller to release once the lock is gone.
    [[nodiscard]] std::optional<std::uint64_t> release_download_owner(const DownloadId& id);
    // Replaces the notice of the same kind for the same tab, newest first, at most eight.
    void add_notice(CompatibilityIssue kind, std::string_view message, std::optional<std::string> host,
                    std::optional<TabId> tab, bool offers_external_open);
    // Puts a visit of a normal tab at the front unless the newest entry has the same address.
    void record_visit(const TabRecord& tab, std::int64_t now_ms);
    // A title that arrives once the visit was recorded names the newest entry of the tab's
    // address; answers whether it changed that entry.
    bool title_visit(const TabRecord& tab);

    [[nodiscard]] FileCopy<BrowserSettings> copy_settings();
    [[nodiscard]] FileCopy<std::vector<Bookmark>> copy_bookmarks();
    [[nodiscard]] FileCopy<std::vector<HistoryEntry>> copy_history();
    [[nodiscard]] FileCopy<std::vector<DownloadRecord>> copy_downloads();
    // The normal tabs with an address, in strip order, and the active one's place among them.
    [[nodiscard]] FileCopy<SessionFile> copy_session();

private:
    [[nodiscard]] std::uint64_t next_sequence(BrowserFile file);
};

// One command for a web view, queued under the lock and sent after it is released.
struct SurfaceCommand {
    enum class Kind {
        Navigate,
        GoBack,
        GoForward,
        Stop,
        Reload,
        SetBounds,
        Show,
        Hide,
        SetFocus,
        Resume,
        SetZoom,
        SetTrackingPrevention
    };
    Kind kind;
    std::string label;
    std::string address{};             // Navigate
    platform::SurfaceBounds bounds{};  // SetBounds
    double zoom = 1.0;                 // SetZoom
    TrackingPrevention level = TrackingPrevention::Balanced;
};

// Which web view shows: only the active tab's, and only while the workspace is active, the
// content area is ready and nothing covers the surfaces. For every tab with a web view, in
// id order: Hide; or for the shown one SetBounds, Resume when it was suspended (the tab is
// live again), Show and SetFocus.
[[nodiscard]] std::vector<SurfaceCommand> visibility_commands(BrowserState& state);

[[nodiscard]] platform::SurfaceBounds surface_bounds(const std::optional<ViewportBounds>& viewport);

// The figures the snapshot asks of the engine, asked while the lock is held.
struct EngineFigures {
    bool supported = false;
    EngineCapabilities capabilities{};
};

[[nodiscard]] BrowserSnapshot build_snapshot(const BrowserState& state, const EngineFigures& engine,
                                             const std::filesystem::path& download_folder);

[[nodiscard]] bool is_unfinished(DownloadState state);

}  // namespace zelvo::browser
