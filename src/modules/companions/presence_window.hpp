#pragma once
// The four operations the overlay makes on its window and its session watch: switching the
// window between click-through and interactive, keeping it out of screen captures, taking it
// down, and starting and stopping the thread that watches session lock and sleep. Each is a
// single call on the caller's thread; none keeps state of its own. Failures are texts in the
// user's language.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/threads.hpp"
#include "modules/companions/overlay_windows.hpp"
#include "platform/capture_exclusion.hpp"
#include "platform/session_events.hpp"

namespace zelvo::companions {

// The text of `key` with the framework's or the system's text as {error}.
[[nodiscard]] std::string overlay_words(std::string key, std::string error);

// Interactive: clicks are taken, the window can take the focus and is given it. Otherwise
// clicks pass through and it cannot take the focus.
[[nodiscard]] std::expected<void, std::string> set_presence_interactive(OverlayWindows& windows, bool interactive);

// Whether the exclusion is in force and confirmed. Lifting it never fails (false); asking for
// it on a window whose handle the platform cannot exclude is the window-did-not-respond text.
[[nodiscard]] std::expected<bool, std::string> set_capture_exclusion(OverlayWindows& windows,
                                                                     platform::CaptureExclusion& exclusion,
                                                                     bool exclude);

// Closes the window, or hides and destroys it when the close cannot be delivered; never fails.
void dismiss_presence_window(OverlayWindows& windows);

// A running session watch: its loop (to stop) and its thread (to join).
struct SessionWatchHandle {
    std::shared_ptr<platform::SessionEventLoop> loop;
    ReportingThread<void> thread;
    std::thread::id thread_id;
};

// Starts the thread "zelvo-companion-session-watch", which opens the session's events and
// hands each to `deliver`, and waits for its first answer. A thread that failed or ended
// before answering is let go.
[[nodiscard]] std::expected<SessionWatchHandle, std::string> start_session_observer(
    std::shared_ptr<platform::SessionEvents> events, std::function<void(platform::SessionEvent)> deliver);

// Stops the watch's loop and joins its thread. Called on the watch's own thread (a session
// event that takes the window down), it only stops the loop and lets the thread go: the
// thread ends as soon as the event returns.
void stop_session_watch(SessionWatchHandle watch);

}  // namespace zelvo::companions
