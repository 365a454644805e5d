/*
 * Builds a list of signed, decaying taps and convolves the input with it, yielding the wet signal
 * alone. The constructor sizes the history ring and the tap list for the longest room, so
 * regenerate works within that storage. regenerate chooses the taps and how much of the ring is in
 * use, and clears that part. process writes each chunk into the ring and then sums the taps over
 * it, so the tail carries over from one call to the next.
 */
#include "services/audio_dsp/room_reverb.hpp"

#include <algorithm>
#include <cmath>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

namespace {

constexpr std::size_t chunk = 4096;

// xorshift64*, restarted from the same seed for every regeneration.
class TapRandom {
public:
    double next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1p-53;
    }

private:
    std::uint64_t state_ = 0x5EED1234ABCD0001ULL;
};

// Room 1 gives 1.96 s, the figure the constructor sizes the history with, so the two must change
// together.
std::size_t reverb_length(double room, double rate) {
    return std::max<std::size_t>(dsp::rounded_length((1.8 * room + 0.16) * rate), 1);
}

double grid_spacing(double rate) { return std::max(rate / 1500.0, 1.0); }

}  // namespace

RoomReverb::RoomReverb(double rate) : rate_(rate), history_(dsp::rounded_length(1.96 * rate) + chunk, 0.0f) {
    taps_.reserve(
        static_cast<std::size_t>(std::floor(static_cast<double>(reverb_length(1.0, rate)) / grid_spacing(rate))) + 2);
    regenerate(0.34f);
}

void RoomReverb::regenerate(float room_size) {
    const double room = std::clamp(static_cast<double>(room_size), 0.05, 1.0);
    const std::size_t length = reverb_length(room, rate_);
    const auto length_d = static_cast<double>(length);
    const double spacing = grid_spacing(rate_);
    const auto slots = static_cast<std::size_t>(std::floor(length_d / spacing));
    const double exponent = 4.8 * room + 1.8;

    TapRandom random;
    taps_.clear();
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const double place = std::floor(random.next() * spacing + static_cast<double>(slot) * spacing);
        // Rounding could push a place to the very end; skipping it keeps the base of pow above
        // zero.
        if (place >= length_d) continue;
        const double magnitude = std::pow(1.0 - place / length_d, exponent);
        const double sign = random.next() < 0.5 ? -1.0 : 1.0;
        taps_.push_back({static_cast<std::uint64_t>(place), static_cast<float>(sign * magnitude)});
    }

    double energy = 0;
    for (const ReverbTap& tap : taps_) energy += static_cast<double>(tap.gain) * static_cast<double>(tap.gain);
    if (energy > 0) {
        // q approximates the sum of the squared decay curve over the whole length. Dividing by the
        // measured energy below cancels the luck of the draws.
        const double q = length_d / (2 * exponent + 1);
        const double tau = std::max(std::sqrt(1.8836 * q / 3 / (2 * length_d)), 0.000125);
        const double c = (44100.0 / rate_) * (0.00125 / tau);
        const auto scale = static_cast<float>(std::sqrt(0.4709 * c * c * q / 3 / energy));
        for (ReverbTap& tap : taps_) tap.gain *= scale;
    }

    length_ = length;
    // The extra chunk keeps the oldest sample a tap reads from being overwritten by the chunk just
    // written.
    active_ = std::min(history_.size(), length + chunk);
    std::fill_n(history_.begin(), active_, 0.0f);
    position_ = 0;
    room_size_ = room_size;
}

void RoomReverb::process(std::span<const float> input, std::vector<float>& wet) {
    // The input must not view wet, which is overwritten here before the input is read.
    wet.assign(input.size(), 0.0f);
    if (active_ == 0) return;
    for (std::size_t start = 0; start < input.size(); start += chunk) {
        const std::size_t m = std::min(chunk, input.size() - start);
        for (std::size_t k = 0; k < m; ++k) history_[(position_ + k) % active_] = input[start + k];
        float* out = wet.data() + start;
        for (const ReverbTap& tap : taps_) {
            // Two contiguous runs per tap: up to the end of the history ring, then from its start.
            std::size_t read = (position_ + active_ - static_cast<std::size_t>(tap.delay) % active_) % active_;
            std::size_t k = 0;
            while (k < m) {
                // With 10 active samples, read at 8 and m = 5, the runs are 2 and 3 samples long.
                const std::size_t run = std::min(m - k, active_ - read);
                const float* from = history_.data() + read;
                for (std::size_t i = 0; i < run; ++i) out[k + i] += tap.gain * from[i];
                k += run;
                read = 0;
            }
        }
        position_ = (position_ + m) % active_;
    }
}

}  // namespace zelvo::audio_dsp
