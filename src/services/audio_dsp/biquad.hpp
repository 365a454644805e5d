#pragma once
// Second-order filters with the designs of the Audio EQ Cookbook.
#include <span>

namespace zelvo::audio_dsp {

enum class BiquadShape { Peaking, LowShelf, HighShelf, LowPass, HighPass, Notch, AllPass };

// Coefficients as designed, before division by a0.
struct BiquadDesign {
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
};

// omega = 2 pi f / rate, alpha as the shape's bandwidth or slope gives it; gain_db matters
// to the peaking and shelf shapes only.
[[nodiscard]] BiquadDesign cookbook_design(BiquadShape shape, double omega, double alpha, double gain_db);

// The response in dB at angular frequency omega (radians per sample):
// 10 log10(|numerator|^2 / |denominator|^2), or 0 when either squared magnitude is not positive.
[[nodiscard]] double response_db(const BiquadDesign& design, double omega);

// Direct form I: 64-bit coefficients and state, 32-bit samples.
class Biquad {
public:
    // Normalises by a0; a design whose a0 is zero, infinite or NaN becomes the identity.
    // The state is kept, so a filter can be redesigned between blocks without a click.
    void set(const BiquadDesign& design);
    void process(std::span<float> block);

private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace zelvo::audio_dsp
