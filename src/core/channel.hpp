#pragma once
// A bounded channel between threads: any number of senders, one receiver. Capacity 0 makes a
// rendezvous: a blocking send completes only when the receiver has taken the message. Either
// side learns when the other is gone: a send fails once the receiver is dropped, a receive
// fails once the queue is empty and every sender is dropped.
//
// Waits with a deadline read it from a Clock, so a test drives them with a ManualClock; such
// a wait re-reads the clock every few milliseconds of real time.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include "core/clock.hpp"

namespace zelvo {

enum class SendError { Full, Disconnected };
enum class ReceiveError { Empty, Timeout, Disconnected };

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity_) : capacity(capacity_) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::size_t receivers_waiting = 0;
    std::uint64_t sent = 0;   // messages ever queued
    std::uint64_t taken = 0;  // messages ever received

    // A rendezvous still stages one message while its sender waits for it to be taken.
    [[nodiscard]] bool has_room() const { return queue.size() < std::max<std::size_t>(capacity, 1); }
};

// How long one wait for a deadline sleeps before reading the clock again.
inline constexpr std::chrono::milliseconds deadline_recheck{5};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            const std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues without waiting. A rendezvous accepts only while the receiver is waiting. Safe
    // from many threads on one sender.
    [[nodiscard]] std::expected<void, SendError> try_send(T message) const {
        assert(state_);
        const std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return std::unexpected(SendError::Disconnected);
        const bool room = state_->capacity == 0 ? state_->receivers_waiting > state_->queue.size() : state_->has_room();
        if (!room) return std::unexpected(SendError::Full);
        push(std::move(message));
        return {};
    }

    // Waits for room; on a rendezvous, then waits until the receiver has taken the message.
    // Fails when the receiver is gone first.
    [[nodiscard]] std::expected<void, SendError> send(T message) const {
        assert(state_);
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->receiver_alive || state_->has_room(); });
        if (!state_->receiver_alive) return std::unexpected(SendError::Disconnected);
        const std::uint64_t ticket = push(std::move(message));
        if (state_->capacity != 0) return {};
        state_->changed.wait(lock, [&] { return state_->taken >= ticket || !state_->receiver_alive; });
        if (state_->taken >= ticket) return {};
        return std::unexpected(SendError::Disconnected);
    }

    // Drops this sender now, as its destruction would.
    void reset() {
        if (!state_) return;
        {
            const std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->changed.notify_all();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::uint64_t push(T message) const {
        state_->queue.push_back(std::move(message));
        const std::uint64_t ticket = ++state_->sent;
        state_->changed.notify_all();
        return ticket;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // Takes a queued message at once: Empty when none is queued, Disconnected when none can come.
    [[nodiscard]] std::expected<T, ReceiveError> try_receive() {
        assert(state_);
        const std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) return take();
        return std::unexpected(state_->senders == 0 ? ReceiveError::Disconnected : ReceiveError::Empty);
    }

    // Waits with no limit: a message, or Disconnected once every sender is gone.
    [[nodiscard]] std::expected<T, ReceiveError> receive() {
        assert(state_);
        std::unique_lock lock(state_->mutex);
        ++state_->receivers_waiting;
        state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        --state_->receivers_waiting;
        if (!state_->queue.empty()) return take();
        return std::unexpected(ReceiveError::Disconnected);
    }

    // Waits until `clock` reads `deadline_ms`: a message, Timeout, or Disconnected. A deadline
    // already passed still takes a message that is queued, or one a rendezvous offers.
    [[nodiscard]] std::expected<T, ReceiveError> receive_until(const Clock& clock, std::uint64_t deadline_ms) {
        assert(state_);
        std::unique_lock lock(state_->mutex);
        ++state_->receivers_waiting;
        state_->changed.notify_all();  // a rendezvous sender may now hand over
        for (;;) {
            if (!state_->queue.empty()) break;
            if (state_->senders == 0) break;
            const std::uint64_t now = clock.now_ms();
            if (now >= deadline_ms) break;
            const auto left = std::chrono::milliseconds(deadline_ms - now);
            state_->changed.wait_for(lock, std::min<std::chrono::milliseconds>(left, detail::deadline_recheck));
        }
        --state_->receivers_waiting;
        if (!state_->queue.empty()) return take();
        return std::unexpected(state_->senders == 0 ? ReceiveError::Disconnected : ReceiveError::Timeout);
    }

    // Drops the receiver now: queued messages are discarded and every send fails from here.
    void reset() {
        if (!state_) return;
        {
            const std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
        }
        state_->changed.notify_all();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    T take() {
        T message = std::move(state_->queue.front());
        state_->queue.pop_front();
        ++state_->taken;
        state_->changed.notify_all();
        return message;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` messages; 0 makes it a rendezvous.
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zelvo
