/*
 * Carries events from fire to the open watches, each with a queue of its own. The loop returned by
 * open owns the queue, and the list here holds weak pointers, so destroying the loop ends the
 * watch. run waits on the queue and delivers until stop is called, usually from another thread.
 * Where both locks are needed, mutex_ is taken before the queue's mutex.
 */
#include "platform/sim/sim_session_events.hpp"

#include <algorithm>
#include <stdexcept>

namespace zelvo::platform {
namespace {

class SimSessionLoop final : public SessionEventLoop {
public:
    explicit SimSessionLoop(std::shared_ptr<SimSessionEvents::Queue> queue) : queue_(std::move(queue)) {}

    void run(const std::function<void(SessionEvent)>& deliver) override {
        std::unique_lock lock(queue_->mutex);
        while (true) {
            queue_->changed.wait(lock, [&] { return queue_->stopped || !queue_->events.empty(); });
            // Checked before the queue is read, so a stop leaves events still queued undelivered.
            if (queue_->stopped) break;
            const SessionEvent event = queue_->events.front();
            queue_->events.pop_front();
            // The lock is dropped during delivery so that the callback can call stop, and fire can
            // queue more, without deadlock.
            lock.unlock();
            deliver(event);
            lock.lock();
        }
        queue_->finished = true;
    }

    void stop() override {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->stopped = true;
        }
        queue_->changed.notify_all();
    }

private:
    const std::shared_ptr<SimSessionEvents::Queue> queue_;
};

}  // namespace

std::expected<std::unique_ptr<SessionEventLoop>, std::string> SimSessionEvents::open() {
    std::lock_guard lock(mutex_);
    // This is checked before the failure text: with both set, the next open throws and the one
    // after it fails with the text. Each is cleared on use, so it acts once.
    if (break_next_) {
        break_next_ = false;
        throw std::runtime_error("the simulated session watch broke");
    }
    if (next_failure_) {
        auto text = std::move(*next_failure_);
        next_failure_.reset();
        return std::unexpected(std::move(text));
    }
    auto queue = std::make_shared<Queue>();
    // Queues of destroyed loops are removed here; until then fire and open_watches skip them when
    // lock gives null.
    std::erase_if(queues_, [](const auto& weak) { return weak.expired(); });
    queues_.push_back(queue);
    return std::make_unique<SimSessionLoop>(std::move(queue));
}

void SimSessionEvents::fire(SessionEvent event) {
    std::lock_guard lock(mutex_);
    for (const auto& weak : queues_)
        if (auto queue = weak.lock()) {
            {
                std::lock_guard queued(queue->mutex);
                queue->events.push_back(event);
            }
            queue->changed.notify_all();
        }
}

void SimSessionEvents::fail_next_open(std::string text) {
    std::lock_guard lock(mutex_);
    next_failure_ = std::move(text);
}

void SimSessionEvents::break_next_open() {
    std::lock_guard lock(mutex_);
    break_next_ = true;
}

std::size_t SimSessionEvents::open_watches() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(queues_, [](const auto& weak) {
        const auto queue = weak.lock();
        if (!queue) return false;
        std::lock_guard queued(queue->mutex);
        // A watch that was opened but has not yet entered run counts as open.
        return !queue->finished;
    }));
}

}  // namespace zelvo::platform
