#pragma once
// Blocks of mono sound and the bus that fans them out to subscribers. A bus never blocks its
// publisher: it only tries each lock, and a subscriber that is slow, busy or gone loses blocks
// (oldest first) instead of delaying capture or processing. Every loss is counted in the
// publish outcome.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/poisonable.hpp"

namespace zelvo::voice {

// One captured block, immutable and shared by every queue that holds it.
class AudioBlock {
public:
    static constexpr std::uint32_t max_rate = 384000;
    static constexpr std::size_t max_samples = 8192;

    // Refuses sequence 0, a rate outside 1..384000, 0 or more than 8192 samples and a sample
    // that is not finite. The samples are copied.
    [[nodiscard]] static std::optional<std::shared_ptr<const AudioBlock>> create(std::uint64_t sequence,
                                                                                 std::uint64_t capturedAtNs,
                                                                                 std::uint32_t sampleRate,
                                                                                 std::span<const float> samples);

    [[nodiscard]] std::span<const float> samples() const { return samples_; }
    [[nodiscard]] std::uint64_t sequence() const { return sequence_; }
    [[nodiscard]] std::uint64_t capturedAtNs() const { return capturedAtNs_; }
    [[nodiscard]] std::uint32_t sampleRate() const { return sampleRate_; }

private:
    AudioBlock(std::uint64_t sequence, std::uint64_t capturedAtNs, std::uint32_t sampleRate,
               std::span<const float> samples)
        : samples_(samples.begin(), samples.end()),
          sequence_(sequence),
          capturedAtNs_(capturedAtNs),
          sampleRate_(sampleRate) {}
    std::vector<float> samples_;
    std::uint64_t sequence_;
    std::uint64_t capturedAtNs_;
    std::uint32_t sampleRate_;
};

using SharedAudioBlock = std::shared_ptr<const AudioBlock>;

enum class SubscriberRegistryError : std::uint8_t {
    CapacityOutOfRange,
    LimitOutOfRange,
    BadConsumerId,
    ConsumerIdInUse,
    LimitReached,
    RegistryUnavailable,
};
[[nodiscard]] std::string_view text(SubscriberRegistryError error);

struct PublishOutcome {
    std::uint64_t delivered = 0;
    std::uint64_t droppedOldest = 0;
    std::uint64_t busy = 0;
    std::uint64_t inactive = 0;
    bool unavailable = false;
    friend bool operator==(const PublishOutcome&, const PublishOutcome&) = default;
};

// One consumer's bounded queue. The registry holds it weakly; the consumer strongly.
class AudioBusSubscription {
public:
    static constexpr std::size_t max_consumer_id_bytes = 64;

    AudioBusSubscription(std::string consumerId, std::size_t capacity)
        : consumerId_(std::move(consumerId)), capacity_(capacity) {}

    // The oldest queued block; nothing when the queue is empty, its lock is held or poisoned.
    [[nodiscard]] SharedAudioBlock pop();
    // Inactive at once; the queue is emptied when its lock is free.
    void close();

    [[nodiscard]] const std::string& consumerId() const { return consumerId_; }
    [[nodiscard]] bool active() const { return active_.load(std::memory_order_acquire); }

    // For the publisher: delivers without waiting.
    enum class Delivery : std::uint8_t { Delivered, DroppedOldest, Busy };
    [[nodiscard]] Delivery offer(const SharedAudioBlock& block);

    void poison_for_test() { queue_.poison_for_test(); }
    // Holds the queue lock while the returned guard lives, as a consumer in the middle of a pop would.
    [[nodiscard]] auto hold_for_test() { return queue_.lock(); }

private:
    std::string consumerId_;
    std::size_t capacity_;
    Poisonable<std::deque<SharedAudioBlock>> queue_;
    std::atomic<bool> active_{true};
};

class AudioBusRegistry {
public:
    // The capacity and limit every bus of the voice runtime is made with.
    static constexpr std::size_t standard_capacity = 2;
    static constexpr std::size_t standard_limit = 8;

    [[nodiscard]] static std::expected<std::shared_ptr<AudioBusRegistry>, SubscriberRegistryError> create(
        std::size_t capacity, std::size_t limit);
    [[nodiscard]] static std::shared_ptr<AudioBusRegistry> create_standard();

    // Waits for the registry's write lock: never call it from a publishing thread.
    [[nodiscard]] std::expected<std::shared_ptr<AudioBusSubscription>, SubscriberRegistryError> subscribe(
        std::string_view consumerId);
    // Never blocks, never fails.
    PublishOutcome publish(const SharedAudioBlock& block);

    void poison_for_test() { subscribers_.poison_for_test(); }
    // Holds the registry's write lock while the returned guard lives.
    [[nodiscard]] auto hold_for_test() { return subscribers_.write(); }

private:
    AudioBusRegistry(std::size_t capacity, std::size_t limit) : capacity_(capacity), limit_(limit) {}
    using Subscribers = std::vector<std::weak_ptr<AudioBusSubscription>>;
    static void prune(Subscribers& subscribers);

    std::size_t capacity_;
    std::size_t limit_;
    PoisonableRw<Subscribers> subscribers_;
};

}  // namespace zelvo::voice
