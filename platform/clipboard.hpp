#pragma once
// The system clipboard and the desktop's foreground window, behind four small interfaces: a
// reader, a writer, a watcher that starts a listener calling a change handler on every change,
// and the describer of the foreground window. One back-end object serves all four
// (SystemClipboard): the window host's on a desktop, the in-memory one in tests and in
// zelvo-invoke, and the absent one where there is no display.
//
// A listener is a thread of its own, "zelvo-clipboard-listener", that calls the handler once
// per change the back-end reports, one call at a time; the back-end's own thread only hands
// the change over. After its handle's stop() returns, at most one more call can begin (the one
// already under way, or none).
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {

// Why an operation on the clipboard failed; `system_text` is the system's description with
// its code in parentheses, where the system gave one.
struct ClipboardFault {
    enum class Kind : std::uint8_t {
        ListenerNotStarted,  // the listener thread could not be started
        ListenerRefused,     // the system refused to report changes (system_text)
        ListenerEnded,       // the listener thread ended without reporting
        OpenRefused,         // the clipboard could not be used (no clipboard at all, too)
        ClearRefused,        // it could not be emptied
        NoMemory,            // no memory for the text
        PrepareFailed,       // the text could not be prepared
        DataRefused,         // the system refused the data
    };
    Kind kind;
    std::string system_text{};
    friend bool operator==(const ClipboardFault&, const ClipboardFault&) = default;
};

// Called on the listener thread for every change, with no arguments; shared between the
// listener and whoever started it.
using ClipboardChangeHandler = std::shared_ptr<const std::function<void()>>;

// The marker formats by which an application asks not to be recorded: present, or a first
// 32-bit value of 0.
inline constexpr std::string_view exclude_from_monitoring_format = "ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::string_view include_in_history_format = "CanIncludeInClipboardHistory";
// The longest text read, in UTF-16 code units; a longer one is cut there.
inline constexpr std::size_t max_clipboard_text_units = 8'388'608;

class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // Counts the clipboard's changes.
    [[nodiscard]] virtual std::uint64_t sequence_number() = 0;
    // Nothing when the clipboard holds no text or cannot be read; an empty text is a text.
    [[nodiscard]] virtual std::optional<std::string> read_text() = 0;
    [[nodiscard]] virtual bool has_format(std::string_view name) = 0;
    // The format's first 32-bit value, little-endian; nothing when absent, shorter or unreadable.
    [[nodiscard]] virtual std::optional<std::uint32_t> read_format_dword(std::string_view name) = 0;
    // The name of the application that put the content there, when the system tells.
    [[nodiscard]] virtual std::optional<std::string> source_application() = 0;
};

class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // Places the text (UTF-8) as the clipboard's one text content.
    [[nodiscard]] virtual std::expected<void, ClipboardFault> write_text(std::string_view text) = 0;
};

class ClipboardWatchHandle {
public:
    virtual ~ClipboardWatchHandle() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // Asks the listener to end and returns at once. Dropping the handle does not stop it.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool is_running() const = 0;
};

class ClipboardWatcher {
public:
    virtual ~ClipboardWatcher() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // Returns once the new listener listens, or has failed.
    [[nodiscard]] virtual std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> start(
        ClipboardChangeHandler handler) = 0;
    // Whether the listeners started hear only what is copied while the hub's own window has
    // the focus: a Wayland session that lets no other program watch the clipboard (GNOME's).
    [[nodiscard]] virtual bool hears_only_own_window() const { return false; }
};

// The window that has the focus: its process's executable file name (empty when unknown),
// why nothing may be pasted into it (never set here) and its native handle.
struct ForegroundTarget {
    std::string process_name;
    std::optional<std::string> protection;
    std::uint64_t handle = 0;
    friend bool operator==(const ForegroundTarget&, const ForegroundTarget&) = default;
};

// What foreground_target() fails with where the desktop session tells no other program which
// window has the focus (GNOME's Wayland session).
inline constexpr std::string_view foreground_not_offered = "the session tells no program which window has the focus";

class TargetValidator {
public:
    virtual ~TargetValidator() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // Nothing when no window has the focus; foreground_not_offered where the session never tells.
    [[nodiscard]] virtual std::expected<std::optional<ForegroundTarget>, std::string> foreground_target() = 0;
};

// One back-end for all four.
class SystemClipboard : public ClipboardReader,
                        public ClipboardWriter,
                        public ClipboardWatcher,
                        public TargetValidator {};

class WindowSystem;

// The four as their user holds them, with the desktop's windows to choose a paste target from.
struct ClipboardPorts {
    std::shared_ptr<ClipboardReader> reader;
    std::shared_ptr<ClipboardWriter> writer;
    std::shared_ptr<ClipboardWatcher> watcher;
    std::shared_ptr<TargetValidator> targets;
    // The Wayland session's name (empty when unknown); none on an X11 session.
    std::optional<std::string> wayland_session;
    // None where the hub has no desktop: no window is offered then.
    std::shared_ptr<WindowSystem> windows{};

    // The Wayland session's name where no program may see or paste into another's window, so
    // nothing is staged for one: a Wayland session whose compositor lists no windows to other
    // programs (all but sway and KWin, whose window in front the check reads through their
    // interfaces). None on X11 and where the compositor lists its windows.
    [[nodiscard]] std::optional<std::string> session_keeping_windows_apart() const;
};
// The back-end behind all four; the absent clipboard when null.
[[nodiscard]] ClipboardPorts clipboard_ports(std::shared_ptr<SystemClipboard> clipboard);

// The clipboard of a hub without a display: it holds nothing, every write and every listener
// start is OpenRefused, and no window has the focus.
[[nodiscard]] std::shared_ptr<SystemClipboard> absent_clipboard();

// The running listeners of one back-end. notify() hands one change to each of them.
class ClipboardListeners {
public:
    [[nodiscard]] std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> start(
        ClipboardChangeHandler handler);
    void notify();
    // Waits until every running listener has handled what it was handed; false at the limit.
    [[nodiscard]] bool wait_until_handled(std::chrono::milliseconds limit);

    struct Channel;

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Channel>> channels_;
};

// Clipboard bytes offered as UTF-8, as text: each ill-formed part becomes U+FFFD, and the text
// is cut after max_units UTF-16 code units (between two characters).
[[nodiscard]] std::string clipboard_text_of(std::string_view bytes, std::size_t max_units = max_clipboard_text_units);

}  // namespace zelvo::platform
