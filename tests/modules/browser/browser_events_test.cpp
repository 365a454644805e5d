// The engine's reports applied to the model, and the events the pages receive.
#include "modules/browser/browser_events.hpp"

#include <atomic>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"

namespace zelvo::browser {
namespace {

namespace event = platform::browser_event;
using platform::BrowserPlatformEvent;
using testing::eventually;
using zelvo::testing::english_key;

// Closes the loop that the plain fixture leaves open: the scripted surface reports to the sink,
// the sink hands the report to the runtime, and what the runtime sends to the pages passes through
// the app handle into the recorded events.
class BrowserEventsTest : public BrowserFixture {
protected:
    // The runtime takes the sink when it is built, while the sink needs the runtime to deliver
    // reports. So the sink is made first, then the runtime, and install() joins them last.
    void SetUp() override {
        sink = std::make_shared<WindowBrowserEventSink>(app);
        surface->attach_sink(sink);
        build(sink);
        sink->install(runtime);
    }
    // gtest calls this before the fixture is destroyed, so the hub runtime stops while the states,
    // the recorder and the sink still exist.
    void TearDown() override { hub_runtime.shut_down(); }

    // A missing event throws from at(), which fails the test instead of reading past the end. A
    // payload that cannot be written becomes an empty string, which matches none of the expected
    // texts.
    [[nodiscard]] std::string payload_of(std::size_t index) const {
        return json::write_compact(events.events().at(index).second).value_or("");
    }

