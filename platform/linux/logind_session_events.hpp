#pragma once
// The session's lock and the machine's sleep from the session and power manager (logind) on
// the system bus: the manager's PrepareForSleep (true before a suspend, false after the
// resume) and the session's Lock and Unlock. Each watch has a connection and a main context
// of its own, on the thread that opens it.
#include <string>

#include "platform/session_events.hpp"

namespace zelvo::platform {

class LogindSessionEvents final : public SessionEvents {
public:
    // `session` is logind's id of this session ($XDG_SESSION_ID), or "auto": the caller's.
    explicit LogindSessionEvents(std::string session) : session_(std::move(session)) {}

    std::expected<std::unique_ptr<SessionEventLoop>, std::string> open() override;

private:
    std::string session_;
};

}  // namespace zelvo::platform
