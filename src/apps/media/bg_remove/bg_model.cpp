/*
 * Turns a model descriptor into checked tuning values and uses them to fade an image's background
 * by arithmetic on colour and position. Loading comes first: the text is hashed, compared and only
 * then parsed, and the resulting BgModel feeds both the status record and, through its parameters,
 * the matting. The matting measures the border's mean colour once, then scores each pixel against
 * it and rewrites only the alpha of a copy. Results are returned by value, so calls share no
 * changing state. The preview size is worked out separately, and the scaling itself is left to the
 * caller.
 */
#include "apps/media/bg_remove/bg_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/message.hpp"
#include "core/text.hpp"

// These two symbols mark the first byte of the descriptor and the position just past its last. The
// length is the distance between them, so the text needs no terminating zero.
extern "C" const char zelvo_bg_model_descriptor[];
extern "C" const char zelvo_bg_model_descriptor_end[];

namespace zelvo::apps::media {

namespace {
#include "apps/media/bg_remove/bg_model_pin.inc"

[[nodiscard]] MediaError bg_model_refused(Message detail) {
    return MediaError::of(MediaError::Code::NotPossible, render(detail));
}
}  // namespace

std::string_view builtin_bg_model_descriptor() {
    return {zelvo_bg_model_descriptor,
            static_cast<std::size_t>(zelvo_bg_model_descriptor_end - zelvo_bg_model_descriptor)};
}

std::string_view pinned_bg_model_digest() { return pinned_bg_model_sha256; }

MediaResult<BgModel> load_bg_model(std::string_view descriptor, std::string_view expected_digest) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size());
    // The hash covers the exact bytes, so even a changed space gives another digest. The
    // comparison is case-sensitive, which is why the digest is put in upper case; an expected
    // value in lower case would be refused.
    std::string digest = ascii_uppercase(hex_lower(crypto::sha256(bytes)));
    if (digest != expected_digest) {
        return std::unexpected(bg_model_refused(
            Message::key("backend.media.bgRemove.localBackgroundRemovalModel",
                         {{"eXPECTEDMODELSHA256", std::string(expected_digest)}, {"digest", digest}})));
    }
    // Parsing waits until the digest matches, so a differing text is reported as a digest mismatch
    // even when it is also malformed JSON.
    auto definition = json::read_text<ModelDefinition>(descriptor);
    if (!definition)
        return std::unexpected(bg_model_refused(
            Message::key("backend.media.bgRemove.localModelFileIs", {{"err", definition.error().text()}})));
    return BgModel{.definition = std::move(*definition), .digest = std::move(digest)};
}

MediaResult<BgModel> load_builtin_bg_model() {
    return load_bg_model(builtin_bg_model_descriptor(), pinned_bg_model_digest());
}

// The available flag keeps its default of true, because a BgModel is needed to get here. The
// sha256 shown is the one computed while loading.
BgModelStatus bg_model_status(const BgModel& model) {
    const ModelDefinition& d = model.definition;
    return BgModelStatus{
        .model_id = d.model_id,
        .model_name = d.name,
        .version = d.version,
        .license = d.license,
        .sha256 = model.digest,
        .notice = render(Message::key("backend.media.bgRemove.localModelAvailableV",
                                      {{"name", d.name}, {"version", d.version}, {"license", d.license}})),
    };
}

std::pair<float, float> matting_thresholds(const ModelParameters& parameters,
                                           const std::optional<BackgroundRemovalConfig>& config) {
    float low = parameters.saliency_threshold_low.value;
    float high = parameters.saliency_threshold_high.value;
    if (config && config->threshold_low) low = config->threshold_low->value;
    if (config && config->threshold_high) high = config->threshold_high->value;
    // Low is settled before high because high's floor depends on it: a config of low 0.6 and high
    // 0.5 becomes 0.6 and 0.62. The gap keeps the divisor high - low in remove_background above
    // zero. The argument order matters too: std::max returns its first argument when the second is
    // NaN, so a NaN low becomes 0.01.
    low = std::min(0.95f, std::max(0.01f, low));
    high = std::min(0.99f, std::max(low + 0.02f, high));
    return {low, high};
}

namespace {

constexpr std::uint32_t stop_check_rows = 32;

struct BorderMean {
    float r = 0;
    float g = 0;
    float b = 0;
};

// The mean colour of the first and last `depth` rows and, between them, of the first and last
// `depth` pixels of each row; each channel an integer quotient.
[[nodiscard]] BorderMean border_mean(const RgbaImage& image, std::uint32_t depth) {
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    std::uint64_t sums[3] = {0, 0, 0};
    std::uint64_t count = 0;
    const auto add = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
        sums[0] += pixel[0];
        sums[1] += pixel[1];
        sums[2] += pixel[2];
        ++count;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        // Limiting depth to h keeps the unsigned subtraction from wrapping. With h = 10 and depth
        // = 2, rows 0, 1, 8 and 9 are taken whole. One condition decides for each pixel, so
        // corners are counted once: a 10 by 10 image gives 64 border pixels.
        const bool border_row = y < depth || y >= h - std::min(depth, h);
        for (std::uint32_t x = 0; x < w; ++x)
            if (border_row || x < depth || x >= w - std::min(depth, w)) add(x, y);
    }
    // The divisions need a nonzero count, which holds for a non-empty image and a depth of at
    // least 1; remove_background ensures both before calling.
    return BorderMean{static_cast<float>(sums[0] / count), static_cast<float>(sums[1] / count),
                      static_cast<float>(sums[2] / count)};
}

