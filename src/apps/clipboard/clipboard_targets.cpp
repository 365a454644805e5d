// The windows a text may be pasted into, for the person to choose from instead of typing a
// program's name: the desktop's top-level windows that a person can bring to the front, with the
// process name the foreground check compares and the handle it checks. The hub's own windows are
// left out (it is the one in front when the person asks). Where the session lists no windows,
// the answer says why and lists none.
#include <unistd.h>

#include <string>

#include "apps/clipboard/clipboard_state.hpp"
#include "platform/window_system.hpp"

namespace zelvo::apps::clipboard {
namespace {

// A window the person can bring to the front and tell apart: shown, not owned by another,
// neither a tool window nor one that refuses activation, with an area, a title and a process
// whose name is known.
bool offered(const platform::SystemWindow& window, const std::string* process_name, std::uint32_t own_process) {
    return window.visible && window.owner == 0 && !window.tool_window && !window.no_activate && window.rect.width > 0 &&
           window.rect.height > 0 && !window.title.empty() && process_name != nullptr && !process_name->empty() &&
           window.process_id != own_process;
}

PasteTargets none_listed(Message why) { return PasteTargets{.windows = {}, .unavailable = render(why)}; }

}  // namespace

ClipboardResult<PasteTargets> ClipboardState::paste_targets() {
    if (const auto session = clipboard_.session_keeping_windows_apart())
        return none_listed(session->empty() ? Message::key("backend.clipboard.pasteTargets.waylandKeepsWindowsApart")
                                            : Message::key("backend.clipboard.pasteTargets.sessionKeepsWindowsApart",
                                                           {{"session", *session}}));
    if (!clipboard_.windows) return none_listed(Message::key("backend.clipboard.pasteTargets.notListed"));
    platform::WindowSystem& system = *clipboard_.windows;
    const auto windows = system.top_level_windows();
    if (!windows) {
        if (windows.error() == platform::not_offered)
            return none_listed(Message::key("backend.clipboard.pasteTargets.notListed"));
        return none_listed(
            Message::key("backend.clipboard.pasteTargets.listingFailed", {{"code", std::to_string(windows.error())}}));
    }
    const auto names = system.process_names();
    const auto own_process = static_cast<std::uint32_t>(::getpid());
    PasteTargets targets;
    for (const platform::SystemWindow& window : *windows) {
        const auto name = names.find(window.process_id);
        if (offered(window, name == names.end() ? nullptr : &name->second, own_process))
            targets.windows.push_back({.process_name = name->second, .title = window.title, .handle = window.handle});
    }
    return targets;
}

}  // namespace zelvo::apps::clipboard
