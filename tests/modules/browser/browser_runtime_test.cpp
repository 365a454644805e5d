/*
 * Drives the browser runtime through the fixture's store, clock and scripted surface, and checks
 * both what it reports and what it asks of the engine. A test first writes the files that
 * construction should find, then calls build(), and only then uses the runtime. Most checks
 * compare revisions before and after a call, since a call that changes nothing must not raise the
 * number. The visibility rule is tested apart, on a plain state with no runtime around it.
 */
#include "modules/browser/browser_runtime.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser_fixture.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
namespace event = platform::browser_event;
using platform::SurfaceCall;
using testing::read_text;
using testing::write_text;

using BrowserRuntimeTest = BrowserFixture;

TEST_F(BrowserRuntimeTest, StartsEmptyAtRevisionOne) {
    build();
    const BrowserSnapshot taken = snapshot();
    EXPECT_EQ(taken.runtime_revision, 1U);
    EXPECT_TRUE(taken.tabs.empty());
    EXPECT_EQ(taken.active_tab_id, std::nullopt);
    EXPECT_FALSE(taken.workspace_active);
    EXPECT_FALSE(taken.viewport_ready);
    EXPECT_TRUE(taken.supported);
    EXPECT_EQ(taken.settings_summary.tracking_prevention, TrackingPrevention::Balanced);
    EXPECT_EQ(taken.settings_summary.download_directory_display, (folder / "downloads").string());
    EXPECT_FALSE(runtime->has_running_entries());
    // The counter starts at 1, which keeps it apart from the 0 that a poisoned runtime gives.
    EXPECT_EQ(runtime->status_counter(), 1U);
}

TEST_F(BrowserRuntimeTest, ConstructionFailsLeftoverDownloadsAndPurgesPrivateProfiles) {
    // Both leftovers must be on disk before build(), because the clean-up is part of construction.
    fs::create_directories(folder / "private" / "00000000000000ab");
    write_text(folder / "downloads-v1.json",
               R"({"schemaVersion":1,"downloads":[)"
               R"({"id":"dl-1","fileName":"a.bin","state":"running","receivedBytes":3,"executable":false,)"
               R"("fromPrivateTab":false,"startedAtUnixMs":1},)"
               R"({"id":"dl-2","fileName":"b.bin","state":"completed","receivedBytes":9,"executable":false,)"
               R"("fromPrivateTab":false,"startedAtUnixMs":1,"completedAtUnixMs":2}]})");
    build();
    // is_empty throws when the path does not exist, so this also requires that the private folder
    // itself is kept and only its contents go.
    EXPECT_TRUE(fs::is_empty(folder / "private"));
    // dl-1 was stored as running, but no transfer outlives the program that ran it, so after
    // construction it counts neither as active nor as a running entry.
    EXPECT_EQ(snapshot().active_download_count, 0U);
    EXPECT_FALSE(runtime->has_running_entries());
}

