#pragma once
// The desktop's notification service on the session bus (org.freedesktop.Notifications),
// over a connection of its own opened at the first use and again after the bus went away. A
// thread of its own runs the connection's signals: the person's answer (ActionInvoked) goes
// to the notice's callback, a close without one (NotificationClosed) forgets it.
#include <memory>

#include "platform/desktop_notifications.hpp"

namespace zelvo::platform {

[[nodiscard]] std::shared_ptr<DesktopNotifications> make_freedesktop_notifications();

}  // namespace zelvo::platform