    // Declared before the app handle, together with the hub runtime and the recorder, because the
    // handle is built from all three. Members are made in this order and destroyed in reverse.
    hub::StateRegistry states;
    hub::Runtime hub_runtime{1, 2};
    RecordedEvents events;
    hub::AppHandle app{states, hub_runtime, events};
    std::shared_ptr<WindowBrowserEventSink> sink;
};

// The rows share one tab and run in order, so state carries over: the failed surface clears the
// loading flag set by the navigation before it, and the refused address must leave the address
// stored by the row above. Moving a row can break its neighbours.
TEST_F(BrowserEventsTest, EachTabReportChangesItsTabAndTheRevision) {
    const TabId tab = live_tab(show_workspace(), "https://example.com/");
    const std::string id = tab.text();
    std::string long_title;
    // Each round adds three bytes: two for the accented letter in UTF-8 and one control character.
    // Without the control characters 2000 bytes remain, so the title must still be cut, and the
    // limit of 512 bytes holds exactly 256 whole letters.
    for (int i = 0; i < 1000; ++i) long_title += "á\x01";
    // The two steps say how far the revision must rise when the report names the live tab and when
    // it names a tab that does not exist. They differ only for completed navigations: 1 for the
    // known tab, 0 for the unknown one.
    const struct {
        std::string_view name;
        BrowserPlatformEvent known;
        std::function<void(const BrowserTab&)> check;
        std::uint64_t known_step;
        std::uint64_t unknown_step;
    } cases[] = {
        {"surface ready keeps a live tab live", event::SurfaceReady{id},
         [](const BrowserTab& t) { EXPECT_EQ(t.state, TabState::Live); }, 1, 1},
        {"navigation starting", event::NavigationStarting{id, "https://x/"},
         [](const BrowserTab& t) { EXPECT_TRUE(t.loading); }, 1, 1},
        {"surface failed", event::SurfaceFailed{id, std::string(300, 'e') + "\n"},
         [](const BrowserTab& t) {
             EXPECT_EQ(t.state, TabState::Error);
             EXPECT_FALSE(t.loading);
             // The report carried 300 letters and a line break; the stored error is cut to 240
             // characters.
             EXPECT_EQ(t.error, std::string(240, 'e'));
         },
         1, 1},
        {"navigation failed", event::NavigationCompleted{id, "https://example.com/", false},
         [](const BrowserTab& t) {
             EXPECT_EQ(t.state, TabState::Error);
             // The report has no text of its own, only a false success flag, so the error shown
             // comes from the catalogue.
             EXPECT_EQ(t.error, english_key("backend.browser.tab.pageFailed"));
         },
         1, 0},
        {"navigation completed", event::NavigationCompleted{id, "https://User@Example.com:443/b", true},
         [](const BrowserTab& t) {
             EXPECT_EQ(t.state, TabState::Live);
             EXPECT_FALSE(t.loading);
             EXPECT_EQ(t.error, std::nullopt);
             // The host is lowercased and the default port 443 dropped, but the user name stays in
             // the address that is loaded. Only the display address leaves it out.
             EXPECT_EQ(t.url, "https://User@example.com/b");
             EXPECT_EQ(t.display_url, "https://example.com/b");
         },
         1, 0},
        {"completed at a refused address keeps the address", event::NavigationCompleted{id, "file:///etc/x", true},
         [](const BrowserTab& t) { EXPECT_EQ(t.url, "https://User@example.com/b"); }, 1, 0},
        {"title", event::TitleChanged{id, long_title},
         [](const BrowserTab& t) {
             EXPECT_LE(t.title.size(), 512U);
             EXPECT_EQ(t.title.find('\x01'), std::string::npos);
             EXPECT_TRUE(t.title.ends_with("á"));
         },
         1, 1},
        {"history", event::HistoryChanged{id, true, false},
         [](const BrowserTab& t) { EXPECT_TRUE(t.can_go_back && !t.can_go_forward); }, 1, 1},
        {"audio", event::AudioChanged{id, true}, [](const BrowserTab& t) { EXPECT_TRUE(t.playing_audio); }, 1, 1},
        {"permission", event::PermissionDenied{id, platform::PermissionKind::Camera},
         [](const BrowserTab& t) { EXPECT_EQ(t.compatibility_issue, CompatibilityIssue::PermissionDenied); }, 1, 1},
        {"discard of a live tab does nothing", event::DiscardRequested{id},
         [](const BrowserTab& t) { EXPECT_NE(t.state, TabState::Discarded); }, 0, 0},
        {"process failed", event::ProcessFailed{id},
         [](const BrowserTab& t) {
             EXPECT_EQ(t.state, TabState::Error);
             EXPECT_EQ(t.error, english_key("backend.browser.tab.processEnded"));
         },
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for every row, as the checks are on the step and not on an absolute revision.
        // Taking a snapshot must not raise the revision itself, or the rows that expect 0 would
        // fail.
        std::uint64_t before = revision();
        ASSERT_TRUE(runtime->apply_event(c.known));
        const BrowserSnapshot after = snapshot();
        EXPECT_EQ(after.runtime_revision, before + c.known_step);
        c.check(tab_view(after, tab));

        BrowserPlatformEvent unknown = c.known;
        // The same report is sent again under an unknown id. It must be accepted without an error
        // even though there is no tab to change.
        std::visit(
            [](auto& report) {
                // The lambda is generic, so the requires test drops the assignment for report
                // types without a tab_id instead of failing to compile.
                if constexpr (requires { report.tab_id; }) report.tab_id = "tab-unknown";
            },
            unknown);
        before = revision();
        ASSERT_TRUE(runtime->apply_event(unknown));
        EXPECT_EQ(revision(), before + c.unknown_step);
    }
    // The crash took the web view: nothing runs any more.
    EXPECT_FALSE(runtime->has_running_entries());
}

// Two completed loads of one address in a row leave a single visit, and the private tab's load
// leaves none. Four loads therefore give two entries, newest first.
TEST_F(BrowserEventsTest, CompletedNavigationsRecordVisitsOfNormalTabsOnly) {
    const TabId normal = live_tab(show_workspace());
    const TabId hidden = live_tab(runtime->create_tab(TabProfile::Private)->first);
    // An ASSERT inside the lambda returns from the lambda alone; the test goes on after a failure
    // there.
    const auto complete = [&](const TabId& tab, std::string_view url) {
        ASSERT_TRUE(runtime->apply_event(event::NavigationCompleted{tab.text(), std::string(url), true}));
    };
    // Set before the first load completes, so the visit to the first address is recorded with this
    // title.
    ASSERT_TRUE(runtime->apply_event(event::TitleChanged{normal.text(), "Página"}));
    complete(normal, "https://a.example/");
    complete(normal, "https://a.example/");
    complete(hidden, "https://secret.example/");
    complete(normal, "https://b.example/");
    // Read from the store, not from the runtime, so it shows that the visits were saved.
    const auto history = store->load_history();
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0].url, "https://b.example/");
    EXPECT_EQ(history[1].title, "Página");
    EXPECT_EQ(history[1].visited_at_unix_ms, 1'700'000'000'000);
    // An empty query matches every entry, so the runtime's answer must equal the saved list in
    // content and order.
    EXPECT_EQ(runtime->query_history("", 10).value(), history);
    // Two tabs are open but one is saved: the private tab stays out of the session file as well.
    EXPECT_EQ(store->load_session().tabs.size(), 1U);
}

// The engine names a page once its address is recorded: the title names that visit, and a
// page of the same address opened again later keeps its own.
TEST_F(BrowserEventsTest, ATitleThatArrivesAfterTheVisitNamesIt) {
    // Both tabs end up at the second address, which makes the private title the hard case: it must
    // not rename the normal tab's visit just because the addresses match.
    const TabId normal = live_tab(show_workspace());
    const TabId hidden = live_tab(runtime->create_tab(TabProfile::Private)->first);
    const auto step = [&](const TabId& tab, const BrowserPlatformEvent& report) {
        ASSERT_TRUE(runtime->apply_event(report)) << tab.text();
    };
    step(normal, event::NavigationCompleted{normal.text(), "https://a.example/", true});
    step(normal, event::TitleChanged{normal.text(), "Primeira"});
    step(normal, event::NavigationCompleted{normal.text(), "https://b.example/", true});
    // An empty title neither names the visit nor uses up its chance to be named: the title that
    // follows still reaches it.
    step(normal, event::TitleChanged{normal.text(), ""});
    step(normal, event::TitleChanged{normal.text(), "Segunda"});
    step(hidden, event::NavigationCompleted{hidden.text(), "https://b.example/", true});
    step(hidden, event::TitleChanged{hidden.text(), "Privada"});
    // The page that says why a load failed names no visit.
    step(normal, event::NavigationCompleted{normal.text(), "https://c.example/", false});
    // The failed load recorded no visit, so this title has nothing to name. It must not fall back
    // on the last visit, which keeps the title it had.
    step(normal, event::TitleChanged{normal.text(), "Site não encontrado"});
    const auto history = store->load_history();
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0].url, "https://b.example/");
    EXPECT_EQ(history[0].title, "Segunda");
    EXPECT_EQ(history[1].title, "Primeira");
    EXPECT_EQ(runtime->query_history("", 10).value(), history);
}

