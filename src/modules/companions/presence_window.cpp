#include "modules/companions/presence_window.hpp"

#include <fmt/format.h>

#include <future>

#include "core/logging.hpp"
#include "core/message.hpp"

namespace zelvo::companions {
namespace {

// What the watch thread answers its starter: its loop and itself, or why it could not start.
struct WatchReady {
    std::shared_ptr<platform::SessionEventLoop> loop;
    std::thread::id thread_id;
};

}  // namespace

std::string overlay_words(std::string key, std::string error) {
    return render(Message::key(std::move(key), {{"error", std::move(error)}}));
}

std::expected<void, std::string> set_presence_interactive(OverlayWindows& windows, bool interactive) {
    if (auto changed = windows.set_click_through(!interactive); !changed)
        return std::unexpected(overlay_words("backend.companions.native.presenceCouldNotChange", changed.error()));
    if (auto changed = windows.set_focusable(interactive); !changed)
        return std::unexpected(overlay_words("backend.companions.native.presenceCouldNotChange2", changed.error()));
    if (interactive) (void)windows.focus();
    return {};
}

std::expected<bool, std::string> set_capture_exclusion(OverlayWindows& windows, platform::CaptureExclusion& exclusion,
                                                       bool exclude) {
    auto handle = windows.native_handle();
    // A handle whose affinity cannot even be read is of a kind the platform cannot exclude.
    std::expected<std::uint32_t, std::string> kind =
        handle ? exclusion.affinity(*handle) : std::unexpected(std::move(handle).error());
    if (!exclude) return false;
    if (!kind) return std::unexpected(overlay_words("backend.companions.native.presenceWindowDidNot", kind.error()));
    if (auto excluded = exclusion.exclude(*handle); !excluded)
        return std::unexpected(overlay_words("backend.companions.native.windowsRefusedToExclude", excluded.error()));
    const auto affinity = exclusion.affinity(*handle);
    if (!affinity)
        return std::unexpected(overlay_words("backend.companions.native.windowsDidNotConfirm", affinity.error()));
    if (*affinity != platform::exclude_from_capture_affinity)
        return std::unexpected(render(Message::key("backend.companions.native.windowsConfirmedUnexpectedAffinity",
                                                   {{"affinity", fmt::format("0x{:x}", *affinity)}})));
    return true;
}

void dismiss_presence_window(OverlayWindows& windows) {
    if (windows.request_close()) return;
    (void)windows.hide();
    windows.destroy();
}

std::expected<SessionWatchHandle, std::string> start_session_observer(
    std::shared_ptr<platform::SessionEvents> events, std::function<void(platform::SessionEvent)> deliver) {
    std::promise<std::expected<WatchReady, std::string>> answer;
    auto answered = answer.get_future();
    auto thread = start_reporting_thread(
        "companion", "session-watch",
        [events = std::move(events), deliver = std::move(deliver), answer = std::move(answer)]() mutable {
            auto opened = events->open();
            if (!opened) {
                // The system's own answer (a bus error, in English) goes to the log; the person
                // reads which service did not answer.
                log_warn("the session watch could not open: {}", opened.error());
                answer.set_value(std::unexpected(
                    overlay_words("backend.companions.session.couldNotPrepareSession",
                                  render(Message::key("backend.companions.session.sessionServiceDidNotAnswer")))));
                return;
            }
            std::shared_ptr<platform::SessionEventLoop> loop = std::move(*opened);
            answer.set_value(WatchReady{loop, std::this_thread::get_id()});
            loop->run(deliver);
        });
    if (!thread)
        return std::unexpected(overlay_words("backend.companions.session.couldNotStartSession", thread.error()));
    std::expected<WatchReady, std::string> ready =
        std::unexpected(render(Message::key("backend.companions.session.sessionObserverTerminatedBefore")));
    try {
        ready = answered.get();
    } catch (const std::future_error&) {
        // The thread ended without answering.
    }
    if (!ready) {
        thread->detach();
        return std::unexpected(std::move(ready).error());
    }
    return SessionWatchHandle{std::move(ready->loop), std::move(*thread), ready->thread_id};
}

void stop_session_watch(SessionWatchHandle watch) {
    watch.loop->stop();
    if (watch.thread_id == std::this_thread::get_id()) {
        watch.thread.detach();
        return;
    }
    (void)watch.thread.join();
}

}  // namespace zelvo::companions
