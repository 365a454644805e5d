#pragma once
// The mono voice DSP chain: input gain, noise gate, seven equaliser filters, compressor, pitch
// and character, room reverb, limiter, ceiling clamp and output gain, in place on 32-bit
// blocks at one sample rate. One thread owns a chain; settings are applied between blocks.
#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "services/audio_dsp/biquad.hpp"
#include "services/audio_dsp/dynamics.hpp"
#include "services/audio_dsp/pitch_character.hpp"
#include "services/audio_dsp/room_reverb.hpp"
#include "services/audio_dsp/voice_dsp_settings.hpp"

namespace zelvo::audio_dsp {

enum class VoiceDspError {
    UnusableSampleRate,  // not finite, below 2.001 Hz or above 768 kHz
    NonFiniteSetting,    // a settings float is NaN or infinite
};

class VoiceDspChain {
public:
    static constexpr double min_rate = 2.001;
    static constexpr double max_rate = 768000;

    // Builds every stage for the rate and applies the default settings. A chain is rebuilt,
    // not reconfigured, when the rate changes.
    [[nodiscard]] static std::expected<VoiceDspChain, VoiceDspError> create(double rate);

    // Applies new settings between two blocks, keeping all signal state except: a room size
    // more than 0.025 away from the reverb's regenerates it (its tail is cut), and switching
    // the limiter on or off clears its look-ahead line. Refuses settings with a non-finite
    // float and keeps the ones in force.
    [[nodiscard]] std::expected<void, VoiceDspError> configure(const VoiceDspSettings& settings);

    // Makes room for blocks of up to `samples` so that process never allocates for them.
    void reserve_output(std::size_t samples);

    // Processes a block in place. Allocates nothing for blocks within the reserved size, takes
    // no lock and makes no system call. A sample that is NaN or infinite enters as silence.
    void process(std::span<float> block);

    // The present processing delay in samples: the pitch stage's (tuning or plain shift) plus
    // the limiter's look-ahead.
    [[nodiscard]] std::size_t latency_samples() const;

    // The compressor's and the limiter's smoothed gains together, in dB (0 or negative).
    [[nodiscard]] float gain_reduction_db() const { return compressor_.gain_db() + limiter_.gain_db(); }

    [[nodiscard]] const VoiceDspSettings& settings() const { return settings_; }
    [[nodiscard]] double sample_rate() const { return rate_; }
    [[nodiscard]] float reverb_room_size() const { return reverb_.room_size(); }

private:
    explicit VoiceDspChain(double rate);
    void design_filters(const VoiceDspSettings& s);
    void configure_limiter(const VoiceDspSettings& s);

    double rate_;
    VoiceDspSettings settings_;
    float input_gain_ = 1;
    float output_gain_ = 1;
    NoiseGateParameters gate_parameters_;
    NoiseGate gate_;
    std::array<Biquad, 7> filters_;
    Compressor compressor_;
    Compressor limiter_;
    PitchShifter pitch_;
    CharacterParameters character_;
    TuningParameters tuning_;
    RoomReverb reverb_;
    std::vector<float> wet_;
    float dry_weight_ = 1;
    float wet_weight_ = 0;
    bool ceiling_on_ = false;
    float ceiling_ = 1;
};

}  // namespace zelvo::audio_dsp
