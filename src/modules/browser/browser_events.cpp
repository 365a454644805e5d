// What the engine's reports do to the browser model, and the sink that routes them.
#include "modules/browser/browser_events.hpp"

#include <algorithm>
#include <utility>

#include "core/json_write.hpp"
#include "core/message.hpp"
#include "core/overloaded.hpp"
#include "core/result.hpp"
#include "modules/browser/address.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "modules/browser/download_names.hpp"

namespace zelvo::browser {
namespace {

namespace event = platform::browser_event;

// Byte limit handed to clean_display_text for the engine's own failure message, the one tab error
// here that is not rendered from the message catalogue.
constexpr std::size_t max_failure_bytes = 240;
std::string permission_text(platform::PermissionKind kind) {
    using enum platform::PermissionKind;
    switch (kind) {
        case Camera: return render(Message::key("backend.browser.permission.camera"));
        case Microphone: return render(Message::key("backend.browser.permission.microphone"));
        case Location: return render(Message::key("backend.browser.permission.location"));
        case Notifications: return render(Message::key("backend.browser.permission.notifications"));
        case MidiDevices: return render(Message::key("backend.browser.permission.midiDevices"));
        case DeviceSensors: return render(Message::key("backend.browser.permission.deviceSensors"));
        case ClipboardRead: return render(Message::key("backend.browser.permission.clipboardRead"));
        case LocalFiles: return render(Message::key("backend.browser.permission.localFiles"));
        case WindowManagement: return render(Message::key("backend.browser.permission.windowManagement"));
        // Other leaves the switch and shares the general text below with a value that has no case
        // of its own.
        case Other: break;
    }
    return render(Message::key("backend.browser.permission.other"));
}

// The host of a normal tab's address; none for a private or unknown tab.
std::optional<std::string> host_of_tab(const TabRecord* tab) {
    // Null is tested first, so callers can pass the result of find_tab unchecked. A private tab
    // stops here before its address is parsed, so its host reaches neither a notice nor a download
    // record.
    if (tab == nullptr || tab->view.profile == TabProfile::Private) return std::nullopt;
    const auto address = parse_url(tab->view.url);
    return address ? address->host : std::nullopt;
}

// The reports that only change the reporting tab (or nothing, for an unknown tab), under
// the lock; each increases the revision.
void change_tab(BrowserState& state, const event::SurfaceReady& ready) {
    // Only a tab still in Creating becomes Live. A late report therefore leaves a tab already in
    // Error or Suspended as it is.
    if (TabRecord* tab = state.find_tab(ready.tab_id); tab != nullptr && tab->view.state == TabState::Creating)
        tab->view.state = TabState::Live;
}
void change_tab(BrowserState& state, const event::SurfaceFailed& failed) {
    if (TabRecord* tab = state.find_tab(failed.tab_id)) {
        tab->view.state = TabState::Error;
        tab->view.loading = false;
        tab->view.error = clean_display_text(failed.message, max_failure_bytes);
    }
}
void change_tab(BrowserState& state, const event::NavigationStarting& starting) {
    if (TabRecord* tab = state.find_tab(starting.tab_id)) {
        tab->view.loading = true;
        // Only the old error text goes when a new load starts. The state stays as it was, so a tab
        // in Error remains there until complete() sees a successful navigation.
        tab->view.error.reset();
    }
}
void change_tab(BrowserState& state, const event::HistoryChanged& changed) {
    if (TabRecord* tab = state.find_tab(changed.tab_id)) {
        tab->view.can_go_back = changed.can_go_back;
        tab->view.can_go_forward = changed.can_go_forward;
    }
}
void change_tab(BrowserState& state, const event::AudioChanged& changed) {
    if (TabRecord* tab = state.find_tab(changed.tab_id)) tab->view.playing_audio = changed.playing;
}
void change_tab(BrowserState& state, const event::PermissionDenied& denied) {
    TabRecord* tab = state.find_tab(denied.tab_id);
    // The notice is added even when the tab is unknown; it then carries no host but still names
    // the reported identifier. Only the mark on the tab below needs the tab to exist.
    state.add_notice(CompatibilityIssue::PermissionDenied, permission_text(denied.permission), host_of_tab(tab),
                     TabId::made(denied.tab_id), true);
    if (tab != nullptr) tab->view.compatibility_issue = CompatibilityIssue::PermissionDenied;
}
void change_tab(BrowserState& state, const event::ProcessFailed& failed) {
    if (TabRecord* tab = state.find_tab(failed.tab_id)) {
        tab->view.state = TabState::Error;
        tab->view.loading = false;
        tab->view.error = render(Message::key("backend.browser.tab.processEnded"));
        // The label is dropped with the ended process, so discard_tab later finds nothing to close
        // for this tab. A SurfaceFailed report, by contrast, leaves the label in place.
        tab->surface_label.reset();
    }
}

// Holds for a report type that has a change_tab overload, and so picks the shared handler in
// apply(). An overload must be declared above this concept to be found; one declared below would
// leave its report to the catch-all handler, which changes no state.
template <class E>
concept TabChange = requires(BrowserState& state, const E& e) {
    change_tab(state, e);
};

}  // namespace

// The reports that do more than change one tab under the lock.
class BrowserEventApplier {
public:
    using Result = BrowserRuntime::Result<void>;

