#pragma once
// The dynamics stages of the voice chain: the noise gate, and the compressor that serves both
// as the main compressor and, with a hard knee, a high ratio and a look-ahead, as the limiter.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::audio_dsp {

struct NoiseGateParameters {
    float threshold_db = -48;
    float attack_ms = 5;     // raised to 0.2 ms
    float release_ms = 140;  // raised to 5 ms
    bool enabled = true;
};

// A gate with a peak detector, 35 ms of hold and hysteresis: it opens at the threshold and
// closes below 0.68 of it. Its gain starts at 0, so a new gate fades the first milliseconds in.
// The detector runs while the gate is disabled, so enabling it acts on the current level.
class NoiseGate {
public:
    void process(std::span<float> block, double rate, const NoiseGateParameters& parameters);

    [[nodiscard]] bool is_open() const { return open_; }
    [[nodiscard]] double gain() const { return gain_; }

private:
    double envelope_ = 0;
    double gain_ = 0;
    std::int64_t hold_ = 0;
    bool open_ = false;
};

// The static curve: unity below the threshold, a soft knee up to threshold + knee, then the
// ratio; the makeup restores 60 % of the gain the curve takes at full scale.
struct CompressorCurve {
    double k = 0;               // knee constant; +infinity for a hard knee
    double tl = 1;              // threshold as a linear amplitude
    float threshold_db = 0;     // T
    float knee_top_db = 0;      // U = T + K
    float ratio = 1;            // R, at least 1
    float knee_top_out_db = 0;  // Y, the output at the knee top
    float makeup_db = 0;        // M

    // A knee below 0 is 0 (hard), a ratio below 1 is 1.
    [[nodiscard]] static CompressorCurve design(float threshold_db, float knee_db, float ratio);
    [[nodiscard]] bool hard_knee() const;
    // The soft knee's output for a linear input amplitude.
    [[nodiscard]] double knee(double x) const;
    // The wanted output level in dB for an input level in dB.
    [[nodiscard]] float output_db(float level_db) const;
};

struct CompressorParameters {
    float threshold_db = 0;
    float knee_db = 0;
    float ratio = 1;
    float attack_ms = 0;   // 0 or less: instant
    float release_ms = 0;  // 0 or less: instant
};

class Compressor {
public:
    // The look-ahead line is allocated here with round(lookahead_ms / 1000 * rate) samples
    // (none when that is negative or NaN) and is never resized.
    Compressor(double rate, const CompressorParameters& parameters, double lookahead_ms);

    // A new curve and new time constants; the smoothed gain and the look-ahead line remain.
    void set_parameters(const CompressorParameters& parameters);
    // Switches the look-ahead on (its allocated length) or off (none); a switch clears the line.
    void set_lookahead(bool on);
    [[nodiscard]] std::size_t lookahead_samples() const { return active_length_; }
    [[nodiscard]] const CompressorCurve& curve() const { return curve_; }
    // The smoothed gain of the latest sample, in dB (0 or negative).
    [[nodiscard]] float gain_db() const { return gain_db_; }

    void process(std::span<float> block);

private:
    double rate_;
    std::vector<float> line_;
    std::size_t active_length_;
    std::size_t position_ = 0;
    CompressorCurve curve_;
    float attack_ = 1;
    float release_ = 1;
    float gain_db_ = 0;
};

}  // namespace zelvo::audio_dsp
