/*
 * Moves samples through a ring where head_ is the oldest sample and length_ the number queued, so
 * every index wraps at capacity. push() appends, pop() reads from the front, and both shed surplus
 * through drop_oldest(). pop() alone sets and clears refilling_; push() trims the backlog only
 * while it is clear.
 */
#include "modules/voice/voice_output_queue.hpp"

#include <algorithm>

namespace zelvo::voice {

void VoiceOutputQueue::drop_oldest(std::size_t count) {
    count = std::min(count, length_);
    head_ = (head_ + count) % capacity;
    length_ -= count;
}

std::size_t VoiceOutputQueue::push(std::uint32_t formatTag, std::span<const float> samples) {
    if (!format_) format_ = formatTag;
    if (*format_ != formatTag) {
        formatChanged_ = true;
        return 0;
    }
    largestBlock_ = std::max(largestBlock_, samples.size());
    // When the ring is full, the end of the new block is lost, not older samples.
    const std::size_t stored = std::min(samples.size(), capacity - length_);
    for (std::size_t i = 0; i < stored; ++i) ring_[(head_ + length_ + i) % capacity] = samples[i];
    length_ += stored;
    std::size_t discarded = samples.size() - stored;
    if (refilling_) return discarded;
    const std::size_t level = refill_level();
    // With blocks of 480 and a target of 480 the level is 960 and the limit 1920, so 2000 queued
    // samples lose their oldest 1040.
    const std::size_t limit = std::min(level + 2 * std::max(largestBlock_, target_), capacity);
    if (length_ > limit) {
        discarded += length_ - level;
        drop_oldest(length_ - level);
    }
    return discarded;
}

std::size_t VoiceOutputQueue::pop(std::span<float> out) {
    if (refilling_) {
        const std::size_t level = refill_level();
        if (length_ < level) {
            std::ranges::fill(out, 0.0f);
            return 0;
        }
        refilling_ = false;
        drop_oldest(length_ - level);
    }
    const std::size_t available = std::min(out.size(), length_);
    for (std::size_t i = 0; i < available; ++i) out[i] = ring_[(head_ + i) % capacity];
    drop_oldest(available);
    if (available == out.size()) return 0;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(available), out.end(), 0.0f);
    refilling_ = true;
    return out.size() - available;
}

}  // namespace zelvo::voice
