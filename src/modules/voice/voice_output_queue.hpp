#pragma once
// The samples between a voice output's processed-audio subscription and its device: a ring of
// 24576 mono samples that waits to refill to its refill level (largest block + target) before
// it plays, trims itself back to that level when it grows too far ahead, and starts refilling
// again whenever it runs dry. Owned by one output worker; allocates only when built.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelvo::voice {

class VoiceOutputQueue {
public:
    static constexpr std::size_t capacity = 24576;

    VoiceOutputQueue() : ring_(capacity, 0.0f) {}

    // Queues a block whose format is `formatTag` (its sample rate); the samples discarded. A
    // block of another format than the first is not queued and sets format_changed().
    std::size_t push(std::uint32_t formatTag, std::span<const float> samples);
    // Fills `out`; the samples that had to be silence because the queue ran dry (silence
    // while it refills is not counted).
    std::size_t pop(std::span<float> out);

    void set_target(std::size_t target) { target_ = target; }
    [[nodiscard]] std::size_t refill_level() const { return largestBlock_ + target_ + (largestBlock_ == 0 ? 1 : 0); }
    [[nodiscard]] std::size_t largest_block() const { return largestBlock_; }
    [[nodiscard]] std::size_t length() const { return length_; }
    [[nodiscard]] bool refilling() const { return refilling_; }
    [[nodiscard]] bool format_changed() const { return formatChanged_; }
    // The sample rate of the first block; nothing before it.
    [[nodiscard]] std::optional<std::uint32_t> format() const { return format_; }

private:
    void drop_oldest(std::size_t count);

    std::vector<float> ring_;
    std::size_t head_ = 0;
    std::size_t length_ = 0;
    std::optional<std::uint32_t> format_;
    bool formatChanged_ = false;
    std::size_t largestBlock_ = 0;
    std::size_t target_ = 0;
    bool refilling_ = true;
};

}  // namespace zelvo::voice
