#pragma once
// layering: test face
// The simulated session: a test fires lock, unlock, suspend and resume to every open watch,
// and makes the next open fail with a text or end its thread without an answer.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/session_events.hpp"

namespace zelvo::platform {

class SimSessionEvents final : public SessionEvents {
public:
    std::expected<std::unique_ptr<SessionEventLoop>, std::string> open() override;

    // Queues `event` for every watch open now.
    void fire(SessionEvent event);
    // The next open fails with `text`.
    void fail_next_open(std::string text);
    // The next open throws, so its thread ends before it answers.
    void break_next_open();
    // How many watches are open (opened and not yet returned from run).
    [[nodiscard]] std::size_t open_watches();

    // One watch's queue; shared with its loop.
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<SessionEvent> events;
        bool stopped = false;
        bool finished = false;  // run has returned
    };

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Queue>> queues_;
    std::optional<std::string> next_failure_;
    bool break_next_ = false;
};

}  // namespace zelvo::platform