// round() of the smoothstep-weighted alpha, halves away from zero, within 0..255.
[[nodiscard]] std::uint8_t eased_alpha(std::uint8_t alpha, float t) {
    // For t from 0 to 1 the weight also runs from 0 to 1, so alpha is never raised. At t = 0.5 it
    // is 0.25 * 2 = 0.5, turning alpha 200 into 100; at t = 0.25 it is 0.15625, giving 31.
    const float value = static_cast<float>(alpha) * t * t * (3.0f - 2.0f * t);
    return static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, std::round(value))));
}

}  // namespace

MediaResult<RgbaImage> remove_background(const ModelParameters& parameters, const RgbaImage& image,
                                         const std::optional<BackgroundRemovalConfig>& config,
                                         const std::atomic<bool>& stop) {
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    // Widened before multiplying, since the product of two 32-bit sides can exceed 32 bits. The
    // limit is tested first, which also keeps pixels * 4 below from overflowing.
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
    if (pixels > max_matting_pixels)
        return std::unexpected(MediaError::with_number(MediaError::Code::ImageTooLarge, max_matting_pixels));
    if (w == 0 || h == 0)
        return std::unexpected(bg_model_refused(Message::key("backend.media.bgRemove.imageHasNoValid")));
    // Border sampling and the row pointers index the buffer without further checks, so its length
    // must match the dimensions exactly.
    if (image.pixels.size() != pixels * 4)
        return std::unexpected(bg_model_refused(Message::key("backend.media.bgRemove.imageHasNoValid")));
    const auto cancelled = [] { return std::unexpected(MediaError::of(MediaError::Code::Cancelled)); };
    if (stop.load(std::memory_order_relaxed)) return cancelled();

    const auto [low, high] = matting_thresholds(parameters, config);
    // A quarter of each side caps the border: a configured 12 on a 100 by 40 image becomes 10.
    // Sides under 4 give 0, which is raised to 1 so that the mean has pixels to work with.
    const std::uint32_t depth = std::max(1U, std::min({parameters.border_sample_depth, w / 4, h / 4}));
    const BorderMean mean = border_mean(image, depth);
    const float cx = static_cast<float>(w) * 0.5f;
    const float cy = static_cast<float>(h) * 0.5f;
    // The distance from the centre to a corner, so the ratio below reaches 1 at the top-left
    // corner before the bias is applied. The floor of 1 matters for a 1 by 1 image, where the root
    // is about 0.71.
    const float diag = std::max(1.0f, std::sqrt(cx * cx + cy * cy));
    const float bias = parameters.center_bias_weight.value;
    const float scale = parameters.color_distance_scale.value;

    RgbaImage out{.width = w, .height = h, .pixels = image.pixels};
    for (std::uint32_t y = 0; y < h; ++y) {
        if (y % stop_check_rows == 0 && stop.load(std::memory_order_relaxed)) return cancelled();
        const float dy = static_cast<float>(y) - cy;
        std::uint8_t* row = &out.pixels[static_cast<std::size_t>(y) * w * 4];
        for (std::uint32_t x = 0; x < w; ++x) {
            // The colour is read from the output copy, which still equals the source there because
            // only the fourth byte is ever written.
            std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
            const float dx = static_cast<float>(x) - cx;
            const float centre = std::max(0.0f, std::sqrt(dx * dx + dy * dy) / diag * bias);
            const float dr = static_cast<float>(pixel[0]) - mean.r;
            const float dg = static_cast<float>(pixel[1]) - mean.g;
            const float db = static_cast<float>(pixel[2]) - mean.b;
            const float colour =
                std::min(1.0f, std::max(0.0f, std::sqrt(dr * dr + dg * dg + db * db) / 441.67f * scale));
            // Colour weighs 0.7 and closeness to the centre 0.3, so a pixel of the border's mean
            // colour scores at most 0.3. With centre 0.4 and colour 0.5 the score is 0.18 + 0.35 =
            // 0.53; thresholds of 0.33 and 0.73 then give t = 0.5, which halves the alpha.
            const float s = std::min(1.0f, std::max(0.0f, (1.0f - std::min(0.9f, centre)) * 0.3f + colour * 0.7f));
            // Scores from high upwards keep the source alpha. With those and the scores up to low
            // handled apart, eased_alpha receives a t between 0 and 1.
            if (s >= high) continue;
            pixel[3] = s <= low ? 0 : eased_alpha(pixel[3], (s - low) / (high - low));
        }
    }
    return out;
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (pixels <= max_preview_pixels) return {width, height};
    // The root spreads the reduction of area over both sides and so keeps the proportions: 2048 by
    // 1024 holds 8 times the limit, the scale is about 0.354, and the result is 724 by 362. Each
    // side is rounded on its own, hence only about the limit.
    const double scale = std::sqrt(static_cast<double>(max_preview_pixels) / static_cast<double>(pixels));
    const auto side = [scale](std::uint32_t length) {
        const double scaled = std::clamp(std::round(static_cast<double>(length) * scale), 0.0,
                                         static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
        // A very thin image could have its short side round to 0, so it is kept at 1.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
    };
    return {side(width), side(height)};
}

}  // namespace zelvo::apps::media