// Fills the history to its limit of 10000 and adds one. The list runs newest first, so the new
// visit goes to the front and the last entry, hs-9999, falls off, leaving hs-9998 at the end.
TEST_F(BrowserEventsTest, TheTenThousandAndFirstVisitDropsTheOldest) {
    std::vector<HistoryEntry> full;
    for (int i = 0; i < 10000; ++i)
        full.push_back({HistoryId::made(fmt::format("hs-{}", i)), "", fmt::format("https://h{}/", i), "", i});
    // Saved before the runtime is rebuilt: the one made by SetUp started on an empty folder and
    // does not have these entries.
    ASSERT_TRUE(store->save_history({full, 1}));
    build(sink);
    // The sink was given SetUp's runtime, so the replacement has to be installed in its place.
    sink->install(runtime);
    const TabId tab = live_tab(show_workspace());
    ASSERT_TRUE(runtime->apply_event(event::NavigationCompleted{tab.text(), "https://new.example/", true}));
    const auto history = store->load_history();
    // An ASSERT, since front() and back() on an empty list are undefined.
    ASSERT_EQ(history.size(), 10000U);
    EXPECT_EQ(history.front().url, "https://new.example/");
    EXPECT_EQ(history.back().id.text(), "hs-9998");
}

TEST_F(BrowserEventsTest, NewWindowsOpenInTheBackgroundWithinTheLimits) {
    const TabId opener = live_tab(show_workspace());
    // A second tab takes the focus, so that keeping the active tab can be told apart from
    // switching to the opener.
    const TabId active = runtime->create_tab(TabProfile::Normal)->first;
    ASSERT_TRUE(runtime->apply_event(event::NewWindowRequested{opener.text(), "https://b.example/"}));
    BrowserSnapshot after = snapshot();
    ASSERT_EQ(after.tabs.size(), 3U);
    EXPECT_EQ(after.active_tab_id, active);
    // The new tab is appended, so it stands third, after the opener and the active tab.
    EXPECT_EQ(after.tabs[2].url, "https://b.example/");
    EXPECT_EQ(after.tabs[2].state, TabState::Live);

    // A refused scheme opens no tab. The request is still accepted, and it leaves a notice under
    // the opener's id, since that is the tab the user can be told about.
    ASSERT_TRUE(runtime->apply_event(event::NewWindowRequested{opener.text(), "file:///etc/passwd"}));
    after = snapshot();
    EXPECT_EQ(after.tabs.size(), 3U);
    ASSERT_EQ(after.compatibility_notices.size(), 1U);
    EXPECT_EQ(after.compatibility_notices[0].kind, CompatibilityIssue::BlockedScheme);
    EXPECT_EQ(after.compatibility_notices[0].tab_id, opener);
    EXPECT_FALSE(after.compatibility_notices[0].offers_external_open);

    while (snapshot().tabs.size() < max_open_tabs) ASSERT_TRUE(runtime->create_tab(TabProfile::Normal));
    // Now the tab list is full, so a good address is refused too, for another reason. The newest
    // notice stands first, which is why index 0 now holds the blocked popup and no longer the
    // blocked scheme.
    ASSERT_TRUE(runtime->apply_event(event::NewWindowRequested{opener.text(), "https://c.example/"}));
    after = snapshot();
    EXPECT_EQ(after.tabs.size(), max_open_tabs);
    EXPECT_EQ(after.compatibility_notices[0].kind, CompatibilityIssue::PopupBlocked);
}

