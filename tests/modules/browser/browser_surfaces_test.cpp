// Web views made for tabs, and the workspace shown and left.
#include <future>

#include <gtest/gtest.h>

#include "browser_fixture.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
namespace event = platform::browser_event;
using platform::SurfaceCall;
using platform::SurfaceError;

using BrowserSurfacesTest = BrowserFixture;

// Finds the surface identifier from the recorded creation requests, so it also works for a tab
// that has since been closed. The first request for the tab wins; a tab whose web view was made
// twice would give the older identifier. The result is empty if no web view was requested.
std::string label_of(const BrowserSnapshot&, const platform::SimBrowserSurface& surface, const TabId& tab) {
    for (const auto& request : surface.creations())
        if (request.tab_id == tab.text()) return request.surface_id;
    return {};
}

TEST_F(BrowserSurfacesTest, ATabWithoutAWebViewGetsOneMadeVisibleWhenActive) {
    build();
    const TabId tab = show_workspace();
    // The host is given with a capital letter to show that the address is normalised before it
    // reaches the tab and the web view.
    const auto loaded = runtime->load_address(tab, address("https://Example.com/a"));
    ASSERT_TRUE(loaded);
    const BrowserTab& view = tab_view(*loaded, tab);
    EXPECT_EQ(view.state, TabState::Live);
    // The creation has ended, but no navigation report has arrived, so the tab is live and still
    // loading.
    EXPECT_TRUE(view.loading);
    EXPECT_TRUE(view.secure);
    EXPECT_EQ(view.url, "https://example.com/a");

    ASSERT_EQ(surface->creations().size(), 1U);
    const platform::SurfaceCreateRequest request = surface->creations()[0];
    EXPECT_TRUE(request.surface_id.starts_with("browser-tab-"));
    // The prefix has 12 characters and the random-looking part 16, which makes 28 in all. The
    // tab's own identifier travels separately in tab_id.
    EXPECT_EQ(request.surface_id.size(), std::string_view("browser-tab-").size() + 16);
    EXPECT_EQ(request.tab_id, tab.text());
    EXPECT_EQ(request.address, "https://example.com/a");
    EXPECT_EQ(request.data_folder, folder / "webview2" / "normal");
    EXPECT_EQ(request.bounds, (platform::SurfaceBounds{0, 0, 800, 600}));
    EXPECT_TRUE(request.visible);
    EXPECT_FALSE(request.is_private);
    EXPECT_EQ(request.tracking_prevention, TrackingPrevention::Balanced);
    EXPECT_EQ(surface->calls_of("show"), (std::vector<SurfaceCall>{{"show", request.surface_id}}));

    surface->clear_calls();
    ASSERT_TRUE(runtime->load_address(tab, address("https://example.com/b")));
    // The full call list is compared: a second load in a live tab navigates the existing web view,
    // with no new creation and no further show.
    EXPECT_EQ(surface->calls(), (std::vector<SurfaceCall>{{"navigate", request.surface_id, "https://example.com/b"}}));
}

TEST_F(BrowserSurfacesTest, MakesOneWebViewAtATime) {
    build();
    const TabId first = show_workspace();
    const TabId second = runtime->create_tab(TabProfile::Normal)->first;
    // While the first tab's web view is being made, the second tab is loaded twice: the
    // second pump returns at once, and the running one makes the web view once.
    surface->on_create([&](const platform::SurfaceCreateRequest& request) {
        // The hook also runs for the second tab's creation. Without this return it would load the
        // second tab again from inside that creation.
        if (request.tab_id != first.text()) return;
        const auto queued = runtime->load_address(second, address("https://b.example/1"));
        ASSERT_TRUE(queued);
        // The tab already counts as being created while it waits its turn, before any request for
        // it has reached the surface.
        EXPECT_EQ(tab_view(*queued, second).state, TabState::Creating);
        ASSERT_TRUE(runtime->load_address(second, address("https://b.example/2")));
    });
    ASSERT_TRUE(runtime->load_address(first, address("https://a.example/")));
    ASSERT_EQ(surface->creations().size(), 2U);
    // The request takes the address at the moment it is made, so the later load replaces the first
    // one, and /1 is not requested at all.
    EXPECT_EQ(surface->creations()[1].address, "https://b.example/2");
    EXPECT_FALSE(surface->creations()[0].visible);  // the second tab is the active one
    EXPECT_TRUE(surface->creations()[1].visible);
    EXPECT_EQ(surface->live_surfaces().size(), 2U);
}

