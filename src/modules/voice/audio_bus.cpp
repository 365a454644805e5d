/*
 * Validates sound blocks and hands each published block to the live subscriptions of a registry,
 * which share it by pointer. Publishing takes the registry lock only if it is free, then offers
 * the block to one ring per subscriber, where positions count up from 1 and map to slots by
 * remainder. Consumers pop from the same ring without the registry lock. Closed or abandoned
 * subscriptions are removed later, by a publish that met them or by the next subscribe.
 */
#include "modules/voice/audio_bus.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace zelvo::voice {
namespace {

// Indexed by the numeric value of SubscriberRegistryError, so the order must follow the enum.
constexpr std::array<std::string_view, 6> registry_error_texts = {
    "subscriber capacity must be between one and four blocks", "subscriber limit must be between one and eight",
    "consumer id is empty, too long, or contains a NUL byte",  "an active consumer already uses this id",
    "the processed-audio subscriber limit was reached",        "the processed-audio registry is unavailable",
};

bool is_valid_consumer_id(std::string_view id) {
    return !id.empty() && id.size() <= AudioBusSubscription::max_consumer_id_bytes &&
           id.find('\0') == std::string_view::npos;
}

}  // namespace

std::string_view text(SubscriberRegistryError error) { return registry_error_texts[static_cast<std::size_t>(error)]; }

std::optional<SharedAudioBlock> AudioBlock::create(std::uint64_t sequence, std::uint64_t capturedAtNs,
                                                   std::uint32_t sampleRate, std::span<const float> samples) {
    if (sequence == 0 || sampleRate == 0 || sampleRate > max_rate) return std::nullopt;
    if (samples.empty() || samples.size() > max_samples) return std::nullopt;
    if (!std::ranges::all_of(samples, [](float s) { return std::isfinite(s); })) return std::nullopt;
    // The constructor is private, which make_shared could not reach, hence the plain new.
    return SharedAudioBlock(new AudioBlock(sequence, capturedAtNs, sampleRate, samples));
}

AudioBusSubscription::AudioBusSubscription(std::string consumerId, std::size_t capacity)
    : consumerId_(std::move(consumerId)), capacity_(capacity) {
    assert(capacity >= 1 && capacity <= max_capacity);
}

// Positions start at 1, which leaves 0 free to mean empty. A failed exchange reloads `head`, so
// the loop tests the queue again against the new value, and one position never goes to two
// claimers.
std::uint64_t AudioBusSubscription::claim_oldest() {
    std::uint64_t head = head_.load(std::memory_order_acquire);
    while (head != tail_.load(std::memory_order_acquire)) {
        if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel)) return head;
    }
    return 0;
}

// Only the claimer of `position` reaches its slot until it clears `full`.
SharedAudioBlock AudioBusSubscription::take(std::uint64_t position) {
    Slot& taken = slot(position);
    SharedAudioBlock block = std::move(taken.block);
    taken.block.reset();
    // This comes last: the release pairs with the acquire load in offer, so the publisher cannot
    // write the slot while the block is still being moved out.
    taken.full.store(false, std::memory_order_release);
    return block;
}

SharedAudioBlock AudioBusSubscription::pop() {
    const std::uint64_t position = claim_oldest();
    return position == 0 ? nullptr : take(position);
}

void AudioBusSubscription::close() {
    active_.store(false, std::memory_order_release);
    // The flag is lowered first so that later publishes skip this queue while it drains. A null
    // result ends the loop, so blocks passed to publish must not be null.
    while (pop() != nullptr) {}
}

// One thread at a time may call this: the tail is read relaxed and advanced with a plain store, so
// two callers would write the same slot.
AudioBusSubscription::Delivery AudioBusSubscription::offer(const SharedAudioBlock& block) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    Slot& next = slot(tail);
    // Checked before anything is dropped, so Busy loses the new block and leaves the queue as it
    // was. Position 9 reuses slot 1 and has to wait for the taker of position 1.
    if (next.full.load(std::memory_order_acquire)) return Delivery::Busy;
    Delivery delivery = Delivery::Delivered;
    std::uint64_t head = head_.load(std::memory_order_acquire);
    // With capacity 2, tail 5 and head 3, position 3 is dropped and 4 stays beside the new 5. If
    // the consumer claims 3 first, the exchange fails, `head` becomes 4, and the loop ends without
    // a drop.
    while (tail - head >= capacity_) {
        if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel)) {
            (void)take(head);
            delivery = Delivery::DroppedOldest;
            break;
        }
    }
    next.block = block;
    // Set before the tail moves: once the tail is visible a consumer may take the block and clear
    // `full`, and a later store here would leave an empty slot marked as full.
    next.full.store(true, std::memory_order_release);
    tail_.store(tail + 1, std::memory_order_release);
    return delivery;
}

