// The tab strip and the page operations on the scripted engine.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "browser_fixture.hpp"

namespace zelvo::browser {
namespace {

using platform::SurfaceCall;
using BrowserTabsTest = BrowserFixture;

// Drives the tab and page operations of the fixture's runtime and checks what comes back, how far
// the revision number moved and which calls the scripted surface recorded. Each test calls build()
// first and then opens its tabs: live_tab() leaves one with a web view, while a tab from
// create_tab() starts with neither address nor web view. A snapshot shows one moment, so a new one
// is taken after a change. strip_of() reduces a snapshot to its ids in tab order, which lets a
// whole strip be compared at once.
std::vector<TabId> strip_of(const BrowserSnapshot& taken) {
    std::vector<TabId> ids;
    for (const BrowserTab& tab : taken.tabs) ids.push_back(tab.id);
    return ids;
}

TEST_F(BrowserTabsTest, TheLimitsRefuseNewDuplicatedAndReopenedTabs) {
    build();
    // Closing this tab leaves one remembered entry, so when reopening is refused further down the
    // cause is the tab limit and not an empty list.
    const TabId first = live_tab(show_workspace(), "https://a.example/");
    ASSERT_TRUE(runtime->close_tab(first));  // remembered; the workspace gets a new tab
    const TabId normal = snapshot().tabs.front().id;
    std::vector<TabId> privates;
    // One normal tab and eight private ones make nine; the duplicate below makes ten, and the loop
    // then fills the strip to the limit.
    for (int i = 0; i < 8; ++i) privates.push_back(runtime->create_tab(TabProfile::Private)->first);

    // Eight private tabs: no ninth, made or duplicated; a normal tab still duplicates.
    EXPECT_TRUE(holds<BrowserRuntimeError::PrivateTabLimit>(runtime->create_tab(TabProfile::Private)));
    EXPECT_TRUE(holds<BrowserRuntimeError::PrivateTabLimit>(runtime->duplicate_tab(privates.front())));
    ASSERT_TRUE(runtime->duplicate_tab(normal));
    while (snapshot().tabs.size() < max_open_tabs) ASSERT_TRUE(runtime->create_tab(TabProfile::Normal));

    const BrowserSnapshot full = snapshot();
    const auto refused = runtime->create_tab(TabProfile::Normal);
    ASSERT_TRUE(holds<BrowserRuntimeError::TabLimit>(refused));
    EXPECT_EQ(refused.error().to_message(),
              "Zelvo Browser opens a maximum of 24 tabs at a time. Close one before opening another.");
    // Both limits are reached at this point, and the overall one is reported: the private tabs are
    // still open, yet the error is TabLimit.
    EXPECT_TRUE(holds<BrowserRuntimeError::TabLimit>(runtime->create_tab(TabProfile::Private)));
    // An id that matches no tab still gives TabLimit, so the limit is tested before the tab is
    // looked up.
    EXPECT_TRUE(holds<BrowserRuntimeError::TabLimit>(runtime->duplicate_tab(TabId::made("tab-none"))));
    EXPECT_TRUE(holds<BrowserRuntimeError::TabLimit>(runtime->reopen_closed_tab()));
    const BrowserSnapshot after = snapshot();
    // A refusal leaves no trace: the revision stands still, and the failed reopen has not used up
    // the remembered tab.
    EXPECT_EQ(after.runtime_revision, full.runtime_revision);
    ASSERT_EQ(after.recently_closed.size(), 1U);
    EXPECT_EQ(after.recently_closed[0].id, first);
}

TEST_F(BrowserTabsTest, DuplicateAndReopenLoadTheAddressIntoANewActiveTab) {
    build();
    const TabId source = live_tab(show_workspace(), "https://a.example/page");
    const auto duplicated = runtime->duplicate_tab(source);
    ASSERT_TRUE(duplicated);
    EXPECT_EQ(duplicated->second.active_tab_id, duplicated->first);
    EXPECT_EQ(tab_view(duplicated->second, duplicated->first).url, "https://a.example/page");
    // One web view belongs to the source and one to its copy. The count must still be two after
    // the blank tab is copied, since a tab without an address gets no web view.
    EXPECT_EQ(surface->creations().size(), 2U);

    // A new tab has no address: its copy stays blank.
    const TabId blank = runtime->create_tab(TabProfile::Normal)->first;
    const auto copy = runtime->duplicate_tab(blank);
    ASSERT_TRUE(copy);
    EXPECT_EQ(tab_view(copy->second, copy->first).url, "");
    EXPECT_EQ(surface->creations().size(), 2U);

    ASSERT_TRUE(runtime->close_tab(source));
    const auto reopened = runtime->reopen_closed_tab();
    ASSERT_TRUE(reopened);
    // Reopening makes a new tab with a new id, so an id held from before the close does not find
    // it. It also takes the entry off the list, which is why a second reopen has nothing left.
    EXPECT_NE(reopened->first, source);
    EXPECT_EQ(tab_view(reopened->second, reopened->first).url, "https://a.example/page");
    EXPECT_TRUE(reopened->second.recently_closed.empty());
    EXPECT_TRUE(holds<BrowserRuntimeError::NoClosedTabs>(runtime->reopen_closed_tab()));
}

TEST_F(BrowserTabsTest, ReorderNeedsEveryTabOnceAndTheCurrentRevision) {
    build();
    const TabId a = show_workspace();
    const TabId b = runtime->create_tab(TabProfile::Normal)->first;
    const TabId c = runtime->create_tab(TabProfile::Normal)->first;
    const TabId none = TabId::made("tab-none");
    // In turn: a tab missing, the right count but one tab twice, an unknown id, every tab plus a
    // repeat, and an empty order. The second shows that comparing lengths is not enough.
    const std::vector<std::vector<TabId>> refused = {{c, b}, {c, c, a}, {c, b, none}, {c, b, a, a}, {}};
    for (const auto& order : refused) {
        EXPECT_TRUE(holds<BrowserRuntimeError::TabNotFound>(runtime->reorder_tabs(order, std::nullopt)));
        EXPECT_EQ(strip_of(snapshot()), (std::vector<TabId>{a, b, c}));
    }
    // Read after the refusals, so the single step checked below belongs to the accepted reorder
    // alone. Passing no revision skips the check, as the last call does.
    const std::uint64_t now = revision();
    EXPECT_TRUE(holds<BrowserRuntimeError::StaleRevision>(runtime->reorder_tabs({c, b, a}, now - 1)));
    const auto reordered = runtime->reorder_tabs({c, b, a}, now);
    ASSERT_TRUE(reordered);
    EXPECT_EQ(strip_of(*reordered), (std::vector<TabId>{c, b, a}));
    EXPECT_EQ(reordered->runtime_revision, now + 1);
    ASSERT_TRUE(runtime->reorder_tabs({a, b, c}, std::nullopt));
}

TEST_F(BrowserTabsTest, CloseOthersKeepsOneTabPinnedOrNot) {
    build();
    const TabId kept = show_workspace();
    const TabId pinned = runtime->create_tab(TabProfile::Normal)->first;
    // Pinning does not protect a tab here: the pinned one and the private one both go, which gives
    // the two revision steps counted at the end.
    ASSERT_TRUE(runtime->set_tab_pinned(pinned, true));
    ASSERT_TRUE(runtime->create_tab(TabProfile::Private));
    const std::uint64_t now = revision();
    // A revision ahead of the current one is refused as well, so the check asks for equality and
    // not just for one that is recent enough.
    EXPECT_TRUE(holds<BrowserRuntimeError::StaleRevision>(runtime->close_other_tabs(kept, now + 1)));
    EXPECT_TRUE(holds<BrowserRuntimeError::TabNotFound>(runtime->close_other_tabs(TabId::made("tab-x"), now)));
    const auto closed = runtime->close_other_tabs(kept, now);
    ASSERT_TRUE(closed);
    EXPECT_EQ(strip_of(*closed), std::vector<TabId>{kept});
    EXPECT_EQ(closed->runtime_revision, now + 2);  // one step per closed tab
}

TEST_F(BrowserTabsTest, PageCommandsReachOnlyAWebView) {
    build();
    const TabId live = live_tab(show_workspace());
    const TabId blank = runtime->create_tab(TabProfile::Normal)->first;
    ASSERT_TRUE(runtime->select_tab(live));
    // The blank tab has no web view, so the first creation is the live tab's, and its surface id
    // must appear on each recorded call.
    const std::string label = surface->creations().front().surface_id;
    struct Case {
        // Serves both as the trace label and as the name under which the surface records the call,
        // so it has to match the recorded name exactly.
        const char* operation;
        std::function<std::expected<BrowserSnapshot, BrowserRuntimeError>(const TabId&)> run;
        std::string argument;
    };
    const std::vector<Case> cases = {
        {"go_back", [&](const TabId& id) { return runtime->go_back(id); }, ""},
        {"go_forward", [&](const TabId& id) { return runtime->go_forward(id); }, ""},
        {"stop", [&](const TabId& id) { return runtime->stop(id); }, ""},
        {"reload", [&](const TabId& id) { return runtime->reload(id); }, ""},
        {"set_zoom", [&](const TabId& id) { return runtime->set_zoom(id, 1.5); }, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        surface->clear_calls();
        std::uint64_t before = revision();
        ASSERT_TRUE(c.run(live));
        EXPECT_EQ(revision(), before + 1);
        EXPECT_EQ(surface->calls_of(c.operation).size(), 1U);
        EXPECT_EQ(surface->calls_of(c.operation).front().id, label);

        // Without a web view (and, for a reload, without an address) nothing is sent.
        surface->clear_calls();
        before = revision();
        ASSERT_TRUE(c.run(blank));
        // On the blank tab, go_back, go_forward, stop and set_zoom still move the revision by one
        // although nothing is sent; reload leaves it alone. The string_view makes this a
        // comparison of text, where two char pointers would be compared by address.
        EXPECT_EQ(revision(), std::string_view(c.operation) == "reload" ? before : before + 1);
        EXPECT_TRUE(surface->calls().empty());
        EXPECT_TRUE(holds<BrowserRuntimeError::TabNotFound>(c.run(TabId::made("tab-none"))));
    }
    EXPECT_EQ(tab_view(snapshot(), live).zoom, 1.5);
}

TEST_F(BrowserTabsTest, ZoomIsCheckedBeforeTheTab) {
    build();
    const TabId tab = show_workspace();
    // Both ends of the range are allowed: 0.5 and 2.0 pass, while 0.4999 and 2.0001 fail.
    for (const double zoom : {0.5, 2.0}) EXPECT_TRUE(runtime->set_zoom(tab, zoom)) << zoom;
    // The id matches no tab, so getting InvalidZoom and not TabNotFound proves the order of the
    // checks. NaN compares false with every number, so a test for "below 0.5 or above 2.0" alone
    // would let it through.
    for (const double zoom : {0.4999, 2.0001, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(holds<BrowserRuntimeError::InvalidZoom>(runtime->set_zoom(TabId::made("tab-none"), zoom))) << zoom;
}

TEST_F(BrowserTabsTest, ReloadingADiscardedTabLoadsItsAddressAgain) {
    build();
    const TabId tab = live_tab(show_workspace(), "https://a.example/");
    ASSERT_TRUE(runtime->clear_webview_data());  // discards the web view
    ASSERT_TRUE(runtime->reload(tab));
    // The first creation came from live_tab(), the second from the reload. The tab keeps its
    // address when its web view is discarded, and that is what the new one loads.
    EXPECT_EQ(surface->creations().size(), 2U);
    EXPECT_EQ(surface->creations().back().address, "https://a.example/");
}

TEST_F(BrowserTabsTest, NavigateInterpretsTheInputWithTheRevisionChecked) {
    build();
    const TabId tab = show_workspace();
    const std::uint64_t now = revision();
    EXPECT_TRUE(holds<BrowserRuntimeError::StaleRevision>(runtime->navigate(tab, "example.com", now - 1)));
    const auto refused = runtime->navigate(tab, "ftp://example.com/", std::nullopt);
    ASSERT_TRUE(holds<BrowserRuntimeError::Address>(refused));
    EXPECT_EQ(refused.error().to_message(),
              "Zelvo Browser only opens http and https addresses. The scheme “ftp” is blocked.");
    // Neither the stale call nor the blocked scheme moved the revision, so the same number is
    // still accepted by the search below.
    EXPECT_EQ(revision(), now);
    const auto searched = runtime->navigate(tab, "two words", now);
    ASSERT_TRUE(searched);
    // Words that form no address become a search, with the space written as "+". Just that part is
    // compared, so the check does not depend on the provider's address.
    EXPECT_NE(tab_view(*searched, tab).url.find("two+words"), std::string::npos);
    // Input that looks like a host gets https in front when it names no scheme.
    const auto opened = runtime->navigate(tab, "example.com/a", std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(tab_view(*opened, tab).url, "https://example.com/a");
}

TEST_F(BrowserTabsTest, FindPrintAndOpenExternally) {
    build();
    const TabId live = live_tab(show_workspace(), "https://a.example/");
    const TabId blank = runtime->create_tab(TabProfile::Normal)->first;
    using Kind = platform::FindOutcome::Kind;

    // Blanks and control characters clean down to an empty search text. That is answered before
    // the tab is looked up, so even an unknown id gives a result and no error.
    const auto cleared = runtime->find_in_page(TabId::made("tab-none"), " \t\x01 ");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->kind, Kind::Script);
    EXPECT_FALSE(cleared->found);
    EXPECT_EQ(runtime->find_in_page(blank, "x")->kind, Kind::Unsupported);
    // The newline is dropped and the text is cut to 256 characters: 300 letters go in, 256 reach
    // the surface. Without a step argument the text is recorded alone; with one, the step follows
    // it.
    EXPECT_EQ(runtime->find_in_page(live, std::string(300, 'a') + "\n")->kind, Kind::Native);
    EXPECT_EQ(surface->calls_of("find_in_page").back().argument, std::string(256, 'a'));
    EXPECT_EQ(runtime->find_in_page(live, "b", platform::FindStep::Next)->kind, Kind::Native);
    EXPECT_EQ(surface->calls_of("find_in_page").back().argument, "b next");
    EXPECT_EQ(runtime->find_in_page(live, "b", platform::FindStep::Previous)->kind, Kind::Native);
    EXPECT_EQ(surface->calls_of("find_in_page").back().argument, "b previous");

    EXPECT_EQ(*runtime->print_page(blank), platform::PrintOutcome::Unsupported);
    EXPECT_EQ(*runtime->print_page(live), platform::PrintOutcome::NativeDialog);
    EXPECT_TRUE(holds<BrowserRuntimeError::TabNotFound>(runtime->print_page(TabId::made("tab-none"))));

    ASSERT_TRUE(runtime->open_current_url_externally(live));
    // The recorded call has an empty surface id, as opening the address outside is not addressed
    // to a web view.
    EXPECT_EQ(surface->calls_of("open_externally"),
              (std::vector<SurfaceCall>{{"open_externally", "", "https://a.example/"}}));
    // This tab exists but has no address, so the error is Address and not TabNotFound.
    EXPECT_TRUE(holds<BrowserRuntimeError::Address>(runtime->open_current_url_externally(blank)));
}

}  // namespace
}  // namespace zelvo::browser