    // Sends each report to one handler by its type. Overload resolution prefers an exact named
    // type, then the handler constrained by TabChange, and takes the unconstrained one last, so
    // the order of the lambdas does not matter.
    static Result apply(BrowserRuntime& runtime, const platform::BrowserPlatformEvent& report) {
        return std::visit(
            Overloaded{
                [&runtime](const TabChange auto& change) -> Result {
                    // TRY leaves with the error when the lock cannot be had, before anything has
                    // changed. The guard lasts to the end of the lambda, so the change and its new
                    // revision appear together.
                    auto state = TRY(runtime.lock());
                    change_tab(*state, change);
                    ++state->revision;
                    return {};
                },
                [&runtime](const event::NavigationCompleted& completed) { return complete(runtime, completed); },
                [&runtime](const event::TitleChanged& changed) { return name_page(runtime, changed); },
                [&runtime](const event::NewWindowRequested& opened) { return open_window(runtime, opened); },
                [&runtime](const event::DiscardRequested& discard) { return discard_tab(runtime, discard); },
                [&runtime](const event::DownloadStarting& started) { return start_download(runtime, started); },
                [&runtime](const event::DownloadProgress& progress) { return note_progress(runtime, progress); },
                [&runtime](const event::DownloadFinished& finished) { return finish_download(runtime, finished); },
                [&runtime, &report](const auto& /*shortcut or find matches*/) -> Result {
                    // These reports take no lock and raise no revision. WindowBrowserEventSink
                    // answers both kinds before it reaches apply_event, so handing the report to
                    // it does not loop back here.
                    if (runtime.sink_) runtime.sink_->handle_event(report);
                    return {};
                },
            },
            report);
    }

private:
    // Settles the tab under the lock, copies the history there, and writes files only after the
    // lock is released, so a slow disk does not hold up other users of the state.
    static Result complete(BrowserRuntime& runtime, const event::NavigationCompleted& completed) {
        // Stays empty on each early return inside the block. The one path that runs on to the
        // write below has filled it, which is what lets it be dereferenced there.
        std::optional<FileCopy<std::vector<HistoryEntry>>> history;
        {
            auto state = TRY(runtime.lock());
            TabRecord* tab = state->find_tab(completed.tab_id);
            if (tab == nullptr) return {};
            tab->view.loading = false;
            // Raised before the outcome is looked at, since loading has already changed; the early
            // returns below then need no increment of their own.
            ++state->revision;
            if (!completed.success) {
                tab->view.state = TabState::Error;
                tab->view.error = render(Message::key("backend.browser.tab.pageFailed"));
                return {};
            }
            tab->view.state = TabState::Live;
            tab->view.error.reset();
            const auto address = validate_navigable_url(completed.address);
            // An address that is not navigable leaves the tab Live with its previous url,
            // display_url and secure flag, and nothing is recorded.
            if (!address) return {};
            tab->view.url = address->href();
            tab->view.display_url = address_without_credentials(*address);
            tab->view.secure = address->scheme == "https";
            // A private tab shows its new address but stops before record_visit, so the navigation
            // adds no history entry and starts no write.
            if (tab->view.profile == TabProfile::Private) return {};
            state->record_visit(*tab, runtime.now_ms());
            // Marked under the same lock as the visit, before persist_session runs below.
            state->session_dirty = true;
            history = state->copy_history();
        }
        // A failed history write returns here, so the session is not written in this call;
        // session_dirty has already been set.
        TRY_VOID(runtime.write_history(*history));
        return runtime.persist_session(false);
    }