// The engine starts the first load before its answer, so that load may report before the
// creation ends (a loaded machine wakes the creating thread late): the reports stand.
TEST_F(BrowserSurfacesTest, TheFirstLoadsReportsBeforeTheCreationsAnswerStand) {
    using Reports = std::vector<platform::BrowserPlatformEvent>;
    // The reports come from a function because they must carry the tab's identifier, which is
    // known only after the tab has been created in the loop.
    struct Case {
        const char* name;
        Reports (*reports)(const std::string& tab);
        TabState state;
        bool loading;
        const char* url;
    };
    // The cases show which result must survive the end of the creation. For example, a finished
    // load that ended on /final must keep that address and stay not loading, and must not be set
    // back to the address first asked for.
    const std::vector<Case> cases = {
        {"nothing reported yet", [](const std::string&) { return Reports{}; }, TabState::Live, true,
         "https://a.example/"},
        {"started",
         [](const std::string& tab) {
             return Reports{event::NavigationStarting{tab, "https://a.example/"}};
         },
         TabState::Live, true, "https://a.example/"},
        {"finished",
         [](const std::string& tab) {
             return Reports{event::NavigationStarting{tab, "https://a.example/"}, event::TitleChanged{tab, "A"},
                            event::NavigationCompleted{tab, "https://a.example/final", true}};
         },
         TabState::Live, false, "https://a.example/final"},
        {"failed",
         [](const std::string& tab) {
             return Reports{event::NavigationStarting{tab, "https://a.example/"},
                            event::NavigationCompleted{tab, "https://a.example/", false}};
         },
         TabState::Error, false, "https://a.example/"},
    };
    build();
    (void)show_workspace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tab for each case, because a tab that already has a web view would navigate
        // instead of creating one, and the hook would not run.
        const TabId tab = runtime->create_tab(TabProfile::Normal)->first;
        surface->on_create([&](const platform::SurfaceCreateRequest& request) {
            // The reports are applied from inside the creation call, so the runtime has to accept
            // events while it is still waiting for the surface.
            for (const auto& report : c.reports(request.tab_id)) ASSERT_TRUE(runtime->apply_event(report));
        });
        ASSERT_TRUE(runtime->load_address(tab, address("https://a.example/")));
        // The hook refers to variables of this loop round, so it is removed before they go out of
        // scope.
        surface->on_create({});
        const BrowserTab view = tab_view(snapshot(), tab);
        EXPECT_EQ(view.state, c.state);
        EXPECT_EQ(view.loading, c.loading);
        EXPECT_EQ(view.url, c.url);
        // The web view is shown in every case, even when its first load has failed.
        EXPECT_EQ(surface->calls_of("show").back(), (SurfaceCall{"show", surface->creations().back().surface_id}));
    }
}

TEST_F(BrowserSurfacesTest, AFailedCreationShowsOnTheTabAndRaisesANotice) {
    build();
    const TabId tab = show_workspace();
    surface->fail_next_creation({SurfaceError::Kind::SurfaceCreation, "0x80004005"});
    const auto loaded = runtime->load_address(tab, address("https://a.example/"));
    // The load itself returns a snapshot and not an error. The failure is carried by the tab's
    // state and by the notice.
    ASSERT_TRUE(loaded);
    const BrowserTab& view = tab_view(*loaded, tab);
    EXPECT_EQ(view.state, TabState::Error);
    EXPECT_FALSE(view.loading);
    // The text is the general message; the detail given with the failure does not appear in it.
    EXPECT_EQ(view.error, "Could not create the browsing surface.");
    ASSERT_EQ(loaded->compatibility_notices.size(), 1U);
    const CompatibilityNotice& notice = loaded->compatibility_notices[0];
    EXPECT_EQ(notice.kind, CompatibilityIssue::EngineUnavailable);
    EXPECT_EQ(notice.message, "Could not create the browsing surface.");
    EXPECT_EQ(notice.tab_id, tab);
    EXPECT_TRUE(notice.offers_external_open);
}

