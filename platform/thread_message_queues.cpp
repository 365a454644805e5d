#include "platform/thread_message_queues.hpp"

namespace zelvo::platform {

std::uint32_t ThreadMessageQueues::open() {
    const std::scoped_lock lock(mutex_);
    const std::uint32_t thread = next_thread_++;
    queues_.emplace(thread, Queue{});
    return thread;
}

void ThreadMessageQueues::close(std::uint32_t thread) {
    const std::scoped_lock lock(mutex_);
    queues_.erase(thread);
    arrived_.notify_all();
}

bool ThreadMessageQueues::start_timer(std::uint32_t thread, std::chrono::milliseconds period) {
    const std::scoped_lock lock(mutex_);
    const auto queue = queues_.find(thread);
    if (queue == queues_.end()) return false;
    queue->second.timer = period;
    return true;
}

void ThreadMessageQueues::stop_timer(std::uint32_t thread) {
    const std::scoped_lock lock(mutex_);
    if (const auto queue = queues_.find(thread); queue != queues_.end()) queue->second.timer.reset();
}

bool ThreadMessageQueues::post(std::uint32_t thread, ThreadMessage message) {
    const std::scoped_lock lock(mutex_);
    const auto queue = queues_.find(thread);
    if (queue == queues_.end()) return false;
    queue->second.messages.push_back(message);
    arrived_.notify_all();
    return true;
}

ThreadMessage ThreadMessageQueues::next(std::uint32_t thread) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto queue = queues_.find(thread);
        if (queue == queues_.end()) return {ThreadMessage::Kind::Quit, 0};
        if (!queue->second.messages.empty()) {
            const ThreadMessage message = queue->second.messages.front();
            queue->second.messages.pop_front();
            return message;
        }
        if (!queue->second.timer) {
            arrived_.wait(lock);
        } else if (arrived_.wait_for(lock, *queue->second.timer) == std::cv_status::timeout) {
            return {ThreadMessage::Kind::Timer, 0};
        }
    }
}

}  // namespace zelvo::platform
