#include "modules/voice/audio_bus.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvo::voice {
namespace {

constexpr std::array<std::string_view, 6> registry_error_texts = {
    "subscriber capacity must be between one and four blocks",
    "subscriber limit must be between one and eight",
    "consumer id is empty, too long, or contains a NUL byte",
    "an active consumer already uses this id",
    "the processed-audio subscriber limit was reached",
    "the processed-audio registry is unavailable",
};

bool is_valid_consumer_id(std::string_view id) {
    return !id.empty() && id.size() <= AudioBusSubscription::max_consumer_id_bytes &&
           id.find('\0') == std::string_view::npos;
}

}  // namespace

std::string_view text(SubscriberRegistryError error) {
    return registry_error_texts[static_cast<std::size_t>(error)];
}

std::optional<SharedAudioBlock> AudioBlock::create(std::uint64_t sequence, std::uint64_t capturedAtNs,
                                                   std::uint32_t sampleRate, std::span<const float> samples) {
    if (sequence == 0 || sampleRate == 0 || sampleRate > max_rate) return std::nullopt;
    if (samples.empty() || samples.size() > max_samples) return std::nullopt;
    if (!std::ranges::all_of(samples, [](float s) { return std::isfinite(s); })) return std::nullopt;
    return SharedAudioBlock(new AudioBlock(sequence, capturedAtNs, sampleRate, samples));
}

SharedAudioBlock AudioBusSubscription::pop() {
    auto queue = queue_.try_lock();
    if (!queue || (*queue)->empty()) return nullptr;
    SharedAudioBlock front = std::move((*queue)->front());
    (*queue)->pop_front();
    return front;
}

void AudioBusSubscription::close() {
    active_.store(false, std::memory_order_release);
    if (auto queue = queue_.try_lock()) (*queue)->clear();
}

AudioBusSubscription::Delivery AudioBusSubscription::offer(const SharedAudioBlock& block) {
    auto queue = queue_.try_lock();
    if (!queue) return Delivery::Busy;
    Delivery delivery = Delivery::Delivered;
    if ((*queue)->size() >= capacity_) {
        (*queue)->pop_front();
        delivery = Delivery::DroppedOldest;
    }
    (*queue)->push_back(block);
    return delivery;
}

std::expected<std::shared_ptr<AudioBusRegistry>, SubscriberRegistryError> AudioBusRegistry::create(
    std::size_t capacity, std::size_t limit) {
    if (capacity < 1 || capacity > 4) return std::unexpected(SubscriberRegistryError::CapacityOutOfRange);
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
                    ++outcome.droppedOldest;
                    ++outcome.delivered;
                    break;
                case AudioBusSubscription::Delivery::Delivered: ++outcome.delivered; break;
            }
        }
    }
    if (needs_pruning) {
        if (auto subscribers = subscribers_.try_write()) prune(**subscribers);
    }
    return outcome;
}

}  // namespace zelvo::voice