// Eight private tabs and the workspace's normal tab make nine, far below the limit for all tabs.
// The refusal can only come from the private limit, so the new window counted as private like its
// opener.
TEST_F(BrowserEventsTest, APrivateOpenerIsHeldToEightPrivateTabs) {
    (void)show_workspace();
    TabId opener;
    // The last tab made is kept as the opener; any of the eight would be private.
    for (std::uint64_t i = 0; i < max_private_tabs; ++i) opener = runtime->create_tab(TabProfile::Private)->first;
    ASSERT_TRUE(runtime->apply_event(event::NewWindowRequested{opener.text(), "https://c.example/"}));
    const BrowserSnapshot after = snapshot();
    EXPECT_EQ(after.tabs.size(), 1 + max_private_tabs);
    EXPECT_EQ(after.compatibility_notices.at(0).kind, CompatibilityIssue::PopupBlocked);
}

// The list is kept newest first and capped at eight, while the event carries the oldest notice
// still kept. After report 8 that is tab-1; after report 9 tab-1 has been dropped and the event
// names tab-2, which is what max(1, i - 7) works out.
TEST_F(BrowserEventsTest, KeepsEightNoticesAndSendsTheOldest) {
    for (int i = 1; i <= 9; ++i) {
        SCOPED_TRACE(i);
        // Cleared each round, so that the names and payload index 1 belong to this report alone.
        events.clear();
        // No tab with such an id is open: a notice is kept for the id as reported, without a
        // lookup in the tab list.
        sink->handle_event(event::PermissionDenied{fmt::format("tab-{}", i), platform::PermissionKind::Location});
        ASSERT_EQ(events.names(),
                  (std::vector<std::string>{"zelvo://browser-state-changed", "zelvo://browser-compatibility-notice"}));
        const BrowserSnapshot after = snapshot();
        EXPECT_EQ(after.compatibility_notices.size(), std::min(i, 8));
        EXPECT_EQ(after.compatibility_notices.front().tab_id, TabId::made(fmt::format("tab-{}", i)));
        EXPECT_NE(payload_of(1).find(fmt::format(R"("tabId":"tab-{}")", std::max(1, i - 7))), std::string::npos);
    }
    // A second notice for tab-9 takes the place of its first one instead of adding to the list.
    // The count stays at eight, nothing else is pushed out, and the front shows the camera text.
    sink->handle_event(event::PermissionDenied{"tab-9", platform::PermissionKind::Camera});
    const BrowserSnapshot after = snapshot();
    ASSERT_EQ(after.compatibility_notices.size(), 8U);
    EXPECT_EQ(after.compatibility_notices.front().message, english_key("backend.browser.permission.camera"));
    EXPECT_EQ(std::ranges::count(after.compatibility_notices, TabId::made("tab-9"), &CompatibilityNotice::tab_id), 1);
}

