/*
 * Scales pictures with a separable filter, and turns RGBA images by quarters. For each axis
 * taps_for works out which source pixels feed an output position and with what weight;
 * resample_into applies the horizontal weights to the rows it needs, then the vertical ones to the
 * result. The two public scaling functions deal with empty pictures and unchanged sizes first,
 * since the shared code relies on a source of at least one pixel. The turn uses none of this and
 * copies pixels directly.
 */
#include "apps/media/image/resample.hpp"

#include "apps/media/image/raster.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace zelvo::apps::media {

namespace {

[[nodiscard]] double sinc(double x) {
    // The limit at 0 is 1; the formula would divide 0 by 0.
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

// Distance in source pixels at which the kernel reaches 0, before widening. It has to agree with
// the cut-offs in kernel, or taps would be missed or wasted.
[[nodiscard]] double support_of(ResampleFilter filter) { return filter == ResampleFilter::Lanczos3 ? 3.0 : 1.0; }

[[nodiscard]] double kernel(ResampleFilter filter, double x) {
    x = std::abs(x);
    switch (filter) {
        case ResampleFilter::Triangle: return x < 1.0 ? 1.0 - x : 0.0;
        // Negative between 1 and 2, about -0.135 at 1.5. This sharpens edges but can push results
        // outside the sample range, which to_sample corrects.
        case ResampleFilter::Lanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    }
    return 0.0;
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    // The weights of position i are weights[offset[i]] to weights[offset[i] + count[i] - 1], and
    // apply to the source pixels from first[i] on.
    std::vector<std::size_t> first;
    std::vector<std::size_t> count;
    std::vector<float> weights;  // count[i] entries per position, stored one after another
    std::vector<std::size_t> offset;
};

// Taps of the target positions [first, first + count) of a source scaled to target.
[[nodiscard]] Taps taps_for(std::uint32_t source, std::uint32_t target, std::uint32_t first, std::uint32_t count,
                            ResampleFilter filter) {
    Taps taps;
    const double ratio = static_cast<double>(source) / target;
    // When shrinking, the kernel is stretched by the ratio so that source pixels between the
    // output centres still count. When enlarging, it keeps its own width.
    const double widen = std::max(ratio, 1.0);
    const double support = support_of(filter) * widen;
    for (std::uint32_t i = first; i < first + count; ++i) {
        // Pixel centres lie at half positions. Shrinking 4 to 2 with the triangle puts the first
        // centre at 1.0 with support 2, and pixels 0, 1 and 2 get 0.75, 0.75 and 0.25.
        const double centre = (i + 0.5) * ratio;
        const auto low = static_cast<std::int64_t>(std::floor(centre - support));
        const auto high = static_cast<std::int64_t>(std::ceil(centre + support));
        // Taps beyond the picture's edge are dropped, not repeated. source has to be at least 1,
        // as source - 1 is unsigned.
        const std::size_t from = static_cast<std::size_t>(std::clamp<std::int64_t>(low, 0, source - 1));
        const std::size_t to = static_cast<std::size_t>(std::clamp<std::int64_t>(high, 0, source));
        taps.first.push_back(from);
        taps.offset.push_back(taps.weights.size());
        double sum = 0.0;
        const std::size_t start = taps.weights.size();
        for (std::size_t s = from; s < to; ++s) {
            const double w = kernel(filter, (static_cast<double>(s) + 0.5 - centre) / widen);
            taps.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (taps.weights.size() == start) {  // a degenerate window: take the nearest pixel
            taps.weights.push_back(1.0f);
            sum = 1.0;
        }
        // Scales the weights to a sum of 1, so flat areas keep their value and edges with fewer
        // taps do not darken. The weights 0.75, 0.75, 0.25 become about 0.43, 0.43, 0.14.
        for (std::size_t k = start; k < taps.weights.size(); ++k)
            taps.weights[k] = static_cast<float>(taps.weights[k] / sum);
        taps.count.push_back(taps.weights.size() - start);
    }
    return taps;
}

template <class Sample>
[[nodiscard]] Sample to_sample(float value) {
    constexpr long top = std::numeric_limits<Sample>::max();
    // Rounds before clamping: for 8 bits 254.5 gives 255, 270 gives 255 and -3.2 gives 0.
    return static_cast<Sample>(std::clamp(std::lround(value), 0L, top));
}

// Size of a source whose rows are packed without padding, so width × channels is also the distance
// between rows.
struct Plane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 4;
};

// The window of the scaled source: a horizontal pass over the source rows the window needs
// into floats, then the vertical pass.
template <class Sample>
void resample_into(const Sample* source, Plane from, const ResampleWindow& window, ResampleFilter filter,
                   Sample* target) {
    const std::size_t channels = from.channels;
    const Taps across = taps_for(from.width, window.scaled_width, window.x, window.width, filter);
    const Taps down = taps_for(from.height, window.scaled_height, window.y, window.height, filter);
    // First indices never decrease along the axis, so the first one is the topmost row needed. The
    // window must have at least one row for there to be one.
    const std::size_t top = down.first.front();
    std::size_t bottom = top;
    for (std::size_t i = 0; i < down.first.size(); ++i) bottom = std::max(bottom, down.first[i] + down.count[i]);
    const std::size_t stride = std::size_t{window.width} * channels;
    // Holds only source rows top to bottom - 1, at the window's width: if the window needs rows
    // 200 to 259, 60 rows are kept. It starts at zero because the pass below adds to it.
    std::vector<float> middle((bottom - top) * stride);
    for (std::size_t y = top; y < bottom; ++y) {
        const Sample* row = source + y * from.width * channels;
        float* into = middle.data() + (y - top) * stride;
        for (std::uint32_t x = 0; x < window.width; ++x) {
            const float* w = across.weights.data() + across.offset[x];
            const Sample* pixel = row + across.first[x] * channels;
            for (std::size_t k = 0; k < across.count[x]; ++k, pixel += channels)
                for (std::size_t c = 0; c < channels; ++c)
                    into[x * channels + c] += w[k] * static_cast<float>(pixel[c]);
        }
    }
    std::vector<float> sum(stride);
    // The intermediate rows stay in float, so rounding and clamping happen once, at the end, and
    // overshoot from the first pass is not cut off early.
    for (std::uint32_t y = 0; y < window.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* w = down.weights.data() + down.offset[y];
        for (std::size_t k = 0; k < down.count[y]; ++k) {
            // down.first counts source rows while middle begins at row top, hence the subtraction.
            const float* row = middle.data() + (down.first[y] + k - top) * stride;
            for (std::size_t i = 0; i < stride; ++i) sum[i] += w[k] * row[i];
        }
        Sample* out = target + std::size_t{y} * stride;
        for (std::size_t i = 0; i < stride; ++i) out[i] = to_sample<Sample>(sum[i]);
    }
}

}  // namespace

RgbaImage resample(const RgbaImage& image, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    // A side of 0 is raised to 1, so the result always has a pixel.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    // An empty or short source gives an image of the requested size filled with zeros, which is
    // transparent black.
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t{image.width} * image.height * 4)
        return out;
    if (image.width == width && image.height == height) return image;
    resample_into(image.pixels.data(), Plane{image.width, image.height, 4},
                  ResampleWindow{width, height, 0, 0, width, height}, filter, out.pixels.data());
    return out;
}