TEST_F(BrowserSurfacesTest, WithoutAnEngineALoadIsRefusedWithANotice) {
    // Support is switched off before the runtime is built, so the runtime starts without an
    // engine.
    surface->set_supported(false);
    build();
    const TabId tab = show_workspace();
    const std::uint64_t before = revision();
    const auto refused = runtime->load_address(tab, address("https://a.example/"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<BrowserRuntimeError::EngineUnavailable>(refused.error().value()));
    const BrowserSnapshot after = snapshot();
    // The refused load still raises the revision by one, since the notice is a change to the
    // snapshot.
    EXPECT_EQ(after.runtime_revision, before + 1);
    // Unlike a failed creation, a refusal leaves the tab as it was: no error state, and no request
    // sent to the surface.
    EXPECT_EQ(tab_view(after, tab).state, TabState::NewTab);
    ASSERT_EQ(after.compatibility_notices.size(), 1U);
    EXPECT_EQ(after.compatibility_notices[0].kind, CompatibilityIssue::EngineUnavailable);
    EXPECT_TRUE(surface->creations().empty());
}

TEST_F(BrowserSurfacesTest, RaisesTheSignInNoticeAndStillLoads) {
    build();
    const TabId normal = show_workspace();
    const TabId hidden = runtime->create_tab(TabProfile::Private)->first;
    // Loading twice checks that the same tab does not collect a second notice.
    for (int time = 0; time < 2; ++time)
        ASSERT_TRUE(runtime->load_address(normal, address("https://accounts.google.com/signin")));
    const auto loaded = runtime->load_address(hidden, address("https://accounts.google.com/"));
    ASSERT_TRUE(loaded);
    // Three loads give two notices, one for each tab, with the newest first. The private tab's
    // notice leaves the host out, while the normal one names it.
    ASSERT_EQ(loaded->compatibility_notices.size(), 2U);
    EXPECT_EQ(loaded->compatibility_notices[0].tab_id, hidden);
    EXPECT_EQ(loaded->compatibility_notices[0].host, std::nullopt);
    EXPECT_EQ(loaded->compatibility_notices[1].tab_id, normal);
    EXPECT_EQ(loaded->compatibility_notices[1].host, "accounts.google.com");
    // The normal tab's second load reused its web view, so three loads needed two creations.
    EXPECT_EQ(surface->creations().size(), 2U);
}

TEST_F(BrowserSurfacesTest, APrivateTabGetsThePrivateSessionsProfile) {
    build();
    (void)show_workspace();
    const TabId hidden = runtime->create_tab(TabProfile::Private)->first;
    ASSERT_TRUE(runtime->load_address(hidden, address("https://a.example/")));
    const platform::SurfaceCreateRequest request = surface->creations().at(0);
    EXPECT_TRUE(request.surface_id.starts_with("browser-private-"));
    EXPECT_TRUE(request.is_private);
    // The data folder is a 16-character name inside the private folder, apart from the normal
    // profile under webview2.
    EXPECT_EQ(request.data_folder.parent_path(), folder / "private");
    EXPECT_EQ(request.data_folder.filename().string().size(), 16U);
}

TEST_F(BrowserSurfacesTest, ADeactivationDuringACreationLeavesTheWebViewSuspendedAndHidden) {
    build();
    const TabId tab = show_workspace();
    // The workspace is left while the web view is still being made, so there is nothing to suspend
    // yet. The runtime has to notice this when the creation ends and then suspend and hide the new
    // view.
    surface->on_create([&](const platform::SurfaceCreateRequest&) { ASSERT_TRUE(runtime->deactivate_workspace()); });
    ASSERT_TRUE(runtime->load_address(tab, address("https://a.example/")));
    surface->on_create({});
    const std::string label = surface->creations().at(0).surface_id;
    EXPECT_EQ(tab_view(snapshot(), tab).state, TabState::Suspended);
    EXPECT_EQ(surface->calls_of("hide").back(), (SurfaceCall{"hide", label}));
    // A show followed by a hide would also end hidden, but the page would appear for a moment; no
    // show may be sent at all.
    EXPECT_TRUE(surface->calls_of("show").empty());

    surface->clear_calls();
    ASSERT_TRUE(runtime->activate_workspace());
    // Coming back resumes and shows the same web view, once each, with its label unchanged.
    EXPECT_EQ(surface->calls_of("resume"), (std::vector<SurfaceCall>{{"resume", label}}));
    EXPECT_EQ(surface->calls_of("show"), (std::vector<SurfaceCall>{{"show", label}}));
}

// The workspace shown again while its web view was being suspended: the view is resumed and
// shown, and counts as live, not as suspended until it navigates.
TEST_F(BrowserSurfacesTest, AWorkspaceShownDuringASuspensionResumesTheWebView) {
    build();
    const TabId tab = live_tab(show_workspace(), "https://a.example/");
    // The workspace is activated from inside the suspend call, so the deactivation finds its own
    // decision out of date when that call returns.
    surface->on_suspend([&](std::string_view) { ASSERT_TRUE(runtime->activate_workspace()); });
    const auto left = runtime->deactivate_workspace();
    surface->on_suspend({});
    ASSERT_TRUE(left);
    const std::string label = surface->creations().at(0).surface_id;
    // Even the snapshot returned by the deactivation must show the later state, with the tab live
    // and none counted as suspended.
    EXPECT_EQ(tab_view(left->snapshot, tab).state, TabState::Live);
    EXPECT_EQ(left->snapshot.suspended_webview_count, 0U);
    const auto calls = surface->calls();
    // The search for resume and show starts at the suspend call. The show sent when the view was
    // first created comes earlier in the list and so cannot satisfy the checks.
    const auto suspended = std::ranges::find(calls, SurfaceCall{"suspend", label});
    ASSERT_NE(suspended, calls.end());
    EXPECT_NE(std::find(suspended, calls.end(), SurfaceCall{"resume", label}), calls.end());
    EXPECT_NE(std::find(suspended, calls.end(), SurfaceCall{"show", label}), calls.end());
}

// Tabs left suspended by a deactivation are resumed one by one as each is shown again, and a
// resumed tab counts as live from then on, while the others stay suspended until their turn.
TEST_F(BrowserSurfacesTest, EachSuspendedTabIsLiveAgainOnceItIsShown) {
    build();
    const TabId first = live_tab(show_workspace(), "https://a.example/");
    const TabId second = live_tab(runtime->create_tab(TabProfile::Normal)->first, "https://b.example/");
    // Creating the second tab made it active, so the first is selected again to decide which tab
    // comes back first.
    ASSERT_TRUE(runtime->select_tab(first));
    const auto left = runtime->deactivate_workspace();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->snapshot.suspended_webview_count, 2U);

    const auto states = [&](const BrowserSnapshot& taken) {
        return std::pair(tab_view(taken, first).state, tab_view(taken, second).state);
    };
    const auto back = runtime->activate_workspace();
    ASSERT_TRUE(back);
    // Activation resumes the active tab alone. The second stays suspended until it is selected.
    EXPECT_EQ(states(*back), std::pair(TabState::Live, TabState::Suspended));
    EXPECT_EQ(std::pair(back->live_webview_count, back->suspended_webview_count), std::pair(1UL, 1UL));
    const auto other = runtime->select_tab(second);
    ASSERT_TRUE(other);
    EXPECT_EQ(states(*other), std::pair(TabState::Live, TabState::Live));
    EXPECT_EQ(std::pair(other->live_webview_count, other->suspended_webview_count), std::pair(2UL, 0UL));
    // Each was resumed once, when it was first shown.
    EXPECT_EQ(surface->calls_of("resume").size(), 2U);
    // Going back to a tab that is already live must not resume it again, so the count stays at
    // two.
    ASSERT_TRUE(runtime->select_tab(first));
    EXPECT_EQ(surface->calls_of("resume").size(), 2U);
}