AudioBusSubscription::StalledTake AudioBusSubscription::stall_take_for_test() {
    return StalledTake(*this, claim_oldest());
}

std::expected<std::shared_ptr<AudioBusRegistry>, SubscriberRegistryError> AudioBusRegistry::create(std::size_t capacity,
                                                                                                   std::size_t limit) {
    if (capacity < 1 || capacity > AudioBusSubscription::max_capacity)
        return std::unexpected(SubscriberRegistryError::CapacityOutOfRange);
    if (limit < 1 || limit > 8) return std::unexpected(SubscriberRegistryError::LimitOutOfRange);
    return std::shared_ptr<AudioBusRegistry>(new AudioBusRegistry(capacity, limit));
}

std::shared_ptr<AudioBusRegistry> AudioBusRegistry::create_standard() {
    return std::shared_ptr<AudioBusRegistry>(new AudioBusRegistry(standard_capacity, standard_limit));
}

void AudioBusRegistry::prune(Subscribers& subscribers) {
    std::erase_if(subscribers, [](const std::weak_ptr<AudioBusSubscription>& entry) {
        const auto subscription = entry.lock();
        return !subscription || !subscription->active();
    });
}

std::expected<std::shared_ptr<AudioBusSubscription>, SubscriberRegistryError> AudioBusRegistry::subscribe(
    std::string_view consumerId) {
    if (!is_valid_consumer_id(consumerId)) return std::unexpected(SubscriberRegistryError::BadConsumerId);
    auto subscribers = subscribers_.write();
    if (!subscribers) return std::unexpected(SubscriberRegistryError::RegistryUnavailable);
    // Pruning first frees the ids and places of closed or abandoned subscriptions before both are
    // checked.
    prune(**subscribers);
    const bool in_use = std::ranges::any_of(**subscribers, [&](const std::weak_ptr<AudioBusSubscription>& entry) {
        const auto subscription = entry.lock();
        return subscription && subscription->consumerId() == consumerId;
    });
    if (in_use) return std::unexpected(SubscriberRegistryError::ConsumerIdInUse);
    if ((*subscribers)->size() >= limit_) return std::unexpected(SubscriberRegistryError::LimitReached);
    auto subscription = std::make_shared<AudioBusSubscription>(std::string(consumerId), capacity_);
    (*subscribers)->push_back(subscription);
    return subscription;
}

PublishOutcome AudioBusRegistry::publish(const SharedAudioBlock& block) {
    PublishOutcome outcome;
    bool needs_pruning = false;
    {
        auto subscribers = subscribers_.try_read();
        if (!subscribers) return PublishOutcome{.unavailable = true};
        for (const auto& entry : **subscribers) {
            const auto subscription = entry.lock();
            if (!subscription) {
                needs_pruning = true;
                continue;
            }
            if (!subscription->active()) {
                ++outcome.inactive;
                needs_pruning = true;
                continue;
            }
            switch (subscription->offer(block)) {
                case AudioBusSubscription::Delivery::Busy: ++outcome.busy; break;
                case AudioBusSubscription::Delivery::DroppedOldest:
                    // Counts in both fields because the new block did arrive. One queue with room,
                    // one full and one closed give delivered 2, droppedOldest 1 and inactive 1.
                    ++outcome.droppedOldest;
                    ++outcome.delivered;
                    break;
                case AudioBusSubscription::Delivery::Delivered: ++outcome.delivered; break;
            }
        }
    }
    // The read lock ended with the block above, as the write lock cannot be had while it is held.
    // If the lock is busy, the dead entries wait for a later publish or subscribe.
    if (needs_pruning) {
        if (auto subscribers = subscribers_.try_write()) prune(**subscribers);
    }
    return outcome;
}

}  // namespace zelvo::voice