    static Result name_page(BrowserRuntime& runtime, const event::TitleChanged& changed) {
        std::optional<FileCopy<std::vector<HistoryEntry>>> history;
        {
            auto state = TRY(runtime.lock());
            // Counted before the lookup, so a title for an unknown tab also raises the revision.
            ++state->revision;
            TabRecord* tab = state->find_tab(changed.tab_id);
            if (tab == nullptr) return {};
            tab->view.title = clean_display_text(changed.title, max_title_bytes);
            // The session is only marked as changed; this method writes the history alone.
            state->session_dirty = true;
            // When title_visit reports false there is no changed history to save, and the method
            // ends without touching the file.
            if (!state->title_visit(*tab)) return {};
            history = state->copy_history();
        }
        return runtime.write_history(*history);
    }

    // Opens the requested page as a new tab, or leaves a notice when the address or the tab limits
    // refuse it. A refusal counts as success for the caller, so the notice still reaches the pages
    // through apply_and_emit.
    static Result open_window(BrowserRuntime& runtime, const event::NewWindowRequested& opened) {
        const TabId opener = TabId::made(opened.opener_tab_id);
        // Checked before the lock is taken, because the check needs nothing from the state.
        const auto address = validate_navigable_url(opened.address);
        TabId tab;
        {
            auto state = TRY(runtime.lock());
            // One increment serves all three outcomes, since each changes the state: a notice for
            // a refused address, a notice for a full browser, or a new tab.
            ++state->revision;
            if (!address) {
                state->add_notice(CompatibilityIssue::BlockedScheme, address_error_message(address.error()),
                                  std::nullopt, opener, false);
                return {};
            }
            const TabRecord* from = state->find_tab(opener);
            // The new tab takes the opener's profile, so a window opened from a private tab stays
            // private. An opener that is no longer known gives a normal tab.
            const TabProfile profile = from != nullptr ? from->view.profile : TabProfile::Normal;
            // Both limits are tested before inserting. With 24 tabs open every new window is
            // refused; with 12 open, 8 of them private, a private opener is refused while a normal
            // one still gets its tab.
            if (state->tabs.size() >= max_open_tabs ||
                (profile == TabProfile::Private && state->private_tab_count() >= max_private_tabs)) {
                state->add_notice(CompatibilityIssue::PopupBlocked,
                                  render(Message::key("backend.browser.runtime.thisPageTriedTo")), std::nullopt, opener,
                                  false);
                return {};
            }
            tab = state->insert_tab(profile);
        }
        (void)runtime.load_address(tab, *address);
        // The result of the load is dropped: the tab has already been inserted, so the report
        // counts as applied either way.
        return {};
    }

    // Gives up the surface of a suspended tab but keeps the tab itself. A tab that has been
    // resumed, still has active downloads or has no surface is left alone without a new revision.
    static Result discard_tab(BrowserRuntime& runtime, const event::DiscardRequested& discard) {
        std::string label;
        {
            auto state = TRY(runtime.lock());
            TabRecord* tab = state->find_tab(discard.tab_id);
            if (tab == nullptr || tab->view.state != TabState::Suspended || !tab->active_downloads.empty() ||
                !tab->surface_label)
                return {};
            // Takes the label out and clears it in one step under the lock, so a second report for
            // the tab finds none and cannot close the surface again. The test above guarantees
            // there is a label to take.
            label = *std::exchange(tab->surface_label, std::nullopt);
            tab->view.state = TabState::Discarded;
            tab->view.loading = false;
            ++state->revision;
        }
        (void)runtime.surface_->close(label);
        return {};
    }

