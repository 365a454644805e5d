#pragma once
// The thread message queues of a GlobalHotkeys back-end: each thread that opens one gets an id,
// and waits on it for the messages others post to it or for its periodic timer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/global_hotkeys.hpp"

namespace zelvo::platform {

class ThreadMessageQueues {
public:
    // A new queue's id (never 0).
    [[nodiscard]] std::uint32_t open();
    // Forgets the queue: its waiting thread gets Quit, later posts fail.
    void close(std::uint32_t thread);
    [[nodiscard]] bool start_timer(std::uint32_t thread, std::chrono::milliseconds period);
    void stop_timer(std::uint32_t thread);
    // False when the thread has no queue.
    [[nodiscard]] bool post(std::uint32_t thread, ThreadMessage message);
    // The next message, a Timer when the thread's period passes without one, Quit once closed.
    [[nodiscard]] ThreadMessage next(std::uint32_t thread);

private:
    struct Queue {
        std::deque<ThreadMessage> messages;
        std::optional<std::chrono::milliseconds> timer;
    };
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint32_t next_thread_ = 1;
    std::map<std::uint32_t, Queue> queues_;
};

// A GlobalHotkeys back-end whose thread queues are these: it delivers a pressed hotkey by
// posting its number to the owning thread's queue.
class QueuedHotkeys : public GlobalHotkeys {
public:
    [[nodiscard]] std::uint32_t open_thread_queue() override { return queues_.open(); }
    void close_thread_queue(std::uint32_t thread) override { queues_.close(thread); }
    [[nodiscard]] bool start_timer(std::uint32_t thread, std::chrono::milliseconds period) override {
        return queues_.start_timer(thread, period);
    }
    void stop_timer(std::uint32_t thread) override { queues_.stop_timer(thread); }
    [[nodiscard]] bool post_wake(std::uint32_t thread) override {
        return queues_.post(thread, {ThreadMessage::Kind::Wake, 0});
    }
    [[nodiscard]] ThreadMessage next_message(std::uint32_t thread) override { return queues_.next(thread); }

protected:
    ThreadMessageQueues queues_;
};

}  // namespace zelvo::platform
