#pragma once
// Blocks of mono sound and the bus that fans them out to subscribers. A bus never blocks its
// publisher: each subscriber's queue is lock-free, and a subscriber that is slow or gone loses
// blocks (oldest first) instead of delaying capture or processing; while its queue has room it
// loses nothing. Every loss is counted in the publish outcome.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

// One consumer's bounded queue, holding the newest `capacity` blocks. The publisher and the
// consumer never wait for each other: a queue position is claimed by one compare-and-swap of
// the head (by the consumer to take it, or by the publisher to drop the oldest when the queue
// is full), and a slot is written again only after its taker has emptied it. The registry
// holds the subscription weakly; the consumer strongly.
class AudioBusSubscription {
public:
    static constexpr std::size_t max_consumer_id_bytes = 64;
    static constexpr std::size_t max_capacity = 4;

    // `capacity` is 1 to max_capacity.
    AudioBusSubscription(std::string consumerId, std::size_t capacity);

    // The oldest queued block; nothing when the queue is empty.
    [[nodiscard]] SharedAudioBlock pop();
    // Inactive at once, and the queue emptied.
    void close();

    [[nodiscard]] const std::string& consumerId() const { return consumerId_; }
    [[nodiscard]] bool active() const { return active_.load(std::memory_order_acquire); }

    // For the publisher: delivers without waiting. Busy only when the slot it must write is
    // still being emptied by a taker that stalled for a whole lap of the ring.
    enum class Delivery : std::uint8_t { Delivered, DroppedOldest, Busy };
    [[nodiscard]] Delivery offer(const SharedAudioBlock& block);

    // Claims the oldest queued block and keeps its slot in the middle of being emptied until
    // the returned guard is gone, as a consumer stalled inside a pop would.
    class StalledTake;
    [[nodiscard]] StalledTake stall_take_for_test();

private:
    // Twice the capacity, so the slot the publisher writes is a whole capacity behind the
    // oldest queued block.
    static constexpr std::size_t ring_size = 2 * max_capacity;
    struct Slot {
        std::atomic<bool> full{false};  // set by the publisher, cleared by the slot's taker
        SharedAudioBlock block;
    };

    // Claims the oldest queued position; 0 when the queue is empty.
    [[nodiscard]] std::uint64_t claim_oldest();
    [[nodiscard]] SharedAudioBlock take(std::uint64_t position);
    [[nodiscard]] Slot& slot(std::uint64_t position) { return slots_[position % ring_size]; }

    std::string consumerId_;
    std::size_t capacity_;
    std::array<Slot, ring_size> slots_;
    std::atomic<std::uint64_t> head_{1};  // the oldest queued position
    std::atomic<std::uint64_t> tail_{1};  // the next position to write; only the publisher moves it
    std::atomic<bool> active_{true};
};

class AudioBusSubscription::StalledTake {
public:
    StalledTake(AudioBusSubscription& queue, std::uint64_t position) : queue_(&queue), position_(position) {}
    StalledTake(StalledTake&&) = delete;
    ~StalledTake() {
        if (position_ != 0) (void)queue_->take(position_);
    }
    [[nodiscard]] bool claimed() const { return position_ != 0; }

private:
    AudioBusSubscription* queue_;
    std::uint64_t position_;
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