// The visibility rule over a model with two web views, the active one first.
TEST(BrowserVisibilityRule, ShowsOnlyTheActiveTabWhenNothingHidesIt) {
    using Kind = SurfaceCommand::Kind;
    // The expected lists are ordered. Bounds come before Show, Resume stands between them for a
    // suspended tab, and focus follows Show. When any one condition hides the content, both web
    // views get Hide and nothing else.
    const struct {
        std::string_view name;
        bool workspace, ready, occluded, suspended;
        std::vector<std::pair<Kind, std::string>> commands;
    } cases[] = {
        {"shown",
         true,
         true,
         false,
         false,
         {{Kind::SetBounds, "A"}, {Kind::Show, "A"}, {Kind::SetFocus, "A"}, {Kind::Hide, "B"}}},
        {"suspended active tab resumed",
         true,
         true,
         false,
         true,
         {{Kind::SetBounds, "A"}, {Kind::Resume, "A"}, {Kind::Show, "A"}, {Kind::SetFocus, "A"}, {Kind::Hide, "B"}}},
        {"occluded", true, true, true, false, {{Kind::Hide, "A"}, {Kind::Hide, "B"}}},
        {"content area not ready", true, false, false, false, {{Kind::Hide, "A"}, {Kind::Hide, "B"}}},
        {"workspace inactive", false, true, false, false, {{Kind::Hide, "A"}, {Kind::Hide, "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserState state(1);
        (void)state.insert_tab(TabProfile::Normal);
        (void)state.insert_tab(TabProfile::Normal);
        // Commands follow the tabs' id order; the first is the active one.
        const TabId a = state.tabs.begin()->first;
        // Both ids are copied before the third tab goes in, because its id may sort ahead of
        // either of them.
        const TabId b = std::next(state.tabs.begin())->first;
        state.active_tab = a;
        (void)state.insert_tab(TabProfile::Normal);  // no web view: no command
        state.tabs.at(a).surface_label = "A";
        state.tabs.at(b).surface_label = "B";
        state.tabs.at(a).view.state = c.suspended ? TabState::Suspended : TabState::Live;
        state.workspace_active = c.workspace;
        state.viewport_ready = c.ready;
        state.occluded = c.occluded;
        state.viewport = ViewportBounds{1, 2, 300, 400};
        std::vector<std::pair<Kind, std::string>> commands;
        // The list keeps only kind and label, so the rectangle of a SetBounds command is checked
        // on its own inside the loop.
        for (const SurfaceCommand& command : visibility_commands(state)) {
            commands.emplace_back(command.kind, command.label);
            if (command.kind == Kind::SetBounds) {
                EXPECT_EQ(command.bounds, (platform::SurfaceBounds{1, 2, 300, 400}));
            }
        }
        EXPECT_EQ(commands, c.commands);
    }
}

TEST_F(BrowserRuntimeTest, ChecksAndStoresTheContentArea) {
    build();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Too small is not the same as invalid: 79 by 400 is accepted but leaves the viewport not
    // ready, and 80 by 80 is the first size here that is ready. A zero or huge width, a NaN, a
    // far-off origin and a client without width are refused.
    const struct {
        std::string_view name;
        ViewportBounds bounds;
        std::optional<ClientSize> client;
        std::optional<ViewportBounds> stored;  // none: refused
        bool ready;
    } cases[] = {
        {"79 by 400", {0, 0, 79, 400}, std::nullopt, ViewportBounds{0, 0, 79, 400}, false},
        {"80 by 80", {0, 0, 80, 80}, std::nullopt, ViewportBounds{0, 0, 80, 80}, true},
        {"x -10", {-10, 5, 800, 600}, std::nullopt, ViewportBounds{0, 5, 800, 600}, true},
        {"width 0", {0, 0, 0, 600}, std::nullopt, std::nullopt, false},
        {"width 40000", {0, 0, 40000, 600}, std::nullopt, std::nullopt, false},
        {"NaN", {0, nan, 800, 600}, std::nullopt, std::nullopt, false},
        {"y past 32768", {0, -32769, 800, 600}, std::nullopt, std::nullopt, false},
        {"held within the client", {700, 10, 800, 600}, ClientSize{1000, 500}, ViewportBounds{700, 10, 300, 490}, true},
        {"empty client", {0, 0, 800, 600}, ClientSize{0, 500}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = runtime->set_viewport(c.bounds, c.client);
        if (!c.stored) {
            // ASSERT rather than EXPECT, since calling error() on an answer that holds a value is
            // undefined behaviour.
            ASSERT_FALSE(answer);
            EXPECT_TRUE(std::holds_alternative<BrowserRuntimeError::InvalidViewport>(answer.error().value()));
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->viewport_ready, c.ready);
    }
    // 640 by 480 differs from the last accepted area, so the first call counts as a change and the
    // identical second one does not: the revision rises by 1, not 2.
    const std::uint64_t before = revision();
    ASSERT_TRUE(runtime->set_viewport({0, 0, 640, 480}));
    ASSERT_TRUE(runtime->set_viewport({0, 0, 640, 480}));
    EXPECT_EQ(revision(), before + 1);
}

TEST_F(BrowserRuntimeTest, OcclusionHidesTheShownWebViewOnlyWhenItChanges) {
    build();
    const TabId tab = live_tab(show_workspace());
    // Drops the calls made while the tab was opened, so the exact list below holds only what
    // occlusion causes.
    surface->clear_calls();
    const std::uint64_t before = revision();
    ASSERT_TRUE(runtime->set_surface_occluded(true));
    ASSERT_TRUE(runtime->set_surface_occluded(true));
    EXPECT_EQ(revision(), before + 1);
    const std::string label = surface->creations().at(0).surface_id;
    // Two calls with true produce one hide: the second finds nothing changed and reaches neither
    // the engine nor the revision.
    EXPECT_EQ(surface->calls(), (std::vector<SurfaceCall>{{"hide", label}}));
    ASSERT_TRUE(runtime->set_surface_occluded(false));
    EXPECT_EQ(surface->calls_of("show"), (std::vector<SurfaceCall>{{"show", label}}));
    EXPECT_TRUE(runtime->has_running_entries());
    EXPECT_EQ(tab_view(snapshot(), tab).state, TabState::Live);
}

// Stores tabs T1 to Tn. T1 carries the flag that is read back as pinned, and T2 has an address
// without a host, which restoring has to drop.
void store_session(BrowserStore& store, std::size_t tabs, bool restore) {
    SessionFile session{0, {}};
    for (std::size_t i = 1; i <= tabs; ++i)
        session.tabs.push_back(
            {fmt::format("T{}", i), i == 2 ? std::string("https://") : fmt::format("https://t{}.example/", i), i == 1});
    ASSERT_TRUE(store.save_session({session, 1}));
    ASSERT_TRUE(store.save_settings({BrowserSettings{.restore_previous_session = restore}, 1}));
}

TEST_F(BrowserRuntimeTest, RestoresTheSessionOnlyWhenAsked) {
    store_session(*store, 30, false);
    build();
    auto restored = runtime->restore_session();
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->tabs.empty());
    EXPECT_EQ(restored->runtime_revision, 1U);

    store_session(*store, 30, true);
    // A second build makes a new runtime over the rewritten files; the setting is now true.
    build();
    restored = runtime->restore_session();
    ASSERT_TRUE(restored);
    // The first 24 stored, less the second, whose address is refused.
    ASSERT_EQ(restored->tabs.size(), 23U);
    EXPECT_EQ(restored->active_tab_id, restored->tabs[0].id);
    // All 23 tabs arrive in a single step of the revision, from 1 to 2.
    EXPECT_EQ(restored->runtime_revision, 2U);
    EXPECT_TRUE(restored->tabs[0].pinned);
    EXPECT_EQ(restored->tabs[1].url, "https://t3.example/");
    EXPECT_TRUE(std::ranges::all_of(
        restored->tabs, [](const BrowserTab& t) { return t.state == TabState::Discarded && t.secure && !t.loading; }));
    // Restored tabs are Discarded, with an address but no web view, so restoring a long session
    // creates nothing in the engine.
    EXPECT_TRUE(surface->creations().empty());
}

TEST_F(BrowserRuntimeTest, WritesTheSessionAtMostOnceEveryTwoSeconds) {
    build();
    const TabId tab = live_tab(show_workspace());
    const fs::path file = folder / "session-v1.json";
    // A changed title is what gives the session something to write, and each title is distinct so
    // that it can be searched for in the file.
    const auto title = [&](std::string_view text) {
        ASSERT_TRUE(runtime->apply_event(event::TitleChanged{tab.text(), std::string(text)}));
    };
    title("first");
    ASSERT_TRUE(runtime->persist_session(false));  // the first write is never held back
    ASSERT_NE(read_text(file).find("first"), std::string::npos);

    // The delays add up from the last write: 1999 ms is one short of the limit, and 1 ms more
    // makes 2000, which is due. Force overrides the wait, at 500 ms here.
    const struct {
        std::string_view title;
        std::uint64_t after_ms;
        bool force;
        bool written;
    } steps[] = {
        {"held back", 1999, false, false},
        {"due", 1, false, true},
        {"forced", 500, true, true},
        {"not dirty", 0, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        if (step.title != "not dirty") title(step.title);
        clock->advance_ms(step.after_ms);
        ASSERT_TRUE(runtime->persist_session(step.force));
        EXPECT_EQ(read_text(file).find(step.title) != std::string::npos, step.written);
    }
}

TEST_F(BrowserRuntimeTest, APoisonedLockRefusesEverythingAndZeroesTheFigures) {
    build();
    // The tab is opened before the lock is poisoned, so load_address gets an id that exists and
    // its refusal comes from the lock.
    const TabId tab = show_workspace();
    runtime->poison_for_test();
    // A generic lambda, because the answers carry different value types. It tests for failure
    // first and only then looks at the error.
    const auto unavailable = [](const auto& answer) {
        return !answer && std::holds_alternative<BrowserRuntimeError::Unavailable>(answer.error().value());
    };
    EXPECT_TRUE(unavailable(runtime->snapshot()));
    EXPECT_TRUE(unavailable(runtime->set_viewport({0, 0, 100, 100})));
    EXPECT_TRUE(unavailable(runtime->set_surface_occluded(true)));
    EXPECT_TRUE(unavailable(runtime->load_address(tab, address("https://a.example/"))));
    EXPECT_TRUE(unavailable(runtime->apply_event(event::TitleChanged{tab.text(), "t"})));
    EXPECT_TRUE(unavailable(runtime->add_bookmark("t", "https://a.example/", std::nullopt)));
    EXPECT_TRUE(unavailable(runtime->deactivate_workspace()));
    EXPECT_TRUE(unavailable(runtime->persist_session(true)));
    // These two return plain values and cannot report an error, so they fall back to false and 0.
    EXPECT_FALSE(runtime->has_running_entries());
    EXPECT_EQ(runtime->status_counter(), 0U);
}

}  // namespace
}  // namespace zelvo::browser
