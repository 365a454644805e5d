/*
 * Declares the records and enumerations that the browser model is made of and pairs them with
 * constexpr tables of their JSON names. The JSON core selects a table by the type inside
 * json::For. The snapshot's table builds on those of the tab, the closed tab, the settings
 * summary, the notice and the engine's capabilities, which are nested in it. A struct and its
 * table must change together, since a member without a row is neither written nor read.
 */
#pragma once
// The records the browser answers and stores, each described once by a table that reads and
// writes it (core/json_table.hpp): compact, every key in the table's order, an absent value
// written as null. Numbers follow the core writer: u64 and i64 exact, f64 in the shortest
// form that reads back (a whole value keeps ".0"), a value that is not finite as null.
//
// Enumerations are written as their names and read from a name or from {"name": null};
// names are compared exactly. Bookmark, HistoryEntry, DownloadRecord and BrowserSettings
// are also the records of the browser's data files: a stored record and the record sent to
// the page are the same JSON object. Read back from a file, they skip keys they do not know
// and may be given as an array of their values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"
#include "modules/browser/browser_ids.hpp"
#include "modules/browser/search_template.hpp"
#include "platform/browser_surface.hpp"

// The port's records are written with the snapshot; their tables live in the port's
// namespace, where the JSON core looks for them.
namespace zelvo::platform {

// These names also end up in the settings file through BrowserSettings, so changing one makes
// values stored under the old name unreadable.
constexpr auto json_enum(json::For<TrackingPrevention>) {
    return json::enum_names<TrackingPrevention>({{TrackingPrevention::Off, "off"},
                                                 {TrackingPrevention::Basic, "basic"},
                                                 {TrackingPrevention::Balanced, "balanced"},
                                                 {TrackingPrevention::Strict, "strict"}});
}

// Written as the snapshot's "engine" object. Its "trackingPrevention" key belongs to the engine's
// capabilities and is separate from the level stored under the same key in the settings.
constexpr auto json_record(json::For<EngineCapabilities>) {
    using E = EngineCapabilities;
    using json::field;
    return json::record(
        "EngineCapabilities", field("nativeFind", &E::native_find), field("nativePrint", &E::native_print),
        field("nativeSuspend", &E::native_suspend), field("trackingPrevention", &E::tracking_prevention),
        field("downloadProgress", &E::download_progress), field("downloadPauseResume", &E::download_pause_resume));
}

}  // namespace zelvo::platform