    // A new record, newest first, owned by the tab that started it.
    // Its work ticket holds the folder's lease; a download whose ticket was refused (another
    // owner writes there) is recorded without ticket or owner. When the folder cannot be made,
    // the record is failed at once and holds nothing.
    static Result start_download(BrowserRuntime& runtime, const event::DownloadStarting& started) {
        // Two failures differ here. Without a configured directory TRY returns and nothing is
        // recorded; when the directory is known but the folder cannot be prepared, the work goes
        // on and ends in a failed record.
        const auto folder = prepare_download_folder(TRY(runtime.download_directory()));
        // Three states: empty when there is no folder or no ledger, a number when the ledger
        // granted the work, and an error when it refused.
        std::optional<std::expected<std::uint64_t, std::string>> ticket;
        if (folder && runtime.ledger_)
            ticket = runtime.ledger_->begin(std::string(download_work_key_prefix) + folder->string());
        FileCopy<std::vector<DownloadRecord>> copy;
        std::optional<std::uint64_t> replaced;
        {
            auto state = TRY(runtime.lock());
            const DownloadId id = DownloadId::made(started.download_id);
            const std::string name = sanitize_download_file_name(started.suggested_file_name);
            const TabId owner = TabId::made(started.tab_id);
            TabRecord* tab = state->find_tab(owner);
            // An identifier reported again replaces its earlier record. The old ownership is
            // released first and its ticket kept for release_work after the lock; the erase below
            // then prevents two records with one identifier.
            replaced = state->release_download_owner(id);
            std::erase_if(state->downloads, [&id](const DownloadRecord& d) { return d.id == id; });
            DownloadRecord record{
                .id = id,
                .file_name = name,
                .source_host = host_of_tab(tab),
                .state = DownloadState::Requested,
                .total_bytes = started.total_bytes,
                .executable = is_executable_file_name(name),
                .from_private_tab = tab != nullptr && tab->view.profile == TabProfile::Private,
                .started_at_unix_ms = runtime.now_ms(),
            };
            if (!folder) {
                record.state = DownloadState::Failed;
                // The failed record ends at the moment it began, so it is never seen as finished
                // without an end time.
                record.completed_at_unix_ms = record.started_at_unix_ms;
                record.error = render(Message::key("backend.browser.runtime.downloadsFolderCouldNot"));
            }
            state->downloads.push_front(std::move(record));
            while (state->downloads.size() > limits_of(BrowserFile::Downloads).max_records) state->downloads.pop_back();
            // The inner test asks whether the ledger granted the ticket. No ledger passes and gets
            // an owner without a ticket, a granted ticket gets both, and a refused one gets
            // neither.
            if (folder && (!ticket || *ticket)) {
                if (ticket) state->download_tickets.insert_or_assign(id, **ticket);
                state->download_owners.insert_or_assign(id, owner);
                // While the identifier is in this list, discard_tab will not give up the tab's
                // surface.
                if (tab != nullptr) tab->active_downloads.push_back(id);
            }
            ++state->revision;
            // Copied under the lock after the last change, so the file written below matches this
            // revision even if another report alters the list meanwhile.
            copy = state->copy_downloads();
        }
        runtime.release_work(replaced);
        return runtime.write_downloads(copy);
    }

    // Updates the counts in memory only; the downloads file is not written for progress.
    static Result note_progress(BrowserRuntime& runtime, const event::DownloadProgress& progress) {
        auto state = TRY(runtime.lock());
        if (DownloadRecord* record = state->find_download(progress.download_id)) {
            // A late report cannot bring a finished download back to Running, though its byte
            // counts are still taken.
            if (is_unfinished(record->state)) record->state = DownloadState::Running;
            record->received_bytes = progress.received_bytes;
            // A report without a total keeps the one already known, such as that given when the
            // download started.
            if (progress.total_bytes) record->total_bytes = progress.total_bytes;
        }
        ++state->revision;
        return {};
    }

