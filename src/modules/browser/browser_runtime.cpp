/*
 * Builds the browser model from the stored files, then applies layout changes, restores the
 * session and writes changed data back. A layout call takes the state lock in an inner block,
 * changes the model and gathers the web views' commands in a local vector; that vector is sent
 * only after the block has let the lock go. The closing snapshot takes the lock a second time, so
 * it can already show a later change by another thread. File writes work the same way: a copy is
 * taken under the lock and handed to the store once the lock is free.
 */
#include "modules/browser/browser_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/message.hpp"
#include "core/result.hpp"
#include "modules/browser/address.hpp"

namespace zelvo::browser {
namespace {

constexpr double max_viewport_figure = 32768;
// A smaller area is still stored, just not marked ready: 60 by 600 is accepted with viewport_ready
// false.
constexpr double min_ready_side = 80;

// Expects the raw bounds as reported. A negative origin passes here, down to -32768, because
// checked_viewport moves it to 0 afterwards; a width or height of 0 is refused.
bool viewport_in_range(const ViewportBounds& bounds) {
    const bool finite = std::isfinite(bounds.x) && std::isfinite(bounds.y) && std::isfinite(bounds.width) &&
                        std::isfinite(bounds.height);
    return finite && bounds.width > 0 && bounds.height > 0 && bounds.width <= max_viewport_figure &&
           bounds.height <= max_viewport_figure && std::abs(bounds.x) <= max_viewport_figure &&
           std::abs(bounds.y) <= max_viewport_figure;
}

// The content area as stored: the origin moved to 0 when negative and, with a client size,
// everything kept within it.
std::optional<ViewportBounds> checked_viewport(ViewportBounds bounds, const std::optional<ClientSize>& client) {
    if (!viewport_in_range(bounds)) return std::nullopt;
    // Moving the origin does not shrink the size: x -50 with width 400 becomes x 0 with width 400,
    // not 350.
    bounds.x = std::max(bounds.x, 0.0);
    bounds.y = std::max(bounds.y, 0.0);
    if (client) {
        // Written as a negated "greater than" so that a NaN client size is refused as well,
        // instead of reaching the min and max calls below.
        if (!(client->width > 0 && client->height > 0)) return std::nullopt;
        // The origin is limited before the size, because the size is cut to what remains right of
        // and below it. In a client 1280 wide, x 300 with width 1200 becomes width 980; x 1500
        // becomes x 1280 with width 0, which is stored but never ready.
        bounds.x = std::min(bounds.x, client->width);
        bounds.y = std::min(bounds.y, client->height);
        bounds.width = std::max(std::min(bounds.width, client->width - bounds.x), 0.0);
        bounds.height = std::max(std::min(bounds.height, client->height - bounds.y), 0.0);
    }
    return bounds;
}

// Exact comparison of doubles is enough: both sides come out of checked_viewport, which lets no
// NaN through, and the same report gives the same figures again.
bool same_viewport(const ViewportBounds& a, const ViewportBounds& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Downloads the last run left unfinished can never finish now.
void mark_interrupted_downloads(std::vector<DownloadRecord>& downloads) {
    // Rendered at the first unfinished record and reused for the others, so a list without any
    // costs no message lookup.
    std::optional<std::string> interrupted;
    for (DownloadRecord& record : downloads) {
        if (!is_unfinished(record.state)) continue;
        if (!interrupted) interrupted = render(Message::key("backend.browser.runtime.transferWasInterruptedWhen"));
        record.state = DownloadState::Failed;
        record.error = interrupted;
    }
}

// Runs inside the constructor, before the state sits behind its lock, which is why it may call the
// store freely here.
BrowserState loaded_state(BrowserStore& store, std::uint64_t id_seed) {
    BrowserState state(id_seed);
    state.settings = store.load_settings();
    state.bookmarks = store.load_bookmarks();
    auto history = store.load_history();
    state.history.assign(std::make_move_iterator(history.begin()), std::make_move_iterator(history.end()));
    auto downloads = store.load_downloads();
    // Has to happen before the records enter the model, or has_running_entries would count
    // downloads that no engine is working on.
    mark_interrupted_downloads(downloads);
    state.downloads.assign(std::make_move_iterator(downloads.begin()), std::make_move_iterator(downloads.end()));
    store.purge_private_profiles();
    return state;
}

BrowserRuntimeError storage_error(const BrowserStoreError& error) {
    return BrowserRuntimeError::Storage{describe(error)};
}

}  // namespace

// The caller must hold the state lock across this check and the change that follows, or the
// revision could move in between. With 7 expected and the state at 8 the answer is
// StaleRevision{7, 8}; with nothing expected it always passes.
std::expected<void, BrowserRuntimeError> check_revision(const BrowserState& state,
                                                        std::optional<std::uint64_t> expected) {
    if (expected && *expected != state.revision)
        return std::unexpected(BrowserRuntimeError::StaleRevision{*expected, state.revision});
    return {};
}

std::filesystem::path resolve_download_folder(const BrowserSettings& settings,
                                              const std::optional<std::filesystem::path>& system_downloads,
                                              const std::filesystem::path& data_folder) {
    // An empty chosen path counts as no choice and falls through to the system's folder.
    if (settings.download_directory && !settings.download_directory->empty()) return *settings.download_directory;
    if (system_downloads) return *system_downloads / "Zelvo Browser";
    return data_folder / "downloads";
}

// state_ is filled through *store_, not parts.store, which has been moved from by then. This
// relies on store_ being declared before state_ in the class, since members are initialized in
// declaration order.
BrowserRuntime::BrowserRuntime(BrowserRuntimeParts parts)
    : surface_(std::move(parts.surface)),
      sink_(std::move(parts.sink)),
      clock_(std::move(parts.clock)),
      store_(std::move(parts.store)),
      system_downloads_(std::move(parts.system_downloads)),
      ledger_(std::move(parts.ledger)),
      state_(loaded_state(*store_, parts.id_seed)) {}

auto BrowserRuntime::lock() -> Result<Guard> {
    auto guard = state_.lock();
    if (!guard) return std::unexpected(BrowserRuntimeError::Unavailable{});
    return std::move(*guard);
}

std::int64_t BrowserRuntime::now_ms() const { return static_cast<std::int64_t>(clock_->now_ms()); }

std::filesystem::path BrowserRuntime::download_folder(const BrowserSettings& settings) const {
    return resolve_download_folder(settings, system_downloads_, store_->folder());
}

// For callers that already hold the guard; calling snapshot() there would try to take the same
// lock twice.
BrowserSnapshot BrowserRuntime::snapshot_of(const BrowserState& state) const {
    return build_snapshot(state, {surface_->is_supported(), surface_->capabilities()}, download_folder(state.settings));
}

auto BrowserRuntime::snapshot() -> Result<BrowserSnapshot> {
    auto state = TRY(lock());
    return snapshot_of(*state);
}

void BrowserRuntime::release_work(std::optional<std::uint64_t> ticket) const {
    if (ticket && ledger_) ledger_->release(*ticket);
}

// Must be called without the state lock. Commands go out in the order they were queued.
void BrowserRuntime::send(const std::vector<SurfaceCommand>& commands) const {
    using Kind = SurfaceCommand::Kind;
    platform::BrowserSurface& surface = *surface_;
    for (const SurfaceCommand& command : commands) {
        const std::string_view label = command.label;
        // A command that fails is left: the model already holds the change.
        switch (command.kind) {
            case Kind::Navigate: (void)surface.navigate(label, command.address); break;
            case Kind::GoBack: (void)surface.go_back(label); break;
            case Kind::GoForward: (void)surface.go_forward(label); break;
            case Kind::Stop: (void)surface.stop(label); break;
            case Kind::Reload: (void)surface.reload(label); break;
            case Kind::SetBounds: (void)surface.set_bounds(label, command.bounds); break;
            case Kind::Show: (void)surface.show(label); break;
            case Kind::Hide: (void)surface.hide(label); break;
            case Kind::SetFocus: (void)surface.focus(label); break;
            case Kind::Resume: (void)surface.resume(label); break;
            case Kind::SetZoom: (void)surface.set_zoom(label, command.zoom); break;
            case Kind::SetTrackingPrevention: (void)surface.set_tracking_prevention(label, command.level); break;
        }
    }
}

auto BrowserRuntime::restore_session() -> Result<BrowserSnapshot> {
    // Read before the lock is taken, so no disk access happens under it; the price is a read even
    // when the settings turn out not to want the session.
    const SessionFile session = store_->load_session();
    auto state = TRY(lock());
    if (!state->settings.restore_previous_session) return snapshot_of(*state);
    for (const SessionTab& stored : session.tabs) {
        // Tabs that are already open count towards the limit as well.
        if (state->tabs.size() >= max_open_tabs) break;
        // Stored text is checked like any other address. One that no longer passes is skipped and
        // uses up none of the limit.
        const auto address = validate_navigable_url(stored.url);
        if (!address) continue;
        TabRecord& tab = state->tabs.at(state->insert_tab(TabProfile::Normal));
        tab.view.title = clean_display_text(stored.title, max_title_bytes);
        tab.view.url = address->href();
        tab.view.display_url = address_without_credentials(*address);
        tab.view.secure = address->scheme == "https";
        tab.view.pinned = stored.pinned;
        // No web view is made here: the tab only carries its address and title.
        tab.view.state = TabState::Discarded;
    }
    // Once for the whole restore, however many tabs came back, even none.
    ++state->revision;
    return snapshot_of(*state);
}

auto BrowserRuntime::set_surface_occluded(bool occluded) -> Result<BrowserSnapshot> {
    std::vector<SurfaceCommand> commands;
    {
        auto state = TRY(lock());
        // An unchanged value returns before the revision grows and before any command is queued.
        if (state->occluded == occluded) return snapshot_of(*state);
        state->occluded = occluded;
        ++state->revision;
        commands = visibility_commands(*state);
    }
    send(commands);
    return snapshot();
}

auto BrowserRuntime::set_viewport(ViewportBounds bounds, std::optional<ClientSize> client) -> Result<BrowserSnapshot> {
    const auto viewport = checked_viewport(bounds, client);
    if (!viewport) return std::unexpected(BrowserRuntimeError::InvalidViewport{});
    // Judged on the limited size, not the reported one: a 1000 wide area at x 1250 in a 1280 wide
    // client keeps 30 and is not ready.
    const bool ready = viewport->width >= min_ready_side && viewport->height >= min_ready_side;
    std::vector<SurfaceCommand> commands;
    {
        auto state = TRY(lock());
        if (state->viewport && same_viewport(*state->viewport, *viewport) && state->viewport_ready == ready)
            return snapshot_of(*state);
        state->viewport = viewport;
        state->viewport_ready = ready;
        ++state->revision;
        commands = visibility_commands(*state);
    }
    send(commands);
    return snapshot();
}

// A poisoned lock is answered with false, as there is no error channel here.
bool BrowserRuntime::has_running_entries() {
    const auto state = state_.lock();
    if (!state) return false;
    const BrowserState& model = **state;
    return std::ranges::any_of(model.tabs, [](const auto& entry) { return entry.second.surface_label.has_value(); }) ||
           std::ranges::any_of(model.downloads, [](const DownloadRecord& d) { return is_unfinished(d.state); });
}

std::uint64_t BrowserRuntime::status_counter() {
    const auto state = state_.lock();
    return state ? (*state)->revision : 0;
}

auto BrowserRuntime::persist_session(bool force) -> Result<void> {
    FileCopy<SessionFile> copy;
    {
        auto state = TRY(lock());
        // Comes before the force check: a forced call with nothing changed writes nothing either.
        if (!state->session_dirty) return {};
        const std::uint64_t now = clock_->now_ms();
        // If the clock was set back, the unsigned subtraction would wrap to a huge number. With
        // the last save at 10000 and now at 9000 this gives 0, so an unforced write waits.
        const std::uint64_t since = now >= state->last_session_save_ms ? now - state->last_session_save_ms : 0;
        // The first write of a run is never held back. A call that is turned away leaves
        // session_dirty set, so a later one still writes.
        if (state->session_saved_once && !force && since < session_write_interval_ms) return {};
        // Cleared in the same locked block that takes the copy. A change arriving during the write
        // can then set the flag again; clearing it afterwards would lose that change.
        state->session_dirty = false;
        state->session_saved_once = true;
        state->last_session_save_ms = now;
        copy = state->copy_session();
    }
    if (auto saved = store_->save_session(copy); !saved) return std::unexpected(storage_error(saved.error()));
    return {};
}

// Like its three siblings, takes a copy made earlier under the lock and must be called after the
// guard is gone.
auto BrowserRuntime::write_settings(const FileCopy<BrowserSettings>& copy) -> Result<void> {
    if (auto saved = store_->save_settings(copy); !saved) return std::unexpected(storage_error(saved.error()));
    return {};
}

auto BrowserRuntime::write_bookmarks(const FileCopy<std::vector<Bookmark>>& copy) -> Result<void> {
    if (auto saved = store_->save_bookmarks(copy); !saved) return std::unexpected(storage_error(saved.error()));
    return {};
}

auto BrowserRuntime::write_history(const FileCopy<std::vector<HistoryEntry>>& copy) -> Result<void> {
    if (auto saved = store_->save_history(copy); !saved) return std::unexpected(storage_error(saved.error()));
    return {};
}

auto BrowserRuntime::write_downloads(const FileCopy<std::vector<DownloadRecord>>& copy) -> Result<void> {
    if (auto saved = store_->save_downloads(copy); !saved) return std::unexpected(storage_error(saved.error()));
    return {};
}

}  // namespace zelvo::browser
