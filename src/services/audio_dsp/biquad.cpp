/*
 * Turns a filter shape into six raw coefficients, then either evaluates their frequency response
 * or runs samples through them. A BiquadDesign from cookbook_design suits response_db as it
 * stands, since the scale of a0 cancels in the ratio, whereas Biquad::set must divide a0 out
 * because process has no term for it. The sample memory lives in Biquad, so one object serves one
 * continuous signal.
 */
#include "services/audio_dsp/biquad.hpp"

#include <cmath>
#include <complex>

#include "services/audio_dsp/dsp_math.hpp"

namespace zelvo::audio_dsp {

BiquadDesign cookbook_design(BiquadShape shape, double omega, double alpha, double gain_db) {
    const double c = std::cos(omega);
    // The square root of the linear gain: a peaking filter has gain a * a at its centre, so 12 dB
    // gives a = 1.995 and a centre gain of 3.98.
    const double a = std::pow(10.0, gain_db / 40.0);
    const double shelf = 2.0 * std::sqrt(a) * alpha;
    switch (shape) {
        case BiquadShape::Peaking: return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
        case BiquadShape::LowShelf:
            return {a * ((a + 1) - (a - 1) * c + shelf), 2 * a * ((a - 1) - (a + 1) * c),
                    a * ((a + 1) - (a - 1) * c - shelf), (a + 1) + (a - 1) * c + shelf,
                    -2 * ((a - 1) + (a + 1) * c),        (a + 1) + (a - 1) * c - shelf};
        case BiquadShape::HighShelf:
            return {a * ((a + 1) + (a - 1) * c + shelf), -2 * a * ((a - 1) + (a + 1) * c),
                    a * ((a + 1) + (a - 1) * c - shelf), (a + 1) - (a - 1) * c + shelf,
                    2 * ((a - 1) - (a + 1) * c),         (a + 1) - (a - 1) * c - shelf};
        case BiquadShape::LowPass: return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case BiquadShape::HighPass: return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case BiquadShape::Notch: return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
        case BiquadShape::AllPass: return {1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha};
    }
    return {};
}

double response_db(const BiquadDesign& d, double omega) {
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    const double numerator = std::norm(d.b0 + d.b1 * z1 + d.b2 * z2);
    const double denominator = std::norm(d.a0 + d.a1 * z1 + d.a2 * z2);
    // Written as negated tests so that NaN is caught along with 0, for which the logarithm would
    // be infinite.
    if (!(numerator > 0) || !(denominator > 0)) return 0;
    return 10.0 * std::log10(numerator / denominator);
}

void Biquad::set(const BiquadDesign& d) {
    if (d.a0 == 0 || !std::isfinite(d.a0)) {
        b0_ = 1;
        b1_ = b2_ = a1_ = a2_ = 0;
        return;
    }
    b0_ = d.b0 / d.a0;
    b1_ = d.b1 / d.a0;
    b2_ = d.b2 / d.a0;
    a1_ = d.a1 / d.a0;
    a2_ = d.a2 / d.a0;
}

void Biquad::process(std::span<float> block) {
    for (float& sample : block) {
        const double x = sample;
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        sample = static_cast<float>(y);
        // The older slot moves first, or both would hold the same sample. The feedback memory
        // takes y, not the sample already rounded to float.
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
    }
}

}  // namespace zelvo::audio_dsp
