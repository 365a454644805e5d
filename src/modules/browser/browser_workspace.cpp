// The browser workspace shown and left, and the web views freed when the user is elsewhere.
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "modules/browser/browser_runtime.hpp"

namespace zelvo::browser {
namespace {

// A tab handled by a deactivation, with the web view it had then.
struct LeftTab {
    TabId id;
    std::optional<std::string> label;
};

// The tabs a deactivation acts on, as it found them.
struct LeavingTabs {
    std::vector<LeftTab> background;        // suspended, or discarded where that fails
    std::vector<DeactivationOutcome> kept;  // still downloading: their web views stay
};

// Changes the record only. The web view must be closed separately, so callers copy the label
// before this clears it.
void discard(TabRecord& tab) {
    tab.surface_label.reset();
    tab.view.state = TabState::Discarded;
    tab.view.loading = false;
}

// Sorts the tabs, in strip order, and marks them for what happens while the lock is released:
// a web view still being made is suspended when it is ready, and one kept for its downloads is
// discarded when they end.
LeavingTabs sort_leaving_tabs(BrowserState& state) {
    LeavingTabs leaving;
    for (const TabId& id : state.tab_order) {
        // Relies on every id in the strip order having a record; `at` throws otherwise.
        TabRecord& tab = state.tabs.at(id);
        tab.host_flag = false;
        if (tab.view.state == TabState::Creating) tab.was_creating = true;
        // Downloads are tested first, so a tab with both a web view and a running download is
        // kept. A tab with neither goes into no list and gets no outcome.
        if (!tab.active_downloads.empty()) {
            tab.discard_when_idle = true;
            leaving.kept.push_back({id, DeactivationKind::KeptForDownloads});
        } else if (tab.surface_label) {
            leaving.background.push_back({id, tab.surface_label});
        }
    }
    return leaving;
}

// Works on copied ids and labels only, so it runs without the lock and leaves the tab records to
// the caller. Each background tab was listed with a label, which makes reading it valid here.
std::vector<DeactivationOutcome> free_surfaces(platform::BrowserSurface& surface, const LeavingTabs& leaving) {
    std::vector<DeactivationOutcome> outcomes = leaving.kept;
    for (const LeftTab& tab : leaving.background) {
        const auto suspended = surface.suspend(*tab.label);
        // Only a suspension that was really requested counts. An error or any other outcome falls
        // through to closing the web view, and the tab is reported as discarded whatever the close
        // returns.
        if (suspended && *suspended == platform::SuspendOutcome::Requested) {
            outcomes.push_back({tab.id, DeactivationKind::Suspended});
            continue;
        }
        (void)surface.close(*tab.label);
        outcomes.push_back({tab.id, DeactivationKind::Discarded});
    }
    return outcomes;
}

}  // namespace

auto BrowserRuntime::activate_workspace() -> Result<BrowserSnapshot> {
    std::vector<SurfaceCommand> commands;
    {
        auto state = TRY(lock());
        state->workspace_active = true;
        ++state->revision;
        // An empty workspace gets one normal tab before the visibility commands are worked out, so
        // the commands already take it into account.
        if (state->tabs.empty()) (void)state->insert_tab(TabProfile::Normal);
        commands = visibility_commands(*state);
    }
    send(commands);
    return snapshot();
}

// Runs in steps with the lock released between them: mark the workspace inactive and hide the web
// views, sort the tabs, free what can be freed, then record the outcomes. The state may change
// between any two steps, so each locked block reads it afresh.
auto BrowserRuntime::deactivate_workspace() -> Result<Deactivation> {
    std::vector<SurfaceCommand> hides;
    {
        auto state = TRY(lock());
        state->workspace_active = false;
        ++state->revision;
        for (const auto& [id, tab] : state->tabs)
            if (tab.surface_label) hides.push_back({.kind = SurfaceCommand::Kind::Hide, .label = *tab.surface_label});
    }
    send(hides);

    LeavingTabs leaving;
    {
        auto state = TRY(lock());
        leaving = sort_leaving_tabs(*state);
    }
    std::vector<DeactivationOutcome> outcomes = free_surfaces(*surface_, leaving);
    std::vector<SurfaceCommand> shown_again;
    {
        auto state = TRY(lock());
        for (const DeactivationOutcome& outcome : outcomes) {
            // The tab may have been closed while its web view was being freed, so it is looked up
            // again and skipped if gone.
            TabRecord* tab = state->find_tab(outcome.tab_id);
            if (tab == nullptr) continue;
            // A suspended tab keeps its label, as its web view still exists; a discarded one loses
            // it. Tabs kept for downloads match neither line and stay as they are.
            if (outcome.kind == DeactivationKind::Suspended) tab->view.state = TabState::Suspended;
            if (outcome.kind == DeactivationKind::Discarded) discard(*tab);
        }
        // Shown again while the web views were being suspended: the shown one is resumed now.
        if (state->workspace_active) shown_again = visibility_commands(*state);
        ++state->revision;
    }
    send(shown_again);
    // By now the web views are already freed, so a failure here returns an error without the
    // outcomes but reverses nothing.
    TRY_VOID(persist_session(true));
    return Deactivation{TRY(snapshot()), std::move(outcomes)};
}

auto BrowserRuntime::clear_webview_data() -> Result<ClearedWebviewData> {
    std::vector<std::string> labels;
    {
        auto state = TRY(lock());
        for (auto& [id, tab] : state->tabs) {
            // Tabs of any other profile keep their web views, since only the normal profile's data
            // is removed.
            if (tab.view.profile != TabProfile::Normal) continue;
            if (tab.surface_label) labels.push_back(*tab.surface_label);
            discard(tab);
            tab.host_flag = false;
        }
        ++state->revision;
    }
    for (const std::string& label : labels) (void)surface_->close(label);
    // Comes after the closes, so the normal tabs' web views have been told to close before their
    // profile is removed. A failed removal is reported in the result, not as an error.
    const bool removed = store_->remove_normal_profile();
    return ClearedWebviewData{TRY(snapshot()), removed};
}

auto BrowserRuntime::release_all_surfaces() -> Result<BrowserSnapshot> {
    std::vector<DownloadId> downloads;
    std::vector<std::string> labels;
    {
        auto state = TRY(lock());
        for (const DownloadRecord& record : state->downloads)
            if (is_unfinished(record.state)) downloads.push_back(record.id);
        for (const auto& [id, tab] : state->tabs)
            if (tab.surface_label) labels.push_back(*tab.surface_label);
    }
    // The ids were copied under the lock because cancelling happens outside it. Downloads are
    // cancelled before the web views are closed, and a failed cancel does not stop the rest.
    for (const DownloadId& id : downloads) (void)cancel_download(id);
    for (const std::string& label : labels) (void)surface_->close(label);
    {
        auto state = TRY(lock());
        for (auto& [id, tab] : state->tabs) {
            // Only tabs that were live or suspended become discarded; a tab in another state keeps
            // it, though its label is cleared too.
            const bool had_view = tab.view.state == TabState::Live || tab.view.state == TabState::Suspended;
            tab.surface_label.reset();
            tab.host_flag = false;
            tab.view.loading = false;
            if (had_view) tab.view.state = TabState::Discarded;
        }
        state->workspace_active = false;
        ++state->revision;
    }
    TRY_VOID(persist_session(true));
    return snapshot();
}

// Finishes what a deactivation put off: tabs marked to be discarded once their downloads end lose
// their web views here.
auto BrowserRuntime::discard_idle_surfaces() -> Result<void> {
    std::vector<std::string> labels;
    {
        auto state = TRY(lock());
        // While the workspace is shown nothing is discarded, and the marks stay set.
        if (state->workspace_active) return {};
        for (auto& [id, tab] : state->tabs) {
            // A tab that is still downloading keeps its mark for a later call. Otherwise the mark
            // is cleared, even if there is no web view left to close.
            if (!tab.discard_when_idle || !tab.active_downloads.empty()) continue;
            tab.discard_when_idle = false;
            if (!tab.surface_label) continue;
            labels.push_back(*tab.surface_label);
            discard(tab);
        }
        if (!labels.empty()) ++state->revision;
    }
    for (const std::string& label : labels) (void)surface_->close(label);
    return {};
}

}  // namespace zelvo::browser