TEST_F(BrowserSurfacesTest, AClosedTabIsRememberedAndItsWebViewClosed) {
    build();
    const TabId first = live_tab(show_workspace(), "https://a.example/");
    const TabId hidden = live_tab(runtime->create_tab(TabProfile::Private)->first);
    ASSERT_TRUE(runtime->close_tab(hidden));  // writes the session with the first tab
    // Moves past the time during which session writes are held back. The earlier close wrote the
    // session, and without this step the next one might not reach the file.
    clock->advance_ms(2000);
    const auto closed = runtime->close_tab(first);
    ASSERT_TRUE(closed);
    // Only the normal tab is remembered; the workspace gets a new tab in place of the last.
    ASSERT_EQ(closed->recently_closed.size(), 1U);
    EXPECT_EQ(closed->recently_closed[0].id, first);
    EXPECT_EQ(closed->recently_closed[0].display_url, "https://a.example/");
    ASSERT_EQ(closed->tabs.size(), 1U);
    EXPECT_EQ(closed->active_tab_id, closed->tabs[0].id);
    EXPECT_TRUE(surface->live_surfaces().empty());
    // The first close recorded belongs to the private tab, which was closed first; its label can
    // still be found from the creation record.
    EXPECT_EQ(surface->calls_of("close").front(), (SurfaceCall{"close", label_of(*closed, *surface, hidden)}));
    // The saved list is empty although the snapshot has one tab: the blank tab opened in place of
    // the last one is not stored.
    EXPECT_NE(testing::read_text(folder / "session-v1.json").find(R"("tabs":[])"), std::string::npos);
    // A tab already closed: nothing changes, and that is no error.
    const auto again = runtime->close_tab(first);
    ASSERT_TRUE(again);
    // An equal revision shows that the repeated close changed nothing at all, not just that it
    // returned without an error.
    EXPECT_EQ(again->runtime_revision, closed->runtime_revision);
}

