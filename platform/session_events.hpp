#pragma once
// The session's lock and unlock and the machine's suspend and resume, as events for a watch
// that runs on a thread of its own. On Linux the session and power manager (logind) announces
// them on the system bus; the simulated back-end fires what a test asks for.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zelvo::platform {

enum class SessionEvent : std::uint8_t { Locked, Unlocked, Suspending, Resumed };

// One subscription, opened on the thread that runs it.
class SessionEventLoop {
public:
    virtual ~SessionEventLoop() = default;
    // Delivers the events to `deliver` on the calling thread until stop() is called.
    virtual void run(const std::function<void(SessionEvent)>& deliver) = 0;
    // From any thread, also before run() or from inside `deliver`: run() returns soon after.
    virtual void stop() = 0;
};

class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // Subscribes to this session's events on the calling thread; the failure is the
    // platform's own text.
    [[nodiscard]] virtual std::expected<std::unique_ptr<SessionEventLoop>, std::string> open() = 0;
};

}  // namespace zelvo::platform
