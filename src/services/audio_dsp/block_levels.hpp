#pragma once
// The level of a block of float samples, as meters show it: the largest magnitude and the
// root mean square (summed in double precision). A NaN or infinite sample counts as 0; an
// empty block is silent.
#include <algorithm>
#include <cmath>
#include <span>

namespace zelvo::audio_dsp {

struct BlockLevels {
    float peak = 0;
    float rms = 0;
};

[[nodiscard]] inline BlockLevels measure_levels(std::span<const float> block) {
    if (block.empty()) return {};
    float peak = 0;
    double sum = 0;
    for (const float v : block) {
        const float y = std::isfinite(v) ? v : 0.0f;
        peak = std::max(peak, std::fabs(y));
        sum += static_cast<double>(y) * y;
    }
    return {peak, static_cast<float>(std::sqrt(sum / static_cast<double>(block.size())))};
}

}  // namespace zelvo::audio_dsp
