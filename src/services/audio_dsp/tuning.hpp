#pragma once
// The analyses that steer pitch correction: a YIN-style pitch detector on the input decimated
// by 2 with note choice in a key and scale, a transient detector that lets attacks bypass the
// correction, and an order-72 LPC estimator whose filter pair gives the corrected voice back
// its own formants. They run inside the pitch stage (pitch_character.hpp), on its samples.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo::audio_dsp {

// The tuning group of the chain's settings, already limited by the chain.
struct TuningParameters {
    float key = 0;    // pitch class 0..11, 0 = C
    float scale = 0;  // index into the scale table, 0..5
    float amount = 0;
    float speed = 0;
    float humanize = 0;
    bool enabled = false;
};

// What one block of tuning works with.
struct TuningBlock {
    int key = 0;
    int scale = 0;
    double amount = 0;
    double retune = 0;  // smoothing coefficient of the correction ratio
    double tolerance_cents = 0;

    [[nodiscard]] static TuningBlock from(const TuningParameters& parameters, double rate);
};

// The outcome of the latest pitch analysis.
struct PitchAnalysisRecord {
    bool detected = false;
    double note = 0;  // fractional MIDI note, A4 = 69
    int target = 0;
    double f0 = 0;
    double deviation_cents = 0;
    double confidence = 0;
    double ratio = 1;
};

struct GrainLimits {
    double min = 0;  // Gmin
    double max = 0;  // Gmax
};

class PitchAnalysis {
public:
    PitchAnalysis(double rate, GrainLimits grains);

    // Called when the tuning becomes active; and `release` at the start of each inactive block.
    void reset();
    void release();

    // Feeds one input sample. Returns the new grain length when an analysis found a pitch.
    [[nodiscard]] std::optional<double> feed(double x, const TuningBlock& block);

    [[nodiscard]] double target_ratio() const { return target_ratio_; }
    [[nodiscard]] const PitchAnalysisRecord& record() const { return record_; }

private:
    [[nodiscard]] std::optional<double> analyse(const TuningBlock& block);
    void fail();
    void take(int note, double detected_note, double confidence, const TuningBlock& block);
    [[nodiscard]] int candidate_note(double detected_note, int key, int scale) const;
    // The normalised difference function over the newest 512 decimated samples.
    void difference(int max_lag);

    double rate_;
    GrainLimits grains_;
    std::array<float, 1024> ring_{};
    std::size_t write_ = 0;
    std::size_t fill_ = 0;
    std::size_t hop_ = 0;
    double pair_sum_ = 0;
    int pair_count_ = 0;
    std::vector<float> normalised_;
    int failure_limit_;
    int failures_ = 0;
    std::optional<int> last_key_;
    std::optional<int> last_scale_;
    bool has_target_ = false;
    int target_ = 0;
    int analyses_ = 0;
    bool pending_ = false;
    int pending_note_ = 0;
    int pending_count_ = 0;
    double target_ratio_ = 1;
    PitchAnalysisRecord record_;
};

class TransientDetector {
public:
    explicit TransientDetector(double rate);
    void reset();
    // The transient amount 0..1 after this sample.
    [[nodiscard]] double feed(double x);

private:
    double fast_energy_coefficient_, slow_energy_coefficient_, fast_difference_coefficient_,
        slow_difference_coefficient_, rise_, fall_;
    std::int64_t hold_length_, hold_limit_;
    double previous_ = 0;
    double fast_energy_ = 0, slow_energy_ = 0, fast_difference_ = 0, slow_difference_ = 0;
    bool armed_ = true;
    std::int64_t hold_remaining_ = 0;
    std::int64_t hold_count_ = 0;
    double amount_ = 0;
};

inline constexpr std::size_t lpc_order = 72;

class LpcFormant {
public:
    explicit LpcFormant(double rate);

    // Called when the tuning becomes active: the estimate starts over; the analysis ring, the
    // window and the coefficients remain.
    void reset();

    // Per sample: the estimator takes the input (it analyses every 1024 samples, using the
    // pitch analysis's latest record), then the formant weight moves.
    void analyse(double x, const PitchAnalysisRecord& pitch);
    void update_weight(bool tuning_audible);
    // Every 128 samples: the coefficients glide towards the last accepted estimate.
    void glide();

    [[nodiscard]] bool running() const { return weight_ > 1e-6 || ready_; }
    [[nodiscard]] double weight() const { return weight_; }
    [[nodiscard]] bool ready() const { return ready_; }

    // The inverse filter: the prediction residual of a raw input sample.
    [[nodiscard]] double residual(double x);
    // The synthesis filter: a voice sample from a residual value.
    [[nodiscard]] double synthesise(double v);
    void clear_synthesis();

private:
    void estimate(const PitchAnalysisRecord& pitch);
    void rebuild_polynomial();

    double rate_;
    std::vector<float> pre_emphasis_;
    std::size_t write_ = 0, fill_ = 0, hop_ = 0;
    double previous_input_ = 0;
    std::vector<double> window_;
    std::vector<double> frame_;
    std::array<double, lpc_order + 1> correlation_{};
    std::array<double, lpc_order + 1> scratch_{};
    std::array<double, lpc_order> reflection_{};
    std::array<double, lpc_order> current_{};
    std::array<double, lpc_order> target_{};
    std::array<double, lpc_order + 1> polynomial_{};
    double normalised_error_ = 1;
    double voicing_ = 0;
    bool accepted_ = false;
    bool ready_ = false;
    std::int64_t warm_up_ = 0;
    double weight_ = 0;
    double weight_attack_, weight_release_, glide_factor_;
    std::array<double, lpc_order> inverse_memory_{};
    double inverse_last_input_ = 0;
    std::array<double, lpc_order> synthesis_memory_{};
    double synthesis_last_output_ = 0;
};

}  // namespace zelvo::audio_dsp
