// Loading an address into a tab, and the pump that makes the waiting tabs' web views one at
// a time with the state lock released while the engine works.
#include <algorithm>
#include <utility>

#include "core/message.hpp"
#include "core/result.hpp"
#include "modules/browser/address.hpp"
#include "modules/browser/browser_runtime.hpp"

namespace zelvo::browser {
namespace {

// create_next_surface puts a fresh id behind one of these, so a label shows which kind of profile
// its web view belongs to.
constexpr std::string_view normal_label_prefix = "browser-tab-";
constexpr std::string_view private_label_prefix = "browser-private-";

// Clearing the pending address is what takes the tab out of the pump's reach, as
// create_next_surface passes over tabs without one. The tab's url stays, so a reload can try it
// again through load_address.
void fail_tab(TabRecord& tab, std::string_view text) {
    tab.pending_url.reset();
    tab.view.state = TabState::Error;
    tab.view.loading = false;
    tab.view.error = std::string(text);
}

// What a creation's end does to its tab, whatever happened while the lock was released: a
// tab closed meanwhile goes (true: the new web view is to be closed), one whose workspace was
// left gets its web view suspended and hidden, any other one shows it by the visibility rule.
// The engine starts the first load before it answers, so that load's own reports (started,
// finished, failed) may already have been applied: they stand, and the tab is still loading
// only if none said otherwise (it was set loading when the creation was queued).
bool apply_creation(BrowserState& state, const platform::SurfaceCreateRequest& request,
                    const std::expected<std::string, platform::SurfaceError>& created,
                    std::vector<SurfaceCommand>& commands) {
    // The tab is looked up anew by id, because a pointer taken before the lock was released might
    // no longer be valid.
    const TabId id = TabId::made(request.tab_id);
    TabRecord* tab = state.find_tab(id);
    if (!created) {
        const std::string text = render(surface_error_message(created.error()));
        if (tab != nullptr) fail_tab(*tab, text);
        state.add_notice(CompatibilityIssue::EngineUnavailable, text, std::nullopt, id, true);
        return false;
    }
    // close_tab only marks a tab whose web view is being made; the removal it put off happens
    // here. The label was not stored in the tab, so the caller closes the new web view by the
    // request's own label.
    if (tab == nullptr || tab->close_pending) {
        if (tab != nullptr) state.remove_tab(id);
        return true;
    }
    // From here on load_address sends this tab Navigate commands instead of queueing another
    // creation.
    tab->surface_label = request.surface_id;
    tab->pending_url.reset();
    if (tab->was_creating) {
        tab->view.state = TabState::Suspended;
        tab->view.loading = false;
        tab->was_creating = false;
        // Goes together with the Hide below: the request may have asked for a visible web view and
        // set this flag to match.
        tab->host_flag = false;
        commands.push_back({.kind = SurfaceCommand::Kind::Hide, .label = request.surface_id});
        return false;
    }
    // A load that failed during the creation has already set Error, and Live must not cover it.
    if (tab->view.state != TabState::Error) tab->view.state = TabState::Live;
    commands = visibility_commands(state);
    return false;
}

}  // namespace

// Call it without the state lock, which it takes itself. The tab's new state is recorded under the
// lock, and the engine is spoken to only after the release. A tab that has a web view is told to
// navigate, while one without is queued for the pump, which runs before the answer is taken.
auto BrowserRuntime::load_address(const TabId& id, const Url& address) -> Result<BrowserSnapshot> {
    std::vector<SurfaceCommand> commands;
    {
        auto state = TRY(lock());
        if (!surface_->is_supported()) {
            state->add_notice(CompatibilityIssue::EngineUnavailable,
                              render(Message::key("backend.browser.runtime.webview2EngineIsUnavailable2")),
                              std::nullopt, id, true);
            // The notice is part of the state, so the revision moves even though the call fails.
            ++state->revision;
            return std::unexpected(BrowserRuntimeError::EngineUnavailable{});
        }
        std::string text = address.href();
        if (address.host && is_google_sign_in_host(*address.host)) {
            const TabRecord* opened = state->find_tab(id);
            // A private tab's notice leaves out the host, so the address does not show up there.
            // The notice does not stop the load.
            const bool is_private = opened != nullptr && opened->view.profile == TabProfile::Private;
            state->add_notice(CompatibilityIssue::GoogleAuthentication,
                              render(Message::key("backend.browser.runtime.googleSignInIs")),
                              is_private ? std::nullopt : address.host, id, true);
        }
        TabRecord* tab = state->find_tab(id);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        // What is shown loses any user name and password, while the engine gets the full text.
        // close_tab remembers this display form, so credentials stay out of the list of closed
        // tabs.
        tab->view.display_url = address_without_credentials(address);
        tab->view.secure = address.scheme == "https";
        tab->view.loading = true;
        tab->view.error.reset();
        tab->view.compatibility_issue.reset();
        if (tab->surface_label) {
            tab->view.state = TabState::Live;
            commands.push_back({.kind = SurfaceCommand::Kind::Navigate, .label = *tab->surface_label, .address = text});
        } else {
            tab->view.state = TabState::Creating;
            tab->pending_url = text;
            tab->close_pending = false;
            tab->was_creating = false;
            // An id waits in the queue once at most. If a waiting tab is given address A and then
            // B, there is still one entry, and its web view starts with B.
            if (std::ranges::find(state->pending_surfaces, id) == state->pending_surfaces.end())
                state->pending_surfaces.push_back(id);
        }
        // The text is moved only here, after the command or the pending address has taken its
        // copy.
        tab->view.url = std::move(text);
        ++state->revision;
    }
    send(commands);
    TRY_VOID(create_pending_surfaces());
    return snapshot();
}

// A creation that fails does not end the loop or become this call's error: the tab carries it, and
// the next waiting tab gets its turn. Only a failure to lock is passed on.
auto BrowserRuntime::create_pending_surfaces() -> Result<void> {
    for (;;)
        if (!TRY(create_next_surface())) return {};
}

auto BrowserRuntime::create_next_surface() -> Result<bool> {
    platform::SurfaceCreateRequest request;
    {
        auto state = TRY(lock());
        // The state lock is free while the engine works, so this mark is what keeps creations one
        // at a time. Leaving the queue alone is fine: the call that set the mark runs in a loop
        // and takes the next entry when its own creation ends.
        if (state->creation_in_flight) return false;
        for (;;) {
            if (state->pending_surfaces.empty()) return false;
            const TabId id = state->pending_surfaces.front();
            state->pending_surfaces.pop_front();
            TabRecord* tab = state->find_tab(id);
            // Entries are not taken out of the queue when a tab goes or fails, so stale ones are
            // passed over here.
            if (tab == nullptr || !tab->pending_url) continue;
            if (tab->close_pending) {
                state->remove_tab(id);
                continue;
            }
            const bool is_private = tab->view.profile == TabProfile::Private;
            std::string label =
                std::string(is_private ? private_label_prefix : normal_label_prefix) + state->ids.next("");
            if (is_private && !state->private_session) {
                fail_tab(*tab, render(Message::key("backend.browser.tab.privateSessionUnavailable")));
                // True although nothing was made, so that the loop goes on to the other waiting
                // tabs.
                return true;
            }
            // The request holds copies of all the engine needs, so nothing in the state is read
            // while the lock is free.
            request = platform::SurfaceCreateRequest{
                .tab_id = id.text(),
                .surface_id = std::move(label),
                .address = *tab->pending_url,
                .data_folder = is_private ? store_->private_profile_folder(*state->private_session)
                                          : store_->normal_profile_folder(),
                .bounds = surface_bounds(state->viewport),
                .is_private = is_private,
                .visible =
                    state->workspace_active && !state->occluded && state->viewport_ready && state->active_tab == id,
                .general_autofill = state->settings.general_autofill,
                .tracking_prevention = state->settings.tracking_prevention,
            };
            tab->host_flag = request.visible;
            // Set before the lock is released, so that a close_tab arriving during the creation
            // marks the tab instead of removing it.
            state->creation_in_flight = id;
            break;
        }
    }
    // Runs without the lock, so the engine's reports and other calls can change the state in the
    // meantime; apply_creation deals with what they left.
    const auto created = surface_->create_tab_view(request);
    std::vector<SurfaceCommand> commands;
    bool close_new_surface = false;
    {
        auto state = TRY(lock());
        // Cleared under the same lock as the result is applied, so no other call can see the
        // creation as over while the tab still lacks its label.
        state->creation_in_flight.reset();
        close_new_surface = apply_creation(*state, request, created, commands);
        ++state->revision;
    }
    if (close_new_surface) (void)surface_->close(request.surface_id);
    send(commands);
    return true;
}

}  // namespace zelvo::browser
