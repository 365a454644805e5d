#pragma once
// The background-removal model built into the program: its descriptor (name, identity,
// licence, tuning), checked against the digest the build pinned before every use, and the
// matting it drives. Nothing is read from disk and nothing is cached.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/media/media_error.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/video/mf/sample.hpp"
#include "core/json_read.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

struct ModelParameters {
    Float32 center_bias_weight{};
    std::uint32_t border_sample_depth = 0;
    Float32 color_distance_scale{};
    Float32 saliency_threshold_low{};
    Float32 saliency_threshold_high{};
    std::uint32_t trimap_feather_radius = 0;
    Float32 bilateral_sigma_spatial{};
    Float32 bilateral_sigma_range{};
    std::uint64_t max_preview_pixels = 0;
    std::uint64_t max_execution_pixels = 0;
    friend bool operator==(const ModelParameters&, const ModelParameters&) = default;
};
constexpr auto json_record(json::For<ModelParameters>) {
    using json::field;
    using P = ModelParameters;
    return json::record("ModelParameters", field("centerBiasWeight", &P::center_bias_weight),
                        field("borderSampleDepth", &P::border_sample_depth),
                        field("colorDistanceScale", &P::color_distance_scale),
                        field("saliencyThresholdLow", &P::saliency_threshold_low),
                        field("saliencyThresholdHigh", &P::saliency_threshold_high),
                        field("trimapFeatherRadius", &P::trimap_feather_radius),
                        field("bilateralSigmaSpatial", &P::bilateral_sigma_spatial),
                        field("bilateralSigmaRange", &P::bilateral_sigma_range),
                        field("maxPreviewPixels", &P::max_preview_pixels),
                        field("maxExecutionPixels", &P::max_execution_pixels))
        .with(json::UnknownFields::Ignore);
}

struct ModelDefinition {
    std::uint32_t schema_version = 0;
    std::string name{};
    std::string model_id{};
    std::string version{};
    std::string license{};
    std::string license_url{};
    std::string author{};
    std::string created_at{};
    std::string architecture{};
    bool offline_redistributable = false;
    ModelParameters parameters{};
    friend bool operator==(const ModelDefinition&, const ModelDefinition&) = default;
};
constexpr auto json_record(json::For<ModelDefinition>) {
    using json::field;
    using D = ModelDefinition;
    return json::record("ModelDefinition", field("schemaVersion", &D::schema_version), field("name", &D::name),
                        field("modelId", &D::model_id), field("version", &D::version), field("license", &D::license),
                        field("licenseUrl", &D::license_url), field("author", &D::author),
                        field("createdAt", &D::created_at), field("architecture", &D::architecture),
                        field("offlineRedistributable", &D::offline_redistributable),
                        field("parameters", &D::parameters))
        .with(json::UnknownFields::Ignore);
}

struct BgModel {
    ModelDefinition definition{};
    std::string digest{};  // of the descriptor text, 64 upper-case hexadecimal digits
};

// The descriptor compiled into the program and the digest the build took of it.
[[nodiscard]] std::string_view builtin_bg_model_descriptor();
[[nodiscard]] std::string_view pinned_bg_model_digest();

// Checks the descriptor's digest against the expected one (both shown when they differ),
// then reads it.
[[nodiscard]] MediaResult<BgModel> load_bg_model(std::string_view descriptor, std::string_view expected_digest);
[[nodiscard]] MediaResult<BgModel> load_builtin_bg_model();

struct BgModelStatus {
    bool available = true;
    std::string model_id{};
    std::string model_name{};
    std::string version{};
    std::string license{};
    std::string sha256{};
    std::string notice{};
};
constexpr auto json_record(json::For<BgModelStatus>) {
    using json::field;
    using S = BgModelStatus;
    return json::record("BgModelStatus", field("available", &S::available), field("modelId", &S::model_id),
                        field("modelName", &S::model_name), field("version", &S::version),
                        field("license", &S::license), field("sha256", &S::sha256), field("notice", &S::notice));
}
[[nodiscard]] BgModelStatus bg_model_status(const BgModel& model);

// ---- the matting ----

// The most pixels one matting takes, and the most a preview works on.
inline constexpr std::uint64_t max_matting_pixels = 120'000'000;
inline constexpr std::uint64_t max_preview_pixels = 262'144;

// The thresholds a matting uses: the config's where given, else the model's, kept within
// 0.01 ≤ low ≤ 0.95 and low + 0.02 ≤ high ≤ 0.99.
[[nodiscard]] std::pair<float, float> matting_thresholds(const ModelParameters& parameters,
                                                         const std::optional<BackgroundRemovalConfig>& config);

// A copy whose alpha keeps what stands out from the border's mean colour and towards the
// centre; never more opaque than the source. The stop flag is read every 32 rows.
[[nodiscard]] MediaResult<RgbaImage> remove_background(const ModelParameters& parameters, const RgbaImage& image,
                                                       const std::optional<BackgroundRemovalConfig>& config,
                                                       const std::atomic<bool>& stop);

// The size a preview scales an image to, to about max_preview_pixels; the same size when it
// holds no more already.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);

}  // namespace zelvo::apps::media
