// The tab strip and navigation: opening, selecting, duplicating, reopening, closing, ordering
// and pinning tabs, and what the user asks of one page.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/result.hpp"
#include "modules/browser/address.hpp"
#include "modules/browser/browser_runtime.hpp"

namespace zelvo::browser {
namespace {

// The limit counts bytes, not characters, so a term outside ASCII is cut after fewer characters.
constexpr std::size_t max_find_term_bytes = 256;
constexpr double min_zoom = 0.5;
constexpr double max_zoom = 2.0;

using Kind = SurfaceCommand::Kind;

// The caller holds the state lock, has already checked the limits, and must send the commands
// after releasing the lock; whatever they held before is replaced. The tab gets no web view here,
// as that waits for its first address.
TabId insert_active_tab(BrowserState& state, TabProfile profile, std::vector<SurfaceCommand>& commands) {
    TabId id = state.insert_tab(profile);
    state.active_tab = id;
    ++state.revision;
    commands = visibility_commands(state);
    return id;
}

// Must run under the same lock as the insertion that follows, or two calls could both pass with
// one place left. Private tabs count towards both limits, and the overall one is tested first.
std::expected<void, BrowserRuntimeError> check_tab_limits(const BrowserState& state, TabProfile profile) {
    if (state.tabs.size() >= max_open_tabs) return std::unexpected(BrowserRuntimeError::TabLimit{});
    if (profile == TabProfile::Private && state.private_tab_count() >= max_private_tabs)
        return std::unexpected(BrowserRuntimeError::PrivateTabLimit{});
    return {};
}

// Every open tab once, and nothing else.
bool names_every_tab_once(const BrowserState& state, const std::vector<TabId>& order) {
    // Equal length, no repeats and only open tabs together make the order a permutation. With A, B
    // and C open, the order A, A, B fails as a repeat and A, B, D fails because D is not open.
    if (order.size() != state.tabs.size()) return false;
    std::vector<TabId> sorted = order;
    // Sorting puts repeats side by side for adjacent_find. It works on a copy, since the caller
    // still needs the order as given.
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) != sorted.end()) return false;
    return std::ranges::all_of(sorted, [&state](const TabId& id) { return state.tabs.contains(id); });
}

}  // namespace

// Opens a blank tab and makes it the active one; no page is loaded. The id is declared outside the
// locked block because the answer needs it after the release.
auto BrowserRuntime::create_tab(TabProfile profile) -> Result<std::pair<TabId, BrowserSnapshot>> {
    std::vector<SurfaceCommand> commands;
    TabId id;
    {
        auto state = TRY(lock());
        TRY_VOID(check_tab_limits(*state, profile));
        id = insert_active_tab(*state, profile, commands);
    }
    send(commands);
    return std::pair{id, TRY(snapshot())};
}