TEST_F(BrowserEventsTest, TheSinkRoutesReports) {
    // A sink with no runtime installed drops what it is given, even a shortcut, which needs
    // nothing from the model. Nothing is kept for later either.
    auto early = std::make_shared<WindowBrowserEventSink>(app);
    early->handle_event(event::TitleChanged{"tab-1", "t"});
    early->handle_event(event::Shortcut{"reload"});
    EXPECT_FALSE(early->runtime_installed());
    EXPECT_TRUE(events.events().empty());

    // Shortcuts and find results go straight to the pages and bring no state change event with
    // them, so three reports make exactly three events.
    sink->handle_event(event::Shortcut{"zoom-in"});
    sink->handle_event(event::FindMatches{"tab-1", 3});
    // Given to the runtime directly this time. It still reaches the pages, because the runtime was
    // built with this sink.
    ASSERT_TRUE(runtime->apply_event(event::Shortcut{"reload"}));
    ASSERT_EQ(events.events().size(), 3U);
    EXPECT_EQ(events.events()[0].first, "zelvo://browser-shortcut");
    EXPECT_EQ(payload_of(0), R"("zoom-in")");
    EXPECT_EQ(events.events()[1].first, "zelvo://browser-find-matches");
    EXPECT_EQ(payload_of(1), R"({"tabId":"tab-1","matches":3})");
    EXPECT_EQ(payload_of(2), R"("reload")");

    events.clear();
    const std::uint64_t before = revision();
    // The full path, starting at the engine. The tab is unknown, yet a title report raises the
    // revision by one, and the event must carry the revision after the change, not the one before
    // it.
    surface->emit(event::TitleChanged{"tab-1", "t"});
    ASSERT_EQ(events.names(), std::vector<std::string>{"zelvo://browser-state-changed"});
    EXPECT_NE(payload_of(0).find(fmt::format(R"("runtimeRevision":{})", before + 1)), std::string::npos);

    events.clear();
    // From here the runtime cannot answer, and a report must end quietly: no event goes out with a
    // state that could not be read.
    runtime->poison_for_test();
    surface->emit(event::TitleChanged{"tab-1", "t"});
    EXPECT_TRUE(events.events().empty());
}

// Four threads report a new window each while the engine is held inside its first creation. The
// hook waits for all five tabs, so the test passes only if tabs enter the model without waiting
// for a web view to be finished.
TEST_F(BrowserEventsTest, NewWindowsFromTheEngineAreAppliedOffItsThread) {
    const TabId opener = live_tab(show_workspace());
    // The first new window's web view is still being made when the others arrive: they wait
    // in the queue of the pump that runs.
    std::atomic<bool> first{true};
    // Set after the opener is live, so its own creation does not meet the hook.
    surface->on_create([&](const platform::SurfaceCreateRequest&) {
        // exchange() gives true to one caller only, whichever thread comes first, so a single
        // creation waits and the others go through.
        if (first.exchange(false)) {
            EXPECT_TRUE(eventually([&] { return snapshot().tabs.size() == 5; }));
        }
    });
    std::vector<std::thread> reporters;
    for (int i = 0; i < 4; ++i)
        reporters.emplace_back([this, &opener, i] {
            surface->emit(event::NewWindowRequested{opener.text(), fmt::format("https://w{}.example/", i)});
        });
    // Joining shows only that the reports were handed over. The web views may still be in the
    // making, hence the wait that follows.
    for (std::thread& reporter : reporters) reporter.join();
    ASSERT_TRUE(eventually([&] {
        const BrowserSnapshot now = snapshot();
        return now.tabs.size() == 5 && now.live_webview_count == 5;
    }));
    // The opener and the four new windows: each web view was made once, none twice.
    EXPECT_EQ(surface->creations().size(), 5U);
    EXPECT_EQ(snapshot().active_tab_id, opener);
}

TEST_F(BrowserEventsTest, DownloadReportsKeepTheirRecords) {
    const TabId tab = live_tab(show_workspace());
    // The report names only the tab. The source host checked below comes from that tab's address,
    // example.com.
    ASSERT_TRUE(runtime->apply_event(event::DownloadStarting{"dl-1", tab.text(), "a.bin", 100}));
    EXPECT_EQ(snapshot().active_download_count, 1U);
    // No total this time. The 100 bytes known from the start must survive it.
    ASSERT_TRUE(runtime->apply_event(event::DownloadProgress{"dl-1", 40, std::nullopt}));
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-1", false}));
    const std::uint64_t before = revision();
    // A download that has ended stays as it ended: success reported after the failure raises the
    // revision but changes neither the state nor the error.
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-1", true}));
    EXPECT_EQ(revision(), before + 1);
    const auto stored = store->load_downloads();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].state, DownloadState::Failed);
    EXPECT_EQ(stored[0].received_bytes, 40U);
    EXPECT_EQ(stored[0].total_bytes, 100U);
    EXPECT_EQ(stored[0].source_host, "example.com");
    EXPECT_EQ(stored[0].error, "The download was not completed.");
    EXPECT_EQ(snapshot().active_download_count, 0U);
}

}  // namespace
}  // namespace zelvo::browser
