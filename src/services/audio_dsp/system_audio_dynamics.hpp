#pragma once
// The stereo effect stage of system-audio previews: a peak compressor, a brick-wall peak
// limiter or a stereo reverb, one frame at a time. Every non-finite number it meets becomes a
// safe value; it allocates only when built or when its sample rate changes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelvo::audio_dsp {

enum class AudioPreviewEffect : std::uint8_t { Compressor = 0, Limiter = 1, Reverb = 2 };

// Per-frame parameters. A value that is not finite takes its default; then it is clamped.
struct SystemAudioDynamicsParams {
    float thresholdDb = -18;  // compressor, -80..0
    float ratio = 3;          // compressor, 1..30
    float attackMs = 12;      // compressor, 0.1..500
    float releaseMs = 120;    // compressor 5..5000 (default 120); limiter 5..5000 (default 80)
    float makeupDb = 0;       // compressor, 0..24
    float ceilingDb = -1;     // limiter, -12..0
    float roomSize = 0.55f;   // reverb, at least 0 (above 1 as 1)
    float damping = 0.45f;    // reverb, at least 0 (above 1 as 1)
    float mix = 0.2f;         // reverb, 0..1
    std::uint8_t mode = 0;    // 0 compressor, 1 limiter, anything else reverb
};

// Comb and all-pass banks after the public-domain Freeverb design, one bank per channel.
class Reverb {
public:
    explicit Reverb(float rate);
    void clear();
    [[nodiscard]] std::pair<float, float> process(float left, float right, float room_size, float damping);
    [[nodiscard]] float sample_rate() const { return rate_; }

private:
    struct Comb {
        std::vector<float> buffer;
        std::size_t position = 0;
        float store = 0;
    };
    struct AllPass {
        std::vector<float> buffer;
        std::size_t position = 0;
    };
    struct Channel {
        std::array<Comb, 8> combs;
        std::array<AllPass, 4> all_passes;
    };
    static float run(Channel& channel, float input, float feedback, float damp);

    Channel left_, right_;
    float rate_;
};

class SystemAudioDynamics {
public:
    SystemAudioDynamics();

    // Non-finite gives 48000; clamped to 8000..384000. The reverb is rebuilt, silent, when the
    // rate moves by 1 Hz or more from its own.
    void set_sample_rate(float rate);
    // Stores the mode and starts the compressor, the limiter and the reverb from silence.
    void reset(std::uint8_t mode);
    // One stereo frame; allocates nothing.
    [[nodiscard]] std::pair<float, float> process_frame(float left, float right,
                                                        const SystemAudioDynamicsParams& params);

    [[nodiscard]] float sample_rate() const { return sample_rate_; }
    [[nodiscard]] float reverb_rate() const { return reverb_.sample_rate(); }
    [[nodiscard]] float envelope_db() const { return envelope_db_; }
    [[nodiscard]] float limiter_gain() const { return limiter_gain_; }

private:
    std::pair<float, float> compress(float left, float right, float peak, const SystemAudioDynamicsParams& params);
    std::pair<float, float> limit(float left, float right, float peak, const SystemAudioDynamicsParams& params);
    std::pair<float, float> reverberate(float left, float right, const SystemAudioDynamicsParams& params);

    Reverb reverb_;
    float sample_rate_ = 48000;
    float envelope_db_ = 0;
    float limiter_gain_ = 1;
    std::uint8_t mode_ = 0;
};

}  // namespace zelvo::audio_dsp
