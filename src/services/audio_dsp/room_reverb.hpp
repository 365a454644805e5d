#pragma once
// The room reverb of the voice chain: a sparse FIR of a few thousand taps at pseudo-random
// places on a regular grid, with a power-law decay and random signs, normalised to a fixed
// energy. The room size sets its length and decay.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::audio_dsp {

struct ReverbTap {
    std::uint64_t delay = 0;  // samples
    float gain = 0;
};

class RoomReverb {
public:
    // Allocates everything for the rate, the longest room included, and regenerates for 0.34.
    explicit RoomReverb(double rate);

    // New taps for the room size (clamped to 0.05..1) and a silent history. The same size
    // always gives the same taps.
    void regenerate(float room_size);
    // Fills `wet` with one wet sample per input sample; it grows only beyond its capacity.
    void process(std::span<const float> input, std::vector<float>& wet);

    // The size last passed to regenerate, unclamped.
    [[nodiscard]] float room_size() const { return room_size_; }
    [[nodiscard]] std::span<const ReverbTap> taps() const { return taps_; }
    // The reverb's length L in samples for the current room.
    [[nodiscard]] std::size_t length() const { return length_; }

private:
    double rate_;
    std::vector<ReverbTap> taps_;
    std::vector<float> history_;
    std::size_t active_ = 0;  // H
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    float room_size_ = -1;
};

}  // namespace zelvo::audio_dsp
