#include "apps/clipboard/clipboard_state.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "apps/clipboard/clipboard_clock.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::clipboard {
namespace {

// Catalogue keys of each collecting state's word and explanation, in the state's order.
struct StateTexts {
    std::string_view label;
    std::string_view explanation;
};
constexpr std::array<StateTexts, 3> state_texts = {{
    {"backend.clipboard.status.off", "backend.clipboard.status.offExplanation"},
    {"backend.clipboard.status.collecting", "backend.clipboard.status.collectingExplanation"},
    {"backend.clipboard.status.paused", "backend.clipboard.status.pausedExplanation"},
}};

std::string text_of(std::string_view key) { return render(Message::key(std::string(key))); }

Message internal_state() { return Message::key("backend.clipboard.main.internalStateOfZelvo"); }
Message entry_gone() { return Message::key("backend.clipboard.main.thisEntryIsNo"); }

ClipboardStatus status_of(const ClipboardHistory& history) {
    const StateTexts& texts = state_texts[static_cast<std::size_t>(history.state)];
    return ClipboardStatus{
        .state = history.state,
        .state_label = text_of(texts.label),
        .explanation = text_of(texts.explanation),
        .listener_registered = history.listener != nullptr && history.listener->is_running(),
        .entries = history.entries.size(),
        .ignored = history.ignored,
        .policy = history.policy,
        .excluded_applications = {history.excluded_applications.begin(), history.excluded_applications.end()},
        .background_notice = render(Message::key("backend.clipboard.status.backgroundNotice")),
        .own_window_only = history.listener != nullptr && history.own_window_only,
    };
}

// Stops the listener and finishes its ticket (a failed finish is ignored); whether one ran.
bool stop_listener(ClipboardHistory& history) {
    const bool had = history.listener != nullptr;
    if (history.listener) history.listener->stop();
    history.listener.reset();
    if (history.ticket) (void)history.ticket->finish();
    history.ticket.reset();
    return had;
}

void judge_change(Poisonable<ClipboardHistory>& history, platform::ClipboardReader& reader, const LocalClock& clock) {
    const std::int64_t now = clock();
    auto held = history.lock();
    if (!held) return;
    (void)evaluate_change(**held, reader, static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)));
}

}  // namespace

Message fault_message(const platform::ClipboardFault& fault) {
    using Kind = platform::ClipboardFault::Kind;
    switch (fault.kind) {
        case Kind::ListenerNotStarted: return Message::key("backend.clipboard.listener.couldNotStartWatching");
        case Kind::ListenerRefused:
            return Message::key("backend.clipboard.listener.windowsRefusedToRegister", {{"error", fault.system_text}});
        case Kind::ListenerEnded: return Message::key("backend.clipboard.listener.clipboardMonitoringFailedTo");
        case Kind::OpenRefused: return Message::key("backend.clipboard.listener.windowsDidNotAllow");
        case Kind::ClearRefused: return Message::key("backend.clipboard.listener.windowsDidNotAllow2");
        case Kind::NoMemory: return Message::key("backend.clipboard.listener.thereWasNotEnough");
        case Kind::PrepareFailed: return Message::key("backend.clipboard.listener.itWasNotPossible");
        case Kind::DataRefused: break;
    }
    return Message::fixed("O sistema recusou copiar este texto.");
}

ClipboardState::ClipboardState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
                               platform::ClipboardPorts clipboard, LocalClock clock)
    : store_(data_folder, app_work::AppId::Clipboard, app_collection_names(app_work::AppId::Clipboard)),
      work_(std::move(work)),
      clipboard_(std::move(clipboard)),
      clock_(clock ? std::move(clock) : LocalClock(local_now_ms)),
      history_(std::make_shared<History>()) {}

ClipboardResult<ClipboardState::History::Guard> ClipboardState::lock() {
    return TRY_MAP(history_->lock(), [](Poisoned) { return internal_state(); });
}