TEST_F(BrowserSurfacesTest, ATabClosedDuringItsCreationGoesWhenTheCreationEnds) {
    build();
    const TabId kept = show_workspace();
    const TabId tab = runtime->create_tab(TabProfile::Normal)->first;
    surface->on_create([&](const platform::SurfaceCreateRequest&) {
        const std::uint64_t before = revision();
        const auto marked = runtime->close_tab(tab);
        ASSERT_TRUE(marked);
        // Closing during the creation only marks the tab. That counts as a change, so the revision
        // rises by one, but both tabs are still listed because the web view cannot be closed
        // before it exists.
        EXPECT_EQ(marked->runtime_revision, before + 1);
        EXPECT_EQ(marked->tabs.size(), 2U);
    });
    const auto loaded = runtime->load_address(tab, address("https://a.example/"));
    ASSERT_TRUE(loaded);
    // The load that ran the creation returns with the marked tab already gone and the other tab
    // active.
    ASSERT_EQ(loaded->tabs.size(), 1U);
    EXPECT_EQ(loaded->active_tab_id, kept);
    const std::string label = surface->creations().at(0).surface_id;
    // The finished web view is closed exactly once, so none is left without a tab.
    EXPECT_EQ(surface->calls_of("close"), (std::vector<SurfaceCall>{{"close", label}}));
    EXPECT_TRUE(surface->live_surfaces().empty());
}

TEST_F(BrowserSurfacesTest, ActivatingOpensOneTab) {
    build();
    ASSERT_TRUE(runtime->activate_workspace());
    // The second activation finds a tab already there and must not add another.
    const auto again = runtime->activate_workspace();
    ASSERT_TRUE(again);
    ASSERT_EQ(again->tabs.size(), 1U);
    EXPECT_EQ(again->active_tab_id, again->tabs[0].id);
    EXPECT_EQ(again->tabs[0].profile, TabProfile::Normal);
    EXPECT_TRUE(again->workspace_active);
}

