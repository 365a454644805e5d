#pragma once
// The handlers of the desktop's window layout, window profile and presentation commands.
// Each takes the desktop state (and the handle store where windows are named), reads its
// `request`, runs one operation and answers its view, or the operation's error as text.
namespace zelvo::hub {
class CommandRegistry;
}  // namespace zelvo::hub

namespace zelvo::desktop {

void attach_layout_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::desktop
