/*
 * Checks the JSON text that browser records turn into, and how enumeration names are read back.
 * Most tests build a record in memory, pass it through to_value and write_compact by way of one
 * shared helper, and compare the result with a literal string. That comparison covers key order,
 * spacing, escaping and number format as well as the values, so reordering or renaming a key in
 * the output fails here. The last two tests work on enumerations alone, reading them from JSON
 * values and listing their names. The tests share no state and can run in any order.
 */
#include "modules/browser/browser_state_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::browser {
namespace {

template <class T>
std::string written(const T& record) {
    // Conversion and text output are separate steps, and the second one returns a result that may
    // hold no text.
    auto text = json::write_compact(json::to_value(record));
    // A non-fatal check is needed because this function returns a value: the ASSERT form of the
    // macro does a bare return and compiles only in void functions.
    EXPECT_TRUE(text.has_value());
    // After a failed write the caller gets an empty string, so its own comparison fails too
    // instead of reading an absent value.
    return text ? *text : std::string();
}

// Takes the text by value so that it can be moved into the id. The text is passed on as given, and
// both the long zero-padded form and short ones such as tab-2 are used below.
TabId tab(std::string text) { return TabId::made(std::move(text)); }

// Only the id is set, so the rest of the expected text fixes the defaults. Absent optionals appear
// as null instead of being left out, and a zoom of one is written as 1.0, keeping its fraction so
// that it still reads as a floating-point number.
TEST(BrowserStateJson, WritesANewTabWithNullsAndWholeZoom) {
    EXPECT_EQ(written(BrowserTab{.id = tab("tab-0000000000000001")}),
              R"({"id":"tab-0000000000000001","profile":"normal","title":"","url":"","displayUrl":"",)"
              R"("state":"new_tab","loading":false,"canGoBack":false,"canGoForward":false,"zoom":1.0,)"
              R"("pinned":false,"playingAudio":false,"secure":false,"error":null,"compatibilityIssue":null})");
}

// A finite zoom gets the fewest digits that read back to the same double. Thus 1.1 stays 1.1,
// while 0.1 + 0.2 is a different double from 0.3 and needs all of 0.30000000000000004. JSON has no
// spelling for NaN or the infinities, so those become null and the record remains valid JSON.
TEST(BrowserStateJson, WritesZoomShortestAndNonFiniteAsNull) {
    const struct {
        double zoom;
        std::string_view text;
    } cases[] = {
        {0.5, "0.5"},
        {1.1, "1.1"},
        {2.0, "2.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        // Names the expected text in a failure message, since the cases share one assertion. The
        // three non-finite cases share the label null, and their order in the table tells them
        // apart.
        SCOPED_TRACE(c.text);
        const std::string text = written(BrowserTab{.zoom = c.zoom});
        // The search includes the key and the comma after the number, so a longer number cannot
        // pass as a prefix match. For the first case the fragment is "zoom":0.5, and an output of
        // 0.50 would not contain it.
        EXPECT_NE(text.find(fmt::format(R"("zoom":{},)", c.text)), std::string::npos) << text;
    }
}

TEST(BrowserStateJson, WritesALoadedPrivateTabWithItsErrorAndIssue) {
    // Every field differs from the new-tab defaults, so a field the writer skipped or hard-coded
    // would show up in the comparison.
    const BrowserTab loaded{.id = tab("tab-2"),
                            .profile = TabProfile::Private,
                            .title = "Página \"ç\"",
                            .url = "https://example.com/",
                            .display_url = "https://example.com/",
                            .state = TabState::Error,
                            .loading = true,
                            .can_go_back = true,
                            .can_go_forward = true,
                            .zoom = 1.25,
                            .pinned = true,
                            .playing_audio = true,
                            .secure = true,
                            .error = "Não foi possível carregar esta página. Verifica o endereço ou a ligação.",
                            .compatibility_issue = CompatibilityIssue::PermissionDenied};
    // Quotes inside the title are escaped with a backslash, while accented letters stay as plain
    // UTF-8 and slashes in addresses are left alone. Turning on ASCII-only output in the writer
    // would break this expectation.
    EXPECT_EQ(written(loaded),
              R"({"id":"tab-2","profile":"private","title":"Página \"ç\"","url":"https://example.com/",)"
              R"("displayUrl":"https://example.com/","state":"error","loading":true,"canGoBack":true,)"
              R"("canGoForward":true,"zoom":1.25,"pinned":true,"playingAudio":true,"secure":true,)"
              R"("error":"Não foi possível carregar esta página. Verifica o endereço ou a ligação.",)"
              R"("compatibilityIssue":"permission_denied"})");
}

// With nothing set, lists are written as [] and the missing active tab as null, so a reader finds
// the same keys as in a full snapshot.
TEST(BrowserStateJson, WritesAnEmptySnapshot) {
    EXPECT_EQ(written(BrowserSnapshot{}),
              R"({"schemaVersion":1,"runtimeRevision":0,"supported":false,"engine":{"nativeFind":false,)"
              R"("nativePrint":false,"nativeSuspend":false,"trackingPrevention":false,"downloadProgress":false,)"
              R"("downloadPauseResume":false},"workspaceActive":false,"viewportReady":false,"activeTabId":null,)"
              R"("tabs":[],"recentlyClosed":[],"settingsSummary":{"searchProvider":"duckduckgo",)"
              R"("trackingPrevention":"off","restorePreviousSession":false,"bookmarkBarVisible":false,)"
              R"("downloadDirectoryDisplay":""},"activeDownloadCount":0,"liveWebviewCount":0,)"
              R"("suspendedWebviewCount":0,"compatibilityNotices":[]})");
}

TEST(BrowserStateJson, WritesAFullSnapshotInItsKeyOrder) {
    // The revision is the largest unsigned 64-bit value, which a trip through double would round
    // up to 18446744073709551616. The closing time of -5 shows that times are signed. The engine
    // flags are given by position and alternate, so swapping two neighbours in the struct or in
    // the writer changes the text.
    BrowserSnapshot snapshot{
        .runtime_revision = 18446744073709551615u,
        .supported = true,
        .engine = {true, false, true, false, true, false},
        .workspace_active = true,
        .viewport_ready = true,
        .active_tab_id = tab("tab-a"),
        .tabs = {BrowserTab{.id = tab("tab-a"), .state = TabState::Live}},
        .recently_closed = {RecentlyClosedTab{tab("tab-b"), "B", "b.example", -5}},
        .settings_summary = {SearchProvider::Custom, TrackingPrevention::Strict, true, true, "/home/u/Downloads"},
        .active_download_count = 2,
        .live_webview_count = 1,
        .suspended_webview_count = 3,
        .compatibility_notices = {CompatibilityNotice{"nt-1", CompatibilityIssue::EngineUnavailable, "m", std::nullopt,
                                                      tab("tab-a"), true}},
    };
    // The key trackingPrevention occurs twice with different types: a boolean under engine, and a
    // name such as strict under settingsSummary. The nested tab is written in full, with the same
    // keys as a tab on its own.
    EXPECT_EQ(written(snapshot),
              R"({"schemaVersion":1,"runtimeRevision":18446744073709551615,"supported":true,"engine":)"
              R"({"nativeFind":true,"nativePrint":false,"nativeSuspend":true,"trackingPrevention":false,)"
              R"("downloadProgress":true,"downloadPauseResume":false},"workspaceActive":true,"viewportReady":true,)"
              R"("activeTabId":"tab-a","tabs":[{"id":"tab-a","profile":"normal","title":"","url":"",)"
              R"("displayUrl":"","state":"live","loading":false,"canGoBack":false,"canGoForward":false,)"
              R"("zoom":1.0,"pinned":false,"playingAudio":false,"secure":false,"error":null,)"
              R"("compatibilityIssue":null}],"recentlyClosed":[{"id":"tab-b","title":"B","displayUrl":"b.example",)"
              R"("closedAtUnixMs":-5}],"settingsSummary":{"searchProvider":"custom","trackingPrevention":"strict",)"
              R"("restorePreviousSession":true,"bookmarkBarVisible":true,)"
              R"("downloadDirectoryDisplay":"/home/u/Downloads"},"activeDownloadCount":2,"liveWebviewCount":1,)"
              R"("suspendedWebviewCount":3,"compatibilityNotices":[{"id":"nt-1","kind":"engine_unavailable",)"
              R"("message":"m","host":null,"tabId":"tab-a","offersExternalOpen":true}]})");
}

// Covers records with optional fields both empty and filled. Many are initialised by position, so
// changing the member order of a struct affects these cases. Short distinct values such as u and d
// reveal a swap of url and displayUrl.
TEST(BrowserStateJson, WritesTheListRecords) {
    const struct {
        // Holds its own copy of the output, because the writing happens while the table is being
        // built, before the loop starts.
        std::string text;
        std::string_view expected;
    } cases[] = {
        {written(Bookmark{BookmarkId::made("bm-1"), "T", "https://a.example/", "https://a.example/", std::nullopt,
                          1700000000000}),
         R"({"id":"bm-1","title":"T","url":"https://a.example/","displayUrl":"https://a.example/","folder":null,)"
         R"("createdAtUnixMs":1700000000000})"},
        {written(Bookmark{BookmarkId::made("bm-2"), "", "u", "d", "Work", 0}),
         R"({"id":"bm-2","title":"","url":"u","displayUrl":"d","folder":"Work","createdAtUnixMs":0})"},
        {written(HistoryEntry{HistoryId::made("hs-1"), "T", "u", "d", -1}),
         R"({"id":"hs-1","title":"T","url":"u","displayUrl":"d","visitedAtUnixMs":-1})"},
        {written(DownloadRecord{.id = DownloadId::made("dl-1"),
                                .file_name = "a.zip",
                                .state = DownloadState::Running,
                                .received_bytes = 10,
                                .started_at_unix_ms = 5}),
         R"({"id":"dl-1","fileName":"a.zip","sourceHost":null,"state":"running","totalBytes":null,)"
         R"("receivedBytes":10,"executable":false,"fromPrivateTab":false,"startedAtUnixMs":5,)"
         R"("completedAtUnixMs":null,"error":null})"},
        {written(DownloadRecord{DownloadId::made("dl-2"), "setup.exe", "cdn.example", DownloadState::Failed,
                                18446744073709551615u, 9007199254740993u, true, true, 5, 9,
                                "A transferência foi interrompida quando o Zelvo fechou."}),
         R"({"id":"dl-2","fileName":"setup.exe","sourceHost":"cdn.example","state":"failed",)"
         R"("totalBytes":18446744073709551615,"receivedBytes":9007199254740993,"executable":true,)"
         R"("fromPrivateTab":true,"startedAtUnixMs":5,"completedAtUnixMs":9,)"
         R"("error":"A transferência foi interrompida quando o Zelvo fechou."})"},
        {written(CompatibilityNotice{"nt-2", CompatibilityIssue::GoogleAuthentication, "x", "accounts.example",
                                     std::nullopt, false}),
         R"({"id":"nt-2","kind":"google_authentication","message":"x","host":"accounts.example","tabId":null,)"
         R"("offersExternalOpen":false})"},
    };
    // The second download carries 9007199254740993, which is 2^53 + 1 and has no exact double; it
    // would come out ending in 992 if byte counts passed through floating point.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Preferences and settings share most keys, but the settings text also has downloadDirectory,
// placed between showRecentOnNewTab and askWhereToSave. The {query} marker in a search template is
// written unchanged.
TEST(BrowserStateJson, WritesSettingsResultsAndTheFindEvent) {
    const struct {
        std::string text;
        std::string_view expected;
    } cases[] = {
        {written(BrowserPreferences{}),
         R"({"searchProvider":"duckduckgo","customSearchTemplate":null,"trackingPrevention":"off",)"
         R"("restorePreviousSession":false,"bookmarkBarVisible":false,"showRecentOnNewTab":false,)"
         R"("askWhereToSave":false,"generalAutofill":false})"},
        {written(BrowserPreferences{SearchProvider::Custom, "https://s.example/?q={query}",
                                    TrackingPrevention::Balanced, true, false, true, false, true}),
         R"({"searchProvider":"custom","customSearchTemplate":"https://s.example/?q={query}",)"
         R"("trackingPrevention":"balanced","restorePreviousSession":true,"bookmarkBarVisible":false,)"
         R"("showRecentOnNewTab":true,"askWhereToSave":false,"generalAutofill":true})"},
        {written(BrowserSettings{.search_provider = SearchProvider::Bing,
                                 .tracking_prevention = TrackingPrevention::Basic,
                                 .download_directory = "/d"}),
         R"({"searchProvider":"bing","customSearchTemplate":null,"trackingPrevention":"basic",)"
         R"("restorePreviousSession":false,"bookmarkBarVisible":false,"showRecentOnNewTab":false,)"
         R"("downloadDirectory":"/d","askWhereToSave":false,"generalAutofill":false})"},
        {written(FindInPageResult{.native = true, .found = true, .supported = true}),
         R"({"native":true,"matches":null,"found":true,"supported":true})"},
        {written(FindInPageResult{.native = true, .matches = 4294967295u, .found = true, .supported = true}),
         R"({"native":true,"matches":4294967295,"found":true,"supported":true})"},
        {written(PrintResult{.native_dialog = true, .supported = true}), R"({"nativeDialog":true,"supported":true})"},
        {written(FindMatches{tab("tab-1"), 3}), R"({"tabId":"tab-1","matches":3})"},
    };
    // An unknown match count is null, which is distinct from a count of zero. The count 4294967295
    // is the largest unsigned 32-bit value and would turn into -1 if narrowed to a signed one.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// The data files read these back by name, or as {"name": null}; case matters.
TEST(BrowserStateJson, ReadsEnumerationsByExactName) {
    EXPECT_EQ(json::read<DownloadState>(json::Value("paused")), DownloadState::Paused);
    // The object form carries the name as its single key with null as the value, and gives the
    // same result as the bare string.
    EXPECT_EQ(json::read<SearchProvider>(json::Value::parse(R"({"custom":null})")), SearchProvider::Custom);
    EXPECT_EQ(json::read<TrackingPrevention>(json::Value("strict")), TrackingPrevention::Strict);
    // One capital letter is enough to be refused. The error quotes the rejected text and then
    // lists the accepted names in order, so adding or renaming a value changes this message as
    // well.
    EXPECT_EQ(json::read<DownloadState>(json::Value("Paused")).error().text(),
              "unknown variant `Paused`, expected one of `requested`, `running`, `paused`, `completed`, "
              "`cancelled`, `failed`");
    EXPECT_EQ(json::read<SearchProvider>(json::Value("DuckDuckGo")).error().text(),
              "unknown variant `DuckDuckGo`, expected one of `duckduckgo`, `google`, `bing`, `custom`");
}

// The names the page and the stored files use, in the order the values compare.
template <class E, std::size_t N>
std::string names(const E (&values)[N]) {
    // Joins the names with single spaces, putting a space before each name except the first. The
    // array size is deduced from the braced list at the call, which must hold values of one
    // enumeration.
    std::string out;
    for (const E value : values) out += std::string(out.empty() ? "" : " ") + std::string(json::name_of(value));
    return out;
}

// The lists are written out by hand, so a new enumerator is covered once it is added to its list
// and to the expected text. Since these names are also in stored files, changing one affects
// reading data already saved.
TEST(BrowserStateJson, NamesEveryEnumerationValue) {
    using C = CompatibilityIssue;
    using D = DownloadState;
    using S = TabState;
    EXPECT_EQ(names({S::NewTab, S::Creating, S::Live, S::Suspended, S::Discarded, S::Error}),
              "new_tab creating live suspended discarded error");
    EXPECT_EQ(names({D::Requested, D::Running, D::Paused, D::Completed, D::Cancelled, D::Failed}),
              "requested running paused completed cancelled failed");
    EXPECT_EQ(names({C::GoogleAuthentication, C::PermissionDenied, C::PopupBlocked, C::BlockedScheme,
                     C::EngineUnavailable, C::NavigationFailed, C::FeatureUnsupported}),
              "google_authentication permission_denied popup_blocked blocked_scheme engine_unavailable "
              "navigation_failed feature_unsupported");
}

}  // namespace
}  // namespace zelvo::browser