auto BrowserRuntime::select_tab(const TabId& id) -> Result<BrowserSnapshot> {
    std::vector<SurfaceCommand> commands;
    {
        auto state = TRY(lock());
        // Checked before anything changes, so an unknown id leaves the active tab and the revision
        // as they were.
        if (state->find_tab(id) == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        state->active_tab = id;
        ++state->revision;
        commands = visibility_commands(*state);
    }
    send(commands);
    return snapshot();
}

// The copy takes over the profile and the address; title and pin are not carried along. The page
// is loaded afresh through navigate.
auto BrowserRuntime::duplicate_tab(const TabId& source) -> Result<std::pair<TabId, BrowserSnapshot>> {
    std::vector<SurfaceCommand> commands;
    TabId id;
    std::string url;
    {
        auto state = TRY(lock());
        // Tested before the lookup, so with a full strip the answer is TabLimit even for an
        // unknown source. The check further down repeats it and adds the private limit, which
        // needs the source's profile.
        if (state->tabs.size() >= max_open_tabs) return std::unexpected(BrowserRuntimeError::TabLimit{});
        const TabRecord* tab = state->find_tab(source);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        const TabProfile profile = tab->view.profile;
        url = tab->view.url;
        TRY_VOID(check_tab_limits(*state, profile));
        id = insert_active_tab(*state, profile, commands);
    }
    send(commands);
    // No expected revision is passed, because the insertion has just moved it. If the navigation
    // fails, its error is returned but the new tab stays open.
    if (!url.empty()) TRY_VOID(navigate(id, url, std::nullopt));
    return std::pair{id, TRY(snapshot())};
}

auto BrowserRuntime::reopen_closed_tab() -> Result<std::pair<TabId, BrowserSnapshot>> {
    std::vector<SurfaceCommand> commands;
    TabId id;
    std::string url;
    {
        auto state = TRY(lock());
        if (state->recently_closed.empty()) return std::unexpected(BrowserRuntimeError::NoClosedTabs{});
        // Comes before the entry is taken, so a refused call leaves the closed tab in the list for
        // another try.
        TRY_VOID(check_tab_limits(*state, TabProfile::Normal));
        // The front is the tab closed last. It comes back as a normal tab under a new id, since
        // close_tab does not put private tabs in this list.
        url = std::move(state->recently_closed.front().display_url);
        state->recently_closed.pop_front();
        id = insert_active_tab(*state, TabProfile::Normal, commands);
    }
    send(commands);
    if (!url.empty()) TRY_VOID(navigate(id, url, std::nullopt));
    return std::pair{id, TRY(snapshot())};
}

// Closing a tab takes it out of the state first, under the lock, and deals with the engine and the
// disk afterwards.
auto BrowserRuntime::close_tab(const TabId& id) -> Result<BrowserSnapshot> {
    std::vector<SurfaceCommand> commands;
    std::optional<std::string> label;
    bool ended_private_session = false;
    {
        auto state = TRY(lock());
        TabRecord* tab = state->find_tab(id);
        // An unknown tab is not an error here, so closing the same tab twice is harmless;
        // close_other_tabs relies on this when a tab goes while it works.
        if (tab == nullptr) return snapshot_of(*state);
        // The engine is still making this web view and there is no label to close it by. The tab
        // is only marked, and apply_creation removes it when the creation ends.
        if (state->creation_in_flight == id) {
            tab->close_pending = true;
            ++state->revision;
            return snapshot_of(*state);
        }
        // Copied, as is the profile below, because remove_tab takes the record away and the
        // pointer must not be used after it.
        label = tab->surface_label;
        const bool private_tab = tab->view.profile == TabProfile::Private;
        // Private tabs leave no trace in the list, and blank ones have nothing to reopen.
        if (!private_tab && !tab->view.display_url.empty()) {
            state->recently_closed.push_front({id, tab->view.title, tab->view.display_url, now_ms()});
            while (state->recently_closed.size() > max_recently_closed) state->recently_closed.pop_back();
        }
        state->remove_tab(id);
        // The last private tab ends private browsing: its profile goes with it.
        ended_private_session = private_tab && state->private_tab_count() == 0 &&
                                std::exchange(state->private_session, std::nullopt).has_value();
        // While the workspace is active its strip is not left empty; closing the only tab puts a
        // blank normal one in its place.
        if (state->tabs.empty() && state->workspace_active) (void)state->insert_tab(TabProfile::Normal);
        state->session_dirty = true;
        ++state->revision;
        commands = visibility_commands(*state);
    }
    // Comes before the purge, because a web view still open can hold files in its profile folder,
    // and the purge skips what it cannot remove.
    if (label) (void)surface_->close(*label);
    if (ended_private_session) store_->purge_private_profiles();
    send(commands);
    TRY_VOID(persist_session(false));
    return snapshot();
}

// Closes pinned tabs as well, as only the kept id is spared.
auto BrowserRuntime::close_other_tabs(const TabId& kept, std::optional<std::uint64_t> expected_revision)
    -> Result<BrowserSnapshot> {
    std::vector<TabId> closing;
    {
        auto state = TRY(lock());
        TRY_VOID(check_revision(*state, expected_revision));
        if (state->find_tab(kept) == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        // The ids are copied because close_tab takes the state lock itself and changes tab_order.
        // A tab opened after this point is not in the copy and stays.
        std::ranges::copy_if(state->tab_order, std::back_inserter(closing),
                             [&kept](const TabId& id) { return id != kept; });
    }
    // The revision was checked once, above. Each close moves it, so checking again would refuse
    // the second tab.
    for (const TabId& id : closing) TRY_VOID(close_tab(id));
    return snapshot();
}

auto BrowserRuntime::reorder_tabs(const std::vector<TabId>& order, std::optional<std::uint64_t> expected_revision)
    -> Result<BrowserSnapshot> {
    BrowserSnapshot answer;
    {
        auto state = TRY(lock());
        TRY_VOID(check_revision(*state, expected_revision));
        // Also refuses an order made from an outdated list of tabs, which would otherwise lose a
        // tab from the strip or name one that is gone.
        if (!names_every_tab_once(*state, order)) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        state->tab_order = order;
        state->session_dirty = true;
        ++state->revision;
        // Taken under the same lock as the change, so the answer shows this very order even if
        // another call alters the strip during the save.
        answer = snapshot_of(*state);
    }
    TRY_VOID(persist_session(false));
    return answer;
}

auto BrowserRuntime::set_tab_pinned(const TabId& id, bool pinned) -> Result<BrowserSnapshot> {
    auto state = TRY(lock());
    TabRecord* tab = state->find_tab(id);
    if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
    tab->view.pinned = pinned;
    // Marks the session as changed without saving it in this call.
    state->session_dirty = true;
    ++state->revision;
    return snapshot_of(*state);
}

auto BrowserRuntime::navigate(const TabId& id, std::string_view input, std::optional<std::uint64_t> expected_revision)
    -> Result<BrowserSnapshot> {
    ResolvedSearchTemplate search;
    {
        auto state = TRY(lock());
        TRY_VOID(check_revision(*state, expected_revision));
        if (state->find_tab(id) == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        // The search settings are resolved under the lock, so that the input can be interpreted
        // without it.
        search = resolve_search_template(state->settings.search_provider, state->settings.custom_search_template);
    }
    auto target = interpret_address_input(input, search);
    // Input that gives no address is refused before load_address, so the tab keeps its page and
    // state.
    if (!target) return std::unexpected(BrowserRuntimeError::Address{std::move(target).error()});
    // The lock was free in between, so load_address looks for the tab again and reports
    // TabNotFound if it has been closed.
    return load_address(id, target->url);
}

// The shared path for commands to one page. The change runs under the state lock, so it must not
// call back into methods that take that lock. A tab without a web view is still changed and the
// call succeeds, but no command is sent.
auto BrowserRuntime::command_tab(const TabId& id, SurfaceCommand::Kind kind,
                                 const std::function<void(TabRecord&)>& change) -> Result<BrowserSnapshot> {
    std::vector<SurfaceCommand> commands;
    {
        auto state = TRY(lock());
        TabRecord* tab = state->find_tab(id);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        // Comes before the command is built, so the command carries the new values: after set_zoom
        // with 1.25, it holds 1.25.
        change(*tab);
        ++state->revision;
        if (tab->surface_label)
            commands.push_back({.kind = kind, .label = *tab->surface_label, .zoom = tab->view.zoom});
    }
    send(commands);
    return snapshot();
}

auto BrowserRuntime::go_back(const TabId& id) -> Result<BrowserSnapshot> {
    return command_tab(id, Kind::GoBack, [](TabRecord&) {});
}

auto BrowserRuntime::go_forward(const TabId& id) -> Result<BrowserSnapshot> {
    return command_tab(id, Kind::GoForward, [](TabRecord&) {});
}

auto BrowserRuntime::stop(const TabId& id) -> Result<BrowserSnapshot> {
    // The loading mark goes at once, without waiting for the engine to report that it stopped.
    return command_tab(id, Kind::Stop, [](TabRecord& tab) { tab.view.loading = false; });
}

auto BrowserRuntime::set_zoom(const TabId& id, double zoom) -> Result<BrowserSnapshot> {
    // NaN needs its own test: it compares false with both bounds and would otherwise pass. The
    // bounds themselves are allowed, so 0.5 and 2.0 pass while 2.1 is refused.
    if (!std::isfinite(zoom) || zoom < min_zoom || zoom > max_zoom)
        return std::unexpected(BrowserRuntimeError::InvalidZoom{});
    return command_tab(id, Kind::SetZoom, [zoom](TabRecord& tab) { tab.view.zoom = zoom; });
}

// A tab with a web view gets the Reload command. One without, for example after a failed creation,
// has its stored address loaded again, which queues a new web view.
auto BrowserRuntime::reload(const TabId& id) -> Result<BrowserSnapshot> {
    std::string url;
    {
        auto state = TRY(lock());
        const TabRecord* tab = state->find_tab(id);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        if (!tab->surface_label) {
            // A blank tab has nothing to reload. Returning here also leaves an empty url below
            // with a single meaning: the tab has a web view.
            if (tab->view.url.empty()) return snapshot_of(*state);
            url = tab->view.url;
        }
    }
    if (url.empty()) return command_tab(id, Kind::Reload, [](TabRecord& tab) { tab.view.loading = true; });
    auto address = validate_navigable_url(url);
    if (!address) return std::unexpected(BrowserRuntimeError::Address{std::move(address).error()});
    return load_address(id, *address);
}

auto BrowserRuntime::find_in_page(const TabId& id, std::string_view term, platform::FindStep step)
    -> Result<platform::FindOutcome> {
    const std::string cleaned = clean_display_text(term, max_find_term_bytes);
    // Answered before the tab is looked up, so a term with nothing left after cleaning gives this
    // outcome even for an unknown tab.
    if (cleaned.empty()) return platform::FindOutcome{.kind = platform::FindOutcome::Kind::Script};
    std::string label;
    {
        auto state = TRY(lock());
        const TabRecord* tab = state->find_tab(id);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        if (!tab->surface_label) return platform::FindOutcome{};
        // The label is copied so that the search can run without the lock. The tab may be closed
        // in between, and a failure the engine reports comes back as a Surface error.
        label = *tab->surface_label;
    }
    auto found = surface_->find_in_page(label, cleaned, step);
    if (!found) return std::unexpected(BrowserRuntimeError::Surface{std::move(found).error()});
    return *found;
}

auto BrowserRuntime::print_page(const TabId& id) -> Result<platform::PrintOutcome> {
    std::string label;
    {
        auto state = TRY(lock());
        const TabRecord* tab = state->find_tab(id);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        // Without a web view there is no page to print, which is an outcome and not an error.
        if (!tab->surface_label) return platform::PrintOutcome::Unsupported;
        label = *tab->surface_label;
    }
    auto printed = surface_->print(label);
    if (!printed) return std::unexpected(BrowserRuntimeError::Surface{std::move(printed).error()});
    return *printed;
}

auto BrowserRuntime::open_current_url_externally(const TabId& id) -> Result<void> {
    std::string url;
    {
        auto state = TRY(lock());
        const TabRecord* tab = state->find_tab(id);
        if (tab == nullptr) return std::unexpected(BrowserRuntimeError::TabNotFound{});
        url = tab->view.url;
    }
    // The address is kept as text, so it passes the same validation as in reload before it is
    // handed over. No web view is needed, so this also works for a tab whose creation failed.
    auto address = validate_navigable_url(url);
    if (!address) return std::unexpected(BrowserRuntimeError::Address{std::move(address).error()});
    if (auto opened = surface_->open_externally(address->href()); !opened)
        return std::unexpected(BrowserRuntimeError::Surface{std::move(opened).error()});
    return {};
}

}  // namespace zelvo::browser