// Leaving the workspace frees the web views and keeps every tab, the private ones too; closing
// the last private tab ends private browsing, its profile folder with it.
TEST_F(BrowserSurfacesTest, LeavingTheWorkspaceFreesTheWebViewsAndTheLastPrivateTabEndsPrivateBrowsing) {
    build();
    const TabId normal = live_tab(show_workspace(), "https://n1.example/");
    const TabId normal2 = live_tab(runtime->create_tab(TabProfile::Normal)->first, "https://n2.example/");
    const TabId normal3 = live_tab(runtime->create_tab(TabProfile::Normal)->first, "https://n3.example/");
    const TabId private1 = live_tab(runtime->create_tab(TabProfile::Private)->first);
    const TabId private2 = runtime->create_tab(TabProfile::Private)->first;  // never loaded
    // The last creation belongs to the first private tab, as the second one was not loaded. The
    // folder's name identifies the private session and is compared again at the end.
    const std::string first_session = surface->creations().back().data_folder.filename().string();
    // Puts the profile folder on disk, so that the later checks can tell a kept profile from a
    // removed one.
    fs::create_directories(folder / "private" / first_session);
    // A title change waiting for the session throttle is written by the deactivation.
    ASSERT_TRUE(runtime->apply_event(event::TitleChanged{normal.text(), "first"}));
    // The forced write stores the first title and starts the waiting time. The second title comes
    // 500 ms later through an unforced write, which is held back, so the file does not contain it
    // yet.
    ASSERT_TRUE(runtime->persist_session(true));
    ASSERT_TRUE(runtime->apply_event(event::TitleChanged{normal.text(), "waiting"}));
    clock->advance_ms(500);
    ASSERT_TRUE(runtime->persist_session(false));
    ASSERT_EQ(testing::read_text(folder / "session-v1.json").find("waiting"), std::string::npos);

    // The scripted answers are used in order: the first normal tab's web view is suspended, and
    // the second one's refuses. The later views have no scripted answer and are suspended as
    // usual.
    surface->script_suspend(platform::SuspendOutcome::Requested);
    surface->script_suspend(platform::SuspendOutcome::NotSuspended);
    const auto left = runtime->deactivate_workspace();
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->snapshot.workspace_active);
    EXPECT_EQ(left->snapshot.tabs.size(), 5U);
    EXPECT_EQ(left->snapshot.active_tab_id, private2);
    // A map by tab lets each outcome be checked without depending on the order in which they are
    // listed.
    std::map<TabId, DeactivationKind> outcomes;
    for (const DeactivationOutcome& outcome : left->outcomes) outcomes.emplace(outcome.tab_id, outcome.kind);
    EXPECT_EQ(outcomes.at(normal), DeactivationKind::Suspended);
    // A web view that will not suspend is closed to free it, and the tab stays, marked as
    // discarded.
    EXPECT_EQ(outcomes.at(normal2), DeactivationKind::Discarded);
    EXPECT_EQ(outcomes.at(normal3), DeactivationKind::Suspended);
    EXPECT_EQ(outcomes.at(private1), DeactivationKind::Suspended);
    EXPECT_FALSE(outcomes.contains(private2)) << "a tab without a web view has none to free";
    EXPECT_EQ(tab_view(left->snapshot, normal2).state, TabState::Discarded);
    // Four tabs had web views and one was discarded, which leaves three. Suspended views still
    // exist, so the surface also counts three.
    EXPECT_EQ(left->snapshot.suspended_webview_count, 3U);
    EXPECT_EQ(surface->live_surfaces().size(), 3U);
    EXPECT_FALSE(fs::is_empty(folder / "private"));
    EXPECT_NE(testing::read_text(folder / "session-v1.json").find("waiting"), std::string::npos);

    // Back in the workspace, the private tab is where it was; the profile goes with the last one.
    ASSERT_TRUE(runtime->activate_workspace());
    ASSERT_TRUE(runtime->close_tab(private1));
    // The second private tab was not loaded, yet it still holds private browsing open, so the
    // profile must stay until that tab is closed too.
    EXPECT_FALSE(fs::is_empty(folder / "private"));
    const auto closed = runtime->close_tab(private2);
    ASSERT_TRUE(closed);
    // Five tabs less the two private ones. Normal tabs remain, so no new tab is opened in place of
    // the closed one.
    EXPECT_EQ(closed->tabs.size(), 3U);
    EXPECT_TRUE(fs::is_empty(folder / "private"));

    // The next private tab starts a new private session.
    const TabId private3 = live_tab(runtime->create_tab(TabProfile::Private)->first);
    (void)private3;
    // A different folder name means that nothing stored under the ended private session is picked
    // up by the new one.
    EXPECT_NE(surface->creations().back().data_folder.filename().string(), first_session);
}

