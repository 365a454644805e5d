#pragma once
// The pitch and character stage of the voice chain: a plain pitch shift, the pitch correction
// towards a scale (with its own grains, formant path and transient bypass, fading in and out
// over 12 ms), then robot, bitcrush and drive.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "services/audio_dsp/tuning.hpp"

namespace zelvo::audio_dsp {

// The character group of the chain's settings.
struct CharacterParameters {
    float pitch_ratio = 1;
    float robot_mix = 0;
    float robot_frequency_hz = 48;
    float bitcrush_mix = 0;
    float bit_depth = 16;
    float drive = 0;
};

class PitchShifter {
public:
    // Allocates every buffer the stage will use.
    explicit PitchShifter(double rate);

    void process(std::span<float> block, const CharacterParameters& character, const TuningParameters& tuning);

    // The plain shifter's window W and base delay B, and the tuning's centre delay D, in samples.
    [[nodiscard]] double window() const { return window_; }
    [[nodiscard]] double base_delay() const { return base_delay_; }
    [[nodiscard]] double tuning_delay() const { return tuning_delay_; }
    // True while the correction is still audible (fading out after being switched off).
    [[nodiscard]] bool tuning_audible() const { return fade_ > 0; }
    [[nodiscard]] double target_ratio() const { return analysis_.target_ratio(); }
    [[nodiscard]] const PitchAnalysisRecord& analysis() const { return analysis_.record(); }

private:
    struct Phase {
        double current = 0;
        double previous = 0;
    };

    void reset_tuning();
    void change_grain(double length);
    double process_sample(double x, bool active, const TuningBlock& block, const CharacterParameters& character);
    double tuning_layer(double plain, double ratio, double crossfade, double transient);
    double character(double p, const CharacterParameters& character);
    [[nodiscard]] double read(const std::vector<float>& ring, double delay) const;
    double read_plain(double ratio);
    double read_tuned(const std::vector<float>& ring, double ratio, double& phase, double length);

    double rate_;
    double window_, base_delay_, grain_min_, grain_max_, tuning_delay_;
    std::int64_t crossfade_length_;
    std::vector<float> dry_, transient_, residual_;
    std::size_t write_ = 0;
    double plain_phase_ = 0;
    Phase dry_phase_, residual_phase_;
    double grain_ = 0;
    float grain_rounded_ = 0;
    float previous_grain_ = 0;
    bool has_grain_ = false;
    std::int64_t crossfade_ = 0;
    double smoothed_ratio_ = 1;
    double fade_ = 0;
    bool prepared_ = false;
    double robot_phase_ = 0;
    double held_ = 0;
    std::int64_t hold_counter_ = 0;
    unsigned sample_counter_ = 0;  // 7 bits
    // Per-block constants.
    double fade_step_ = 0, robot_step_ = 0, hold_length_ = 1, quantiser_ = 1, drive_factor_ = 1;
    PitchAnalysis analysis_;
    TransientDetector transients_;
    LpcFormant lpc_;
};

}  // namespace zelvo::audio_dsp
