#pragma once
// The monitor ring: mono samples from one capture callback to one output callback, with a
// priming phase at each output start and one-sample drift correction around a target fill.
// Pushes are ignored until an output stream has started.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/poisonable.hpp"
#include "modules/voice/capture_records.hpp"

namespace zelvo::voice {

class RingBuffer {
public:
    static constexpr std::size_t monitor_capacity = 16384;

    explicit RingBuffer(std::size_t capacity = monitor_capacity);

    // Producer: writes the block (zeros while muted), correcting drift by one sample once
    // priming is over. Samples that find no room are counted as dropped.
    void push(std::span<const float> mono);
    // Consumer, first step of every output request: notes its size, which sets the target.
    void note_request(std::size_t frames);
    // Consumer: fills `out` from the oldest samples. Answers false, touching nothing, while
    // priming (the caller plays silence); a short ring leaves zeros and counts the underrun.
    bool pop_into(std::span<float> out);
    // Control thread, before an output stream starts: discards what is buffered and primes
    // for blocks of `block` frames.
    void prime(std::uint64_t block);

    [[nodiscard]] std::size_t capacity() const { return samples_.size(); }
    [[nodiscard]] std::uint64_t fill() const;
    [[nodiscard]] std::uint64_t targetFill() const { return targetFill_.load(); }
    [[nodiscard]] std::uint64_t droppedSamples() const { return droppedSamples_.load(); }
    [[nodiscard]] std::uint64_t underrunSamples() const { return underrunSamples_.load(); }
    [[nodiscard]] std::uint64_t driftCorrections() const { return driftCorrections_.load(); }
    [[nodiscard]] std::uint64_t writeCount() const { return writeCount_.load(); }

    std::atomic<bool> outputActive{false};
    std::atomic<bool> priming{true};
    std::atomic<bool> muted{false};
    Poisonable<std::optional<CaptureStreamDescription>> outputDescription;

private:
    void write(std::span<const float> block);
    void write_one(float value);

    std::vector<float> samples_;
    std::atomic<std::uint64_t> writeCount_{0};
    std::atomic<std::uint64_t> readCount_{0};
    std::atomic<std::uint64_t> droppedSamples_{0};
    std::atomic<std::uint64_t> underrunSamples_{0};
    std::atomic<std::uint64_t> driftCorrections_{0};
    std::atomic<std::uint64_t> basePrefill_{0};
    std::atomic<std::uint64_t> maxRequest_{0};
    std::atomic<std::uint64_t> targetFill_{0};
};

// Under the ring's lock, forgets the output stream's description; a poisoned lock keeps it.
void clear_output_description(RingBuffer& ring);

}  // namespace zelvo::voice