ClipboardResult<ClipboardStatus> ClipboardState::status() {
    const auto history = TRY(lock());
    return status_of(*history);
}

ClipboardResult<ClipboardStatus> ClipboardState::start_collecting() {
    const std::scoped_lock starting(starting_);
    {
        const auto history = TRY(lock());
        if (history->listener) {
            history->state = CollectingState::Collecting;
            return status_of(*history);
        }
    }
    const auto ticket = TRY_MAP(work_->begin(app_work::AppId::Clipboard, app_work::AppWorkKind::ClipboardObserver),
                                [](const app_work::WorkError& error) { return error.message(); });
    app_work::WorkTicketGuard guard(ticket, work_);
    auto handler = std::make_shared<const std::function<void()>>(
        [history = history_, reader = clipboard_.reader, clock = clock_] { judge_change(*history, *reader, clock); });
    auto listener = clipboard_.watcher->start(std::move(handler));
    if (!listener) {
        (void)guard.finish();
        return std::unexpected(fault_message(listener.error()));
    }
    auto history = lock();
    if (!history) {
        (*listener)->stop();  // nothing could stop it later
        (void)guard.finish();
        return std::unexpected(std::move(history).error());
    }
    ClipboardHistory& held = **history;
    (void)stop_listener(held);  // never two listeners
    held.listener = std::move(*listener);
    held.own_window_only = clipboard_.watcher->hears_only_own_window();
    held.ticket.emplace(std::move(guard));
    held.state = CollectingState::Collecting;
    return status_of(held);
}

ClipboardResult<ClipboardStatus> ClipboardState::stop_collecting() {
    const auto history = TRY(lock());
    (void)stop_listener(*history);
    history->state = CollectingState::Off;
    return status_of(*history);
}

ClipboardResult<ClipboardStatus> ClipboardState::pause_collecting() {
    const auto history = TRY(lock());
    history->state = CollectingState::Paused;
    return status_of(*history);
}

ClipboardResult<bool> ClipboardState::stop_collecting_if_active() {
    const auto history = TRY(lock());
    if (!history->listener) return false;
    (void)stop_listener(*history);
    history->state = CollectingState::Off;
    return true;
}

ClipboardResult<std::vector<ClipboardEntry>> ClipboardState::entries(std::string_view query) {
    const auto history = TRY(lock());
    return search_entries(*history, query);
}

ClipboardResult<void> ClipboardState::pin_entry(std::uint64_t id, bool pinned) {
    const auto history = TRY(lock());
    const auto entry = std::ranges::find(history->entries, id, &ClipboardEntry::id);
    if (entry == history->entries.end()) return std::unexpected(entry_gone());
    entry->pinned = pinned;
    return {};
}

ClipboardResult<std::uint64_t> ClipboardState::remove_entry(std::uint64_t id) {
    const auto history = TRY(lock());
    if (std::erase_if(history->entries, [id](const ClipboardEntry& entry) { return entry.id == id; }) == 0)
        return std::unexpected(entry_gone());
    return history->entries.size();
}

ClipboardResult<ClearResult> ClipboardState::clear_history() {
    const auto history = TRY(lock());
    const std::uint64_t removed = history->entries.size();
    history->entries.clear();
    history->last_sequence.reset();
    return ClearResult{.removed = removed, .notice = render(Message::key("backend.clipboard.status.clearedNotice"))};
}

ClipboardResult<std::vector<std::string>> ClipboardState::exclude_application(std::string_view name) {
    const auto history = TRY(lock());
    if (const std::string_view trimmed = trim_unicode_whitespace(name); !trimmed.empty())
        history->excluded_applications.insert(unicode_lower(trimmed));
    return std::vector<std::string>(history->excluded_applications.begin(), history->excluded_applications.end());
}

void ClipboardState::on_clipboard_change() { judge_change(*history_, *clipboard_.reader, clock_); }

}  // namespace zelvo::apps::clipboard
