/*
 * Carries mono samples between two threads without a lock, using two counters that only grow: the
 * producer advances one, the consumer the other, and their difference is the fill. An output start
 * primes the ring, and the consumer gets nothing until the target fill is reached. From then on
 * each push compares the fill with a band around the target and adds or removes one sample to stay
 * inside it.
 */
#include "modules/voice/monitor_ring.hpp"

#include <algorithm>

namespace zelvo::voice {

RingBuffer::RingBuffer(std::size_t capacity) : samples_(capacity, 0.0f) {}

std::uint64_t RingBuffer::fill() const {
    const std::uint64_t written = writeCount_.load(std::memory_order_acquire);
    // The consumer may advance between the two loads and pass the older write count; the
    // comparison turns that into 0 instead of a huge unsigned difference.
    const std::uint64_t read = readCount_.load(std::memory_order_acquire);
    return written > read ? written - read : 0;
}

void RingBuffer::write(std::span<const float> block) {
    const std::uint64_t free = samples_.size() - std::min<std::uint64_t>(fill(), samples_.size());
    const std::size_t n = std::min<std::size_t>(block.size(), free);
    std::uint64_t at = writeCount_.load(std::memory_order_relaxed);
    const bool zeros = muted.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i, ++at) samples_[at % samples_.size()] = zeros ? 0.0f : block[i];
    // Stored after the samples, with release order, so a consumer that sees the new count also
    // sees the data behind it.
    writeCount_.store(at, std::memory_order_release);
    if (n < block.size()) droppedSamples_.fetch_add(block.size() - n, std::memory_order_relaxed);
}

void RingBuffer::write_one(float value) {
    if (fill() >= samples_.size()) {
        droppedSamples_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    write(std::span(&value, 1));
}

void RingBuffer::push(std::span<const float> mono) {
    if (mono.empty() || !outputActive.load(std::memory_order_acquire)) return;
    const std::uint64_t target = targetFill_.load(std::memory_order_relaxed);
    if (priming.load(std::memory_order_acquire) || target == 0) {
        write(mono);
        return;
    }
    const std::uint64_t level = fill();
    const std::uint64_t base = basePrefill_.load(std::memory_order_relaxed);
    // With a base of 480 and a target of 960, a fill above 1440 skips the block's first sample,
    // one below 480 writes it twice, and anything between is written as it is.
    if (level > target + base) {
        driftCorrections_.fetch_add(1, std::memory_order_relaxed);
        write(mono.subspan(1));
    } else if (level < (target > base ? target - base : 0)) {
        driftCorrections_.fetch_add(1, std::memory_order_relaxed);
        write_one(mono.front());
        write(mono);
    } else {
        write(mono);
    }
}

void RingBuffer::note_request(std::size_t frames) {
    std::uint64_t seen = maxRequest_.load(std::memory_order_relaxed);
    // Only a request larger than those seen since priming moves the target. After prime(480) the
    // target is 960; a first request of 512 makes it 480 + 512 = 992, and a later one of 256
    // changes nothing.
    while (frames > seen) {
        if (maxRequest_.compare_exchange_weak(seen, frames, std::memory_order_relaxed)) {
            targetFill_.store(basePrefill_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
            break;
        }
    }
}

bool RingBuffer::pop_into(std::span<float> out) {
    if (priming.load(std::memory_order_acquire)) {
        const std::uint64_t target = targetFill_.load(std::memory_order_relaxed);
        if (target == 0 || fill() < target) return false;
        priming.store(false, std::memory_order_release);
        // Losses counted while the ring was filling are cleared, so the totals cover playback
        // only.
        droppedSamples_.store(0, std::memory_order_relaxed);
        underrunSamples_.store(0, std::memory_order_relaxed);
    }
    // With 300 samples buffered and 480 requested, 300 are copied, 180 become zeros and the
    // underrun count grows by 180. Priming does not start again.
    const std::size_t k = std::min<std::size_t>(fill(), out.size());
    std::uint64_t at = readCount_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < k; ++i, ++at) out[i] = samples_[at % samples_.size()];
    readCount_.store(at, std::memory_order_release);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(k), out.end(), 0.0f);
    if (k < out.size()) underrunSamples_.fetch_add(out.size() - k, std::memory_order_relaxed);
    return true;
}

void RingBuffer::prime(std::uint64_t block) {
    basePrefill_.store(block);
    maxRequest_.store(0);
    targetFill_.store(2 * block);
    readCount_.store(writeCount_.load());
    droppedSamples_.store(0);
    underrunSamples_.store(0);
    driftCorrections_.store(0);
    // Set last, once the new target and the emptied ring are in place.
    priming.store(true);
}

void clear_output_description(RingBuffer& ring) {
    if (auto slot = ring.outputDescription.lock()) **slot = std::nullopt;
}

}  // namespace zelvo::voice