    static Result finish_download(BrowserRuntime& runtime, const event::DownloadFinished& finished) {
        FileCopy<std::vector<DownloadRecord>> copy;
        std::optional<std::uint64_t> ticket;
        {
            auto state = TRY(runtime.lock());
            DownloadRecord* record = state->find_download(finished.download_id);
            // A record that already has a final state keeps it, along with its error and end time.
            if (record != nullptr && is_unfinished(record->state)) {
                record->state = finished.succeeded ? DownloadState::Completed : DownloadState::Failed;
                if (!finished.succeeded)
                    record->error = render(Message::key("backend.browser.runtime.transferWasNotCompleted"));
                record->completed_at_unix_ms = runtime.now_ms();
            }
            // Done outside the test above, so ownership is released even when the record is gone
            // or was already final.
            ticket = state->release_download_owner(DownloadId::made(finished.download_id));
            ++state->revision;
            copy = state->copy_downloads();
        }
        runtime.release_work(ticket);
        // The transfer may have been what kept a tab's surface, as discard_tab refuses a tab with
        // active downloads, so idle surfaces are looked at again once the ownership is released.
        TRY_VOID(runtime.discard_idle_surfaces());
        return runtime.write_downloads(copy);
    }
};

namespace {

// The snapshot is taken after the report has been applied and its lock released, so it can already
// include a change made by another thread in between.
void apply_and_emit(const hub::AppHandle& app, BrowserRuntime& runtime, const platform::BrowserPlatformEvent& event) {
    if (!runtime.apply_event(event)) return;
    if (auto snapshot = runtime.snapshot()) emit_browser_state(app, *snapshot);
}

}  // namespace

auto BrowserRuntime::apply_event(const platform::BrowserPlatformEvent& event) -> Result<void> {
    return BrowserEventApplier::apply(*this, event);
}

void emit_browser_state(const hub::AppHandle& app, const BrowserSnapshot& snapshot) {
    app.emit(browser_state_event, json::to_value(snapshot));
    if (!snapshot.compatibility_notices.empty())
        app.emit(browser_notice_event, json::to_value(snapshot.compatibility_notices.back()));
}

void WindowBrowserEventSink::install(const std::shared_ptr<BrowserRuntime>& runtime) {
    const std::scoped_lock lock(mutex_);
    runtime_ = runtime;
    // Set together with the pointer under one lock. It stays true after the runtime is destroyed,
    // when runtime() returns null, so the two answer different questions.
    installed_ = true;
}

bool WindowBrowserEventSink::runtime_installed() const {
    const std::scoped_lock lock(mutex_);
    return installed_;
}

std::shared_ptr<BrowserRuntime> WindowBrowserEventSink::runtime() const {
    const std::scoped_lock lock(mutex_);
    // Turns the weak pointer into an owning one, so the runtime cannot be destroyed while the
    // caller uses it. Null before install and after the runtime has gone.
    return runtime_.lock();
}

void WindowBrowserEventSink::handle_event(platform::BrowserPlatformEvent event) {
    auto installed = runtime();
    if (!installed) return;
    if (const auto* shortcut = std::get_if<platform::browser_event::Shortcut>(&event)) {
        app_.emit(browser_shortcut_event, json::Value(shortcut->name));
        return;
    }
    if (const auto* matches = std::get_if<platform::browser_event::FindMatches>(&event)) {
        app_.emit(browser_find_matches_event,
                  json::to_value(FindMatches{TabId::made(matches->tab_id), matches->matches}));
        return;
    }
    if (std::holds_alternative<platform::browser_event::NewWindowRequested>(event)) {
        // It may make a web view, which must not wait on the window's own thread.
        (void)app_.runtime().spawn_blocking([app = app_, installed = std::move(installed), event = std::move(event)] {
            apply_and_emit(app, *installed, event);
        });
        return;
    }
    apply_and_emit(app_, *installed, event);
}

}  // namespace zelvo::browser
