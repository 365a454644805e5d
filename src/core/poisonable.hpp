#pragma once
// Guarded state with poisoning: if an exception leaves a scope that holds the lock, the
// value may be half-updated, so the guard is marked poisoned for good and every later
// lock reports it. Each module maps `Poisoned` to its own internal-state error.
#include <atomic>
#include <cstdlib>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace zelvo {

struct Poisoned {
    friend bool operator==(Poisoned, Poisoned) = default;
};

namespace detail {

// Marks `flag` poisoned when the holder leaves its scope by an exception.
class PoisonOnUnwind {
public:
    explicit PoisonOnUnwind(std::atomic<bool>& flag) : flag_(&flag), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonOnUnwind(PoisonOnUnwind&& other) noexcept
        : flag_(std::exchange(other.flag_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
    PoisonOnUnwind& operator=(PoisonOnUnwind&&) = delete;
    ~PoisonOnUnwind() {
        if (flag_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_)
            flag_->store(true, std::memory_order_release);
    }

private:
    std::atomic<bool>* flag_;
    int exceptions_at_entry_;
};

}  // namespace detail

// A mutex and the value it guards.
template <class T>
class Poisonable {
public:
    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Poisonable;
        Guard(std::unique_lock<std::mutex> lock, T& value, std::atomic<bool>& flag)
            : lock_(std::move(lock)), value_(&value), poison_(flag) {}
        // poison_ is destroyed first, so a failed holder marks the guard while it still holds the lock.
        std::unique_lock<std::mutex> lock_;
        T* value_;
        detail::PoisonOnUnwind poison_;
    };

    template <class... Args>
    explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...) {}

    [[nodiscard]] std::expected<Guard, Poisoned> lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(Poisoned{});
        return Guard(std::move(lock), value_, poisoned_);
    }

    // Takes the lock only when it is free at once: nothing when another holder has it or it is
    // poisoned. For real-time threads, which never wait.
    [[nodiscard]] std::optional<Guard> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || poisoned_.load(std::memory_order_acquire)) return std::nullopt;
        return Guard(std::move(lock), value_, poisoned_);
    }

    // Takes the lock even when poisoned, for the few callers that must carry on regardless.
    [[nodiscard]] Guard lock_ignoring_poison() {
        std::unique_lock lock(mutex_);
        return Guard(std::move(lock), value_, poisoned_);
    }

    [[nodiscard]] bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

    // Test hook: poisons the guard as a failed holder would.
    void poison_for_test() { poisoned_.store(true, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

// A reader-writer lock and the value it guards. Only a writer that fails poisons it.
template <class T>
class PoisonableRw {
public:
    class ReadGuard {
    public:
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        friend class PoisonableRw;
        ReadGuard(std::shared_lock<std::shared_mutex> lock, const T& value) : lock_(std::move(lock)), value_(&value) {}
        std::shared_lock<std::shared_mutex> lock_;
        const T* value_;
    };

    class WriteGuard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class PoisonableRw;
        WriteGuard(std::unique_lock<std::shared_mutex> lock, T& value, std::atomic<bool>& flag)
            : lock_(std::move(lock)), value_(&value), poison_(flag) {}
        std::unique_lock<std::shared_mutex> lock_;
        T* value_;
        detail::PoisonOnUnwind poison_;
    };

    template <class... Args>
    explicit PoisonableRw(Args&&... args) : value_(std::forward<Args>(args)...) {}

    [[nodiscard]] std::expected<ReadGuard, Poisoned> read() const {
        std::shared_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(Poisoned{});
        return ReadGuard(std::move(lock), value_);
    }

    [[nodiscard]] std::expected<WriteGuard, Poisoned> write() {
        std::unique_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(Poisoned{});
        return WriteGuard(std::move(lock), value_, poisoned_);
    }

    // Take the lock only when it is free at once: nothing when it is held (or, for reading,
    // a writer holds it) or it is poisoned. For threads that never wait.
    [[nodiscard]] std::optional<ReadGuard> try_read() const {
        std::shared_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || poisoned_.load(std::memory_order_acquire)) return std::nullopt;
        return ReadGuard(std::move(lock), value_);
    }
    [[nodiscard]] std::optional<WriteGuard> try_write() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || poisoned_.load(std::memory_order_acquire)) return std::nullopt;
        return WriteGuard(std::move(lock), value_, poisoned_);
    }

    [[nodiscard]] bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    void poison_for_test() { poisoned_.store(true, std::memory_order_release); }

private:
    mutable std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace zelvo