namespace zelvo::browser {

using json::field;
using platform::EngineCapabilities;
using platform::TrackingPrevention;

// ---- Enumerations, in the order their values compare ----

enum class TabState { NewTab, Creating, Live, Suspended, Discarded, Error };
// The profile decides what is remembered: copy_session leaves private tabs out, and title_visit
// never changes history for them.
enum class TabProfile { Normal, Private };
// is_unfinished treats the first three as still in progress and the rest as ended. A new state
// counts as ended until it is added there.
enum class DownloadState { Requested, Running, Paused, Completed, Cancelled, Failed };
// Together with the tab, the kind identifies a notice: add_notice keeps one per pair, so two
// different problems of one kind on the same tab show only the later.
enum class CompatibilityIssue {
    GoogleAuthentication,
    PermissionDenied,
    PopupBlocked,
    BlockedScheme,
    EngineUnavailable,
    NavigationFailed,
    FeatureUnsupported,
};

// These names reach the page through the snapshot. The session copy holds just title, address and
// pinned mark, so a tab's state is not carried over in it.
constexpr auto json_enum(json::For<TabState>) {
    return json::enum_names<TabState>({{TabState::NewTab, "new_tab"},
                                       {TabState::Creating, "creating"},
                                       {TabState::Live, "live"},
                                       {TabState::Suspended, "suspended"},
                                       {TabState::Discarded, "discarded"},
                                       {TabState::Error, "error"}});
}
constexpr auto json_enum(json::For<TabProfile>) {
    return json::enum_names<TabProfile>({{TabProfile::Normal, "normal"}, {TabProfile::Private, "private"}});
}
// Stored with each download record, so the names must stay readable for files already written.
constexpr auto json_enum(json::For<DownloadState>) {
    return json::enum_names<DownloadState>({{DownloadState::Requested, "requested"},
                                            {DownloadState::Running, "running"},
                                            {DownloadState::Paused, "paused"},
                                            {DownloadState::Completed, "completed"},
                                            {DownloadState::Cancelled, "cancelled"},
                                            {DownloadState::Failed, "failed"}});
}
// Used in two places of the snapshot, a tab's compatibilityIssue and a notice's kind, so one name
// serves both.
constexpr auto json_enum(json::For<CompatibilityIssue>) {
    return json::enum_names<CompatibilityIssue>({{CompatibilityIssue::GoogleAuthentication, "google_authentication"},
                                                 {CompatibilityIssue::PermissionDenied, "permission_denied"},
                                                 {CompatibilityIssue::PopupBlocked, "popup_blocked"},
                                                 {CompatibilityIssue::BlockedScheme, "blocked_scheme"},
                                                 {CompatibilityIssue::EngineUnavailable, "engine_unavailable"},
                                                 {CompatibilityIssue::NavigationFailed, "navigation_failed"},
                                                 {CompatibilityIssue::FeatureUnsupported, "feature_unsupported"}});
}
// Stored in the settings file and also read from save requests, so a renamed value affects both.
constexpr auto json_enum(json::For<SearchProvider>) {
    return json::enum_names<SearchProvider>({{SearchProvider::DuckDuckGo, "duckduckgo"},
                                             {SearchProvider::Google, "google"},
                                             {SearchProvider::Bing, "bing"},
                                             {SearchProvider::Custom, "custom"}});
}

// ---- The snapshot ----

struct BrowserTab {
    TabId id{};
    TabProfile profile = TabProfile::Normal;
    std::string title{};
    // Empty while the tab has no address; copy_session skips such a tab. History compares this
    // form, not the displayed one, to recognise a repeated visit.
    std::string url{};          // normalised
    std::string display_url{};  // as the user sees it
    // The snapshot's web view counts are derived from this value, so it must follow what really
    // happens to the web view.
    TabState state = TabState::NewTab;
    bool loading = false;
    bool can_go_back = false;
    bool can_go_forward = false;
    // A factor, where 1.0 is the unscaled page. The default is written as 1.0, not 1.
    double zoom = 1.0;
    // Kept in the session copy, so a pinned tab can come back pinned.
    bool pinned = false;
    bool playing_audio = false;
    bool secure = false;
    std::optional<std::string> error{};  // the last load failure's text
    // Held by the tab itself, so it does not vanish when the list of notices drops its oldest
    // entry.
    std::optional<CompatibilityIssue> compatibility_issue{};
};
// Each row ties a key to a member pointer. Swapping two members of the same type, such as
// can_go_back and can_go_forward, still compiles and sends wrong values, so check the pairs by
// eye.
constexpr auto json_record(json::For<BrowserTab>) {
    using T = BrowserTab;
    return json::record("BrowserTab", field("id", &T::id), field("profile", &T::profile), field("title", &T::title),
                        field("url", &T::url), field("displayUrl", &T::display_url), field("state", &T::state),
                        field("loading", &T::loading), field("canGoBack", &T::can_go_back),
                        field("canGoForward", &T::can_go_forward), field("zoom", &T::zoom), field("pinned", &T::pinned),
                        field("playingAudio", &T::playing_audio), field("secure", &T::secure),
                        field("error", &T::error), field("compatibilityIssue", &T::compatibility_issue));
}

// Carries the address as displayed but not the normalised one, and no profile.
struct RecentlyClosedTab {
    TabId id{};
    std::string title{};
    std::string display_url{};
    // Milliseconds since the Unix epoch, signed like the other times in these records.
    std::int64_t closed_at_unix_ms = 0;
};
constexpr auto json_record(json::For<RecentlyClosedTab>) {
    using R = RecentlyClosedTab;
    return json::record("RecentlyClosedTab", field("id", &R::id), field("title", &R::title),
                        field("displayUrl", &R::display_url), field("closedAtUnixMs", &R::closed_at_unix_ms));
}

// The part of the settings the snapshot shows. build_snapshot copies four values from
// BrowserSettings and takes the folder from its own argument, so a folder can be shown even when
// the settings name none. The custom search template is not passed on here.
struct BrowserSettingsSummary {
    SearchProvider search_provider = SearchProvider::DuckDuckGo;
    // This default differs from the one in BrowserSettings, but build_snapshot overwrites it with
    // the setting in force.
    TrackingPrevention tracking_prevention = TrackingPrevention::Off;
    bool restore_previous_session = false;
    bool bookmark_bar_visible = false;
    std::string download_directory_display{};
};
constexpr auto json_record(json::For<BrowserSettingsSummary>) {
    using S = BrowserSettingsSummary;
    return json::record("BrowserSettingsSummary", field("searchProvider", &S::search_provider),
                        field("trackingPrevention", &S::tracking_prevention),
                        field("restorePreviousSession", &S::restore_previous_session),
                        field("bookmarkBarVisible", &S::bookmark_bar_visible),
                        field("downloadDirectoryDisplay", &S::download_directory_display));
}

struct CompatibilityNotice {
    // A replacement gets a new id even when kind, tab and text are the same, so the page can tell
    // it from the notice it replaced.
    std::string id{};  // "nt-" and 16 hexadecimal digits
    // Only a starting value; add_notice sets the real kind.
    CompatibilityIssue kind = CompatibilityIssue::GoogleAuthentication;
    // The limit is max_notice_bytes, 400, counted in bytes and not in characters, so text outside
    // ASCII reaches it sooner.
    std::string message{};  // already translated and cut
    std::optional<std::string> host{};
    // None for a notice that belongs to no tab, written as null.
    std::optional<TabId> tab_id{};
    bool offers_external_open = false;
};
constexpr auto json_record(json::For<CompatibilityNotice>) {
    using N = CompatibilityNotice;
    return json::record("CompatibilityNotice", field("id", &N::id), field("kind", &N::kind),
                        field("message", &N::message), field("host", &N::host), field("tabId", &N::tab_id),
                        field("offersExternalOpen", &N::offers_external_open));
}

struct BrowserSnapshot {
    // build_snapshot does not set it, so this default is what goes out.
    std::uint32_t schema_version = 1;
    // Taken from the state's revision, which starts at 1.
    std::uint64_t runtime_revision = 0;
    bool supported = false;
    EngineCapabilities engine{};
    bool workspace_active = false;
    bool viewport_ready = false;
    // None when the strip is empty: the first tab inserted becomes active, and a removed active
    // tab hands over to one that is left.
    std::optional<TabId> active_tab_id{};
    std::vector<BrowserTab> tabs{};                    // tab-strip order
    std::vector<RecentlyClosedTab> recently_closed{};  // newest first
    BrowserSettingsSummary settings_summary{};
    // Counts requested, running and paused downloads: one running, one paused and one completed
    // give 2.
    std::uint64_t active_download_count = 0;
    // Counts tabs in state Live. A tab still in Creating is in neither this figure nor the
    // suspended one.
    std::uint64_t live_webview_count = 0;
    std::uint64_t suspended_webview_count = 0;
    std::vector<CompatibilityNotice> compatibility_notices{};  // newest first
};
// Nested records and lists are written through their own tables, so a key added to BrowserTab
// appears here without a change to this one.
constexpr auto json_record(json::For<BrowserSnapshot>) {
    using S = BrowserSnapshot;
    return json::record(
        "BrowserSnapshot", field("schemaVersion", &S::schema_version), field("runtimeRevision", &S::runtime_revision),
        field("supported", &S::supported), field("engine", &S::engine), field("workspaceActive", &S::workspace_active),
        field("viewportReady", &S::viewport_ready), field("activeTabId", &S::active_tab_id), field("tabs", &S::tabs),
        field("recentlyClosed", &S::recently_closed), field("settingsSummary", &S::settings_summary),
        field("activeDownloadCount", &S::active_download_count), field("liveWebviewCount", &S::live_webview_count),
        field("suspendedWebviewCount", &S::suspended_webview_count),
        field("compatibilityNotices", &S::compatibility_notices));
}

// ---- Bookmarks, history and downloads ----

struct Bookmark {
    BookmarkId id{};
    std::string title{};
    std::string url{};
    std::string display_url{};
    // None for a bookmark outside any folder, which is not the same value as an empty name.
    std::optional<std::string> folder{};
    std::int64_t created_at_unix_ms = 0;
    // Compares every member, id and time included, so two bookmarks of the same page made
    // separately are not equal.
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};
// Since a record may also be an array of values, the order of the rows is part of the format: the
// second value is the title and the third the address. Moving a row changes what such an array
// means.
constexpr auto json_record(json::For<Bookmark>) {
    using B = Bookmark;
    return json::record("Bookmark", field("id", &B::id), field("title", &B::title), field("url", &B::url),
                        field("displayUrl", &B::display_url), field("folder", &B::folder),
                        field("createdAtUnixMs", &B::created_at_unix_ms))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct HistoryEntry {
    HistoryId id{};
    // The tab's title at the time of the visit. title_visit replaces it when the page's title
    // arrives later, as long as this is still the newest entry.
    std::string title{};
    std::string url{};
    std::string display_url{};
    // The time of the visit; a later change of title leaves it alone.
    std::int64_t visited_at_unix_ms = 0;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};
constexpr auto json_record(json::For<HistoryEntry>) {
    using H = HistoryEntry;
    return json::record("HistoryEntry", field("id", &H::id), field("title", &H::title), field("url", &H::url),
                        field("displayUrl", &H::display_url), field("visitedAtUnixMs", &H::visited_at_unix_ms))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// Unlike a tab's list of active downloads, the record says nothing of its owner or work ticket:
// those are in separate maps of the state and do not go into the file.
struct DownloadRecord {
    DownloadId id{};
    std::string file_name{};
    std::optional<std::string> source_host{};
    DownloadState state = DownloadState::Requested;
    // Absent and 0 differ: without a total no share can be worked out, while 0 is a size that was
    // announced.
    std::optional<std::uint64_t> total_bytes{};  // none when the source announced no size
    std::uint64_t received_bytes = 0;
    bool executable = false;
    // Kept in the record because the link to the owning tab is dropped by release_download_owner,
    // after which the profile could not be looked up.
    bool from_private_tab = false;
    std::int64_t started_at_unix_ms = 0;
    // Written as null while unset, so a reader need not treat time 0 as a special value.
    std::optional<std::int64_t> completed_at_unix_ms{};
    std::optional<std::string> error{};
};
// Eleven values in this order make up the array form. A new row belongs at the end, so that the
// places of the existing values do not move.
constexpr auto json_record(json::For<DownloadRecord>) {
    using D = DownloadRecord;
    return json::record("DownloadRecord", field("id", &D::id), field("fileName", &D::file_name),
                        field("sourceHost", &D::source_host), field("state", &D::state),
                        field("totalBytes", &D::total_bytes), field("receivedBytes", &D::received_bytes),
                        field("executable", &D::executable), field("fromPrivateTab", &D::from_private_tab),
                        field("startedAtUnixMs", &D::started_at_unix_ms),
                        field("completedAtUnixMs", &D::completed_at_unix_ms), field("error", &D::error))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// ---- Settings ----

// The settings the user edits: BrowserSettings without the download folder. Read from
// save requests, which refuse any other key (downloadDirectory included).
struct BrowserPreferences {
    SearchProvider search_provider = SearchProvider::DuckDuckGo;
    std::optional<std::string> custom_search_template{};
    // The one default that differs from BrowserSettings, which starts at Balanced. A default-made
    // BrowserPreferences is therefore not the editable part of default-made settings.
    TrackingPrevention tracking_prevention = TrackingPrevention::Off;
    bool restore_previous_session = false;
    bool bookmark_bar_visible = false;
    bool show_recent_on_new_tab = false;
    bool ask_where_to_save = false;
    bool general_autofill = false;
    friend bool operator==(const BrowserPreferences&, const BrowserPreferences&) = default;
};
// UnknownFields::Ignore is left out on purpose of the rule above: with it, a request carrying
// downloadDirectory would be accepted and the key dropped without a word. The array form has eight
// values here, with askWhereToSave seventh.
constexpr auto json_record(json::For<BrowserPreferences>) {
    using P = BrowserPreferences;
    return json::record("BrowserPreferences", field("searchProvider", &P::search_provider),
                        field("customSearchTemplate", &P::custom_search_template),
                        field("trackingPrevention", &P::tracking_prevention),
                        field("restorePreviousSession", &P::restore_previous_session),
                        field("bookmarkBarVisible", &P::bookmark_bar_visible),
                        field("showRecentOnNewTab", &P::show_recent_on_new_tab),
                        field("askWhereToSave", &P::ask_where_to_save), field("generalAutofill", &P::general_autofill))
        .with(json::ArrayForm::Accept);
}

// The whole settings record, as the settings file stores it.
struct BrowserSettings {
    SearchProvider search_provider = SearchProvider::DuckDuckGo;
    // None when the user has given no template, kept apart from an empty text.
    std::optional<std::string> custom_search_template{};
    // The level in force until the settings are loaded or saved, since a new BrowserState starts
    // from a default-made record.
    TrackingPrevention tracking_prevention = TrackingPrevention::Balanced;
    bool restore_previous_session = false;
    bool bookmark_bar_visible = false;
    bool show_recent_on_new_tab = false;
    // None when no folder was chosen. It is text and not a path, so it goes through JSON like any
    // other string.
    std::optional<std::string> download_directory{};
    bool ask_where_to_save = false;
    bool general_autofill = false;
    // Covers the download folder as well, so a change of folder alone makes two records differ.
    friend bool operator==(const BrowserSettings&, const BrowserSettings&) = default;
};
// Nine values, with downloadDirectory seventh and askWhereToSave eighth. An array written for
// BrowserPreferences has a truth value in seventh place, so the two array forms cannot stand in
// for each other.
constexpr auto json_record(json::For<BrowserSettings>) {
    using S = BrowserSettings;
    return json::record("BrowserSettings", field("searchProvider", &S::search_provider),
                        field("customSearchTemplate", &S::custom_search_template),
                        field("trackingPrevention", &S::tracking_prevention),
                        field("restorePreviousSession", &S::restore_previous_session),
                        field("bookmarkBarVisible", &S::bookmark_bar_visible),
                        field("showRecentOnNewTab", &S::show_recent_on_new_tab),
                        field("downloadDirectory", &S::download_directory),
                        field("askWhereToSave", &S::ask_where_to_save), field("generalAutofill", &S::general_autofill))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// ---- Results of find, print and the find-matches event ----

struct FindInPageResult {
    bool native = false;                     // the engine's own find was used
    // None means the number is unknown, 0 means that nothing matched. The separate found flag lets
    // a hit be reported without a number.
    std::optional<std::uint32_t> matches{};  // when known
    bool found = false;
    // Tells a search that could not be made from one that found nothing; found is false in both
    // cases.
    bool supported = false;
};
constexpr auto json_record(json::For<FindInPageResult>) {
    using F = FindInPageResult;
    return json::record("FindInPageResult", field("native", &F::native), field("matches", &F::matches),
                        field("found", &F::found), field("supported", &F::supported));
}

// Both flags start false, so a result nobody filled in reads as printing not supported.
struct PrintResult {
    bool native_dialog = false;
    bool supported = false;
};
constexpr auto json_record(json::For<PrintResult>) {
    return json::record("PrintResult", field("nativeDialog", &PrintResult::native_dialog),
                        field("supported", &PrintResult::supported));
}

// Names the tab because the event arrives apart from the request. The number is not optional here,
// unlike in FindInPageResult, so an unknown count cannot be expressed.
struct FindMatches {
    TabId tab_id{};
    std::uint32_t matches = 0;
};
constexpr auto json_record(json::For<FindMatches>) {
    return json::record("FindMatches", field("tabId", &FindMatches::tab_id), field("matches", &FindMatches::matches));
}

}  // namespace zelvo::browser