TEST_F(BrowserSurfacesTest, ClearingWebViewDataDiscardsNormalTabsAndTheProfile) {
    build();
    fs::create_directories(folder / "webview2" / "normal" / "Cache");
    const std::uint64_t before = revision();
    // With no tabs open there are no web views to close, but the profile folder is still removed
    // and the revision still rises by one.
    auto cleared = runtime->clear_webview_data();
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->profile_removed);
    EXPECT_EQ(cleared->snapshot.runtime_revision, before + 1);
    EXPECT_FALSE(fs::exists(folder / "webview2" / "normal"));

    const TabId normal = live_tab(show_workspace());
    const TabId hidden = live_tab(runtime->create_tab(TabProfile::Private)->first);
    // The same call now has one tab of each kind. The normal tab uses the profile being removed,
    // so its web view has to go; the private tab has its own folder and is left running.
    cleared = runtime->clear_webview_data();
    ASSERT_TRUE(cleared);
    EXPECT_EQ(tab_view(cleared->snapshot, normal).state, TabState::Discarded);
    EXPECT_EQ(tab_view(cleared->snapshot, hidden).state, TabState::Live);
    // The exact set shows that the normal web view was closed at the surface and not just marked
    // in the snapshot.
    EXPECT_EQ(surface->live_surfaces(), (std::set<std::string>{label_of(cleared->snapshot, *surface, hidden)}));
}

TEST_F(BrowserSurfacesTest, ATabStillDownloadingKeepsItsWebViewUntilTheDownloadEnds) {
    build();
    const TabId tab = live_tab(show_workspace());
    const std::string label = surface->creations().at(0).surface_id;
    ASSERT_TRUE(runtime->apply_event(event::DownloadStarting{"dl-1", tab.text(), "a.bin", 10}));
    // Two downloads in one tab, so that ending the first does not look like the end of them all.
    ASSERT_TRUE(runtime->apply_event(event::DownloadStarting{"dl-2", tab.text(), "b.bin", 10}));
    const auto left = runtime->deactivate_workspace();
    ASSERT_TRUE(left);
    // With downloads running, the web view is neither suspended nor discarded when the workspace
    // is left, and the outcome says so.
    EXPECT_EQ(left->outcomes, (std::vector<DeactivationOutcome>{{tab, DeactivationKind::KeptForDownloads}}));
    EXPECT_TRUE(surface->live_surfaces().contains(label));

    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-1", true}));
    EXPECT_TRUE(surface->live_surfaces().contains(label));
    // The last download ends in failure, and that releases the web view just as a success would.
    // The tab becomes discarded, not suspended.
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-2", false}));
    EXPECT_FALSE(surface->live_surfaces().contains(label));
    EXPECT_EQ(tab_view(snapshot(), tab).state, TabState::Discarded);
}

TEST_F(BrowserSurfacesTest, AnEndedDownloadDiscardsNothingOnceTheWorkspaceIsBack) {
    build();
    const TabId tab = live_tab(show_workspace());
    ASSERT_TRUE(runtime->apply_event(event::DownloadStarting{"dl-1", tab.text(), "a.bin", std::nullopt}));
    ASSERT_TRUE(runtime->deactivate_workspace());
    // The workspace is active again before the download ends. The delayed discard must look at the
    // state at that moment and not at the earlier decision to free the view, or the page in use
    // would vanish.
    ASSERT_TRUE(runtime->activate_workspace());
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-1", true}));
    EXPECT_EQ(surface->live_surfaces().size(), 1U);
    EXPECT_EQ(tab_view(snapshot(), tab).state, TabState::Live);
}

}  // namespace
}  // namespace zelvo::browser