template <class Sample>
Raster<Sample> resample_window(const Raster<Sample>& picture, const ResampleWindow& window, ResampleFilter filter) {
    Raster<Sample> out{window.width, window.height, picture.channels,
                       std::vector<Sample>(std::size_t{window.width} * window.height * picture.channels, 0)};
    if (picture.width == 0 || picture.height == 0) return out;
    // The copy is taken only if the window is the whole picture at its own size; a smaller window
    // goes through the filter even at unchanged scale.
    if (picture.width == window.scaled_width && picture.height == window.scaled_height && window.x == 0 &&
        window.y == 0 && window.width == picture.width && window.height == picture.height)
        return picture;
    resample_into(picture.samples.data(), Plane{picture.width, picture.height, picture.channels}, window, filter,
                  out.samples.data());
    return out;
}
// The body is visible only here, so both sample types are instantiated for other files, including
// the resample template in raster.hpp that calls it.
template Raster8 resample_window(const Raster8&, const ResampleWindow&, ResampleFilter);
template Raster16 resample_window(const Raster16&, const ResampleWindow&, ResampleFilter);

RgbaImage turn_clockwise(const RgbaImage& image, std::uint8_t quarter_turns) {
    const unsigned turns = quarter_turns % 4u;
    if (turns == 0) return image;
    assert(image.pixels.size() == std::size_t{image.width} * image.height * 4);
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    RgbaImage out;
    // A half turn keeps the sides; a quarter turn either way exchanges them.
    out.width = turns == 2 ? w : h;
    out.height = turns == 2 ? h : w;
    out.pixels.resize(image.pixels.size());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t tx = 0;
            std::uint32_t ty = 0;
            // Here the loop walks the source and computes the target. In a 3 × 2 image, pixel (0,
            // 0) goes to (1, 0), the top right, for one turn, and to (0, 2), the bottom left, for
            // three.
            switch (turns) {
                case 1:
                    tx = h - 1 - y;
                    ty = x;
                    break;
                case 2:
                    tx = w - 1 - x;
                    ty = h - 1 - y;
                    break;
                default:
                    tx = y;
                    ty = w - 1 - x;
                    break;
            }
            const std::uint8_t* from = image.pixels.data() + (std::size_t{y} * w + x) * 4;
            // The target's row length is out.width, which is h after an odd number of turns, so w
            // would not do here.
            std::copy_n(from, 4, out.pixels.data() + (std::size_t{ty} * out.width + tx) * 4);
        }
    }
    return out;
}

}  // namespace zelvo::apps::media
